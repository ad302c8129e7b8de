#include "providers/OnDeviceTranscriptChat.h"

#include "UnicodeText.h"
#include "routing/RewriteCheck.h"
#include "search/TranscriptFTSIndexService.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvix::ondevicechat {

namespace {

// A citation's label: the part's first words.
constexpr int labelWords = 6;
// FTS5's bm25 parameters, which the index ranks with.
constexpr double bm25K1 = 1.2;
constexpr double bm25B = 0.75;
// The tokens of a part's number and the blank line after it.
constexpr int partFramingTokens = 4;
// The length of the runs an answer made of what it read is counted in.
constexpr int sharedRunWords = 5;
// A part is copied when most of it comes back in one run, and the run is no short quote.
constexpr int leastPartCopyWords = 12;

// The words of a text as the full-text index tokenizes it: runs of letters and digits, lower case.
QStringList indexWords(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// The question's terms as the hybrid search's lexical expression reads them: its distinct words of three or more
// characters, each matching as a prefix.
QStringList questionTerms(const QString& question)
{
    QStringList terms;
    for (const QString& token : TranscriptFTSIndexService::queryTokens(question)) {
        if (unicode::graphemes(token).size() >= 3)
            terms.append(token);
    }
    return terms;
}

QString labelOf(const QString& text)
{
    const QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
    QString label = words.mid(0, labelWords).join(u' ');
    if (words.size() > labelWords)
        label += QStringLiteral("\u2026");
    return label;
}

const QString citationReminder
    = QStringLiteral("Answer in one to three sentences of your own words and cite the parts you used, as [1].");

int partCost(const TranscriptPart& part, const TokenCounter& count)
{
    return count(part.text) + partFramingTokens;
}

} // namespace

QList<TranscriptPart> transcriptParts(const QString& transcript)
{
    QList<TranscriptPart> parts;
    const QList<QString> chunks = TranscriptFTSIndexService::chunkTexts(transcript);
    for (int index = 0; index < chunks.size(); ++index)
        parts.append({index, chunks[index], labelOf(chunks[index])});
    return parts;
}

QList<double> lexicalScores(const QList<TranscriptPart>& parts, const QString& question)
{
    QList<double> scores(parts.size(), 0.0);
    const QStringList terms = questionTerms(question);
    if (parts.isEmpty() || terms.isEmpty())
        return scores;
    QList<QStringList> words;
    words.reserve(parts.size());
    double totalLength = 0;
    for (const TranscriptPart& part : parts) {
        words.append(indexWords(part.text));
        totalLength += double(words.last().size());
    }
    const double averageLength = std::max(1.0, totalLength / double(parts.size()));
    const double partCount = double(parts.size());
    for (const QString& term : terms) {
        QList<int> frequencies(parts.size(), 0);
        int holding = 0;
        for (qsizetype at = 0; at < parts.size(); ++at) {
            for (const QString& word : words[at])
                frequencies[at] += word.startsWith(term) ? 1 : 0;
            holding += frequencies[at] > 0 ? 1 : 0;
        }
        if (holding == 0)
            continue;
        // FTS5 keeps a term found in most rows a token weight rather than a negative one.
        const double idf = std::max(1e-6, std::log((partCount - holding + 0.5) / (holding + 0.5)));
        for (qsizetype at = 0; at < parts.size(); ++at) {
            const double frequency = frequencies[at];
            if (frequency == 0)
                continue;
            const double length = double(words[at].size());
            scores[at] += idf * (frequency * (bm25K1 + 1))
                / (frequency + bm25K1 * (1 - bm25B + bm25B * length / averageLength));
        }
    }
    return scores;
}

QList<TranscriptPart> chosenParts(
    const QList<TranscriptPart>& parts, const QString& question, int budget, const TokenCounter& count)
{
    QList<int> costs;
    costs.reserve(parts.size());
    for (const TranscriptPart& part : parts)
        costs.append(partCost(part, count));
    if (std::accumulate(costs.cbegin(), costs.cend(), 0) <= budget)
        return parts;
    const QList<double> scores = lexicalScores(parts, question);
    QList<qsizetype> order(parts.size());
    std::iota(order.begin(), order.end(), 0);
    // Best first; parts that hold none of the question's words keep the transcript's order, the opening first.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return scores[a] > scores[b]; });
    QList<qsizetype> chosen;
    int used = 0;
    for (const qsizetype at : order) {
        if (used + costs[at] > budget)
            continue;
        used += costs[at];
        chosen.append(at);
    }
    std::sort(chosen.begin(), chosen.end());
    QList<TranscriptPart> result;
    result.reserve(chosen.size());
    for (const qsizetype at : chosen)
        result.append(parts[at]);
    return result;
}

QString partsText(const QList<TranscriptPart>& parts)
{
    QStringList paragraphs;
    for (qsizetype at = 0; at < parts.size(); ++at)
        paragraphs.append(QStringLiteral("[%1] ").arg(at + 1) + parts[at].text.simplified());
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString instructions()
{
    return QStringLiteral(
        "You answer questions about a transcript. The user's message gives numbered parts of the transcript, then "
        "the question.\n"
        "Rules:\n"
        "- Answer only from the numbered parts, in one to three sentences of your own words.\n"
        "- Cite the parts you used by their numbers in square brackets, as [1] or [2].\n"
        "- Never copy the parts out and never repeat these rules.\n"
        "- If the parts do not say, answer that the transcript does not say.");
}

QList<TranscriptQuestionTurn> keptHistory(
    const QList<TranscriptQuestionTurn>& history, int budget, const TokenCounter& count)
{
    QList<TranscriptQuestionTurn> kept;
    int used = 0;
    for (qsizetype at = history.size() - 1; at >= 0; --at) {
        const int cost = count(history[at].text) + partFramingTokens;
        if (used + cost > budget)
            break;
        used += cost;
        kept.prepend(history[at]);
    }
    return kept;
}

QString userMessage(const QList<TranscriptPart>& parts, const QString& reference,
    const QList<TranscriptQuestionTurn>& history, const QString& question, const QString& retryNote)
{
    QStringList blocks{QStringLiteral("Transcript parts:\n\n") + partsText(parts)};
    if (const QString trimmed = unicode::trimmed(reference); !trimmed.isEmpty())
        blocks.append(trimmed);
    if (!history.isEmpty()) {
        QStringList turns;
        for (const TranscriptQuestionTurn& turn : history)
            turns.append(
                (turn.isUser ? QStringLiteral("User: ") : QStringLiteral("Assistant: ")) + unicode::trimmed(turn.text));
        blocks.append(QStringLiteral("Earlier in this conversation:\n") + turns.join(u'\n'));
    }
    blocks.append(QStringLiteral("Question: ") + unicode::trimmed(question));
    // Said last, where a small model reads it just before it answers: given with the rules alone, the citations were
    // left out.
    blocks.append(retryNote.isEmpty() ? citationReminder : retryNote);
    return blocks.join(QStringLiteral("\n\n"));
}

std::optional<QString> refusalReason(
    const QString& answer, const QString& read, const QList<TranscriptPart>& parts, const QString& question)
{
    const QStringList words = indexWords(answer);
    if (words.isEmpty())
        return QStringLiteral("the answer was empty");
    const QStringList copied = RewriteCheck::longestCopiedRun(answer, read, copiedRunWords);
    if (!copied.isEmpty())
        return QStringLiteral("the answer copied %1 consecutive words of what it read").arg(copied.size());
    // The words of the answer inside a run of five or more that what it read holds too: an answer made of the
    // transcript's lines, however they are cut and labelled, is mostly such words.
    QSet<QString> readGrams;
    const QStringList readWords = indexWords(read);
    for (qsizetype at = 0; at + sharedRunWords <= readWords.size(); ++at)
        readGrams.insert(readWords.mid(at, sharedRunWords).join(u' '));
    QList<bool> covered(words.size(), false);
    for (qsizetype at = 0; at + sharedRunWords <= words.size(); ++at) {
        if (readGrams.contains(words.mid(at, sharedRunWords).join(u' ')))
            std::fill(covered.begin() + at, covered.begin() + at + sharedRunWords, true);
    }
    const qsizetype coveredWords = std::count(covered.cbegin(), covered.cend(), true);
    if (coveredWords >= copiedShareLeastWords && 2 * coveredWords > words.size())
        return QStringLiteral("%1 of the answer's %2 words are runs of what it read")
            .arg(coveredWords)
            .arg(words.size());
    for (const TranscriptPart& part : parts) {
        const qsizetype partWords = part.text.simplified().count(u' ') + 1;
        const QStringList run = RewriteCheck::longestCopiedRun(answer, part.text, leastPartCopyWords);
        // A short part is one line or sentence, which an answer may say again.
        if (!run.isEmpty() && partWords >= copiedShareLeastWords && 2 * run.size() > partWords)
            return QStringLiteral("the answer copied %1 of the %2 words of a part").arg(run.size()).arg(partWords);
    }
    RewriteCheck::Checks echoes{false, false, false, false, true, false, false};
    const RewriteCheck::Verdict verdict = RewriteCheck::judge(
        {.source = question + u'\n' + read, .rewrite = answer, .instructions = instructions(), .context = {}}, echoes);
    if (!verdict.accepted())
        return QStringLiteral("the answer wrote the instructions back: ") + verdict.evidence;
    return std::nullopt;
}

QString citedAnswer(const QString& answer, const QList<TranscriptPart>& parts)
{
    static const QRegularExpression citation(QStringLiteral("\\s?\\[(\\d{1,4})\\]"));
    QString cited;
    bool citesAPart = false;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = citation.globalMatch(answer); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int number = match.captured(1).toInt();
        const bool given = number >= 1 && number <= parts.size();
        cited += answer.mid(from, match.capturedStart() - from);
        if (given)
            cited += match.captured(0);
        citesAPart = citesAPart || given;
        from = match.capturedEnd();
    }
    cited += answer.mid(from);
    if (citesAPart || parts.isEmpty())
        return cited;
    const QList<double> scores = lexicalScores(parts, cited);
    const qsizetype best = std::max_element(scores.cbegin(), scores.cend()) - scores.cbegin();
    if (scores[best] <= 0)
        return cited;
    const QString mark = QStringLiteral(" [%1]").arg(best + 1);
    // Before the closing full stop, as a citation is written.
    qsizetype end = cited.size();
    while (end > 0 && cited[end - 1].isSpace())
        --end;
    if (end > 0 && QStringView(u".!?").contains(cited[end - 1]))
        return cited.left(end - 1) + mark + cited.mid(end - 1);
    return cited.left(end) + mark + cited.mid(end);
}

QString retryNote()
{
    return QStringLiteral(
        "Your last reply copied the transcript or the rules. Answer the question in one or two short sentences of "
        "your own words, citing the parts as [1].");
}

QString couldNotAnswerText()
{
    return QStringLiteral(
        "The on-device language model could not answer from the transcript: its replies copied the transcript. Try a "
        "more specific question, or a larger language model in Settings.");
}

} // namespace orvix::ondevicechat
