import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The export settings sheet: location, organisation, file type (kept until Save), preview, Export Now.
Popup {
    id: sheet
    objectName: "exportSettingsSheet"
    readonly property var model: App.settings.exporting

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    padding: 32
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: model.open()

    background: Rectangle {
        radius: 12
        color: Theme.windowBackground
        border.color: Theme.sectionBorder
    }

    contentItem: ColumnLayout {
        spacing: 24
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Export Settings")

        Text {
            text: qsTr("Export Settings")
            font: Theme.title2Font
            color: Theme.primary
        }

        OrvixScrollView {
            id: sections
            objectName: "exportSettingsSections"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 560
            implicitHeight: sectionsColumn.implicitHeight
            contentWidth: availableWidth
            readonly property bool overflows: sectionsColumn.implicitHeight > availableHeight
            // The bar's room, so that it never covers a row's switch.
            rightPadding: overflows ? scrollBar.width + 8 : 0
            // Always shown while the sections do not fit: a section cut at the sheet's bottom edge then reads as
            // more to scroll to, not as the sheet's end.
            ScrollBar.vertical: OrvixScrollBar {
                id: scrollBar
                objectName: "exportSettingsScrollBar"
                parent: sections
                x: sections.mirrored ? 0 : sections.width - width
                y: sections.topPadding
                height: sections.availableHeight
                policy: sections.overflows ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                contentItem: Rectangle {
                    objectName: "exportSettingsScrollHandle"
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: Theme.secondary
                    opacity: scrollBar.policy === ScrollBar.AlwaysOn || (scrollBar.active && scrollBar.size < 1.0) ? 1 : 0
                }
            }

        ColumnLayout {
            id: sectionsColumn
            width: sections.availableWidth
            spacing: 24

        SettingsSectionContainer {
            Layout.fillWidth: true
            icon: "folder"
            title: qsTr("Export Location")
            SettingsControlRow {
                alignment: Qt.AlignTop
                title: qsTr("Destination Folder")
                description: sheet.model.destinationText
                Row {
                    spacing: 8
                    OrvixButton {
                        objectName: "chooseFolder"
                        style: "accent"
                        text: qsTr("Choose Folder")
                        onClicked: sheet.model.chooseFolder()
                    }
                    OrvixButton {
                        objectName: "openFolder"
                        style: "secondary"
                        text: qsTr("Open Folder")
                        onClicked: sheet.model.openFolder()
                    }
                }
            }
        }

        SettingsSectionContainer {
            Layout.fillWidth: true
            icon: "folder"
            title: qsTr("File Organization")
            ColumnLayout {
                spacing: 16
                SettingsToggleRow {
                    Layout.fillWidth: true
                    title: qsTr("Split Voice and Enhanced Text")
                    description: qsTr("Voice transcription and AI-enhanced versions will be saved in separate files.")
                    isOn: sheet.model.splitFiles
                    onToggled: on => sheet.model.setSplitFiles(on)
                }
                SettingsToggleRow {
                    Layout.fillWidth: true
                    title: qsTr("Group by Mode")
                    description: qsTr("Organize files into subfolders based on the mode used.")
                    isOn: sheet.model.groupByMode
                    onToggled: on => sheet.model.setGroupByMode(on)
                }
            }
        }

        SettingsSectionContainer {
            Layout.fillWidth: true
            icon: "doc.text"
            title: qsTr("File Format")
            ColumnLayout {
                spacing: 16
                SettingsControlRow {
                    Layout.fillWidth: true
                    alignment: Qt.AlignTop
                    title: qsTr("File Type")
                    description: qsTr("Choose between Markdown for rich formatting or Plain Text for simple output.")
                    SettingsSegments {
                        objectName: "fileType"
                        accessibleName: qsTr("File Type")
                        options: sheet.model.formats
                        selection: sheet.model.outputFormat
                        onActivated: id => sheet.model.stageOutputFormat(id)
                    }
                }
                SettingsToggleRow {
                    Layout.fillWidth: true
                    visible: sheet.model.outputFormat === "markdown"
                    title: qsTr("Add Mode Tags")
                    description: qsTr("Add transcription mode name as a tag below the title (e.g., #modename).")
                    isOn: sheet.model.addModeTag
                    onToggled: on => sheet.model.setAddModeTag(on)
                }
            }
        }

        SettingsSectionContainer {
            objectName: "exportPreviewSection"
            Layout.fillWidth: true
            icon: "eye"
            title: qsTr("Preview")
            ColumnLayout {
                spacing: 8
                Text {
                    text: qsTr("Example file structure:")
                    font: Theme.calloutFont
                    color: Theme.primary
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: preview.implicitHeight + 32
                    radius: 6
                    color: Qt.alpha(Theme.gray, 0.1)
                    Column {
                        id: preview
                        objectName: "exportPreview"
                        x: 16
                        y: 16
                        spacing: 2
                        Accessible.role: Accessible.StaticText
                        Accessible.name: sheet.model.previewText.trim()
                        Repeater {
                            model: sheet.model.previewEntries
                            Row {
                                id: entry
                                required property var modelData
                                leftPadding: modelData.depth * 16
                                spacing: 6
                                Image {
                                    objectName: "exportPreviewSymbol"
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: "image://symbol/" + entry.modelData.symbol + "?color="
                                            + String(Theme.secondary).slice(1)
                                    sourceSize: Qt.size(14, 14)
                                }
                                Text {
                                    text: entry.modelData.name
                                    textFormat: Text.PlainText
                                    font.family: "monospace"
                                    font.pixelSize: 12
                                    color: Theme.secondary
                                }
                            }
                        }
                    }
                }
            }
        }

        }
        }

        RowLayout {
            spacing: 8
            OrvixButton {
                objectName: "exportCancel"
                style: "tertiary"
                text: qsTr("Cancel")
                onClicked: sheet.close()
            }
            Item {
                Layout.fillWidth: true
            }
            OrvixButton {
                objectName: "exportNow"
                style: "primary"
                isEnabled: !sheet.model.isRunningExportNow
                text: sheet.model.isRunningExportNow ? qsTr("Exporting...") : qsTr("Export Now")
                onClicked: sheet.model.runExportNow()
            }
            OrvixButton {
                objectName: "exportSave"
                style: "primary"
                text: qsTr("Save")
                onClicked: {
                    sheet.model.save()
                    sheet.close()
                }
            }
        }
    }
}
