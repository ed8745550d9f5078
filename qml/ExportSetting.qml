import QtQuick 2.15
import QtQuick.Controls 2.15
import ExportThread 1.0
import Theme 1.0

// Export: destination folder, type and merge options; runs the export behind a progress
// overlay and offers to open the result.
MySettingForm {
    id: root
    property bool listMode: false
    property string saveUrl: ""
    property var win: null
    property alias folderDialog: folderDialog
    property alias typeIndex: typeBox.currentIndex
    property alias mergeAllFiles: mergeAll.checked
    property var job: null
    property var resultBox: null       // the box telling how the export went, while it shows
    // The entries of the export format table for the current mode.
    readonly property var types: formatTable.formatLabels(listMode)
    // The type chosen last time in this mode is chosen again.
    readonly property string typeChoiceKey: listMode ? "exportTypeList" : "exportTypeFiles"
    // The PDF options apply to the searchable PDF only.
    readonly property bool pdfChosen: typeBox.currentText.indexOf("(*.pdf)") >= 0
    property alias pdfA: pdfASwitch.checked
    property alias recogniseTextPages: textPagesSwitch.checked
    Component.onCompleted: {
        var last = types.indexOf(uiSupport.lastChoice(typeChoiceKey))
        if (last >= 0)
            typeBox.currentIndex = last
        pdfASwitch.checked = uiSupport.lastChoice("exportPdfA") === "1"
        textPagesSwitch.checked = uiSupport.lastChoice("exportRecogniseTextPages") === "1"
    }

    title: qsTr("Export Settings")
    okText: qsTr("Save")
    winSize: Qt.size(500, pdfChosen ? 530 : 430)

    function begin() { folderDialog.open() }
    // The folder the person chose: kept for the export and remembered for the next time.
    function takeFolder(url) {
        if (String(url) === "")
            return false
        root.saveUrl = String(url)
        uiSupport.rememberFolder("export", url)
        return true
    }
    function finish() { close(); root.destroy() }
    // Boxes are made by the window, so that one still showing when these settings are
    // destroyed (the result of an export, what View Result found) keeps working: a box made
    // here would lose its context with this dialog.
    function message() {
        return root.win && typeof root.win.message === "function" ? root.win.message()
                                                                   : Qt.createComponent("MessageBox.qml").createObject(root.parent)
    }
    // A folder typed into the path field: taken when it exists, else the field says so.
    function takeTypedFolder() {
        var url = uiSupport.chosenFolder("", "", pathField.text)
        if (String(url) !== "") {
            root.saveUrl = String(url)
            return true
        }
        return false
    }
    function run() {
        if (!takeTypedFolder()) {
            message().warning("", qsTr("The folder \"%1\" does not exist. Type the path of an existing folder or choose one with Browse.").arg(pathField.text))
            return
        }
        var mask = progress
        mask.updateProgress(qsTr("Exporting..."), "", "")
        job = exportComponent.createObject(root, { pages: imgmodel.snapshotForExport(), mergeAll: mergeAll.checked || listMode,
            mergePdf: !splitPdf.checked, saveUrl: root.saveUrl, typeInfo: typeBox.currentText,
            pdfA: pdfChosen && pdfASwitch.checked, recogniseTextPages: pdfChosen && textPagesSwitch.checked })
        job.progressUpdate.connect(function(cur, total, status) {
            mask.updateProgress(qsTr("Exporting..."), qsTr("Items: %1 / %2").arg(cur).arg(total), status)
        })
        job.finished.connect(function() {
            mask.close()
            if (!job.hasErr) {
                uiSupport.rememberFolder("export", root.saveUrl)
                uiSupport.rememberChoice(root.typeChoiceKey, typeBox.currentText)
                if (root.pdfChosen) {
                    uiSupport.rememberChoice("exportPdfA", pdfASwitch.checked ? "1" : "0")
                    uiSupport.rememberChoice("exportRecogniseTextPages", textPagesSwitch.checked ? "1" : "0")
                }
            }
            var box = message()
            root.resultBox = box
            var done = job.resultText
            var open = job.hasErr ? "" : job.openUrl
            if (job.hasErr) {
                box.critical("", job.lastErr, root.finish, job.lastErrCode)
            } else {
                // View Result opens what was written with the desktop's program for it; where
                // there is none, the person is told where the files are.
                var view = function() {
                    if (open !== "" && !Qt.openUrlExternally(open))
                        message().warning("", qsTr("No program was found to open %1. The exported files are there.").arg(uiSupport.displayPath(open)))
                    root.finish()
                }
                box.okText = qsTr("View Result")
                box.cancelText = qsTr("Close")
                box.offer("", done, view, root.finish)
            }
        })
        if (listMode)
            imgmodel.refreshFields(false)
        job.start()
    }

    onOkPressed: run()
    onClosePressed: finish()

    Component { id: exportComponent; ExportThread {} }
    ExportThread { id: formatTable }   // never started: only asked for the format labels

    // The desktop's folder dialog, or the product's own where the desktop offers none.
    FileChooser {
        id: folderDialog
        host: root.parent
        win: root.win
        title: qsTr("Choose a location")
        selectFolder: true
        folder: uiSupport.startFolder("export")
        onAccepted: {
            if (root.takeFolder(fileUrl))
                root.open()
            else if (root.saveUrl === "")
                root.finish()
            else
                root.open()
        }
        onRejected: { if (root.saveUrl === "") root.finish(); else root.open() }
    }

    Column {
        width: parent.width
        MySettingForm_Item {
            title: qsTr("Save Path:")
            // The folder can be typed here as well as chosen with Browse.
            opItem: Row {
                spacing: Theme.spacing
                TextField {
                    id: pathField
                    width: 220
                    text: uiSupport.displayPath(root.saveUrl)
                    selectByMouse: true
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSub
                    Accessible.name: qsTr("Save folder")
                    onEditingFinished: root.takeTypedFolder()
                    onAccepted: root.takeTypedFolder()
                }
                SimpleButton {
                    text: qsTr("Browse...")
                    fixHeight: pathField.height
                    color: Theme.surface; textColor: Theme.text; border.color: Theme.border
                    Accessible.name: qsTr("Browse for the save folder")
                    onPressed: { folderDialog.folder = root.saveUrl !== "" ? root.saveUrl : uiSupport.startFolder("export"); folderDialog.open() }
                }
            }
        }
        MySettingForm_Item {
            title: qsTr("Export Type:")
            opItem: MyComboBox { id: typeBox; implicitWidth: 320; model: root.types; Accessible.name: qsTr("Export type") }
        }
        MySettingForm_Item {
            title: qsTr("Merge Files:")
            titleWidth: 140
            opItem: MySwitch { id: mergeAll; checked: root.listMode; enabled: !root.listMode; Accessible.name: qsTr("Merge Files") }
        }
        MySettingForm_Item {
            title: qsTr("Split PDF File:")
            titleWidth: 140
            hasSepLine: !root.pdfChosen
            opItem: MySwitch { id: splitPdf; checked: false; enabled: !root.listMode && !mergeAll.checked; opacity: enabled ? 1 : 0.6; Accessible.name: qsTr("Split PDF File") }
        }
        // Pages of an added PDF are kept as they are; those that show text already get no
        // second text layer unless this is on.
        MySettingForm_Item {
            visible: root.pdfChosen
            title: qsTr("Recognise pages that already have text:")
            titleWidth: 280
            opItem: MySwitch { id: textPagesSwitch; checked: false; Accessible.name: qsTr("Recognise pages that already have text") }
        }
        MySettingForm_Item {
            visible: root.pdfChosen
            title: qsTr("PDF/A-2b (for archiving):")
            titleWidth: 280
            hasSepLine: false
            opItem: MySwitch { id: pdfASwitch; checked: false; Accessible.name: qsTr("PDF/A-2b for archiving") }
        }
    }
    ProgressMask { id: progress; parent: root.parent }
}
