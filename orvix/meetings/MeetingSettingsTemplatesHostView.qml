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
    // A host that does not scroll takes its content's height inside the page that does. One that scrolls asks for
    // none: an item is as tall as it asks until its layout sizes it, and the list would make every row meanwhile.
    implicitHeight: scroller.interactive ? 0 : scroller.contentHeight

    AppVisualEffectBackground {
        anchors.fill: parent
        visible: hostView.configuration.showsBackgroundMaterial === true
    }

    // The page's scrolling area is the list of meeting types itself, the rest of the page its header and footer,
    // so that a row is made as it scrolls into view rather than all of them before the page's first frame. A host
    // that does not scroll is as tall as the whole list, which then makes every row.
    ListView {
        id: scroller
        objectName: "meetingTemplatesScroller"
        anchors.fill: parent
        interactive: hostView.configuration.usesScrollView === true
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // The rows take the keyboard one by one by Tab as before: the list neither moves a current row by the
        // arrows nor scrolls to one.
        keyNavigationEnabled: false
        currentIndex: -1
        highlightFollowsCurrentItem: false
        // The host builds its rows afresh on each read: read once for the list and every row's separator.
        model: hostView.host ? hostView.host.meetingTypes : []
        readonly property real columnWidth: Math.max(Math.min(920, Math.max(560, width)), 0)
        readonly property real rowsX: Math.max(0, (width - columnWidth) / 2) + hostView.padding
        readonly property real rowsWidth: columnWidth - 2 * hostView.padding
        readonly property bool framesRows: hostView.configuration.showsTemplatesListContainer === true

        Accessible.role: Accessible.List
        Accessible.name: qsTr("Meeting templates")

        ScrollBar.vertical: OrvixScrollBar {
            policy: scroller.interactive && scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn
                                                                                     : ScrollBar.AsNeeded
        }

        header: Item {
            width: scroller.width
            implicitHeight: headerColumn.implicitHeight
            height: implicitHeight

            ColumnLayout {
                id: headerColumn
                width: scroller.columnWidth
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

                MeetingSettingsTemplatesView {
                    Layout.fillWidth: true
                    host: hostView.host
                    showsAutomaticMeetingDetection: hostView.configuration.showsAutomaticMeetingDetection === true
                    showsHeader: hostView.configuration.showsTemplatesHeader === true
                    contentPadding: hostView.padding
                }
            }
        }

        delegate: Item {
            id: entry
            required property var modelData
            required property int index
            width: scroller.width
            implicitHeight: templateRow.implicitHeight + separator.height
            height: implicitHeight

            MeetingTemplateRow {
                id: templateRow
                x: scroller.rowsX
                width: scroller.rowsWidth
                height: implicitHeight
                meetingType: entry.modelData
                onEdit: hostView.host.presentTemplateEditor(entry.index)
                onDuplicate: hostView.host.presentDuplicateTemplateEditor(entry.index)
                onRemove: hostView.host.deleteTemplate(entry.index)
            }
            Rectangle {
                id: separator
                x: scroller.rowsX
                y: templateRow.height
                width: scroller.rowsWidth
                height: visible ? 1 : 0
                color: Theme.separator
                visible: entry.index < scroller.count - 1
            }
        }

        footer: Item {
            id: footerItem
            width: scroller.width
            // Below the rows: the column's spacing after them under the header, the padding, and the ignored apps
            // with the padding below them.
            readonly property real ignoredAppsY: (hostView.configuration.showsTemplatesHeader === true ? 20 : 0)
                                                 + hostView.padding + 24
            implicitHeight: ignoredApps.visible ? ignoredAppsY + ignoredApps.implicitHeight + hostView.padding
                                                : ignoredAppsY - 24
            height: implicitHeight

            EditorFreeformSection {
                id: ignoredApps
                objectName: "ignoredAppsSection"
                x: Math.max(0, (scroller.width - scroller.columnWidth) / 2) + hostView.padding
                y: footerItem.ignoredAppsY
                width: scroller.columnWidth - 2 * hostView.padding
                height: implicitHeight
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

        // The rows' frame, behind them from the header's end to the footer's start (there are no rows outside it).
        Rectangle {
            objectName: "meetingTemplateRows"
            parent: scroller.contentItem
            z: -1
            x: scroller.rowsX
            y: scroller.headerItem ? scroller.headerItem.y + scroller.headerItem.height : 0
            width: scroller.rowsWidth
            height: scroller.footerItem ? Math.max(0, scroller.footerItem.y - y) : 0
            color: scroller.framesRows ? Theme.sectionBackground : "transparent"
            radius: scroller.framesRows ? 12 : 0
            border.width: scroller.framesRows ? 1 : 0
            border.color: Theme.sectionBorder
            Accessible.ignored: true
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
