import QtQuick
import QtQuick.Controls
import OrvixUI
import Orvix

// A bordered multi-line field that grows from `minimumLines` to `maximumLines` and scrolls past them. `text` is
// the caller's: typing reports the new text through `edited`.
OrvixScrollView {
    id: box
    property string text
    property string placeholder
    property string accessibleName
    property int minimumLines: 2
    property int maximumLines: 3
    property bool framed: true
    property font textFont: Theme.bodyFont
    property color textColor: Theme.primary
    readonly property alias field: area
    readonly property real lineHeight: Math.ceil(fontMetrics.height)

    signal edited(string value)

    implicitHeight: Math.min(Math.max(area.contentHeight, minimumLines * lineHeight), maximumLines * lineHeight)
                    + area.topPadding + area.bottomPadding
    clip: true

    FontMetrics { id: fontMetrics; font: box.textFont }

    TextArea {
        id: area
        text: box.text
        placeholderText: box.placeholder
        placeholderTextColor: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.6)
        wrapMode: TextEdit.Wrap
        font: box.textFont
        color: box.textColor
        padding: box.framed ? 6 : 0
        Accessible.name: box.accessibleName
        onTextChanged: if (text !== box.text) box.edited(text)
        background: Rectangle {
            visible: box.framed
            radius: 6
            color: Theme.inputBackground
            border.width: 1
            border.color: Theme.inputBorder
        }
        // On the field itself: an unframed box has no background to hold it.
        FocusRing {
            shown: area.activeFocus
            cornerRadius: box.framed ? 6 : 2
        }
        Component.onCompleted: App.stopClipboardQuestions(area)
    }
}
