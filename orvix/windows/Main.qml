import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvix
import Orvix.Windows
import Orvix.Notifications
import Orvix.Onboarding
import Orvix.Permissions
import Orvix.Tray

// The main window: onboarding until it is complete, then the sidebar of destinations on the left and the
// selected screen on the right. Onboarding has a fixed size; the main view resizes down to its minimum. On a
// screen smaller than either, the application makes the window fit and the content scrolls.
ApplicationWindow {
    id: window
    objectName: "main"
    title: "Orvix"
    // The size is asked for once the limits of the page are in place (sizeForPage), not bound beside them: a
    // size bound like the limits could arrive while the other page's maximum still held, and the window
    // would keep that page's size.
    width: 1100
    height: 700
    minimumWidth: onboarding ? App.scenes.onboardingSize.width : App.scenes.mainViewMinimumSize.width
    minimumHeight: onboarding ? App.scenes.onboardingSize.height : App.scenes.mainViewMinimumSize.height
    maximumWidth: onboarding ? App.scenes.onboardingSize.width : 16777215
    maximumHeight: onboarding ? App.scenes.onboardingSize.height : 16777215

    readonly property MainViewModel model: App.mainViewModel
    readonly property bool onboarding: !App.scenes.hasCompletedOnboarding

    // Within the limits the window has by then, which the screen fitting may have lowered below the page's: a
    // size beyond them would be drawn first and taken back only afterwards, and the window system's answer to
    // the two requests can come as one, which leaves the content laid out for the size first asked.
    function sizeForPage() {
        const asked = onboarding ? App.scenes.onboardingSize : Qt.size(1100, 700)
        width = Math.max(minimumWidth, Math.min(maximumWidth, asked.width))
        height = Math.max(minimumHeight, Math.min(maximumHeight, asked.height))
    }

    Component.onCompleted: {
        sizeForPage()
        model.applyPendingNavigationRequests()
        presentRequestedAlert()
    }
    onVisibleChanged: if (visible) model.applyPendingNavigationRequests()

    // Explains the accessibility permission when something asks for it; closing it lowers the request.
    AccessibilityPermissionAlert {
        id: accessibilityAlert
        objectName: "accessibilityPermissionAlert"
        anchors.centerIn: parent
        onClosed: App.appState.presentAccessibilityPermissionAlert = false
    }

    function presentRequestedAlert() {
        if (!window.onboarding && App.appState.presentAccessibilityPermissionAlert)
            accessibilityAlert.open()
    }
    Connections {
        target: App.appState
        function onPresentAccessibilityPermissionAlertChanged() { window.presentRequestedAlert() }
    }
    onOnboardingChanged: {
        Qt.callLater(sizeForPage)
        presentRequestedAlert()
    }

    WindowContent {
        objectName: "mainWindowContent"
        anchors.fill: parent
        // The onboarding's backdrop is dark in either scheme.
        scrollBarColor: window.onboarding ? Qt.rgba(1, 1, 1, 0.55) : window.palette.mid
        // Onboarding is laid out at the height its step needs; on a screen lower than its window the window takes
        // the screen's available height and the step scrolls only when it needs more than that.
        designSize: window.onboarding ? Qt.size(App.scenes.onboardingSize.width,
                                                Math.min(App.scenes.onboardingSize.height, onboardingContent.implicitHeight))
                                      : App.scenes.mainViewMinimumSize

        // The first run, made while onboarding lasts and gone with it.
        Loader {
            id: onboardingContent
            objectName: "onboardingContent"
            anchors.fill: parent
            visible: window.onboarding
            active: window.onboarding
            sourceComponent: OnboardingView { }
        }

        RowLayout {
            anchors.fill: parent
            spacing: 0
            visible: !window.onboarding

            Sidebar {
                Layout.preferredWidth: 220
                Layout.fillHeight: true
                model: window.model
            }

            Rectangle {
                objectName: "mainContentArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: window.palette.base

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    // The one question after the first run, above whichever screen is on until it is answered.
                    LaunchAtLoginCard {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        Layout.bottomMargin: 0
                        visible: App.launchAtLoginQuestion.isShown
                        question: App.launchAtLoginQuestion
                    }

                    // Toasts show over whichever screen is on.
                    ToastableView {
                        Layout.fillWidth: true
                        Layout.fillHeight: true

                        Loader {
                            id: screen
                            anchors.fill: parent
                            source: window.model.screenSource
                        }
                    }
                }

                // Downloads of on-device models, over every screen but Home, which carries its own, and Settings'
                // Advanced page, whose model rows show each download's progress and its cancel themselves (the
                // cards would lie over those rows).
                Loader {
                    objectName: "modelDownloadPanel"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    active: window.model.isModelDownloadPanelVisible
                            && !(window.model.selectedItem === "settings" && App.settings.selectedSection === "Advanced")
                    sourceComponent: LocalModelDownloadPanel {
                        model: App.modelDownloads
                    }
                }
            }
        }
    }
}
