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

    color: foregroundStyle
    font: Theme.bodyFont
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
    maximumLineCount: lineLimit > 0 ? lineLimit : 100000
    elide: Text.ElideRight
    text: SnippetTextFormatter.styledSnippet(sourceText, searchText, preferredSearchContext, snippetLength,
                                             Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2),
                                             Theme.primary)
    Accessible.role: Accessible.StaticText
    Accessible.name: SnippetTextFormatter.plainSnippet(sourceText, searchText, preferredSearchContext, snippetLength)
}
