import QtQuick 2.15
import Theme 1.0

// Text that acts as a link.
Text {
    id: root
    property color hoverColor: Theme.linkHover
    signal pressed()

    color: mouse.containsMouse || activeFocus ? hoverColor : Theme.text
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeDef
    font.underline: mouse.containsMouse || activeFocus
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: root.pressed()

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: Theme.radiusSmall
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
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
