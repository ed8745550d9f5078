import QtQuick 2.15
import Theme 1.0

// The technical text behind an error message, folded away under a "Details" link; selectable,
// so it can be copied into a support request. Shows nothing when there are no details.
Column {
    id: root
    property string details: ""
    property bool expanded: false
    visible: details !== ""
    spacing: 4

    LinkButton {
        text: root.expanded ? qsTr("Hide details") : qsTr("Details")
        font.pixelSize: Theme.fontSizeSub
        color: Theme.link
        font.underline: true
        onPressed: root.expanded = !root.expanded
    }
    TextEdit {
        width: root.width
        visible: root.expanded
        text: root.details
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        color: Theme.textMuted
        font.family: Theme.fontFamilyMono
        font.pixelSize: Theme.fontSizeSub
        activeFocusOnTab: false
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
