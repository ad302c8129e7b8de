import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Settings

// The Writing Tools screen over App.writingToolsScreen: the tools as cards (star, delete after a question, a
// tap opens the editor), a search field and Create Tool; the editor replaces the list while a tool is edited.
Item {
    id: view
    objectName: "writingToolsScreen"
    readonly property var model: App.writingToolsScreen

    Component.onCompleted: if (model) model.appear()
    // How the editor takes the keyboard as it opens, read where it is asked for (the list and its control
    // go when the editor comes).
    property int editorFocusReason: Qt.OtherFocusReason
    function openTool(toolId) {
        view.editorFocusReason = KeyboardOpening.focusReason(view.Window.window)
        view.model.openTool(toolId)
    }

    Loader {
        anchors.fill: parent
        sourceComponent: view.model && view.model.isEditing ? editorPage : listPage
    }

    Component {
        id: listPage
        Item {
            id: page
            readonly property real columnWidth: Math.min(920, Math.max(560, width - 80))
            readonly property real columnX: Math.max(0, (width - columnWidth) / 2)

            // The title, search and Create Tool stay above the cards: the search field keeps the keyboard while
            // the list below it changes.
            ColumnLayout {
                id: headerColumn
                x: page.columnX
                width: page.columnWidth
                spacing: 20
                Item { Layout.preferredHeight: 10 }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        spacing: 4
                        Label {
                            text: qsTr("Writing Tools")
                            font: Theme.title2Font
                            color: Theme.primary
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Label {
                            text: qsTr("Create tools that rewrite selected text.")
                            font: Theme.calloutFont
                            color: Theme.secondary
                        }
                    }
                    Item { Layout.fillWidth: true }
                    OrvixTextField {
                        id: search
                        objectName: "writingToolsSearch"
                        Layout.preferredWidth: 220
                        placeholderText: qsTr("Search")
                        text: view.model.searchText
                        Accessible.name: qsTr("Search writing tools")
                        Accessible.role: Accessible.EditableText
                        Component.onCompleted: App.stopClipboardQuestions(search)
                        onTextEdited: view.model.searchText = text
                    }
                    OrvixToolbarButton {
                        objectName: "createWritingTool"
                        style: "accent"
                        text: qsTr("Create Tool")
                        Accessible.name: text
                        onClicked: {
                            view.editorFocusReason = KeyboardOpening.focusReason(view.Window.window)
                            view.model.createTool()
                        }
                    }
                }
                ContentAvailableView {
                    visible: view.model.toolCount === 0
                    Layout.fillWidth: true
                    Layout.minimumHeight: 220
                    title: qsTr("No Writing Tools")
                    systemImage: "wand.and.stars"
                    description: view.model.emptyMessage
                }
            }

            // A list view builds the cards in sight only: a search over many tools redraws a screenful.
            ListView {
                id: list
                readonly property real columnWidth: page.columnWidth
                readonly property real columnX: page.columnX
                anchors.top: headerColumn.bottom
                anchors.topMargin: 20
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true
                spacing: 20
                boundsBehavior: Flickable.StopAtBounds
                model: view.model.rows
                ScrollBar.vertical: OrvixScrollBar { }
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Writing tools")
                footer: Item { width: list.width; height: 10 }

                delegate: Item {
                    id: slot
                    required property string toolId
                    required property string name
                    required property string prompt
                    required property bool isStarred
                    width: list.width
                    height: card.implicitHeight

                    Rectangle {
                        id: card
                        objectName: "writingToolCard " + slot.name
                        x: list.columnX
                        width: list.columnWidth
                        implicitHeight: cardRow.implicitHeight + 32
                        height: implicitHeight
                        radius: 12
                        color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b,
                            cardHover.hovered ? 0.12 : 0.08)
                        border.width: 1
                        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                            cardHover.hovered ? 0.12 : 0.06)
                        activeFocusOnTab: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: slot.name
                        Accessible.onPressAction: view.openTool(slot.toolId)
                        Keys.onReturnPressed: view.openTool(slot.toolId)
                        Keys.onEnterPressed: view.openTool(slot.toolId)
                        Keys.onSpacePressed: view.openTool(slot.toolId)
                        FocusRing {
                            shown: card.activeFocus
                            cornerRadius: 12
                        }

                        HoverHandler { id: cardHover }
                        TapHandler {
                            // The card's buttons take their own taps.
                            onTapped: (eventPoint) => {
                                const inButtons = buttons.contains(buttons.mapFromItem(card, eventPoint.position))
                                if (!inButtons)
                                    view.openTool(slot.toolId)
                            }
                        }
                        RowLayout {
                            id: cardRow
                            anchors.fill: parent
                            anchors.margins: 16
                            spacing: 16
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                spacing: 6
                                Label {
                                    Layout.fillWidth: true
                                    text: slot.name
                                    font: Theme.headlineFont
                                    color: Theme.primary
                                    elide: Text.ElideRight
                                }
                                Label {
                                    visible: slot.prompt !== ""
                                    Layout.fillWidth: true
                                    text: slot.prompt
                                    font: Theme.calloutFont
                                    color: Theme.secondary
                                    wrapMode: Text.WordWrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                            Row {
                                id: buttons
                                Layout.alignment: Qt.AlignTop
                                spacing: 8
                                OrvixFlatButton {
                                    objectName: "star " + slot.name
                                    icon.source: slot.isStarred ? "image://symbol/star.fill?color=ffcc00"
                                                                : "image://symbol/star?color="
                                                                  + String(Theme.secondary).replace("#", "")
                                    Accessible.name: slot.isStarred ? qsTr("Unstar %1").arg(slot.name)
                                                                    : qsTr("Star %1").arg(slot.name)
                                    onClicked: view.model.toggleStar(slot.toolId)
                                }
                                OrvixFlatButton {
                                    objectName: "delete " + slot.name
                                    icon.source: Theme.symbolSource("trash", Theme.symbolTint(Theme.red), "regular")
                                    Accessible.name: qsTr("Delete %1").arg(slot.name)
                                    onClicked: view.model.requestDelete(slot.toolId)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: editorPage
        OrvixScrollView {
            id: editorScroll
            contentWidth: availableWidth
            clip: true
            // Escape goes back as Back does (the icon picker over the page closes first: it has the keyboard
            // then), and the editor takes the keyboard on Back as it opens, so that Escape goes back from the start.
            Keys.onEscapePressed: view.model.closeEditor()
            Component.onCompleted: editorBack.takeFocus(view.editorFocusReason)
            ColumnLayout {
                width: Math.min(920, Math.max(560, editorScroll.availableWidth - 80))
                x: Math.max(0, (editorScroll.availableWidth - width) / 2)
                spacing: 24

                Item { Layout.preferredHeight: 6 }
                RowLayout {
                    Layout.fillWidth: true
                    OrvixButton {
                        id: editorBack
                        objectName: "writingToolBack"
                        style: "tertiary"
                        text: qsTr("Back")
                        Accessible.name: text
                        onClicked: view.model.closeEditor()
                    }
                    Item { Layout.fillWidth: true }
                    OrvixButton {
                        objectName: "writingToolSave"
                        style: "primary"
                        text: qsTr("Save")
                        isEnabled: view.model.canSave
                        Accessible.name: text
                        onClicked: view.model.save()
                    }
                }
                Label {
                    objectName: "writingToolPageTitle"
                    text: qsTr("Edit Writing Tool")
                    font: Theme.headlineFont
                    color: Theme.secondary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                ColumnLayout {
                    spacing: 6
                    Label {
                        objectName: "writingToolEditorTitle"
                        text: view.model.editorTitle
                        font: Theme.title2Font
                        color: Theme.primary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Label {
                        text: qsTr("Set instructions for how selected text should be rewritten.")
                        font: Theme.calloutFont
                        color: Theme.secondary
                    }
                }

                SettingsSectionHeader { title: qsTr("Name & Icon"); icon: "tag" }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Item {
                            id: iconTile
                            objectName: "writingToolIconButton"
                            readonly property string hexAccent: String(Theme.accent).replace("#", "")
                            implicitWidth: 32
                            implicitHeight: 32
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: qsTr("Choose an icon")
                            Accessible.onPressAction: iconPopup.visible ? iconPopup.close() : iconPopup.open()
                            Keys.onSpacePressed: iconPopup.visible ? iconPopup.close() : iconPopup.open()
                            HoverHandler { id: iconHover; cursorShape: Qt.PointingHandCursor }
                            TapHandler { onTapped: iconPopup.visible ? iconPopup.close() : iconPopup.open() }
                            Rectangle {
                                anchors.fill: parent
                                radius: 8
                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, iconHover.hovered ? 0.18 : 0.1)
                                border.width: 1
                                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
                            }
                            Image {
                                anchors.centerIn: parent
                                source: "image://symbol/" + (view.model.icon.length > 0 ? view.model.icon : "photo.badge.plus")
                                        + "?color=" + iconTile.hexAccent
                                sourceSize: Qt.size(16, 16)
                            }
                            Popup {
                                id: iconPopup
                                y: iconTile.height + 6
                                padding: 0
                                modal: false
                                focus: true
                                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                                contentItem: IconPicker {
                                    icon: view.model.icon
                                    onChosen: name => view.model.icon = name
                                    onDismissed: iconPopup.close()
                                }
                            }
                        }
                        OrvixTextField {
                            id: nameField
                            objectName: "writingToolName"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Tool name")
                            text: view.model.name
                            Accessible.name: qsTr("Tool name")
                            Accessible.role: Accessible.EditableText
                            Component.onCompleted: App.stopClipboardQuestions(nameField)
                            onTextEdited: view.model.name = text
                        }
                    }
                    Label {
                        objectName: "writingToolNameMessage"
                        visible: text !== ""
                        text: view.model.nameMessage
                        font: Theme.captionFont
                        color: Theme.red
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                SettingsSectionHeader { title: qsTr("Writing Instructions"); icon: "sparkles" }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        ColumnLayout {
                            spacing: 4
                            Label { text: qsTr("Instructions"); font: Theme.headlineFont; color: Theme.secondary }
                            Label {
                                text: qsTr("Describe how you want the selected text rewritten.")
                                font: Theme.calloutFont
                                color: Theme.secondary
                            }
                        }
                        Item { Layout.fillWidth: true }
                        OrvixButton {
                            objectName: "writingToolClear"
                            style: "destructiveSecondary"
                            text: qsTr("Clear")
                            opacity: view.model.prompt === "" ? 0 : 1
                            isEnabled: view.model.prompt !== ""
                            Accessible.name: text
                            onClicked: view.model.clearPrompt()
                        }
                    }
                    TextArea {
                        id: promptField
                        objectName: "writingToolInstructions"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 180
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 16
                        padding: 12
                        placeholderText: qsTr("Rewrite the selected text to be clearer and more concise.")
                        text: view.model.prompt
                        Accessible.name: qsTr("Instructions")
                        Accessible.role: Accessible.EditableText
                        Component.onCompleted: App.stopClipboardQuestions(promptField)
                        onTextChanged: if (text !== view.model.prompt) view.model.prompt = text
                        background: Rectangle {
                            radius: 8
                            color: Theme.inputBackground
                            border.width: 1
                            border.color: Theme.sectionBorder
                            FocusRing {
                                shown: promptField.activeFocus
                                cornerRadius: 8
                            }
                        }
                    }
                    Label {
                        objectName: "writingToolInstructionsMessage"
                        visible: text !== ""
                        text: view.model.promptMessage
                        font: Theme.captionFont
                        color: Theme.red
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    // The model block, closed at first: most tools run with the default model.
                    ColumnLayout {
                        id: modelBlock
                        property bool isExpanded: false
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        spacing: 8
                        DisclosureHeaderButton {
                            objectName: "writingToolModelDisclosure"
                            title: qsTr("Model")
                            isExpanded: modelBlock.isExpanded
                            onToggled: modelBlock.isExpanded = !modelBlock.isExpanded
                        }
                        Label {
                            visible: modelBlock.isExpanded
                            Layout.topMargin: 8
                            text: qsTr("Choose the model used to rewrite text.")
                            font: Theme.calloutFont
                            color: Theme.secondary
                        }
                        AIModelPickerRow {
                            objectName: "writingToolModel"
                            visible: modelBlock.isExpanded
                            Layout.fillWidth: true
                            kind: "llm"
                            accessibleTitle: qsTr("Model")
                            models: view.model.modelOptions
                            selectedIndex: view.model.modelIndex
                            placeholder: view.model.modelPlaceholder
                            note: view.model.modelNote
                            onChosen: index => view.model.chooseModel(index)
                        }
                    }
                }

                SettingsSectionHeader { title: qsTr("Shortcut"); icon: "keyboard" }
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        spacing: 4
                        Label { text: qsTr("Keyboard Shortcut"); font: Theme.headlineFont; color: Theme.secondary }
                        Label {
                            text: qsTr("Assign a keyboard shortcut to run this tool on selected text.")
                            font: Theme.calloutFont
                            color: Theme.secondary
                        }
                    }
                    Item { Layout.fillWidth: true }
                    GlobalShortcutRecorderField {
                        objectName: "writingToolShortcut"
                        accessibleName: qsTr("Keyboard Shortcut")
                        owner: view.model.editedToolOwner
                        shortcut: view.model.shortcut
                        onRecorded: value => view.model.setShortcut(value)
                        onCleared: view.model.setShortcut(null)
                    }
                }
                Item { Layout.preferredHeight: 10 }
            }
        }
    }

    OrvixAlertDialog {
        id: deleteQuestion
        objectName: "deleteWritingToolQuestion"
        parent: view
        visible: view.model ? view.model.pendingDeleteName !== "" : false
        title: qsTr("Delete Writing Tool")
        message: qsTr("This action cannot be undone.")
        acceptText: qsTr("Delete")
        acceptStyle: "destructive"
        acceptButton.objectName: "confirmDeleteWritingTool"
        rejectText: qsTr("Cancel")
        onAccepted: view.model.confirmDelete()
        onRejected: view.model.cancelDelete()
    }
}
