import QtQuick
import QtQuick.Layouts

// The setup window: what the application does with audio and the two permissions it needs.
Rectangle {
    id: root
    property QtObject vm
    color: Theme.windowBackground
    implicitWidth: 440
    implicitHeight: column.implicitHeight + 64

    // Anchored rather than laid out: a description that wrapped while the window opened narrower
    // than its content would leave a row layout with a stale height, and the icon and the button
    // below the middle of the text.
    component PermissionRow: Item {
        id: row
        property string icon
        property string title
        property string description
        property bool granted
        property bool grantable: !granted
        property string buttonTitle: "Grant"
        signal grant()
        Layout.fillWidth: true
        implicitWidth: iconBox.width + texts.implicitWidth + trailing.width + texts.anchors.leftMargin + texts.anchors.rightMargin
        implicitHeight: Math.max(texts.height, iconBox.height, trailing.height)
        Item {
            id: iconBox
            objectName: "rowIcon"
            width: 32
            height: 24
            anchors.left: parent.left
            anchors.verticalCenter: texts.verticalCenter
            SymbolImage { anchors.centerIn: parent; symbol: row.icon; tint: Theme.accent; pointSize: Theme.title2 + 3 }
        }
        Column {
            id: texts
            anchors.left: iconBox.right
            anchors.leftMargin: 12
            anchors.right: trailing.left
            anchors.rightMargin: trailing.width > 0 ? 12 : 0
            anchors.top: parent.top
            spacing: 2
            Text { text: row.title; font.pixelSize: Theme.headline; font.bold: true; color: Theme.primary }
            Text { width: texts.width; text: row.description; font.pixelSize: Theme.caption; color: Theme.secondary; wrapMode: Text.Wrap }
        }
        Item {
            id: trailing
            objectName: "rowAction"
            width: row.granted ? check.width : row.grantable ? grantButton.implicitWidth : 0
            height: row.granted ? check.height : row.grantable ? grantButton.implicitHeight : 0
            anchors.right: parent.right
            anchors.verticalCenter: texts.verticalCenter
            SymbolImage { id: check; anchors.centerIn: parent; visible: row.granted; symbol: "checkmark.circle.fill"; tint: "#34c759"; pointSize: Theme.title2 + 3 }
            VButton { id: grantButton; anchors.centerIn: parent; visible: row.grantable; text: row.buttonTitle; controlSize: "small"; onClicked: row.grant() }
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 32
        spacing: 20

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Welcome to Vantel"
            font.pixelSize: Theme.title
            font.bold: true
            color: Theme.primary
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: "Vantel uses your microphone and system audio to transcribe and summarize meetings. Everything is processed locally on your device."
                font.pixelSize: Theme.callout
                color: Theme.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: "Your recordings never leave your computer."
                font.pixelSize: Theme.callout
                font.bold: true
                color: Theme.primary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: "Permissions"
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.secondary
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: permissions.implicitHeight + 32
                radius: 12
                color: Theme.quaternary
                ColumnLayout {
                    id: permissions
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 16
                    PermissionRow {
                        objectName: "microphoneRow"
                        icon: "mic"
                        title: "Microphone"
                        description: root.vm.microphoneDescription
                        buttonTitle: root.vm.microphoneButton
                        granted: root.vm.microphoneGranted
                        onGrant: root.vm.grantMicrophone()
                    }
                    PermissionRow {
                        objectName: "accessibilityRow"
                        icon: "keyboard"
                        title: "Accessibility"
                        description: root.vm.accessibilityDescription
                        granted: root.vm.accessibilityGranted
                        grantable: root.vm.offersAccessibilityGrant
                        buttonTitle: root.vm.accessibilityButton
                        onGrant: root.vm.grantAccessibility()
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SymbolImage { Layout.alignment: Qt.AlignTop; symbol: "info.circle"; tint: Theme.secondary; pointSize: 12 }
            Text {
                Layout.fillWidth: true
                text: "Meeting recording starts automatically when an active call is detected. Please ensure all participants have consented to being recorded."
                font.pixelSize: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
        }

        Text {
            objectName: "tip"
            visible: root.vm.showsTip
            Layout.fillWidth: true
            text: "Tip: after enabling in System Settings, you may need to toggle the switch off and on."
            font.pixelSize: Theme.caption
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        VButton {
            objectName: "done"
            Layout.alignment: Qt.AlignHCenter
            text: "Done"
            prominent: true
            controlSize: "large"
            enabled: root.vm.doneEnabled
            onClicked: root.vm.done()
        }
    }
}
