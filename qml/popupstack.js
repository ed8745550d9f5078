.pragma library
// The open popups of the application, oldest first. Only the last one (the topmost) keeps the
// keyboard: Escape, Return and Tab act on it alone, and when it closes the one below takes the
// keyboard back.

var stack = []

function push(popup) {
    remove(popup)
    stack.push(popup)
}

function remove(popup) {
    var at = stack.indexOf(popup)
    if (at >= 0)
        stack.splice(at, 1)
}

function top() {
    return stack.length > 0 ? stack[stack.length - 1] : null
}

function count() {
    return stack.length
}
