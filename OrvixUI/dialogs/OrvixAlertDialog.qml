import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A confirmation or an alert drawn whole by the kit, in the scheme's colours: a title, a message (or the caller's
// own `contentItem`), and the kit's buttons, the default on the right. Qt's own dialog box draws its header, panel
// and button box from the desktop's palette, which the user's scheme may not be.
//
// The default button (`acceptText`) accepts the dialog, the cancel button (`rejectText`; none when empty) rejects
// it, and so do Escape and a press outside, as for any dialog: callers act in `onAccepted`, `onRejected` or
// `onClosed`. The dialog opens with the keyboard on its default button, so Return presses it (and Return on the
// cancel button, reached by Tab, presses that one); the ring shows when the keys opened the dialog. A question
// whose default button deletes ("destructive") opens with the keyboard on Cancel instead, as the desktops' own
// guidelines ask: a Return meant for something else never deletes, and Tab reaches the deleting button.
Dialog {
    id: alert

    property string message
    property string acceptText: qsTr("OK")
    // The default button's look: "primary", or "destructive" where it deletes.
    property string acceptStyle: "primary"
    property string rejectText: ""

    // The buttons, for callers and tests that press them.
    readonly property alias acceptButton: acceptButton
    readonly property alias rejectButton: rejectButton

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    padding: 20

    // How the keyboard came: as by Tab when the keys opened the dialog, so the default button shows its ring.
    property int openingReason: Qt.OtherFocusReason
    onAboutToShow: openingReason = KeyboardOpening.focusReason(buttonRow.hostWindow)
    readonly property bool opensOnCancel: acceptStyle === "destructive" && rejectText !== ""
    onOpened: (opensOnCancel ? rejectButton : acceptButton).takeFocus(openingReason)

    background: Rectangle {
        radius: 12
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.sectionBorder
    }

    header: Label {
        objectName: "orvixAlertTitle"
        text: alert.title
        visible: text !== ""
        topPadding: 20
        leftPadding: 20
        rightPadding: 20
        wrapMode: Text.Wrap
        font: Theme.headlineFont
        color: Theme.primary
        background: null
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    contentItem: Label {
        objectName: "orvixAlertMessage"
        text: alert.message
        wrapMode: Text.Wrap
        font: Theme.bodyFont
        color: Theme.primary
        background: null
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    footer: RowLayout {
        id: buttonRow
        readonly property var hostWindow: Window.window
        spacing: 8
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 20
        }
        OrvixButton {
            id: rejectButton
            objectName: "orvixAlertReject"
            visible: alert.rejectText !== ""
            Layout.bottomMargin: 20
            style: "tertiary"
            text: alert.rejectText
            onClicked: alert.reject()
        }
        OrvixButton {
            id: acceptButton
            objectName: "orvixAlertAccept"
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            style: alert.acceptStyle
            text: alert.acceptText
            onClicked: alert.accept()
        }
    }
}
