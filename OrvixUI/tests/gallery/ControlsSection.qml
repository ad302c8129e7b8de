import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The application's own controls and views: the segmented picker in both variants, disclosure headers, the
// dropdown picker (its button, and its rows as the open list shows them), the arched marquee, the animated
// mesh backgrounds and the statistics strip. Each control writes back into the section's own state.
Column {
    id: controls
    objectName: "controlsSection"
    width: parent ? parent.width : 900
    spacing: 22

    property var modes: SegmentedPickerOptions.transcriptDisplayModes()
    property var mode: modes[0]
    property var lengths: SegmentedPickerOptions.summaryLengths()
    property var length: lengths[1]
    property bool advancedOpen: true
    property bool detailsOpen: false
    property var language: "English"
    readonly property var languages: ["English", "German", "French", "Japanese", "Spanish"]

    Row {
        spacing: 24
        CustomSegmentedPicker {
            accessibleName: qsTr("Display mode")
            variant: CustomSegmentedPicker.Primary
            options: controls.modes
            selection: controls.mode
            onActivated: option => controls.mode = option
        }
        CustomSegmentedPicker {
            accessibleName: qsTr("Length")
            variant: CustomSegmentedPicker.Secondary
            options: controls.lengths
            selection: controls.length
            onActivated: option => controls.length = option
        }
    }

    Column {
        width: 360
        spacing: 4
        DisclosureHeaderButton {
            width: parent.width
            title: qsTr("Advanced settings")
            isExpanded: controls.advancedOpen
            onToggled: controls.advancedOpen = !controls.advancedOpen
        }
        Text {
            visible: controls.advancedOpen
            text: qsTr("Shown while the section is open.")
            font: Theme.calloutFont
            color: Theme.secondary
        }
        DisclosureHeaderButton {
            width: parent.width
            title: qsTr("Details")
            isExpanded: controls.detailsOpen
            onToggled: controls.detailsOpen = !controls.detailsOpen
        }
    }

    Row {
        spacing: 24
        CustomPicker {
            accessibleName: qsTr("Language")
            items: controls.languages
            selectedItem: controls.language
            itemTooltip: item => item === "Japanese" ? qsTr("Needs the larger model") : ""
            label: Component {
                Label {
                    required property var modelData
                    text: modelData === undefined ? qsTr("Choose a language") : modelData
                    color: Theme.primary
                }
            }
            content: Component {
                Label { required property var modelData; text: modelData }
            }
            onActivated: item => controls.language = item
        }
        // The open list's rows: selected, hovered and plain.
        Rectangle {
            width: 250
            height: rows.implicitHeight + 8
            radius: 6
            color: VisualEffectStyle.fill(VisualEffect.Sidebar, Theme.dark)
            border.width: 1
            border.color: Theme.separator
            Column {
                id: rows
                y: 4
                width: parent.width
                spacing: 1
                Repeater {
                    model: controls.languages.slice(0, 4)
                    delegate: CustomPickerItem {
                        required property var modelData
                        required property int index
                        width: rows.width
                        item: modelData
                        isSelected: modelData === controls.language
                        isHovered: index === 2
                        accessibleName: modelData
                        content: Component { Label { required property var modelData; text: modelData } }
                    }
                }
            }
        }
    }

    Row {
        spacing: 16
        Rectangle {
            width: 420
            height: 120
            radius: 10
            color: "#1c1c22"
            clip: true
            MarqueeText {
                anchors.fill: parent
                text: qsTr("Speak anywhere and Orvix writes it down")
                speed: 12
            }
        }
        AnimatedMeshGradientBackground {
            width: 180
            height: 120
            subtle: false
            Text { x: 12; y: 12; text: qsTr("Colourful"); color: "white"; font: Theme.headlineFont }
        }
        AnimatedMeshGradientBackground {
            width: 180
            height: 120
            subtle: true
            Text { x: 12; y: 12; text: qsTr("Subtle"); color: "white"; font: Theme.headlineFont }
        }
    }

    Row {
        spacing: 0
        CompactStatItem { icon: "text.bubble"; value: "12.4K"; label: qsTr("words"); valueWidth: 44 }
        Rectangle { width: 1; height: 24; color: Theme.separator; anchors.verticalCenter: parent.verticalCenter }
        CompactStatItem { icon: "speedometer"; value: "142"; label: qsTr("WPM"); valueWidth: 44 }
        Rectangle { width: 1; height: 24; color: Theme.separator; anchors.verticalCenter: parent.verticalCenter }
        CompactStatItem { icon: "timer"; value: "3h"; label: qsTr("saved"); valueWidth: 44 }
    }
}
