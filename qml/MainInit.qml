import QtQuick 2.15
import Theme 1.0

// The start page: click or drop files to begin.
Item {
    id: root
    signal addFiles()

    Column {
        anchors.centerIn: parent
        spacing: 18
        Item {
            width: 460
            height: 200
            anchors.horizontalCenter: parent.horizontalCenter
            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusLarge
                color: area.containsMouse || area.activeFocus ? Theme.accentSoft : Theme.surfaceSoft
                border.color: area.activeFocus ? Theme.accent : Theme.border
                border.width: 1
            }
            Column {
                anchors.centerIn: parent
                spacing: Theme.spacingWide
                Image { anchors.horizontalCenter: parent.horizontalCenter; width: 100; height: 100; sourceSize: Qt.size(200, 200); source: "qrc:/qrc/add-files.png" }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("Click to add files or drag files here"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeTitle; color: Theme.text }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("Supports PDF, JPG, JPEG, JPE, JFIF, JIF, JFI, BMP, PNG and TIFF etc"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; color: Theme.textMuted }
            }
            MouseArea {
                id: area
                objectName: "addFilesArea"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Add files")
                Accessible.onPressAction: root.addFiles()
                onClicked: root.addFiles()
                Keys.onReturnPressed: root.addFiles()
                Keys.onSpacePressed: root.addFiles()
            }
        }
        Line { width: 640; anchors.horizontalCenter: parent.horizontalCenter }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingSection
            MainInit_FItem { icon: "qrc:/qrc/batch-convert.png"; title: qsTr("Batch Convert"); detail: qsTr("Batch export the conversion results") }
            MainInit_FItem { icon: "qrc:/qrc/pdf.png"; title: qsTr("PDF to Text"); detail: qsTr("Convert PDF to Word, Text, HTML") }
            MainInit_FItem { icon: "qrc:/qrc/tables.png"; title: qsTr("Image Table to Text"); detail: qsTr("Extract tabular data from images") }
        }
    }
}
