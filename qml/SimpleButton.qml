import QtQuick 2.15
import Theme 1.0

// A filled rounded button. A click, Space or Return presses it when enabled. A dark ring
// around the button shows the keyboard focus.
Rectangle {
    id: root
    property string text: ""
    property int fontSize: Theme.fontSizeDef
    property color textColor: Theme.textOnAccent
    property int vPadding: 10
    property int hPadding: 20
    property int fixWidth: 0
    property int fixHeight: 0
    signal pressed()

    implicitWidth: fixWidth > 0 ? fixWidth : label.implicitWidth + 2 * hPadding
    implicitHeight: fixHeight > 0 ? fixHeight : label.implicitHeight + 2 * vPadding
    radius: Theme.radius
    color: Theme.button
    border.color: Theme.button
    border.width: 1
    opacity: !enabled ? 0.5 : (mouse.containsMouse ? 0.8 : 1.0)
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) root.pressed()

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: root.radius + 3
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
        visible: root.activeFocus
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        color: root.textColor
        font.family: Theme.fontFamily
        font.pixelSize: root.fontSize
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.enabled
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
