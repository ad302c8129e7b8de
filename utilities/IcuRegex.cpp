/*
 * Wraps an ICU regular expression that is compiled once and then searched or used for replacement.
 * Each operation works on its own clone, so the text and search position set there never touch the
 * shared pattern. ICU reports trouble through a status value, which ends here as an empty
 * optional, a shorter list or the unchanged text.
 */
#include "IcuRegex.h"

#include <unicode/uregex.h>

namespace orvix {

namespace {

// Never null: ICU refuses a null buffer even with a length of 0, and an empty QString may have none.
const UChar* icuText(QStringView text)
{
    static const UChar empty[] = {0};
    return text.isEmpty() ? empty : reinterpret_cast<const UChar*>(text.utf16());
}

} // namespace

// Takes ownership: uregex_close runs when the pointer lets go of the expression.
IcuRegex::IcuRegex(URegularExpression* regex) : m_regex(regex, &uregex_close) { }

std::optional<IcuRegex> IcuRegex::compile(const QString& pattern, bool caseInsensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* regex = uregex_open(
        icuText(pattern), int32_t(pattern.size()), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, nullptr, &status);
    if (U_FAILURE(status)) {
        if (regex)
            uregex_close(regex);
        return std::nullopt;
    }
    return IcuRegex(regex);
}

QList<IcuRegex::Match> IcuRegex::matches(const QString& text) const
{
    QList<Match> found;
    // A clone per call: the compiled pattern is shared, the matching state is not.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URegularExpression, decltype(&uregex_close)> regex(
        uregex_clone(m_regex.get(), &status), &uregex_close);
    if (U_FAILURE(status))
        return found;
    uregex_setText(regex.get(), icuText(text), int32_t(text.size()), &status);
    const int32_t groupCount = uregex_groupCount(regex.get(), &status);
    // ICU moves on by itself after an empty match, so the loop still ends. Offsets count UTF-16
    // units, as QString's do.
    while (U_SUCCESS(status) && uregex_findNext(regex.get(), &status)) {
        Match match;
        match.start = uregex_start(regex.get(), 0, &status);
        match.end = uregex_end(regex.get(), 0, &status);
        for (int32_t group = 1; group <= groupCount; ++group) {
            const int32_t start = uregex_start(regex.get(), group, &status);
            const int32_t end = uregex_end(regex.get(), group, &status);
            // ICU gives -1 for a group that took no part. The empty entry keeps group n at index n
            // - 1: "a(b)?c" on "ac" yields one empty entry.
            if (start < 0 || end < start)
                match.groups.append(std::nullopt);
            else
                match.groups.append(std::pair<qsizetype, qsizetype>(start, end));
        }
        // Drops the match whose offsets failed but keeps those found earlier.
        if (U_FAILURE(status))
            break;
        found.append(match);
    }
    return found;
}

std::optional<IcuRegex::Match> IcuRegex::firstMatch(const QString& text) const
{
    // Collects every match before taking the first, so the cost grows with the whole text.
    const QList<Match> all = matches(text);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

QString IcuRegex::replaceAll(const QString& text, const QString& replacement) const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URegularExpression, decltype(&uregex_close)> regex(
        uregex_clone(m_regex.get(), &status), &uregex_close);
    if (U_FAILURE(status))
        return text;
    uregex_setText(regex.get(), icuText(text), int32_t(text.size()), &status);
    // This pass only measures: with no buffer ICU reports an overflow and returns the length.
    // Replacing "a" with "bb" in "aaa" gives 6.
    const int32_t needed
        = uregex_replaceAll(regex.get(), icuText(replacement), int32_t(replacement.size()), nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return text;
    QString result(needed, Qt::Uninitialized);
    // ICU calls do nothing when handed a failed status, so the expected overflow must be cleared
    // first.
    status = U_ZERO_ERROR;
    uregex_replaceAll(regex.get(), icuText(replacement), int32_t(replacement.size()),
        reinterpret_cast<UChar*>(result.data()), needed, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return text;
    return result;
}

} // namespace orvix
