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

        // A second message arriving while the first box is open waits for it to be closed;
        // none is dropped, and each is shown once.
        function test_modelMessagesQueued_data() {
            return [
                { tag: "second_error_waits_for_the_first", kinds: ["error", "error"] },
                { tag: "notice_waits_for_an_error", kinds: ["error", "notice"] },
                { tag: "error_waits_for_a_notice", kinds: ["notice", "error"] },
                { tag: "three_in_a_row", kinds: ["error", "notice", "error"] }
            ]
        }
        function test_modelMessagesQueued(data) {
            var texts = []
            for (var i = 0; i < data.kinds.length; ++i) {
                texts.push("Queued message number " + (i + 1) + " of " + data.tag)
                if (data.kinds[i] === "error")
                    imgmodel.errorOccurred(texts[i], 1)
                else
                    imgmodel.noticeOccurred(texts[i])
                if (i === 0) // the same text again while it is shown: not a second box
                    imgmodel.errorOccurred(texts[0], 1)
            }
            for (i = 0; i < texts.length; ++i) {
                tryVerify(function() { return win.modelMessageBox !== null }, 5000, "box " + (i + 1) + " shown")
                var box = win.modelMessageBox
                verify(box.visible)
                verify(box.text.indexOf(texts[i]) >= 0, box.text)
                compare(box.icon, data.kinds[i] === "error" ? 4 : 1)
                box.close()
                tryVerify(function() { return win.modelMessageBox !== box }, 5000)
            }
            wait(0)
            compare(win.modelMessageBox, null)
            compare(win.pendingModelMessages.length, 0)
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
