import QtQuick
import QtQuick.Layouts

Text {
    Layout.fillWidth: true
    Layout.leftMargin: 36
    Layout.rightMargin: 36
    Layout.bottomMargin: 2
    font.pixelSize: Theme.caption2
    color: Theme.tertiary
    elide: Text.ElideMiddle
}
