import QtQuick 2.15
import QtQuick.Controls 2.15
import OcrLangDb 1.0
import Theme 1.0

// "Convert Settings": the input files, the languages and the two switches. Created per use;
// call begin(): without files it first asks for them, and closes when that is cancelled.
MySettingForm {
    id: root
    property var fileUrls: []
    property bool bPageDewarp: false
    property bool bDetectTables: false
    property bool bRotateUpright: true
    // Every switch of the page options by its key ("flatten", "tables", "rotate", ...), as the
    // page model gives them (optionValues) and takes them back (setOption). The three above
    // have switches of their own; an option added since is shown from `moreSwitches` alone.
    property var options: ({})
    readonly property var moreSwitches: [] // {key, title, detail} of each further option
    property string mainlang: ""
    property var otherlangs: []
    property var onStart: null
    property var onClosed: null
    property alias fileDialog: fileDialog
    property var langDialog: null

    title: qsTr("Convert Settings")
    okText: qsTr("Start")
    winSize: Qt.size(520, 420)

    function begin() {
        if (fileUrls.length === 0)
            fileDialog.open()
        else
            open()
    }
    function setRunning(b) { busy.running = b; if (!b) renderText.text = "" }
    // While a PDF is turned into pages: which page of how many.
    function showRenderProgress(fileName, page, pages) {
        renderText.text = pages > 0 ? qsTr("Reading %1: page %2 of %3").arg(fileName).arg(Math.min(page + 1, pages)).arg(pages)
                                    : qsTr("Reading %1: page %2").arg(fileName).arg(page + 1)
    }
    // The chosen files as plain URL texts (a file dialog hands over URL values).
    function urlTexts(list) {
        var out = []
        for (var i = 0; i < list.length; ++i)
            out.push(String(list[i]))
        return out
    }
    function langText(key) {
        if (key === "")
            return ""
        var eng = langDb.engName(key)
        return eng === "" ? key : eng + "(" + langDb.nativeName(key) + ")"
    }
    function languagesDetail() {
        var lines = [langText(mainlang)]
        for (var i = 0; i < otherlangs.length; ++i)
            lines.push(langText(otherlangs[i]))
        return lines.join("\n")
    }
    // The chosen files by name, one per line (the full path is in the tool tip).
    function urlsDetail() {
        var lines = []
        for (var i = 0; i < fileUrls.length; ++i)
            lines.push(uiSupport.fileName(fileUrls[i]))
        return lines.join("\n")
    }
    function urlsPaths() {
        var lines = []
        for (var i = 0; i < fileUrls.length; ++i)
            lines.push(uiSupport.displayPath(fileUrls[i]))
        return lines.join("\n")
    }
    function finish() {
        close()
        if (typeof onClosed === "function")
            onClosed()
        root.destroy()
    }

    // While the files are being read the buttons wait (the intake reports to this form).
    onOkPressed: {
        if (busy.running)
            return
        if (typeof onStart === "function")
            onStart(root)
        else
            finish()
    }
    onClosePressed: if (!busy.running) finish()

    OcrLangDb { id: langDb }

    FileChooser {
        id: fileDialog
        host: root.parent
        win: root.win
        title: qsTr("Choose file to convert")
        folder: uiSupport.startFolder("images")
        selectMultiple: true
        nameFilters: [qsTr("Support Files") + "(" + PICTURE_GLOBS + ")"]
        onAccepted: {
            var chosen = root.urlTexts(fileDialog.fileUrls)
            if (chosen.length === 0) {
                root.finish()
                return
            }
            uiSupport.rememberFolder("images", chosen[0])
            root.fileUrls = chosen
            root.open()
        }
        onRejected: {
            if (root.fileUrls.length === 0)
                root.finish()
            else
                root.open()
        }
    }

    Column {
        width: parent.width
        MySettingForm_Item {
            title: root.fileUrls.length > 1 ? qsTr("Images (%1):").arg(root.fileUrls.length) : qsTr("Images:")
            detail: root.urlsDetail()
            implicitHeight: root.fileUrls.length > 2 ? 100 : 60
            MyToolTip { text: root.urlsPaths() }
        }
        MySettingForm_Item {
            title: qsTr("Languages:")
            detail: root.languagesDetail()
            opItem: SimpleButton {
                text: qsTr("Set")
                fixWidth: 80
                fixHeight: 30
                Accessible.name: qsTr("Set languages")
                onPressed: {
                    var c = Qt.createComponent("LangSetting.qml")
                    root.langDialog = c.createObject(root.parent, { mainlang: root.mainlang, otherlangs: root.otherlangs.slice() })
                    root.langDialog.finished.connect(function() {
                        root.mainlang = root.langDialog.mainlang
                        root.otherlangs = root.langDialog.otherlangs.slice()
                        root.langDialog.closeDialog()
                        root.langDialog = null
                    })
                    root.langDialog.open()
                }
            }
        }
        MySettingForm_Item {
            title: qsTr("Page Dewarp:")
            detail: qsTr("Dewarping the distorted images before convert.")
            opItem: MySwitch {
                checked: root.bPageDewarp
                onToggled: root.bPageDewarp = checked
                Accessible.name: qsTr("Page Dewarp")
            }
        }
        MySettingForm_Item {
            title: qsTr("Detect Tables:")
            detail: qsTr("Enable this option If the image contains a table")
            opItem: MySwitch {
                checked: root.bDetectTables
                onToggled: root.bDetectTables = checked
                Accessible.name: qsTr("Detect Tables")
            }
        }
        Repeater {
            model: root.moreSwitches
            MySettingForm_Item {
                title: modelData.title
                detail: modelData.detail
                opItem: MySwitch {
                    checked: !!root.options[modelData.key]
                    onToggled: {
                        var o = root.options
                        o[modelData.key] = checked
                        root.options = o
                    }
                    Accessible.name: modelData.title
                }
            }
        }
        MySettingForm_Item {
            title: qsTr("Rotate pages upright:")
            detail: qsTr("Turn pages scanned sideways or upside down before reading them.")
            hasSepLine: false
            opItem: MySwitch {
                checked: root.bRotateUpright
                onToggled: root.bRotateUpright = checked
                Accessible.name: qsTr("Rotate pages upright")
            }
        }
    }

    // Over the whole form, outside its scrolling settings.
    BusyMask { id: busy; parent: root.contentItem }
    Text {
        id: renderText
        parent: root.contentItem
        visible: busy.running && text !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 70
        z: 2
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeDef
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
