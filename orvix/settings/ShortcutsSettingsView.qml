import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The Shortcuts section: the keyboard shortcuts and the mouse shortcut, each stored the moment it is recorded.
ColumnLayout {
    id: page
    objectName: "shortcutsSettingsPage"
    readonly property var model: App.settings.shortcuts

    spacing: 24

    // What this session lets the shortcut, the paste and the panels do, and what the user can do for the rest.
    SettingsSectionContainer {
        id: desktopSupport
        readonly property var support: page.model.desktopSupport
        objectName: "desktopSupportSection"
        Layout.fillWidth: true
        icon: "macwindow"
        title: qsTr("This Desktop: %1").arg(support.session)

        ColumnLayout {
            spacing: 16
            Repeater {
                model: desktopSupport.support.facilities
                delegate: ShortcutRow {
                    id: facility
                    required property var modelData
                    objectName: "desktopSupport " + modelData.id
                    Layout.fillWidth: true
                    title: modelData.title
                    description: modelData.advice
                    ColumnLayout {
                        spacing: 8
                        Text {
                            objectName: "desktopSupportStatus " + facility.modelData.id
                            Layout.alignment: Qt.AlignRight
                            text: facility.modelData.status === "works" ? qsTr("Works")
                                : facility.modelData.status === "needsSetup" ? qsTr("Needs setup")
                                : qsTr("Not available")
                            textFormat: Text.PlainText
                            font.weight: Font.Medium
                            color: facility.modelData.status === "works" ? Theme.primary : Theme.secondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: facility.modelData.title + ": " + text
                        }
                        // A consent the user refused is asked for again only from here.
                        OrvixButton {
                            objectName: "desktopSupportAskAgain " + facility.modelData.id
                            visible: facility.modelData.askAgain === true
                            Layout.alignment: Qt.AlignRight
                            style: "secondary"
                            text: qsTr("Ask Again")
                            onClicked: page.model.askAgain(facility.modelData.id)
                        }
                        // The desktop's own dialog for the shortcut's key, where its portal has one.
                        OrvixButton {
                            objectName: "desktopSupportChange " + facility.modelData.id
                            visible: facility.modelData.change === true
                            Layout.alignment: Qt.AlignRight
                            style: "secondary"
                            text: qsTr("Change Shortcut")
                            onClicked: page.model.changeShortcut()
                        }
                    }
                }
            }
            ColumnLayout {
                visible: desktopSupport.support.bindings !== ""
                Layout.fillWidth: true
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Add to %1:").arg(desktopSupport.support.bindingsPlace)
                        textFormat: Text.PlainText
                        font: Theme.calloutFont
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                    OrvixButton {
                        objectName: "desktopSupportCopyBindings"
                        style: "secondary"
                        text: qsTr("Copy")
                        accessibleName: qsTr("Copy the key binding lines")
                        onClicked: {
                            bindingLines.selectAll();
                            bindingLines.copy();
                            bindingLines.deselect();
                        }
                    }
                }
                // Each line as the compositor's configuration takes it, never broken: a line wider than the page
                // scrolls sideways, its bar always shown so that the cut end is seen to go on.
                Flickable {
                    id: bindingsScroller
                    objectName: "desktopSupportBindingsScroller"
                    Layout.fillWidth: true
                    // Room below the lines for the bar, which would cover the last one.
                    Layout.preferredHeight: bindingLines.implicitHeight + 12
                    contentWidth: bindingLines.implicitWidth
                    contentHeight: bindingLines.implicitHeight
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.horizontal: ScrollBar {
                        objectName: "desktopSupportBindingsScrollBar"
                        policy: bindingsScroller.contentWidth > bindingsScroller.width ? ScrollBar.AlwaysOn
                                                                                        : ScrollBar.AsNeeded
                    }
                    // Read-only, so it asks the clipboard's owner nothing; selected and copied with Ctrl+C too.
                    TextEdit {
                        id: bindingLines
                        objectName: "desktopSupportBindings"
                        text: desktopSupport.support.bindings
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.NoWrap
                        font.family: "monospace"
                        color: Theme.primary
                        selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Key binding lines")
                        Accessible.description: text
                    }
                }
            }
        }
    }

    SettingsSectionContainer {
        Layout.fillWidth: true
        icon: "keyboard"
        title: qsTr("Keyboard Shortcuts")

        ColumnLayout {
            spacing: 16
            Repeater {
                model: page.model.keyboardRows
                delegate: ColumnLayout {
                    id: entry
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 16
                    Rectangle {
                        visible: entry.index > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.preferredHeight: 1
                        color: Theme.separator
                    }
                    ShortcutRow {
                        Layout.fillWidth: true
                        title: entry.modelData.title
                        description: entry.modelData.description
                        GlobalShortcutRecorderField {
                            objectName: "shortcutRecorder " + entry.modelData.action
                            accessibleName: entry.modelData.title
                            owner: entry.modelData.action
                            shortcut: entry.modelData.shortcut
                            onRecorded: value => page.model.setShortcut(entry.modelData.action, value)
                            onCleared: page.model.setShortcut(entry.modelData.action, null)
                        }
                    }
                }
            }
        }
    }

    SettingsSectionContainer {
        Layout.fillWidth: true
        icon: "computermouse"
        title: qsTr("Mouse Shortcut")

        ColumnLayout {
            spacing: 16
            ShortcutRow {
                Layout.fillWidth: true
                title: qsTr("Mouse shortcut")
                description: qsTr("Click to start or stop recording. Hold to record briefly.")
                MouseShortcutRecorderField {
                    objectName: "mouseShortcutRecorder"
                    accessibleName: qsTr("Mouse shortcut")
                    buttonNumber: page.model.mouseButtonNumber
                    onRecorded: number => page.model.setMouseButtonNumber(number)
                    onCleared: page.model.setMouseButtonNumber(null)
                }
            }
        }
    }

}
