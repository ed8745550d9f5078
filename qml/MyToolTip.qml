import QtQuick 2.15
import QtQuick.Controls 2.15

// A tool tip shown while the pointer is over the parent item and the text is not empty.
ToolTip {
    id: root
    visible: text !== "" && hoverArea.containsMouse
    delay: 500
    font.family: FONTFAMILY_MAIN
    font.pixelSize: FONTSIZE_SUB

    MouseArea {
        id: hoverArea
        parent: root.parent
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
}
