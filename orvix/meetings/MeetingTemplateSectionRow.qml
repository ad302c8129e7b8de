import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// One section of a structured template in the editor: a grip that drags it along the list (or moves it with the
// arrow keys and the accessibility actions), its heading, what it should contain, the warning of a half-filled
// section, and a remove button while the pointer is over the card. The texts are the caller's: typing reports
// them through `titleEdited` and `promptEdited`.
Item {
    id: sectionRow
    property ListView list: null
    property int row: 0
    property string sectionTitle
    property string sectionPrompt
    property string warning
    property bool canRemove: true
    readonly property bool isRowHovering: rowHover.hovered
    readonly property bool isHandleHovering: gripHover.hovered
    readonly property bool isDragging: drag.active
    // The pointer is on the grip or drags it: the page around must not scroll instead.
    readonly property bool holdsPointer: isHandleHovering || isDragging

    signal titleEdited(string value)
    signal promptEdited(string value)
    signal removeRequested()
    // To the row the section should end at.
    signal moveRequested(int to)

    function withAlpha(color, alpha) { return Qt.rgba(color.r, color.g, color.b, color.a * alpha) }

    objectName: "meetingTemplateSection-" + row
    implicitHeight: card.implicitHeight + 8
    z: isDragging ? 2 : 0

    HoverHandler { id: rowHover }

    Rectangle {
        id: card
        y: 4
        width: parent.width
        implicitHeight: Math.max(fields.implicitHeight + 12, 60)
        height: implicitHeight
        radius: 10
        color: Theme.sectionBackground
        border.width: sectionRow.isDragging ? 1.5 : 1
        border.color: sectionRow.isDragging ? sectionRow.withAlpha(Theme.accent, 0.7) : Theme.sectionBorder

        // The grip.
        Item {
            id: grip
            objectName: "meetingTemplateSectionGrip"
            x: 4
            y: 2
            width: 24
            height: card.height - 4
            activeFocusOnTab: true
            // A button to the bus (its "Press" gives it the keys), with the Increase and Decrease actions moving
            // the section down and up.
            Accessible.role: Accessible.Button
            Accessible.onPressAction: grip.forceActiveFocus()
            Accessible.name: qsTr("Reorder section %1").arg(sectionRow.sectionTitle.length > 0
                                                              ? sectionRow.sectionTitle : sectionRow.row + 1)
            Accessible.description: qsTr("Drag, or press the Up and Down arrow keys, to move the section")
            Accessible.onDecreaseAction: sectionRow.moveRequested(sectionRow.row - 1)
            Accessible.onIncreaseAction: sectionRow.moveRequested(sectionRow.row + 1)
            Keys.onUpPressed: sectionRow.moveRequested(sectionRow.row - 1)
            Keys.onDownPressed: sectionRow.moveRequested(sectionRow.row + 1)

            Rectangle {
                anchors.fill: parent
                radius: 8
                visible: sectionRow.isHandleHovering || sectionRow.isDragging || grip.activeFocus
                color: Theme.dark ? Qt.rgba(0.195, 0.195, 0.21, 1) : Qt.rgba(0.905, 0.915, 0.935, 1)
            }
            Grid {
                anchors.centerIn: parent
                columns: 2
                spacing: 3
                Repeater {
                    model: 6
                    Rectangle {
                        width: 3
                        height: 3
                        radius: 1.5
                        color: sectionRow.withAlpha(Theme.secondary, 0.9)
                    }
                }
            }
            HoverHandler {
                id: gripHover
                cursorShape: sectionRow.isDragging ? Qt.ClosedHandCursor : Qt.OpenHandCursor
            }
            DragHandler {
                id: drag
                target: null
                xAxis.enabled: false
                grabPermissions: PointerHandler.CanTakeOverFromAnything | PointerHandler.TakeOverForbidden
                cursorShape: Qt.ClosedHandCursor
                // Each step over another row moves the section there; the model's move keeps this row's item. The
                // drag starts past a threshold, so the place it starts at counts as a step too.
                function follow() {
                    if (!active || sectionRow.list === null)
                        return
                    const scene = centroid.scenePosition
                    const point = sectionRow.list.contentItem.mapFromItem(null, scene.x, scene.y)
                    const target = sectionRow.list.indexAt(10, point.y)
                    if (target >= 0 && target !== sectionRow.row)
                        sectionRow.moveRequested(target)
                }
                onActiveChanged: follow()
                onCentroidChanged: follow()
            }
        }

        ColumnLayout {
            id: fields
            x: 28 + 14
            y: 6
            width: card.width - x - 36
            spacing: 0

            MeetingTemplateSectionField {
                Layout.fillWidth: true
                TextField {
                    id: titleField
                    objectName: "meetingTemplateSectionTitle"
                    width: parent.width
                    placeholderText: qsTr("Section heading")
                    text: sectionRow.sectionTitle
                    font.family: Theme.bodyFont.family
                    font.pixelSize: Theme.bodyFont.pixelSize
                    font.weight: Font.Medium
                    color: Theme.primary
                    leftPadding: 0
                    rightPadding: 0
                    background: null
                    Accessible.name: qsTr("Heading of section %1").arg(sectionRow.row + 1)
                    onTextEdited: sectionRow.titleEdited(text)
                    Component.onCompleted: App.stopClipboardQuestions(titleField)
                    FocusRing {
                        shown: titleField.activeFocus
                        cornerRadius: 2
                    }
                }
            }
            MeetingTemplateSectionField {
                Layout.fillWidth: true
                MeetingTemplateTextBox {
                    objectName: "meetingTemplateSectionPrompt"
                    width: parent.width
                    framed: false
                    placeholder: qsTr("Describe what should go in this section")
                    accessibleName: qsTr("Instruction of section %1").arg(sectionRow.row + 1)
                    minimumLines: 2
                    maximumLines: 4
                    textFont: Theme.calloutFont
                    textColor: Theme.secondary
                    text: sectionRow.sectionPrompt
                    onEdited: value => sectionRow.promptEdited(value)
                }
            }
            Text {
                objectName: "meetingTemplateSectionWarning"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.bottomMargin: 4
                visible: text.length > 0
                text: sectionRow.warning
                wrapMode: Text.Wrap
                font: Theme.captionFont
                color: Theme.orange
            }
        }

        IconButton {
            objectName: "meetingTemplateSectionRemove"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 8
            anchors.rightMargin: 8
            symbol: "xmark"
            tooltip: qsTr("Remove section")
            fontSize: 11
            buttonSize: 18
            outerPadding: 1
            hoverCornerRadius: 6
            enabled: sectionRow.canRemove
            opacity: sectionRow.isRowHovering ? (enabled ? 1 : 0.4) : 0
            onClicked: if (sectionRow.canRemove) sectionRow.removeRequested()
        }
    }
}
