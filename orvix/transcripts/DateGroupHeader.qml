import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The section header of lists grouped by date, on a backdrop that hides the rows scrolling under it.
Rectangle {
    id: root
    property string title
    property real topPadding: 0
    property real bottomPadding: 0

    // The page's own colour in the scheme, not the desktop's palette, which the user's scheme may not be.
    color: Theme.controlBackground
    implicitWidth: row.implicitWidth + 32
    // 4 above and below even with an empty title, so the header keeps its height.
    implicitHeight: Math.max(titleLabel.implicitHeight, titleMetrics.height) + 8 + topPadding + bottomPadding

    FontMetrics {
        id: titleMetrics
        font: titleLabel.font
    }

    RowLayout {
        id: row
        spacing: 8
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 4 + root.topPadding
        anchors.bottomMargin: 4 + root.bottomPadding

        Label {
            id: titleLabel
            objectName: "dateGroupTitle"
            text: root.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            Layout.alignment: Qt.AlignVCenter
        }
        Item { Layout.fillWidth: true }
    }
}
