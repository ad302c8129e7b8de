import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix.Modes
import Orvix.Settings

// A mode's own settings under its name and instructions: first only "Other Settings"; once opened, the
// "Recording & Transcription" and "Output" cards. Every control writes the screen's working copy (`section`).
ColumnLayout {
    id: sectionView
    objectName: "modeSettingsSection"

    required property ModeSettingsSection section
    readonly property ModeModelSelection models: section.models

    spacing: 16

    function hex(color) {
        return String(color).replace("#", "")
    }

    component Card: Rectangle {
        default property alias rows: cardColumn.data
        property string title
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 32
        radius: 10
        color: Theme.sectionBackground
        border.width: 1
        border.color: Theme.sectionBorder
        ColumnLayout {
            id: cardColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16
            Text {
                text: parent.parent.title
                font: Theme.headlineFont
                color: Theme.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
    }
    component Hint: Text {
        Layout.preferredWidth: 300
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        font: Theme.captionFont
        color: Theme.secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component RowDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 8
        implicitHeight: 1
        color: Theme.separator
    }
    component OptionSwitch: OrvixSwitch {
        property string accessibleName
        property bool value
        signal requested(bool on)
        checked: value
        padding: 0
        Accessible.role: Accessible.CheckBox
        Accessible.name: accessibleName
        onToggled: {
            const on = checked
            checked = Qt.binding(() => value)
            requested(on)
        }
    }

    // "Other Settings": opens the cards for the rest of the page's life. Opened by the keys (Return or Space), it
    // hands the keyboard to the first control of the cards, as it goes away itself: the keys go on from there.
    Item {
        id: otherSettings
        objectName: "otherSettingsButton"
        visible: !sectionView.section.showAdvancedSettings
        Layout.fillWidth: true
        implicitHeight: 56
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Other Settings")
        Accessible.onPressAction: sectionView.section.expand()
        function openByKeys() {
            sectionView.section.expand()
            language.forceActiveFocus(Qt.TabFocusReason)
        }
        Keys.onSpacePressed: openByKeys()
        Keys.onReturnPressed: openByKeys()
        Keys.onEnterPressed: openByKeys()
        HoverHandler { id: otherHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: sectionView.section.expand() }
        FocusRing {
            shown: otherSettings.activeFocus
            cornerRadius: 10
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: otherHover.hovered ? (Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)) : Theme.sectionBackground
            border.width: 1
            border.color: Theme.sectionBorder
            Behavior on color { enabled: Theme.animationsEnabled; ColorAnimation { duration: 150 } }
        }
        RowLayout {
            anchors.fill: parent
            anchors.margins: 16
            Text {
                Layout.fillWidth: true
                text: qsTr("Other Settings")
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.primary
            }
            Image {
                source: "image://symbol/chevron.right?color=" + sectionView.hex(Theme.primary)
                sourceSize: Qt.size(16, 16)
            }
        }
    }

    RowLayout {
        visible: sectionView.section.showAdvancedSettings
        spacing: 8
        Image {
            source: "image://symbol/gear?color=" + sectionView.hex(Theme.primary)
            sourceSize: Qt.size(20, 20)
        }
        Text {
            text: qsTr("Settings")
            font: Theme.title2Font
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Card {
        visible: sectionView.section.showAdvancedSettings
        title: qsTr("Recording & Transcription")

        SettingsControlRow {
            Layout.fillWidth: true
            title: qsTr("Transcription language")
            description: qsTr("Choose the language used for speech recognition.")
            trailingWidth: 300
            OrvixComboBox {
                id: language
                objectName: "modeLanguagePicker"
                width: 300
                model: sectionView.section.languageEntries
                textRole: "text"
                currentIndex: sectionView.section.languageIndex
                Accessible.role: Accessible.ComboBox
                Accessible.name: qsTr("Transcription language")
                onActivated: index => {
                    sectionView.section.chooseLanguage(index)
                    currentIndex = Qt.binding(() => sectionView.section.languageIndex)
                }
            }
        }
        RowDivider {}
        SettingsControlRow {
            Layout.fillWidth: true
            title: qsTr("Prefer live preview")
            description: qsTr("Show text while you speak for this mode when the selected voice model supports it.")
            trailingWidth: 300
            OptionSwitch {
                anchors.right: parent.right
                visible: sectionView.models.streamingSupported || !sectionView.models.hasSTTModel
                enabled: sectionView.models.streamingSupported
                accessibleName: qsTr("Prefer live preview")
                value: sectionView.section.enableStreaming
                onRequested: on => sectionView.section.enableStreaming = on
            }
            Hint {
                objectName: "streamingHint"
                anchors.right: parent.right
                width: 300
                visible: !sectionView.models.streamingSupported && sectionView.models.hasSTTModel
                text: qsTr("Choose a different voice model to use this option.")
            }
        }
        RowDivider {}
        SettingsControlRow {
            Layout.fillWidth: true
            title: qsTr("Speaker labels")
            description: qsTr("Identify different speakers in the transcription.")
            trailingWidth: 300
            OptionSwitch {
                anchors.right: parent.right
                visible: sectionView.models.diarizationSupported || !sectionView.models.hasSTTModel
                enabled: sectionView.models.diarizationSupported
                accessibleName: qsTr("Speaker labels")
                value: sectionView.section.identifySpeakers
                onRequested: on => sectionView.section.identifySpeakers = on
            }
            Hint {
                objectName: "speakerLabelsHint"
                anchors.right: parent.right
                width: 300
                visible: !sectionView.models.diarizationSupported && sectionView.models.hasSTTModel
                text: qsTr("Choose a different voice model to use this option.")
            }
        }
        RowDivider {}
        SettingsControlRow {
            Layout.fillWidth: true
            title: qsTr("Record system audio")
            description: qsTr("Include audio playing from your device.")
            trailingWidth: 300
            OptionSwitch {
                anchors.right: parent.right
                accessibleName: qsTr("Record system audio")
                value: sectionView.section.recordDeviceOutput
                onRequested: on => sectionView.section.recordDeviceOutput = on
            }
        }
    }

    Card {
        visible: sectionView.section.showAdvancedSettings
        title: qsTr("Output")

        SettingsControlRow {
            Layout.fillWidth: true
            title: qsTr("Insert text automatically")
            description: qsTr("Paste the transcription into the active text field.")
            trailingWidth: 300
            OptionSwitch {
                anchors.right: parent.right
                accessibleName: qsTr("Insert text automatically")
                value: sectionView.section.autoPaste
                onRequested: on => sectionView.section.autoPaste = on
            }
        }
        SettingsControlRow {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            title: qsTr("Submit automatically")
            description: qsTr("Press Return after inserting text.")
            trailingWidth: 300
            OptionSwitch {
                anchors.right: parent.right
                visible: sectionView.section.autoPaste
                accessibleName: qsTr("Submit automatically")
                value: sectionView.section.autoSubmit
                onRequested: on => sectionView.section.autoSubmit = on
            }
            Hint {
                anchors.right: parent.right
                width: 300
                visible: !sectionView.section.autoPaste
                text: qsTr("Turn on Insert Text Automatically to use this option.")
            }
        }
        RowDivider {}
        SettingsControlRow {
            Layout.fillWidth: true
            title: qsTr("Recording shortcut")
            description: qsTr("Start recording with a custom keyboard shortcut.")
            trailingWidth: 300
            GlobalShortcutRecorderField {
                objectName: "modeShortcutRecorder"
                anchors.right: parent.right
                accessibleName: qsTr("Recording shortcut")
                shortcut: sectionView.section.shortcut
                owner: sectionView.section.shortcutOwner
                onRecorded: value => sectionView.section.setShortcut(value)
                onCleared: sectionView.section.clearShortcut()
            }
        }
        RowDivider {}
        CompletionCommandSettingsRow {
            id: commandRow
            Layout.fillWidth: true
            commandTemplate: sectionView.section.completionCommand
            shell: sectionView.section.loginShell
            isInitiallyExpanded: false
            onCommandTemplateEdited: text => sectionView.section.completionCommand = text
            Component.onCompleted: sectionView.section.attachCompletionRow(rowModel)
        }
        Text {
            Layout.fillWidth: true
            visible: text.length > 0
            text: sectionView.section.completionCommandMessage
            wrapMode: Text.Wrap
            font: Theme.captionFont
            color: Theme.red
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        RowDivider {}
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    RowLayout {
                        spacing: 8
                        Text {
                            text: qsTr("AI model")
                            font.weight: Font.Medium
                            color: Theme.primary
                        }
                        Rectangle {
                            objectName: "aiModelNotUsedBadge"
                            visible: !sectionView.section.hasValidInstructions
                            implicitWidth: badgeText.implicitWidth + 16
                            implicitHeight: badgeText.implicitHeight + 6
                            radius: height / 2
                            color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.12)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: badgeText.text
                            Text {
                                id: badgeText
                                anchors.centerIn: parent
                                text: qsTr("Not used")
                                font.pixelSize: Theme.captionFont.pixelSize
                                font.weight: Font.Medium
                                color: Theme.secondary
                            }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: sectionView.section.hasValidInstructions ? qsTr("Used to refine and format your transcription.")
                                                                       : qsTr("Used only when instructions are added.")
                        wrapMode: Text.Wrap
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                }
                ModeModelPicker {
                    objectName: "aiModelPicker"
                    selection: sectionView.models
                    kind: "llm"
                    accessibleName: qsTr("AI model")
                    enabled: sectionView.section.hasValidInstructions
                    opacity: enabled ? 1.0 : 0.6
                }
            }
            RowDivider {}
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        text: qsTr("Voice model")
                        font.weight: Font.Medium
                        color: Theme.primary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Used to convert speech into text.")
                        wrapMode: Text.Wrap
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                }
                ModeModelPicker {
                    objectName: "voiceModelPicker"
                    selection: sectionView.models
                    kind: "stt"
                    accessibleName: qsTr("Voice model")
                }
            }
        }
    }

    // The card of the model under the pointer, beside its entry; it never takes the pointer.
    FloatingPanelPresentation {
        isPresented: sectionView.models.showsSpecCard
        contentRect: sectionView.models.specRect
        configuration: FloatingPanelSettings {
            positioningMode: FloatingPanelSettings.Custom
            customPosition: Qt.point(sectionView.models.specRect.x, sectionView.models.specRect.y)
            isMovable: false
            ignoresMouseEvents: true
            hasShadow: true
            windowLevel: 3
            closeOnResignMain: true
        }
        content: Component {
            Rectangle {
                objectName: "modeModelSpecCard"
                readonly property var card: sectionView.models.specCard
                radius: 8
                color: Theme.windowBackground
                border.width: 1
                border.color: Theme.separator
                Accessible.role: Accessible.ToolTip
                Accessible.name: card.name || ""
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        text: parent.parent.card.name || ""
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    Text {
                        text: (parent.parent.card.provider || "") + "  ·  " + (parent.parent.card.accessText || "")
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        text: parent.parent.card.description || (parent.parent.card.capabilities || []).join("  ·  ")
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                }
            }
        }
    }
}
