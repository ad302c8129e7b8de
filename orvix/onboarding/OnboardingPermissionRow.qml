import QtQuick
import QtQuick.Layouts
import OrvixUI

// One permission of the setup step: its number, symbol, title and description, and whether it is granted.
OnboardingCard {
    id: row

    property int number: 1
    property string symbol
    property string title
    property string description
    property string detail: ""
    property bool isCompleted: false
    // Not needed to go on: the badge says "Optional" rather than "Required".
    property bool isOptional: false
    readonly property string stateText: isCompleted ? qsTr("Granted") : isOptional ? qsTr("Optional") : qsTr("Required")

    padding: 18
    implicitHeight: layout.implicitHeight + 2 * padding
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + stateText

    RowLayout {
        id: layout
        width: parent.width
        spacing: 16

        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 22
            color: row.isCompleted ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.9) : Qt.rgba(1, 1, 1, 0.12)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.25)
            Image {
                anchors.centerIn: parent
                source: row.isCompleted ? "image://symbol/checkmark?color=cc000000&weight=bold"
                                        : "image://symbol/" + row.symbol + "?color=ffffff&weight=semibold"
                sourceSize: Qt.size(20, 20)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: qsTr("Step %1").arg(row.number)
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 1
                color: Qt.rgba(1, 1, 1, 0.62)
            }
            Text {
                text: row.title
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                Layout.fillWidth: true
                text: row.description
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Qt.rgba(1, 1, 1, 0.72)
            }
            Text {
                objectName: "recordingSource"
                Layout.fillWidth: true
                visible: row.detail !== ""
                text: row.detail
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.6)
            }
        }
        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: badge.implicitWidth + 20
            Layout.preferredHeight: badge.implicitHeight + 12
            radius: height / 2
            color: row.isCompleted ? Theme.accent : Qt.rgba(1, 1, 1, 0.12)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.2)
            Text {
                id: badge
                anchors.centerIn: parent
                text: row.stateText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: row.isCompleted ? Qt.rgba(0, 0, 0, 0.8) : Qt.rgba(1, 1, 1, 0.72)
            }
        }
    }
}
