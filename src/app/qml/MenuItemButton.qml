import QtQuick
import QtQuick.Layouts

// A row of the menu window that looks like a menu item and highlights under the pointer.
Item {
    id: row
    property string symbol
    property string title
    property bool isHovered: hover.hovered
    readonly property bool pressed: tap.pressed
    signal clicked()

    Layout.fillWidth: true
    implicitHeight: label.implicitHeight + 8
    opacity: enabled ? 1.0 : 0.4

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        radius: 4
        color: row.pressed ? Theme.accent : row.isHovered ? Qt.rgba(0, 0.478, 1, 0.8) : "transparent"
    }

    RowLayout {
        id: label
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 6
        readonly property color foreground: row.isHovered || row.pressed ? "white" : Theme.primary
        Item {
            visible: row.symbol.length > 0
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            SymbolImage { anchors.centerIn: parent; symbol: row.symbol; tint: label.foreground; pointSize: 14 }
        }
        Text {
            text: row.title
            font.pixelSize: Theme.body
            color: label.foreground
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
    }

    HoverHandler { id: hover; enabled: row.enabled }
    TapHandler { id: tap; enabled: row.enabled; onTapped: row.clicked() }
}
