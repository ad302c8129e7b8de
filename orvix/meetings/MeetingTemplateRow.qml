import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// One meeting type: its symbol, name, description when it has one and the summary of its template. A click edits
// it; the menu shown while the pointer is over the row duplicates it, and deletes it where that is allowed.
Item {
    id: row
    // A row of the host's meetingTypes: id, name, icon, description, showsDescription, subtitle, canDelete.
    property var meetingType: ({})
    readonly property bool isHovering: hover.hovered

    signal edit()
    signal duplicate()
    signal remove()

    objectName: "meetingTemplateRow-" + (meetingType.name || "")
    implicitHeight: layout.implicitHeight + 24
    activeFocusOnTab: true

    Accessible.role: Accessible.ListItem
    Accessible.name: meetingType.name || ""
    Accessible.description: meetingType.subtitle || ""
    Accessible.onPressAction: row.edit()
    Keys.onSpacePressed: row.edit()
    Keys.onReturnPressed: row.edit()

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    // A click on the menu button reaches this handler too: it opens the menu only.
    TapHandler {
        onTapped: eventPoint => {
            const onActions = actions.mapFromItem(row, eventPoint.position.x, eventPoint.position.y)
            if (actions.visible && actions.contains(onActions))
                return
            row.edit()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: row.isHovering ? (Theme.dark ? Qt.rgba(0.195, 0.195, 0.21, 1) : Qt.rgba(0.905, 0.915, 0.935, 1))
                              : "transparent"
    }
    FocusRing {
        shown: row.activeFocus
        cornerRadius: 0
    }

    RowLayout {
        id: layout
        x: 12
        y: 12
        width: row.width - 24
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Image {
                    source: "image://symbol/" + (row.meetingType.icon || "tag") + "?color="
                            + String(Theme.secondary).slice(1) + "&weight=medium"
                    sourceSize: Qt.size(14, 14)
                }
                Text {
                    Layout.fillWidth: true
                    text: row.meetingType.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.bodyFont.family
                    font.pixelSize: Theme.bodyFont.pixelSize
                    font.weight: Font.Medium
                    color: Theme.primary
                }
            }
            Text {
                Layout.fillWidth: true
                visible: row.meetingType.showsDescription === true
                text: row.meetingType.description || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.calloutFont
                color: Theme.secondary
            }
            Text {
                objectName: "meetingTemplateSubtitle"
                Layout.fillWidth: true
                text: row.meetingType.subtitle || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: Theme.captionFont
                color: Theme.secondary
            }
        }

        // Kept in the layout's place while hidden, so the text does not move as the pointer comes and goes; the
        // menu itself is in the accessibility tree only while shown.
        Item {
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            MenuIconLabel {
                id: actions
                objectName: "meetingTemplateActions"
                anchors.centerIn: parent
                visible: row.isHovering || row.openMenu !== null || row.activeFocus || activeFocus
                symbol: "ellipsis"
                tooltip: qsTr("Template actions")
                fontSize: 14
                buttonSize: 28
                outerPadding: 3
                hoverCornerRadius: 8
                onClicked: {
                    row.openMenu = actionsMenuComponent.createObject(row)
                    row.openMenu.popup(actions, 0, actions.height)
                }
            }
        }
    }

    // The menu is made when it opens and goes when it closes: a long list makes no menus it does not show.
    property var openMenu: null
    Component {
        id: actionsMenuComponent
        OrvixMenu {
            id: actionsMenu
            objectName: "meetingTemplateActionsMenu"
            background: Rectangle {
                implicitWidth: 160
                radius: 8
                color: Theme.controlBackground
                border.color: Theme.separator
            }
            onClosed: {
                row.openMenu = null
                actionsMenu.destroy()
            }
            OrvixMenuItem {
                text: qsTr("Duplicate")
                Accessible.name: text
                onTriggered: row.duplicate()
            }
            OrvixMenuItem {
                text: qsTr("Delete")
                enabled: row.meetingType.canDelete === true
                visible: enabled
                height: visible ? implicitHeight : 0
                Accessible.name: text
                onTriggered: row.remove()
            }
        }
    }
}
