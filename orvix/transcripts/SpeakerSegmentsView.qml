import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix.Transcripts

// A transcript's speaker segments as editable rows under a header: the speaker count, and Select for the
// bulk edits (select all, clear, reassign to a speaker or a new one, merge adjacent segments of one speaker).
// The transcript page and the meeting page's transcript tab show it over their own SpeakerEditingModel.
Item {
    id: view
    required property SpeakerEditingModel editing
    property string editingSegmentId: ""

    function hex(c) { return String(c).replace("#", "") }

    // The window losing activation ends the hover over the rows.
    Connections {
        target: view.Window.window
        function onActiveChanged() {
            if (view.Window.window && !view.Window.window.active)
                view.editing.windowDeactivated(view.editingSegmentId)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "speakerSegmentsHeader"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            Label {
                visible: view.editing.hasSpeakerIdentification
                text: view.editing.speakerCountText
                font: Theme.caption2Font
                color: Theme.secondary
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                background: Rectangle { radius: height / 2; color: Qt.alpha(Theme.secondary, 0.08) }
            }
            Item { Layout.fillWidth: true }
            OrvixFlatButton {
                visible: !view.editing.isSelecting
                flat: true
                text: qsTr("Select")
                icon.source: "image://symbol/checkmark.circle?color=" + view.hex(Theme.primary)
                Accessible.name: text
                Tooltip.text: qsTr("Select multiple segments for bulk speaker edits")
                onClicked: view.editing.enterSelectionMode()
            }
            Label {
                visible: view.editing.isSelecting
                objectName: "segmentSelectionSummary"
                text: view.editing.selectionSummary
                font: Theme.captionFont
                color: Theme.secondary
            }
            OrvixFlatButton {
                visible: view.editing.isSelecting
                flat: true
                text: qsTr("Select All")
                Accessible.name: text
                onClicked: view.editing.selectAll()
            }
            OrvixFlatButton {
                visible: view.editing.isSelecting
                enabled: view.editing.selectedCount > 0
                flat: true
                text: qsTr("Clear")
                Accessible.name: text
                onClicked: view.editing.clearSelection()
            }
            OrvixFlatButton {
                visible: view.editing.isSelecting
                enabled: view.editing.selectedCount > 0
                flat: true
                text: qsTr("Reassign Speaker")
                icon.source: "image://symbol/person.crop.circle.badge.checkmark?color=" + view.hex(Theme.primary)
                Accessible.name: text
                Tooltip.text: qsTr("Assign all selected segments to a speaker")
                onClicked: reassignMenu.open()
                OrvixMenu {
                    id: reassignMenu
                    objectName: "reassignSpeakerMenu"
                    y: parent.height
                    OrvixMenuItem {
                        visible: view.editing.speakers.length === 0
                        height: visible ? implicitHeight : 0
                        enabled: false
                        text: qsTr("No speakers available")
                    }
                    Repeater {
                        model: view.editing.speakers
                        delegate: OrvixMenuItem {
                            required property var modelData
                            text: modelData.name
                            icon.source: "image://symbol/person.fill?color=" + view.hex(Theme.primary)
                            Accessible.name: modelData.name
                            onTriggered: view.editing.reassignSelection(modelData.id)
                        }
                    }
                    OrvixMenuSeparator {}
                    OrvixMenuItem {
                        text: qsTr("New Speaker")
                        icon.source: "image://symbol/plus?color=" + view.hex(Theme.primary)
                        Accessible.name: text
                        onTriggered: view.editing.reassignSelectionToNewSpeaker()
                    }
                }
            }
            OrvixFlatButton {
                visible: view.editing.isSelecting
                enabled: view.editing.canMerge
                flat: true
                text: qsTr("Merge Sections")
                Accessible.name: text
                Tooltip.text: qsTr("Merge adjacent selected segments with the same speaker")
                onClicked: view.editing.mergeSelectedSegments()
            }
            OrvixFlatButton {
                visible: view.editing.isSelecting
                flat: true
                text: qsTr("Done")
                Accessible.name: text
                onClicked: view.editing.leaveSelectionMode()
            }
        }

        ListView {
            id: list
            objectName: "speakerSegments"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 12
            clip: true
            reuseItems: false
            model: view.editing.rows
            ScrollBar.vertical: OrvixScrollBar {}
            footer: Item { height: 100 }
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Speaker segments")
            delegate: EditableSpeakerSegmentRow {
                required property var model
                width: ListView.view.width
                segment: model
                editing: view.editing
                onIsEditingChanged: view.editingSegmentId = isEditing ? model.id
                                                            : (view.editingSegmentId === model.id ? "" : view.editingSegmentId)
                onPickerRequested: id => picker.show(id)
            }
        }
    }

    SpeakerPickerSheet {
        id: picker
        editing: view.editing
    }
}
