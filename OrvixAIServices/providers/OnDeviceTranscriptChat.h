#pragma once

#include "tools/ToolVocabulary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A question about one transcript on the on-device language model, framed for a small model with a small context:
// the transcript cut into the parts the search index keeps of it, the parts that matter for the question chosen
// within a token budget and numbered in the transcript's order, and instructions that ask for an answer in the
// model's own words citing the parts it uses as [1], [2]. Given the whole transcript with the question, a small model
// answered "The transcript states:" and the transcript again. Pure functions over a token counter, safe on any
// thread.

namespace orvix::ondevicechat {

using TokenCounter = std::function<int(const QString&)>;

// One part of a transcript: its place among the transcript's parts (from 0), its text, and what a citation of it
// points to (its first words).
struct TranscriptPart {
    int index = 0;
    QString text;
    QString label;
    bool operator==(const TranscriptPart&) const = default;
};

// The transcript's parts, as the search index cuts its text into chunks.
QList<TranscriptPart> transcriptParts(const QString& transcript);

// Each part's relevance to the question: the search index's full-text ranking (bm25 over the parts, the question's
// words as the index's lexical search reads them, each of three or more characters as a prefix); 0 for a part
// that holds none of them.
QList<double> lexicalScores(const QList<TranscriptPart>& parts, const QString& question);

// The parts the model reads, in the transcript's order: every part when they all fit `budget` tokens as
// partsText() numbers them; otherwise the best-scoring ones that fit, best first, then where room is left the
// ones nearest the start (the opening says what a meeting is about).
QList<TranscriptPart> chosenParts(
    const QList<TranscriptPart>& parts, const QString& question, int budget, const TokenCounter& count);

// The parts as the model reads them: "[1] …", "[2] …", one paragraph each, numbered in order.
QString partsText(const QList<TranscriptPart>& parts);

// The session's instructions.
QString instructions();

// The user's message: the numbered parts, what the chat reads beside them, the earlier turns and the question, then
// a reminder to cite the parts, or `retryNote` in its place after a reply that was set aside.
QString userMessage(const QList<TranscriptPart>& parts, const QString& reference,
    const QList<TranscriptQuestionTurn>& history, const QString& question, const QString& retryNote = {});

// The earlier turns kept for the model: the latest ones whose texts fit `budget` tokens, in order.
QList<TranscriptQuestionTurn> keptHistory(
    const QList<TranscriptQuestionTurn>& history, int budget, const TokenCounter& count);

// An answer copies what it read when it holds a run of this many of its consecutive words, or of most of one part
// (of copiedShareLeastWords words at least),
// or when most of its words (this many at least: one sentence said again is no copy) come in runs of five or more
// of what it read.
inline constexpr int copiedRunWords = 25;
inline constexpr int copiedShareLeastWords = 24;

// Why an answer is not shown as one: it copies a long run of what the model read (the transcript, and what the chat
// reads beside it: the notes, a summary), most of one of the transcript's parts, or is mostly made of runs of it, or
// it writes the instructions back (RewriteCheck's echo test); nothing when it may stand. The text is for the log.
std::optional<QString> refusalReason(
    const QString& answer, const QString& read, const QList<TranscriptPart>& parts, const QString& question);

// The answer as shown: its citations of parts it was not given ([0], or [7] of five) taken out, and, when it cites
// none, the part that holds most of its words cited at its end (a small model often leaves the citations out).
QString citedAnswer(const QString& answer, const QList<TranscriptPart>& parts);

// The note the second asking carries after a reply that was set aside.
QString retryNote();

// What the user reads when the second answer is set aside too.
QString couldNotAnswerText();

} // namespace orvix::ondevicechat
