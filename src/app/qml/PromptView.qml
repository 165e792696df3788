import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The editor of the instructions by which dictations are rewritten.
Rectangle {
    id: root
    property QtObject vm
    color: Theme.windowBackground
    implicitWidth: 440
    implicitHeight: column.implicitHeight + 64
    readonly property bool empty: root.vm.showsEmptyHint(editor.text)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 32
        spacing: 20

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "AI Prompt"
            font.pixelSize: Theme.title
            font.bold: true
            color: Theme.primary
        }
        Text {
            Layout.fillWidth: true
            text: "When set, transcriptions will be processed by AI before copying to clipboard."
            font.pixelSize: Theme.callout
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: "Using a prompt will noticeably slow down push-to-talk."
            font.pixelSize: Theme.callout
            font.bold: true
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text { text: "Prompt"; font.pixelSize: Theme.subheadline; font.weight: Font.Medium; color: Theme.secondary }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 80
                radius: 8
                color: Theme.quaternary
                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 4
                    TextArea {
                        id: editor
                        objectName: "editor"
                        text: root.vm.initialPrompt
                        font.pixelSize: Theme.body
                        color: Theme.primary
                        wrapMode: TextEdit.Wrap
                        background: null
                        padding: 2
                    }
                }
            }
            Text {
                objectName: "emptyHint"
                visible: root.empty
                text: "Leave empty to get raw transcription without processing"
                font.pixelSize: Theme.caption
                color: Theme.tertiary
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            VButton { objectName: "clear"; visible: !root.empty; text: "Clear"; controlSize: "large"; onClicked: editor.text = "" }
            VButton { objectName: "done"; text: "Done"; prominent: true; controlSize: "large"; onClicked: root.vm.done(editor.text) }
        }

        Text {
            Layout.fillWidth: true
            text: "Qwen3-4B, on-device (~2.5 GB). Multilingual: EN, ZH, RU, DE, FR, ES, JA, KO. First use requires download."
            font.pixelSize: Theme.caption
            color: Theme.tertiary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
