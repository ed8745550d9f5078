import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// A tool tip shown while the pointer is over the parent item and the text is not empty.
ToolTip {
    id: root
    visible: text !== "" && hoverArea.containsMouse
    delay: 500
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeSub

    MouseArea {
        id: hoverArea
        parent: root.parent
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
}
