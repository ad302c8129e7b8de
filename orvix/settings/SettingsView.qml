import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The settings screen: the sections' sidebar with its footer, a divider, and the selected section's page in a
// scrolling column at most 920 wide.
Item {
    id: settingsView
    objectName: "settingsView"

    readonly property var model: App.settings

    Component.onCompleted: model.reset()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 40
        spacing: 0

        ColumnLayout {
            id: sidebar
            objectName: "settingsSidebar"
            Layout.fillHeight: true
            Layout.minimumWidth: 170
            Layout.maximumWidth: 210
            Layout.preferredWidth: 190
            Layout.rightMargin: 16
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 52
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                spacing: 8
                Accessible.role: Accessible.PageTabList
                Accessible.name: qsTr("Settings")

                ListKeyNavigation {
                    id: sectionKeys
                    view: sections
                }
                Repeater {
                    id: sections
                    model: settingsView.model.sections
                    delegate: SettingsSidebarButton {
                        required property var modelData
                        required property int index
                        objectName: "settingsSection " + modelData.id
                        Layout.fillWidth: true
                        title: modelData.title
                        isSelected: settingsView.model.selectedSection === modelData.id
                        symbol: isSelected ? modelData.selectedIcon : modelData.icon
                        onClicked: settingsView.model.selectSection(modelData.id)
                        Keys.onPressed: event => sectionKeys.handle(event, index)
                    }
                }
            }

            Item {
                Layout.fillHeight: true
            }

            ColumnLayout {
                objectName: "settingsFooter"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 24
                spacing: 8

                OrvixButton {
                    objectName: "settingsUpdateButton"
                    Layout.alignment: Qt.AlignHCenter
                    visible: App.updateAvailability.isUpdateAvailable
                    style: "accent"
                    text: App.updateAvailability.availableVersion !== ""
                          ? qsTr("Update to ") + App.updateAvailability.availableVersion : qsTr("Update Available")
                    onClicked: App.checkForUpdates.checkForUpdates()
                }
                SettingsFooterLink {
                    objectName: "settingsDocumentation"
                    Layout.alignment: Qt.AlignHCenter
                    visible: settingsView.model.documentationUrl.toString() !== ""
                    symbol: "book"
                    trailingSymbol: "arrow.up.forward"
                    text: qsTr("Documentation")
                    onClicked: settingsView.model.openDocumentation()
                }
                SettingsFooterLink {
                    objectName: "settingsSendFeedback"
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "paperplane"
                    text: qsTr("Send Feedback")
                    onClicked: feedbackSheet.open()
                }
                Text {
                    objectName: "settingsVersion"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Version: ") + settingsView.model.appVersion
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondary
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.topMargin: 52
            Layout.preferredWidth: 1
            color: Theme.separator
        }

        OrvixScrollView {
            id: content
            objectName: "settingsContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 520
            // Not its implicit width, which follows the width it is given.
            Layout.preferredWidth: 520
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            Item {
                width: content.availableWidth
                implicitHeight: page.implicitHeight + 20 + 48

                Loader {
                    id: page
                    objectName: "settingsPage"
                    x: Math.max(32, (parent.width - width) / 2)
                    y: 20
                    width: Math.min(920, parent.width - 64)
                    source: settingsView.model.selectedPage
                    // Each section opens at its top: the offset the previous one was scrolled to would put the
                    // pointer over a control of the new one that the user never saw.
                    onSourceChanged: content.contentItem.contentY = 0
                }
            }
        }
    }

    // A control of the page that the keyboard reaches below or above what shows is scrolled into view.
    FocusReveal {
        flickable: content.contentItem
        content: page
    }

    FeedbackSheet {
        id: feedbackSheet
    }
}
