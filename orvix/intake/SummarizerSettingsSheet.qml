import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Intake
import Orvix.Settings

// The summarizer settings (App.summarizerSettings): the summary's length, the summary panels' column, the models
// and a custom system prompt, each stored as it changes. Done only closes the sheet.
Item {
    id: sheet

    property SummarizerSettingsModel model: null
    readonly property bool isOpen: dialog.visible

    readonly property var lengthOptions: [
        { title: qsTr("Short"), value: "short" },
        { title: qsTr("Medium"), value: "medium" },
        { title: qsTr("Long"), value: "long" },
        { title: qsTr("XXL"), value: "xxl" }
    ]
    readonly property var positionOptions: [
        { title: qsTr("Left"), icon: "inset.filled.lefthalf.rectangle", value: "left" },
        { title: qsTr("Center"), icon: "inset.filled.center.rectangle", value: "center" },
        { title: qsTr("Right"), icon: "inset.filled.righthalf.rectangle", value: "right" }
    ]

    function optionFor(options, value) {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === value)
                return options[i]
        }
        return null
    }

    function open() {
        if (model)
            model.appear()
        dialog.open()
    }

    component Card: Rectangle {
        default property alias content: cardColumn.data
        property alias spacing: cardColumn.spacing
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 32
        radius: 12
        color: Theme.sectionBackground
        border.color: Theme.sectionBorder
        border.width: 1
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
        }
    }

    component CardHeader: RowLayout {
        property string symbol
        property string title
        spacing: 8
        Image {
            source: "image://symbol/" + parent.symbol + "?weight=medium&color=" + Theme.secondary.toString().slice(1)
            sourceSize: Qt.size(14, 14)
            Accessible.ignored: true
        }
        Label {
            text: parent.title
            font: Theme.headlineFont
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Dialog {
        id: dialog
        objectName: "summarizerSettingsSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 540
        height: Math.min(620, parent ? parent.height - 40 : 620)
        modal: true
        Overlay.modal: ModalDim {}
        padding: 0
        closePolicy: Popup.CloseOnEscape

        background: Rectangle {
            color: Theme.windowBackground
            radius: 10
            border.color: Theme.sectionBorder
        }

        header: ColumnLayout {
            spacing: 2
            Label {
                Layout.topMargin: 16
                Layout.leftMargin: 20
                text: qsTr("Summarizer Settings")
                font: Theme.headlineFont
                color: Theme.primary
            }
            Label {
                Layout.leftMargin: 20
                Layout.bottomMargin: 4
                text: qsTr("Tune how summaries are generated and where they appear.")
                font: Theme.captionFont
                color: Theme.secondary
            }
        }

        contentItem: OrvixScrollView {
            id: scroller
            Accessible.role: Accessible.Dialog
            Accessible.name: qsTr("Summarizer Settings")
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                id: sheetColumn
                width: scroller.availableWidth - 40
                x: 20
                y: 20
                spacing: 16

                Card {
                    CardHeader {
                        symbol: "text.justify.left"
                        title: qsTr("Summary Length")
                    }
                    Label {
                        text: qsTr("Controls how detailed the summary will be.")
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                    CustomSegmentedPicker {
                        objectName: "summaryLengthPicker"
                        accessibleName: qsTr("Summary Length")
                        variant: CustomSegmentedPicker.Secondary
                        options: sheet.lengthOptions
                        selection: sheet.model ? sheet.optionFor(sheet.lengthOptions, sheet.model.summaryLength) : null
                        onActivated: option => sheet.model.summaryLength = option.value
                    }
                }

                Card {
                    CardHeader {
                        symbol: "rectangle.split.3x1"
                        title: qsTr("Window Position")
                    }
                    Label {
                        text: qsTr("Sets where the summary panel appears on screen.")
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                    CustomSegmentedPicker {
                        objectName: "windowPositionPicker"
                        accessibleName: qsTr("Window Position")
                        variant: CustomSegmentedPicker.Secondary
                        options: sheet.positionOptions
                        selection: sheet.model ? sheet.optionFor(sheet.positionOptions, sheet.model.windowPosition) : null
                        onActivated: option => sheet.model.windowPosition = option.value
                    }
                }

                Card {
                    spacing: 10
                    DisclosureHeaderButton {
                        objectName: "summarizerAdvancedSettings"
                        Layout.fillWidth: true
                        title: qsTr("Advanced Settings")
                        isExpanded: sheet.model !== null && sheet.model.showAdvancedSettings
                        onToggled: sheet.model.showAdvancedSettings = !sheet.model.showAdvancedSettings
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        visible: sheet.model !== null && sheet.model.showAdvancedSettings
                        spacing: 16

                        AIModelPickerRow {
                            Layout.fillWidth: true
                            symbol: "brain"
                            kind: "llm"
                            title: qsTr("AI Model")
                            subtitle: qsTr("Used to generate and format the summary.")
                            models: App.aiSettings.llmModels
                            selectedIndex: sheet.model ? sheet.model.selectedLLMIndex : -1
                            placeholder: sheet.model ? sheet.model.llmPlaceholder : ""
                            note: sheet.model ? sheet.model.llmNote : ""
                            onChosen: index => sheet.model.chooseModel("llm", index)
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.leftMargin: 8
                            implicitHeight: 1
                            color: Theme.separator
                        }
                        AIModelPickerRow {
                            Layout.fillWidth: true
                            symbol: "waveform"
                            kind: "transcription"
                            title: qsTr("Voice Model")
                            subtitle: qsTr("Used to transcribe audio before summarization.")
                            models: App.aiSettings.transcriptionModels
                            selectedIndex: sheet.model ? sheet.model.selectedSTTIndex : -1
                            placeholder: sheet.model ? sheet.model.sttPlaceholder : ""
                            note: sheet.model ? sheet.model.sttNote : ""
                            onChosen: index => sheet.model.chooseModel("transcription", index)
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.leftMargin: 8
                            implicitHeight: 1
                            color: Theme.separator
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            Label {
                                text: qsTr("Custom System Prompt")
                                font: Theme.headlineFont
                                color: Theme.primary
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: Math.max(140, promptField.implicitHeight)
                                radius: 12
                                color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.06)
                                FocusRing {
                                    shown: promptField.activeFocus
                                    cornerRadius: 12
                                }
                                TextArea {
                                    id: promptField
                                    objectName: "summarizerPrompt"
                                    anchors.fill: parent
                                    padding: 10
                                    wrapMode: TextEdit.Wrap
                                    background: null
                                    placeholderText: qsTr("Optional. The transcript and context will be provided automatically.")
                                    text: sheet.model ? sheet.model.customPrompt : ""
                                    Accessible.role: Accessible.EditableText
                                    Accessible.name: qsTr("Custom System Prompt")
                                    Component.onCompleted: App.stopClipboardQuestions(promptField)
                                    onTextChanged: {
                                        if (sheet.model && text !== sheet.model.customPrompt)
                                            sheet.model.customPrompt = text
                                    }
                                }
                            }
                            Label {
                                objectName: "summarizerPromptMessage"
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: sheet.model ? sheet.model.promptMessage : ""
                                wrapMode: Text.Wrap
                                font: Theme.captionFont
                                color: Theme.red
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Label {
                                Layout.fillWidth: true
                                text: qsTr("Leave blank to use the default summarization prompt.")
                                wrapMode: Text.Wrap
                                font: Theme.captionFont
                                color: Theme.secondary
                            }
                        }
                    }
                }
                Item {
                    implicitHeight: 4
                }
            }
        }

        // A control that the keyboard reaches below or above the visible part (the prompt, under the opened
        // advanced settings) is scrolled into view.
        FocusReveal {
            flickable: scroller.contentItem
            content: sheetColumn
        }

        footer: RowLayout {
            Item {
                Layout.fillWidth: true
            }
            OrvixButton {
                objectName: "summarizerSettingsDone"
                style: "primary"
                text: qsTr("Done")
                Layout.rightMargin: 16
                Layout.bottomMargin: 12
                Layout.topMargin: 8
                onClicked: dialog.close()
            }
        }
    }
}
