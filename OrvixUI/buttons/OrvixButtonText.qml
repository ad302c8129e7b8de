import QtQuick

// The text label of the kit's push and toolbar buttons: the title exactly as given (never read as markup),
// 13 px medium, on one line. The button sets its colour.
Text {
    font.pixelSize: 13
    font.weight: Font.Medium
    textFormat: Text.PlainText
    maximumLineCount: 1
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
