import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import "qrc:/"

Item {
    id: top
    width: 800
    height: 600

    Component { id: boxComponent; MessageBox {} }
    Component { id: checkComponent; CheckButton { text: "Main Language" } }

    function activate(test) {
        top.Window.window.requestActivate()
        test.tryVerify(function() { return top.Window.active }, 2000, "the test window is active")
    }

    TestCase {
        name: "MessageBox"
        when: windowShown
        function init() { activate(this) }

        function makeBox() {
            var box = boxComponent.createObject(top)
            verify(box)
            return box
        }

        function test_titleAndText_data() {
            return [
                { tag: "empty_title_text_alone", title: "", text: "Saved.", shown: "Saved." },
                { tag: "title_in_bold", title: "Done", text: "Saved.", shown: "<b>Done</b><br/><br/>Saved." }
            ]
        }
        function test_titleAndText(data) {
            var box = makeBox()
            box.information(data.title, data.text)
            compare(box.text, data.shown)
            compare(box.buttons, 1)
            compare(box.icon, 1)
            verify(box.visible)
            box.close()
        }

        function test_criticalDefaultTitle() {
            var box = makeBox()
            box.critical("", "disk full")
            verify(box.text.indexOf("<b>" + PROD_NAME + " v3.1.3</b>") === 0)
            verify(PROD_NAME.indexOf("Lexiro Image To Text Converter") === 0)
            verify(box.text.indexOf("An Error Occurred. <br/><br/>disk full") > 0)
            compare(box.icon, 4)
            box.close()
        }

        // An error of a known kind is told in plain words; its text waits under Details. The
        // kind, not the text, decides.
        function test_criticalExplainsKnownErrors_data() {
            return [
                { tag: "unreadable_image", code: "image_unreadable", text: "tesseract_transimg failed.cannot read image: /scans/a.png",
                  plain: "could not be read as a picture", details: true },
                { tag: "no_network", code: "network_unreachable", text: "CURL: Couldn't resolve host name", plain: "could not be reached", details: true },
                { tag: "export_write", code: "export_not_written", text: "Create file /out/a.docx failed.\nWrite docx file failed.", plain: "export could not write", details: true },
                { tag: "disk_full_by_code_not_text", code: "disk_full", text: "write failed", plain: "The disk is full", details: true },
                { tag: "unknown_text_as_is", code: "unknown", text: "disk full", plain: "disk full", details: false },
                { tag: "no_code_text_as_is", code: "", text: "cannot read image: /scans/a.png", plain: "cannot read image", details: false }
            ]
        }
        function test_criticalExplainsKnownErrors(data) {
            var box = makeBox()
            if (data.code === "")
                box.critical("", data.text)
            else
                box.critical("", data.text, null, uiSupport.errorCode(data.code))
            verify(box.text.indexOf(data.plain) > 0, box.text)
            compare(box.details !== "", data.details)
            if (data.details) {
                compare(box.details, data.text)
                verify(box.text.indexOf(data.text) < 0, "the technical text is not the message")
            }
            box.close()
        }

        function test_keys_data() {
            return [
                { tag: "return_runs_yes", key: Qt.Key_Return, expected: "yes" },
                { tag: "escape_runs_no", key: Qt.Key_Escape, expected: "no" }
            ]
        }
        function test_keys(data) {
            var box = makeBox()
            var ran = []
            var gone = false
            box.Component.destruction.connect(function() { gone = true })
            box.question("", "Continue?", function() { ran.push("yes") }, function() { ran.push("no") })
            compare(box.buttons, 4 | 8)
            keyClick(data.key)
            compare(ran, [data.expected])
            tryVerify(function() { return gone }, 2000, "the box destroys itself")
        }

        function test_returnRunsOk() {
            var box = makeBox()
            var ran = 0
            box.warning("", "Choose a main language.", function() { ran++ })
            keyClick(Qt.Key_Return)
            compare(ran, 1)
        }
    }

    TestCase {
        name: "CheckButton"
        when: windowShown
        function init() { activate(this) }

        function test_pressedAfterFlip() {
            var b = checkComponent.createObject(top)
            var seen = []
            b.pressed.connect(function() { seen.push(b.checked) })
            mouseClick(b)
            mouseClick(b)
            compare(seen, [true, false])
            b.toggle() // what Space, Return and the accessibility toggle action call
            compare(seen, [true, false, true])
            compare(b.Accessible.name, "Main Language")
            b.destroy()
        }
    }

    Window {
        id: win
        width: 600
        height: 400
        minimumWidth: 400
        minimumHeight: 300
        x: 100
        y: 100
        flags: Qt.FramelessWindowHint
        color: "transparent"
        CustomWin {
            id: frame
            win: win
        }
    }

    TestCase {
        name: "CustomWin"
        when: windowShown

        function test_leftEdgeBelowMinimumKeepsRightEdge() {
            win.visible = true
            var right = win.x + win.width
            frame.resizeBy(300, 0, true, false)
            compare(win.width, 400)
            compare(win.x + win.width, right)
            frame.resizeBy(-50, 0, true, false)
            compare(win.width, 450)
            compare(win.x + win.width, right)
        }

        function test_topEdgeClamped() {
            win.visible = true
            win.height = 400
            var bottom = win.y + win.height
            frame.resizeBy(0, 500, false, true)
            compare(win.height, 300)
            compare(win.y + win.height, bottom)
        }
    }
}
