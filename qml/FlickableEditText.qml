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
    signal editingFinished(string ntext)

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
        onEditingFinished: root.editingFinished(textFormat === TextEdit.RichText ? getFormattedText(0, length) : text)
    }
}
