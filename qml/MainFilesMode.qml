import QtQuick 2.15
import QtQuick.Controls 2.15

// The current page's recognised text, editable; edits that change the text are saved.
Item {
    id: root
    property var item: null
    property string savedText: ""

    function saveIfChanged() {
        if (!root.item || !editor.visible)
            return
        var plain = editor.editor.getText(0, editor.editor.length)
        if (plain === root.savedText)
            return
        var html = editor.editor.getFormattedText(0, editor.editor.length)
        root.item.htmlResult = html
        root.item.updateHtml2ProjectDb(html)
        root.savedText = plain
    }

    FlickableEditText {
        id: editor
        anchors.top: parent.top
        anchors.bottom: bar.top
        width: parent.width
        visible: root.item !== null && !root.item.isRunning && root.item.isSuc
        textFormat: TextEdit.RichText
        text: root.item ? root.item.htmlResult : ""
        focus: visible
        Component.onCompleted: root.savedText = editor.editor.getText(0, editor.editor.length)
        onEditingFinished: root.saveIfChanged()
    }
    Column {
        visible: root.item !== null && !root.item.isRunning && !root.item.isSuc
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 10
        Image { anchors.horizontalCenter: parent.horizontalCenter; width: 48; height: 48; sourceSize: Qt.size(96, 96); source: "qrc:/qrc/icon_failed.png" }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 15
            text: qsTr("Error: ") + (root.item ? root.item.errStr : "")
            font.family: FONTFAMILY_MAIN
            font.pixelSize: FONTSIZE_DEF
            color: "#C42B1D"
        }
    }
    Row {
        id: bar
        anchors.bottom: parent.bottom
        height: 30
        spacing: 10
        ScaleSlider {
            id: fontSlider
            anchors.verticalCenter: parent.verticalCenter
            width: 140
            from: 4
            to: 22
            stepSize: 1
            value: FONTSIZE_DEF
            onValueChanged: editor.fontSize = value
            Accessible.name: qsTr("Text size")
        }
        Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("%1 dp").arg(Math.round(fontSlider.value)); font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_SUB }
    }
    BusyMask { running: root.item !== null && root.item.isRunning }
    Component.onDestruction: saveIfChanged()
}
