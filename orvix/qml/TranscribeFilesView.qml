import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The Transcribe Files screen: audio and video files dropped on it or chosen are transcribed, three at a time,
// and listed with their state; watched folders are transcribed as files arrive in them.
Item {
    id: view

    // Asked when the screen should be closed (its back control); the one who pushed it pops it.
    signal closeRequested()

    // Opens the desktop's chooser for one or more audio or video files; the chosen ones join the queue.
    function chooseFiles() {
    }

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Transcribe Files")

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            OrvixButton {
                style: "tertiary"
                text: qsTr("Back")
                onClicked: view.closeRequested()
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Transcribe Files")
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
