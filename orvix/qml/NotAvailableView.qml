import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shown for a destination whose screen this build does not have yet.
Item {
    id: view
    property string title

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: view.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            objectName: "notAvailableText"
            text: qsTr("Not available yet")
            opacity: 0.7
        }
    }
}
