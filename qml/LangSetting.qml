import QtQuick 2.15
import QtQuick.Controls 2.15
import OcrLangDb 1.0
import OcrLangsModel 1.0
import DownloadFileThread 1.0
import Theme 1.0

// "Language Settings": search the catalogue, choose the main and other languages among the
// installed ones, install missing ones. closeDialog() cancels running downloads and waits for
// them before the dialog goes. Escape closes it without taking the choice over.
// A download belongs to its language, not to a row: rows are made anew by every search, and
// show the state of their language's download (downloads), so a language being downloaded
// never offers Install again.
MyPopup {
    id: root
    property string mainlang: ""
    property var otherlangs: []
    property var downloadThreads: []
    // Language key -> { thread, progress, status, error, done } of the downloads started here.
    property var downloads: ({})
    property int downloadsTick: 0       // bumped on every change of `downloads`
    property alias langsModel: langsModel
    signal finished()
    signal moreOrLessOtherLangs()

    winSize: Qt.size(540, 540)
    defaultButton: okButton
    onEscapePressed: root.closeDialog()

    function langText(key) {
        if (key === "")
            return ""
        var eng = langDb.engName(key)
        return eng === "" ? key : eng + "(" + langDb.nativeName(key) + ")"
    }
    function otherTexts(sep) {
        var t = []
        for (var i = 0; i < otherlangs.length; ++i)
            t.push(langText(otherlangs[i]))
        return t.join(sep)
    }
    function setOther(key, on) {
        var list = otherlangs.slice()
        var at = list.indexOf(key)
        if (on && at < 0)
            list.push(key)
        if (!on && at >= 0)
            list.splice(at, 1)
        otherlangs = list
        moreOrLessOtherLangs()
    }
    function closeDialog() {
        for (var i = 0; i < downloadThreads.length; ++i)
            downloadThreads[i].cancel()
        close()
        root.destroy() // each thread's destructor waits for it to end
    }
    function message() {
        return Qt.createComponent("MessageBox.qml").createObject(root)
    }
    function downloadOf(key) {
        return downloadsTick >= 0 && downloads.hasOwnProperty(key) ? downloads[key] : null
    }
    function setDownload(key, fields) {
        var d = downloads[key] || { thread: null, progress: 0, status: "", error: "" }
        for (var f in fields)
            d[f] = fields[f]
        downloads[key] = d
        downloadsTick++
    }
    // Starts the download of a language unless one is already running for it.
    function install(key) {
        var d = downloadOf(key)
        if (d && d.thread && !d.done)
            return
        var t = downloadComponent.createObject(root, {
            downloadUrl: langDb.downloadUrl(key),
            savePath: langDb.langFilePath(key) })
        setDownload(key, { thread: t, progress: 0, status: "", error: "", errorCode: 0, done: false })
        t.progressUpdate.connect(function(p, s) { root.setDownload(key, { progress: p, status: s }) })
        t.finished.connect(function() {
            root.setDownload(key, { error: t.hasErr ? t.lastErr : "", errorCode: t.hasErr ? t.lastErrCode : 0, done: true })
            for (var r = 0; r < langsModel.rowCount(); ++r)
                if (langsModel.data(langsModel.index(r, 0), 260) === key) // the "key" role
                    langsModel.refreshData(r, r)
        })
        var threads = root.downloadThreads.slice()
        threads.push(t)
        root.downloadThreads = threads
        t.start()
    }

    OcrLangDb { id: langDb }
    OcrLangsModel { id: langsModel }
    Component {
        id: downloadComponent
        DownloadFileThread {}
    }

    FocusScope {
        id: keys
        anchors.fill: parent
        focus: true

        Column {
            id: head
            x: 24
            y: 18
            width: parent.width - 48
            spacing: Theme.spacing
            Text {
                text: qsTr("Language Settings")
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeTitle1
                font.bold: true
                color: Theme.text
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Row {
                spacing: Theme.spacingSmall
                Text { text: qsTr("Main Language:"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeDef; font.bold: true }
                Text { text: root.langText(root.mainlang); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeDef }
            }
            Row {
                spacing: Theme.spacingSmall
                width: parent.width
                Text { id: otherLabel; text: qsTr("Other Languages:"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeDef; font.bold: true }
                Text {
                    id: otherText
                    width: parent.width - otherLabel.width - reset.width - 12
                    text: root.otherTexts(", ")
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeDef
                    MyToolTip { text: root.otherTexts("\n") }
                }
                LinkButton {
                    id: reset
                    text: qsTr("Reset")
                    onPressed: { root.otherlangs = []; root.moreOrLessOtherLangs() }
                }
            }
            TextField {
                id: search
                width: parent.width
                placeholderText: qsTr("Type a keyword and press Enter to search")
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeDef
                selectByMouse: true
                focus: true
                Accessible.name: qsTr("Search languages")
                objectName: "langSearchField"
                // Return searches and ends there: the field does not pass it on to the dialog,
                // whose Return would press OK and close it.
                Keys.onReturnPressed: search.runSearch(event)
                Keys.onEnterPressed: search.runSearch(event)
                function runSearch(event) {
                    langsModel.searchData(text)
                    list.positionViewAtBeginning()
                    event.accepted = true
                }
            }
        }

        // The catalogue could not be read: said in place of the list, not left empty.
        Text {
            objectName: "langsProblem"
            visible: langsModel.problem !== ""
            anchors.fill: list
            anchors.margins: 12
            wrapMode: Text.Wrap
            text: qsTr("The list of languages cannot be shown: %1. Restart Lexiro; if the list stays empty, reinstall it.").arg(langsModel.problem)
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeDef
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ListView {
            id: list
            anchors.top: head.bottom
            anchors.topMargin: 10
            anchors.bottom: okButton.top
            anchors.bottomMargin: 12
            x: 24
            width: parent.width - 48
            clip: true
            model: langsModel
            activeFocusOnTab: true
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: row
                width: list.width
                height: 56
                property string langKey: model.key
                property bool installed: root.downloadsTick >= 0 && langDb.isLangExists(langKey)
                readonly property var download: root.downloadOf(langKey)
                readonly property var thread: download ? download.thread : null
                readonly property int progress: download ? download.progress : 0
                readonly property string status: download ? download.status : ""
                readonly property string error: download ? download.error : ""
                readonly property int errorCode: download && download.errorCode !== undefined ? download.errorCode : 0

                Connections {
                    target: langsModel
                    function onDataChanged(from, to) {
                        if (from.row <= index && index <= to.row)
                            row.installed = langDb.isLangExists(row.langKey)
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - ops.width - 10
                    Text { text: langDb.engName(row.langKey); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeDef; color: Theme.text; elide: Text.ElideRight; width: parent.width }
                    Text { text: langDb.nativeName(row.langKey); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; color: Theme.textMuted; elide: Text.ElideRight; width: parent.width; horizontalAlignment: Text.AlignLeft }
                    Text {
                        objectName: "error_" + row.langKey
                        visible: row.error !== ""
                        text: qsTr("Error: ") + uiSupport.explainError(row.errorCode, row.error).message
                        color: Theme.danger
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSub
                        elide: Text.ElideRight
                        width: parent.width
                        MyToolTip { text: uiSupport.explainError(row.errorCode, row.error).message + "\n\n" + row.error }
                    }
                }
                Row {
                    id: ops
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacing
                    CheckButton {
                        objectName: "main_" + row.langKey
                        visible: row.installed
                        text: qsTr("Main Language")
                        fixHeight: 30
                        checked: root.mainlang === row.langKey
                        // The toggle's own flip breaks its binding; it is bound again so that
                        // it keeps following the dialog's choice.
                        onPressed: {
                            root.mainlang = checked ? row.langKey : (root.mainlang === row.langKey ? "" : root.mainlang)
                            checked = Qt.binding(function() { return root.mainlang === row.langKey })
                        }
                    }
                    CheckButton {
                        id: otherToggle
                        objectName: "other_" + row.langKey
                        visible: row.installed
                        text: qsTr("Other Language")
                        fixHeight: 30
                        checked: root.otherlangs.indexOf(row.langKey) >= 0
                        function follow() {
                            checked = Qt.binding(function() { return root.otherlangs.indexOf(row.langKey) >= 0 })
                        }
                        onPressed: {
                            if (!checked) {
                                root.setOther(row.langKey, false)
                                follow()
                                return
                            }
                            var box = root.message()
                            box.question("", qsTr("Selecting more languages makes recognition slower and requires more memory. Continue?"),
                                         function() { root.setOther(row.langKey, true); otherToggle.follow() },
                                         function() { otherToggle.follow() })
                        }
                    }
                    Column {
                        visible: !row.installed && row.thread !== null && row.error === ""
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Theme.spacingTight
                        ProgressBar { width: 140; from: 0; to: 100; value: row.progress; Accessible.name: qsTr("Download progress") }
                        Text { text: row.status; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; color: Theme.textMuted }
                    }
                    SimpleButton {
                        objectName: "install_" + row.langKey
                        visible: !row.installed && (row.thread === null || row.error !== "")
                        text: qsTr("Install")
                        fixHeight: 30
                        Accessible.name: qsTr("Install %1").arg(langDb.engName(row.langKey))
                        onPressed: root.install(row.langKey)
                    }
                    LinkButton {
                        visible: row.error !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Manual Download")
                        onPressed: root.message().information("",
                            qsTr("<a href=\"%1\">Download</a> the language files and save to <a href=\"%2\">here</a> to install.")
                                .arg(langDb.manualDownloadUrl(row.langKey)).arg("file:///" + langDb.tdataPath()))
                    }
                }
                Line { anchors.bottom: parent.bottom; width: parent.width }
            }
        }

        SimpleButton {
            id: okButton
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            text: qsTr("OK")
            fixWidth: 90
            onPressed: {
                if (root.mainlang === "") {
                    root.message().warning("", qsTr("Please choose a main language."))
                    return
                }
                root.finished()
            }
        }
    }
}
