import QtQuick
import OrvixUI

// One statistic as a symbol beside its value and a short label under it. The value is shown as given, on one
// line of a fixed width (`valueWidth`), so the item keeps its width whatever the figure; a longer value is cut
// at its end. A label wider than the value's line widens the item.
Item {
    id: stat

    property string icon
    property string value
    property string label
    property real valueWidth: 44

    implicitWidth: line.implicitWidth + 16
    implicitHeight: line.implicitHeight
    // Given less room than it needs, the item cuts what does not fit.
    clip: width < implicitWidth

    Accessible.role: Accessible.StaticText
    Accessible.name: value + " " + label

    Row {
        id: line
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Image {
            objectName: "statIcon"
            anchors.verticalCenter: parent.verticalCenter
            source: stat.icon.length > 0
                    ? "image://symbol/" + stat.icon + "?color=" + String(Theme.secondary).replace("#", "")
                      + "&weight=medium"
                    : ""
            sourceSize: Qt.size(12, 12)
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "statValue"
                width: stat.valueWidth
                text: stat.value
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                // The system font's digits are all one width, so a changing figure keeps its place.
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                objectName: "statLabel"
                text: stat.label
                textFormat: Text.PlainText
                maximumLineCount: 1
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Theme.secondary
            }
        }
    }
}
