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
        visible: App.home.recentGroups.length === 0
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
        visible: App.home.recentGroups.length > 0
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
            Repeater {
                model: App.home.recentGroups
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: dayLabel.implicitHeight + 16
                        color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.05)
                        Label {
                            id: dayLabel
                            anchors.verticalCenter: parent.verticalCenter
                            x: 16
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.captionFont.pixelSize
                            font.weight: Font.Medium
                            color: Theme.secondary
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                    }
                    Repeater {
                        model: modelData.rows
                        delegate: ColumnLayout {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 0
                            HomeRecentRow {
                                Layout.fillWidth: true
                                entry: modelData
                            }
                            Rectangle {
                                visible: index < parent.parent.modelData.rows.length - 1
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
    }
}
