import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The last week's transcripts on Home, newest first, under day headings.
ColumnLayout {
    id: recent
    objectName: "recentActivity"
    spacing: 20

    // The rows of the first screenful are made with the screen; the others once its first frame is up (all of them
    // together held that frame), so that every row is there for the keyboard and assistive technology right after.
    property bool allRowsWanted: false
    readonly property int eagerRows: Math.max(4, Math.ceil(((recent.Window.window ? recent.Window.window.height : 700)
                                                             - 300) / recent.estimatedRowHeight))
    // A two-line row's height, kept by a row not made yet so that nothing moves when it comes.
    readonly property real estimatedRowHeight: 56
    function wantAllRows() { recent.allRowsWanted = true }
    Connections {
        target: recent.Window.window
        enabled: !recent.allRowsWanted
        // After the swap's own handling: the frame is on the screen by then.
        function onFrameSwapped() { Qt.callLater(recent.wantAllRows) }
    }

    Label {
        text: qsTr("Recent activity")
        font.pixelSize: Theme.title2Font.pixelSize
        font.weight: Font.DemiBold
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        Layout.fillWidth: true
        visible: App.home.recentRows.count === 0
        implicitHeight: emptyColumn.implicitHeight + 48
        radius: 8
        color: Theme.sectionBackground
        border.color: Theme.sectionBorder
        ColumnLayout {
            id: emptyColumn
            anchors.centerIn: parent
            spacing: 12
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "image://symbol/clock.arrow.circlepath?color=" + Theme.secondary
                sourceSize: Qt.size(32, 32)
                opacity: 0.5
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("No recent transcriptions")
                font: Theme.headlineFont
                color: Theme.secondary
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Your transcription history will appear here")
                font: Theme.subheadlineFont
                color: Theme.secondary
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: App.home.recentRows.count > 0
        implicitHeight: groups.implicitHeight
        radius: 8
        color: Theme.sectionBackground
        border.color: Theme.sectionBorder
        clip: true

        ColumnLayout {
            id: groups
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
            // One list of rows, each with its day's heading when it is the day's first: a transcript that comes is
            // one row more, and the rows already there keep their items (and the keyboard focus).
            Repeater {
                model: App.home.recentRows
                delegate: ColumnLayout {
                    id: rowSlot
                    required property var entry
                    required property string dayTitle
                    required property bool firstOfDay
                    required property bool lastOfDay
                    required property int index
                    Layout.fillWidth: true
                    spacing: 0
                    Rectangle {
                        visible: rowSlot.firstOfDay
                        Layout.fillWidth: true
                        implicitHeight: dayLabel.implicitHeight + 16
                        color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.05)
                        Label {
                            id: dayLabel
                            anchors.verticalCenter: parent.verticalCenter
                            x: 16
                            text: rowSlot.dayTitle
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.captionFont.pixelSize
                            font.weight: Font.Medium
                            color: Theme.secondary
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                    }
                    Loader {
                        Layout.fillWidth: true
                        Layout.preferredHeight: item ? -1 : recent.estimatedRowHeight
                        active: recent.allRowsWanted || rowSlot.index < recent.eagerRows
                        sourceComponent: HomeRecentRow {
                            entry: rowSlot.entry
                        }
                    }
                    Rectangle {
                        visible: !rowSlot.lastOfDay
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        implicitHeight: 1
                        color: Theme.separator
                    }
                }
            }
        }
    }
}
