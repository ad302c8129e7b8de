import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// Provider tiles, the colour picker, the completion command row, a transcript snippet, meeting dates and the
// ambient overlay, as the screens place them.
Column {
    id: section
    width: parent ? parent.width : 900
    spacing: 20

    Row {
        spacing: 10
        Repeater {
            model: ["apple-intelligence", "openai", "anthropic", "google", "openrouter", "kimi", "deepseek",
                    "groq", "cerebras", "elevenlabs", "deepgram", "orvix", "nvidia"]
            delegate: Column {
                required property string modelData
                spacing: 4
                AIProviderIconView { provider: modelData; size: 20 }
                AIProviderIconView { provider: modelData; size: 16 }
                AIProviderIconView { provider: modelData; size: 14 }
            }
        }
    }

    Row {
        spacing: 24
        ColorPickerView {
            colorHex: "#10B981"
            colorHexes: ["#3B82F6", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6", "#EC4899", "#14B8A6", "#6366F1",
                         "#F97316", "#84CC16", "#06B6D4", "#A855F7"]
            unavailableColorHexes: ["#EF4444"]
            onColorChosen: hex => colorHex = hex
        }
        Column {
            spacing: 4
            Label {
                color: Theme.primary
                text: MeetingListDates.text(new Date(2025, 2, 4, 14, 5), 45 * 60)
            }
            Label {
                color: Theme.primary
                text: MeetingListDates.text(new Date(2025, 2, 4, 23, 30), 90 * 60)
            }
        }
        TranscriptPreviewSnippetText {
            width: 420
            lineLimit: 2
            sourceText: "We met at the Café on Tuesday to go over the budget, and the café owner joined us."
            searchText: "cafe budget"
        }
    }

    Rectangle {
        width: Math.min(section.width, 640)
        height: completion.implicitHeight + 32
        radius: 10
        color: Theme.sectionBackground
        border.color: Theme.sectionBorder
        CompletionCommandSettingsRow {
            id: completion
            x: 16
            y: 16
            width: parent.width - 32
            shell: "/bin/bash"
            isInitiallyExpanded: true
            commandTemplate: "obsidian daily --append-content=\"$ORVIX_TRANSCRIPT_OUTPUT\""
            onCommandTemplateEdited: text => commandTemplate = text
        }
    }

    Rectangle {
        width: 320
        height: 120
        radius: 10
        color: Theme.sectionBackground
        border.color: Theme.sectionBorder
        AmbientIconOverlay {
            icon: "qrc:/OrvixUI/logos/AppIconNoBg.svg"
            iconSize: 18
            maxVisibleIcons: 12
        }
    }
}
