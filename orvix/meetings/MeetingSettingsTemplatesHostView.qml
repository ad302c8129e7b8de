import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The meeting types with the detection switch and the ignored apps, laid out as the host's configuration says,
// and the editor sheet while the host presents it. Every change goes through the host.
Item {
    id: hostView
    objectName: "meetingSettingsHost"
    property var host: null
    readonly property var configuration: host ? host.configuration : ({})
    readonly property real padding: configuration.templatesContentPadding || 0
    // A host that does not scroll takes its content's height inside the page that does.
    implicitHeight: column.implicitHeight

    AppVisualEffectBackground {
        anchors.fill: parent
        visible: hostView.configuration.showsBackgroundMaterial === true
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        interactive: hostView.configuration.usesScrollView === true
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive && scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn
                                                                                     : ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: column
            width: Math.max(Math.min(920, Math.max(560, scroller.width)), 0)
            x: Math.max(0, (scroller.width - width) / 2)
            spacing: 16

            Loader {
                Layout.fillWidth: true
                active: hostView.configuration.externalHeader !== undefined
                sourceComponent: EditorSectionHeader {
                    readonly property var header: hostView.configuration.externalHeader
                    title: header.title
                    systemImage: header.systemImage
                    description: header.description
                    OrvixButton {
                        visible: header.showsAddTemplateButton
                        style: "secondary"
                        text: qsTr("New Template")
                        onClicked: hostView.host.presentNewTemplateEditor()
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 24

                MeetingSettingsTemplatesView {
                    Layout.fillWidth: true
                    host: hostView.host
                    showsAutomaticMeetingDetection: hostView.configuration.showsAutomaticMeetingDetection === true
                    showsHeader: hostView.configuration.showsTemplatesHeader === true
                    showsListContainer: hostView.configuration.showsTemplatesListContainer === true
                    contentPadding: hostView.padding
                }

                EditorFreeformSection {
                    id: ignoredApps
                    objectName: "ignoredAppsSection"
                    Layout.fillWidth: true
                    Layout.leftMargin: hostView.padding
                    Layout.rightMargin: hostView.padding
                    Layout.bottomMargin: hostView.padding
                    visible: hostView.host !== null && hostView.host.ignoredApps.length > 0
                    title: qsTr("Ignored Apps")
                    description: qsTr("Orvix will stop prompting when meetings are detected in these apps.")

                    EditorSectionCard {
                        ColumnLayout {
                            spacing: 0
                            Repeater {
                                model: hostView.host ? hostView.host.ignoredApps : []
                                delegate: ColumnLayout {
                                    id: appEntry
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    spacing: 0
                                    IgnoredMeetingDetectionAppRow {
                                        Layout.fillWidth: true
                                        bundleIdentifier: appEntry.modelData.bundleIdentifier
                                        displayName: appEntry.modelData.displayName
                                        iconSource: appEntry.modelData.iconSource
                                        onRemove: hostView.host.removeIgnoredBundleID(appEntry.modelData.bundleIdentifier)
                                    }
                                    Rectangle {
                                        Layout.fillWidth: true
                                        implicitHeight: 1
                                        color: Theme.separator
                                        visible: appEntry.index < hostView.host.ignoredApps.length - 1
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The sheet is made afresh each time it is presented, so no state of a former draft carries over.
    Loader {
        active: hostView.host !== null && hostView.host.isEditorPresented
        sourceComponent: MeetingTemplateEditorSheet {
            transientParent: hostView.Window.window
            editor: hostView.host.editor
            onSaveRequested: hostView.host.saveEditorDraft()
            onCancelRequested: hostView.host.cancelEditor()
        }
    }
}
