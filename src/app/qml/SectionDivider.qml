import QtQuick
import QtQuick.Layouts

Item {
    Layout.fillWidth: true
    implicitHeight: 9
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.separator
    }
}
