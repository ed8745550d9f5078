import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// A styled horizontal slider; a dark ring around the handle shows the keyboard focus (the
// arrow keys move it).
Slider {
    id: root
    Accessible.name: qsTr("Zoom")
    background: Rectangle {
        x: root.leftPadding
        y: root.topPadding + root.availableHeight / 2 - height / 2
        implicitWidth: 160
        implicitHeight: 4
        width: root.availableWidth
        height: implicitHeight
        radius: 2
        color: Theme.border
        Rectangle {
            width: root.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.button
        }
    }
    handle: Rectangle {
        x: root.leftPadding + root.visualPosition * (root.availableWidth - width)
        y: root.topPadding + root.availableHeight / 2 - height / 2
        implicitWidth: 14
        implicitHeight: 14
        radius: 7
        color: root.pressed ? Theme.buttonPressed : Theme.surface
        border.color: Theme.button
        border.width: 2
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -4
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
            visible: root.activeFocus
        }
    }
}
