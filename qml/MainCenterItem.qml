import QtQuick 2.15
import QtQuick.Controls 2.15
import Theme 1.0

// The current page's image with zoom and pan, and Re-convert.
Item {
    id: root
    property var item: null
    property var win: null
    property real scale: 1.0
    // The zoom as shown, in whole percent.
    readonly property int zoomPercent: Math.round(scale * 100)
    // The least zoom the wheel reaches: one notch below half.
    readonly property int minZoomPercent: 45
    clip: true

    // One wheel notch forward divides the scale by 0.9; back multiplies it by 0.9 unless the
    // scale is already at or below 0.5.
    function wheelZoom(angleDelta) {
        if (angleDelta > 0)
            scale = scale / 0.9
        else if (angleDelta < 0 && scale > 0.5)
            scale = scale * 0.9
    }

    // Re-convert: asks first when the page carries corrections that a new run would replace.
    function reconvert() {
        var page = root.item
        if (!page || page.isRunning)
            return
        root.win.commitEdits()
        if (page.hasCorrections()) {
            root.win.message().confirm("", qsTr("Re-converting replaces this page's text and fields, including the corrections you made. Continue?"),
                                       function() { root.openSettings(page) })
        } else {
            root.openSettings(page)
        }
    }
    function openSettings(page) {
        root.win.openOcrSettings({
            fileUrls: [page.src], bPageDewarp: page.pageDewarp, bDetectTables: page.detectTables,
            bRotateUpright: typeof page.option === "function" ? page.option("rotate")
                            : typeof imgmodel !== "undefined" ? imgmodel.rotateUpright : true,
            options: typeof page.optionValues === "function" ? page.optionValues() : ({}),
            mainlang: page.mainlang, otherlangs: page.otherlangs,
            onStart: function(form) {
                if (typeof page.setOption === "function")
                    for (var key in form.options)
                        page.setOption(key, form.options[key])
                page.pageDewarp = form.bPageDewarp
                page.detectTables = form.bDetectTables
                if (typeof page.setOption === "function")
                    page.setOption("rotate", form.bRotateUpright)
                if (typeof imgmodel !== "undefined")
                    imgmodel.rotateUpright = form.bRotateUpright
                page.mainlang = form.mainlang
                page.otherlangs = form.otherlangs
                page.start()
                form.finish()
            } })
    }

    Item {
        id: tipStrip
        width: parent.width
        height: 15
        MyToolTip { text: root.item ? root.item.src : "" }
    }
    Flickable {
        id: view
        anchors.top: tipStrip.bottom
        anchors.bottom: bar.top
        width: parent.width
        clip: true
        contentWidth: Math.max(width, image.width)
        contentHeight: Math.max(height, image.height)
        Image {
            id: image
            objectName: "pageImage"
            source: root.item ? root.item.viewSrc : ""
            sourceSize: Qt.size(1024, 1024)
            // A phone photo is shown the way its EXIF says, as it was recognised.
            autoTransform: true
            cache: false
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            width: view.width * root.scale
            height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : 0
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Page image")
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            onWheel: { root.wheelZoom(wheel.angleDelta.y); wheel.accepted = true }
        }
    }
    // Page Dewarp was on but the page is shown (and was read) as photographed: says so on the
    // page, with the reason.
    Rectangle {
        id: notFlattenedMark
        objectName: "notFlattenedMark"
        readonly property string note: root.item && !root.item.isRunning && root.item.isSuc && root.item.pageDewarp
                                        ? (root.item.notFlattenedNote || "") : ""
        visible: note !== ""
        anchors.top: view.top
        anchors.left: view.left
        anchors.margins: 8
        width: Math.min(view.width - 16, noteText.implicitWidth + 16)
        height: noteText.height + 10
        radius: Theme.radiusSmall
        color: Theme.noticeOverPage
        border.color: Theme.noticeOverPageBorder
        Text {
            id: noteText
            x: 8
            y: 5
            width: view.width - 32
            wrapMode: Text.Wrap
            text: notFlattenedMark.note
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSub
            color: Theme.noticeText
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: note
    }
    Row {
        id: bar
        anchors.bottom: parent.bottom
        height: 30
        spacing: Theme.spacingWide
        SimpleButton {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "reconvertButton"
            text: qsTr("Re-convert")
            fixWidth: 100
            fixHeight: 28
            visible: root.item !== null && !root.item.isRunning
            onPressed: root.reconvert()
        }
        // The slider and its label give the zoom itself, in percent of the pane's width: the
        // wheel zooms out to below half, the slider reaches the same range.
        ScaleSlider {
            id: slider
            objectName: "zoomSlider"
            anchors.verticalCenter: parent.verticalCenter
            from: root.minZoomPercent
            to: 400
            stepSize: 1
            width: 160
            value: root.zoomPercent
            onMoved: root.scale = value / 100
            Accessible.name: qsTr("Zoom")
        }
        Text {
            objectName: "zoomLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("%1%").arg(root.zoomPercent)
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSub
        }
    }
}
