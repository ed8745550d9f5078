import QtQuick 2.15
import QtTest 1.15
import "qrc:/"

// Files mode's page view: a page Page Dewarp left as photographed says so on the page, with the
// reason its note gives (the page object gives the note of that code, or nothing).
Item {
    id: top
    width: 500
    height: 400

    Component {
        id: pageComponent
        QtObject {
            property string src: ""
            property string viewSrc: ""
            property bool isRunning: false
            property bool isSuc: true
            property bool pageDewarp: true
            property string notFlattenedNote: ""
        }
    }

    TestCase {
        name: "NotFlattenedMark"
        when: windowShown

        function markOf(view) {
            return findChild(view, "notFlattenedMark")
        }

        function test_mark_data() {
            var reason = "Not flattened: the text lines are already straight (line deviation 0.06 letter heights)."
            return [
                { tag: "unflattened_page_marked", isSuc: true, running: false, dewarp: true,
                  status: reason, shown: reason },
                { tag: "flattened_page_unmarked", isSuc: true, running: false, dewarp: true,
                  status: "", shown: "" },
                { tag: "dewarp_off_unmarked", isSuc: true, running: false, dewarp: false,
                  status: reason, shown: "" },
                { tag: "running_unmarked", isSuc: true, running: true, dewarp: true,
                  status: reason, shown: "" },
                { tag: "failed_page_unmarked", isSuc: false, running: false, dewarp: true,
                  status: "tesseract_img2html failed. " + reason, shown: "" }
            ]
        }

        function test_mark(data) {
            var page = pageComponent.createObject(top, { isSuc: data.isSuc, isRunning: data.running,
                                                         pageDewarp: data.dewarp, notFlattenedNote: data.status })
            var view = Qt.createComponent("qrc:/MainCenterItem.qml").createObject(top, { width: 500, height: 400, item: page })
            verify(view)
            var mark = markOf(view)
            verify(mark)
            compare(mark.visible, data.shown !== "")
            compare(mark.note, data.shown)
            if (data.shown !== "") {
                // On the page view, within its width.
                verify(mark.width > 0 && mark.x + mark.width <= view.width)
                verify(mark.height > 0 && mark.y >= 0)
            }
            view.destroy()
            page.destroy()
        }

        function test_markFollowsTheRun() {
            var page = pageComponent.createObject(top, { isRunning: true })
            var view = Qt.createComponent("qrc:/MainCenterItem.qml").createObject(top, { width: 500, height: 400, item: page })
            var mark = markOf(view)
            verify(!mark.visible)
            page.notFlattenedNote = "Not flattened: no page found in the picture (no bright four-sided region)."
            page.isRunning = false
            tryCompare(mark, "visible", true)
            // Re-converted and flattened this time: the mark goes.
            page.isRunning = true
            page.notFlattenedNote = ""
            page.isRunning = false
            tryCompare(mark, "visible", false)
            view.destroy()
            page.destroy()
        }

        // A phone photo is shown the way its EXIF says (stored 240x120, shown 120x240), as the
        // recognition read it.
        function test_photoShownAsItsExifSays() {
            var page = pageComponent.createObject(top, { viewSrc: "file://" + turnedPhoto })
            var view = Qt.createComponent("qrc:/MainCenterItem.qml").createObject(top, { width: 500, height: 400, item: page })
            var image = findChild(view, "pageImage")
            verify(image)
            tryCompare(image, "status", Image.Ready)
            // Twice as high as wide, whatever size the view decodes it at.
            fuzzyCompare(image.implicitHeight / image.implicitWidth, 2, 0.02)
            fuzzyCompare(image.height / image.width, 2, 0.02)
            view.destroy()
            page.destroy()
        }
    }
}
