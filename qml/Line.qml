import QtQuick 2.15
import Theme 1.0

// A one-pixel separator.
Rectangle {
    implicitWidth: 100
    implicitHeight: 1
    color: Theme.line
    Accessible.ignored: true
}
