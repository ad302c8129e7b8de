import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The writing tools' panel beside the caret, over App.writingTools: the tools and a field for a one-off
// instruction (the menu), the tool at work (running), then its result with Replace and Copy. The coordinator
// places and sizes the panel from this content's height; Escape and a press outside are the panel's own.
Item {
    id: root
    objectName: "writingToolsPanelContent"
    implicitWidth: 300
    implicitHeight: column.implicitHeight + 24

    readonly property var tools: App.writingTools
    readonly property string stage: tools ? tools.stage : "menu"

    onImplicitHeightChanged: if (tools) tools.updatePanelContentHeight(implicitHeight)
    Component.onCompleted: if (tools) tools.updatePanelContentHeight(implicitHeight)

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Theme.windowBackground
        border.width: 0.8
        border.color: Theme.sectionBorder
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Label {
            objectName: "writingToolsTitle"
            Layout.fillWidth: true
            text: root.stage === "menu" || !root.tools || root.tools.lastToolName === ""
                ? qsTr("Writing Tools") : root.tools.lastToolName
            font: Theme.headlineFont
            color: Theme.primary
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        // The menu: one row a tool, then the one-off instruction.
        ColumnLayout {
            visible: root.stage === "menu"
            Layout.fillWidth: true
            spacing: 2

            ColumnLayout {
                objectName: "writingToolsEmpty"
                visible: root.tools ? root.tools.tools.length === 0 : true
                Layout.fillWidth: true
                Layout.minimumHeight: 80
                spacing: 4
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: "image://symbol/wand.and.stars?color=" + Theme.secondary.toString().substring(1)
                    sourceSize: Qt.size(24, 24)
                    Accessible.ignored: true
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("No Writing Tools")
                    font: Theme.headlineFont
                    color: Theme.primary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Create a tool in the Writing Tools screen.")
                    wrapMode: Text.WordWrap
                    font: Theme.captionFont
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Repeater {
                model: root.tools ? root.tools.tools : []
                delegate: Item {
                    id: row
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: 32
                    activeFocusOnTab: true
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name
                    Accessible.onPressAction: root.tools.runToolById(modelData.id)
                    Keys.onReturnPressed: root.tools.runToolById(modelData.id)

                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: hover.hovered || row.activeFocus
                            ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "transparent"
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8
                        Image {
                            source: "image://symbol/" + row.modelData.icon + "?color="
                                + Theme.secondary.toString().substring(1)
                            sourceSize: Qt.size(16, 16)
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            elide: Text.ElideRight
                            color: Theme.primary
                        }
                        Label {
                            visible: row.modelData.shortcut !== ""
                            text: row.modelData.shortcut
                            font: Theme.captionFont
                            color: Theme.secondary
                        }
                    }
                    HoverHandler { id: hover }
                    TapHandler { onTapped: root.tools.runToolById(row.modelData.id) }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 6
                OrvixTextField {
                    id: prompt
                    objectName: "writingToolsPrompt"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Describe your change")
                    Accessible.name: qsTr("Instruction")
                    Accessible.role: Accessible.EditableText
                    Component.onCompleted: App.stopClipboardQuestions(prompt)
                    onAccepted: if (root.tools.runOneOffPrompt(text)) text = ""
                }
                OrvixButton {
                    objectName: "writingToolsRunPrompt"
                    style: "primary"
                    text: qsTr("Run")
                    Accessible.name: qsTr("Run instruction")
                    onClicked: if (root.tools.runOneOffPrompt(prompt.text)) prompt.text = ""
                }
            }
            Label {
                objectName: "writingToolsPromptMessage"
                visible: text !== ""
                Layout.fillWidth: true
                text: root.tools ? root.tools.promptMessage : ""
                wrapMode: Text.WordWrap
                font: Theme.captionFont
                color: Theme.red
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // Running.
        RowLayout {
            visible: root.stage === "running"
            Layout.fillWidth: true
            spacing: 8
            OrvixBusyIndicator {
                running: root.stage === "running"
                implicitWidth: 20
                implicitHeight: 20
            }
            Label {
                objectName: "writingToolsRunning"
                Layout.fillWidth: true
                text: qsTr("Working on your text…")
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // The result, with Replace and Copy.
        ColumnLayout {
            visible: root.stage === "result"
            Layout.fillWidth: true
            spacing: 8
            OrvixScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(200, Math.max(60, result.implicitHeight))
                clip: true
                // Inside the box: the view clips at its edges.
                background: Item {
                    FocusRing {
                        shown: result.activeFocus
                        cornerRadius: 4
                        gap: -2
                    }
                }
                TextArea {
                    id: result
                    objectName: "writingToolsResult"
                    text: root.tools ? root.tools.outputText : ""
                    readOnly: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.primary
                    Accessible.name: qsTr("Result")
                    Accessible.role: Accessible.EditableText
                    Component.onCompleted: App.stopClipboardQuestions(result)
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                OrvixButton {
                    objectName: "writingToolsCopy"
                    style: "secondary"
                    text: qsTr("Copy")
                    Accessible.name: text
                    onClicked: root.tools.copyResult()
                }
                OrvixButton {
                    objectName: "writingToolsReplace"
                    style: "primary"
                    text: qsTr("Replace")
                    Accessible.name: text
                    onClicked: root.tools.replace()
                }
            }
        }
    }
}
