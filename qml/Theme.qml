pragma Singleton
import QtQuick 2.15

// The look of the interface in one place: every QML file takes its fonts, colours and spacing
// from here (import Theme 1.0) instead of writing them out. The fonts and the main text colour
// are the constants the application publishes on the root context at start (FONTFAMILY_MAIN,
// FONTSIZE_*, TEXTCOLOR_MAIN).
QtObject {
    // Fonts.
    readonly property string fontFamily: FONTFAMILY_MAIN
    readonly property string fontFamilyMono: "monospace" // technical details
    readonly property int fontSizeTitle1: FONTSIZE_TITLE1 // dialog titles
    readonly property int fontSizeTitle: FONTSIZE_TITLE   // the window's title
    readonly property int fontSizeDef: FONTSIZE_DEF       // most text
    readonly property int fontSizeSub: FONTSIZE_SUB       // secondary text, list cells

    // Text.
    readonly property color text: TEXTCOLOR_MAIN
    readonly property color textStrong: "#171A22"   // toggle captions
    readonly property color textMuted: "#5A6270"    // details, statuses, native names
    readonly property color textDisabled: "#9AA0A6"
    readonly property color textOnAccent: "#FFFFFF" // on filled buttons
    readonly property color danger: "#C42B1D"       // errors, the close button, Stop

    // Surfaces and lines.
    readonly property color surface: "#FFFFFF"      // windows, popups, plain buttons
    readonly property color surfaceSoft: "#F7F8FA"  // the start page's drop tile
    readonly property color surfaceHover: "#F5F5F5" // title-bar buttons under the pointer
    readonly property color border: "#DDDFE3"       // controls
    readonly property color menuBorder: "#CECFD2"
    readonly property color thumbBorder: "#E0E2E5"  // a page's picture in the list
    readonly property color line: "#E9ECEF"         // separators
    readonly property color focusRing: "#1A1D23"    // around the control with keyboard focus
    readonly property color mask: "black"           // busy and progress overlays
    readonly property color shadow: "#50000000"     // under the window
    readonly property color dim: "#40000000"        // behind a popup

    // The accent: selection, checked controls, buttons and links.
    readonly property color accent: "#4984F9"       // selection, checked borders, switches
    readonly property color accentSoft: "#EEF3FE"   // checked or hovered backgrounds
    readonly property color button: "#417FF9"       // filled buttons, slider tracks
    readonly property color buttonPressed: "#2F6AE0"
    readonly property color exportButton: "#1E8CFF"
    readonly property color link: "#2F6AE0"         // links inside texts (error details)
    readonly property color linkHover: "#608DFA"
    readonly property color rowChosen: "#D6E4FF"    // the file dialog's chosen rows
    readonly property color rowHover: "#F2F5FA"

    // Notices: the undo bar, a page's note, a low-confidence field.
    readonly property color notice: "#FFF4CE"
    readonly property color noticeBorder: "#E8D48A"
    readonly property color noticeOverPage: "#F2FFF4CE" // see-through, over the page picture
    readonly property color noticeOverPageBorder: "#C9A227"
    readonly property color noticeText: "#5C4400"
    readonly property color lowConfidence: "#FFFFAB"    // a field read with confidence below 90
    readonly property color cellBorder: "#AAB3C7"       // list mode's field cells

    // The file dialog's icons.
    readonly property color folderIcon: "#F5C75A"
    readonly property color folderIconBorder: "#D9A93A"
    readonly property color fileIcon: "#E4E8EF"
    readonly property color fileIconBorder: "#9AA3B2"

    // Spacing between items of a row or column, and corner radii.
    readonly property int spacingTight: 2
    readonly property int spacingSmall: 6
    readonly property int spacing: 8
    readonly property int spacingWide: 10
    readonly property int spacingSection: 20
    readonly property int radiusSmall: 3 // notes, focus rings of small controls
    readonly property int radius: 4      // buttons, fields, menus
    readonly property int radiusPanel: 8 // popups
    readonly property int radiusLarge: 12
}
