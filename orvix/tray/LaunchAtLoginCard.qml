import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix.Tray

// Asks once, above the screens of the main window, whether Orvix starts when the user logs in.
Rectangle {
    id: card
    objectName: "launchAtLoginCard"

    property LaunchAtLoginQuestion question

    implicitHeight: content.implicitHeight + 24
    radius: 12
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
    border.width: 1
    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
    Accessible.role: Accessible.Grouping
    Accessible.name: question.question

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        RowLayout {
            spacing: 12
            Image {
                source: "image://symbol/power?color=" + Theme.accent.toString().slice(1)
                sourceSize: Qt.size(20, 20)
            }
            Label {
                Layout.fillWidth: true
                text: card.question.question
                wrapMode: Text.Wrap
                font: Theme.headlineFont
                color: Theme.primary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            OrvixButton {
                objectName: "launchAtLoginAccept"
                style: "accent"
                text: qsTr("Start at Login")
                onClicked: card.question.accept()
            }
            OrvixButton {
                objectName: "launchAtLoginDecline"
                style: "secondary"
                text: qsTr("Not Now")
                onClicked: card.question.decline()
            }
        }
        Label {
            Layout.fillWidth: true
            visible: text !== ""
            text: card.question.failure
            wrapMode: Text.Wrap
            font: Theme.subheadlineFont
            color: Theme.red
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
