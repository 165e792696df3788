import QtQuick
import QtQuick.Controls.Basic

// A push button: bordered, or prominent (filled with the accent colour), in four control sizes.
Button {
    id: button
    property bool prominent: false
    property string controlSize: "regular"   // mini, small, regular, large
    property color tint: Theme.accent
    property bool tinted: false

    readonly property int textSize: controlSize === "mini" ? 9 : controlSize === "small" ? 11 : 13
    readonly property int vertical: controlSize === "mini" ? 1 : controlSize === "small" ? 2 : controlSize === "large" ? 6 : 3
    readonly property int horizontal: controlSize === "mini" ? 6 : controlSize === "small" ? 8 : controlSize === "large" ? 16 : 11

    focusPolicy: Qt.NoFocus
    topPadding: vertical
    bottomPadding: vertical
    leftPadding: horizontal
    rightPadding: horizontal

    contentItem: Text {
        text: button.text
        font.pixelSize: button.textSize
        color: button.prominent ? "white" : button.tinted ? button.tint : Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: button.enabled ? 1.0 : 0.4
    }
    background: Rectangle {
        implicitHeight: button.textSize + 2 * button.vertical + 4
        radius: button.controlSize === "large" ? 7 : 5
        color: button.prominent ? (button.enabled ? (button.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent) : "#a0c4f0")
                                : (button.down ? "#e0e0e0" : "#ffffff")
        border.width: button.prominent ? 0 : 1
        border.color: "#26000000"
    }
}
