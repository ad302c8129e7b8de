import QtQuick
import OrvixUI

// A streamed answer: its stable part as rendered Markdown (rich text from `AIChatMessageListState` or
// `ChatMarkdownText.richText`), then its tail as plain text, both selectable; a paragraph gap of 0.6 of the font
// size between them when the stable part ended a line. Links act only on a click, through `AIChatDesktop`.
Column {
    id: streamingText

    property string stableRichText
    property string unstableTail
    property bool needsParagraphSpacing: false
    property real fontSize: 13
    property color textColor: Theme.primary
    // Read by assistive technology for the whole answer.
    property string accessibleText

    spacing: 0

    TextEdit {
        id: stablePart
        objectName: "streamingMarkdownStable"
        // Asks no other application for the clipboard (see AIChatDesktop.stopClipboardQuestions).
        Component.onCompleted: AIChatDesktop.stopClipboardQuestions(stablePart)
        visible: streamingText.stableRichText.length > 0
        width: streamingText.width
        height: visible ? implicitHeight : 0
        readOnly: true
        selectByMouse: true
        persistentSelection: false
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.RichText
        font.pixelSize: streamingText.fontSize
        color: streamingText.textColor
        selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
        selectedTextColor: streamingText.textColor
        // Links in the scheme's accent colour (the rich text's own blue is hard to read on a dark background).
        text: streamingText.stableRichText.replace(/<a href=/g, "<a style=\"color:" + Theme.accent + "\" href=")
        Accessible.role: Accessible.StaticText
        Accessible.name: streamingText.accessibleText
        onLinkActivated: link => AIChatDesktop.openLink(link)
    }

    TextEdit {
        id: tailPart
        objectName: "streamingMarkdownTail"
        // Asks no other application for the clipboard (see AIChatDesktop.stopClipboardQuestions).
        Component.onCompleted: AIChatDesktop.stopClipboardQuestions(tailPart)
        visible: streamingText.unstableTail.length > 0
        width: streamingText.width
        height: visible ? implicitHeight + topPadding : 0
        topPadding: streamingText.needsParagraphSpacing && stablePart.visible ? 0.6 * streamingText.fontSize : 0
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.pixelSize: streamingText.fontSize
        color: streamingText.textColor
        selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
        selectedTextColor: streamingText.textColor
        text: streamingText.unstableTail
        Accessible.role: Accessible.StaticText
        Accessible.name: stablePart.visible ? "" : streamingText.accessibleText
        Accessible.ignored: stablePart.visible
    }
}
