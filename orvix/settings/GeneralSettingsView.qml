import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The General section: language, appearance, local files, startup and updates.
ColumnLayout {
    id: page
    objectName: "generalSettingsPage"
    readonly property var model: App.settings.general

    spacing: 24
    Component.onCompleted: model.appear()

    SettingsSectionContainer {
        Layout.fillWidth: true
        icon: "globe"
        title: "Language"

        ColumnLayout {
            spacing: 16
            SettingsControlRow {
                Layout.fillWidth: true
                alignment: Qt.AlignTop
                title: qsTr("Transcription language")
                description: qsTr("Choose the language to use for transcription. Auto-detect can identify the language automatically.")
                OrvixComboBox {
                    id: languagePicker
                    objectName: "languagePicker"
                    implicitWidth: Math.max(200, implicitContentWidth + 40)
                    model: page.model.languages
                    textRole: "title"
                    valueRole: "id"
                    Accessible.name: qsTr("Language")
                    Component.onCompleted: {
                        App.stopClipboardQuestions(languagePicker)
                        showSelection()
                    }
                    onActivated: page.model.chooseLanguage(currentValue)
                    // The list and the choice change together (another speech model recognises other languages):
                    // the choice is found once the new list is in, as a binding could read the old one and a new
                    // model resets the index.
                    function showSelection() {
                        currentIndex = count > 0 ? indexOfValue(page.model.selectedLanguage) : -1
                    }
                    onModelChanged: Qt.callLater(showSelection)
                    Connections {
                        target: page.model
                        function onSelectedLanguageChanged() {
                            Qt.callLater(languagePicker.showSelection)
                        }
                    }
                }
            }
            Text {
                objectName: "languageNote"
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.model.languageNote
                wrapMode: Text.Wrap
                font: Theme.captionFont
                color: Theme.orange
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                id: languageOffer
                objectName: "languageOffer"
                readonly property string modelId: page.model.offeredModel
                readonly property var state: modelId.length > 0 ? App.localModelInstaller.states[modelId] : undefined
                readonly property bool downloading: state !== undefined && state.isDownloading
                readonly property bool installed: state !== undefined && state.isInstalled
                visible: modelId.length > 0
                spacing: 12
                // The note and the offer follow the model once it is here.
                onInstalledChanged: if (installed) page.model.appear()
                OrvixButton {
                    objectName: "languageOfferDownload"
                    style: "accent"
                    isEnabled: !languageOffer.downloading
                    text: page.model.offerTitle
                    onClicked: page.model.downloadOfferedModel()
                }
                Text {
                    objectName: "languageOfferStatus"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: languageOffer.downloading
                          ? qsTr("Downloading… %1 %").arg(Math.round(languageOffer.state.progress * 100))
                          : (languageOffer.state !== undefined && languageOffer.state.state === "failed"
                             ? languageOffer.state.message : "")
                    wrapMode: Text.Wrap
                    font: Theme.captionFont
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            SettingsDivider {
                visible: page.model.showsSpokenLanguages
            }
            SettingsControlRow {
                objectName: "spokenLanguagesRow"
                visible: page.model.showsSpokenLanguages
                Layout.fillWidth: true
                alignment: Qt.AlignTop
                title: qsTr("Languages you speak")
                description: qsTr("Auto-detect prefers these when the speech is unclear; speech it hears clearly "
                                  + "in another language is still written in that language. With none, it prefers "
                                  + "your desktop's languages and English.")
                ColumnLayout {
                    spacing: 8
                    Flow {
                        objectName: "spokenLanguages"
                        Layout.preferredWidth: 260
                        Layout.alignment: Qt.AlignRight
                        spacing: 6
                        visible: spokenRepeater.count > 0
                        Repeater {
                            id: spokenRepeater
                            model: page.model.spokenLanguages
                            OrvixButton {
                                required property var modelData
                                objectName: "spokenLanguage-" + modelData.id
                                style: "secondary"
                                // The button's accessible name; the label shows the language and a cross.
                                text: qsTr("Remove %1").arg(modelData.title)
                                label: Component {
                                    OrvixButtonText {
                                        text: modelData.title + "  ×"
                                        color: Theme.primary
                                    }
                                }
                                onClicked: page.model.removeSpokenLanguage(modelData.id)
                            }
                        }
                    }
                    OrvixComboBox {
                        id: spokenLanguagePicker
                        objectName: "spokenLanguagePicker"
                        Layout.alignment: Qt.AlignRight
                        implicitWidth: 200
                        model: page.model.spokenLanguageChoices
                        textRole: "title"
                        valueRole: "id"
                        currentIndex: -1
                        displayText: qsTr("Add a language…")
                        Accessible.name: qsTr("Add a language you speak")
                        Component.onCompleted: App.stopClipboardQuestions(spokenLanguagePicker)
                        onActivated: {
                            page.model.addSpokenLanguage(currentValue)
                            currentIndex = -1
                        }
                    }
                }
            }
        }
    }

    SettingsSectionContainer {
        Layout.fillWidth: true
        icon: "paintbrush"
        title: "Appearance"

        ColumnLayout {
            spacing: 16
            SettingsControlRow {
                Layout.fillWidth: true
                alignment: Qt.AlignTop
                title: qsTr("Recorder Visibility")
                description: qsTr("Choose when the recorder window appears.")
                Column {
                    spacing: 2
                    SettingsSegments {
                        objectName: "recorderVisibility"
                        accessibleName: qsTr("Recorder Visibility")
                        options: page.model.recorderVisibilities
                        selection: page.model.recorderVisibility
                        onActivated: id => page.model.setRecorderVisibility(id)
                    }
                    Text {
                        objectName: "recorderVisibilityCaption"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: page.model.recorderVisibilityCaption
                        textFormat: Text.PlainText
                        font: Theme.calloutFont
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                }
            }
            SettingsDivider {}
            SettingsControlRow {
                Layout.fillWidth: true
                alignment: Qt.AlignTop
                title: qsTr("Appearance")
                description: qsTr("Choose how the app looks.")
                SettingsSegments {
                    objectName: "colorScheme"
                    accessibleName: qsTr("Color Scheme")
                    options: page.model.colorSchemes
                    selection: page.model.colorScheme
                    onActivated: id => page.model.setColorScheme(id)
                }
            }
            SettingsDivider {}
            SettingsToggleRow {
                objectName: "showInTaskbar"
                Layout.fillWidth: true
                title: qsTr("Show in taskbar")
                description: qsTr("Show Orvix in the taskbar so it is easier to find and reopen.")
                isOn: page.model.showInTaskbar
                onToggled: on => page.model.setShowInTaskbar(on)
            }
        }
    }

    SettingsSectionContainer {
        Layout.fillWidth: true
        icon: "internaldrive"
        title: "Local Files"

        ColumnLayout {
            spacing: 16
            SettingsToggleRow {
                objectName: "automaticExport"
                Layout.fillWidth: true
                title: qsTr("Automatically export transcriptions")
                description: qsTr("Create a file for each transcription as it's finished.")
                isOn: page.model.automaticExport
                onToggled: on => page.model.setAutomaticExport(on)
            }
            SettingsDivider {
                visible: page.model.automaticExport
            }
            SettingsControlRow {
                objectName: "exportSettingsRow"
                visible: page.model.automaticExport
                Layout.fillWidth: true
                title: qsTr("Export settings")
                description: qsTr("Manage export location, file format, and manual exports. ") + qsTr(" - ")
                             + page.model.locationSummary
                OrvixButton {
                    objectName: "exportSettingsButton"
                    style: "accent"
                    text: qsTr("Export Settings")
                    onClicked: exportSheet.open()
                }
            }
        }
    }

    SettingsSectionContainer {
        Layout.fillWidth: true
        icon: "arrow.clockwise"
        title: "Startup & Updates"

        ColumnLayout {
            spacing: 16
            SettingsToggleRow {
                objectName: "launchAtLogin"
                Layout.fillWidth: true
                title: qsTr("Launch at Startup")
                description: qsTr("Automatically start Orvix when you log in.")
                isOn: page.model.launchAtLogin
                onToggled: on => page.model.setLaunchAtLogin(on)
            }
            SettingsDivider {}
            SettingsToggleRow {
                Layout.fillWidth: true
                title: qsTr("Automatically check for updates")
                description: page.model.isUpdaterPresent ? "" : qsTr("Updates come from your package manager.")
                isOn: false
                isEnabled: page.model.isUpdaterPresent
            }
            SettingsDivider {}
            SettingsToggleRow {
                Layout.fillWidth: true
                title: qsTr("Automatically download updates")
                description: page.model.isUpdaterPresent ? "" : qsTr("Updates come from your package manager.")
                isOn: false
                isEnabled: page.model.isUpdaterPresent
            }
        }
    }


    ExportSettingsSheet {
        id: exportSheet
    }
}
