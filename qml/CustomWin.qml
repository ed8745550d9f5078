import QtQuick 2.15
import QtQuick.Window 2.15
import QtGraphicalEffects 1.15
import Theme 1.0

// The frame of a frameless window: a rounded white panel with a shadow, eight resize handles,
// a 50-pixel drag strip at the top (double click maximises) and dragging from the content.
Item {
    id: root
    property var win: null
    property int enableSize: 4
    default property alias contentData: content.data
    property alias contentItem: content
    readonly property bool isMax: win ? win.visibility === Window.Maximized : false
    readonly property int inset: isMax ? 0 : 10

    anchors.fill: parent

    // Resizes by (dx, dy) from the given edges; the opposite edge stays where it was, also
    // when the size is clamped to the window's minimum.
    function resizeBy(dx, dy, left, top) {
        if (!win || isMax)
            return
        if (dx !== 0) {
            var w = Math.max(win.minimumWidth, win.width + (left ? -dx : dx))
            if (left)
                win.x += win.width - w
            win.width = w
        }
        if (dy !== 0) {
            var h = Math.max(win.minimumHeight, win.height + (top ? -dy : dy))
            if (top)
                win.y += win.height - h
            win.height = h
        }
    }
    function toggleMaximised() {
        if (!win)
            return
        if (isMax)
            win.showNormal()
        else
            win.showMaximized()
    }

    DropShadow {
        anchors.fill: panel
        source: panel
        visible: !root.isMax
        radius: Theme.radiusLarge
        samples: 25
        color: Theme.shadow
    }
    Rectangle {
        id: panel
        anchors.fill: parent
        anchors.margins: root.inset
        radius: root.isMax ? 0 : 10
        color: Theme.surface
    }
    MouseArea {
        id: dragStrip
        x: root.inset
        y: root.inset
        width: parent.width - 2 * root.inset
        height: 50
        property point start
        onPressed: start = Qt.point(mouse.x, mouse.y)
        onPositionChanged: if (pressed && root.win && !root.isMax) {
            root.win.x += mouse.x - start.x
            root.win.y += mouse.y - start.y
        }
        onDoubleClicked: root.toggleMaximised()
    }
    // Pressing and dragging where the content has no control of its own moves the window
    // (not while maximised or full-screen).
    MouseArea {
        id: contentDrag
        anchors.fill: content
        property point start
        onPressed: start = Qt.point(mouse.x, mouse.y)
        onPositionChanged: if (pressed && root.win && !root.isMax && root.win.visibility !== Window.FullScreen) {
            root.win.x += mouse.x - start.x
            root.win.y += mouse.y - start.y
        }
    }
    Item {
        id: content
        anchors.fill: parent
        anchors.margins: root.isMax ? 5 : 20
    }

    // Resize handles: edges and corners.
    Repeater {
        model: [
            { l: true,  t: false, r: false, b: false, cursor: Qt.SizeHorCursor },
            { l: false, t: false, r: true,  b: false, cursor: Qt.SizeHorCursor },
            { l: false, t: true,  r: false, b: false, cursor: Qt.SizeVerCursor },
            { l: false, t: false, r: false, b: true,  cursor: Qt.SizeVerCursor },
            { l: true,  t: true,  r: false, b: false, cursor: Qt.SizeFDiagCursor },
            { l: false, t: false, r: true,  b: true,  cursor: Qt.SizeFDiagCursor },
            { l: false, t: true,  r: true,  b: false, cursor: Qt.SizeBDiagCursor },
            { l: true,  t: false, r: false, b: true,  cursor: Qt.SizeBDiagCursor }
        ]
        MouseArea {
            objectName: "resize_" + (modelData.l ? "l" : "") + (modelData.t ? "t" : "")
                        + (modelData.r ? "r" : "") + (modelData.b ? "b" : "")
            visible: !root.isMax
            cursorShape: modelData.cursor
            x: modelData.l ? root.inset : (modelData.r ? root.width - root.inset - root.enableSize : root.inset + root.enableSize)
            y: modelData.t ? root.inset : (modelData.b ? root.height - root.inset - root.enableSize : root.inset + root.enableSize)
            width: (modelData.l || modelData.r) ? root.enableSize : root.width - 2 * (root.inset + root.enableSize)
            height: (modelData.t || modelData.b) ? root.enableSize : root.height - 2 * (root.inset + root.enableSize)
            property point start
            onPressed: start = mapToGlobal(mouse.x, mouse.y)
            onPositionChanged: {
                if (!pressed)
                    return
                var p = mapToGlobal(mouse.x, mouse.y)
                var dx = (modelData.l || modelData.r) ? p.x - start.x : 0
                var dy = (modelData.t || modelData.b) ? p.y - start.y : 0
                root.resizeBy(dx, dy, modelData.l, modelData.t)
                start = p
            }
        }
    }
}
