import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix.Transcripts

// Every stored field of the transcript and its records, read-only and selectable, in titled sections.
Dialog {
    id: sheet
    objectName: "transcriptDebugSheet"
    required property TranscriptToolsModel tools

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 600
    height: Math.min(700, parent ? parent.height - 40 : 700)
    modal: true
    Overlay.modal: ModalDim {}
    padding: 0
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Debug: Transcript Data")

    background: Rectangle {
        color: Theme.windowBackground
        radius: 10
        border.color: Theme.sectionBorder
    }
    header: RowLayout {
        spacing: 8
        ColumnLayout {
            Layout.margins: 16
            spacing: 4
            Label { text: sheet.title; font: Theme.title2Font; color: Theme.primary }
            Label { text: qsTr("All transcript attributes and data"); color: Theme.secondary }
        }
        Item { Layout.fillWidth: true }
        SheetCloseButton {
            Layout.rightMargin: 16
            onClose: sheet.close()
        }
    }

    contentItem: OrvixScrollView {
        clip: true
        ListView {
            id: sectionsList
            objectName: "debugSections"
            model: sheet.visible ? sheet.tools.debugSections : []
            spacing: 16
            topMargin: 16
            bottomMargin: 16
            delegate: ColumnLayout {
                required property var modelData
                width: sectionsList.width - 32
                x: 16
                spacing: 8
                Label { text: modelData.title; font: Theme.headlineFont; Accessible.role: Accessible.Heading }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: items.implicitHeight + 24
                    radius: 8
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.05)
                    ColumnLayout {
                        id: items
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 4
                        Repeater {
                            model: modelData.items
                            delegate: Loader {
                                required property var modelData
                                Layout.fillWidth: true
                                sourceComponent: modelData.kind === "text" ? textRow
                                               : modelData.kind === "card" ? cardRow
                                               : modelData.kind === "more" ? moreRow : plainRow
                                property var item: modelData
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: plainRow
        DebugRow { label: item.label; value: item.value }
    }
    Component {
        id: textRow
        DebugTextRow { label: item.label; value: item.value }
    }
    Component {
        id: moreRow
        Label { text: item.value; font.pixelSize: 11; font.italic: true; color: Theme.secondary }
    }
    Component {
        id: cardRow
        Rectangle {
            implicitHeight: cardColumn.implicitHeight + 8
            radius: 4
            color: Qt.rgba(0.5, 0.5, 0.5, 0.05)
            ColumnLayout {
                id: cardColumn
                anchors.fill: parent
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 4
                Repeater {
                    model: item.rows
                    delegate: DebugRow {
                        required property var modelData
                        Layout.fillWidth: true
                        label: modelData.label
                        value: modelData.value
                    }
                }
            }
        }
    }
}
