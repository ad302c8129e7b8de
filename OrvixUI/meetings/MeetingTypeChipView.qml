import QtQuick
import QtQuick.Layouts
import OrvixUI

// A capsule naming a meeting type: its symbol ("tag" without one) and its name on one line. The placeholder look
// dims the symbol and the name only; fill and outline stay.
Item {
    id: chip
    objectName: "meetingTypeChip"
    property string title
    property var icon: undefined
    property bool isPlaceholder: false
    readonly property bool isHovering: hover.hovered
    readonly property string symbolName: icon !== undefined && icon !== null && String(icon).length > 0
                                         ? String(icon) : "tag"
    readonly property color symbolColor: isPlaceholder
                                         ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b,
                                                   Theme.secondary.a * 0.7)
                                         : Theme.secondary
    readonly property color fillColor: Theme.dark
                                       ? (isHovering ? Qt.rgba(0.27, 0.27, 0.29, 1) : Qt.rgba(0.22, 0.22, 0.235, 1))
                                       : (isHovering ? Qt.rgba(0.905, 0.915, 0.93, 1) : Qt.rgba(0.94, 0.945, 0.955, 1))

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 12

    Accessible.role: Accessible.StaticText
    Accessible.name: title

    HoverHandler { id: hover }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: chip.fillColor
        border.width: 1
        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, chip.isHovering ? 0.14 : 0.08)
        Behavior on color {
            enabled: Theme.animationsEnabled
            ColorAnimation { duration: 140; easing.type: Easing.OutQuad }
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8

        Image {
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            source: "image://symbol/" + chip.symbolName + "?color=" + String(chip.symbolColor).slice(1) + "&weight=semibold"
            sourceSize: Qt.size(12, 12)
        }
        Text {
            Layout.fillWidth: true
            text: chip.title
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: chip.isPlaceholder ? Theme.secondary : Theme.primary
        }
    }
}
