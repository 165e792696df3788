import QtQuick
import QtQuick.Layouts

// The floating banner that asks whether to record a detected meeting.
Item {
    id: banner
    property QtObject vm
    implicitWidth: 380
    implicitHeight: content.implicitHeight + 28

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "#e6262628"
    }

    // Dragging the background moves the panel.
    DragHandler {
        target: null
        onActiveChanged: if (active) banner.Window.window.startSystemMove()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        spacing: 14

        Item {
            implicitWidth: 40
            implicitHeight: 40
            Rectangle { anchors.fill: parent; radius: 20; color: Qt.rgba(1, 0.584, 0, 0.2) }
            SymbolImage { anchors.centerIn: parent; symbol: "record.circle"; tint: "#ff9500"; pointSize: 20 }
        }

        ColumnLayout {
            spacing: 2
            Text { text: "Meeting detected"; font.pixelSize: Theme.headline; font.bold: true; color: "white" }
            Text { objectName: "appName"; text: banner.vm ? banner.vm.appName : ""; font.pixelSize: Theme.subheadline; color: "#b3ffffff" }
        }

        Item { Layout.fillWidth: true }

        RowLayout {
            spacing: 8
            VButton { objectName: "record"; text: "Record"; prominent: true; onClicked: banner.vm.record() }
            VButton { objectName: "skip"; text: "Skip"; onClicked: banner.vm.skip() }
        }
    }

    Shortcut { sequence: "Return"; onActivated: banner.vm.record() }
    Shortcut { sequence: "Escape"; onActivated: banner.vm.skip() }
}
