import QtQuick 2.15
import QtQuick.Controls 2.15

// A scrolling text editor that keeps the cursor in view and reports the edited text when
// editing ends.
Flickable {
    id: root
    property alias text: edit.text
    property int fontSize: FONTSIZE_DEF
    property alias textFormat: edit.textFormat
    property alias editor: edit
    property alias editorName: edit.objectName
    signal editingFinished(string ntext)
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

    TextEdit {
        id: edit
        width: root.width
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        selectByMouse: true
        font.family: FONTFAMILY_MAIN
        font.pixelSize: root.fontSize
        color: TEXTCOLOR_MAIN
        padding: 6
        Accessible.role: Accessible.EditableText
        Accessible.name: qsTr("Recognised text")
        onCursorRectangleChanged: root.ensureVisible(cursorRectangle)
        activeFocusOnTab: true
        onEditingFinished: root.editingFinished(textFormat === TextEdit.RichText ? getFormattedText(0, length) : text)
        // Tab and Shift+Tab move to the next or previous control instead of typing a tab.
        Keys.onTabPressed: { var n = edit.nextItemInFocusChain(true); if (n && n !== edit) n.forceActiveFocus(Qt.TabFocusReason) }
        Keys.onBacktabPressed: { var n = edit.nextItemInFocusChain(false); if (n && n !== edit) n.forceActiveFocus(Qt.BacktabFocusReason) }
        onTextChanged: if (activeFocus) root.textEdited()
    }
}
