import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Intake

// The "Summarize a Link" sheet over its model (App.linkSummarySheet): the link field with its message, a feed's
// episodes to choose from, the run's stage, and the failure alert. It shows while the model is presented; Escape
// and Cancel cancel the run and close it.
Item {
    id: sheet

    property URLSummarizationSheetModel model: null
    readonly property bool isOpen: dialog.visible

    Dialog {
        id: dialog
        objectName: "summarizeLinkSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        Overlay.modal: ModalDim {}
        padding: 20
        closePolicy: Popup.CloseOnEscape
        visible: sheet.model !== null && sheet.model.isPresented
        onClosed: {
            if (sheet.model && sheet.model.isPresented)
                sheet.model.cancel()
        }
        onOpened: linkField.forceActiveFocus()

        background: Rectangle {
            color: Theme.windowBackground
            radius: 10
            border.color: Theme.sectionBorder
        }

        contentItem: ColumnLayout {
            spacing: 16
            Accessible.role: Accessible.Dialog
            Accessible.name: qsTr("Summarize a Link")

            Label {
                text: qsTr("Summarize a Link")
                font: Theme.headlineFont
                color: Theme.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Paste a link to a video, article, document, or podcast to get a summary.")
                wrapMode: Text.Wrap
                font: Theme.calloutFont
                color: Theme.secondary
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                OrvixTextField {
                    id: linkField
                    objectName: "summarizeLinkField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Paste a link")
                    text: sheet.model ? sheet.model.urlText : ""
                    enabled: sheet.model !== null && !sheet.model.isProcessing
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
                    Accessible.role: Accessible.EditableText
                    Accessible.name: qsTr("Link")
                    onTextEdited: sheet.model.urlText = text
                    onAccepted: sheet.model.summarize()
                    Component.onCompleted: App.stopClipboardQuestions(linkField)
                }
                Label {
                    objectName: "summarizeLinkMessage"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: sheet.model ? sheet.model.validationMessage : ""
                    wrapMode: Text.Wrap
                    font: Theme.captionFont
                    color: Theme.red
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Works with YouTube, web pages, PDFs, and podcast RSS feeds.")
                    wrapMode: Text.Wrap
                    font: Theme.captionFont
                    color: Theme.secondary
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: sheet.model !== null && sheet.model.episodes.length > 0
                spacing: 8
                Label {
                    text: qsTr("Choose an episode")
                    font: Theme.subheadlineFont
                    color: Theme.secondary
                }
                ListView {
                    id: episodeList
                    objectName: "summarizeEpisodes"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(180, contentHeight)
                    clip: true
                    spacing: 6
                    model: sheet.model ? sheet.model.episodes : []
                    ScrollBar.vertical: OrvixScrollBar {
                        policy: ScrollBar.AsNeeded
                    }
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Episodes")
                    delegate: Item {
                        id: episodeRow
                        required property var modelData
                        width: ListView.view.width
                        implicitHeight: episodeContent.implicitHeight + 8
                        activeFocusOnTab: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.title
                        Accessible.selectable: true
                        Accessible.selected: modelData.isSelected
                        Accessible.onPressAction: sheet.model.selectEpisode(modelData.id)
                        Keys.onSpacePressed: sheet.model.selectEpisode(modelData.id)
                        TapHandler {
                            onTapped: sheet.model.selectEpisode(episodeRow.modelData.id)
                        }
                        RowLayout {
                            id: episodeContent
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Image {
                                Layout.alignment: Qt.AlignTop
                                source: episodeRow.modelData.isSelected
                                        ? "image://symbol/checkmark.circle.fill?color=" + Theme.accent.toString().slice(1)
                                        : "image://symbol/circle?color=" + Theme.secondary.toString().slice(1)
                                sourceSize: Qt.size(16, 16)
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: episodeRow.modelData.title
                                    elide: Text.ElideRight
                                    font: Theme.bodyFont
                                    color: Theme.primary
                                }
                                Label {
                                    visible: text !== ""
                                    text: episodeRow.modelData.date
                                    font: Theme.captionFont
                                    color: Theme.secondary
                                }
                            }
                        }
                    }
                }
            }

            RowLayout {
                visible: sheet.model !== null && sheet.model.statusMessage !== ""
                spacing: 8
                OrvixBusyIndicator {
                    running: parent.visible && sheet.model.isProcessing
                    visible: running
                    implicitWidth: 18
                    implicitHeight: 18
                }
                Label {
                    objectName: "summarizeStatus"
                    Layout.fillWidth: true
                    text: sheet.model ? sheet.model.statusMessage : ""
                    wrapMode: Text.Wrap
                    font: Theme.calloutFont
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                OrvixButton {
                    objectName: "summarizeOptions"
                    style: "tertiary"
                    text: qsTr("Options...")
                    isEnabled: sheet.model !== null && !sheet.model.isProcessing
                    onClicked: {
                        if (isEnabled)
                            settingsSheet.open()
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                OrvixButton {
                    objectName: "summarizeCancel"
                    style: "tertiary"
                    text: qsTr("Cancel")
                    onClicked: sheet.model.cancel()
                }
                OrvixButton {
                    objectName: "summarizeConfirm"
                    style: "primary"
                    text: qsTr("Summarize")
                    isEnabled: sheet.model !== null && sheet.model.canSummarize
                    onClicked: {
                        if (isEnabled)
                            sheet.model.summarize()
                    }
                }
            }
        }
    }

    SummarizerSettingsSheet {
        id: settingsSheet
        model: App.summarizerSettings
    }

    OrvixAlertDialog {
        id: errorAlert
        objectName: "summarizeError"
        title: qsTr("Summarization Failed")
        message: sheet.model && sheet.model.errorMessage !== "" ? sheet.model.errorMessage : qsTr("Unknown error")
        visible: sheet.model !== null && sheet.model.showErrorAlert
        onClosed: {
            if (sheet.model)
                sheet.model.dismissError()
        }
    }
}
