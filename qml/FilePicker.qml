import QtQuick 2.15
import QtQuick.Controls 2.15
import Qt.labs.folderlistmodel 2.12
import Theme 1.0

// The product's own file dialog, for desktops that offer none (FileChooser decides): a popup
// over the window, sized from the window, so it grows with the window and with the screen's
// scaling. Folders first, then the files the filters let through.
//
// Mouse: click selects, Ctrl+click adds or takes away, Shift+click selects the run from the
// last clicked; a double click opens a folder or chooses a file.
// Keyboard: Up/Down, Page Up/Down, Home/End move; with Shift they extend the selection from
// where it started, with Ctrl they move without selecting (Space then adds or takes away);
// Ctrl+A selects every file; Return opens a folder or chooses the selection; Backspace goes up.
// A path typed into the path field and Return goes to that folder, or chooses that file (in a
// folder dialog: that folder).
MyPopup {
    id: root
    property string title: ""
    property url folder: ""
    property bool selectFolder: false
    property bool selectMultiple: false
    property var nameFilters: []      // globs, such as "*.png"
    signal chosen(var urls)
    signal cancelled()

    // Rows of the list that are selected (row -> true) and the row a Shift selection grows
    // from; selectionTick is bumped on every change so that bindings follow.
    property var selected: ({})
    property int anchorRow: -1
    // The row the keyboard is on (-1: none yet; Down then goes to the first).
    property int cursorRow: -1
    property int selectionTick: 0
    // Bumped whenever the dialog goes to a folder, so that what depends on the folder follows:
    // the model itself tells of a new folder late or, for one it read before, not at all.
    property int folderTick: 0
    property string problem: ""
    property alias list: list
    property alias pathField: pathField

    winSize: Qt.size(Math.max(320, Math.min(parent ? parent.width - 60 : 760, 820)),
                     Math.max(260, Math.min(parent ? parent.height - 60 : 560, 600)))
    onEscapePressed: root.cancel()

    function openAt(url) {
        const given = url && String(url) !== ""
        if (given) {
            folderModel.folder = url
            root.folder = url
        }
        // The field would otherwise go on naming the folder it started in (see folderTick).
        pathField.text = uiSupport.displayPath(given ? url : folderModel.folder)
        folderTick++
        clearSelection()
        cursorRow = -1
        problem = ""
        open()
        list.forceActiveFocus()
    }
    function cancel() {
        close()
        cancelled()
    }
    function isSelected(row) { return selectionTick >= 0 && selected[row] === true }
    function clearSelection() {
        selected = ({})
        anchorRow = -1
        selectionTick++
    }
    function setSelected(row, on) {
        var s = selected
        if (on)
            s[row] = true
        else
            delete s[row]
        selected = s
        selectionTick++
    }
    function selectOnly(row) {
        selected = ({})
        if (row >= 0)
            selected[row] = true
        anchorRow = row
        selectionTick++
    }
    function selectRange(from, to) {
        var s = ({})
        var a = Math.max(0, Math.min(from, to)), b = Math.max(from, to)
        for (var r = a; r <= b; ++r)
            s[r] = true
        selected = s
        selectionTick++
    }
    function selectedRows() {
        var rows = []
        for (var r in selected)
            rows.push(Number(r))
        rows.sort(function(a, b) { return a - b })
        return rows
    }
    function isFolderRow(row) { return folderModel.isFolder(row) }
    function urlOfRow(row) { return String(folderModel.get(row, "fileURL")) }

    // A click, with the keyboard's modifiers as a person uses them in file managers.
    function clickRow(row, modifiers) {
        cursorRow = row
        if (root.selectMultiple && (modifiers & Qt.ControlModifier)) {
            setSelected(row, !isSelected(row))
            anchorRow = row
        } else if (root.selectMultiple && (modifiers & Qt.ShiftModifier) && anchorRow >= 0) {
            selectRange(anchorRow, row)
        } else {
            selectOnly(row)
        }
    }
    // The keyboard moved the current row to `row`.
    function moveTo(row, modifiers) {
        if (folderModel.count === 0)
            return
        row = Math.max(0, Math.min(folderModel.count - 1, row))
        var from = cursorRow
        cursorRow = row
        list.positionViewAtIndex(row, ListView.Contain)
        if (root.selectMultiple && (modifiers & Qt.ShiftModifier)) {
            if (anchorRow < 0)
                anchorRow = from >= 0 ? from : row
            selectRange(anchorRow, row)
        } else if (!(modifiers & Qt.ControlModifier) || !root.selectMultiple) {
            selectOnly(row)
        }
    }
    function selectAllFiles() {
        if (!root.selectMultiple)
            return
        var s = ({})
        for (var r = 0; r < folderModel.count; ++r)
            if (root.selectFolder ? isFolderRow(r) : !isFolderRow(r))
                s[r] = true
        selected = s
        selectionTick++
    }
    function goTo(url) {
        folderModel.folder = url
        root.folder = url
        folderTick++
        clearSelection()
        cursorRow = -1
        problem = ""
    }
    function goUp() {
        if (String(folderModel.parentFolder) !== "")
            goTo(folderModel.parentFolder)
    }
    function finishWith(urls) {
        if (urls.length === 0)
            return
        close()
        chosen(urls)
    }
    // Return, a double click or the Open button: into a lone selected folder (file dialogs),
    // else the selection is chosen.
    function accept() {
        var rows = selectedRows()
        if (rows.length === 0 && cursorRow >= 0)
            rows = [cursorRow]
        if (!root.selectFolder) {
            if (rows.length === 1 && isFolderRow(rows[0])) {
                goTo(folderModel.get(rows[0], "fileURL"))
                return
            }
            var files = []
            for (var i = 0; i < rows.length; ++i)
                if (!isFolderRow(rows[i]))
                    files.push(urlOfRow(rows[i]))
            if (!root.selectMultiple)
                files = files.slice(0, 1)
            finishWith(files)
        } else {
            var dirs = []
            for (var k = 0; k < rows.length; ++k)
                if (isFolderRow(rows[k]))
                    dirs.push(urlOfRow(rows[k]))
            finishWith(dirs.length > 0 ? dirs.slice(0, 1) : [String(folderModel.folder)])
        }
    }
    // The path field's Return.
    function acceptTyped(text) {
        var t = uiSupport.typedPath(text)
        if (t.isDir) {
            if (root.selectFolder)
                finishWith([String(t.url)])
            else
                goTo(t.url)
        } else if (t.isFile && !root.selectFolder) {
            finishWith([String(t.url)])
        } else {
            problem = qsTr("There is no such folder%1: %2").arg(root.selectFolder ? "" : qsTr(" or file")).arg(text)
        }
    }

    FolderListModel {
        id: folderModel
        folder: root.folder
        showDirs: true
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        showFiles: !root.selectFolder
        nameFilters: root.nameFilters
        caseSensitive: false
        sortField: FolderListModel.Name
        sortCaseSensitive: false
        onFolderChanged: pathField.text = uiSupport.displayPath(folder)
        onCountChanged: if (root.cursorRow >= count) root.cursorRow = count - 1
    }

    FocusScope {
        anchors.fill: parent
        focus: true

        Text {
            id: titleText
            x: 20
            y: 16
            width: parent.width - 40
            text: root.title
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeTitle1
            font.bold: true
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Row {
            id: pathRow
            anchors.top: titleText.bottom
            anchors.topMargin: 10
            x: 20
            width: parent.width - 40
            spacing: Theme.spacing
            SimpleButton {
                id: upButton
                objectName: "filePickerUp"
                text: qsTr("Up")
                fixHeight: 32
                color: Theme.surface; textColor: Theme.text; border.color: Theme.border
                enabled: root.folderTick >= 0 && String(folderModel.parentFolder) !== ""
                Accessible.name: qsTr("Go up to the folder holding this one")
                onPressed: root.goUp()
            }
            TextField {
                id: pathField
                objectName: "filePickerPath"
                width: parent.width - upButton.width - parent.spacing
                height: 32
                selectByMouse: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeDef
                Component.onCompleted: text = uiSupport.displayPath(folderModel.folder)
                placeholderText: qsTr("Type a folder or a file and press Enter")
                Accessible.name: qsTr("Folder or file path")
                // Return goes there or chooses it; the popup does not get it.
                Keys.onReturnPressed: { root.acceptTyped(text); event.accepted = true }
                Keys.onEnterPressed: { root.acceptTyped(text); event.accepted = true }
            }
        }
        Text {
            id: problemText
            anchors.top: pathRow.bottom
            anchors.topMargin: visible ? 4 : 0
            x: 20
            width: parent.width - 40
            height: visible ? implicitHeight : 0
            visible: root.problem !== ""
            text: root.problem
            color: Theme.danger
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSub
        }
        Rectangle {
            id: frame
            anchors.top: problemText.bottom
            anchors.topMargin: 8
            anchors.bottom: buttons.top
            anchors.bottomMargin: 12
            x: 20
            width: parent.width - 40
            border.color: list.activeFocus ? Theme.focusRing : Theme.border
            border.width: list.activeFocus ? 2 : 1
            radius: Theme.radiusSmall

            ListView {
                id: list
                objectName: "filePickerList"
                anchors.fill: parent
                anchors.margins: 2
                clip: true
                model: folderModel
                currentIndex: -1
                activeFocusOnTab: true
                keyNavigationEnabled: false
                highlightMoveDuration: 0
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Files")
                readonly property int rowHeight: 28
                readonly property int pageRows: Math.max(1, Math.floor(height / rowHeight) - 1)
                // The number of rows selected, for tests and screen readers.
                readonly property int selectedCount: root.selectionTick >= 0 ? root.selectedRows().length : 0

                Keys.onPressed: {
                    var m = event.modifiers
                    var row = root.cursorRow
                    switch (event.key) {
                    case Qt.Key_Down: root.moveTo(row < 0 ? 0 : row + 1, m); break
                    case Qt.Key_Up: root.moveTo(row < 0 ? 0 : row - 1, m); break
                    case Qt.Key_PageDown: root.moveTo(row + pageRows, m); break
                    case Qt.Key_PageUp: root.moveTo(row - pageRows, m); break
                    case Qt.Key_Home: root.moveTo(0, m); break
                    case Qt.Key_End: root.moveTo(folderModel.count - 1, m); break
                    case Qt.Key_Space:
                        if (row >= 0) {
                            if (root.selectMultiple)
                                root.setSelected(row, !root.isSelected(row))
                            else
                                root.selectOnly(row)
                            root.anchorRow = row
                        }
                        break
                    case Qt.Key_A:
                        if (!(m & Qt.ControlModifier))
                            return
                        root.selectAllFiles()
                        break
                    case Qt.Key_Return:
                    case Qt.Key_Enter:
                        root.accept()
                        break
                    case Qt.Key_Backspace: root.goUp(); break
                    default: return
                    }
                    event.accepted = true
                }

                delegate: Rectangle {
                    id: rowItem
                    objectName: "fileRow_" + index
                    width: list.width
                    height: list.rowHeight
                    readonly property bool chosen: root.isSelected(index)
                    color: chosen ? Theme.rowChosen : (hover.containsMouse ? Theme.rowHover : "transparent")
                    border.width: root.cursorRow === index && list.activeFocus ? 2 : 0
                    border.color: Theme.button
                    Accessible.role: Accessible.ListItem
                    Accessible.name: fileName + (fileIsDir ? qsTr(", folder") : "")
                    Accessible.selected: chosen

                    Rectangle {
                        id: icon
                        anchors.verticalCenter: parent.verticalCenter
                        // A folder: wide and yellow; a file: an upright grey sheet (not a box
                        // that could pass for a check box).
                        width: fileIsDir ? 16 : 12
                        height: fileIsDir ? 12 : 16
                        x: fileIsDir ? 8 : 10
                        radius: fileIsDir ? 2 : 1
                        color: fileIsDir ? Theme.folderIcon : Theme.fileIcon
                        border.color: fileIsDir ? Theme.folderIconBorder : Theme.fileIconBorder
                    }
                    Text {
                        x: 32
                        width: parent.width - 32 - sizeText.width - dateText.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        text: fileName
                        elide: Text.ElideMiddle
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeDef
                        color: Theme.text
                    }
                    Text {
                        id: sizeText
                        anchors.right: dateText.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 80
                        horizontalAlignment: Text.AlignRight
                        text: fileIsDir ? "" : (fileSize >= 1048576 ? qsTr("%1 MB").arg((fileSize / 1048576).toFixed(1))
                                                                    : qsTr("%1 KB").arg(Math.max(1, Math.round(fileSize / 1024))))
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSub
                        color: Theme.textMuted
                    }
                    Text {
                        id: dateText
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 130
                        text: Qt.formatDateTime(fileModified, Qt.DefaultLocaleShortDate)
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSub
                        color: Theme.textMuted
                    }
                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: { list.forceActiveFocus(); root.clickRow(index, mouse.modifiers) }
                        onDoubleClicked: { root.selectOnly(index); root.accept() }
                    }
                }
                Text {
                    anchors.centerIn: parent
                    visible: folderModel.status === FolderListModel.Ready && folderModel.count === 0
                    text: root.selectFolder ? qsTr("No folders here") : qsTr("No folders or files of the supported kinds here")
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSub
                    color: Theme.textMuted
                }
            }
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            spacing: Theme.spacingWide
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.selectMultiple && list.selectedCount > 1
                text: qsTr("%1 selected").arg(list.selectedCount)
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSub
                color: Theme.textMuted
            }
            SimpleButton {
                objectName: "filePickerCancel"
                text: qsTr("Cancel")
                fixWidth: 90
                color: Theme.surface; textColor: Theme.text; border.color: Theme.border
                onPressed: root.cancel()
            }
            SimpleButton {
                id: openButton
                objectName: "filePickerOpen"
                text: root.selectFolder ? qsTr("Choose") : qsTr("Open")
                fixWidth: 90
                onPressed: root.accept()
            }
        }
    }
}
