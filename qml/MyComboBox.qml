import QtQuick 2.15
import QtQuick.Controls 2.15

// A styled combo box with a painted triangle.
ComboBox {
    id: root
    font.family: FONTFAMILY_MAIN
    font.pixelSize: FONTSIZE_DEF
    Accessible.name: displayText
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 32
        radius: 4
        border.color: root.activeFocus ? "#4984F9" : "#DDDFE3"
        border.width: root.activeFocus ? 2 : 1
    }
    indicator: Canvas {
        x: root.width - width - 10
        y: (root.height - height) / 2
        width: 10
        height: 6
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.moveTo(0, 0); ctx.lineTo(width, 0); ctx.lineTo(width / 2, height); ctx.closePath()
            ctx.fillStyle = "#5A6270"
            ctx.fill()
        }
    }
}
