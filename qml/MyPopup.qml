import QtQuick 2.15
import QtQuick.Window 2.15
import QtGraphicalEffects 1.15
import "popupstack.js" as PopupStack
import Theme 1.0

// A modal popup centred over its parent: a mask swallows the pointer, the white panel casts a
// shadow, and its top 30 pixels drag it. While it shows, keyboard focus stays inside: it takes
// the focus when it opens, and Tab past its last control (or Shift+Tab before its first) wraps.
// Popups stack: only the topmost one gets the keyboard; Escape emits escapePressed() on it.
// A popup with a defaultButton gives it the focus when it opens, so Return presses it; Return
// on a control that is not a button (a switch, a list) presses it too.
// When it closes, the keyboard goes back to the popup below or to where it was before.
FocusScope {
    id: root
    property var win: null
    property size winSize: Qt.size(0, 0)
    property int popContentImplicitWidth: 520
    default property alias contentData: content.data
    property alias contentItem: content
    // The button Return and Enter press (none: they do nothing here).
    property Item defaultButton: null
    signal shown()
    signal hidden()
    signal escapePressed()

    anchors.fill: parent
    visible: false
    z: 999

    function open() {
        // Centred again each time it opens (dragging replaces the binding while it is open).
        panel.x = Qt.binding(function() { return Math.round((root.width - panel.width) / 2) })
        panel.y = Qt.binding(function() { return Math.round((root.height - panel.height) / 2) })
        if (!visible) {
            var before = root.Window.activeFocusItem
            focusBefore = before && !contains(before) ? before : null
        }
        PopupStack.push(root)
        visible = true
        if (!contains(Window.activeFocusItem))
            focusFirst()
        shown()
    }
    function close() {
        if (!visible)
            return
        var wasTop = PopupStack.top() === root
        PopupStack.remove(root)
        // The keyboard moves on before this popup hides, so that the one below gets it back
        // where it was (and does not take the hiding for a Tab out of it).
        if (wasTop)
            handBackFocus()
        visible = false
        focus = false
        hidden()
    }
    // The keyboard goes to the popup now on top, else to the control that had it before.
    function handBackFocus() {
        var below = PopupStack.top()
        if (below) {
            below.takeFocus()
        } else if (focusBefore && focusBefore.visible && focusBefore.enabled) {
            focusBefore.forceActiveFocus()
        }
        focusBefore = null
    }
    // Focus back inside: on the control that last had it, else the first one.
    function takeFocus() {
        if (lastFocusInside && contains(lastFocusInside) && lastFocusInside.visible)
            lastFocusInside.forceActiveFocus(Qt.TabFocusReason)
        else
            focusFirst()
    }
    // Whether `item` is this popup or inside it.
    function contains(item) {
        for (var i = item; i; i = i.parent)
            if (i === root)
                return true
        return false
    }
    // The controls inside that Tab reaches, in Tab order.
    function tabStops() {
        var stops = []
        var item = root.nextItemInFocusChain(true)
        while (item && contains(item) && stops.indexOf(item) < 0) {
            stops.push(item)
            item = item.nextItemInFocusChain(true)
        }
        return stops
    }
    function focusFirst() {
        if (defaultButton && defaultButton.visible && defaultButton.enabled) {
            defaultButton.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        var stops = tabStops()
        if (stops.length > 0)
            stops[0].forceActiveFocus(Qt.TabFocusReason)
        else
            root.forceActiveFocus()
    }
    function pressDefault() {
        if (defaultButton && defaultButton.visible && defaultButton.enabled)
            defaultButton.pressed()
    }
    property var lastFocusInside: null
    property var focusBefore: null
    Component.onDestruction: {
        if (PopupStack.top() === root) {
            PopupStack.remove(root)
            handBackFocus()
        } else {
            PopupStack.remove(root)
        }
    }
    Keys.onEscapePressed: {
        if (PopupStack.top() === root)
            root.escapePressed()
        event.accepted = true
    }
    Keys.onReturnPressed: { if (PopupStack.top() === root) root.pressDefault(); event.accepted = true }
    Keys.onEnterPressed: { if (PopupStack.top() === root) root.pressDefault(); event.accepted = true }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            var item = root.Window.activeFocusItem
            if (!root.visible || !root.Window.window)
                return
            if (root.contains(item)) {
                root.lastFocusInside = item
                return
            }
            // Only the topmost popup keeps the keyboard; one opened over this one has it now.
            if (PopupStack.top() !== root)
                return
            var stops = root.tabStops()
            if (stops.length === 0)
                return
            var backwards = root.lastFocusInside === stops[0] && stops.length > 1
            var target = backwards ? stops[stops.length - 1] : stops[0]
            Qt.callLater(function() { if (root.visible && PopupStack.top() === root) target.forceActiveFocus(Qt.TabFocusReason) })
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.mask
        opacity: 0.25
    }
    DropShadow {
        anchors.fill: panel
        source: panel
        radius: 16
        samples: 33
        color: Theme.dim
        verticalOffset: 3
    }
    Rectangle {
        id: panel
        width: root.winSize.width > 0 ? root.winSize.width : root.popContentImplicitWidth
        height: root.winSize.height > 0 ? root.winSize.height : content.childrenRect.height
        radius: Theme.radiusPanel
        color: Theme.surface

        MouseArea {
            id: dragArea
            width: parent.width
            height: 30
            drag.target: panel
            drag.minimumX: 0
            drag.minimumY: 0
            drag.maximumX: Math.max(0, root.width - panel.width)
            drag.maximumY: Math.max(0, root.height - panel.height)
        }
        Item {
            id: content
            anchors.fill: root.winSize.height > 0 ? parent : undefined
            width: parent.width
            height: childrenRect.height
        }
    }
}
