import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The gallery's rows and pickers: settings rows, the segmented option field, editor sections, the glass
// capsule picker in each size and container style, and the icon picker. Each control writes back into the
// section's own state, as a screen's binding would.
Column {
    id: rowsSection
    objectName: "rowsSection"
    width: 760
    spacing: 24

    property bool detectMeetings: true
    property string tab: "notes"
    property var templateStyle: styles[0]
    property string icon: "mic"
    readonly property var styles: [
        {segmentTitle: qsTr("Structured"), segmentHelpText: qsTr("Headings and bullet points for each topic.")},
        {segmentTitle: qsTr("Narrative"), segmentHelpText: qsTr("Flowing paragraphs that follow the conversation.")}
    ]
    readonly property var tabs: [
        {value: "transcript", title: qsTr("Transcript")},
        {value: "notes", title: qsTr("Notes")},
        {value: "aiChat", title: qsTr("AI Chat")}
    ]

    Text {
        text: qsTr("Rows and pickers")
        font: Theme.titleFont
        color: Theme.primary
    }

    EditorSection {
        width: 480
        title: qsTr("Meetings")
        description: qsTr("How recordings of calls are noticed and written up.")
        ColumnLayout {
            spacing: 16
            SettingsToggleRow {
                Layout.fillWidth: true
                title: qsTr("Detect meetings automatically")
                description: qsTr("Offers to record when a call starts using the microphone.")
                isOn: rowsSection.detectMeetings
                onToggled: value => rowsSection.detectMeetings = value
            }
            SettingsToggleRow {
                Layout.fillWidth: true
                title: qsTr("Disabled switch")
                description: qsTr("Only the switch is dimmed.")
                isOn: false
                isEnabled: false
            }
            SettingsControlRow {
                Layout.fillWidth: true
                title: qsTr("Fixed-width control")
                trailingWidth: 140
                Rectangle {
                    implicitWidth: 90
                    implicitHeight: 22
                    radius: 4
                    color: Theme.inputBackground
                    border.color: Theme.inputBorder
                }
            }
            SegmentedOptionField {
                Layout.fillWidth: true
                title: qsTr("Template style")
                options: rowsSection.styles
                selection: rowsSection.templateStyle
                onActivated: option => rowsSection.templateStyle = option
            }
        }
    }

    EditorFreeformSection {
        width: 480
        title: qsTr("Ignored apps")
        description: qsTr("Meeting detection skips these apps.")
        EditorSectionCard {
            Text {
                text: qsTr("No apps ignored")
                font: Theme.bodyFont
                color: Theme.secondary
            }
        }
    }

    Grid {
        columns: 3
        columnSpacing: 16
        rowSpacing: 12
        Repeater {
            model: [
                {size: GlassCapsulePickerStyle.Regular, style: GlassCapsulePickerStyle.Glass},
                {size: GlassCapsulePickerStyle.Regular, style: GlassCapsulePickerStyle.Subtle},
                {size: GlassCapsulePickerStyle.Regular, style: GlassCapsulePickerStyle.None},
                {size: GlassCapsulePickerStyle.Compact, style: GlassCapsulePickerStyle.Glass},
                {size: GlassCapsulePickerStyle.Compact, style: GlassCapsulePickerStyle.Subtle},
                {size: GlassCapsulePickerStyle.Compact, style: GlassCapsulePickerStyle.None}
            ]
            GlassCapsulePicker {
                required property var modelData
                size: modelData.size
                containerBackgroundStyle: modelData.style
                items: rowsSection.tabs
                selection: rowsSection.tab
                onActivated: value => rowsSection.tab = value
            }
        }
    }

    Rectangle {
        width: 300
        height: 400
        radius: 12
        color: Theme.windowBackground
        border.color: Theme.separator
        IconPicker {
            icon: rowsSection.icon
            onChosen: name => rowsSection.icon = name
        }
    }
}
