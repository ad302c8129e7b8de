#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The text rules of on-device streaming dictation: white space, word comparison, casing by sentence
// position, joining of committed stretches, prefix and overlap matching between two versions of a text, and
// the clean-up of what is shown. Pure functions; none fails.

namespace orvix {

// Whether a committed stretch ended at a pause (`soft`) or at the end of the session (`none`).
enum class SegmentBoundaryHint { none, soft };

namespace LocalStreamingText {

QString normalizedWhitespace(const QString& text);
QStringList normalizedWhitespaceEach(const QStringList& texts);
QStringList words(const QString& text);
// The word without surrounding punctuation, lower-cased; two words agree when their keys are equal.
QString wordKey(const QString& word);
QString joinNonEmpty(const QStringList& parts);
QString capitalizePronounI(const QString& text);
bool isPlainCapitalizedWord(const QString& word);
QString adjustLeadingCase(const QString& text, bool capitalize);
QString displayCased(const QString& text, const QString& context, bool forceSentenceStart);
bool startsNewSentence(const QString& previous, const QString& next);
QString joinSegmentTexts(const QList<std::pair<QString, SegmentBoundaryHint>>& items);
// The leading words of `text` that agree with the reference, and the rest.
std::pair<QString, QString> splitMatchingWordPrefix(const QString& text, const QString& reference);
// Drops the longest run of leading words that repeats the end of `previous`.
QString removeRepeatedLeadingWords(const QString& text, const QString& previous);

// A batch-refined start of the stretch laid over the live pending text; none when they disagree too much.
std::optional<QString> mergePreparedRefinement(const QString& prepared, const QString& pending);
// Fillers, asides and stray punctuation removed, sentence starts capitalised, cased after `context`.
QString cleanDisplayText(const QString& text, const QString& context);
QString capitalizeSentenceStarts(const QString& text);

} // namespace LocalStreamingText

} // namespace orvix
