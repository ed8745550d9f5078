import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// A translucent overlay with a busy indicator; visible only while running.
Item {
    id: root
    property bool running: false
    property bool acceptMouse: true
    anchors.fill: parent
    visible: running
    z: 998
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Busy")

    Rectangle {
        anchors.fill: parent
        color: Theme.mask
        opacity: 0.2
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: Math.min(50, parent.width)
        height: width
        running: root.running
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.acceptMouse
        hoverEnabled: enabled
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }
}
