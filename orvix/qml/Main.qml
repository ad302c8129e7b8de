import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvix

// The main window: the sidebar of destinations on the left, the selected screen on the right.
ApplicationWindow {
    id: window
    objectName: "main"
    title: "Orvix"
    width: 1100
    height: 700
    minimumWidth: 995
    minimumHeight: 650

    readonly property MainViewModel model: App.mainViewModel

    Component.onCompleted: model.applyPendingNavigationRequests()
    onVisibleChanged: if (visible) model.applyPendingNavigationRequests()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            model: window.model
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: window.palette.base

            Loader {
                id: screen
                anchors.fill: parent
                sourceComponent: window.model.screenSource.toString() === "" ? notAvailable : undefined
                source: window.model.screenSource
            }

            Component {
                id: notAvailable
                NotAvailableView {
                    title: window.model.selectedTitle
                }
            }
        }
    }
}
