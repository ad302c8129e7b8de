import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Transcripts

// The page's side panel: how the transcript was recorded and transcribed, how long each speaker talked, and
// what the AI enhancement used (its prompt can be copied).
Rectangle {
    id: inspector
    objectName: "transcriptInspector"
    required property TranscriptToolsModel tools
    readonly property var sections: tools.inspector
    color: Theme.controlBackground
    implicitWidth: 300
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Inspector")

    function hex(c) { return String(c).replace("#", "") }

    component Section: Rectangle {
        id: section
        property string title
        property string symbol
        property alias trailing: trailingHolder.data
        default property alias content: body.data
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 24
        radius: 12
        color: Theme.sectionBackground
        border.color: Theme.sectionBorder
        border.width: 1
        Accessible.role: Accessible.Grouping
        Accessible.name: title
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            RowLayout {
                spacing: 8
                Layout.bottomMargin: 4
                Image {
                    source: "image://symbol/" + section.symbol + "?color=" + inspector.hex(Theme.accent)
                    sourceSize: Qt.size(14, 14)
                    Layout.preferredWidth: 16
                }
                // The title gives way (elided) where the panel is narrow: a row's items that do not fill keep
                // their whole width, and a header wider than the card pushed the card's contents past its edge.
                Label {
                    Layout.fillWidth: true
                    text: section.title
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Item {
                    id: trailingHolder
                    implicitWidth: childrenRect.width
                    implicitHeight: childrenRect.height
                }
            }
            ColumnLayout {
                id: body
                Layout.fillWidth: true
                spacing: 8
            }
        }
    }

    component InspectorRow: RowLayout {
        id: inspectorRow
        property string label
        property string value
        property string provider
        Layout.fillWidth: true
        spacing: 8
        Accessible.role: Accessible.Row
        Accessible.name: label + ": " + value
        Label {
            text: inspectorRow.label
            font.pixelSize: 11
            color: Theme.secondary
            wrapMode: Text.Wrap
            Layout.preferredWidth: 80
            Layout.alignment: Qt.AlignTop
        }
        Loader {
            active: inspectorRow.provider !== ""
            visible: active
            sourceComponent: AIProviderIconView {
                provider: inspectorRow.provider
                size: 14
            }
        }
        TextEdit {
            text: inspectorRow.value
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 11
            color: Theme.primary
            Layout.fillWidth: true
        }
    }

    OrvixScrollView {
        anchors.fill: parent
        clip: true
        ColumnLayout {
            width: inspector.width
            spacing: 20

            Item { implicitHeight: 4 }
            Section {
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                title: qsTr("Transcription Details")
                symbol: "gearshape.2"
                Repeater {
                    model: inspector.sections.details || []
                    delegate: InspectorRow {
                        required property var modelData
                        label: modelData.label
                        value: modelData.value
                        provider: modelData.provider || ""
                    }
                }
            }
            Section {
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: inspector.sections.speakers !== undefined
                title: qsTr("Speaker Breakdown")
                symbol: "person.2.fill"
                Repeater {
                    model: inspector.sections.speakers || []
                    delegate: ColumnLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 5
                        Accessible.role: Accessible.Row
                        Accessible.name: modelData.name + ": " + modelData.time + ", " + modelData.share
                        RowLayout {
                            spacing: 8
                            Label { text: modelData.name; font.pixelSize: 11; elide: Text.ElideRight }
                            Item { Layout.fillWidth: true; Layout.minimumWidth: 6 }
                            Label { text: modelData.time; font.pixelSize: 11; font.family: "monospace"; color: Theme.secondary }
                            Label { text: modelData.share; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.secondary }
                        }
                        Rectangle {
                            id: track
                            Layout.fillWidth: true
                            height: 6
                            radius: 3
                            color: Qt.alpha(Theme.secondary, 0.15)
                            Rectangle {
                                height: parent.height
                                radius: 3
                                width: Math.max(4, track.width * modelData.fraction)
                                color: Qt.alpha(modelData.color, 0.9)
                            }
                        }
                    }
                }
            }
            Section {
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: inspector.sections.enhancement !== undefined
                title: qsTr("AI Enhancement")
                symbol: "sparkles"
                trailing: [
                    OrvixFlatButton {
                        visible: inspector.sections.enhancement !== undefined
                                 && inspector.sections.enhancement.prompt !== undefined
                        flat: true
                        display: AbstractButton.IconOnly
                        text: qsTr("Copy")
                        icon.source: "image://symbol/" + (inspector.tools.showPromptCopyConfirmation ? "checkmark"
                                                                                                     : "doc.on.doc")
                                     + "?color=" + inspector.hex(Theme.primary)
                        icon.width: 14
                        icon.height: 14
                        Accessible.name: qsTr("Copy AI Prompt")
                        Tooltip.text: inspector.tools.showPromptCopyConfirmation ? qsTr("Copied") : qsTr("Copy AI Prompt")
                        onClicked: inspector.tools.copyPrompt()
                    }
                ]
                InspectorRow {
                    visible: inspector.sections.enhancement !== undefined
                             && inspector.sections.enhancement.mode !== undefined
                    label: qsTr("Mode")
                    value: inspector.sections.enhancement ? (inspector.sections.enhancement.mode || "") : ""
                }
                Rectangle {
                    visible: inspector.sections.enhancement !== undefined
                             && inspector.sections.enhancement.prompt !== undefined
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(200, Math.min(300, promptText.implicitHeight + 24))
                    radius: 12
                    color: Theme.dark ? Theme.controlBackground : Qt.darker(Theme.controlBackground, 1.12)
                    border.color: Qt.rgba(1, 1, 1, 0.1)
                    FocusRing {
                        shown: promptText.activeFocus
                        cornerRadius: 12
                    }
                    OrvixScrollView {
                        anchors.fill: parent
                        anchors.topMargin: 12
                        anchors.bottomMargin: 12
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        TextArea {
                            id: promptText
                            objectName: "inspectorPrompt"
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 13
                            background: null
                            text: inspector.sections.enhancement ? (inspector.sections.enhancement.prompt || "") : ""
                            Accessible.name: qsTr("AI Prompt")
                            Component.onCompleted: App.stopClipboardQuestions(promptText)
                        }
                    }
                }
            }
            Item { implicitHeight: 50 }
        }
    }
}
