import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The settings screen's Advanced section: the dictation's context sources, the default models, the on-device
// models, the providers' keys and configured models with the user's OpenAI-compatible endpoints, and the daily
// clean-up. Everything it changes is stored at once by App.aiSettings.
ColumnLayout {
    id: page
    objectName: "advancedSettingsPage"

    readonly property var model: App.aiSettings

    spacing: 24
    Component.onCompleted: model.appear()
    Component.onDestruction: model.disappear()

    function openPicker(kind) {
        model.openModelPicker(kind)
        pickerSheet.open()
    }

    // An empty configured list: what it would hold and the button that adds the first model.
    component NoConfiguredModels: ColumnLayout {
        id: empty
        property string symbol
        property string title
        property string description
        property string actionText
        signal action()
        Layout.fillWidth: true
        spacing: 8
        Item { Layout.fillHeight: true }
        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "image://symbol/" + empty.symbol + "?color=" + String(Theme.secondary).slice(1)
            sourceSize: Qt.size(28, 28)
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: empty.title
            font: Theme.headlineFont
            color: Theme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: empty.description
            wrapMode: Text.Wrap
            font: Theme.subheadlineFont
            color: Theme.secondary
        }
        OrvixButton {
            Layout.alignment: Qt.AlignHCenter
            style: "accent"
            text: empty.actionText
            onClicked: empty.action()
        }
        Item { Layout.fillHeight: true }
    }

    component SubHeader: RowLayout {
        property string symbol
        property string title
        spacing: 8
        Image {
            Layout.preferredWidth: 20
            source: "image://symbol/" + parent.symbol + "?color=" + Theme.secondary.toString().substring(1)
            sourceSize: Qt.size(16, 16)
        }
        Text {
            text: parent.title
            font: Theme.headlineFont
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    component RowDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        implicitHeight: 1
        color: Theme.separator
    }

    component ProviderPicker: RowLayout {
        id: providerPicker
        property string title
        property var providers: []
        property string selected
        signal chosen(string provider)
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: providerPicker.title
            font: Theme.bodyFont
            color: Theme.primary
        }
        OrvixComboBox {
            id: providerCombo
            objectName: "providerPicker " + providerPicker.title
            Layout.preferredWidth: 220
            model: providerPicker.providers
            textRole: "name"
            valueRole: "id"
            currentIndex: providerPicker.providers.findIndex(p => p.id === providerPicker.selected)
            Accessible.role: Accessible.ComboBox
            Accessible.name: providerPicker.title
            onActivated: index => {
                providerPicker.chosen(valueAt(index))
                currentIndex = Qt.binding(() => providerPicker.providers.findIndex(p => p.id === providerPicker.selected))
            }
        }
    }

    component ConfiguredModelRow: RowLayout {
        id: configuredRow
        property var row
        // Every row of the OpenAI-compatible list, and any other row whose model has its own endpoint.
        property bool showsEndpointBadge: row.usesCustomEndpoint === true
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 4
                Rectangle {
                    radius: 4
                    color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.2)
                    implicitWidth: tag.implicitWidth + 12
                    implicitHeight: tag.implicitHeight + 4
                    Text {
                        id: tag
                        anchors.centerIn: parent
                        text: configuredRow.row.providerName
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                }
                Text {
                    text: configuredRow.row.name
                    font: Theme.bodyFont
                    color: Theme.primary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                visible: configuredRow.row.usesCustomEndpoint && configuredRow.row.baseURL.length > 0
                text: configuredRow.row.baseURL
                font: Theme.captionFont
                color: Theme.secondary
            }
            RowLayout {
                visible: configuredRow.row.keyWarning.length > 0
                spacing: 4
                Image {
                    source: "image://symbol/exclamationmark.triangle.fill?color=" + Theme.orange.toString().substring(1)
                    sourceSize: Qt.size(11, 11)
                    Accessible.ignored: true
                }
                Text {
                    text: configuredRow.row.keyWarning
                    font: Theme.captionFont
                    color: Theme.orange
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        RowLayout {
            objectName: "customEndpointBadge"
            visible: configuredRow.showsEndpointBadge
            spacing: 4
            Image {
                source: "image://symbol/link?color=" + Theme.secondary.toString().substring(1)
                sourceSize: Qt.size(11, 11)
                Accessible.ignored: true
            }
            Text {
                text: qsTr("Custom endpoint")
                font: Theme.captionFont
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        IconButton {
            visible: configuredRow.row.usesCustomEndpoint
            symbol: "pencil"
            tooltip: qsTr("Edit %1").arg(configuredRow.row.name)
            onClicked: {
                page.model.beginEditingCustomModel(configuredRow.row.id)
                customSheet.open()
            }
        }
        IconButton {
            symbol: "trash"
            destructive: true
            tooltip: qsTr("Delete %1").arg(configuredRow.row.name)
            onClicked: {
                deleteDialog.modelId = configuredRow.row.id
                deleteDialog.open()
            }
        }
    }

    AISettingsSectionFrame {
        Layout.fillWidth: true
        symbol: "text.insert"
        title: qsTr("Dictation Context")
        subtitle: qsTr("Use text context sources to improve dictation results.")
        SettingsToggleRow {
            Layout.fillWidth: true
            title: qsTr("Use active app context")
            description: qsTr("Include surrounding text to improve dictation results.")
            isOn: page.model.captureFocusedInputContext
            onToggled: on => page.model.captureFocusedInputContext = on
        }
        RowDivider {}
        SettingsToggleRow {
            Layout.fillWidth: true
            title: qsTr("Use clipboard text")
            description: qsTr("Use recently copied text to improve transcription.")
            isOn: page.model.useClipboardContext
            onToggled: on => page.model.useClipboardContext = on
        }
        RowDivider {}
        SettingsToggleRow {
            Layout.fillWidth: true
            title: qsTr("Use selected text")
            description: qsTr("Use the text you’ve highlighted to improve transcription.")
            isOn: page.model.useSelectedTextContext
            onToggled: on => page.model.useSelectedTextContext = on
        }
    }

    AISettingsSectionFrame {
        Layout.fillWidth: true
        symbol: "sparkles"
        title: qsTr("Models")
        subtitle: qsTr("Choose the models used for transcription and AI improvements. You can change these later for specific modes.")
        AIModelPickerRow {
            Layout.fillWidth: true
            symbol: "brain"
            kind: "llm"
            title: qsTr("AI model")
            subtitle: qsTr("Used to refine and enhance your transcriptions.")
            models: page.model.llmModels
            selectedIndex: page.model.selectedLLMIndex
            placeholder: page.model.llmPlaceholder
            note: page.model.llmNote
            onChosen: index => page.model.chooseModel("llm", index)
        }
        RowDivider {}
        AIModelPickerRow {
            Layout.fillWidth: true
            symbol: "waveform"
            kind: "transcription"
            title: qsTr("Voice model")
            subtitle: qsTr("Used to convert your voice into text.")
            models: page.model.transcriptionModels
            selectedIndex: page.model.selectedTranscriptionIndex
            placeholder: page.model.transcriptionPlaceholder
            note: page.model.transcriptionNote
            onChosen: index => page.model.chooseModel("transcription", index)
        }
        RowDivider {}
        AIModelPickerRow {
            Layout.fillWidth: true
            symbol: "bubble.left.and.bubble.right"
            kind: "chat"
            title: qsTr("Chat model")
            subtitle: qsTr("Used to answer questions about your meetings and transcripts.")
            models: page.model.chatModels
            selectedIndex: page.model.selectedChatIndex
            placeholder: page.model.chatPlaceholder
            note: page.model.chatNote
            onChosen: index => page.model.chooseModel("chat", index)
        }
    }

    AISettingsSectionFrame {
        Layout.fillWidth: true
        objectName: "onDeviceModels"
        symbol: "cpu"
        title: qsTr("On-Device Models")
        subtitle: qsTr("Speech and language models that run entirely on your device.")
        contentSpacing: 8
        Text {
            visible: page.model.localModels.length === 0
            text: page.model.localModelsEmptyText
            font: Theme.calloutFont
            color: Theme.secondary
        }
        // Up and Down move from model to model, Home and End to the first and last; Return and Space download the
        // model of the row.
        ListKeyNavigation {
            id: localModelKeys
            view: localModels
        }
        Repeater {
            id: localModels
            model: page.model.localModels
            delegate: Item {
                id: localModelRow
                required property var modelData
                required property int index
                // The size line and the status line, shown and read out alike.
                readonly property string sizeText: modelData.size.length > 0
                    ? qsTr("%1 · %2 download").arg(modelData.languages).arg(modelData.size) : modelData.languages
                readonly property string statusText: modelData.isDownloading
                    ? qsTr("Downloading… %1%").arg(Math.floor(modelData.progress * 100)) : modelData.detail
                // Return and Space on the row do what its download button does; stopping, importing and deleting
                // are their buttons' alone.
                function activate() {
                    if (modelData.offersDownload)
                        App.localModelInstaller.download(modelData.id)
                }
                Layout.fillWidth: true
                implicitHeight: localModelColumn.implicitHeight
                activeFocusOnTab: true
                objectName: "localModelRow " + modelData.name
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name
                Accessible.description: [modelData.description, localModelRow.sizeText, localModelRow.statusText]
                    .filter(line => line.length > 0).join("\n")
                Accessible.onPressAction: localModelRow.activate()
                Keys.onReturnPressed: localModelRow.activate()
                Keys.onEnterPressed: localModelRow.activate()
                Keys.onSpacePressed: localModelRow.activate()
                Keys.onPressed: event => localModelKeys.handle(event, index)
                FocusRing {
                    shown: localModelRow.activeFocus
                    cornerRadius: 6
                }
                ColumnLayout {
                    id: localModelColumn
                    width: parent.width
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            RowLayout {
                                spacing: 6
                                Text {
                                    text: modelData.name
                                    font: Theme.bodyFont
                                    color: Theme.primary
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                text: modelData.description
                                wrapMode: Text.Wrap
                                font: Theme.captionFont
                                color: Theme.secondary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: localModelRow.sizeText
                                font: Theme.captionFont
                                color: Theme.secondary
                            }
                            Text {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: localModelRow.statusText
                                wrapMode: Text.Wrap
                                font: Theme.captionFont
                                color: modelData.installed ? Theme.green : (modelData.canRun ? Theme.secondary : Theme.orange)
                            }
                        }
                        ColumnLayout {
                            Layout.alignment: Qt.AlignTop | Qt.AlignRight
                            visible: modelData.offersDownload || modelData.offersRemoval
                            spacing: 6
                            // Made only for a model there is to download, so that no hidden "Download" stands on the bus.
                            Loader {
                                Layout.alignment: Qt.AlignRight
                                active: modelData.offersDownload
                                visible: active
                                sourceComponent: LocalModelDownloadButton {
                                    progress: modelData.progress
                                    isDownloading: modelData.isDownloading
                                    tooltip: qsTr("Download")
                                    accessibleName: qsTr("Download %1").arg(modelData.name)
                                    size: 34
                                    iconSize: 14
                                    onActivated: App.localModelInstaller.download(modelData.id)
                                }
                            }
                            // Made only while a download runs, so that no hidden "Cancel" stands on the bus.
                            Loader {
                                Layout.alignment: Qt.AlignRight
                                active: modelData.offersCancel
                                visible: active
                                sourceComponent: IconButton {
                                    symbol: "xmark"
                                    tooltip: qsTr("Cancel download")
                                    accessibleName: qsTr("Cancel the download of %1").arg(modelData.name)
                                    fontSize: 12
                                    buttonSize: 28
                                    outerPadding: 3
                                    hoverCornerRadius: 8
                                    onClicked: App.localModelInstaller.cancel(modelData.id)
                                }
                            }
                            Loader {
                                Layout.alignment: Qt.AlignRight
                                active: modelData.offersImport
                                visible: active
                                sourceComponent: IconButton {
                                    symbol: "folder"
                                    tooltip: qsTr("Import from a folder…")
                                    accessibleName: qsTr("Import %1 from a folder…").arg(modelData.name)
                                    fontSize: 14
                                    buttonSize: 28
                                    outerPadding: 3
                                    hoverCornerRadius: 8
                                    onClicked: App.localModelInstaller.importFromFolder(modelData.id)
                                }
                            }
                            // Made only for an installed model, so that no hidden "Delete" stands on the bus.
                            Loader {
                                Layout.alignment: Qt.AlignRight
                                active: modelData.offersRemoval
                                visible: active
                                sourceComponent: IconButton {
                                    symbol: "trash"
                                    tooltip: qsTr("Delete")
                                    accessibleName: qsTr("Delete %1").arg(modelData.name)
                                    fontSize: 14
                                    buttonSize: 28
                                    outerPadding: 3
                                    hoverCornerRadius: 8
                                    onClicked: deleteLocalModelDialog.ask(modelData.id, modelData.name, false)
                                }
                            }
                        }
                    }
                    RowDivider {
                        visible: index < page.model.localModels.length - 1
                    }
                }
            }
        }
        RowDivider {
            visible: page.model.showsLanguageModels
        }
        // The language models that write on the device: one row each, the chosen one marked; a checkpoint fetched
        // by hand comes in through the import button under them.
        ColumnLayout {
            objectName: "languageModels"
            visible: page.model.showsLanguageModels
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("Language models")
                font: Theme.bodyFont
                color: Theme.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Write, summarize and title without a provider key. The one in use answers whenever no provider is set up.")
                wrapMode: Text.Wrap
                font: Theme.captionFont
                color: Theme.secondary
            }
            // Up and Down move from model to model, Home and End to the first and last; Return and Space download
            // the row's model, or use it once it is installed.
            ListKeyNavigation {
                id: languageModelKeys
                view: languageModelRows
            }
            Repeater {
                id: languageModelRows
                model: page.model.languageModels
                delegate: Item {
                    id: languageModelRow
                    required property var modelData
                    required property int index
                    readonly property string sizeText: [modelData.size, modelData.memory]
                        .filter(part => part.length > 0).join(" · ")
                    function activate() {
                        if (modelData.offersDownload)
                            page.model.downloadLanguageModel(modelData.id)
                        else if (modelData.offersUse)
                            page.model.useLanguageModel(modelData.id)
                    }
                    Layout.fillWidth: true
                    implicitHeight: languageModelColumn.implicitHeight
                    activeFocusOnTab: true
                    objectName: "languageModelRow " + modelData.name
                    Accessible.role: Accessible.ListItem
                    Accessible.name: [modelData.name, modelData.isDefault ? qsTr("the default") : "",
                            modelData.inUse ? qsTr("in use") : ""].filter(part => part.length > 0).join(", ")
                    Accessible.description: [modelData.bestFor, languageModelRow.sizeText, modelData.detail]
                        .filter(line => line.length > 0).join("\n")
                    Accessible.onPressAction: languageModelRow.activate()
                    Keys.onReturnPressed: languageModelRow.activate()
                    Keys.onEnterPressed: languageModelRow.activate()
                    Keys.onSpacePressed: languageModelRow.activate()
                    Keys.onPressed: event => languageModelKeys.handle(event, index)
                    FocusRing {
                        shown: languageModelRow.activeFocus
                        cornerRadius: 6
                    }
                    ColumnLayout {
                        id: languageModelColumn
                        width: parent.width
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    spacing: 6
                                    Text {
                                        text: modelData.name
                                        font: Theme.bodyFont
                                        color: Theme.primary
                                    }
                                    Text {
                                        objectName: "languageModelDefault"
                                        visible: modelData.isDefault
                                        text: qsTr("Default")
                                        font: Theme.captionFont
                                        color: Theme.secondary
                                    }
                                    Text {
                                        objectName: "languageModelInUse"
                                        visible: modelData.inUse
                                        text: qsTr("In use")
                                        font: Theme.captionFont
                                        color: Theme.accent
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: modelData.bestFor
                                    wrapMode: Text.Wrap
                                    font: Theme.captionFont
                                    color: Theme.secondary
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: languageModelRow.sizeText
                                    font: Theme.captionFont
                                    color: Theme.secondary
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: modelData.detail
                                    wrapMode: Text.Wrap
                                    font: Theme.captionFont
                                    color: modelData.state === "failed" ? Theme.orange
                                        : (modelData.installed ? Theme.green : Theme.secondary)
                                }
                            }
                            RowLayout {
                                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                                spacing: 6
                                // Each made only when it applies, so that no hidden button stands on the bus.
                                Loader {
                                    active: modelData.offersUse
                                    visible: active
                                    sourceComponent: OrvixButton {
                                        objectName: "useLanguageModel"
                                        style: "secondary"
                                        text: qsTr("Use This One")
                                        accessibleName: qsTr("Use %1").arg(modelData.name)
                                        onClicked: page.model.useLanguageModel(modelData.id)
                                    }
                                }
                                Loader {
                                    active: modelData.offersDownload || modelData.isDownloading
                                    visible: active
                                    sourceComponent: LocalModelDownloadButton {
                                        progress: modelData.progress
                                        isDownloading: modelData.isDownloading
                                        tooltip: qsTr("Download")
                                        accessibleName: qsTr("Download %1").arg(modelData.name)
                                        size: 34
                                        iconSize: 14
                                        onActivated: page.model.downloadLanguageModel(modelData.id)
                                    }
                                }
                                Loader {
                                    active: modelData.offersCancel
                                    visible: active
                                    sourceComponent: IconButton {
                                        symbol: "xmark"
                                        tooltip: qsTr("Cancel download")
                                        accessibleName: qsTr("Cancel the download of %1").arg(modelData.name)
                                        fontSize: 12
                                        buttonSize: 28
                                        outerPadding: 3
                                        hoverCornerRadius: 8
                                        onClicked: page.model.cancelLanguageModelDownload(modelData.id)
                                    }
                                }
                                Loader {
                                    active: modelData.offersRemoval
                                    visible: active
                                    sourceComponent: IconButton {
                                        symbol: "trash"
                                        tooltip: qsTr("Delete")
                                        accessibleName: qsTr("Delete %1").arg(modelData.name)
                                        fontSize: 14
                                        buttonSize: 28
                                        outerPadding: 3
                                        hoverCornerRadius: 8
                                        onClicked: deleteLocalModelDialog.ask(modelData.id, modelData.name, true)
                                    }
                                }
                            }
                        }
                        RowDivider {
                            visible: index < page.model.languageModels.length - 1
                        }
                    }
                }
            }
            OrvixButton {
                objectName: "importLanguageModel"
                style: "secondary"
                text: qsTr("Import from Folder…")
                accessibleName: qsTr("Import a language model from a folder…")
                onClicked: page.model.importLanguageModel()
            }
        }
        RowDivider {}
        // How long a loaded model stays in memory without a recognition; the choices on a line of their own, so
        // that they never widen the card.
        ColumnLayout {
            objectName: "idleUnloadRow"
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: qsTr("Unload models when idle")
                font: Theme.bodyFont
                color: Theme.primary
            }
            Text {
                objectName: "idleUnloadText"
                Layout.fillWidth: true
                text: qsTr("Frees the memory of the speech and language models after this long without use. A model loads again as soon as it is needed: the speech model when you press the dictation shortcut, the language model when it is asked to write.")
                wrapMode: Text.Wrap
                font: Theme.captionFont
                color: Theme.secondary
            }
            SettingsSegments {
                objectName: "idleUnload"
                Layout.topMargin: 6
                accessibleName: qsTr("Unload models when idle")
                options: page.model.idleUnloadOptions
                selection: page.model.idleUnloadSelection
                onActivated: id => page.model.setIdleUnload(id)
            }
        }
    }

    AISettingsSectionFrame {
        Layout.fillWidth: true
        symbol: "key"
        title: qsTr("Custom Models")
        subtitle: qsTr("Connect your own provider to use custom models.")

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 24

            SubHeader {
                symbol: "brain"
                title: qsTr("AI Models")
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 16
                ProviderPicker {
                    Layout.fillWidth: true
                    title: qsTr("AI provider")
                    providers: page.model.llmProviders
                    selected: page.model.selectedLLMProvider
                    onChosen: provider => page.model.selectedLLMProvider = provider
                }
                APIKeyField {
                    Layout.fillWidth: true
                    visible: page.model.selectedLLMProvider !== "openai-compatible"
                    kind: "llm"
                    row: page.model.llmKeyRow
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    visible: page.model.selectedLLMProvider === "openai-compatible"
                             || page.model.showsConfiguredLLMModels
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Configured Models")
                            font: Theme.subheadlineFont
                            color: Theme.secondary
                        }
                        OrvixButton {
                            visible: page.model.selectedLLMProvider !== "openai-compatible"
                            objectName: "addLLMModel"
                            style: "accent"
                            text: qsTr("Add Model")
                            onClicked: page.openPicker("llm")
                        }
                        OrvixButton {
                            visible: page.model.selectedLLMProvider === "openai-compatible"
                            objectName: "addCustomModel"
                            style: "accent"
                            text: qsTr("Add Custom Model")
                            onClicked: {
                                page.model.beginAddingCustomModel()
                                customSheet.open()
                            }
                        }
                    }
                    Text {
                        visible: page.model.configuredLLMModels.length === 0
                                 && page.model.selectedLLMProvider === "openai-compatible"
                        text: qsTr("No AI Models. Add OpenAI-compatible models with your own endpoint.")
                        font: Theme.calloutFont
                        color: Theme.secondary
                    }
                    NoConfiguredModels {
                        visible: page.model.configuredLLMModels.length === 0
                                 && page.model.selectedLLMProvider !== "openai-compatible"
                        symbol: "brain"
                        title: qsTr("No AI Models")
                        description: qsTr("Add custom AI models to connect to your provider directly")
                        actionText: qsTr("Add AI Model")
                        onAction: page.openPicker("llm")
                    }
                    Repeater {
                        model: page.model.configuredLLMModels
                        delegate: ConfiguredModelRow {
                            required property var modelData
                            Layout.fillWidth: true
                            row: modelData
                            showsEndpointBadge: page.model.selectedLLMProvider === "openai-compatible"
                                                || modelData.usesCustomEndpoint === true
                        }
                    }
                }
            }
            RowDivider {}
            SubHeader {
                symbol: "waveform"
                title: qsTr("Voice Models")
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 16
                ProviderPicker {
                    Layout.fillWidth: true
                    title: qsTr("Voice provider")
                    providers: page.model.transcriptionProviders
                    selected: page.model.selectedTranscriptionProvider
                    onChosen: provider => page.model.selectedTranscriptionProvider = provider
                }
                APIKeyField {
                    Layout.fillWidth: true
                    kind: "transcription"
                    row: page.model.transcriptionKeyRow
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    visible: page.model.showsConfiguredTranscriptionModels
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Configured Models")
                            font: Theme.subheadlineFont
                            color: Theme.secondary
                        }
                        OrvixButton {
                            objectName: "addVoiceModel"
                            style: "accent"
                            text: qsTr("Add Model")
                            onClicked: page.openPicker("transcription")
                        }
                    }
                    NoConfiguredModels {
                        visible: page.model.configuredTranscriptionModels.length === 0
                        Layout.minimumHeight: 150
                        symbol: "waveform"
                        title: qsTr("No Voice Models")
                        description: qsTr("Add custom voice models to connect to your provider directly")
                        actionText: qsTr("Add Voice Model")
                        onAction: page.openPicker("transcription")
                    }
                    Repeater {
                        model: page.model.configuredTranscriptionModels
                        delegate: ConfiguredModelRow {
                            required property var modelData
                            Layout.fillWidth: true
                            row: modelData
                        }
                    }
                }
            }
        }
    }

    AISettingsSectionFrame {
        Layout.fillWidth: true
        symbol: "clock.arrow.circlepath"
        title: qsTr("History")
        subtitle: qsTr("Manage automatic cleanup of stored recordings and transcripts.")
        SettingsToggleRow {
            Layout.fillWidth: true
            title: qsTr("Automatically delete transcripts")
            description: qsTr("Permanently erase old recordings and transcripts every day.")
            isOn: page.model.automaticallyDeleteData
            onToggled: on => {
                if (on)
                    autoDeleteDialog.open()
                else
                    page.model.setAutomaticallyDeleteData(false)
            }
        }
    }

    CustomModelSheet {
        id: customSheet
    }

    ModelPickerSheet {
        id: pickerSheet
    }

    OrvixAlertDialog {
        id: deleteDialog
        objectName: "deleteModelDialog"
        property string modelId
        title: qsTr("Delete Model")
        message: deleteDialog.modelId.length > 0 ? page.model.deleteQuestion(deleteDialog.modelId) : ""
        acceptText: qsTr("Delete")
        acceptStyle: "destructive"
        rejectText: qsTr("Cancel")
        onAccepted: page.model.deleteConfiguredModel(deleteDialog.modelId)
    }

    // An on-device model's files are hundreds of megabytes to fetch again: its Delete asks first.
    OrvixAlertDialog {
        id: deleteLocalModelDialog
        objectName: "deleteLocalModelDialog"
        property string modelId
        property string modelName
        property bool isLanguageModel
        function ask(id, name, languageModel) {
            modelId = id
            modelName = name
            isLanguageModel = languageModel
            open()
        }
        title: qsTr("Delete Model")
        message: qsTr("Delete %1 from this computer? Its files are removed; you can download it again later.").arg(modelName)
        acceptText: qsTr("Delete")
        acceptStyle: "destructive"
        rejectText: qsTr("Cancel")
        onAccepted: {
            if (isLanguageModel)
                page.model.removeLanguageModel(modelId)
            else
                App.localModelInstaller.remove(modelId)
        }
    }

    OrvixAlertDialog {
        id: autoDeleteDialog
        objectName: "autoDeleteDialog"
        title: qsTr("Enable Auto-Delete?")
        message: qsTr("This will permanently delete all transcripts every day. This action cannot be undone. Are you sure you want to enable this?")
        acceptText: qsTr("Enable")
        acceptStyle: "destructive"
        rejectText: qsTr("Cancel")
        onAccepted: page.model.setAutomaticallyDeleteData(true)
    }
}
