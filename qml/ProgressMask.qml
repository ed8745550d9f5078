import QtQuick 2.15
import Theme 1.0

// A translucent overlay with three centred lines of progress text.
Item {
    id: root
    property bool acceptMouse: true
    property alias title: titleText.text
    property alias status: statusText.text
    property alias subStatus: subText.text
    anchors.fill: parent
    visible: false
    z: 998

    function updateProgress(title, status, subStatus) {
        titleText.text = title
        statusText.text = status
        subText.text = subStatus
        visible = true
    }
    function close() {
        visible = false
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.mask
        opacity: 0.5
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.acceptMouse
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }
    Column {
        anchors.centerIn: parent
        spacing: Theme.spacing
        Text {
            id: titleText
            anchors.horizontalCenter: parent.horizontalCenter
            color: Theme.textOnAccent
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeTitle1
            font.bold: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: statusText
            anchors.horizontalCenter: parent.horizontalCenter
            color: Theme.textOnAccent
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeDef
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: subText
            anchors.horizontalCenter: parent.horizontalCenter
            color: Theme.line
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSub
        }
    }
}
