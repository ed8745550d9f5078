import QtQuick 2.15
import QtQuick.Dialogs 1.3

// Asks for files or a folder: with the desktop's own file dialog where the desktop offers one
// (the platform theme of GNOME, KDE or a portal), else with the product's FilePicker over the
// window (QtQuick.Dialogs' own fallback is a small window of fixed pixel size, and takes one
// file where a keyboard selects several).
// After accepted(), fileUrls holds the chosen URLs (a folder dialog: the one folder).
Item {
    id: root
    property string title: ""
    property url folder: ""
    property bool selectFolder: false
    property bool selectMultiple: false
    // As QtQuick.Dialogs takes them: "Label(*.a *.b)".
    property var nameFilters: []
    // Where the product's dialog shows: the window's content.
    property Item host: parent
    property var win: null
    property var fileUrls: []
    readonly property url fileUrl: fileUrls.length > 0 ? fileUrls[0] : ""
    // The dialog is showing.
    readonly property bool shown: platform ? platform.visible : (picker ? picker.visible : false)
    readonly property bool usesPlatformDialog: platform !== null
    property var platform: null
    property var picker: null
    signal accepted()
    signal rejected()

    // The globs of the name filters ("*.png"), for the product's dialog.
    function globs() {
        var out = []
        for (var i = 0; i < nameFilters.length; ++i) {
            var m = String(nameFilters[i]).match(/\(([^)]*)\)/)
            var parts = (m ? m[1] : String(nameFilters[i])).split(/\s+/)
            for (var k = 0; k < parts.length; ++k)
                if (parts[k] !== "")
                    out.push(parts[k])
        }
        return out
    }
    function open() {
        if (!platform && !picker) {
            var d = platformComponent.createObject(root)
            if (uiSupport.isPlatformFileDialog(d))
                platform = d
            else
                d.destroy()
        }
        if (platform) {
            platform.folder = root.folder
            platform.open()
            return
        }
        if (!picker) {
            picker = pickerComponent.createObject(root.host, {
                title: root.title, selectFolder: root.selectFolder,
                selectMultiple: root.selectMultiple, nameFilters: root.globs() })
            picker.chosen.connect(function(urls) {
                root.fileUrls = urls
                root.accepted()
            })
            picker.cancelled.connect(function() { root.rejected() })
        }
        picker.openAt(root.folder)
    }
    function close() {
        if (platform)
            platform.close()
        if (picker)
            picker.close()
    }
    // As Cancel in the dialog.
    function reject() {
        if (platform)
            platform.reject()
        else if (picker && picker.visible)
            picker.cancel()
    }
    Component.onDestruction: if (picker) picker.destroy()

    Component {
        id: platformComponent
        FileDialog {
            title: root.title
            selectExisting: true
            selectFolder: root.selectFolder
            selectMultiple: root.selectMultiple
            nameFilters: root.nameFilters
            // The dialog is a window of its own: the keyboard comes back to the main window.
            onVisibleChanged: if (!visible && root.win) root.win.requestActivate()
            onAccepted: {
                var urls = []
                if (root.selectFolder) {
                    var f = uiSupport.chosenFolder(fileUrl, folder, "")
                    if (String(f) !== "")
                        urls.push(String(f))
                } else {
                    for (var i = 0; i < fileUrls.length; ++i)
                        urls.push(String(fileUrls[i]))
                }
                root.fileUrls = urls
                root.accepted()
            }
            onRejected: root.rejected()
        }
    }
    Component { id: pickerComponent; FilePicker {} }
}
