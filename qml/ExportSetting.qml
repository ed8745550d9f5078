import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import ExportThread 1.0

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

    title: qsTr("IDS_TITLE_READY_TO_EXPORT")
    okText: qsTr("Save")
    winSize: Qt.size(500, 430)

    function begin() { folderDialog.open() }
    function finish() { close(); root.destroy() }
    function message() { return Qt.createComponent("MessageBox.qml").createObject(root.parent) }
    function run() {
        var mask = progress
        mask.updateProgress(qsTr("IDS_EXPORTING..."), "", "")
        job = exportComponent.createObject(root, { model: imgmodel, mergeAll: mergeAll.checked || listMode,
            mergePdf: !splitPdf.checked, saveUrl: root.saveUrl, typeInfo: typeBox.currentText })
        job.progressUpdate.connect(function(cur, total, status) {
            mask.updateProgress(qsTr("IDS_EXPORTING..."), qsTr("Items: %1 / %2").arg(cur).arg(total), status)
        })
        job.finished.connect(function() {
            mask.close()
            var box = message()
            root.resultBox = box
            var done = job.resultText
            var open = job.hasErr ? "" : job.openUrl
            var release = function() { if (open !== "") Qt.openUrlExternally(open); root.finish() }
            if (job.hasErr) {
                box.critical("", job.lastErr, release)
            } else {
                box.okText = qsTr("View Result")
                box.information("", done, release)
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

    // The dialog of QtQuick.Dialogs: it falls back to its own QML dialog where the desktop
    // offers none to a non-widget application (the Qt.labs one then shows nothing at all).
    FileDialog {
        id: folderDialog
        title: qsTr("IDS_SELECT_EXPORT_SAVE_PATH")
        selectFolder: true
        folder: shortcuts.documents
        onAccepted: {
            root.saveUrl = folder.toString()
            if (root.saveUrl === "") root.finish(); else root.open()
        }
        onRejected: { if (root.saveUrl === "") root.finish(); else root.open() }
    }

    Column {
        width: parent.width
        MySettingForm_Item {
            title: qsTr("Save Path:")
            detail: decodeURIComponent(root.saveUrl.replace(/^file:\/\//, ""))
        }
        MySettingForm_Item {
            title: qsTr("Export Type:")
            opItem: MyComboBox { id: typeBox; implicitWidth: 240; model: root.types; Accessible.name: qsTr("Export type") }
        }
        MySettingForm_Item {
            title: qsTr("IDS_MERGE_ALL:")
            titleWidth: 140
            opItem: MySwitch { id: mergeAll; checked: root.listMode; enabled: !root.listMode; Accessible.name: qsTr("Merge Files") }
        }
        MySettingForm_Item {
            title: qsTr("IDS_MERGE_PDF:")
            titleWidth: 140
            hasSepLine: false
            opItem: MySwitch { id: splitPdf; checked: false; enabled: !root.listMode && !mergeAll.checked; opacity: enabled ? 1 : 0.6; Accessible.name: qsTr("Split PDF File") }
        }
    }
    ProgressMask { id: progress; parent: root.parent }
}
