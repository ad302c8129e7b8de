import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A transcript that could not be pasted, offered for copying: the content of a small floating panel with a
// title and hint, the text in a read-only box that scrolls past 180 high, and a Copy button. The coordinator
// places the panel, sets the text and sizes the panel from this content's height; Return (which copies as the
// button does), Escape, a click elsewhere and losing the activation it had are the panel's own.
Item {
    id: panel
    objectName: "transcriptionPasteFallbackContent"
    implicitWidth: 340
    implicitHeight: column.implicitHeight + 28

    property string text: ""

    signal copyRequested()
    signal dismissRequested()

    // The material within the window, under the window's background colour.
    AppVisualEffectBackground {
        anchors.fill: parent
        radius: 14
        material: VisualEffect.HudWindow
        blendingMode: VisualEffect.WithinWindow
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(Theme.windowBackground.r, Theme.windowBackground.g, Theme.windowBackground.b, 0.88)
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 4
                Label {
                    objectName: "fallbackTitle"
                    text: qsTr("Transcription Ready")
                    font: Theme.headlineFont
                    color: Theme.primary
                }
                Label {
                    objectName: "fallbackHint"
                    text: qsTr("Copy to paste it where you need it.")
                    font: Theme.captionFont
                    color: Theme.secondary
                }
            }
            Item { Layout.fillWidth: true }
            SheetCloseButton {
                objectName: "closeButton"
                Layout.alignment: Qt.AlignTop
                onClose: panel.dismissRequested()
            }
        }

        // The text as it was dictated, selectable but not editable.
        OrvixScrollView {
            id: box
            objectName: "fallbackTextBox"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(180, Math.max(120, textArea.implicitHeight))
            clip: true
            ScrollBar.vertical.policy: textArea.implicitHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            background: Rectangle {
                radius: 10
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.05)
                border.width: 0.8
                border.color: Qt.rgba(Theme.sectionBorder.r, Theme.sectionBorder.g, Theme.sectionBorder.b, 0.8)
                // Inside the box: the view clips at its edges.
                FocusRing {
                    shown: textArea.activeFocus
                    cornerRadius: 10
                    gap: -2
                }
            }
            TextArea {
                id: textArea
                objectName: "fallbackText"
                text: panel.text
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                padding: 12
                font: Theme.calloutFont
                color: Theme.primary
                background: null
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Transcription")
                Accessible.readOnly: true
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            OrvixButton {
                objectName: "copyButton"
                text: qsTr("Copy")
                style: "primary"
                onClicked: panel.copyRequested()
            }
        }
    }

    // Its edge, over the content.
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: Theme.sectionBorder
    }
}
