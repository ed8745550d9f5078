import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// A 40-pixel menu item with an 18 x 18 icon before its text.
MenuItem {
    id: root
    property url iconSource: ""
    property alias textContentItem: label
    implicitHeight: 40
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeDef
    Accessible.name: text
    contentItem: Row {
        spacing: Theme.spacingWide
        leftPadding: 6
        Image {
            width: 18
            height: 18
            sourceSize: Qt.size(36, 36)
            source: root.iconSource
            visible: root.iconSource != ""
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            text: root.text
            font: root.font
            color: root.enabled ? Theme.text : Theme.textDisabled
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    // The highlighted item (pointer over it, or chosen with the arrow keys) is tinted and
    // outlined, so it shows also without a pointer.
    background: Rectangle {
        color: root.highlighted ? Theme.accentSoft : "transparent"
        border.width: root.highlighted ? 2 : 0
        border.color: Theme.focusRing
        radius: 2
    }
}
