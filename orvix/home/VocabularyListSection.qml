import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The frame both vocabulary lists share: a title with the active count, the add form (`form`), and the list
// of rows (`rows`), collapsed above five entries under "Show All N Items", or the empty state.
ColumnLayout {
    id: section

    property string title
    property string badge
    property int count: 0
    property bool collapsible: false
    property bool expanded: false
    property string emptySymbol
    property string emptyTitle
    property string emptyText
    property Component form
    property alias rows: rowsRepeater.model
    property Component row

    signal expandToggled()

    spacing: 16

    RowLayout {
        Layout.fillWidth: true
        Label {
            text: section.title
            font.pixelSize: Theme.title2Font.pixelSize
            font.weight: Font.DemiBold
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Item {
            Layout.fillWidth: true
        }
        Label {
            visible: section.badge !== ""
            text: section.badge
            font: Theme.captionFont
            color: Theme.secondary
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            background: Rectangle {
                radius: height / 2
                color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.1)
            }
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: formLoader.implicitHeight + 16
        radius: 8
        color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.05)
        Loader {
            id: formLoader
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            sourceComponent: section.form
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: section.count > 0
        implicitHeight: listColumn.implicitHeight
        radius: 8
        color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.02)
        border.width: 1
        border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.1)

        ColumnLayout {
            id: listColumn
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0

            Rectangle {
                visible: section.collapsible
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 12
                Layout.bottomMargin: 8
                implicitHeight: expandRow.implicitHeight + 16
                radius: 6
                color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.05)
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: expandLabel.text
                Accessible.onPressAction: section.expandToggled()
                Keys.onSpacePressed: section.expandToggled()
                TapHandler {
                    onTapped: section.expandToggled()
                }
                RowLayout {
                    id: expandRow
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    spacing: 8
                    Image {
                        source: "image://symbol/" + (section.expanded ? "chevron.up" : "chevron.down") + "?color="
                                + Theme.secondary + "&weight=medium"
                        sourceSize: Qt.size(12, 12)
                    }
                    Label {
                        id: expandLabel
                        text: section.expanded ? qsTr("Show Less") : qsTr("Show All %1 Items").arg(section.count)
                        font.pixelSize: Theme.captionFont.pixelSize
                        font.weight: Font.Medium
                        color: Theme.secondary
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 12
                Layout.topMargin: section.collapsible ? 0 : 12
                spacing: 4
                Repeater {
                    id: rowsRepeater
                    delegate: Loader {
                        required property var modelData
                        Layout.fillWidth: true
                        sourceComponent: section.row
                        onLoaded: item.entry = Qt.binding(() => modelData)
                    }
                }
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: section.count === 0
        implicitHeight: emptyColumn.implicitHeight + 48
        radius: 8
        color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.02)
        border.width: 1
        border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.1)
        ColumnLayout {
            id: emptyColumn
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 12
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "image://symbol/" + section.emptySymbol + "?color="
                        + Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.5)
                sourceSize: Qt.size(32, 32)
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: section.emptyTitle
                font: Theme.headlineFont
                color: Theme.secondary
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: section.emptyText
                font: Theme.subheadlineFont
                color: Theme.secondary
            }
        }
    }
}
