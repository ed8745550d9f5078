import QtQuick 2.15
import QtTest 1.15
import "qrc:/"

Item {
    id: top
    width: 400
    height: 300

    TestCase {
        name: "MainWindow"
        when: windowShown
        property var win: null

        function initTestCase() {
            var c = Qt.createComponent("qrc:/main.qml")
            verify(c.status === Component.Ready, c.errorString())
            win = c.createObject(null)
            verify(win)
        }
        function cleanupTestCase() { win.destroy() }

        function test_dropFilter_data() {
            return [
                { tag: "text_files_ignored", urls: ["file:///a.txt", "file:///notes.md"], kept: 0 },
                { tag: "upper_case_TIFF_kept", urls: ["file:///scan.TIFF"], kept: 1 },
                { tag: "tif_kept_like_in_the_file_dialog", urls: ["file:///scan.tif", "file:///fax.TIF"], kept: 2 },
                { tag: "no_extension_skipped", urls: ["file:///README"], kept: 0 },
                { tag: "mixed", urls: ["file:///a.pdf", "file:///b.JPG", "file:///c.doc", "file:///d.jfif"], kept: 3 }
            ]
        }
        function test_dropFilter(data) {
            compare(win.filterDropped(data.urls).length, data.kept)
        }

        function test_emptyModelStartPage() {
            compare(imgmodel.total, 0)
            compare(win.statusText(), "Total: 0 / 0")
            // Exactly one mode toggle is checked; list mode at start.
            verify(win.ckListMode.checked)
            verify(!win.ckFilesMode.checked)
            win.ckFilesMode.toggle()
            verify(win.ckFilesMode.checked)
            verify(!win.ckListMode.checked)
            win.ckFilesMode.toggle() // pressing the active mode keeps it
            verify(win.ckFilesMode.checked)
            verify(!win.ckListMode.checked)
            win.ckListMode.toggle()
            verify(win.ckListMode.checked)
            verify(!win.ckFilesMode.checked)
            win.ckListMode.toggle()
            verify(win.ckListMode.checked)
            verify(!win.ckFilesMode.checked)
            compare(win.title, PROD_NAME)
        }
    }
}
