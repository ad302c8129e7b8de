#pragma once

#include "RawEnum.h"

#include <QList>
#include <QString>

#include <memory>

namespace orvix {

class TranscriptionMode;

// The date order of a transcript list; every list starts newest first.
class SortOrder {
public:
    enum Value { dateAscending, dateDescending };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView symbol;
        QStringView text;
    };
    static constexpr Row table[] = {
        {dateAscending, u"dateAscending", u"arrow.up", u"Oldest First"},
        {dateDescending, u"dateDescending", u"arrow.down", u"Newest First"},
    };
    ORVIX_RAW_ENUM(SortOrder)

    QString symbol() const { return row().symbol.toString(); }
    QString text() const { return row().text.toString(); }
    SortOrder flipped() const { return value() == dateAscending ? dateDescending : dateAscending; }
};

// The order of the modes in the two mode menus of the transcripts library.
namespace TranscriptModeOrder {

// The compact filter's order: by name, comparing code points after canonical composition (case-sensitive, not
// by the locale), stable for equal names.
QList<std::shared_ptr<TranscriptionMode>> byName(QList<std::shared_ptr<TranscriptionMode>> modes);

// The toolbar menu's order: the most recently used first; modes never used come after them, by name.
QList<std::shared_ptr<TranscriptionMode>> byRecentUse(QList<std::shared_ptr<TranscriptionMode>> modes);

} // namespace TranscriptModeOrder

} // namespace orvix
