import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A collapsible row that edits a mode's completion command. The row stores nothing: the caller sets
// `commandTemplate` and saves what `commandTemplateEdited` reports; its C++ hands the test function to `rowModel`
// (`CompletionCommandRowModel::setTestFunction`) and passes the login shell the commands run with.
ColumnLayout {
    id: row
    property string commandTemplate
    property bool isInitiallyExpanded: false
    property string shell
    property alias pasteboard: rowModel.pasteboard
    readonly property alias rowModel: rowModel
    property bool headerHovered: false

    signal commandTemplateEdited(string text)

    spacing: 12

    CompletionCommandRowModel {
        id: rowModel
        commandTemplate: row.commandTemplate
        shell: row.shell
        Component.onCompleted: expanded = row.isInitiallyExpanded
        onCommandTemplateEdited: text => row.commandTemplateEdited(text)
    }

    AbstractButton {
        id: header
        objectName: "completionCommandHeader"
        Layout.fillWidth: true
        implicitHeight: headerContent.implicitHeight
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Completion command") + ", " + rowModel.headerActionTitle
        Accessible.onPressAction: header.clicked()
        onClicked: rowModel.toggleExpanded()
        FocusRing {
            shown: header.visualFocus
            cornerRadius: 6
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
            onHoveredChanged: row.headerHovered = hovered
        }
        contentItem: RowLayout {
            id: headerContent
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: qsTr("Completion command")
                    font.weight: Font.Medium
                    color: Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    text: rowModel.description
                    font: Theme.captionFont
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "completionCommandPreview"
                    Layout.fillWidth: true
                    visible: rowModel.showsPreview
                    text: rowModel.commandPreview
                    font.family: "monospace"
                    font.pixelSize: Theme.calloutFont.pixelSize > 0 ? Theme.calloutFont.pixelSize : 12
                    color: Theme.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 8
                property color tone: row.headerHovered ? Theme.accent : Theme.secondary
                Behavior on tone { ColorAnimation { duration: Theme.iconHoverMs; easing.type: Easing.InOutQuad } }
                Label {
                    objectName: "completionCommandAction"
                    text: rowModel.headerActionTitle
                    font: Theme.calloutFont
                    color: parent.tone
                }
                Image {
                    readonly property string symbol: rowModel.expanded ? "chevron.up" : "chevron.down"
                    sourceSize: Qt.size(10, 10)
                    source: "image://symbol/" + symbol + "?color=" + parent.tone
                }
            }
        }
    }

    ColumnLayout {
        objectName: "completionCommandEditingArea"
        visible: rowModel.expanded
        Layout.fillWidth: true
        spacing: 12

        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(84, editor.implicitHeight)
            TextArea {
                id: editor
                objectName: "completionCommandEditor"
                anchors.fill: parent
                text: rowModel.commandTemplate
                color: Theme.primary
                font.family: "monospace"
                wrapMode: TextEdit.Wrap
                padding: 8
                topPadding: 10
                bottomPadding: 10
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Completion command")
                onTextChanged: if (text !== rowModel.commandTemplate) rowModel.edit(text)
                Component.onCompleted: rowModel.prepareEditor(editor)
                background: Rectangle {
                    radius: 10
                    color: Theme.sectionBackground
                    border.width: 1
                    border.color: Theme.sectionBorder
                    FocusRing {
                        shown: editor.activeFocus
                        cornerRadius: 10
                    }
                }
            }
            Label {
                visible: !rowModel.hasCommand
                x: 13
                y: 13
                text: "obsidian daily --append-content=$ORVIX_TRANSCRIPT_OUTPUT"
                font.family: "monospace"
                color: Theme.secondary
                enabled: false
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: qsTr("Available variables")
                font: Theme.captionFont
                color: Theme.secondary
            }
            Item { Layout.fillWidth: true }
            OrvixBusyIndicator {
                visible: rowModel.testing
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            OrvixFlatButton {
                bordered: true
                objectName: "completionCommandTest"
                visible: rowModel.hasTestFunction
                enabled: rowModel.testEnabled
                text: rowModel.testing ? qsTr("Testing") : qsTr("Test")
                highlighted: true
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: rowModel.test()
            }
            OrvixFlatButton {
                bordered: true
                objectName: "completionCommandClear"
                enabled: rowModel.clearEnabled
                text: "Clear"
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: rowModel.clear()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: rowModel.variables
                delegate: RowLayout {
                    id: variableLine
                    required property var modelData
                    readonly property bool chipHovered: chipHover.hovered
                    Layout.fillWidth: true
                    spacing: 10
                    AbstractButton {
                        objectName: "completionCommandChip"
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Copy %1").arg(variableLine.modelData.name)
                        Accessible.onPressAction: clicked()
                        onClicked: rowModel.copyVariable(variableLine.modelData.name)
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 5
                        bottomPadding: 5
                        HoverHandler { id: chipHover; cursorShape: Qt.PointingHandCursor }
                        background: Rectangle {
                            radius: height / 2
                            color: variableLine.chipHovered
                                   ? (Theme.dark ? Qt.rgba(1, 1, 1, 0.08)
                                                 : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.07))
                                   : Theme.sectionBackground
                            border.width: 1
                            border.color: variableLine.chipHovered
                                          ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.14)
                                          : Theme.sectionBorder
                            Behavior on color { ColorAnimation { duration: Theme.iconHoverMs } }
                        }
                        contentItem: RowLayout {
                            spacing: 6
                            Label {
                                text: variableLine.modelData.name
                                font.family: "monospace"
                                font.pixelSize: 11
                                color: Theme.primary
                            }
                            Image {
                                readonly property string symbol: rowModel.copiedVariableName === variableLine.modelData.name
                                                                 ? "checkmark" : "doc.on.doc"
                                sourceSize: Qt.size(12, 12)
                                source: "image://symbol/" + symbol + "?color=" + Theme.primary
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: variableLine.modelData.description
                        font: Theme.captionFont
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                }
            }
            Label {
                text: "Example: obsidian daily --append-content=$ORVIX_TRANSCRIPT_OUTPUT"
                font.family: "monospace"
                font.pixelSize: 11
                color: Theme.secondary
            }
            Rectangle {
                objectName: "completionCommandFailure"
                visible: rowModel.hasFailure
                Layout.fillWidth: true
                implicitHeight: failureColumn.implicitHeight + 18
                radius: 10
                color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.08)
                border.width: 1
                border.color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.18)
                ColumnLayout {
                    id: failureColumn
                    x: 10
                    y: 9
                    width: parent.width - 20
                    spacing: 6
                    RowLayout {
                        spacing: 6
                        Image {
                            readonly property string symbol: "xmark.circle.fill"
                            sourceSize: Qt.size(12, 12)
                            source: "image://symbol/" + symbol + "?color=" + Theme.red
                        }
                        Label {
                            objectName: "completionCommandFailureMessage"
                            Layout.fillWidth: true
                            text: rowModel.failureMessage
                            textFormat: Text.PlainText
                            font: Theme.captionFont
                            color: Theme.red
                            wrapMode: Text.Wrap
                        }
                    }
                    TextEdit {
                        objectName: "completionCommandFailureDetails"
                        visible: rowModel.failureHasDetails
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        text: rowModel.failureDetails
                        textFormat: TextEdit.PlainText
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: Theme.secondary
                        wrapMode: TextEdit.Wrap
                    }
                }
            }
        }
    }
}
