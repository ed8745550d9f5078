import QtQuick 2.15
import QtQuick.Controls 2.15
import RecentProjectsModel 1.0
import Theme 1.0

// The stored projects: load or remove them. The project open in the window cannot be removed
// (its pages would go on being stored into a deleted file). Escape closes the dialog.
MyPopup {
    id: root
    property var win: null
    winSize: Qt.size(620, 520)
    onEscapePressed: root.finish()

    function message() { return Qt.createComponent("MessageBox.qml").createObject(root) }
    function finish() { close(); root.destroy() }
    // Asks before loading the project file `name` in place of the current pages; returns the
    // question box.
    function askLoad(name) {
        if (root.win && typeof root.win.commitEdits === "function")
            root.win.commitEdits()
        var box = root.message()
        box.question("", qsTr("Confirm to load this project?"), function() {
            var err = imgmodel.loadProject(name)
            if (err !== "") {
                root.message().critical("", err)
            } else {
                // The first page is shown and the page list gets the keyboard.
                var w = root.win
                root.finish()
                if (w && w.listImg) {
                    w.listImg.currentIndex = imgmodel.total > 0 ? 0 : -1
                    w.listImg.forceActiveFocus()
                }
            }
        })
        return box
    }
    // Asks before deleting the project file of row `row`; the open project is refused.
    // Returns the box shown.
    function askRemove(row, name) {
        if (name !== "" && name === imgmodel.projectFileName()) {
            var refused = root.message()
            refused.information("", qsTr("This project is open in the window, so it cannot be deleted. Load another project first, or delete the pages in the window."))
            return refused
        }
        var box = root.message()
        box.confirm("", qsTr("Confirm to delete this project?"), function() {
            var err = projects.remove(row)
            if (err !== "")
                root.message().critical("", err)
        })
        return box
    }
    property alias list: list

    RecentProjectsModel { id: projects }

    Text { id: title; x: 24; y: 18; text: qsTr("Recent Projects"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeTitle1; font.bold: true; color: Theme.text; Accessible.role: Accessible.Heading; Accessible.name: text }
    Row {
        id: headerRow
        anchors.top: title.bottom
        anchors.topMargin: 12
        x: 24
        spacing: Theme.spacing
        Text { width: 120; text: qsTr("Created"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; font.bold: true }
        Text { width: 120; text: qsTr("Modified"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; font.bold: true }
        Text { text: qsTr("Detail"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; font.bold: true }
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
                spacing: Theme.spacing
                Text { width: 120; text: created; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; wrapMode: Text.Wrap }
                Text { width: 120; text: modified; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; wrapMode: Text.Wrap }
                ScrollView {
                    width: list.width - 120 - 120 - 180
                    height: 44
                    TextArea { text: detail; readOnly: true; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; background: null; padding: 2; activeFocusOnTab: false }
                }
                SimpleButton {
                    objectName: "loadProject_" + fn
                    text: qsTr("Load"); fixWidth: 70; fixHeight: 28
                    Accessible.name: qsTr("Load project created %1").arg(created)
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: root.askLoad(fn)
                }
                SimpleButton {
                    text: qsTr("Remove"); fixWidth: 70; fixHeight: 28
                    color: Theme.surface; textColor: Theme.text; border.color: Theme.border
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: qsTr("Remove project created %1").arg(created)
                    onPressed: root.askRemove(sid, fn)
                }
            }
            Line { anchors.bottom: parent.bottom; width: parent.width }
        }
    }
    Text {
        anchors.centerIn: list
        visible: list.count === 0
        width: list.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("There are no projects yet. Every batch of files you convert is kept here as a project.")
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeDef
        color: Theme.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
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
