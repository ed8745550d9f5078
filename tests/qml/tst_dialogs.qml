import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import "qrc:/"

Item {
    id: top
    width: 900
    height: 700

    Component { id: settingsComponent; OcrSettings {} }
    Component { id: langComponent; LangSetting {} }
    Component { id: exportComponent; ExportSetting {} }

    function findBox(parent) {
        for (var i = parent.children.length - 1; i >= 0; --i) {
            var c = parent.children[i]
            if (c.hasOwnProperty("buttons") && c.hasOwnProperty("okText") && c.visible)
                return c
        }
        return null
    }

    TestCase {
        name: "ConvertSettings"
        when: windowShown

        function test_noFilesAsksAndCancelCloses() {
            var closed = 0
            var gone = false
            var form = settingsComponent.createObject(top, { onClosed: function() { closed++ } })
            form.Component.destruction.connect(function() { gone = true })
            form.begin()
            verify(form.fileDialog.visible)
            verify(!form.visible)
            form.fileDialog.reject()
            compare(closed, 1)
            tryVerify(function() { return gone }, 2000)
        }

        // Tab walks the dialog's controls top to bottom, then its buttons, and wraps around;
        // every stop has a name for screen readers.
        // The focused control's name after opening, then after each Tab.
        function tabStops(form, count) {
            var names = []
            for (var i = 0; i < count; ++i) {
                if (i > 0)
                    keyClick(Qt.Key_Tab)
                var item = top.Window.activeFocusItem
                names.push(item ? String(item.Accessible.name) : "<none>")
            }
            return names
        }
        function test_tabOrder_data() {
            return [
                { tag: "convert_settings", component: settingsComponent,
                  props: { fileUrls: ["file:///scans/a.png"], mainlang: "eng", otherlangs: [] },
                  stops: ["Set languages", "Page Dewarp", "Detect Tables", "Rotate pages upright", "Cancel", "Start", "Set languages"] },
                { tag: "export_files_mode", component: exportComponent, props: { listMode: false, saveUrl: "file:///out" },
                  stops: ["Export type", "Merge Files", "Split PDF File", "Cancel", "Save", "Export type"] },
                { tag: "export_list_mode", component: exportComponent, props: { listMode: true, saveUrl: "file:///out" },
                  stops: ["Export type", "Cancel", "Save", "Export type"] }
            ]
        }
        function test_tabOrder(data) {
            var form = data.component.createObject(top, data.props)
            form.open()
            waitForRendering(form.contentItem || form)
            compare(tabStops(form, data.stops.length), data.stops)
            // Back from the first control wraps to the last one.
            keyClick(Qt.Key_Backtab)
            compare(String(top.Window.activeFocusItem.Accessible.name), data.stops[data.stops.length - 2])
            form.close()
            form.destroy()
        }

        // A message shown over an open dialog (as the export result is) keeps the keyboard.
        function test_messageOverDialogKeepsFocus() {
            var form = settingsComponent.createObject(top, { fileUrls: ["file:///scans/a.png"], mainlang: "eng", otherlangs: [] })
            form.open()
            var box = Qt.createComponent("qrc:/MessageBox.qml").createObject(top)
            var ok = 0
            box.information("", "Done", function() { ok++ })
            waitForRendering(box)
            keyClick(Qt.Key_Return)
            compare(ok, 1)
            form.finish()
        }

        function test_rowsShowFilesAndLanguages() {
            var form = settingsComponent.createObject(top, {
                fileUrls: ["file:///scans/a.png", "file:///scans/b.pdf"],
                mainlang: "eng", otherlangs: ["fra"] })
            form.begin()
            verify(form.visible)
            compare(form.urlsDetail(), "file:///scans/a.png\nfile:///scans/b.pdf")
            compare(form.languagesDetail(), "English(English)\nFrench(Français)")
            compare(form.title, "Convert Settings")
            form.finish()
        }
    }

    TestCase {
        name: "LanguageSettings"
        when: windowShown

        function openDialog(main, others) {
            var d = langComponent.createObject(top, { mainlang: main, otherlangs: others })
            d.open()
            waitForRendering(d)
            return d
        }

        function test_otherLanguageAnsweredNo() {
            var d = openDialog("eng", [])
            var toggle = null
            tryVerify(function() { toggle = findChild(d, "other_eng"); return toggle !== null && toggle.visible })
            mouseClick(toggle)
            var box = findBox(d)
            verify(box, "the question is asked")
            compare(box.text, "Selecting more languages makes recognition slower and requires more memory.Continue?")
            keyClick(Qt.Key_Escape)
            verify(!toggle.checked)
            compare(d.otherlangs, [])

            mouseClick(toggle)
            keyClick(Qt.Key_Return)
            compare(d.otherlangs, ["eng"])
            verify(toggle.checked)
            d.closeDialog()
        }

        function test_okWithoutMainLanguageWarns() {
            var d = openDialog("", [])
            var finished = 0
            d.finished.connect(function() { finished++ })
            var buttons = []
            function collect(item) {
                for (var j = 0; j < item.children.length; ++j) {
                    var c = item.children[j]
                    if (c.text === "OK" && c.hasOwnProperty("fixWidth"))
                        buttons.push(c)
                    collect(c)
                }
            }
            collect(d)
            compare(buttons.length, 1)
            mouseClick(buttons[0])
            compare(finished, 0)
            var box = findBox(d)
            verify(box, "a warning is shown")
            compare(box.icon, 2)
            verify(d.visible)
            keyClick(Qt.Key_Return)
            d.mainlang = "eng"
            mouseClick(buttons[0])
            compare(finished, 1)
            d.closeDialog()
        }

        function test_installTurnsRowIntoToggles() {
            var d = openDialog("eng", [])
            d.langsModel.searchData("french")
            var install = null
            tryVerify(function() { install = findChild(d, "install_fra"); return install !== null && install.visible }, 5000)
            mouseClick(install)
            tryVerify(function() { var m = findChild(d, "main_fra"); return m !== null && m.visible }, 20000,
                      "the installed language offers its toggles")
            d.closeDialog()
        }

        function test_closeDuringDownloadWaits() {
            var d = openDialog("eng", [])
            var gone = false
            d.Component.destruction.connect(function() { gone = true })
            d.langsModel.searchData("german")
            var install = null
            tryVerify(function() { install = findChild(d, "install_deu"); return install !== null }, 5000)
            install.pressed()
            tryVerify(function() { return d.downloadThreads.length === 1 && d.downloadThreads[0].running !== false })
            d.closeDialog()
            tryVerify(function() { return gone }, 10000, "the dialog goes once its download has ended")
        }
    }
}
