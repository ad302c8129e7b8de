import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The empty state of a list: a symbol, a title and a description, centred in all the space offered.
Item {
    id: root
    property string title
    property string systemImage
    property string description
    // A button under the description when set, such as a download that would fill the view.
    property string actionTitle
    signal actionTriggered()

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding
    readonly property int padding: 16

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 2 * root.padding)
        spacing: 8

        Image {
            objectName: "contentAvailableSymbol"
            Layout.alignment: Qt.AlignHCenter
            visible: root.systemImage.length > 0
            // The scheme's own secondary text: the system palette is the desktop's, which the user's scheme
            // may not be.
            source: visible ? "image://symbol/" + root.systemImage + "?color=" + Theme.secondary.toString().slice(1) : ""
            sourceSize: Qt.size(40, 40)
            Accessible.ignored: true
        }
        Label {
            objectName: "contentAvailableTitle"
            Layout.alignment: Qt.AlignHCenter
            text: root.title
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            objectName: "contentAvailableDescription"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 420
            text: root.description
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.secondary
        }
        OrvixButton {
            objectName: "contentAvailableAction"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            visible: root.actionTitle.length > 0
            style: "primary"
            text: root.actionTitle
            onClicked: root.actionTriggered()
        }
    }
}
