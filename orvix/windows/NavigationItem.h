#pragma once

#include "RawEnum.h"

namespace orvix {

// The destinations of the main window's sidebar, in sidebar order. Icons are the design's symbol names
// (drawn through `SymbolIcons`); a selected destination may show another, filled one.
class NavigationItem {
public:
    enum Value { transcribe, transcripts, meetings, vocabulary, writingTools, settings };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView title;
        QStringView icon;
        QStringView selectedIcon;
    };
    static constexpr Row table[] = {
        {transcribe, u"transcribe", u"Home", u"house", u"house.fill"},
        {transcripts, u"transcripts", u"Transcripts", u"doc.plaintext", u"doc.plaintext"},
        {meetings, u"meetings", u"Meetings", u"person.2", u"person.2.fill"},
        {vocabulary, u"vocabulary", u"Vocabulary", u"book.closed", u"book.closed.fill"},
        {writingTools, u"writingTools", u"Writing Tools", u"wand.and.stars", u"wand.and.stars"},
        {settings, u"settings", u"Settings", u"gearshape", u"gearshape.fill"},
    };
    ORVIX_RAW_ENUM(NavigationItem)

    QString title() const { return row().title.toString(); }
    QString icon(bool selected) const { return (selected ? row().selectedIcon : row().icon).toString(); }
};

} // namespace orvix
