import QtQuick 2.15
import Theme 1.0

// One feature tile of the start page: icon, title and a line of detail.
Column {
    property url icon
    property string title
    property string detail
    width: 200
    spacing: Theme.spacingSmall
    Image { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 40; sourceSize: Qt.size(80, 80); source: parent.icon }
    Text { anchors.horizontalCenter: parent.horizontalCenter; text: parent.title; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeTitle; font.bold: true; color: Theme.text }
    Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap; text: parent.detail; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSub; color: Theme.textMuted }
}
