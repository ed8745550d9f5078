import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// One row of a settings form: title, detail, an operation control and a separator.
Item {
    id: root
    property string title: ""
    property string detail: ""
    property int titleWidth: 100
    property int titleFontSize: Theme.fontSizeDef
    property int detailFontSize: Theme.fontSizeSub
    property bool hasSepLine: true
    property alias detailItem: detailView
    property Item opItem: null

    width: parent ? parent.width : 400
    implicitHeight: 60
    height: implicitHeight

    onOpItemChanged: if (opItem) { opItem.parent = opHolder; opItem.anchors.centerIn = opHolder }

    Text {
        id: titleText
        width: root.titleWidth > 0 ? root.titleWidth : implicitWidth
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        font.family: Theme.fontFamily
        font.pixelSize: root.titleFontSize
        font.bold: true
        color: Theme.text
        // A title longer than its column goes on to a second line rather than losing words.
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    ScrollView {
        id: detailScroll
        anchors.left: titleText.right
        anchors.leftMargin: 10
        anchors.right: opHolder.left
        anchors.rightMargin: 10
        anchors.top: parent.top
        anchors.topMargin: 6
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        clip: true
        TextArea {
            id: detailView
            text: root.detail
            readOnly: true
            wrapMode: TextEdit.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: root.detailFontSize
            color: Theme.textMuted
            background: null
            padding: 0
            topPadding: 4
            activeFocusOnTab: false
            Accessible.name: root.title + " " + text
        }
    }
    Item {
        id: opHolder
        anchors.right: parent.right
        anchors.rightMargin: 5 // room for the focus ring inside the form's clipped area
        anchors.verticalCenter: parent.verticalCenter
        width: root.opItem ? root.opItem.implicitWidth : 0
        height: root.opItem ? root.opItem.implicitHeight : 0
    }
    Line {
        anchors.bottom: parent.bottom
        width: parent.width
        visible: root.hasSepLine
    }
}
