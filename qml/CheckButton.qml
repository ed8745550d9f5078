import QtQuick 2.15
import Theme 1.0

// A toggle button whose border shows the state. `pressed` is emitted after `checked` has
// flipped, so handlers read the new state.
Rectangle {
    id: root
    property string text: ""
    property bool checked: false
    property int fontSize: Theme.fontSizeDef
    property color textColor: Theme.textStrong
    property int vPadding: 10
    property int hPadding: 10
    property int fixWidth: 0
    property int fixHeight: 0
    signal pressed()

    function toggle() {
        checked = !checked
        pressed()
    }

    implicitWidth: fixWidth > 0 ? fixWidth : label.implicitWidth + 2 * hPadding
    implicitHeight: fixHeight > 0 ? fixHeight : label.implicitHeight + 2 * vPadding
    radius: Theme.radius
    color: checked ? Theme.accentSoft : Theme.surface
    border.width: checked ? 2 : 1
    border.color: checked ? Theme.accent : Theme.border
    opacity: enabled ? 1.0 : 0.5
    activeFocusOnTab: enabled

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: if (enabled) toggle()
    Accessible.onPressAction: if (enabled) toggle()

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
        anchors.fill: parent
        enabled: root.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.toggle()
    }
    Keys.onPressed: {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            root.toggle()
            event.accepted = true
        }
    }
}
