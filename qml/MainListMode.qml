import QtQuick 2.15
import QtQuick.Controls 2.15

// All pages as rows of fields; low-confidence fields highlighted.
Item {
    id: root
    property var win: null
    property int curItemIndex: -1
    readonly property bool busy: imgmodel.total !== imgmodel.totalFinished

    function positionToItem(index) {
        if (index >= 0)
            rows.positionViewAtIndex(index, ListView.Beginning)
    }
    function refresh() { imgmodel.refreshFields(false) }
    function message() { return Qt.createComponent("MessageBox.qml").createObject(root.win ? root.win.contentItem : root) }
    function applySettings(spacing, width, dialog) {
        if (spacing !== imgmodel.fieldCspan) {
            var box = message()
            box.popContentImplicitWidth = 400
            box.question("", qsTr("IDS_LISTMODE_WILL_CLEAR_MODIFIES"), function() {
                imgmodel.fieldWidth = width
                imgmodel.fieldCspan = spacing
                imgmodel.refreshFields(true)
                imgmodel.save2ProjectDb()
                dialog.close()
                dialog.destroy()
            })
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

    Component.onCompleted: { refresh(); positionToItem(curItemIndex) }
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
        contentWidth: 40 + 25 + 20 * imgmodel.fieldWidth
        flickableDirection: Flickable.HorizontalAndVerticalFlick
        ScrollBar.vertical: ScrollBar {}
        ScrollBar.horizontal: ScrollBar {}
        delegate: Row {
            id: rowItem
            property int row: sid
            height: 25
            Text { width: 40; height: 25; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignHCenter; text: sid + 1; font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_SUB }
            Item {
                width: 25
                height: 25
                Image { anchors.centerIn: parent; width: 16; height: 16; sourceSize: Qt.size(32, 32); source: "qrc:/qrc/icon_edit.png" }
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Edit the fields of page %1").arg(sid + 1)
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        var r = rowItem.row
                        var c = Qt.createComponent("ListModeItemEdit.qml")
                        var d = c.createObject(root.win ? root.win.contentItem : root, { curitem: imgmodel.item(r),
                            onClosed: function() { imgmodel.invokeDataChanged(r, r) } })
                        d.open()
                    }
                }
            }
            Repeater {
                model: imgmodel.getFieldsCount(rowItem.row) + (isRunning ? 0 : 0)
                Rectangle {
                    property var field: imgmodel.getField(rowItem.row, index)
                    width: imgmodel.fieldWidth
                    height: 25
                    color: field.conf < 90 ? "#FFFFAB" : "transparent"
                    border.color: "#AAB3C7"
                    border.width: 1
                    Text {
                        anchors.fill: parent
                        anchors.margins: 3
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: parent.field.text
                        font.family: FONTFAMILY_MAIN
                        font.pixelSize: FONTSIZE_SUB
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
        text: qsTr("IDS_LISTMODE_SETTINGS")
        onPressed: {
            var c = Qt.createComponent("ListModeSetting.qml")
            var d = c.createObject(root.win ? root.win.contentItem : root, { onOk: root.applySettings })
            d.open()
        }
    }
    BusyMask { running: root.busy }
}
