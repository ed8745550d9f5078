import QtQuick 2.15

// A popup with a title, a settings area and Cancel/OK buttons. OK is the default button: it
// has the focus when the form opens, so Return presses it; Escape presses Cancel.
MyPopup {
    id: root
    property string title: ""
    property string closeText: qsTr("Cancel")
    property string okText: qsTr("OK")
    default property alias settingsData: area.data
    property alias settingsArea: area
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
            font.family: FONTFAMILY_MAIN
            font.pixelSize: FONTSIZE_TITLE1
            font.bold: true
            color: TEXTCOLOR_MAIN
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Item {
            id: area
            anchors.top: titleText.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: buttonRow.top
            anchors.bottomMargin: 12
            clip: true
        }
        Row {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            spacing: 10
            SimpleButton {
                objectName: "cancelButton"
                text: root.closeText
                fixWidth: 90
                color: "#FFFFFF"
                textColor: TEXTCOLOR_MAIN
                border.color: "#DDDFE3"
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
