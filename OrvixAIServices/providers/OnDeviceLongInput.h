#pragma once

#include "Cancellation.h"
#include "routing/LLMRoutingRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Reading an input longer than the on-device model's context: the prompt envelope taken apart again, a text cut
// into pieces that fit, and the excerpts a title and the speaker names read. Pure functions over a token
// counter, safe on any thread.

namespace orvix::longinput {

// The tokens a text takes as the model reads it.
using TokenCounter = std::function<int(const QString&)>;

// `count` stopped by `cancellation`: asked before each text and, inside a long one, every thousand words as the
// tokenizer reads them; throws CancellationError once cancelled. For counting on a pool thread, where no request
// of the model's worker says when its request is dropped.
TokenCounter cancellableCounter(TokenCounter count, CancellationToken cancellation);

// Marks in an excerpt where text was left out, on a line of its own.
inline constexpr char16_t excerptGap = u'\u2026';

// The parts of a prompt envelope (`makePromptEnvelope`), read back only when building them again gives the very
// same prompt; the context holds the diarized segments when the envelope has them.
struct PromptEnvelopeParts {
    QString instructions;
    QString text;
    std::optional<LLMProcessingContext> context;
};
std::optional<PromptEnvelopeParts> parsePromptEnvelope(const QString& prompt);

// [start, end) in a text.
struct TextSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const TextSpan&) const = default;
};

// Consecutive pieces of `text`, each at most `budget` tokens and about equally long, cut only between
// paragraphs, lines, sentences and, inside a sentence longer than the budget, between words: only whitespace
// lies between two pieces. Throws LLMError::contextTooLong when a single word is longer than the budget.
QList<TextSpan> splitIntoSpans(const QString& text, int budget, const TokenCounter& count);
QStringList splitIntoPieces(const QString& text, int budget, const TokenCounter& count);

// Whether nearly every word of `text` comes, in order, in `segments`: the same speech with speaker labels (or a
// second recognition of it), so that the segments alone carry the input.
bool segmentsCarryText(const QString& segments, const QString& text);

// At most `budget` tokens of `text` for naming it: the opening, where a meeting usually says what it is about,
// then the passages densest in the words the whole text keeps coming back to, in the text's order, with a gap
// line where text was left out. The whole text when it fits.
QString titleExcerpt(const QString& text, int budget, const TokenCounter& count);

// At most `budget` tokens of diarized segments for naming the speakers: for each speaker in turn, its segments
// where a name is said (introducing itself, or being addressed, with the answer that follows), then the opening
// segments with what room is left, in the segments' order, with a gap line where segments were left out. The
// whole text when it fits.
QString speakerEvidenceExcerpt(const QString& segments, int budget, const TokenCounter& count);

} // namespace orvix::longinput
