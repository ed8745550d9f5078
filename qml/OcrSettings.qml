import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import OcrLangDb 1.0

// "Convert Settings": the input files, the languages and the two switches. Created per use;
// call begin(): without files it first asks for them, and closes when that is cancelled.
MySettingForm {
    id: root
    property var fileUrls: []
    property bool bPageDewarp: false
    property bool bDetectTables: false
    property bool bRotateUpright: true
    property string mainlang: ""
    property var otherlangs: []
    property var onStart: null
    property var onClosed: null
    property alias fileDialog: fileDialog
    property var langDialog: null

    title: qsTr("IDS_TITLE_READY_TO_START")
    okText: qsTr("Start")
    winSize: Qt.size(520, 420)

    function begin() {
        if (fileUrls.length === 0)
            fileDialog.open()
        else
            open()
    }
    function setRunning(b) { busy.running = b }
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
    function urlsDetail() {
        var lines = []
        for (var i = 0; i < fileUrls.length; ++i)
            lines.push(String(fileUrls[i]))
        return lines.join("\n").replace(/[\s\n]+$/, "")
    }
    function finish() {
        close()
        if (typeof onClosed === "function")
            onClosed()
        root.destroy()
    }

    onOkPressed: {
        if (typeof onStart === "function")
            onStart(root)
        else
            finish()
    }
    onClosePressed: finish()

    OcrLangDb { id: langDb }

    FileDialog {
        id: fileDialog
        title: qsTr("IDS_SELECT_IMAGES_FILES")
        folder: shortcuts.desktop
        selectExisting: true
        selectMultiple: true
        nameFilters: [qsTr("Support Files(*.jpg *.jpeg *.png *.bmp *.tif *.pdf)")]
        onAccepted: {
            root.fileUrls = fileDialog.fileUrls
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
            title: qsTr("Images:")
            detail: root.urlsDetail()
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
            detail: qsTr("PAGE_DEWARP_DETAIL")
            opItem: MySwitch {
                checked: root.bPageDewarp
                onToggled: root.bPageDewarp = checked
                Accessible.name: qsTr("Page Dewarp")
            }
        }
        MySettingForm_Item {
            title: qsTr("Detect Tables:")
            detail: qsTr("PAGE_DETACT_TABLES_DETAIL")
            opItem: MySwitch {
                checked: root.bDetectTables
                onToggled: root.bDetectTables = checked
                Accessible.name: qsTr("Detect Tables")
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

    BusyMask { id: busy }
}
