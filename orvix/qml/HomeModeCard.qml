import QtQuick
import QtQuick.Controls
import OrvixUI

// One card of Home's modes carousel: a click opens the mode for editing; the corner button, shown under the
// pointer, makes it the mode the next dictation uses. The active mode's card carries the accent.
Item {
    id: card

    property var mode: ({})
    readonly property bool isActive: mode.isActive === true
    readonly property bool isHovered: hover.hovered || activateArea.activeFocus

    signal editRequested()
    signal activateRequested()

    implicitWidth: 100
    implicitHeight: 110
    scale: isActive ? 1.02 : 1
    Behavior on scale {
        enabled: Theme.animationsEnabled
        SpringAnimation { spring: 4; damping: 0.4 }
    }

    HoverHandler {
        id: hover
    }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 12
        color: Theme.sectionBackground
        border.width: card.isActive ? 2 : 1
        border.color: card.isActive ? Theme.accent
                                    : card.isHovered ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.5)
                                                     : Theme.sectionBorder

        Column {
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 8
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "image://symbol/" + card.mode.icon + "?color=" + (card.isActive ? Theme.accent : Theme.secondary)
                sourceSize: Qt.size(28, 28)
                width: 44
                height: 44
                fillMode: Image.Pad
            }
            Label {
                width: parent.width
                height: 36
                text: card.mode.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Theme.calloutFont.pixelSize
                font.weight: card.isActive ? Font.DemiBold : Font.Normal
                color: Theme.primary
            }
        }
    }

    Item {
        anchors.fill: parent
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("%1 transcription mode").arg(card.mode.name)
        Accessible.onPressAction: card.editRequested()
        Keys.onReturnPressed: card.editRequested()
        TapHandler {
            onTapped: card.editRequested()
        }
    }

    Item {
        id: activateArea
        // Shown under the pointer; always there for the keyboard and assistive technology.
        opacity: card.isHovered ? 1 : 0
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 5
        anchors.rightMargin: 5
        width: 24
        height: 24
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: card.isActive ? qsTr("%1 is active").arg(card.mode.name)
                                       : qsTr("Activate %1 mode").arg(card.mode.name)
        Accessible.onPressAction: if (!card.isActive) card.activateRequested()
        Keys.onSpacePressed: if (!card.isActive) card.activateRequested()
        scale: cornerHover.hovered && !card.isActive ? 1.15 : 1
        HoverHandler {
            id: cornerHover
            cursorShape: card.isActive ? Qt.ArrowCursor : Qt.PointingHandCursor
        }
        TapHandler {
            onTapped: if (!card.isActive) card.activateRequested()
        }
        Image {
            anchors.centerIn: parent
            source: card.isActive ? "image://symbol/checkmark.circle.fill?color=" + Theme.green
                                  : "image://symbol/circle?color=" + (cornerHover.hovered ? Theme.accent
                                    : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.5))
                                    + "&weight=medium"
            sourceSize: Qt.size(18, 18)
        }
    }
}
