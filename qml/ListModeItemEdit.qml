import QtQuick 2.15
import QtQuick.Controls 2.15
import ListModeEditFieldsModel 1.0
import Theme 1.0

// Edits one page's fields: change, add, remove. Every change is an edit of the page's
// document, stored at once and shown by the page list and files mode at once.
MyPopup {
    id: root
    property var curitem: null
    property var onClosed: null
    winSize: Qt.size(520, 520)
    // Every change is stored at once, so Escape closes like OK.
    onEscapePressed: closeEditor()
    // The field being typed in is stored as it stands.
    function commitEditing() {
        for (var i = 0; i < list.count; ++i) {
            var d = list.itemAtIndex(i)
            if (d && d.editor.activeFocus && d.typed() !== d.original)
                fields.saveField(i, d.typed())
        }
    }
    function closeEditor() {
        root.commitEditing()
        root.forceActiveFocus()
        if (typeof root.onClosed === "function")
            root.onClosed()
        root.close()
        root.destroy()
    }

    // Adds an empty field at the end and puts the keyboard into it.
    function addField() {
        fields.addField("")
        var row = list.count - 1
        list.positionViewAtIndex(row, ListView.End)
        var d = list.itemAtIndex(row)
        if (d)
            d.editor.forceActiveFocus(Qt.TabFocusReason)
    }

    ListModeEditFieldsModel { id: fields; item: root.curitem }

    Text {
        id: header
        x: 24
        y: 18
        width: parent.width - 48
        text: root.curitem ? qsTr("Fields of %1").arg(uiSupport.fileName(root.curitem.src)) : ""
        MyToolTip { text: root.curitem ? uiSupport.displayPath(root.curitem.src) : "" }
        elide: Text.ElideMiddle
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeTitle
        font.bold: true
    }
    ListView {
        id: list
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.bottom: buttons.top
        anchors.bottomMargin: 12
        x: 24
        width: parent.width - 48
        clip: true
        model: fields
        spacing: Theme.spacingSmall
        ScrollBar.vertical: ScrollBar {}
        delegate: Row {
            property alias editor: fieldEditor.editor
            property string original: ftext
            function typed() { return fieldEditor.reported() }
            spacing: Theme.spacing
            Text { width: 70; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Field%1:").arg(sid + 1); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub }
            Rectangle {
                width: list.width - 150
                height: 30
                color: conf < 90 ? Theme.lowConfidence : "transparent"
                // The field being edited is outlined (the keyboard is in it).
                border.color: fieldEditor.editor.activeFocus ? Theme.focusRing : Theme.border
                border.width: fieldEditor.editor.activeFocus ? 2 : 1
                FlickableEditText {
                    id: fieldEditor
                    anchors.fill: parent
                    fontSize: Theme.fontSizeSub
                    text: ftext
                    objectName: "field_" + sid
                    singleLine: true
                    // Return stores the field; the keyboard stays in it.
                    onEditingFinished: if (ntext !== ftext) fields.saveField(sid, ntext)
                }
            }
            LinkButton {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Remove")
                onPressed: {
                    var row = sid
                    var box = Qt.createComponent("MessageBox.qml").createObject(root)
                    box.popContentImplicitWidth = 350
                    box.confirm("", qsTr("Confirm to delete the field?"), function() { fields.removeField(row) })
                }
            }
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        spacing: Theme.spacingWide
        SimpleButton { text: qsTr("Add"); fixWidth: 90; color: Theme.surface; textColor: Theme.text; border.color: Theme.border
            objectName: "addFieldButton"
            onPressed: root.addField() }
        SimpleButton { text: qsTr("OK"); fixWidth: 90
            onPressed: root.closeEditor() }
    }
}
