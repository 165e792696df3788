import QtQuick
import QtQuick.Layouts

// The row that records a new hotkey; the key presses themselves are taken by its view model.
ColumnLayout {
    id: recorder
    property QtObject vm
    spacing: 8

    Rectangle {
        objectName: "hotkeyBox"
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 6
        implicitHeight: label.implicitHeight + 20
        radius: 6
        color: Theme.quaternary
        border.width: 1.5
        border.color: Qt.rgba(0, 0.478, 1, 0.6)
        Text {
            id: label
            anchors.centerIn: parent
            text: recorder.vm ? recorder.vm.displayText : ""
            font.pixelSize: Theme.body
            font.weight: Font.Medium
            color: Theme.primary
        }
    }

    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 6
        text: "Cancel"
        font.pixelSize: Theme.caption
        color: Theme.secondary
        TapHandler { onTapped: if (recorder.vm) recorder.vm.cancel() }
    }
}
