import QtQuick 2.15

// About: the product, its version (a link to the update page) and its web site.
MyPopup {
    id: root
    winSize: Qt.size(400, 250)
    defaultButton: okButton
    onEscapePressed: { root.close(); root.destroy() }
    Column {
        anchors.centerIn: parent
        spacing: 12
        Image { anchors.horizontalCenter: parent.horizontalCenter; width: 76; height: 76; sourceSize: Qt.size(152, 152); source: "qrc:/qrc/main-icon.png" }
        LinkButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: PROD_NAME + " v" + PROD_VER
            onPressed: Qt.openUrlExternally(UPDATE_URL + "check_update.php?pid=" + PROD_UID + "&ver=" + PROD_VERID)
        }
        LinkButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: WEB_URL
            onPressed: Qt.openUrlExternally(WEB_URL)
        }
        SimpleButton {
            id: okButton
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("OK"); fixWidth: 100; fixHeight: 35
            onPressed: { root.close(); root.destroy() }
        }
    }
}
