#pragma once

#include "windows/TranscriptDateGroup.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QTimeZone>
#include <QUuid>

#include <memory>

namespace orvix {

class Transcript;

// One date section of a transcript list, its transcripts in the order of the list it was made from.
struct TranscriptGroup {
    TranscriptDateGroup group;
    QList<std::shared_ptr<Transcript>> transcripts;
};

// The date texts of the transcript lists: the row's "12/15 at 3:45 PM" and the month sections' names, from the
// locale's own patterns for the skeletons "MMdd", "jm" and "MMMM", in one time zone.
class TranscriptDateTexts {
public:
    // The locale and zone in force at the first call, kept for the run.
    static const TranscriptDateTexts& shared();

    // An ICU locale name ("en_US") and an IANA zone ("Europe/Berlin"); an unknown zone is the system's.
    TranscriptDateTexts(const QByteArray& localeName, const QByteArray& zoneId);
    ~TranscriptDateTexts();
    TranscriptDateTexts(const TranscriptDateTexts&) = delete;
    TranscriptDateTexts& operator=(const TranscriptDateTexts&) = delete;

    const QTimeZone& zone() const { return m_zone; }
    // The day, " at ", the time.
    QString rowDateText(const QDateTime& date) const;
    QString monthName(const QDateTime& date) const;
    // The page's header: the complete date and the short time ("Tuesday, December 15, 2026 at 3:45 PM").
    QString pageDateText(const QDateTime& date) const;

private:
    struct Formats;
    std::unique_ptr<Formats> m_formats;
    QTimeZone m_zone;
};

// The sort key of the sections, smallest first: Today, Previous 7 Days, this month, the previous month, then
// the years from the latest down.
int sortPriority(const TranscriptDateGroup& group);

// Sections by creation date, as seen at `now` in the texts' zone; the order of the sections never follows the
// list's sort order, only the order within each does.
QList<TranscriptGroup> groupTranscriptsByDate(
    const QList<std::shared_ptr<Transcript>>& transcripts, const QDateTime& now, const TranscriptDateTexts& texts);

// Each transcript's row date text by id; the first of two entries with one id keeps its text.
QHash<QUuid, QString> dateTextByTranscriptID(
    const QList<std::shared_ptr<Transcript>>& transcripts, const TranscriptDateTexts& texts);

} // namespace orvix
