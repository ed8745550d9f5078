import QtQuick 2.15
import Theme 1.0

// One page of the page list: number, thumbnail, state badge and a delete button.
Item {
    id: root
    property bool current: false
    // Stopped before it was converted (read from the page: the model's roles do not carry it).
    readonly property bool waiting: page ? page.isWaiting : false
    readonly property var page: imgmodel.item(sid)
    signal selImg()
    signal delImg()

    objectName: "page_" + sid
    width: ListView.view ? ListView.view.width : 200
    height: 120
    Accessible.role: Accessible.ListItem
    Accessible.name: qsTr("Page %1").arg(sid + 1) + (isRunning ? qsTr(", recognising") : (root.waiting ? qsTr(", stopped") : (isSuc ? "" : qsTr(", failed"))))

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.selImg()
    }
    Text {
        id: number
        width: 40
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: sid + 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeDef
        color: Theme.text
        MyToolTip { text: src }
    }
    Rectangle {
        id: frame
        x: number.width
        width: 120
        height: 120
        color: Theme.surface
        border.width: 1
        border.color: root.current || hover.containsMouse ? Theme.accent : Theme.thumbBorder
        Image {
            objectName: "thumbnail"
            anchors.fill: parent
            anchors.margins: 2
            source: src
            sourceSize: Qt.size(240, 240)
            autoTransform: true
            asynchronous: true
            fillMode: Image.PreserveAspectFit
        }
        BusyMask { running: isRunning; acceptMouse: false }
        Rectangle {
            objectName: "stoppedBadge"
            visible: root.waiting && !isRunning
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 4
            width: stoppedText.implicitWidth + 10
            height: stoppedText.implicitHeight + 4
            radius: Theme.radiusSmall
            color: Theme.notice
            border.color: Theme.noticeBorder
            Text { id: stoppedText; anchors.centerIn: parent; text: qsTr("Stopped"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; color: Theme.text }
        }
        Image {
            visible: !isRunning && !root.waiting
            width: 32
            height: 32
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 4
            sourceSize: Qt.size(64, 64)
            source: isSuc ? "qrc:/qrc/icon_suc.png" : "qrc:/qrc/icon_failed.png"
        }
        Image {
            id: del
            objectName: "deleteButton"
            visible: hover.containsMouse && !isRunning
            width: 18
            height: 18
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 4
            sourceSize: Qt.size(36, 36)
            source: "qrc:/qrc/delete_img.png"
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Delete page %1").arg(sid + 1)
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.delImg() }
        }
    }
}
