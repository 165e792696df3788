import QtQuick

// The capsule: a green check mark and "Copied to Clipboard", 24 px of margin left and right,
// 14 px above and below, 8 px between the two. When the text could not be saved, an orange
// exclamation mark and "Copied to Clipboard, not saved"; when no dictation can be made, an orange
// exclamation mark and "Dictation unavailable" with the reason below it, in a rounded box.
Rectangle {
    id: capsule
    property string notice: "copied"
    property string detail: ""
    readonly property bool saved: notice === "copied"
    implicitWidth: row.implicitWidth + 48
    implicitHeight: row.implicitHeight + 28
    width: implicitWidth
    height: implicitHeight
    radius: detail.length > 0 ? 16 : height / 2
    color: Qt.rgba(0, 0, 0, 0.55)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Rectangle {
            objectName: "checkMark"
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            radius: 10
            color: capsule.saved ? "#34C759" : "#FF9500"

            Canvas {
                anchors.fill: parent
                visible: capsule.saved
                onPaint: {
                    const context = getContext("2d")
                    context.strokeStyle = "white"
                    context.lineWidth = 2.2
                    context.lineCap = "round"
                    context.lineJoin = "round"
                    context.beginPath()
                    context.moveTo(width * 0.28, height * 0.52)
                    context.lineTo(width * 0.44, height * 0.68)
                    context.lineTo(width * 0.74, height * 0.36)
                    context.stroke()
                }
            }
            Text {
                anchors.centerIn: parent
                visible: !capsule.saved
                text: "!"
                color: "white"
                font.pixelSize: 14
                font.bold: true
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                objectName: "label"
                text: capsule.notice === "unavailable" ? "Dictation unavailable"
                    : capsule.saved ? "Copied to Clipboard" : "Copied to Clipboard, not saved"
                color: "white"
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Text {
                objectName: "detail"
                visible: capsule.detail.length > 0
                // Long reasons (a path, an error) wrap instead of widening the notice past the screen.
                width: Math.min(implicitWidth, 420)
                text: capsule.detail
                color: "white"
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }
}
