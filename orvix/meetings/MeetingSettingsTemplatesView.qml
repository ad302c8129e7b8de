import QtQuick
import QtQuick.Layouts
import OrvixUI

// What stands above the meeting types' rows: the optional detection switch and the "Templates" header with New
// Template, down to where the first row begins. The host view's list makes the rows under it, each as it scrolls
// into view. It owns no data: everything goes to the host.
Item {
    id: list
    objectName: "meetingTemplatesList"
    property var host: null
    property bool showsAutomaticMeetingDetection: true
    property bool showsHeader: true
    property real contentPadding: 20

    // The padding below the rows is the list's footer's.
    implicitHeight: content.implicitHeight + contentPadding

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
        }
        // With no header the rows follow the switch at the column's spacing: this marks where they begin.
        Item {
            visible: !list.showsHeader
            Layout.fillWidth: true
        }
    }
}
