import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The outcome of an update check.
Rectangle {
    id: root
    property QtObject vm
    color: Theme.windowBackground
    implicitWidth: 420
    implicitHeight: column.implicitHeight + 64

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 32
        spacing: 16

        Text {
            objectName: "heading"
            Layout.fillWidth: true
            text: root.vm.heading
            font.pixelSize: Theme.title
            font.bold: true
            color: Theme.primary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "message"
            Layout.fillWidth: true
            text: root.vm.message
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "notes"
            Layout.fillWidth: true
            visible: root.vm.notes.length > 0
            text: root.vm.notes
            textFormat: Text.PlainText
            font.pixelSize: Theme.body
            color: Theme.primary
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            VButton { objectName: "close"; text: "Close"; controlSize: "large"; onClicked: root.vm.close() }
            VButton {
                objectName: "download"
                visible: root.vm.hasDownloadPage
                text: "Open Download Page"
                prominent: true
                controlSize: "large"
                onClicked: root.vm.openDownloadPage()
            }
        }
    }
}
