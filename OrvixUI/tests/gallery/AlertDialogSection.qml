import QtQuick
import QtQuick.Controls
import OrvixUI

// The alert dialog as the screens open it, each shown in a frame of its own instead of over a window: a plain
// alert with its one button, a question with a message, and a question that deletes (which opens on Cancel). Each
// shows once its frame is in a window: a popup has nowhere to open before.
Column {
    id: section
    objectName: "alertDialogSection"
    width: parent ? parent.width : 900
    spacing: 16

    component AlertFrame: Item {
        id: frame
        default property OrvixAlertDialog dialog
        width: 420
        height: dialog ? dialog.height : 0
        onDialogChanged: {
            dialog.parent = frame
            dialog.modal = false
            dialog.closePolicy = Popup.NoAutoClose
            dialog.anchors.centerIn = undefined
            dialog.x = 0
            dialog.y = 0
        }
        // Opened once the frame is in a window.
        Binding {
            target: frame.dialog
            property: "visible"
            value: frame.Window.window !== null
        }
    }

    Row {
        spacing: 24
        AlertFrame {
            OrvixAlertDialog {
                objectName: "galleryPlainAlert"
                title: qsTr("Recording Saved")
            }
        }
        AlertFrame {
            OrvixAlertDialog {
                objectName: "galleryQuestionAlert"
                title: qsTr("Summarization Failed")
                message: qsTr("The page could not be read: the server answered 404 (Not Found).")
                acceptText: qsTr("Try Again")
                rejectText: qsTr("Close")
            }
        }
    }
    AlertFrame {
        OrvixAlertDialog {
            objectName: "galleryDestructiveAlert"
            title: qsTr("Delete Transcript")
            message: qsTr("Are you sure you want to delete this transcript? This action cannot be undone.")
            acceptText: qsTr("Delete")
            acceptStyle: "destructive"
            rejectText: qsTr("Cancel")
        }
    }
}
