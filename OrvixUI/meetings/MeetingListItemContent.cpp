/*
 * Turns a meeting's speaker names, participant count and summary into what its list row shows. The
 * functions in the first namespace hold the rules and keep no state; the methods of the QML object
 * convert arguments and results around them. Chip symbols are settled in two steps: the name gives
 * a symbol first, and only on the way to QML is it narrowed to one that can be drawn.
 */
#include "meetings/MeetingListItemContent.h"

#include "UnicodeText.h"
#include "text/TranscriptPreviewSnippetText.h"
#include "transcripts/Speaker.h"

#include <QVariantMap>

#include <algorithm>

namespace orvix::MeetingListItemContent {

std::optional<QString> normalizedSummary(const std::optional<QString>& summary)
{
    if (!summary)
        return std::nullopt;
    QString text = unicode::trimmed(*summary);
    if (text.isEmpty())
        return std::nullopt;
    // Before the pairs of spaces, so that a line feed beside a space also collapses: "a\n b"
    // becomes "a  b", then "a b".
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text;
}

QList<SpeakerChip> speakerChips(const QStringList& speakerNames, std::optional<int> participantCount)
{
    const int named = int(speakerNames.size());
    // A count below the names' number, even a negative one, cannot hide a named speaker.
    const int total = std::max(participantCount.value_or(named), named);
    if (total <= 0)
        return {};
    QList<SpeakerChip> chips;
    // The bound by the names' number keeps the index valid when the count exceeds it.
    const int shown = std::min({total, maximumSpeakerChips, named});
    for (int i = 0; i < shown; ++i) {
        const QString& name = speakerNames.at(i);
        chips.append({speakerChipSymbolName(name), std::nullopt, name, name});
    }
    if (total > maximumSpeakerChips) {
        // Counted from the chips shown, not from the maximum: one name with a count of 6 gives one
        // speaker chip and "+5".
        const int remaining = total - shown;
        chips.append({std::nullopt, QStringLiteral("+%1").arg(remaining), std::nullopt,
            QStringLiteral("%1 more participants").arg(remaining)});
    }
    return chips;
}

QString speakerChipSymbolName(const QString& name)
{
    // The avatars' one rule: a named speaker's initial, an unnamed one's number.
    const QString initial = Speaker::avatarInitial(name);
    if (initial.isEmpty())
        return QStringLiteral("person.circle.fill");
    const QString lowered = unicode::lowercased(initial);
    // Counted in code points, so a letter stored as a surrogate pair still passes, while "10" is
    // two and gets the person.
    if (lowered.toUcs4().size() == 1)
        return lowered + QStringLiteral(".circle.fill");
    return QStringLiteral("person.circle.fill");
}

QString drawableSpeakerChipSymbol(const QString& symbolName)
{
    // An empty name gives the null character, which lies in neither range below.
    const QChar first = symbolName.isEmpty() ? QChar() : symbolName.at(0);
    if (symbolName.size() == QStringLiteral("a.circle.fill").size()
        && ((first >= QLatin1Char('a') && first <= QLatin1Char('z'))
            || (first >= QLatin1Char('0') && first <= QLatin1Char('9'))))
        return symbolName;
    return QStringLiteral("person.circle.fill");
}

} // namespace orvix::MeetingListItemContent

namespace orvix {

QVariantList MeetingListItemText::chips(const QStringList& speakerNames, const QVariant& participantCount) const
{
    const std::optional<int> count = participantCount.isValid() && !participantCount.isNull()
        ? std::optional<int>(participantCount.toInt())
        : std::nullopt;
    QVariantList maps;
    for (const MeetingListItemContent::SpeakerChip& chip : MeetingListItemContent::speakerChips(speakerNames, count)) {
        // Each map has all four keys, with an empty string for what a chip lacks.
        maps.append(QVariantMap{
            {QStringLiteral("symbol"),
                chip.systemImageName ? MeetingListItemContent::drawableSpeakerChipSymbol(*chip.systemImageName)
                                     : QString()},
            {QStringLiteral("overflowLabel"), chip.overflowLabel.value_or(QString())},
            {QStringLiteral("speakerName"), chip.speakerName.value_or(QString())},
            {QStringLiteral("helpText"), chip.helpText},
        });
    }
    return maps;
}

QString MeetingListItemText::summary(const QString& summaryText) const
{
    return MeetingListItemContent::normalizedSummary(summaryText).value_or(QString());
}

QString MeetingListItemText::highlighted(
    const QString& text, const QString& searchText, const QColor& background, const QColor& foreground) const
{
    return TranscriptPreviewSnippetText::highlightedPhrase(text, searchText, background, foreground);
}

} // namespace orvix
