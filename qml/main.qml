import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: root
    visible: true
    width: 960
    height: 640
    minimumWidth: 720
    minimumHeight: 480
    title: PROD_NAME
    color: "#f5f6f8"

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: PROD_NAME
            font.family: FONTFAMILY_MAIN
            font.pixelSize: FONTSIZE_TITLE1 * 2
            font.bold: true
            color: TEXTCOLOR_MAIN
            Accessible.role: Accessible.Heading
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Version %1").arg(PROD_VER)
            font.family: FONTFAMILY_MAIN
            font.pixelSize: FONTSIZE_TITLE
            color: "#5a6270"
        }
    }
}
