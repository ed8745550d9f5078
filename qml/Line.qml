import QtQuick 2.15

// A one-pixel separator.
Rectangle {
    implicitWidth: 100
    implicitHeight: 1
    color: "#E9ECEF"
    Accessible.ignored: true
}
