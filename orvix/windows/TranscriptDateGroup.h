#pragma once

#include <QString>

namespace orvix {

// A date section of the transcripts and meetings lists.
struct TranscriptDateGroup {
    enum class Kind { thisMonth, previousMonth, year, today, previous7Days };
    Kind kind = Kind::today;
    QString monthName; // thisMonth, previousMonth
    int yearNumber = 0; // year

    static TranscriptDateGroup thisMonth(QString month) { return {Kind::thisMonth, std::move(month), 0}; }
    static TranscriptDateGroup previousMonth(QString month) { return {Kind::previousMonth, std::move(month), 0}; }
    static TranscriptDateGroup year(int number) { return {Kind::year, {}, number}; }
    static TranscriptDateGroup today() { return {Kind::today, {}, 0}; }
    static TranscriptDateGroup previous7Days() { return {Kind::previous7Days, {}, 0}; }
    bool operator==(const TranscriptDateGroup&) const = default;

    // The section header's title; a year is written in plain digits, never with a grouping separator.
    QString title() const
    {
        switch (kind) {
        case Kind::today:
            return QStringLiteral("Today");
        case Kind::previous7Days:
            return QStringLiteral("Previous 7 Days");
        case Kind::thisMonth:
        case Kind::previousMonth:
            return monthName;
        case Kind::year:
            return QString::number(yearNumber);
        }
        return {};
    }
};

} // namespace orvix
