import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The meeting section of the menu window.
ColumnLayout {
    id: section
    property QtObject vm
    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 6
        spacing: 6
        Rectangle { width: 8; height: 8; radius: 4; color: Theme.statusColor(section.vm.statusColor) }
        Text { text: section.vm.statusText; font.pixelSize: Theme.body; color: Theme.primary }
        Item { Layout.fillWidth: true }
    }

    Text {
        visible: section.vm.appName.length > 0
        text: section.vm.appName
        font.pixelSize: Theme.caption
        color: Theme.secondary
        Layout.leftMargin: 28
    }

    RowLayout {
        visible: section.vm.actions === "confirmOrSkip"
        Layout.leftMargin: 14
        Layout.topMargin: 2
        spacing: 8
        VButton { text: "Start Recording"; prominent: true; controlSize: "small"; onClicked: section.vm.confirm() }
        VButton { text: "Skip"; controlSize: "small"; onClicked: section.vm.skip() }
    }

    VButton {
        visible: section.vm.actions === "startManually"
        Layout.leftMargin: 14
        Layout.topMargin: 2
        text: "Start Recording"
        controlSize: "small"
        onClicked: section.vm.startManually()
    }

    RowLayout {
        visible: section.vm.showsRecordingLine
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 6
        SymbolImage { symbol: "waveform"; tint: "#ff3b30"; pointSize: 13 }
        Text {
            text: section.vm.recordingDuration
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
        Text {
            visible: section.vm.recordingApp.length > 0
            text: section.vm.recordingApp
            font.pixelSize: Theme.caption
            color: Theme.tertiary
        }
        Item { Layout.fillWidth: true }
        VButton { text: "Stop"; controlSize: "mini"; tinted: true; tint: "#ff3b30"; onClicked: section.vm.stop() }
    }

    RowLayout {
        visible: section.vm.processingText.length > 0
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 6
        BusyIndicator { implicitWidth: 14; implicitHeight: 14; padding: 0; running: visible }
        Text { text: section.vm.processingText; font.pixelSize: Theme.caption; color: Theme.secondary }
    }

    Item { implicitHeight: 2 }
}
