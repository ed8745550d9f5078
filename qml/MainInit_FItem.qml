import QtQuick 2.15

// One feature tile of the start page: icon, title and a line of detail.
Column {
    property url icon
    property string title
    property string detail
    width: 200
    spacing: 6
    Image { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 40; sourceSize: Qt.size(80, 80); source: parent.icon }
    Text { anchors.horizontalCenter: parent.horizontalCenter; text: parent.title; font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_TITLE; font.bold: true; color: TEXTCOLOR_MAIN }
    Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap; text: parent.detail; font.family: FONTFAMILY_MAIN; font.pixelSize: FONTSIZE_SUB; color: "#5A6270" }
}
