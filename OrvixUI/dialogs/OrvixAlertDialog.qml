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
    // Where the title lies: an alert's reads from the left with its message; a sheet built on the dialog, with a
    // content of its own under a lone title, centres it as the other sheets do.
    property int titleAlignment: Text.AlignLeft

    // The buttons, for callers and tests that press them.
    readonly property alias acceptButton: acceptButton
    readonly property alias rejectButton: rejectButton
    // The message's text, where the dialog shows one (not when a caller gives its own content).
    readonly property alias messageLabel: messageLabel

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    padding: 20
    // With neither message nor content of the caller's, the buttons come right under the title.
    topPadding: contentItem && contentItem.implicitHeight > 0 ? padding : 0

    // How the keyboard came: as by Tab when the keys opened the dialog, so the default button shows its ring.
    property int openingReason: Qt.OtherFocusReason
    onAboutToShow: openingReason = KeyboardOpening.focusReason(buttonRow.hostWindow)
    readonly property bool opensOnCancel: acceptStyle === "destructive" && rejectText !== ""
    onOpened: (opensOnCancel ? rejectButton : acceptButton).takeFocus(openingReason)

    // A screen reader reads a popup's items in the order they joined it, and Qt makes the content (a deferred
    // property) after the header and the footer: the buttons would be read before the message. The footer joins
    // again last, once everything is made.
    Component.onCompleted: {
        const holder = buttonRow.parent
        if (holder) {
            buttonRow.parent = null
            buttonRow.parent = holder
        }
    }

    background: Rectangle {
        radius: 12
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.sectionBorder
    }

    // A plain text, not a Label: Qt Quick Controls' label tells assistive technologies it is static text whatever
    // role it is given, and the title is the dialog's heading.
    header: Text {
        objectName: "orvixAlertTitle"
        text: alert.title
        visible: text !== ""
        topPadding: 20
        leftPadding: 20
        rightPadding: 20
        wrapMode: Text.Wrap
        horizontalAlignment: alert.titleAlignment
        font: Theme.headlineFont
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    // The message, in a holder that takes no height without one: an empty text is still a line high, which left
    // a gap under the title of an alert with no message.
    contentItem: Item {
        implicitWidth: messageLabel.implicitWidth
        implicitHeight: messageLabel.visible ? messageLabel.implicitHeight : 0
        Label {
            id: messageLabel
            objectName: "orvixAlertMessage"
            width: parent.width
            visible: text !== ""
            text: alert.message
            wrapMode: Text.Wrap
            font: Theme.bodyFont
            color: Theme.primary
            background: null
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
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
