import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Assistant
import Orvix.Transcripts

// The Meetings screen: the meetings in date groups under the title, their count, the search field, the type
// filter, the settings and AI Chat buttons and the Start/Stop button; a stack above the list for a meeting's page,
// the meeting settings and the assistant. The stack follows the view model's routes.
Item {
    id: root
    objectName: "meetingsView"
    readonly property var meetings: App.meetings

    function hex(c) { return String(c).replace("#", "") }

    Component.onCompleted: {
        meetings.handleAppear()
        syncStack()
    }
    Component.onDestruction: meetings.handleDisappear()

    // The keys of the routes on the stack, one per item above the list, in order.
    property var pushedKeys: []
    property bool syncing: false

    function pushRoute(route) {
        let item = null
        const reason = KeyboardOpening.focusReason(root.Window.window)
        if (stack.depth === 1) {
            focusReturn.remember()
            focusReturn.rowId = route.kind === "transcript" ? route.id : ""
        }
        if (route.kind === "transcript") {
            if (route.found)
                item = stack.push(Qt.resolvedUrl("MeetingPageView.qml"),
                                  {"meetingId": route.id, "initialFocusReason": reason})
            else
                item = stack.push(notFoundRoute, {"initialFocusReason": reason})
        } else if (route.kind === "settings") {
            item = stack.push(settingsRoute, {"initialFocusReason": reason})
        } else if (route.kind === "assistant") {
            item = stack.push(assistantRoute, {launchScope: route.scope})
        }
        if (item)
            pushedKeys = pushedKeys.concat([route.key])
    }

    // Brings the stack to the model's routes: what they share stays, the rest is popped and pushed.
    function syncStack() {
        const routes = meetings.routes
        const keys = routes.map(r => r.key)
        let common = 0
        while (common < pushedKeys.length && common < keys.length && pushedKeys[common] === keys[common])
            ++common
        syncing = true
        if (stack.depth - 1 > common) {
            const popTo = () => stack.pop(stack.get(common), StackView.Immediate)
            if (common === 0)
                focusReturn.popBack(popTo)
            else
                popTo()
            pushedKeys = pushedKeys.slice(0, common)
        }
        for (let i = common; i < routes.length; ++i) {
            if (pushedKeys.indexOf(routes[i].key) < 0)
                pushRoute(routes[i])
        }
        syncing = false
    }

    Connections {
        target: root.meetings
        function onRoutesChanged() { root.syncStack() }
    }

    // Back from a meeting's page (or the settings, or the assistant), the keyboard is on the row or button it was
    // opened from again (the meeting's row made afresh, when the list changed meanwhile).
    FocusReturn {
        id: focusReturn
        property string rowId
        stack: stack
        fallback: function() {
            const list = focusReturn.namedWithin(stack.get(0), "meetingsList")
            if (!list || rowId === "")
                return null
            const rows = list.contentItem.children
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].row && rows[i].row.id === rowId)
                    return rows[i]
            }
            return null
        }
    }

    StackView {
        id: stack
        objectName: "meetingsStack"
        anchors.fill: parent
        initialItem: listPage
        // A page that goes back by itself: the model forgets the routes above it.
        onDepthChanged: {
            if (root.syncing || depth - 1 >= root.pushedKeys.length)
                return
            root.pushedKeys = root.pushedKeys.slice(0, depth - 1)
            const keys = root.meetings.routes.map(r => r.key)
            const last = root.pushedKeys.length > 0 ? keys.indexOf(root.pushedKeys[root.pushedKeys.length - 1]) : -1
            root.meetings.keepRoutes(last + 1)
            if (depth === 1)
                focusReturn.expectBack()
        }
    }

    Component {
        id: notFoundRoute
        Rectangle {
            id: meetingNotFound
            objectName: "meetingNotFound"
            color: Theme.controlBackground
            property int initialFocusReason: Qt.OtherFocusReason
            // Escape goes back as Back does; the page takes the keyboard on Back as it opens.
            Keys.onEscapePressed: root.meetings.popRoute()
            StackView.onActivated: notFoundBack.takeFocus(meetingNotFound.initialFocusReason)
            BackNavigationMonitor {
                buttonNumbers: [3]
                consumeEvent: true
                active: meetingNotFound.visible
                window: meetingNotFound.Window.window
                onTriggered: root.meetings.popRoute()
            }
            OrvixToolbarButton {
                id: notFoundBack
                objectName: "meetingNotFoundBack"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 16
                style: "tertiary"
                text: qsTr("Back")
                onClicked: root.meetings.popRoute()
            }
            ContentAvailableView {
                anchors.fill: parent
                title: qsTr("Meeting Not Found")
                systemImage: "exclamationmark.triangle"
                description: qsTr("This meeting transcript is no longer available.")
            }
        }
    }

    Component {
        id: settingsRoute
        MeetingSettingsEditorView {
            dismissSettings: function() { root.meetings.popRoute() }
        }
    }

    Component {
        id: assistantRoute
        AssistantWorkspaceView {
            onCloseRequested: root.meetings.popRoute()
            // Its page goes before it as the stack leaves it: the bindings read no parent then.
            BackNavigationMonitor {
                buttonNumbers: [3]
                consumeEvent: true
                active: parent !== null && parent.visible
                window: parent !== null ? parent.Window.window : null
                onTriggered: root.meetings.popRoute()
            }
        }
    }

    // The type menu at the end of a row: a spinner while its notes are written again, the type's chip; the menu
    // offers every other type and the templates.
    Component {
        id: typeMenuAccessory
        Item {
            id: accessory
            // The row's map, handed over by the row.
            property var context: ({})
            readonly property var row: context || ({})
            readonly property bool regenerating: row.isRegenerating === true
            implicitWidth: typeButton.implicitWidth
            implicitHeight: typeButton.implicitHeight

            AbstractButton {
                id: typeButton
                objectName: "meetingTypeMenuButton"
                enabled: !accessory.regenerating
                implicitWidth: chipRow.implicitWidth
                implicitHeight: chipRow.implicitHeight
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: qsTr("Meeting type: ") + (accessory.row.typeName || "")
                Accessible.onPressAction: typeButton.clicked()
                contentItem: RowLayout {
                    id: chipRow
                    spacing: 8
                    OrvixBusyIndicator {
                        visible: accessory.regenerating
                        running: visible
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                    MeetingTypeChipView {
                        title: accessory.row.typeName || ""
                        icon: accessory.row.typeIcon
                        isPlaceholder: false
                    }
                }
                background: null
                onClicked: {
                    accessory.openMenu = typeMenuComponent.createObject(accessory)
                    accessory.openMenu.popup(typeButton, 0, typeButton.height)
                }
            }

            // The menu is made when it opens and goes when it closes: a list of many rows makes no menus it does
            // not show.
            property var openMenu: null
            Component {
                id: typeMenuComponent
                OrvixMenu {
                    id: typeMenu
                    objectName: "meetingTypeMenu"
                    onClosed: {
                        accessory.openMenu = null
                        typeMenu.destroy()
                    }
                    Instantiator {
                        model: root.meetings.typeMenu(accessory.row.id)
                        delegate: OrvixMenuItem {
                            required property var modelData
                            Accessible.name: modelData.isCurrent ? modelData.name + ", " + qsTr("Current") : modelData.name
                            text: modelData.name
                            enabled: modelData.enabled
                            icon.source: modelData.icon !== "" ? "image://symbol/" + modelData.icon : ""
                            contentItem: RowLayout {
                                spacing: 8
                                Image {
                                    source: modelData.icon !== "" ? "image://symbol/" + modelData.icon + "?color="
                                                                    + root.hex(Theme.secondary) + "&weight=medium" : ""
                                    sourceSize: Qt.size(12, 12)
                                }
                                Label {
                                    text: modelData.name
                                    opacity: modelData.enabled ? 1 : 0.6
                                    Layout.fillWidth: true
                                }
                                Label {
                                    visible: modelData.isCurrent
                                    text: qsTr("Current")
                                    color: Theme.secondary
                                }
                            }
                            onTriggered: root.meetings.regenerateNotes(accessory.row.id, modelData.id)
                        }
                        onObjectAdded: (index, object) => typeMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => typeMenu.removeItem(object)
                    }
                    OrvixMenuSeparator {}
                    OrvixMenuItem {
                        text: qsTr("Manage Templates…")
                        enabled: !accessory.regenerating
                        onTriggered: root.meetings.openSettings()
                    }
                }
            }
        }
    }

    Component {
        id: listPage
        Item {
            StackView.onActivated: focusReturn.giveBack()
            AppVisualEffectBackground {
                anchors.fill: parent
                material: VisualEffect.ContentBackground
                blendingMode: VisualEffect.BehindWindow
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 40
                    Layout.rightMargin: 24
                    Layout.topMargin: 20
                    spacing: 12
                    ColumnLayout {
                        spacing: 2
                        Label {
                            objectName: "meetingsTitle"
                            text: qsTr("Meetings")
                            font: Theme.titleFont
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Label {
                            objectName: "meetingsCount"
                            text: root.meetings.subtitle
                            color: Theme.secondary
                            font: Theme.subheadlineFont
                        }
                    }
                    Item { Layout.fillWidth: true }
                    OrvixTextField {
                        id: searchField
                        objectName: "meetingsSearchField"
                        Layout.preferredWidth: 220
                        placeholderText: qsTr("Search meetings")
                        text: root.meetings.searchText
                        Accessible.name: qsTr("Search meetings")
                        Component.onCompleted: App.stopClipboardQuestions(searchField)
                        onTextEdited: root.meetings.searchText = text
                    }
                    IconButton {
                        objectName: "meetingsSettingsButton"
                        symbol: "gearshape"
                        tooltip: qsTr("Meeting Settings")
                        onClicked: root.meetings.openSettings()
                    }
                    Button {
                        id: filterButton
                        objectName: "meetingsTypeFilter"
                        flat: true
                        padding: 6
                        Accessible.name: root.meetings.filterAccessibleName
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.onPressAction: clicked()
                        Tooltip.text: root.meetings.filterAccessibleName
                        Tooltip.edge: Qt.BottomEdge
                        background: Rectangle {
                            radius: height / 2
                            color: Theme.controlBackground
                            FocusRing {
                                shown: filterButton.visualFocus
                                cornerRadius: parent.radius
                            }
                        }
                        contentItem: Item {
                            implicitWidth: 16
                            implicitHeight: 16
                            Image {
                                anchors.centerIn: parent
                                source: "image://symbol/line.3.horizontal.decrease?color=" + root.hex(Theme.primary)
                                sourceSize: Qt.size(14, 14)
                            }
                            Rectangle {
                                visible: root.meetings.selectedMeetingTypeId !== ""
                                width: 7; height: 7; radius: 3.5
                                color: Theme.accent
                                x: parent.width - 7 + 5
                                y: -4
                            }
                        }
                        // The types' items are made the first time the menu opens, not with the screen.
                        property bool menuWanted: false
                        onClicked: {
                            menuWanted = true
                            filterMenu.popup(filterButton, 0, filterButton.height)
                        }

                        OrvixMenu {
                            id: filterMenu
                            objectName: "meetingsTypeFilterMenu"
                            OrvixMenuItem {
                                text: qsTr("All Types")
                                checkable: true
                                checked: root.meetings.selectedMeetingTypeId === ""
                                onTriggered: root.meetings.selectMeetingType("")
                            }
                            OrvixMenuSeparator {}
                        }
                        Instantiator {
                            active: filterButton.menuWanted
                            model: root.meetings.filterTypes
                            delegate: OrvixMenuItem {
                                required property var modelData
                                text: modelData.name
                                checkable: true
                                checked: modelData.selected
                                icon.source: modelData.icon !== "" ? "image://symbol/" + modelData.icon : ""
                                onTriggered: root.meetings.selectMeetingType(modelData.id)
                            }
                            onObjectAdded: (index, object) => filterMenu.insertItem(index + 2, object)
                            onObjectRemoved: (index, object) => filterMenu.removeItem(object)
                        }
                    }
                    OrvixFlatButton {
                        objectName: "meetingsAIChatButton"
                        visible: root.meetings.aiChatFeatureEnabled
                        flat: true
                        text: qsTr("AI Chat")
                        icon.source: "image://symbol/bubble.left.and.bubble.right?color=" + root.hex(Theme.primary)
                        Accessible.name: qsTr("AI Chat")
                        onClicked: root.meetings.openAssistant()
                    }
                    OrvixToolbarButton {
                        objectName: "meetingsRecordButton"
                        style: "accent"
                        text: root.meetings.recordingButtonTitle
                        isEnabled: root.meetings.canToggleMeetingRecording
                        onClicked: root.meetings.toggleMeetingRecording()
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.topMargin: 12

                    ListView {
                        id: list
                        objectName: "meetingsList"
                        anchors.fill: parent
                        visible: !root.meetings.showsInitialLoading && !root.meetings.isEmpty
                        clip: true
                        model: root.meetings.rowModel
                        spacing: 12
                        readonly property real contentWidthLimit: Math.min(920, Math.max(560, width - 80))
                        leftMargin: Math.max(40, (width - contentWidthLimit) / 2)
                        rightMargin: leftMargin
                        topMargin: 12
                        bottomMargin: 24
                        ScrollBar.vertical: OrvixScrollBar { policy: ScrollBar.AsNeeded }
                        section.property: "groupTitle"
                        section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
                        section.delegate: DateGroupHeader {
                            required property string section
                            width: list.width - list.leftMargin - list.rightMargin
                            title: section
                            color: Theme.controlBackground
                            topPadding: 16
                            bottomPadding: 8
                        }
                        ListKeyNavigation {
                            id: meetingKeys
                            view: list
                        }
                        delegate: MeetingListItemView {
                            id: meetingRow
                            required property var row
                            required property int index
                            accessoryContext: row
                            width: list.width - list.leftMargin - list.rightMargin
                            title: row.title
                            dateText: row.dateText
                            summaryText: row.summaryText
                            searchText: root.meetings.searchText
                            speakerNames: row.speakerNames
                            participantCount: row.participantCount
                            accessory: typeMenuAccessory
                            onOpened: root.meetings.openMeetingRow(row.id)
                            Keys.onPressed: event => meetingKeys.handle(event, index)
                        }
                        footer: Item {
                            width: list.width - list.leftMargin - list.rightMargin
                            height: root.meetings.canLoadMore ? 48 : 0
                            RowLayout {
                                anchors.centerIn: parent
                                visible: root.meetings.canLoadMore
                                OrvixBusyIndicator {
                                    running: parent.visible
                                    Layout.preferredWidth: 16
                                    Layout.preferredHeight: 16
                                }
                                Label {
                                    text: qsTr("Loading more meetings...")
                                    font: Theme.captionFont
                                    color: Theme.secondary
                                }
                            }
                        }
                        // The next page once the last row is made (in view or just below it).
                        function loadMoreIfAtEnd() {
                            if (root.meetings.canLoadMore && count > 0 && itemAtIndex(count - 1) !== null)
                                root.meetings.loadMoreMeetingsIfNeeded()
                        }
                        onContentYChanged: loadMoreIfAtEnd()
                        onContentHeightChanged: loadMoreIfAtEnd()
                    }

                    ColumnLayout {
                        objectName: "meetingsLoading"
                        visible: root.meetings.showsInitialLoading
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        anchors.topMargin: 32
                        spacing: 14
                        OrvixBusyIndicator {
                            Layout.alignment: Qt.AlignHCenter
                            running: parent.visible
                            scale: 1.35
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("Loading meetings...")
                            font: Theme.headlineFont
                            color: Theme.secondary
                        }
                    }

                    ContentAvailableView {
                        objectName: "meetingsEmptyState"
                        visible: root.meetings.isEmpty
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.topMargin: 48
                        title: root.meetings.emptyTitle
                        systemImage: "person.2"
                        description: root.meetings.emptyDescription
                    }
                }
            }
        }
    }
}
