import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// A styled combo box with a painted triangle.
ComboBox {
    id: root
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeDef
    Accessible.name: displayText
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 32
        radius: Theme.radius
        border.color: root.activeFocus ? Theme.accent : Theme.border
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
            ctx.fillStyle = Theme.textMuted
            ctx.fill()
        }
    }
}
