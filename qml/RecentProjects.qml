import QtQuick 2.15
import QtQuick.Controls 2.15
import RecentProjectsModel 1.0

// The stored projects: load or remove them.
MyPopup {
    id: root
    property var win: null
    winSize: Qt.size(620, 520)

    function message() { return Qt.createComponent("MessageBox.qml").createObject(root) }
    function finish() { close(); root.destroy() }
    // Asks before loading the project file `name` in place of the current pages; returns the
    // question box.
    function askLoad(name) {
        var box = root.message()
        box.question("", qsTr("IDS_CONFIRM_TO_LOAD_PROJECT?"), function() {
            var err = imgmodel.loadProject(name)
            if (err !== "")
                root.message().critical("", err)
            else
                root.finish()
        })
        return box
    }
    property alias list: list

    RecentProjectsModel { id: projects }

    Text { id: title; x: 24; y: 18; text: qsTr("IDS_TITLE_RECENTS"); font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_TITLE1; font.bold: true; color: TEXTCOLOR_MAIN; Accessible.role: Accessible.Heading; Accessible.name: text }
    Row {
        id: headerRow
        anchors.top: title.bottom
        anchors.topMargin: 12
        x: 24
        spacing: 8
        Text { width: 120; text: qsTr("Created"); font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_SUB; font.bold: true }
        Text { width: 120; text: qsTr("Modified"); font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_SUB; font.bold: true }
        Text { text: qsTr("Detail"); font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_SUB; font.bold: true }
    }
    ListView {
        id: list
        anchors.top: headerRow.bottom
        anchors.topMargin: 6
        anchors.bottom: closeButton.top
        anchors.bottomMargin: 12
        x: 24
        width: parent.width - 48
        clip: true
        model: projects
        ScrollBar.vertical: ScrollBar {}
        delegate: Item {
            readonly property string projectName: fn
            width: list.width
            height: 50
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text { width: 120; text: created; font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_SUB; wrapMode: Text.Wrap }
                Text { width: 120; text: modified; font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_SUB; wrapMode: Text.Wrap }
                ScrollView {
                    width: list.width - 120 - 120 - 180
                    height: 44
                    TextArea { text: detail; readOnly: true; font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_SUB; background: null; padding: 2; activeFocusOnTab: false }
                }
                SimpleButton {
                    text: qsTr("Load"); fixWidth: 70; fixHeight: 28
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: root.askLoad(fn)
                }
                SimpleButton {
                    text: qsTr("Remove"); fixWidth: 70; fixHeight: 28
                    color: "#FFFFFF"; textColor: TEXTCOLOR_MAIN; border.color: "#DDDFE3"
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: {
                        var row = sid
                        root.message().question("", qsTr("IDS_CONFIRM_TO_REMOVE_PROJECT?"), function() { projects.remove(row) })
                    }
                }
            }
            Line { anchors.bottom: parent.bottom; width: parent.width }
        }
    }
    SimpleButton {
        id: closeButton
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        text: qsTr("Close")
        fixWidth: 90
        onPressed: root.finish()
    }
}
