import QtQuick
import QtQuick.Controls
import OrvixUI

// The small label of a transcript made at launch from a dictation that a crash or a kill cut off.
Label {
    text: qsTr("Recovered")
    font: Theme.captionFont
    color: Theme.orange
    leftPadding: 7
    rightPadding: 7
    topPadding: 1
    bottomPadding: 1
    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.12)
        border.color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.45)
        border.width: 1
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Recovered after an interruption")
}
