import QtQuick 2.15
import Theme 1.0

// One message, created per use (createObject on a Component of this file) and destroyed when
// closed. The default button has the keyboard focus: Return presses it (or whichever button
// Tab moved to), Escape runs the cancel/no callback; either then closes the box. A question
// asked with confirm() defaults to No: it is for answers that delete or replace something.
MyPopup {
    id: root
    property string text: ""
    // The technical text behind a message, shown on request under "Details".
    property string details: ""
    property int buttons: 1            // OK 1, Cancel 2, Yes 4, No 8
    property int icon: 1               // alert 1, warning 2, question 3, error 4, success 5
    property string iconSrc: ""
    property string okText: qsTr("OK")
    property string cancelText: qsTr("Cancel")
    property var ok: null
    property var cancel: null
    property var yes: null
    property var no: null
    property bool destructive: false   // the default answer is No

    readonly property int buttonOk: 1
    readonly property int buttonCancel: 2
    readonly property int buttonYes: 4
    readonly property int buttonNo: 8

    popContentImplicitWidth: 420
    defaultButton: (buttons & buttonYes) ? (destructive ? noButton : yesButton) : okButton

    function compose(title, text) {
        return title === "" ? text : "<b>" + title + "</b><br/><br/>" + text
    }
    function show(buttons, icon, title, text, first, second) {
        root.buttons = buttons
        root.icon = icon
        root.text = compose(title, text)
        if (buttons & buttonYes) {
            root.yes = first || null
            root.no = second || null
        } else {
            root.ok = first || null
        }
        open()
        defaultButton.forceActiveFocus(Qt.TabFocusReason)
    }
    function information(title, text, okfun) { show(buttonOk, 1, title, text, okfun) }
    // OK runs okfun, Cancel (or Escape) cancelfun.
    function offer(title, text, okfun, cancelfun) { root.cancel = cancelfun || null; show(buttonOk | buttonCancel, 1, title, text, okfun) }
    function suc(title, text, okfun) { show(buttonOk, 5, title, text, okfun) }
    function warning(title, text, okfun) { show(buttonOk, 2, title, text, okfun) }
    function question(title, text, yesfun, nofun) { destructive = false; show(buttonYes | buttonNo, 3, title, text, yesfun, nofun) }
    function confirm(title, text, yesfun, nofun) { destructive = true; show(buttonYes | buttonNo, 3, title, text, yesfun, nofun) }
    // An error of kind `code` (a platform::ErrorCode; none given: of no known kind): a plain
    // explanation of that kind, the technical text under Details.
    function critical(title, text, okfun, code) {
        var t = title === "" ? qsTr("%1 v%2").arg(PROD_NAME).arg(PROD_VER) : title
        var e = uiSupport.explainError(code === undefined ? 1 : code, text)
        details = e.details
        show(buttonOk, 4, t, qsTr("An Error Occurred. <br/><br/>%1").arg(escapeHtml(e.message)), okfun)
    }
    function escapeHtml(s) {
        return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "<br/>")
    }

    function finish(callbacks) {
        for (var i = 0; i < callbacks.length; ++i)
            if (typeof callbacks[i] === "function")
                callbacks[i]()
        close()
    }
    onHidden: root.destroy()
    onEscapePressed: finish([root.cancel, root.no])

    readonly property var iconFiles: ["", "qrc:/qrc/icon_alert.png", "qrc:/qrc/icon_warning.png",
        "qrc:/qrc/icon_question.png", "qrc:/qrc/icon_error.png", "qrc:/qrc/icon_suc.png"]

    Item {
        id: keys
        width: parent.width
        height: column.height + 48
        Accessible.role: Accessible.AlertMessage
        Accessible.name: messageText.getText(0, messageText.length)

        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: Theme.spacingSection
            Row {
                spacing: 16
                width: parent.width
                Image {
                    id: iconImage
                    width: 48
                    height: 48
                    sourceSize: Qt.size(96, 96)
                    source: root.iconSrc !== "" ? root.iconSrc : root.iconFiles[root.icon] || ""
                    Accessible.ignored: true
                }
                Column {
                    width: parent.width - iconImage.width - parent.spacing
                    spacing: Theme.spacing
                    TextEdit {
                        id: messageText
                        width: parent.width
                        text: root.text
                        textFormat: TextEdit.RichText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeDef
                        activeFocusOnTab: false
                        onLinkActivated: Qt.openUrlExternally(link)
                    }
                    ErrorDetails {
                        width: parent.width
                        details: root.details
                    }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: Theme.spacingWide
                SimpleButton {
                    id: yesButton
                    objectName: "yesButton"
                    text: qsTr("Yes")
                    visible: root.buttons & root.buttonYes
                    fixWidth: 80
                    onPressed: root.finish([root.yes])
                }
                SimpleButton {
                    id: noButton
                    objectName: "noButton"
                    text: qsTr("No")
                    visible: root.buttons & root.buttonNo
                    fixWidth: 80
                    onPressed: root.finish([root.no])
                }
                SimpleButton {
                    id: okButton
                    objectName: "messageOkButton"
                    text: root.okText
                    visible: root.buttons & root.buttonOk
                    fixWidth: 80
                    onPressed: root.finish([root.ok])
                }
                SimpleButton {
                    objectName: "messageCancelButton"
                    text: root.cancelText
                    visible: root.buttons & root.buttonCancel
                    fixWidth: 80
                    color: Theme.surface
                    textColor: Theme.text
                    border.color: Theme.border
                    onPressed: root.finish([root.cancel])
                }
            }
        }
    }
}
