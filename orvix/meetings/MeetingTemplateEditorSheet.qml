import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The modal window in which one meeting template is made or edited. It changes the editor's draft field by field
// and never stores anything: Save asks the host to convert and store the draft, Cancel (or Escape, or closing the
// window) asks it to drop it. Save stays disabled, with the reason at the field, while the draft cannot be saved.
Window {
    id: sheet
    objectName: "meetingTemplateEditorSheet"
    property var editor: null
    readonly property bool isStructured: editor !== null && editor.templateStyle === "structured"
    readonly property real sectionRowHeight: 108
    // A section just added is scrolled into view once the page has grown to hold it.
    property bool revealsEnd: false
    // The section rows whose grip has the pointer; the page does not scroll by drags meanwhile.
    property int gripsHoldingPointer: 0

    signal saveRequested()
    signal cancelRequested()

    function requestSave() {
        if (editor !== null && !editor.isSaveDisabled)
            saveRequested()
    }
    function withAlpha(color, alpha) { return Qt.rgba(color.r, color.g, color.b, color.a * alpha) }

    width: 620
    height: 720
    minimumWidth: 620
    maximumWidth: 620
    minimumHeight: 720
    maximumHeight: 720
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    title: editor ? editor.title : ""
    color: Theme.windowBackground
    visible: true
    onClosing: close => {
        close.accepted = false
        sheet.cancelRequested()
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: sheet.cancelRequested()
    }
    // Return saves, except in the fields that take line breaks.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.editor !== null && !sheet.editor.isSaveDisabled
                 && !(sheet.activeFocusItem instanceof TextEdit)
        onActivated: sheet.requestSave()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The toolbar: Cancel, the title, Save.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 12
            OrvixButton {
                objectName: "meetingTemplateCancel"
                style: "tertiary"
                text: qsTr("Cancel")
                onClicked: sheet.cancelRequested()
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: sheet.title
                font: Theme.headlineFont
                color: Theme.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            OrvixButton {
                objectName: "meetingTemplateSave"
                style: "primary"
                text: qsTr("Save")
                isEnabled: sheet.editor !== null && !sheet.editor.isSaveDisabled
                onClicked: sheet.requestSave()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }

        OrvixScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            Binding {
                target: scroll.contentItem
                property: "interactive"
                value: sheet.gripsHoldingPointer === 0
            }
            Connections {
                target: sheet.editor ? sheet.editor.sections : null
                function onRowsInserted() { sheet.revealsEnd = true }
            }
            Connections {
                target: scroll.contentItem
                function onContentHeightChanged() {
                    if (!sheet.revealsEnd)
                        return
                    sheet.revealsEnd = false
                    scroll.contentItem.contentY = Math.max(0, scroll.contentItem.contentHeight - scroll.height)
                }
            }

            ColumnLayout {
                id: page
                x: 20
                y: 20
                width: scroll.availableWidth - 40
                spacing: 20

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 16

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        MeetingTypeIconPickerView {
                            icon: sheet.editor ? sheet.editor.icon : ""
                            availableIcons: sheet.editor ? sheet.editor.availableIcons : []
                            onChosen: name => sheet.editor.icon = name
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            TextField {
                                id: nameField
                                objectName: "meetingTemplateName"
                                Layout.fillWidth: true
                                Layout.minimumHeight: 36
                                topPadding: 2
                                bottomPadding: 2
                                leftPadding: 0
                                placeholderText: qsTr("New Meeting Template")
                                // The scheme's secondary text, which holds 4.5:1 on the sheet.
                                placeholderTextColor: Theme.secondary
                                maximumLength: 60
                                font.family: Theme.title2Font.family
                                font.pixelSize: Theme.title2Font.pixelSize
                                font.weight: Font.DemiBold
                                color: Theme.primary
                                text: sheet.editor ? sheet.editor.name : ""
                                onTextEdited: sheet.editor.name = text
                                Accessible.name: qsTr("Template name")
                                background: Item {
                                    Rectangle {
                                        anchors.left: parent.left
                                        anchors.right: parent.right
                                        anchors.bottom: parent.bottom
                                        visible: nameHover.hovered
                                        height: 1
                                        color: sheet.withAlpha(Theme.sectionBorder, 0.95)
                                    }
                                    FocusRing {
                                        shown: nameField.activeFocus
                                        cornerRadius: 4
                                    }
                                }
                                HoverHandler { id: nameHover; cursorShape: Qt.IBeamCursor }
                                Component.onCompleted: {
                                    App.stopClipboardQuestions(nameField)
                                    if (sheet.editor && sheet.editor.isNew)
                                        forceActiveFocus()
                                }
                            }
                            Text {
                                objectName: "meetingTemplateNameError"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                visible: text.length > 0
                                text: sheet.editor ? sheet.editor.nameError : ""
                                font: Theme.captionFont
                                // The system red is too light for text on the sheet: a deeper red in
                                // the light scheme, a softer one in the dark, each 4.5:1 on its fill.
                                color: Theme.dark ? "#ff6961" : "#b3261e"
                            }
                        }
                    }

                    EditorSectionCard {
                        Layout.fillWidth: true
                        ColumnLayout {
                            spacing: 20
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Text {
                                    text: qsTr("Description")
                                    font: Theme.headlineFont
                                    color: Theme.secondary
                                }
                                MeetingTemplateTextBox {
                                    objectName: "meetingTemplateDescription"
                                    Layout.fillWidth: true
                                    placeholder: qsTr("Optional description")
                                    accessibleName: qsTr("Description")
                                    minimumLines: 2
                                    maximumLines: 3
                                    text: sheet.editor ? sheet.editor.description : ""
                                    onEdited: value => sheet.editor.description = value
                                }
                            }
                            SegmentedOptionField {
                                objectName: "meetingTemplateStyle"
                                Layout.fillWidth: true
                                title: qsTr("Template Style")
                                options: sheet.editor ? sheet.editor.styleOptions : []
                                selection: options.find(option => sheet.editor && option.value === sheet.editor.templateStyle)
                                optionTitle: option => option.title
                                optionHelpText: option => option.helpText
                                onActivated: option => sheet.editor.templateStyle = option.value
                            }
                        }
                    }
                }

                // The chosen style's block; the other's content stays in the draft.
                Loader {
                    Layout.fillWidth: true
                    sourceComponent: sheet.isStructured ? structuredBlock : promptBlock
                }
                Item { implicitHeight: 20 }
            }
        }
    }

    Component {
        id: structuredBlock
        EditorFreeformSection {
            title: qsTr("Structured Sections")
            description: qsTr("Add and arrange the sections used for notes.")
            trailingContent: OrvixButton {
                objectName: "meetingTemplateAddSection"
                style: "secondary"
                text: qsTr("Add Section")
                onClicked: sheet.editor.addSection()
            }
            ColumnLayout {
                spacing: 6
                ListView {
                    id: sectionList
                    objectName: "meetingTemplateSections"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(sheet.sectionRowHeight, contentHeight)
                    interactive: false
                    spacing: 0
                    // Every row is made, however long the list: the sheet scrolls, not the list.
                    cacheBuffer: 100000
                    model: sheet.editor.sections
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Sections")
                    moveDisplaced: Transition {
                        enabled: Theme.animationsEnabled
                        NumberAnimation { properties: "y"; duration: 120; easing.type: Easing.OutQuad }
                    }
                    delegate: MeetingTemplateSectionRow {
                        required property int index
                        required property string sectionId
                        required property string title
                        required property string prompt
                        required property string incompleteMessage
                        width: sectionList.width
                        list: sectionList
                        row: index
                        sectionTitle: title
                        sectionPrompt: prompt
                        warning: incompleteMessage
                        canRemove: sheet.editor.canRemoveSections
                        onTitleEdited: value => sheet.editor.setSectionTitle(index, value)
                        onPromptEdited: value => sheet.editor.setSectionPrompt(index, value)
                        onRemoveRequested: sheet.editor.removeSection(sectionId)
                        onMoveRequested: to => sheet.editor.moveSection(index, to)
                        onHoldsPointerChanged: sheet.gripsHoldingPointer += holdsPointer ? 1 : -1
                        Component.onDestruction: if (holdsPointer) sheet.gripsHoldingPointer -= 1
                    }
                }
                Text {
                    objectName: "meetingTemplateSectionsError"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: sheet.editor.sectionsError
                    wrapMode: Text.Wrap
                    font: Theme.captionFont
                    color: Theme.red
                }
            }
        }
    }

    Component {
        id: promptBlock
        EditorSection {
            title: qsTr("Custom Prompt")
            description: qsTr("Write the instructions used to generate notes for this template.")
            ColumnLayout {
                spacing: 6
                MeetingTemplateTextBox {
                    objectName: "meetingTemplateCustomPrompt"
                    Layout.fillWidth: true
                    placeholder: qsTr("Describe exactly how notes should be generated")
                    accessibleName: qsTr("Custom prompt")
                    minimumLines: 6
                    maximumLines: 10
                    text: sheet.editor.customPrompt
                    onEdited: value => sheet.editor.customPrompt = value
                }
                Text {
                    objectName: "meetingTemplateCustomPromptError"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: text.length > 0
                    text: sheet.editor.customPromptError
                    font: Theme.captionFont
                    color: Theme.red
                }
            }
        }
    }
}
