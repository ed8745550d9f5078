import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// The current page's recognised text, editable. An edit that changes the text is brought into
// the page's document (and so into its fields and every export) and stored: when typing
// pauses, when the editor loses focus, before another page is shown, and when the view goes
// (mode switch, closing the window). The editor is bound to one page at a time (`shown`);
// switching pages saves the old one before loading the new. A change made elsewhere (a field
// edited in list mode, a re-convert) is loaded when the editor is not being typed in.
Item {
    id: root
    property var item: null
    property var shown: null            // the page whose text the editor holds
    property string savedText: ""       // the editor's plain text as last loaded or stored
    property bool loading: false
    property alias editorItem: editor

    function plainText() { return editor.editor.getText(0, editor.editor.length) }
    // Stores the editor's text into the page it belongs to when the plain text changed
    // (formatting-only changes are not stored).
    function saveIfChanged() {
        var page = root.shown
        if (!page || page.isRunning || !page.isSuc)
            return
        var plain = plainText()
        if (plain === root.savedText)
            return
        var html = editor.editor.getFormattedText(0, editor.editor.length)
        root.loading = true
        page.applyText(html)
        root.loading = false
        root.savedText = plain
    }
    function load(page) {
        saveIfChanged()
        pause.stop()
        root.shown = page
        root.loading = true
        editor.text = page && page.isSuc && !page.isRunning ? page.htmlResult : ""
        root.loading = false
        root.savedText = plainText()
    }

    // Loaded only once the view is complete: while it is being created the editor may not
    // have its rich-text format yet, and would read the page's HTML as plain text.
    property bool ready: false
    onItemChanged: if (ready) load(item)
    Component.onCompleted: { ready = true; load(item) }
    Component.onDestruction: saveIfChanged()

    // A re-convert of the shown page, or an edit of its fields, brings a new text; not into
    // an editor the person is typing in (their edit is stored when typing pauses).
    Connections {
        target: root.shown
        function onHtmlResultChanged() {
            if (!root.loading && !(editor.editor.activeFocus && pause.running))
                root.load(root.shown)
        }
        function onIsRunningChanged() { if (!root.shown.isRunning) root.load(root.shown) }
    }
    Timer {
        id: pause
        interval: 1500
        onTriggered: root.saveIfChanged()
    }

    FlickableEditText {
        id: editor
        anchors.top: parent.top
        anchors.bottom: bar.top
        width: parent.width
        visible: root.item !== null && !root.item.isRunning && root.item.isSuc
        textFormat: TextEdit.RichText
        editorName: "filesEditor"
        focus: visible
        onEditingFinished: root.saveIfChanged()
        onTextEdited: if (!root.loading) pause.restart()
    }
    Text {
        objectName: "stoppedNote"
        visible: root.item !== null && root.item.isWaiting && !root.item.isRunning
        anchors.centerIn: parent
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("This page has not been converted yet: recognition was stopped before it. Press Start below the page list to go on.")
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeDef
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Column {
        visible: root.item !== null && !root.item.isRunning && !root.item.isSuc && !root.item.isWaiting
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: Theme.spacingWide
        readonly property var explained: uiSupport.explainError(root.item && root.item.errCode ? root.item.errCode : 0, root.item ? root.item.errStr : "")
        Image { anchors.horizontalCenter: parent.horizontalCenter; width: 48; height: 48; sourceSize: Qt.size(96, 96); source: "qrc:/qrc/icon_failed.png" }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 15
            text: qsTr("Error: ") + parent.explained.message
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeDef
            color: Theme.danger
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ErrorDetails { width: parent.width; details: parent.explained.details }
    }
    Row {
        id: bar
        anchors.bottom: parent.bottom
        height: 30
        spacing: Theme.spacingWide
        ScaleSlider {
            id: fontSlider
            anchors.verticalCenter: parent.verticalCenter
            width: 140
            from: 4
            to: 22
            stepSize: 1
            value: Theme.fontSizeDef
            onValueChanged: editor.fontSize = value
            Accessible.name: qsTr("Text size")
        }
        Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Text size %1 px").arg(Math.round(fontSlider.value)); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub }
    }
    BusyMask { running: root.item !== null && root.item.isRunning }
}
