import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The chat display mode of a transcript: questions about this one transcript, answered from its text.
Item {
    id: tab
    // The transcript the chat is about; an empty id shows nothing.
    property string transcriptId

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Transcript chat")

    Label {
        anchors.centerIn: parent
        text: qsTr("Not available yet")
        opacity: 0.7
    }
}
