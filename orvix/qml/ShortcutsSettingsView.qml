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
