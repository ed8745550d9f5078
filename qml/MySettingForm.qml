import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Theme 1.0

// A popup with a title, a settings area and Cancel/OK buttons. OK is the default button: it
// has the focus when the form opens, so Return presses it; Escape presses Cancel.
// Settings taller than the area scroll (wheel, drag, scroll bar), and the control that gets
// the keyboard is scrolled into view with its row.
MyPopup {
    id: root
    property string title: ""
    property string closeText: qsTr("Cancel")
    property string okText: qsTr("OK")
    default property alias settingsData: area.flickableData
    property alias settingsArea: area

    // Scrolls the settings so that the row holding `item` shows whole.
    function reveal(item) {
        var row = item
        while (row && row.parent && row.parent.parent !== area.contentItem)
            row = row.parent
        if (!row || !row.parent)
            return
        var r = row.mapToItem(area.contentItem, 0, 0, row.width, row.height)
        var maxY = Math.max(0, area.contentHeight - area.height)
        if (r.y < area.contentY)
            area.contentY = Math.max(0, r.y)
        else if (r.y + r.height > area.contentY + area.height)
            area.contentY = Math.min(maxY, r.y + r.height - area.height)
    }
    function insideArea(item) {
        for (var i = item; i; i = i.parent)
            if (i === area.contentItem)
                return true
        return false
    }
    // The control with the keyboard, when it is in the settings, shows whole: also after the
    // rows change their size (a list of files laid out after the form opened).
    function revealFocused() {
        var item = root.Window.activeFocusItem
        if (root.visible && item && root.insideArea(item))
            root.reveal(item)
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { root.revealFocused() }
    }
    signal okPressed()
    signal closePressed()

    winSize: Qt.size(500, 400)
    defaultButton: okButton
    onEscapePressed: root.closePressed()

    FocusScope {
        id: scope
        anchors.fill: parent
        focus: true

        Text {
            id: titleText
            x: 24
            y: 18
            text: root.title
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeTitle1
            font.bold: true
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Flickable {
            id: area
            objectName: "settingsArea"
            anchors.top: titleText.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: buttonRow.top
            anchors.bottomMargin: 12
            clip: true
            contentWidth: width
            contentHeight: contentItem.childrenRect.height
            onContentHeightChanged: root.revealFocused()
            onHeightChanged: root.revealFocused()
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                objectName: "settingsScrollBar"
                policy: area.contentHeight > area.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
        }
        Row {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            spacing: Theme.spacingWide
            SimpleButton {
                objectName: "cancelButton"
                text: root.closeText
                fixWidth: 90
                color: Theme.surface
                textColor: Theme.text
                border.color: Theme.border
                onPressed: root.closePressed()
            }
            SimpleButton {
                id: okButton
                objectName: "okButton"
                text: root.okText
                fixWidth: 90
                onPressed: root.okPressed()
            }
        }
    }
}
