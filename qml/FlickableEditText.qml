import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// A scrolling text editor that keeps the cursor in view and reports the edited text when
// editing ends.
Flickable {
    id: root
    property alias text: edit.text
    property int fontSize: Theme.fontSizeDef
    property alias textFormat: edit.textFormat
    property alias editor: edit
    property alias editorName: edit.objectName
    // One line of text (a list-mode field): Return and Enter end the line instead of breaking
    // it (editingFinished, then accepted), and line breaks that come in by pasting become
    // spaces in what editingFinished reports.
    property bool singleLine: false
    signal editingFinished(string ntext)
    signal accepted()
    // The person changed the text (typing, pasting, deleting), not a program setting it.
    signal textEdited()

    clip: true
    contentWidth: width
    contentHeight: edit.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    function ensureVisible(r) {
        if (contentY >= r.y)
            contentY = r.y
        else if (contentY + height <= r.y + r.height)
            contentY = r.y + r.height - height
    }

    function reported() {
        var t = edit.textFormat === TextEdit.RichText ? edit.getFormattedText(0, edit.length) : edit.text
        return root.singleLine ? t.replace(/[\r\n\u2028\u2029]+/g, " ") : t
    }
    function endLine(event) {
        if (!root.singleLine) {
            event.accepted = false
            return
        }
        event.accepted = true
        root.editingFinished(root.reported())
        root.accepted()
    }

    TextEdit {
        id: edit
        width: root.width
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        selectByMouse: true
        font.family: Theme.fontFamily
        font.pixelSize: root.fontSize
        color: Theme.text
        padding: 6
        Accessible.role: Accessible.EditableText
        Accessible.name: qsTr("Recognised text")
        onCursorRectangleChanged: root.ensureVisible(cursorRectangle)
        activeFocusOnTab: true
        onEditingFinished: root.editingFinished(root.reported())
        Keys.onReturnPressed: root.endLine(event)
        Keys.onEnterPressed: root.endLine(event)
        // Tab and Shift+Tab move to the next or previous control instead of typing a tab.
        Keys.onTabPressed: { var n = edit.nextItemInFocusChain(true); if (n && n !== edit) n.forceActiveFocus(Qt.TabFocusReason) }
        Keys.onBacktabPressed: { var n = edit.nextItemInFocusChain(false); if (n && n !== edit) n.forceActiveFocus(Qt.BacktabFocusReason) }
        onTextChanged: if (activeFocus) root.textEdited()
    }
}
