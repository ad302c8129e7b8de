import QtQuick
import QtQuick.Layouts
import OrvixUI

// The meeting types as rows (a click edits one, a row's menu duplicates or deletes it), under the optional
// detection switch and the "Templates" header with New Template. It owns no data: everything goes to the host.
Item {
    id: list
    objectName: "meetingTemplatesList"
    property var host: null
    property bool showsAutomaticMeetingDetection: true
    property bool showsHeader: true
    property bool showsListContainer: true
    property real contentPadding: 20
    // The host builds its rows afresh on each read: read once for the list and every row's separator.
    readonly property var meetingTypes: host ? host.meetingTypes : []

    implicitHeight: content.implicitHeight + 2 * contentPadding

    ColumnLayout {
        id: content
        x: list.contentPadding
        y: list.contentPadding
        width: list.width - 2 * list.contentPadding
        spacing: 20

        EditorSectionCard {
            Layout.fillWidth: true
            visible: list.showsAutomaticMeetingDetection
            SettingsToggleRow {
                objectName: "automaticMeetingDetectionRow"
                title: qsTr("Automatic Meeting Detection")
                description: qsTr("Show a prompt to start recording when a meeting is detected.")
                isOn: list.host ? list.host.automaticMeetingDetection : false
                onToggled: value => list.host.automaticMeetingDetection = value
            }
        }

        EditorFreeformSection {
            Layout.fillWidth: true
            visible: list.showsHeader
            title: qsTr("Templates")
            description: qsTr("Manage the meeting types used for classification and notes generation.")
            trailingContent: OrvixButton {
                objectName: "newMeetingTemplateButton"
                style: "secondary"
                text: qsTr("New Template")
                label: Component {
                    RowLayout {
                        spacing: 6
                        Image {
                            source: "image://symbol/plus?color=" + String(Theme.primary).slice(1) + "&weight=medium"
                            sourceSize: Qt.size(13, 13)
                        }
                        Text {
                            text: qsTr("New Template")
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.primary
                        }
                    }
                }
                onClicked: list.host.presentNewTemplateEditor()
            }
            Loader {
                active: list.showsHeader
                sourceComponent: templateRows
            }
        }
        Loader {
            Layout.fillWidth: true
            active: !list.showsHeader
            sourceComponent: templateRows
        }
    }

    Component {
        id: templateRows
        Rectangle {
            objectName: "meetingTemplateRows"
            implicitHeight: rows.implicitHeight
            color: list.showsListContainer ? Theme.sectionBackground : "transparent"
            radius: list.showsListContainer ? 12 : 0
            border.width: list.showsListContainer ? 1 : 0
            border.color: Theme.sectionBorder
            clip: true
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Meeting templates")

            ColumnLayout {
                id: rows
                width: parent.width
                spacing: 0
                Repeater {
                    model: list.meetingTypes
                    delegate: ColumnLayout {
                        id: entry
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        MeetingTemplateRow {
                            Layout.fillWidth: true
                            meetingType: entry.modelData
                            onEdit: list.host.presentTemplateEditor(entry.index)
                            onDuplicate: list.host.presentDuplicateTemplateEditor(entry.index)
                            onRemove: list.host.deleteTemplate(entry.index)
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: Theme.separator
                            visible: entry.index < list.meetingTypes.length - 1
                        }
                    }
                }
            }
        }
    }
}
