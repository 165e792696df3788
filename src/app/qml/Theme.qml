pragma Singleton
import QtQuick

// Text styles in points (one point is one logical pixel) and the few colours the views share.
QtObject {
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int subheadline: 11
    readonly property int caption: 10
    readonly property int caption2: 10
    readonly property int headline: 13
    readonly property int title: 22
    readonly property int title2: 17

    readonly property color accent: "#007aff"
    readonly property color primary: "#1d1d1f"
    readonly property color secondary: "#80000000"
    readonly property color tertiary: "#4d000000"
    readonly property color quaternary: "#14000000"
    readonly property color separator: "#26000000"
    readonly property color windowBackground: "#ececec"

    function statusColor(name) {
        switch (name) {
        case "orange": return "#ff9500"
        case "green": return "#34c759"
        case "red": return "#ff3b30"
        case "blue": return "#007aff"
        case "yellow": return "#ffcc00"
        default: return "#8e8e93"
        }
    }
}
