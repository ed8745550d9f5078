import QtQuick 2.15
import QtQuick.Window 2.15
import Theme 1.0

// Title-bar buttons painted on canvases: menu, minimise, maximise/restore, close.
Row {
    id: root
    property var win: null
    property var menu: null
    property color textColor: Theme.text
    property color hoverColor1: Theme.surfaceHover
    property color hoverColor2: Theme.danger
    property int btnWidth: 25
    property int textWidth: 1
    spacing: Theme.spacingTight

    Repeater {
        model: [
            { kind: "menu", name: qsTr("Menu") },
            { kind: "min", name: qsTr("Minimise") },
            { kind: "max", name: qsTr("Maximise") },
            { kind: "close", name: qsTr("Close") }
        ]
        Item {
            id: button
            objectName: "winButton_" + modelData.kind
            visible: modelData.kind !== "menu" || root.menu !== null
            width: root.btnWidth
            height: 30
            activeFocusOnTab: visible
            Accessible.role: Accessible.Button
            Accessible.name: modelData.kind === "max" && root.win && root.win.visibility === Window.Maximized
                             ? qsTr("Restore") : modelData.name
            Accessible.onPressAction: activate()

            function activate() {
                if (!root.win)
                    return
                switch (modelData.kind) {
                case "menu": if (root.menu) root.menu.popup(button, button.width - root.menu.width, button.height); break // right edges aligned: it opens inside the window
                case "min": root.win.showMinimized(); break
                case "max":
                    if (root.win.visibility === Window.Maximized) root.win.showNormal()
                    else root.win.showMaximized()
                    break
                case "close": root.win.close(); break
                }
            }
            Keys.onPressed: if (event.key === Qt.Key_Space || event.key === Qt.Key_Return) { activate(); event.accepted = true }

            Rectangle {
                objectName: "focusRing"
                anchors.fill: parent
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
                radius: 2
                visible: button.activeFocus
                z: 1
            }
            Canvas {
                id: canvas
                anchors.fill: parent
                property bool hovered: mouse.containsMouse || button.activeFocus
                property bool maximised: root.win ? root.win.visibility === Window.Maximized : false
                onHoveredChanged: requestPaint()
                onMaximisedChanged: requestPaint()
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    if (hovered) {
                        ctx.fillStyle = modelData.kind === "close" ? root.hoverColor2 : root.hoverColor1
                        ctx.fillRect(0, 0, width, height)
                    }
                    ctx.strokeStyle = modelData.kind === "close" && hovered ? Theme.textOnAccent : root.textColor
                    ctx.lineWidth = root.textWidth
                    var cx = Math.round(width / 2) + 0.5, cy = Math.round(height / 2) + 0.5, s = 5
                    ctx.beginPath()
                    if (modelData.kind === "menu") {
                        for (var i = -1; i <= 1; ++i) { ctx.moveTo(cx - s, cy + i * 4); ctx.lineTo(cx + s, cy + i * 4) }
                    } else if (modelData.kind === "min") {
                        ctx.moveTo(cx - s, cy); ctx.lineTo(cx + s, cy)
                    } else if (modelData.kind === "max") {
                        if (maximised) {
                            ctx.rect(cx - s, cy - s + 2, 2 * s - 2, 2 * s - 2)
                            ctx.moveTo(cx - s + 2, cy - s); ctx.lineTo(cx + s, cy - s); ctx.lineTo(cx + s, cy + s - 2)
                        } else {
                            ctx.rect(cx - s, cy - s, 2 * s, 2 * s)
                        }
                    } else {
                        ctx.moveTo(cx - s, cy - s); ctx.lineTo(cx + s, cy + s)
                        ctx.moveTo(cx + s, cy - s); ctx.lineTo(cx - s, cy + s)
                    }
                    ctx.stroke()
                }
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: button.activate()
            }
        }
    }
}
