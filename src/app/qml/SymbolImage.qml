import QtQuick

// A symbol by name, drawn in one colour.
Image {
    property string symbol
    property color tint: "black"
    property int pointSize: 16
    source: symbol.length > 0 ? "image://symbol/" + symbol + "?color=" + encodeURIComponent(tint.toString()) : ""
    sourceSize: Qt.size(pointSize, pointSize)
    width: pointSize
    height: pointSize
    fillMode: Image.PreserveAspectFit
}
