import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The meeting settings page: its title over the host in the page's configuration. With `dismissSettings` (the
// meetings screen's way back) it shows Back and answers the back button, Ctrl+[ and Alt+Left; as a destination
// of its own it has nowhere to go back to.
Item {
    id: page
    objectName: "meetingSettingsPage"
    property var dismissSettings: null
    property var host: App.meetingSettings
    readonly property bool canGoBack: typeof dismissSettings === "function"
    // How the keyboard comes to Back as the page opens: as by Tab (its ring shows) when the keyboard opened the
    // page, else quietly.
    property int initialFocusReason: Qt.OtherFocusReason

    // Escape on the page goes back as Back does (a sheet or menu over it closes first: it has the keyboard then),
    // and the page takes the keyboard on Back as it opens, so that Escape goes back from the start.
    Keys.onEscapePressed: event => {
        if (page.canGoBack)
            page.dismissSettings()
        else
            event.accepted = false
    }
    StackView.onActivated: if (page.canGoBack) settingsBack.takeFocus(page.initialFocusReason)

    BackNavigationMonitor {
        buttonNumbers: [3]
        consumeEvent: true
        active: page.canGoBack && page.visible
        window: page.Window.window
        onTriggered: page.dismissSettings()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 6
            spacing: 12

            OrvixToolbarButton {
                id: settingsBack
                objectName: "meetingSettingsBack"
                visible: page.canGoBack
                style: "tertiary"
                text: qsTr("Back")
                label: Component {
                    RowLayout {
                        spacing: 6
                        Image {
                            source: "image://symbol/chevron.left?color=" + String(Theme.primary).slice(1)
                                    + "&weight=medium"
                            sourceSize: Qt.size(14, 14)
                        }
                        Text {
                            text: qsTr("Back")
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.primary
                        }
                    }
                }
                onClicked: page.dismissSettings()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: qsTr("Meeting Settings")
                    font: Theme.title2Font
                    color: Theme.primary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: qsTr("Adjust meeting classification and templates.")
                    font: Theme.subheadlineFont
                    color: Theme.secondary
                }
            }
        }

        MeetingSettingsTemplatesHostView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            host: page.host
        }
    }
}
