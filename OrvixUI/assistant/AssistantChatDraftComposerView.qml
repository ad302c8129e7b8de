import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A new assistant chat before its first question: the headline "Ask anything about" with the current scope as a
// pull-down menu, and the prompt field under it, centred in the space it is given. It keeps no chat state.
//
// Interface:
// - `text` (the caller's draft; edits come as `textEdited(text)`), `placeholder` (the prompt field's).
// - `selectedScope` (an `AssistantChatScopes.option(…)`), `sections` (a list of `AssistantChatScopes.section(…)`,
//   the menu's content in order).
// - `selectScope(option)`: the user picked that option; the caller stores it and passes it back as
//   `selectedScope` (picking changes nothing by itself). `submit()`: the user submitted the question.
// - `isScopePickerHovered`: the pointer is over the scope menu's label.
Item {
    id: composer

    property string text
    property var selectedScope
    property var sections: []
    property string placeholder
    readonly property bool isScopePickerHovered: labelHover.hovered
    readonly property var displayedScope: AssistantChatScopes.displayedScopeOption(selectedScope)
    readonly property bool headlineStacked: AssistantChatScopes.headlineStacks(
        headlineBlock.width, headline.implicitWidth, scopeButton.implicitWidth)

    signal selectScope(var option)
    signal submit()
    signal textEdited(string text)

    function focusField() {
        promptField.focusField()
    }

    implicitWidth: 820
    implicitHeight: content.implicitHeight

    Column {
        id: content
        width: Math.max(0, Math.min(composer.width, 820 + 64) - 64)
        x: (composer.width - width) / 2
        y: Math.max(0, (composer.height - height) / 2)
        spacing: 18

        Item {
            id: headlineBlock
            objectName: "draftHeadlineBlock"
            width: content.width
            height: Math.max(96, headlineLayout.implicitHeight)

            GridLayout {
                id: headlineLayout
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width)
                columns: composer.headlineStacked ? 1 : 2
                columnSpacing: 8
                rowSpacing: 10

                Text {
                    id: headline
                    objectName: "draftHeadline"
                    Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter
                    Layout.maximumWidth: headlineBlock.width
                    text: qsTr("Ask anything about")
                    font.pixelSize: 30
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                AbstractButton {
                    id: scopeButton
                    objectName: "draftScopeButton"
                    Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter
                    Layout.maximumWidth: headlineBlock.width
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 6
                    bottomPadding: 6
                    focusPolicy: Qt.TabFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: composer.displayedScope ? composer.displayedScope.title : ""
                    Accessible.description: qsTr("Choose what to ask about")
                    Accessible.onPressAction: clicked()
                    onClicked: scopeMenu.popup(scopeButton, 0, scopeButton.height)
                    Keys.onSpacePressed: clicked()
                    Keys.onReturnPressed: clicked()

                    HoverHandler {
                        id: labelHover
                        cursorShape: Qt.PointingHandCursor
                    }

                    background: Rectangle {
                        radius: 12
                        color: AssistantChatScopes.scopeLabelFill(composer.isScopePickerHovered, Theme.dark)
                        Behavior on color {
                            enabled: Theme.animationsEnabled
                            ColorAnimation { duration: 140; easing.type: Easing.InOutQuad }
                        }
                    }
                    contentItem: Row {
                        spacing: 8
                        Image {
                            objectName: "draftScopeIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !!composer.selectedScope && composer.selectedScope.isFiltered
                            width: visible ? 24 : 0
                            height: 24
                            source: visible ? AssistantChatScopes.iconSource(composer.displayedScope.icon,
                                                                             Theme.primary, "semibold") : ""
                            sourceSize: Qt.size(24, 24)
                            fillMode: Image.PreserveAspectFit
                        }
                        Text {
                            objectName: "draftScopeTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, Math.max(0, headlineBlock.width - 20 - 24 - 13 - 16))
                            text: composer.displayedScope ? composer.displayedScope.title : ""
                            font.pixelSize: 30
                            font.weight: Font.DemiBold
                            color: Theme.primary
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                        Image {
                            id: chevron
                            property color tint: composer.isScopePickerHovered ? Theme.primary : Theme.secondary
                            anchors.verticalCenter: parent.verticalCenter
                            source: Theme.symbolSource("chevron.up.chevron.down", tint, "bold")
                            sourceSize: Qt.size(13, 13)
                            Behavior on tint {
                                enabled: Theme.animationsEnabled
                                ColorAnimation { duration: 140; easing.type: Easing.InOutQuad }
                            }
                        }
                    }
                }
            }
        }

        PromptInputFieldView {
            id: promptField
            objectName: "draftPromptField"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(760, content.width)
            text: composer.text
            placeholder: composer.placeholder
            onTextEdited: text => composer.textEdited(text)
            onSubmit: composer.submit()
        }
    }

    OrvixMenu {
        id: scopeMenu
        objectName: "draftScopeMenu"
        // Drawn in the theme's scheme, not the desktop palette's, so its rows stay readable in either.
        background: Rectangle {
            implicitWidth: 200
            radius: 8
            color: Theme.controlBackground
            border.color: Theme.separator
        }

        // A section's title is a disabled row, as desktop menus title their groups; the keys pass over it.
        Instantiator {
            model: AssistantChatScopes.menuRows(composer.sections, composer.selectedScope)
            delegate: OrvixMenuItem {
                id: row
                required property var modelData
                enabled: !modelData.isHeading
                text: modelData.title
                Accessible.name: modelData.title
                onTriggered: composer.selectScope(modelData.option)
                background: Rectangle {
                    x: 4
                    width: row.width - 8
                    radius: 6
                    color: row.highlighted && row.enabled
                        ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "transparent"
                }
                contentItem: Loader {
                    sourceComponent: row.modelData.isHeading ? headingRow : optionRow
                    Component {
                        id: headingRow
                        Text {
                            text: row.modelData.title
                            font: Theme.caption2Font
                            color: Theme.secondary
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                    Component {
                        id: optionRow
                        Row {
                            spacing: 8
                            AssistantChatScopeTokenView {
                                anchors.verticalCenter: parent.verticalCenter
                                option: row.modelData.option
                                style: AssistantChatScopeTokenView.Inline
                                titleMode: AssistantChatScopeTokenView.Standard
                            }
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: row.modelData.isSelected
                                source: "image://symbol/checkmark?color=" + Theme.secondary
                                sourceSize: Qt.size(12, 12)
                            }
                        }
                    }
                }
            }
            onObjectAdded: (index, object) => scopeMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => scopeMenu.removeItem(object)
        }
    }
}
