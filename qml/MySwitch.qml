import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// The on/off switch in the product's colours: blue track when on, a dark ring when it has the
// keyboard focus (Space flips it).
Switch {
    id: control
    palette.dark: Theme.accent
    palette.highlight: Theme.accent
    palette.midlight: Theme.border
    Rectangle {
        objectName: "focusRing"
        x: control.indicator ? control.indicator.x - 4 : 0
        y: control.indicator ? control.indicator.y - 4 : 0
        width: control.indicator ? control.indicator.width + 8 : control.width
        height: control.indicator ? control.indicator.height + 8 : control.height
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
        visible: control.activeFocus
    }
}
