import QtQuick 2.15

// Text that acts as a link.
Text {
    id: root
    property color hoverColor: "#608DFA"
    signal pressed()

    color: mouse.containsMouse || activeFocus ? hoverColor : TEXTCOLOR_MAIN
    font.family: FONTFAMILY_MAIN
    font.pixelSize: FONTSIZE_DEF
    font.underline: mouse.containsMouse || activeFocus
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: root.pressed()

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: 3
        color: "transparent"
        border.width: 2
        border.color: "#1A1D23"
        visible: root.activeFocus
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.pressed()
    }
    Keys.onPressed: {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            root.pressed()
            event.accepted = true
        }
    }
}
