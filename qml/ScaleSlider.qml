import QtQuick 2.15
import QtQuick.Controls 2.15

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
        color: "#DDDFE3"
        Rectangle {
            width: root.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: "#417FF9"
        }
    }
    handle: Rectangle {
        x: root.leftPadding + root.visualPosition * (root.availableWidth - width)
        y: root.topPadding + root.availableHeight / 2 - height / 2
        implicitWidth: 14
        implicitHeight: 14
        radius: 7
        color: root.pressed ? "#2F6AE0" : "#FFFFFF"
        border.color: "#417FF9"
        border.width: 2
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -4
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: "#1A1D23"
            visible: root.activeFocus
        }
    }
}
