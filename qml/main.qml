import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import HandleImgUrlsThread 1.0
import CheckUpdateThread 1.0
import "popupstack.js" as PopupStack
import Theme 1.0

// The application window: header with menu, start page or work area, footer with the modes
// and Export.
Window {
    id: mainWin
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    width: 1024
    height: 768
    minimumWidth: 1024
    minimumHeight: 500
    visible: true
    title: PROD_NAME

    property var ocrSettings: null
    property alias listImg: listImg
    property alias ckFilesMode: ckFilesMode
    property alias ckListMode: ckListMode
    property int previousWidth: width
    // The file types a drop takes, the same as the file dialog's and the command line's.
    readonly property var dropExtensions: PICTURE_EXTENSIONS

    onWidthChanged: {
        if (previousWidth > 0 && centerPane.SplitView)
            centerPane.SplitView.preferredWidth = width * centerPane.width / previousWidth
        previousWidth = width
    }

    function message() { return Qt.createComponent("MessageBox.qml").createObject(frame.contentItem) }
    // Stores an edit still open in the files-mode editor (before the page, the mode or the
    // project changes, a re-convert starts, an export runs or the window closes).
    function commitEdits() {
        var v = rightLoader.item
        if (v && typeof v.saveIfChanged === "function")
            v.saveIfChanged()
    }
    function selectPage(row) {
        commitEdits()
        listImg.currentIndex = row
    }
    onClosing: commitEdits()
    function openOcrSettings(props) {
        var c = Qt.createComponent("OcrSettings.qml")
        var all = props || {}
        all.win = mainWin
        all.onClosed = function() { mainWin.ocrSettings = null }
        ocrSettings = c.createObject(frame.contentItem, all)
        ocrSettings.z = 999
        ocrSettings.begin()
        return ocrSettings
    }
    function addImages(files) {
        commitEdits()
        return openOcrSettings({ fileUrls: files || [], bPageDewarp: imgmodel.pageDewarp, bDetectTables: imgmodel.detectTables,
                          bRotateUpright: imgmodel.rotateUpright, options: imgmodel.optionValues(),
                          mainlang: imgmodel.mainlang, otherlangs: imgmodel.otherlangs,
                          onStart: function(form) {
                              listImg.currentIndex = -1
                              for (var key in form.options)
                                  imgmodel.setOption(key, form.options[key])
                              imgmodel.pageDewarp = form.bPageDewarp
                              imgmodel.detectTables = form.bDetectTables
                              imgmodel.rotateUpright = form.bRotateUpright
                              imgmodel.mainlang = form.mainlang
                              imgmodel.otherlangs = form.otherlangs
                              imgmodel.saveLangSettings()
                              form.setRunning(true)
                              var before = imgmodel.total
                              var t = intakeComponent.createObject(mainWin, { imgmodel: imgmodel, vfileurls: form.fileUrls,
                                  pageDewarp: form.bPageDewarp, detectTables: form.bDetectTables })
                              t.renderProgress.connect(function(name, page, pages) { form.showRenderProgress(name, page, pages) })
                              t.finished.connect(function() {
                                  // The first of the new pages (or the first page when all were there already).
                                  listImg.currentIndex = imgmodel.total > before ? before : 0
                                  form.finish()
                                  t.destroy()
                                  listImg.forceActiveFocus()
                              })
                              t.start()
                          } })
    }
    // The dropped URLs worth adding: known image and PDF extensions, compared lower-cased.
    function filterDropped(urls) {
        var out = []
        for (var i = 0; i < urls.length; ++i) {
            var m = String(urls[i]).match(/\.(\w+)$/)
            if (m && dropExtensions.indexOf(m[1].toLowerCase()) >= 0)
                out.push(urls[i])
        }
        return out
    }
    function statusText() {
        var t = qsTr("Total: %1 / %2").arg(imgmodel.totalFinished).arg(imgmodel.total)
        if (imgmodel.totalErr !== 0)
            t += qsTr(", Error: %1").arg(imgmodel.totalErr)
        if (imgmodel.totalWaiting !== 0)
            t += qsTr(", Stopped: %1").arg(imgmodel.totalWaiting)
        return t
    }
    // Pages queued or being recognised now (those stopped wait and do not count).
    readonly property int runningPages: imgmodel.total - imgmodel.totalFinished - imgmodel.totalWaiting
    // Stop: queued pages go back to waiting, the ones being recognised are cancelled; what is
    // done stays. Start recognises the waiting pages.
    function stopRecognition() {
        commitEdits()
        imgmodel.stopRuns()
    }
    function resumeRecognition() {
        imgmodel.resumeRuns()
    }
    // Brings the last deleted page back and shows it.
    function undoDelete() {
        var row = imgmodel.undoRemove()
        if (row >= 0) {
            undoBar.hide()
            selectPage(row)
        }
        return row
    }
    function deletePage(row) {
        commitEdits()
        var page = imgmodel.item(row)
        if (!page || page.isRunning) {
            message().information("", qsTr("This page is being recognised. It can be deleted once it has finished."))
            return
        }
        var name = uiSupport.fileName(page.src)
        message().confirm("", qsTr("Confirm to delete image?"), function() {
            if (!imgmodel.remove(row)) {
                message().information("", qsTr("This page is being recognised. It can be deleted once it has finished."))
                return
            }
            listImg.currentIndex = Math.min(row, imgmodel.total - 1)
            undoBar.show(qsTr("Page %1 (%2) was deleted.").arg(row + 1).arg(name))
        })
    }
    function openExport() {
        commitEdits()
        var d = Qt.createComponent("ExportSetting.qml").createObject(frame.contentItem, { listMode: ckListMode.checked, win: mainWin })
        d.begin()
        return d
    }
    function openRecents() {
        commitEdits()
        if (runningPages > 0) {
            message().information("", qsTr("Recent Projects opens once every page has been recognised. Please wait until the pages on the left have finished, or press Stop."))
            return null
        }
        var d = Qt.createComponent("RecentProjects.qml").createObject(frame.contentItem, { win: mainWin })
        d.open()
        return d
    }

    // What the page model tells the person (a project that cannot be saved or read, an old
    // project removed to keep the ten most recent) is shown one box at a time: a message that
    // arrives while a box is open waits, and is shown once that box has been closed. The same
    // text again while it is open or waiting is not shown twice.
    property var modelMessageBox: null
    property string modelMessageText: ""
    property var pendingModelMessages: []
    function tellModelMessage(kind, text, code) {
        if (modelMessageBox && modelMessageText === text)
            return
        for (var i = 0; i < pendingModelMessages.length; ++i)
            if (pendingModelMessages[i].text === text)
                return
        pendingModelMessages.push({ kind: kind, text: text, code: code })
        showNextModelMessage()
    }
    function showNextModelMessage() {
        if (modelMessageBox || pendingModelMessages.length === 0)
            return
        var next = pendingModelMessages.shift()
        var box = mainWin.message()
        modelMessageBox = box
        modelMessageText = next.text
        box.hidden.connect(function() {
            mainWin.modelMessageBox = null
            mainWin.modelMessageText = ""
            Qt.callLater(mainWin.showNextModelMessage)
        })
        if (next.kind === "error")
            box.critical("", next.text, null, next.code)
        else
            box.information("", next.text)
    }
    Connections {
        target: imgmodel
        function onErrorOccurred(message, code) { mainWin.tellModelMessage("error", message, code) }
        function onNoticeOccurred(message) { mainWin.tellModelMessage("notice", message) }
    }
    function openAbout() {
        var d = Qt.createComponent("AboutForm.qml").createObject(frame.contentItem)
        d.open()
        return d
    }

    Component { id: intakeComponent; HandleImgUrlsThread {} }
    Component { id: updateComponent; CheckUpdateThread {} }

    // Ctrl+Z brings the last deleted page back: in the window, not while a dialog is open or
    // the keyboard is in a text field (where it undoes typing).
    Shortcut {
        sequences: [StandardKey.Undo]
        context: Qt.WindowShortcut
        enabled: imgmodel.removedCount > 0
        onActivated: {
            var f = mainWin.activeFocusItem
            if (PopupStack.count() > 0 || (f && f.hasOwnProperty("cursorPosition") && !f.readOnly))
                return
            mainWin.undoDelete()
        }
    }

    Component.onCompleted: {
        var t = updateComponent.createObject(mainWin)
        t.finished.connect(function() {
            if (t.requireUpdate) {
                message().information("", qsTr("This version of Lexiro software has become obsolete. Please download the latest version to install on your computer."),
                    function() { if (t.downloadUrl !== "" && t.downloadUrlIsWeb()) Qt.openUrlExternally(t.downloadUrl.trim()); t.exitApp() })
            } else {
                t.destroy()
            }
        })
        t.start()
    }

    CustomWin {
        id: frame
        win: mainWin

        Item {
            id: header
            width: parent.width
            height: 50
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingWide
                Image { width: 32; height: 32; sourceSize: Qt.size(64, 64); source: "qrc:/qrc/main-icon.png"; anchors.verticalCenter: parent.verticalCenter }
                Text { anchors.verticalCenter: parent.verticalCenter; text: PROD_NAME; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeTitle; font.bold: true; color: Theme.text; Accessible.role: Accessible.Heading; Accessible.name: text }
            }
            WinControlBar {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                win: mainWin
                menu: Menu {
                    width: 180
                    background: Rectangle { implicitWidth: 180; color: Theme.surface; border.color: Theme.menuBorder; border.width: 2; radius: Theme.radius }
                    MyMenuItem { text: qsTr("Recent Projects"); iconSource: "qrc:/qrc/menuitem_projects.png"; onTriggered: mainWin.openRecents() }
                    MyMenuItem { text: qsTr("Help"); iconSource: "qrc:/qrc/menuitem_help.png"; onTriggered: Qt.openUrlExternally(WEB_URL + "support") }
                    MenuSeparator {}
                    MyMenuItem {
                        text: qsTr("About"); iconSource: "qrc:/qrc/menuitem_about.png"
                        onTriggered: mainWin.openAbout()
                        LinkButton {
                            anchors.right: parent.right; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter
                            text: PROD_VER; font.pixelSize: Theme.fontSizeSub
                            onPressed: Qt.openUrlExternally(UPDATE_URL + "check_update.php?pid=" + PROD_UID + "&ver=" + PROD_VERID)
                        }
                    }
                }
            }
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.bottom: footer.top
            width: parent.width

            DropArea {
                anchors.fill: parent
                visible: imgmodel.total <= 0
                onDropped: {
                    var files = mainWin.filterDropped(drop.urls)
                    if (files.length > 0)
                        mainWin.addImages(files)
                }
                MainInit { anchors.fill: parent; onAddFiles: mainWin.addImages([]) }
            }

            SplitView {
                anchors.fill: parent
                visible: imgmodel.total > 0
                orientation: Qt.Horizontal

                Item {
                    SplitView.minimumWidth: 200
                    SplitView.preferredWidth: 240
                    Text { id: status; x: 6; y: 4; text: mainWin.statusText(); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; color: Theme.textMuted; Accessible.role: Accessible.StaticText; Accessible.name: text }
                    ListView {
                        id: listImg
                        objectName: "pageList"
                        // Read again whenever pages come or go: a project loaded over the
                        // selected first page leaves the index as it was, with another page there.
                        property int pagesRevision: 0
                        property var curItem: pagesRevision >= 0 && currentIndex >= 0 ? imgmodel.item(currentIndex) : null
                        Connections {
                            target: imgmodel
                            function onRowsInserted() { listImg.pagesRevision++ }
                            function onRowsRemoved() { listImg.pagesRevision++ }
                            function onModelReset() { listImg.pagesRevision++ }
                        }
                        anchors.top: status.bottom
                        anchors.topMargin: 6
                        anchors.bottom: addButton.top
                        anchors.bottomMargin: 6
                        width: parent.width
                        clip: true
                        spacing: Theme.spacingSmall
                        model: imgmodel
                        currentIndex: -1
                        activeFocusOnTab: true
                        keyNavigationEnabled: false
                        highlightMoveDuration: 0
                        Accessible.role: Accessible.List
                        Accessible.name: qsTr("Pages")
                        ScrollBar.vertical: ScrollBar {}
                        // Up/Down, Page Up/Down, Home/End move between pages; Delete deletes one.
                        Keys.onPressed: {
                            var n = imgmodel.total
                            var to = -2
                            switch (event.key) {
                            case Qt.Key_Up: to = Math.max(0, currentIndex - 1); break
                            case Qt.Key_Down: to = Math.min(n - 1, currentIndex + 1); break
                            case Qt.Key_PageUp: to = Math.max(0, currentIndex - 4); break
                            case Qt.Key_PageDown: to = Math.min(n - 1, currentIndex + 4); break
                            case Qt.Key_Home: to = 0; break
                            case Qt.Key_End: to = n - 1; break
                            case Qt.Key_Delete: if (currentIndex >= 0) mainWin.deletePage(currentIndex); event.accepted = true; return
                            default: return
                            }
                            if (n > 0 && to !== currentIndex)
                                mainWin.selectPage(to)
                            event.accepted = true
                        }
                        onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                        Rectangle {
                            objectName: "focusRing"
                            anchors.fill: parent
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.focusRing
                            radius: Theme.radiusSmall
                            visible: listImg.activeFocus
                            z: 10
                        }
                        delegate: DelegateSelImg {
                            current: ListView.isCurrentItem
                            onSelImg: { listImg.forceActiveFocus(); mainWin.selectPage(index) }
                            onDelImg: mainWin.deletePage(index)
                        }
                    }
                    Row {
                        id: addButton
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: Theme.spacing
                        SimpleButton {
                            objectName: "addFileButton"
                            text: qsTr("+ Add File"); fixWidth: 100; fixHeight: 28
                            onPressed: mainWin.addImages([])
                        }
                        SimpleButton {
                            objectName: "stopButton"
                            visible: mainWin.runningPages > 0
                            text: qsTr("Stop"); fixWidth: 70; fixHeight: 28
                            color: Theme.surface; textColor: Theme.danger; border.color: Theme.danger
                            Accessible.name: qsTr("Stop recognition")
                            onPressed: mainWin.stopRecognition()
                        }
                        SimpleButton {
                            objectName: "startButton"
                            visible: mainWin.runningPages === 0 && imgmodel.totalWaiting > 0
                            text: qsTr("Start"); fixWidth: 70; fixHeight: 28
                            Accessible.name: qsTr("Start recognition of the stopped pages")
                            onPressed: mainWin.resumeRecognition()
                        }
                    }
                }
                Item {
                    id: centerPane
                    SplitView.minimumWidth: 400
                    SplitView.preferredWidth: 400
                    Loader {
                        anchors.fill: parent
                        active: listImg.curItem !== null
                        sourceComponent: Component { MainCenterItem { item: listImg.curItem; win: mainWin } }
                    }
                }
                Item {
                    SplitView.minimumWidth: 200
                    SplitView.fillWidth: true
                    Loader {
                        id: rightLoader
                        anchors.fill: parent
                        anchors.margins: 6
                        sourceComponent: ckListMode.checked ? listModeComponent : (listImg.curItem !== null ? filesModeComponent : null)
                    }
                    Component { id: filesModeComponent; MainFilesMode { item: listImg.curItem } }
                    Component { id: listModeComponent; MainListMode { win: mainWin; curItemIndex: listImg.currentIndex } }
                }
            }
        }

        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: 60
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingWide
                CheckButton {
                    id: ckFilesMode
                    objectName: "filesModeButton"
                    text: qsTr("Files Mode")
                    checked: false
                    // Pressing the active mode keeps it; pressing the other one switches.
                    onPressed: { mainWin.commitEdits(); checked = true; ckListMode.checked = false }
                    MyToolTip { text: qsTr("Each image will be converted into a file separately.") }
                }
                CheckButton {
                    id: ckListMode
                    objectName: "listModeButton"
                    text: qsTr("List Mode")
                    checked: true
                    onPressed: { mainWin.commitEdits(); checked = true; ckFilesMode.checked = false }
                    MyToolTip { text: qsTr("All images are converted into a single list file. One image per line.") }
                }
            }
            // Says which page was deleted, with Undo, for a while after a deletion (Ctrl+Z
            // undoes it later too, as long as the project is open).
            Rectangle {
                id: undoBar
                objectName: "undoBar"
                property string text: ""
                function show(t) { text = t; visible = true; undoTimer.restart() }
                function hide() { visible = false; undoTimer.stop() }
                visible: false
                anchors.centerIn: parent
                width: undoRow.implicitWidth + 24
                height: 34
                radius: Theme.radius
                color: Theme.notice
                border.color: Theme.noticeBorder
                Timer { id: undoTimer; interval: 20000; onTriggered: undoBar.hide() }
                Connections {
                    target: imgmodel
                    function onRemovedCountChanged() { if (imgmodel.removedCount === 0) undoBar.hide() }
                }
                Row {
                    id: undoRow
                    anchors.centerIn: parent
                    spacing: 12
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: undoBar.text
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSub
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    LinkButton {
                        objectName: "undoButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Undo")
                        font.bold: true
                        Accessible.name: qsTr("Undo the deletion")
                        onPressed: mainWin.undoDelete()
                    }
                }
            }
            Column {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingTight
                SimpleButton {
                    id: exportButton
                    objectName: "exportButton"
                    text: qsTr("Export"); fixWidth: 120; fixHeight: 50; fontSize: 16
                    color: Theme.exportButton; border.color: Theme.exportButton
                    // Once nothing is being recognised; pages stopped before they were
                    // converted are left out, as failed ones are.
                    enabled: imgmodel.totalFinished !== 0 && mainWin.runningPages === 0
                    onPressed: mainWin.openExport()
                }
                LinkButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("More from Lexiro"); font.pixelSize: Theme.fontSizeSub
                    onPressed: Qt.openUrlExternally(WEB_URL)
                }
            }
        }
    }
}
