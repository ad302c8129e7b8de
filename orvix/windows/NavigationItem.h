#pragma once

#include "RawEnum.h"

namespace orvix {

// The destinations of the main window's sidebar, in sidebar order. Icons are the design's symbol
// names; `themeIcon` is the freedesktop icon-theme name the Linux sidebar draws for them.
class NavigationItem {
public:
    enum Value { transcribe, transcripts, meetings, vocabulary, writingTools, settings };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView title;
        QStringView icon;
        QStringView selectedIcon;
        QStringView themeIcon;
    };
    static constexpr Row table[] = {
        {transcribe, u"transcribe", u"Home", u"house", u"house.fill", u"go-home"},
        {transcripts, u"transcripts", u"Transcripts", u"doc.plaintext", u"doc.plaintext", u"text-x-generic"},
        {meetings, u"meetings", u"Meetings", u"person.2", u"person.2.fill", u"system-users"},
        {vocabulary, u"vocabulary", u"Vocabulary", u"book.closed", u"book.closed.fill", u"accessories-dictionary"},
        {writingTools, u"writingTools", u"Writing Tools", u"wand.and.stars", u"wand.and.stars",
            u"tools-check-spelling"},
        {settings, u"settings", u"Settings", u"gearshape", u"gearshape.fill", u"preferences-system"},
    };
    ORVIX_RAW_ENUM(NavigationItem)

    QString title() const { return row().title.toString(); }
    QString icon(bool selected) const { return (selected ? row().selectedIcon : row().icon).toString(); }
    QString themeIcon() const { return row().themeIcon.toString(); }
};

} // namespace orvix
