import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The window that drops down from the tray icon.
Rectangle {
    id: root
    property QtObject vm
    width: 220
    implicitWidth: 220
    implicitHeight: column.implicitHeight + 8
    color: Theme.windowBackground
    // Without a compositor there is no shadow: the edge keeps the window apart from a light one below.
    border.width: 1
    border.color: Theme.separator

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 4
        spacing: 0

        // Status header
        RowLayout {
            objectName: "statusHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            spacing: 6
            Rectangle { width: 8; height: 8; radius: 4; color: Theme.statusColor(root.vm.statusColor) }
            Text { text: root.vm.statusText; font.pixelSize: Theme.body; font.weight: Font.Medium; color: Theme.primary }
            Item { Layout.fillWidth: true }
        }

        // Models
        SectionDivider { visible: root.vm.showsModelSection }
        Repeater {
            // Rows are updated in place as their models progress; only rows that come or go are made.
            model: root.vm.modelRows
            delegate: ColumnLayout {
                id: modelRow
                required property string kind
                required property string title
                required property real progress
                required property string percent
                required property string message
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 3

                // Download
                RowLayout {
                    visible: modelRow.kind === "download"
                    Layout.fillWidth: true
                    Text { text: modelRow.title; font.pixelSize: Theme.caption; color: Theme.secondary }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: modelRow.percent
                        font.pixelSize: Theme.caption
                        color: Theme.secondary
                    }
                }
                ProgressBar {
                    visible: modelRow.kind === "download"
                    Layout.fillWidth: true
                    from: 0
                    to: 1.0
                    value: modelRow.progress
                    background: Rectangle { implicitHeight: 4; radius: 2; color: Theme.quaternary }
                    contentItem: Item {
                        Rectangle {
                            width: parent.width * (modelRow.progress > 1 ? 1 : modelRow.progress)
                            height: parent.height
                            radius: 2
                            color: Theme.accent
                        }
                    }
                }

                // Error
                RowLayout {
                    visible: modelRow.kind === "error"
                    spacing: 4
                    SymbolImage { symbol: "xmark.circle"; tint: "#ff3b30"; pointSize: 13 }
                    Text { text: modelRow.title || "Model error"; font.pixelSize: Theme.body; color: "#ff3b30" }
                }
                Text {
                    visible: modelRow.kind === "error"
                    Layout.fillWidth: true
                    text: modelRow.message
                    font.pixelSize: Theme.caption2
                    color: Theme.secondary
                    // Whole: the window grows with it.
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }

                // Preparing
                RowLayout {
                    visible: modelRow.kind === "preparing"
                    spacing: 6
                    BusyIndicator { implicitWidth: 14; implicitHeight: 14; padding: 0; running: visible }
                    Text { text: modelRow.title; font.pixelSize: Theme.caption; color: Theme.secondary }
                }
            }
        }

        // Permissions
        SectionDivider { visible: root.vm.permissionHint.title !== undefined }
        ColumnLayout {
            objectName: "permissionHint"
            visible: root.vm.permissionHint.title !== undefined
            Layout.fillWidth: true
            spacing: 4
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 2
                RowLayout {
                    spacing: 4
                    SymbolImage { symbol: root.vm.permissionHint.symbol || ""; tint: "#ff9500"; pointSize: 13 }
                    Text { text: root.vm.permissionHint.title || ""; font.pixelSize: Theme.body; color: "#ff9500" }
                }
                Text {
                    Layout.fillWidth: true
                    text: root.vm.permissionHint.explanation || ""
                    font.pixelSize: Theme.caption
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
            }
            MenuItemButton {
                symbol: root.vm.permissionHint.buttonSymbol || ""
                title: root.vm.permissionHint.buttonTitle || ""
                onClicked: root.vm.permissionHintAction()
            }
        }

        // Meeting
        SectionDivider { visible: root.vm.showsMeetingSection }
        MeetingStatusView {
            visible: root.vm.showsMeetingSection
            Layout.fillWidth: true
            vm: root.vm.meeting
        }

        // Location
        SectionDivider {}
        MenuItemButton {
            objectName: "changeLocation"
            symbol: "folder.badge.gearshape"
            title: "Change Location..."
            onClicked: root.vm.chooseMeetingsFolder()
        }
        CaptionLine { text: root.vm.locationCaption }

        // Hotkey
        SectionDivider { visible: root.vm.isRecordingHotkey }
        Loader {
            active: root.vm.isRecordingHotkey
            visible: active
            Layout.fillWidth: true
            sourceComponent: HotkeyRecorderView { vm: root.vm.hotkeyRecorder }
        }
        MenuItemButton {
            objectName: "changeHotkey"
            visible: !root.vm.isRecordingHotkey
            symbol: "keyboard"
            title: "Change Hotkey..."
            onClicked: root.vm.changeHotkey()
        }
        CaptionLine { visible: !root.vm.isRecordingHotkey; text: root.vm.hotkeyCaption }

        // Prompt
        SectionDivider {}
        MenuItemButton { objectName: "aiPrompt"; symbol: "text.bubble"; title: "AI Prompt"; onClicked: root.vm.showPrompt() }
        CaptionLine { visible: root.vm.hasPrompt; text: "Active" }

        SectionDivider {}
        MenuItemButton { symbol: "folder"; title: "Open Folder"; onClicked: root.vm.openMeetingsFolder() }

        SectionDivider {}
        MenuItemButton {
            objectName: "checkForUpdates"
            symbol: "arrow.triangle.2.circlepath"
            title: "Check for Updates..."
            enabled: root.vm.canCheckForUpdates
            onClicked: root.vm.checkForUpdates()
        }

        SectionDivider {}
        MenuItemButton { objectName: "quit"; title: "Quit Vantel"; onClicked: root.vm.quit() }

        Text {
            visible: root.vm.versionCaption.length > 0
            text: root.vm.versionCaption
            font.pixelSize: Theme.caption2
            color: Theme.tertiary
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 2
            Layout.bottomMargin: 4
        }
    }
}
