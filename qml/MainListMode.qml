import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// All pages as rows of fields; low-confidence fields highlighted.
Item {
    id: root
    property var win: null
    property int curItemIndex: -1
    // Pages are being recognised (those stopped wait and do not keep the list busy).
    readonly property bool busy: imgmodel.total !== imgmodel.totalFinished + imgmodel.totalWaiting
    // Bumped whenever the model reports changed rows: rows re-read their fields then.
    property int fieldsTick: 0
    // The widest row's field count (the list scrolls sideways over all of them).
    property int maxFields: 0
    // Rows re-read their fields (after the field editor, a refresh or a settings change).
    function redraw() {
        fieldsTick++
        updateMaxFields()
    }
    function updateMaxFields() {
        var m = 0
        for (var i = 0; i < imgmodel.total; ++i)
            m = Math.max(m, imgmodel.getFieldsCount(i))
        maxFields = m
    }
    onCurItemIndexChanged: positionToItem(curItemIndex)
    Connections {
        target: imgmodel
        function onDataChanged() { root.redraw() }
        function onRowsInserted() { root.redraw() }
        function onRowsRemoved() { root.redraw() }
        function onModelReset() { root.redraw() }
    }

    function positionToItem(index) {
        if (index >= 0) {
            rows.currentIndex = index
            rows.positionViewAtIndex(index, ListView.Contain)
        }
    }
    // The field editor for page `r`; when it closes the row is redrawn.
    function openEditor(r) {
        if (r < 0 || root.busy)
            return null
        var c = Qt.createComponent("ListModeItemEdit.qml")
        var d = c.createObject(root.win ? root.win.contentItem : root, { curitem: imgmodel.item(r),
            onClosed: function() { imgmodel.invokeDataChanged(r, r); root.redraw() } })
        d.open()
        return d
    }
    function refresh() { imgmodel.refreshFields(false); redraw() }
    function message() { return Qt.createComponent("MessageBox.qml").createObject(root.win ? root.win.contentItem : root) }
    // A new spacing forms every page's fields anew from its words; the corrections made in
    // either mode are the words' own, so none is lost and there is nothing to confirm.
    function applySettings(spacing, width, dialog) {
        if (spacing !== imgmodel.fieldCspan) {
            imgmodel.fieldWidth = width
            imgmodel.fieldCspan = spacing
            imgmodel.save2ProjectDb()
            imgmodel.refreshFields(true)
            root.redraw()
            dialog.close()
            dialog.destroy()
        } else if (width !== imgmodel.fieldWidth) {
            imgmodel.fieldWidth = width
            imgmodel.save2ProjectDb()
            dialog.close()
            dialog.destroy()
        } else {
            dialog.close()
            dialog.destroy()
        }
    }

    Component.onCompleted: { refresh(); updateMaxFields(); positionToItem(curItemIndex) }
    Connections { target: imgmodel; function onAllFinished() { root.refresh() } }

    ListView {
        id: rows
        anchors.top: parent.top
        anchors.bottom: settingsLink.top
        anchors.bottomMargin: 6
        width: parent.width
        clip: true
        visible: imgmodel.total > 0
        model: imgmodel
        contentWidth: Math.max(width, 40 + 25 + Math.max(root.maxFields, 1) * imgmodel.fieldWidth)
        currentIndex: -1
        highlightMoveDuration: 0
        highlight: Rectangle { color: Theme.accentSoft; width: rows.contentWidth }
        flickableDirection: Flickable.HorizontalAndVerticalFlick
        activeFocusOnTab: true
        keyNavigationEnabled: false
        Accessible.role: Accessible.Table
        Accessible.name: qsTr("Pages as rows of fields")
        // Up/Down choose the page (as in the page list), Return opens its field editor.
        Keys.onPressed: {
            if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                var to = Math.max(0, Math.min(imgmodel.total - 1, root.curItemIndex + (event.key === Qt.Key_Up ? -1 : 1)))
                if (root.win && typeof root.win.selectPage === "function")
                    root.win.selectPage(to)
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                root.openEditor(root.curItemIndex)
                event.accepted = true
            }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
            radius: Theme.radiusSmall
            visible: rows.activeFocus
            z: 10
        }
        ScrollBar.vertical: ScrollBar {}
        ScrollBar.horizontal: ScrollBar {}
        delegate: Row {
            id: rowItem
            objectName: "listRow_" + sid
            property int row: sid
            // Re-read on every change the model reports (edits, added or removed fields).
            readonly property int fieldCount: root.fieldsTick >= 0 ? imgmodel.getFieldsCount(row) : 0
            // Stopped before it was converted: it has no fields and no error yet.
            readonly property bool waiting: root.fieldsTick >= 0 && imgmodel.item(row) ? imgmodel.item(row).isWaiting : false
            height: 25
            Text { width: 40; height: 25; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignHCenter; text: sid + 1; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub }
            Item {
                width: 25
                height: 25
                Image { anchors.centerIn: parent; width: 16; height: 16; sourceSize: Qt.size(32, 32); source: "qrc:/qrc/icon_edit.png" }
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Edit the fields of page %1").arg(sid + 1)
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.openEditor(rowItem.row)
                }
            }
            // A failed page: its error in place of fields.
            Text {
                objectName: "rowError"
                visible: !isRunning && !isSuc && !rowItem.waiting
                height: 25
                verticalAlignment: Text.AlignVCenter
                leftPadding: 6
                text: qsTr("Error: ") + uiSupport.explainError(imgmodel.item(rowItem.row) && imgmodel.item(rowItem.row).errCode ? imgmodel.item(rowItem.row).errCode : 0, imgmodel.item(rowItem.row) ? imgmodel.item(rowItem.row).errStr : "").message
                color: Theme.danger
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSub
            }
            Text {
                objectName: "rowStopped"
                visible: !isRunning && rowItem.waiting
                height: 25
                verticalAlignment: Text.AlignVCenter
                leftPadding: 6
                text: qsTr("Stopped: not converted yet")
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSub
            }
            Repeater {
                model: rowItem.fieldCount
                Rectangle {
                    objectName: "fieldCell"
                    property var field: root.fieldsTick >= 0 ? imgmodel.getField(rowItem.row, index) : null
                    width: imgmodel.fieldWidth
                    height: 25
                    color: field.conf < 90 ? Theme.lowConfidence : "transparent"
                    border.color: Theme.cellBorder
                    border.width: 1
                    Text {
                        anchors.fill: parent
                        anchors.margins: 3
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: parent.field.text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSub
                        MyToolTip { text: parent.text }
                    }
                }
            }
        }
    }
    LinkButton {
        id: settingsLink
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        visible: !root.busy
        text: qsTr("Settings")
        onPressed: {
            var c = Qt.createComponent("ListModeSetting.qml")
            var d = c.createObject(root.win ? root.win.contentItem : root, { onOk: root.applySettings })
            d.open()
        }
    }
    BusyMask { running: root.busy }
}
