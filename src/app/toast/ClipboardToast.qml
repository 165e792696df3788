import QtQuick

// The capsule: a green check mark and "Copied to Clipboard", 24 px of margin left and right,
// 14 px above and below, 8 px between the two.
Rectangle {
    id: capsule
    implicitWidth: row.implicitWidth + 48
    implicitHeight: row.implicitHeight + 28
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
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
            color: "#34C759"

            Canvas {
                anchors.fill: parent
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
        }

        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: "Copied to Clipboard"
            color: "white"
            font.pixelSize: 14
            font.weight: Font.Medium
        }
    }
}
