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
    Component { id: aboutComponent; AboutForm {} }
    Component { id: recentsComponent; RecentProjects {} }
    Component { id: listSettingsComponent; ListModeSetting {} }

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
            verify(form.fileDialog.shown)
            verify(!form.fileDialog.usesPlatformDialog, "no desktop dialog offscreen: the product's own")
            verify(!form.visible)
            form.fileDialog.reject()
            compare(closed, 1)
            tryVerify(function() { return gone }, 2000)
        }

        // The default button has the focus when the form opens (Return presses it); Tab then
        // walks the controls top to bottom, then the buttons, and wraps around; every stop has a
        // name for screen readers.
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
                  stops: ["Start", "Set languages", "Page Dewarp", "Detect Tables", "Rotate pages upright", "Cancel", "Start"] },
                { tag: "export_files_mode", component: exportComponent, props: { listMode: false, saveUrl: "file:///out" },
                  stops: ["Save", "Save folder", "Browse for the save folder", "Export type", "Merge Files", "Split PDF File", "Cancel", "Save"] },
                { tag: "export_list_mode", component: exportComponent, props: { listMode: true, saveUrl: "file:///out" },
                  stops: ["Save", "Save folder", "Browse for the save folder", "Export type", "Cancel", "Save"] }
            ]
        }
        // The export type chosen last time in a mode is chosen again in that mode only; a
        // remembered type the mode does not offer leaves the first.
        function test_exportTypeRemembered() {
            var probe = exportComponent.createObject(top, { listMode: false })
            var filesTypes = probe.types
            probe.destroy()
            verify(filesTypes.length > 2)
            verify(uiSupport.rememberChoice("exportTypeFiles", filesTypes[2]))
            verify(uiSupport.rememberChoice("exportTypeList", "No such type"))
            var files = exportComponent.createObject(top, { listMode: false })
            var list = exportComponent.createObject(top, { listMode: true })
            compare(files.typeIndex, 2)
            compare(list.typeIndex, 0)
            files.destroy()
            list.destroy()
            uiSupport.rememberChoice("exportTypeFiles", "")
            uiSupport.rememberChoice("exportTypeList", "")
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

        // With many files the settings are taller than the form: they scroll, and Tab brings
        // every control into view whole, the last row too.
        function test_manyFilesScrollToEveryControl_data() {
            return [ { tag: "three_files", files: 3 }, { tag: "twelve_files", files: 12 } ]
        }
        function test_manyFilesScrollToEveryControl(data) {
            var urls = []
            for (var i = 0; i < data.files; ++i)
                urls.push("file:///scans/page_" + i + ".png")
            var form = settingsComponent.createObject(top, { fileUrls: urls, mainlang: "eng", otherlangs: [] })
            form.open()
            waitForRendering(form.contentItem)
            var area = findChild(form, "settingsArea")
            verify(area)
            verify(area.contentHeight > area.height, "the rows need more room than the form has")
            var seen = []
            for (var k = 0; k < 6; ++k) {
                keyClick(Qt.Key_Tab)
                var item = top.Window.activeFocusItem
                var name = String(item.Accessible.name)
                if (form.insideArea(item)) {
                    var r = item.mapToItem(area, 0, 0, item.width, item.height)
                    verify(r.y >= 0 && r.y + r.height <= area.height,
                           name + " shows whole: " + r.y + "+" + r.height + " in " + area.height)
                    seen.push(name)
                }
            }
            verify(seen.indexOf("Rotate pages upright") >= 0, seen.join(", "))
            // The last row can be reached by scrolling too, and back.
            area.contentY = area.contentHeight - area.height
            verify(area.contentY > 0)
            form.finish()
        }

        function test_rowsShowFilesAndLanguages() {
            var form = settingsComponent.createObject(top, {
                fileUrls: ["file:///scans/a.png", "file:///scans/b.pdf"],
                mainlang: "eng", otherlangs: ["fra"] })
            form.begin()
            verify(form.visible)
            compare(form.urlsDetail(), "a.png\nb.pdf") // names; the full paths in the tool tip
            compare(form.urlsPaths(), "/scans/a.png\n/scans/b.pdf")
            compare(form.languagesDetail(), "English(English)\nFrench(Français)")
            compare(form.title, "Convert Settings")
            form.finish()
        }
    }

    Component { id: pickerComponent; FilePicker {} }

    // The product's own file dialog over a folder the test program made: three pictures of the
    // kinds the filter lets through (one with an upper-case extension), a text file, a folder.
    TestCase {
        name: "FilePicker"
        when: windowShown

        // What the picker hands back: chosen URLs (null: none yet) and cancellations.
        property var got: ({ urls: null, cancelled: 0 })
        // Opens a picker on the test folder; `rows`: how many rows its filters leave.
        function openPicker(props, rows) {
            var d = pickerComponent.createObject(top, props)
            got = { urls: null, cancelled: 0 }
            d.chosen.connect(function(urls) { got.urls = urls })
            d.cancelled.connect(function() { got.cancelled++ })
            d.openAt("file://" + testFolder)
            tryCompare(d.list, "count", rows)
            waitForRendering(d.list)
            return d
        }
        function names(urls) {
            var out = []
            for (var i = 0; i < urls.length; ++i)
                out.push(String(urls[i]).replace(/.*\//, ""))
            return out
        }
        function test_keyboardSelections_data() {
            return [
                { tag: "down_shift_down_takes_two", keys: [[Qt.Key_Down], [Qt.Key_Down], [Qt.Key_Down, Qt.ShiftModifier]], chosen: ["a.png", "b.jpg"] },
                { tag: "shift_down_twice_takes_three", keys: [[Qt.Key_Down], [Qt.Key_Down], [Qt.Key_Down, Qt.ShiftModifier], [Qt.Key_Down, Qt.ShiftModifier]], chosen: ["a.png", "b.jpg", "c.TIF"] },
                { tag: "ctrl_a_takes_every_file", keys: [[Qt.Key_Down], [Qt.Key_A, Qt.ControlModifier]], chosen: ["a.png", "b.jpg", "c.TIF"] },
                { tag: "ctrl_moves_space_adds", keys: [[Qt.Key_End], [Qt.Key_Up, Qt.ControlModifier], [Qt.Key_Up, Qt.ControlModifier], [Qt.Key_Space]], chosen: ["a.png", "c.TIF"] },
                { tag: "shift_up_from_the_end", keys: [[Qt.Key_End], [Qt.Key_Up, Qt.ShiftModifier]], chosen: ["b.jpg", "c.TIF"] }
            ]
        }
        function test_keyboardSelections(data) {
            var d = openPicker({ selectMultiple: true, nameFilters: ["*.png", "*.jpg", "*.tif"] }, 4) // sub, a.png, b.jpg, c.TIF: folders first
            verify(d.list.activeFocus, "the list has the keyboard when the dialog opens")
            for (var i = 0; i < data.keys.length; ++i)
                keyClick(data.keys[i][0], data.keys[i].length > 1 ? data.keys[i][1] : Qt.NoModifier)
            keyClick(Qt.Key_Return)
            verify(got.urls !== null, "Return chose the selection")
            compare(names(got.urls), data.chosen)
            verify(!d.visible)
            d.destroy()
        }
        function test_mouseSelections() {
            var d = openPicker({ selectMultiple: true, nameFilters: ["*.png", "*.jpg", "*.tif"] }, 4) // sub, a.png, b.jpg, c.TIF: folders first
            mouseClick(findChild(d, "fileRow_1"))
            mouseClick(findChild(d, "fileRow_3"), undefined, undefined, Qt.LeftButton, Qt.ShiftModifier)
            mouseClick(findChild(d, "fileRow_2"), undefined, undefined, Qt.LeftButton, Qt.ControlModifier)
            compare(d.list.selectedCount, 2)
            mouseClick(findChild(d, "filePickerOpen"))
            compare(names(got.urls), ["a.png", "c.TIF"])
            d.destroy()
        }
        function test_returnOnFolderGoesIn() {
            var d = openPicker({ selectMultiple: true, nameFilters: ["*.png"] }, 2) // sub, a.png
            keyClick(Qt.Key_Home)          // the folder "sub"
            keyClick(Qt.Key_Return)
            compare(got.urls, null, "a folder is opened, not chosen")
            tryCompare(d.list, "count", 1)  // sub/inner.png
            keyClick(Qt.Key_Backspace)
            tryCompare(d.list, "count", 2)  // back: sub, a.png
            d.destroy()
        }
        function test_typedPath_data() {
            return [
                { tag: "file_chosen", folderMode: false, typed: "/a.png", chosen: ["a.png"], stays: false },
                { tag: "folder_entered", folderMode: false, typed: "/sub", chosen: null, stays: true },
                { tag: "missing_said", folderMode: false, typed: "/nothing.png", chosen: null, stays: true },
                { tag: "folder_chosen_in_folder_dialog", folderMode: true, typed: "/sub", chosen: ["sub"], stays: false }
            ]
        }
        function test_typedPath(data) {
            var d = openPicker({ selectFolder: data.folderMode, nameFilters: [] }, data.folderMode ? 1 : 5)
            var field = d.pathField
            mouseClick(field)
            field.selectAll()
            for (var i = 0; i < (testFolder + data.typed).length; ++i)
                keyClick((testFolder + data.typed)[i])
            keyClick(Qt.Key_Return)
            compare(got.urls === null ? null : names(got.urls), data.chosen)
            compare(d.visible, data.stays)
            if (data.typed === "/nothing.png")
                verify(d.problem.indexOf("no such") > 0, d.problem)
            d.destroy()
        }
        // The path field names the folder the list shows, and Up leads out of it, from the moment
        // the dialog opens.
        function test_pathFieldNamesTheFolderShown_data() {
            return [
                { tag: "files_dialog", folderMode: false, rows: 5 },
                { tag: "folder_dialog", folderMode: true, rows: 1 }
            ]
        }
        function test_pathFieldNamesTheFolderShown(data) {
            var d = openPicker({ selectFolder: data.folderMode, nameFilters: [] }, data.rows)
            compare(d.pathField.text, testFolder)
            verify(findChild(d, "filePickerUp").enabled, "Up leads to the folder holding it")
            d.destroy()
        }
        function test_escapeCancels() {
            var d = openPicker({ selectMultiple: true }, 5) // no filter: the text file too
            keyClick(Qt.Key_Escape)
            compare(got.cancelled, 1)
            verify(!d.visible)
            d.destroy()
        }
        // Sized from the window it shows in, whatever the screen's scaling.
        function test_sizedFromWindow() {
            var d = openPicker({}, 5)
            verify(d.contentItem.width >= Math.min(top.width - 60, 820) - 1, d.contentItem.width)
            verify(d.contentItem.height >= Math.min(top.height - 60, 600) - 1, d.contentItem.height)
            d.destroy()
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
            compare(box.text, "Selecting more languages makes recognition slower and requires more memory. Continue?")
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

        // Typed into the search field and Return (or the keypad's Enter): the list shows what
        // was searched for, and the dialog stays open with nothing chosen.
        function test_returnInSearchFieldSearches_data() {
            return [ { tag: "return", key: Qt.Key_Return }, { tag: "keypad_enter", key: Qt.Key_Enter } ]
        }
        function test_returnInSearchFieldSearches(data) {
            var d = openDialog("eng", [])
            var finished = 0
            d.finished.connect(function() { finished++ })
            var field = findChild(d, "langSearchField")
            verify(field)
            mouseClick(field)
            verify(field.activeFocus)
            for (var c = 0; c < "french".length; ++c)
                keyClick("french"[c])
            compare(field.text, "french")
            keyClick(data.key)
            compare(finished, 0, "Return in the search field does not press OK")
            verify(d.visible)
            verify(field.activeFocus, "the keyboard stays in the search field")
            var keys = []
            for (var r = 0; r < d.langsModel.rowCount(); ++r)
                keys.push(d.langsModel.data(d.langsModel.index(r, 0), 260))
            verify(keys.indexOf("fra") >= 0, keys.join(","))
            verify(keys.length < 5, "only the languages searched for: " + keys.join(","))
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

        // A download that brings something else than language data says so in plain words,
        // after one "Error: ".
        function test_downloadErrorSaidOnce() {
            var d = openDialog("eng", [])
            d.langsModel.searchData("italian")
            var install = null
            tryVerify(function() { install = findChild(d, "install_ita"); return install !== null && install.visible }, 5000)
            mouseClick(install)
            var error = null
            tryVerify(function() { error = findChild(d, "error_ita"); return error !== null && error.visible }, 20000)
            verify(error.text.indexOf("Error: The downloaded file is not language data") === 0, error.text)
            verify(error.text.toLowerCase().indexOf("error: error") < 0, error.text)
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

    // The keyboard acts on the topmost dialog only, with real key events.
    TestCase {
        name: "DialogKeys"
        when: windowShown

        function focusedName() {
            var item = top.Window.activeFocusItem
            return item ? String(item.Accessible.name) : "<none>"
        }
        function tabTo(name) {
            for (var i = 0; i < 12 && focusedName() !== name; ++i)
                keyClick(Qt.Key_Tab)
            compare(focusedName(), name)
        }

        // Escape in Language Settings opened from Convert Settings closes Language Settings
        // alone; Convert Settings keeps the keyboard, and a second Escape closes it.
        function test_escapeClosesOnlyTopmost() {
            var closed = 0
            var form = settingsComponent.createObject(top, { fileUrls: ["file:///scans/a.png"], mainlang: "eng", otherlangs: [],
                                                            onClosed: function() { closed++ } })
            form.begin()
            waitForRendering(form)
            tabTo("Set languages")
            keyClick(Qt.Key_Space)
            var lang = form.langDialog
            verify(lang && lang.visible, "Language Settings is open")
            var langGone = false
            lang.Component.destruction.connect(function() { langGone = true })
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return langGone }, 2000, "Language Settings went")
            verify(form.visible, "Convert Settings stays")
            compare(closed, 0)
            compare(focusedName(), "Set languages") // the keyboard is back where it was
            keyClick(Qt.Key_Escape)
            compare(closed, 1)
        }

        // Return presses the default button of the dialog that is on top.
        function test_returnPressesDefault_data() {
            return [
                { tag: "convert_settings_start", component: settingsComponent, signalName: "okPressed",
                  props: { fileUrls: ["file:///scans/a.png"], mainlang: "eng", otherlangs: [] } },
                { tag: "list_settings_ok", component: listSettingsComponent, signalName: "okPressed", props: {} },
                { tag: "about_ok", component: aboutComponent, signalName: "hidden", props: {} }
            ]
        }
        function test_returnPressesDefault(data) {
            var d = data.component.createObject(top, data.props)
            var pressed = 0
            d[data.signalName].connect(function() { pressed++ })
            if (typeof d.begin === "function") d.begin(); else d.open()
            waitForRendering(d)
            keyClick(Qt.Key_Return)
            compare(pressed, 1)
            if (d && d.visible) { d.close(); d.destroy() }
        }

        // Return on a switch (not a button) also presses the default button.
        function test_returnOnSwitchPressesDefault() {
            var started = 0
            var form = settingsComponent.createObject(top, { fileUrls: ["file:///scans/a.png"], mainlang: "eng", otherlangs: [],
                                                            onStart: function() { started++ } })
            form.begin()
            waitForRendering(form)
            tabTo("Page Dewarp")
            keyClick(Qt.Key_Space)
            verify(form.bPageDewarp)
            keyClick(Qt.Key_Return)
            compare(started, 1)
            form.finish()
        }

        function test_escapeClosesAbout() {
            var d = aboutComponent.createObject(top)
            var gone = false
            d.Component.destruction.connect(function() { gone = true })
            d.open()
            waitForRendering(d)
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return gone }, 2000)
        }

        // A question that deletes or replaces something defaults to No: Return answers No. An
        // offer (View Result after an export) runs its action on Return; Escape closes it.
        function test_returnAndEscapeOnMessages_data() {
            return [
                { tag: "confirm_return_is_no", kind: "confirm", key: Qt.Key_Return, expected: "no" },
                { tag: "confirm_escape_is_no", kind: "confirm", key: Qt.Key_Escape, expected: "no" },
                { tag: "question_return_is_yes", kind: "question", key: Qt.Key_Return, expected: "yes" },
                { tag: "offer_return_is_ok", kind: "offer", key: Qt.Key_Return, expected: "yes" },
                { tag: "offer_escape_is_close", kind: "offer", key: Qt.Key_Escape, expected: "no" }
            ]
        }
        function test_returnAndEscapeOnMessages(data) {
            var box = Qt.createComponent("qrc:/MessageBox.qml").createObject(top)
            var ran = []
            var yes = function() { ran.push("yes") }, no = function() { ran.push("no") }
            if (data.kind === "confirm")
                box.confirm("", "Delete?", yes, no)
            else if (data.kind === "question")
                box.question("", "Load?", yes, no)
            else
                box.offer("", "Exported.", yes, no)
            waitForRendering(box)
            keyClick(data.key)
            compare(ran, [data.expected])
        }

        // The project open in the window cannot be removed from Recent Projects; with no project
        // the dialog says so instead of showing an empty list.
        function test_recentProjects() {
            var d = recentsComponent.createObject(top)
            d.open()
            waitForRendering(d)
            if (d.list.count === 0) {
                var empty = null
                for (var i = 0; i < d.children.length; ++i)
                    if (String(d.children[i].text || "").indexOf("no projects yet") >= 0)
                        empty = d.children[i]
                verify(empty === null || empty.visible)
            }
            d.close(); d.destroy()

            imgmodel.save2ProjectDb() // opens (creates) the project of the window
            var open = imgmodel.projectFileName()
            verify(open !== "")
            d = recentsComponent.createObject(top)
            d.open()
            tryVerify(function() { return d.list.count > 0 })
            var row = -1
            for (var r = 0; r < d.list.count; ++r)
                if (d.list.itemAtIndex(r).projectName === open)
                    row = r
            verify(row >= 0, "the open project is listed")
            var before = d.list.count
            var box = d.askRemove(row, open)
            waitForRendering(box)
            compare(box.buttons, 1, "refused with an explanation, nothing asked")
            keyClick(Qt.Key_Return)
            compare(d.list.count, before)
            compare(imgmodel.projectFileName(), open)
            keyClick(Qt.Key_Escape) // closes the dialog
            verify(!d.visible)
        }
    }

    // The language toggles keep following the chosen languages, whatever was pressed before;
    // a download belongs to its language, not to the row that a search made.
    TestCase {
        name: "LanguageToggles"
        when: windowShown

        function test_togglesFollowChoice() {
            var d = langComponent.createObject(top, { mainlang: "eng", otherlangs: [] })
            d.open()
            waitForRendering(d)
            var main = null, other = null
            tryVerify(function() { main = findChild(d, "main_eng"); other = findChild(d, "other_eng"); return main && other && main.visible })
            verify(main.checked)
            mouseClick(main)                   // off
            compare(d.mainlang, "")
            verify(!main.checked)
            d.mainlang = "eng"                 // chosen again from elsewhere: the toggle follows
            verify(main.checked)
            mouseClick(other)
            keyClick(Qt.Key_Return)            // "Continue?" - Yes
            compare(d.otherlangs, ["eng"])
            verify(other.checked)
            d.otherlangs = []                  // Reset
            verify(!other.checked, "Reset leaves no toggle on")
            mouseClick(other)
            keyClick(Qt.Key_Escape)            // No
            verify(!other.checked)
            d.otherlangs = ["eng"]
            verify(other.checked, "still follows after a No")
            d.closeDialog()
        }

        function test_searchDuringDownloadKeepsIt() {
            var d = langComponent.createObject(top, { mainlang: "eng", otherlangs: [] })
            d.open()
            d.langsModel.searchData("german")
            var install = null
            tryVerify(function() { install = findChild(d, "install_deu"); return install !== null && install.visible }, 5000)
            mouseClick(install)
            compare(d.downloadThreads.length, 1)
            d.langsModel.searchData("germ")    // the rows are made anew
            tryVerify(function() { install = findChild(d, "install_deu"); return install !== null })
            verify(!install.visible, "a language being downloaded offers no second Install")
            d.install("deu")
            compare(d.downloadThreads.length, 1, "no second download of the same file")
            d.closeDialog()
        }
    }
}
