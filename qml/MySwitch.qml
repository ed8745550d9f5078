import QtQuick 2.15
import QtQuick.Controls 2.15

// The on/off switch in the product's colours: blue track when on, blue ring when focused.
Switch {
    palette.dark: "#4984F9"
    palette.highlight: "#4984F9"
    palette.midlight: "#DDDFE3"
}
