import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Home

// The Vocabulary screen: the words recognition should know and the replacements that fix transcribed text.
// Every change is saved at once (App.vocabulary); a refused one is undone and reported, and the typed text
// stays in its field.
Item {
    id: view
    objectName: "vocabularyView"

    readonly property VocabularyViewModel model: App.vocabulary

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 50
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OrvixScrollBar {
            policy: ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: column
            x: Math.max(0, (flick.width - width) / 2)
            y: 30
            width: Math.min(920, Math.max(560, flick.width - 80))
            spacing: 32

            VocabularyListSection {
                id: wordsSection
                objectName: "vocabularyWords"
                Layout.fillWidth: true
                title: qsTr("Vocabulary Words")
                badge: view.model.wordsBadge
                count: view.model.wordCount
                collapsible: view.model.wordsCollapsible
                expanded: view.model.wordsExpanded
                rows: view.model.displayedWords
                emptySymbol: "character.book.closed"
                emptyTitle: qsTr("No vocabulary words")
                emptyText: qsTr("Add names, technical terms, and other words to help improve transcription accuracy")
                onExpandToggled: view.model.wordsExpanded = !view.model.wordsExpanded

                form: ColumnLayout {
                    spacing: 4
                    RowLayout {
                        spacing: 12
                        OrvixTextField {
                            id: newWordField
                            objectName: "newWordField"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Enter word, name, or term")
                            Accessible.name: placeholderText
                            text: view.model.newWord
                            onTextEdited: view.model.newWord = text
                            onAccepted: {
                                if (text !== "")
                                    view.model.addWord()
                            }
                            Component.onCompleted: App.stopClipboardQuestions(newWordField)
                            Connections {
                                target: view.model
                                function onWordAdded() { wordFocus.restart() }
                            }
                            Timer {
                                id: wordFocus
                                interval: 100
                                onTriggered: newWordField.forceActiveFocus()
                            }
                        }
                        VocabularyAddButton {
                            objectName: "addWordButton"
                            accessibleName: qsTr("Add Word")
                            isEnabled: view.model.canAddWord
                            onClicked: view.model.addWord()
                        }
                    }
                    Label {
                        visible: view.model.newWordProblem !== ""
                        text: view.model.newWordProblem
                        font: Theme.captionFont
                        color: Theme.red
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                row: VocabularyEntryRow {
                    id: wordRow
                    property var entry: ({})
                    isEnabled: entry.isEnabled === true
                    accessibleName: qsTr("Vocabulary word: %1").arg(entry.word)
                    switchName: qsTr("Use %1").arg(entry.word)
                    deleteName: qsTr("Delete %1").arg(entry.word)
                    onEnabledToggled: enabled => view.model.setWordEnabled(entry.key, enabled)
                    onDeleteRequested: view.model.deleteWord(entry.key)

                    VocabularyEditableText {
                        Layout.minimumWidth: 120
                        Layout.fillWidth: true
                        text: wordRow.entry.word || ""
                        placeholder: qsTr("Word")
                        accessibleName: qsTr("Edit %1").arg(wordRow.entry.word)
                        commit: function(edited) {
                            if (view.model.commitWordEdit(wordRow.entry.key, edited))
                                return true
                            problem = view.model.editProblem()
                            return false
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                implicitHeight: 1
                color: Theme.separator
            }

            VocabularyListSection {
                id: replacementsSection
                objectName: "textReplacements"
                Layout.fillWidth: true
                Layout.bottomMargin: 20
                title: qsTr("Text Replacements")
                badge: view.model.replacementsBadge
                count: view.model.replacementCount
                collapsible: view.model.replacementsCollapsible
                expanded: view.model.replacementsExpanded
                rows: view.model.displayedReplacements
                emptySymbol: "text.magnifyingglass"
                emptyTitle: qsTr("No text replacements")
                emptyText: qsTr("Add replacements to automatically fix common transcription errors")
                onExpandToggled: view.model.replacementsExpanded = !view.model.replacementsExpanded

                form: ColumnLayout {
                    spacing: 4
                    RowLayout {
                        spacing: 12
                        OrvixTextField {
                            id: sourceField
                            objectName: "newSourceField"
                            // Halves of the row that the typed text does not move.
                            Layout.preferredWidth: 80
                            Layout.fillWidth: true
                            placeholderText: qsTr("Replace")
                            Accessible.name: placeholderText
                            text: view.model.newSource
                            onTextEdited: view.model.newSource = text
                            onAccepted: {
                                if (text !== "" && targetField.text !== "")
                                    view.model.addReplacement()
                                else
                                    targetField.forceActiveFocus()
                            }
                            Component.onCompleted: App.stopClipboardQuestions(sourceField)
                            Connections {
                                target: view.model
                                function onReplacementAdded() { sourceFocus.restart() }
                            }
                            Timer {
                                id: sourceFocus
                                interval: 100
                                onTriggered: sourceField.forceActiveFocus()
                            }
                        }
                        Image {
                            source: "image://symbol/arrow.right?color=" + Theme.secondary
                            sourceSize: Qt.size(12, 12)
                            Layout.preferredWidth: 16
                            fillMode: Image.Pad
                        }
                        OrvixTextField {
                            id: targetField
                            objectName: "newTargetField"
                            // Halves of the row that the typed text does not move.
                            Layout.preferredWidth: 80
                            Layout.fillWidth: true
                            placeholderText: qsTr("With")
                            Accessible.name: placeholderText
                            text: view.model.newTarget
                            onTextEdited: view.model.newTarget = text
                            onAccepted: {
                                if (text !== "" && sourceField.text !== "")
                                    view.model.addReplacement()
                            }
                            Component.onCompleted: App.stopClipboardQuestions(targetField)
                        }
                        VocabularyAddButton {
                            objectName: "addReplacementButton"
                            accessibleName: qsTr("Add Replacement")
                            isEnabled: view.model.canAddReplacement
                            onClicked: view.model.addReplacement()
                        }
                    }
                    Label {
                        visible: view.model.newReplacementProblem !== ""
                        text: view.model.newReplacementProblem
                        font: Theme.captionFont
                        color: Theme.red
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                row: VocabularyEntryRow {
                    id: replacementRow
                    property var entry: ({})
                    isEnabled: entry.isEnabled === true
                    accessibleName: qsTr("Text replacement: %1 becomes %2").arg(entry.source).arg(entry.target)
                    switchName: qsTr("Use %1").arg(entry.source)
                    deleteName: qsTr("Delete %1").arg(entry.source)
                    onEnabledToggled: enabled => view.model.setReplacementEnabled(entry.key, enabled)
                    onDeleteRequested: view.model.deleteReplacement(entry.key)

                    // Both sides share the row evenly whatever their texts: from their texts' widths, a row
                    // whose text is longer than the fields' least width would have its arrow elsewhere.
                    VocabularyEditableText {
                        objectName: "replacementSourceCell"
                        Layout.minimumWidth: 80
                        Layout.preferredWidth: 80
                        Layout.fillWidth: true
                        text: replacementRow.entry.source || ""
                        placeholder: qsTr("Replace")
                        accessibleName: qsTr("Edit %1").arg(replacementRow.entry.source)
                        commit: function(edited) {
                            if (view.model.commitReplacementEdit(replacementRow.entry.key, "source", edited))
                                return true
                            problem = view.model.editProblem()
                            return false
                        }
                    }
                    Image {
                        source: "image://symbol/arrow.right?color=" + Theme.secondary
                        sourceSize: Qt.size(12, 12)
                        Layout.preferredWidth: 16
                        fillMode: Image.Pad
                    }
                    VocabularyEditableText {
                        objectName: "replacementTargetCell"
                        Layout.minimumWidth: 80
                        Layout.preferredWidth: 80
                        Layout.fillWidth: true
                        text: replacementRow.entry.target || ""
                        placeholder: qsTr("With")
                        accessibleName: qsTr("Edit %1").arg(replacementRow.entry.target)
                        commit: function(edited) {
                            if (view.model.commitReplacementEdit(replacementRow.entry.key, "target", edited))
                                return true
                            problem = view.model.editProblem()
                            return false
                        }
                    }
                }
            }
        }
    }
}
