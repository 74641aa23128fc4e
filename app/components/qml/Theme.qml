pragma Singleton
import QtQuick

// The colours, corner radii and font families more than one view uses. The look is fixed:
// the platform's light or dark appearance does not change it.
QtObject {
    // The window, the screens' background and the text on them.
    readonly property color primary: "#3B3A48"
    readonly property color white: "#FFFFFF"

    // Accents: chosen rows and main buttons, links and the connected state, the quiet accent.
    readonly property color accent: "#6C63FF"
    readonly property color accentPressed: "#5A5970"
    readonly property color sky: "#41C3FF"
    readonly property color lavender: "#B9B7FF"
    readonly property color periwinkle: "#8291FA"
    readonly property color gold: "#FFC043"

    // Cards and tiles on the dark background.
    readonly property color card: "#4A495C"
    readonly property color cardPressed: "#55546A"
    readonly property color cardBorder: "#5E5D70"
    readonly property color cardText: "#D8D7E4"

    // Light boxes (fields, the log) and the muted texts.
    readonly property color field: "#E4E4E8"
    readonly property color fieldText: "#6C6B7E"
    readonly property color muted: "#C8C8D0"
    readonly property color dim: "#9A99AA"

    // Errors: on the dark background, on light boxes.
    readonly property color error: "#FF8A80"
    readonly property color errorStrong: "#E0245E"

    // The white dialog cards: a pressed row and a divider.
    readonly property color rowPressed: "#EEEEEE"
    readonly property color divider: "#D3D3D3"

    // Corner radii: loading dots, chips and small buttons, fields and buttons, cards and tiles,
    // the dialog cards, the sheets, round-ended buttons.
    readonly property real radiusDot: 6
    readonly property real radiusSmall: 10
    readonly property real radiusField: 12
    readonly property real radiusCard: 14
    readonly property real radiusDialog: 15
    readonly property real radiusSheet: 16
    readonly property real radiusPill: 20

    // Font families (registered by the module from assets/fonts).
    readonly property string iconFont: "Material Icons"
    readonly property string rubik: "rubik"
    readonly property string english: "english"
    readonly property string persian: "yekanbakh"
}
