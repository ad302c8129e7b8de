import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The assistant workspace: chat threads over the whole library or one mode or meeting type.
Item {
    id: workspace
    // The scope a new chat starts with: { "kind": "mode"|"meetingType"|"all", "id": …, "name": … }, or null
    // for the workspace's own choice.
    property var launchScope: null

    // The user asked to leave the workspace (its back or close control).
    signal closeRequested()

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("AI Chat")

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("AI Chat")
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Close")
            Accessible.name: qsTr("Close")
            onClicked: workspace.closeRequested()
        }
    }
}
