import QtQuick
import QtQuick.Controls
import OrvixUI

// One card of Home's modes carousel: a click on it (Space or Return with the keyboard) makes its mode the one
// the next dictation uses; the pencil button in its corner opens the mode for editing. The active mode's card
// carries the accent and a check mark. Each of the two controls draws the kit's focus ring while it has the keyboard.
Item {
    id: card
    objectName: "homeModeCard"

    property var mode: ({})
    readonly property bool isActive: mode.isActive === true
    readonly property bool isHovered: hover.hovered

    signal editRequested()
    signal activateRequested()

    function choose() {
        if (!card.isActive)
            card.activateRequested()
    }

    implicitWidth: 100
    implicitHeight: 110
    scale: isActive ? 1.02 : 1
    Behavior on scale {
        enabled: Theme.animationsEnabled
        SpringAnimation { spring: 4; damping: 0.4 }
    }

    HoverHandler {
        id: hover
        cursorShape: card.isActive ? Qt.ArrowCursor : Qt.PointingHandCursor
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

    // The active mode's mark; nothing to press.
    Image {
        objectName: "homeModeCardActiveMark"
        visible: card.isActive
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.topMargin: 8
        anchors.leftMargin: 8
        source: Theme.symbolSource("checkmark.circle.fill", Theme.symbolTint(Theme.green), "regular")
        sourceSize: Qt.size(16, 16)
    }

    // The card itself chooses the mode.
    Item {
        id: chooseArea
        objectName: "homeModeCardChoose"
        anchors.fill: parent
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("%1 transcription mode").arg(card.mode.name)
        Accessible.description: card.isActive ? qsTr("The mode dictation uses") : qsTr("Use for dictation")
        Accessible.checkable: true
        Accessible.checked: card.isActive
        Accessible.onPressAction: card.choose()
        Keys.onReturnPressed: card.choose()
        Keys.onEnterPressed: card.choose()
        Keys.onSpacePressed: card.choose()
        TapHandler {
            // A tap on the edit button is the button's alone.
            onTapped: (eventPoint) => {
                const inEdit = editButton.mapFromItem(chooseArea, eventPoint.position)
                if (!editButton.contains(inEdit))
                    card.choose()
            }
        }
        // Inside the card's edge: the carousel clips at the first card's side.
        FocusRing {
            shown: chooseArea.activeFocus
            cornerRadius: 12
            gap: -3
        }
    }

    AbstractButton {
        id: editButton
        objectName: "homeModeCardEdit"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 5
        anchors.rightMargin: 5
        implicitWidth: 24
        implicitHeight: 24
        padding: 5
        focusPolicy: Qt.StrongFocus
        activeFocusOnTab: true
        // Always there, in the secondary colour until the pointer is on it; never fainter than that, which
        // would leave the pencil below the contrast a symbol needs.
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Edit %1 mode").arg(card.mode.name)
        Accessible.onPressAction: editButton.clicked()
        Keys.onReturnPressed: editButton.clicked()
        Keys.onEnterPressed: editButton.clicked()
        hoverEnabled: true

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        contentItem: Image {
            source: Theme.symbolSource("pencil", editButton.hovered ? Theme.accent : Theme.secondary, "medium")
            sourceSize: Qt.size(14, 14)
            width: 14
            height: 14
            fillMode: Image.PreserveAspectFit
        }

        background: Rectangle {
            radius: width / 2
            color: editButton.hovered ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.16)
                                      : "transparent"
            FocusRing {
                shown: editButton.visualFocus
                cornerRadius: parent.width / 2
            }
        }

        onClicked: card.editRequested()
    }
}
