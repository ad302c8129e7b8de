import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The frame of the two mode pages on Home's stack: the toolbar (Back, the page's own buttons), the title, and a
// scrolling column of at least 560 and at most 920 points, centred. The back mouse button, Ctrl+[ and Escape
// (while the keyboard is on the page) do what Back does. A control that takes the keyboard focus below or above
// the visible part (Tab, a screen reader) is scrolled into view.
Item {
    id: frame

    property string title
    default property alias sections: column.data
    // The toolbar's buttons after the title.
    property alias actions: actionsRow.data
    signal backRequested()
    // How the keyboard comes to Back as the page opens: as by Tab (its ring shows) when the keyboard opened the
    // page, else quietly.
    property int initialFocusReason: Qt.OtherFocusReason
    // The page takes the keyboard where it begins, so that Escape goes back from the start.
    StackView.onActivated: backButton.takeFocus(frame.initialFocusReason)

    AppVisualEffectBackground {
        anchors.fill: parent
    }

    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: frame.backRequested()
    }
    // Escape on the page goes back too (a sheet or menu over it closes first: it has the keyboard then).
    Keys.onEscapePressed: frame.backRequested()
    Shortcut {
        sequence: "Ctrl+["
        onActivated: frame.backRequested()
    }

    RowLayout {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 12
        OrvixToolbarButton {
            id: backButton
            objectName: "modePageBack"
            style: "tertiary"
            text: qsTr("Back")
            label: Component {
                RowLayout {
                    spacing: 6
                    Image {
                        source: "image://symbol/chevron.left?color=" + String(Theme.primary).replace("#", "") + "&weight=medium"
                        sourceSize: Qt.size(14, 14)
                    }
                    Text {
                        text: qsTr("Back")
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.primary
                    }
                }
            }
            onClicked: frame.backRequested()
        }
        Text {
            Layout.fillWidth: true
            text: frame.title
            font: Theme.headlineFont
            color: Theme.primary
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        RowLayout {
            id: actionsRow
            spacing: 8
        }
    }

    // A control of the column that takes the keyboard below or above the visible part is scrolled into view.
    FocusReveal {
        flickable: scroller
        content: column
    }

    Flickable {
        id: scroller
        objectName: "modePageScroller"
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        contentWidth: width
        contentHeight: column.implicitHeight + 50
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: OrvixScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            width: Math.min(920, Math.max(560, scroller.width - 80))
            x: Math.max(40, (scroller.width - width) / 2)
            y: 30
            spacing: 24
        }
    }
}
