/*
 * Writes the date texts of transcripts and sorts transcripts into date sections, all in one time
 * zone. A `TranscriptDateTexts` opens its ICU formats once in the constructor, and each text goes
 * through `Formats::write`, which falls back to Qt when ICU gives nothing.
 * `groupTranscriptsByDate` takes both the zone and the month names from the same object, so
 * section borders and row texts agree on where a day begins.
 */
#include "transcripts/TranscriptDateGrouping.h"

#include "transcripts/Transcript.h"

#include "text/IcuDateFormats.h"

#include <QLocale>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <iterator>

namespace orvix {

struct TranscriptDateTexts::Formats {
    IcuDateFormatHandle day{nullptr, udat_close};
    IcuDateFormatHandle time{nullptr, udat_close};
    IcuDateFormatHandle month{nullptr, udat_close};
    IcuDateFormatHandle page{nullptr, udat_close};

    // The fallback converts to `zone` itself, since Qt's formatting knows nothing of the zone
    // given to the ICU format. It also uses the default locale, not the one passed to the
    // constructor.
    static QString write(
        const IcuDateFormatHandle& format, const QDateTime& date, const QTimeZone& zone, const QString& qtFallback)
    {
        if (std::optional<QString> text = icuFormattedDate(format, date))
            return *text;
        // ICU without data for the locale: Qt's wording is still readable.
        return QLocale().toString(date.toTimeZone(zone), qtFallback);
    }
};

const TranscriptDateTexts& TranscriptDateTexts::shared()
{
    static const TranscriptDateTexts texts(QLocale().name().toUtf8(), QTimeZone::systemTimeZoneId());
    return texts;
}

TranscriptDateTexts::TranscriptDateTexts(const QByteArray& localeName, const QByteArray& zoneId)
    : m_formats(std::make_unique<Formats>())
    , m_zone(zoneId)
{
    // Has to be settled before the formats are opened: they get their zone from `m_zone.id()`, and
    // Qt and ICU must work in the same one.
    if (!m_zone.isValid())
        m_zone = QTimeZone::systemTimeZone();
    const QString zone = QString::fromUtf8(m_zone.id());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, void (*)(UDateTimePatternGenerator*)> generator(
        udatpg_open(localeName.constData(), &status), udatpg_close);
    // A failed generator is passed on as null, and the constructor goes on without it.
    if (U_FAILURE(status))
        generator.reset();
    m_formats->day = icuSkeletonDateFormat(generator.get(), localeName.constData(), zone, u"MMdd");
    m_formats->time = icuSkeletonDateFormat(generator.get(), localeName.constData(), zone, u"jm");
    m_formats->month = icuSkeletonDateFormat(generator.get(), localeName.constData(), zone, u"MMMM");
    // ICU calls return at once when handed a status that already holds a failure, so a failed
    // generator would otherwise take the page format down too.
    status = U_ZERO_ERROR;
    // ICU takes the time style first, then the date style: a short time with a full date. The
    // pattern arguments stay empty because the styles choose the pattern.
    m_formats->page.reset(udat_open(UDAT_SHORT, UDAT_FULL, localeName.constData(),
        reinterpret_cast<const UChar*>(zone.utf16()), int32_t(zone.size()), nullptr, 0, &status));
    if (U_FAILURE(status))
        m_formats->page.reset();
}

TranscriptDateTexts::~TranscriptDateTexts() = default;

QString TranscriptDateTexts::rowDateText(const QDateTime& date) const
{
    return Formats::write(m_formats->day, date, m_zone, QStringLiteral("MM/dd")) + QStringLiteral(" at ")
        + Formats::write(m_formats->time, date, m_zone, QStringLiteral("h:mm AP"));
}

QString TranscriptDateTexts::monthName(const QDateTime& date) const
{
    return Formats::write(m_formats->month, date, m_zone, QStringLiteral("MMMM"));
}

QString TranscriptDateTexts::pageDateText(const QDateTime& date) const
{
    // The fallback has no "at": "Tuesday, December 15, 2026 3:45 PM".
    return Formats::write(m_formats->page, date, m_zone, QStringLiteral("dddd, MMMM d, yyyy h:mm AP"));
}

int sortPriority(const TranscriptDateGroup& group)
{
    switch (group.kind) {
    case TranscriptDateGroup::Kind::today:
        return 0;
    case TranscriptDateGroup::Kind::previous7Days:
        return 1;
    case TranscriptDateGroup::Kind::thisMonth:
        return 2;
    case TranscriptDateGroup::Kind::previousMonth:
        return 3;
    case TranscriptDateGroup::Kind::year:
        // A later year gives a smaller key: 2026 gives 1974 and 2025 gives 1975, both well after
        // the fixed keys 0 to 3.
        return 4000 - group.yearNumber;
    }
    return 0;
}

QList<TranscriptGroup> groupTranscriptsByDate(
    const QList<std::shared_ptr<Transcript>>& transcripts, const QDateTime& now, const TranscriptDateTexts& texts)
{
    const QTimeZone& zone = texts.zone();
    const QDateTime local = now.toTimeZone(zone);
    const QDate today = local.date();
    const QDateTime startOfToday = today.startOfDay(zone);
    // With today at December 15, the previous 7 days run from December 8, 00:00, up to December
    // 15, 00:00; this month then covers December 1 to 7, and the previous month all of November.
    const QDateTime sevenDaysAgo = today.addDays(-7).startOfDay(zone);
    const QDateTime startOfThisMonth = QDate(today.year(), today.month(), 1).startOfDay(zone);
    const QDateTime startOfPreviousMonth = startOfThisMonth.date().addMonths(-1).startOfDay(zone);
    // An invalid `now` ends here with no sections at all.
    if (!startOfToday.isValid() || !sevenDaysAgo.isValid() || !startOfThisMonth.isValid()
        || !startOfPreviousMonth.isValid())
        return {};
    const QString thisMonthName = texts.monthName(startOfThisMonth);
    const QString previousMonthName = texts.monthName(startOfPreviousMonth);

    QList<TranscriptGroup> groups;
    for (const std::shared_ptr<Transcript>& transcript : transcripts) {
        const QDateTime d = transcript->createdAt();
        const QDateTime inZone = d.toTimeZone(zone);
        TranscriptDateGroup group;
        // The first match wins. On March 3 the seven days reach back to February 24, so this
        // month's range is empty and February 10 falls to the previous month. A date after today
        // matches none of the ranges and goes under its year.
        if (inZone.date() == today)
            group = TranscriptDateGroup::today();
        else if (sevenDaysAgo <= d && d < startOfToday)
            group = TranscriptDateGroup::previous7Days();
        else if (startOfThisMonth <= d && d < sevenDaysAgo)
            group = TranscriptDateGroup::thisMonth(thisMonthName);
        else if (d < startOfPreviousMonth)
            group = TranscriptDateGroup::year(inZone.date().year());
        else if (d < startOfThisMonth)
            group = TranscriptDateGroup::previousMonth(previousMonthName);
        else
            group = TranscriptDateGroup::year(inZone.date().year());
        auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.group == group; });
        if (found == groups.end())
            groups.append({group, {transcript}});
        else
            found->transcripts.append(transcript);
    }
    // Sections were made in the order their first transcript came up, so a list sorted oldest
    // first would otherwise start with the years.
    std::stable_sort(groups.begin(), groups.end(),
        [](const auto& a, const auto& b) { return sortPriority(a.group) < sortPriority(b.group); });
    return groups;
}

QHash<QUuid, QString> dateTextByTranscriptID(
    const QList<std::shared_ptr<Transcript>>& transcripts, const TranscriptDateTexts& texts)
{
    QHash<QUuid, QString> table;
    table.reserve(transcripts.size());
    for (const std::shared_ptr<Transcript>& transcript : transcripts) {
        // `insert` would replace the earlier text; the check also spares formatting a date for a
        // repeated id.
        if (!table.contains(transcript->id()))
            table.insert(transcript->id(), texts.rowDateText(transcript->createdAt()));
    }
    return table;
}

} // namespace orvix
