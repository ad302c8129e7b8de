import QtQuick
import OrvixUI

// A transcript excerpt for a list row, around the first match of the search, every term highlighted.
Text {
    id: snippet
    property string sourceText
    property string searchText
    // Empty: none.
    property string preferredSearchContext
    // 0: no limit.
    property int lineLimit: 0
    property int snippetLength: 160
    property color foregroundStyle: Theme.secondary

    // The excerpt is one line of plain text: rich text (a document laid out per row) only where terms are marked.
    readonly property string excerpt: SnippetTextFormatter.plainSnippet(sourceText, searchText, preferredSearchContext,
                                                                        snippetLength)
    readonly property bool marksTerms: searchText.trim().length > 0

    color: foregroundStyle
    font: Theme.bodyFont
    textFormat: marksTerms ? Text.RichText : Text.PlainText
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
    maximumLineCount: lineLimit > 0 ? lineLimit : 100000
    // Cut after the last line without an ellipsis, as rich text is.
    elide: Text.ElideNone
    text: marksTerms ? SnippetTextFormatter.styledSnippet(sourceText, searchText, preferredSearchContext, snippetLength,
                                                          Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2),
                                                          Theme.primary)
                     : excerpt
    Accessible.role: Accessible.StaticText
    Accessible.name: excerpt
}
