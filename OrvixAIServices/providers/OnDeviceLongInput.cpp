#include "providers/OnDeviceLongInput.h"

#include "languagemodels/LLMError.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "local/ByteLevelBpe.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace orvix::longinput {

namespace {

// MARK: - Envelope

struct EnvelopeContextTag {
    const char* tag;
    std::optional<QString> LLMProcessingContext::*field;
};

// In the envelope's order.
const EnvelopeContextTag envelopeContextTags[] = {
    {"selected_text", &LLMProcessingContext::selectedText},
    {"focused_input_area_text", &LLMProcessingContext::focusedInputAreaText},
    {"application", &LLMProcessingContext::applicationName},
    {"preceding_text", &LLMProcessingContext::preceedingText},
    {"following_text", &LLMProcessingContext::followingText},
    {"clipboard", &LLMProcessingContext::clipboardText},
};

QString openTag(const char* tag, const char* indent)
{
    return QLatin1String(indent) + u'<' + QLatin1String(tag) + u'>';
}

QString closeTag(const char* tag)
{
    return QLatin1String("</") + QLatin1String(tag) + u'>';
}

// The context block after the input ("" or "\n  <context>\n…\n  </context>"), field by field in order.
std::optional<LLMProcessingContext> parseEnvelopeContext(QStringView rest)
{
    LLMProcessingContext context;
    if (rest.isEmpty())
        return context;
    const QString open = QStringLiteral("\n  <context>\n");
    const QString close = QStringLiteral("\n  </context>");
    if (!rest.startsWith(open) || !rest.endsWith(close))
        return std::nullopt;
    QStringView body = rest.mid(open.size(), rest.size() - open.size() - close.size());
    for (const EnvelopeContextTag& entry : envelopeContextTags) {
        const QString start = openTag(entry.tag, "    ");
        if (!body.startsWith(start))
            continue;
        const QString end = closeTag(entry.tag);
        // The value ends where the next line opens a later field, or at the block's end.
        qsizetype at = body.indexOf(end, start.size());
        while (at >= 0) {
            const QStringView after = body.mid(at + end.size());
            if (after.isEmpty() || after.startsWith(QLatin1String("\n    <")))
                break;
            at = body.indexOf(end, at + 1);
        }
        if (at < 0)
            return std::nullopt;
        context.*entry.field = body.mid(start.size(), at - start.size()).toString();
        body = body.mid(at + end.size());
        if (body.startsWith(u'\n'))
            body = body.mid(1);
    }
    if (!body.isEmpty())
        return std::nullopt;
    return context;
}

// MARK: - Splitting

enum class SplitLevel { paragraphs, lines, sentences, words, none };

SplitLevel finer(SplitLevel level)
{
    return SplitLevel(int(level) + 1);
}

bool isSpace(QChar c)
{
    return c.isSpace();
}

TextSpan trimmedSpan(const QString& text, TextSpan span)
{
    while (span.start < span.end && isSpace(text[span.start]))
        ++span.start;
    while (span.end > span.start && isSpace(text[span.end - 1]))
        --span.end;
    return span;
}

void appendTrimmed(const QString& text, TextSpan span, QList<TextSpan>& out)
{
    span = trimmedSpan(text, span);
    if (span.end > span.start)
        out.append(span);
}

bool isSentenceEnd(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == u'\u2026' || c == u'\u3002';
}

bool isClosing(QChar c)
{
    return c == u'"' || c == u'\'' || c == u')' || c == u']' || c == u'\u201D' || c == u'\u2019' || c == u'\u00BB';
}

// The pieces of `span` one level finer, trimmed, in order; one piece when the level has no boundary inside.
QList<TextSpan> childSpans(const QString& text, TextSpan span, SplitLevel level)
{
    QList<TextSpan> children;
    qsizetype start = span.start;
    if (level == SplitLevel::paragraphs) {
        // A blank line, spaces allowed on it.
        for (qsizetype i = span.start; i < span.end; ++i) {
            if (text[i] != u'\n')
                continue;
            qsizetype j = i + 1;
            while (j < span.end && text[j] != u'\n' && isSpace(text[j]))
                ++j;
            if (j < span.end && text[j] == u'\n') {
                appendTrimmed(text, {start, i}, children);
                while (j < span.end && isSpace(text[j]))
                    ++j;
                start = j;
                i = j - 1;
            }
        }
    } else if (level == SplitLevel::lines) {
        for (qsizetype i = span.start; i < span.end; ++i) {
            if (text[i] != u'\n')
                continue;
            // A line that ends in a colon heads what follows ("[00:01 - 00:04] Ana:"), and stays with it.
            const TextSpan line = trimmedSpan(text, {start, i});
            if (line.end > line.start && text[line.end - 1] == u':')
                continue;
            appendTrimmed(text, {start, i}, children);
            start = i + 1;
        }
    } else if (level == SplitLevel::sentences) {
        for (qsizetype i = span.start; i < span.end; ++i) {
            if (!isSentenceEnd(text[i]))
                continue;
            qsizetype j = i + 1;
            while (j < span.end && (isSentenceEnd(text[j]) || isClosing(text[j])))
                ++j;
            if (j < span.end && isSpace(text[j])) {
                appendTrimmed(text, {start, j}, children);
                start = j;
            }
            i = j - 1;
        }
    } else if (level == SplitLevel::words) {
        for (qsizetype i = span.start; i < span.end; ++i) {
            if (!isSpace(text[i]))
                continue;
            appendTrimmed(text, {start, i}, children);
            start = i + 1;
        }
    }
    appendTrimmed(text, {start, span.end}, children);
    return children;
}

struct CountedSpan {
    TextSpan span;
    int tokens = 0;
};

QStringView viewOf(const QString& text, TextSpan span)
{
    return QStringView(text).mid(span.start, span.end - span.start);
}

QString textOf(const QString& text, TextSpan span)
{
    return viewOf(text, span).toString();
}

// The smallest units that fit, coarsest boundaries first.
void collectUnits(const QString& text, TextSpan span, int tokens, SplitLevel level, int budget,
    const TokenCounter& count, QList<CountedSpan>& units)
{
    if (tokens <= budget) {
        units.append({span, tokens});
        return;
    }
    while (level != SplitLevel::none) {
        const QList<TextSpan> children = childSpans(text, span, level);
        level = finer(level);
        if (children.size() < 2)
            continue;
        for (const TextSpan child : children)
            collectUnits(text, child, count(textOf(text, child)), level, budget, count, units);
        return;
    }
    // One word longer than the budget: nothing can be cut without cutting the word.
    throw LLMError(LLMError::Kind::contextTooLong);
}

// The last unit of the piece that starts at `first` when pieces are filled up to `size` tokens (a unit and its
// separator count one more than the unit).
qsizetype packedPieceEnd(const QList<CountedSpan>& units, qsizetype first, qint64 size)
{
    qint64 estimate = units[first].tokens;
    qsizetype last = first;
    while (last + 1 < units.size() && estimate + units[last + 1].tokens + 1 <= size)
        estimate += units[++last].tokens + 1;
    return last;
}

qsizetype packedPieceCount(const QList<CountedSpan>& units, qint64 size)
{
    qsizetype pieces = 0;
    for (qsizetype first = 0; first < units.size(); first = packedPieceEnd(units, first, size) + 1)
        ++pieces;
    return pieces;
}

// MARK: - Words

QStringList wordsOf(QStringView text)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c.toLower();
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// Frequent words that say nothing of a topic; topic words also have four letters at least.
const QSet<QString>& titleStopWords()
{
    static const QSet<QString> words{"about", "actually", "after", "again", "also", "because", "been", "before",
        "being", "could", "didn", "does", "doesn", "doing", "done", "down", "even", "every", "from", "going", "gonna",
        "good", "have", "here", "into", "just", "know", "like", "look", "make", "maybe", "mean", "more", "much", "need",
        "okay", "only", "other", "over", "pretty", "really", "right", "said", "same", "should", "some", "something",
        "sure", "take", "than", "thank", "thanks", "that", "their", "them", "then", "there", "these", "they", "thing",
        "things", "think", "this", "those", "through", "very", "want", "well", "were", "what", "when", "where", "which",
        "while", "will", "with", "would", "yeah", "your"};
    return words;
}

bool isTopicWord(const QString& word)
{
    return word.size() >= 4 && !titleStopWords().contains(word) && !word.front().isDigit();
}

// MARK: - Excerpts

// Chosen spans of a text in its order, joined as they stood when adjacent and with a gap line otherwise.
QString joinExcerpt(const QString& text, QList<TextSpan> spans, const QList<TextSpan>& all)
{
    std::sort(spans.begin(), spans.end(), [](TextSpan a, TextSpan b) { return a.start < b.start; });
    QString joined;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (i > 0) {
            const qsizetype previous = all.indexOf(spans[i - 1]);
            const qsizetype current = all.indexOf(spans[i]);
            if (current == previous + 1)
                joined += viewOf(text, {spans[i - 1].end, spans[i].start});
            else
                joined += QStringLiteral("\n") + QString(QChar(excerptGap)) + u'\n';
        } else if (all.indexOf(spans[i]) > 0) {
            joined += QString(QChar(excerptGap)) + u'\n';
        }
        joined += viewOf(text, spans[i]);
    }
    if (!spans.isEmpty() && all.indexOf(spans.last()) < all.size() - 1)
        joined += QStringLiteral("\n") + QString(QChar(excerptGap));
    return joined;
}

// Drops the last spans chosen until the joined excerpt fits; the counts of the parts are an estimate.
QString fittedExcerpt(
    const QString& text, QList<TextSpan> chosen, const QList<TextSpan>& all, int budget, const TokenCounter& count)
{
    QString excerpt = joinExcerpt(text, chosen, all);
    while (!chosen.isEmpty() && count(excerpt) > budget) {
        chosen.removeLast();
        excerpt = joinExcerpt(text, chosen, all);
    }
    return excerpt;
}

// About a passage of a few sentences: the unit a title excerpt takes or leaves.
constexpr int titlePassageTokens = 64;
// The opening's share of a title excerpt, in fifths.
constexpr int titleOpeningFifths = 2;

// One diarized segment: its speaker and where its text starts after the label.
struct SpeakerTurn {
    TextSpan span;
    QString speaker;
    qsizetype bodyStart = 0;
};

// Segments as the post-processing writes them ("[speaker_0] text" lines), as a finished recording writes them
// ("[00:01 - 00:04] Ana:" then the text), or as blocks "Ana: text" between blank lines.
QList<SpeakerTurn> speakerTurns(const QString& segments)
{
    static const QRegularExpression labelled(
        QStringLiteral(R"(^\[([^\]\n]*)\][ \t]*([^\n]*))"), QRegularExpression::MultilineOption);
    QList<SpeakerTurn> turns;
    QList<qsizetype> starts;
    QRegularExpressionMatchIterator matches = labelled.globalMatch(segments);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        SpeakerTurn turn;
        turn.span.start = match.capturedStart(0);
        const QString label = match.captured(1);
        const QString rest = match.captured(2).trimmed();
        if (label.contains(QLatin1String(" - ")) && rest.endsWith(u':')) {
            turn.speaker = rest.chopped(1).trimmed();
            turn.bodyStart = match.capturedEnd(0);
        } else {
            turn.speaker = label;
            turn.bodyStart = match.capturedStart(2);
        }
        turns.append(turn);
    }
    if (turns.isEmpty()) {
        for (const TextSpan block : childSpans(segments, {0, segments.size()}, SplitLevel::paragraphs)) {
            SpeakerTurn turn{block, QString(), block.start};
            const qsizetype colon = segments.indexOf(u':', block.start);
            if (colon > block.start && colon < block.end && colon - block.start <= 40
                && !viewOf(segments, {block.start, colon}).contains(u'\n')) {
                turn.speaker = textOf(segments, {block.start, colon}).trimmed();
                turn.bodyStart = colon + 1;
            }
            turns.append(turn);
        }
        return turns;
    }
    for (qsizetype i = 0; i < turns.size(); ++i)
        turns[i].span = trimmedSpan(
            segments, {turns[i].span.start, i + 1 < turns.size() ? turns[i + 1].span.start : segments.size()});
    return turns;
}

// Where a turn says a name: introducing its speaker (strongest), or addressing someone, who answers next.
struct NameEvidence {
    int strength = 0; // 0 none, 1 addressed, 2 self-introduced
};

NameEvidence nameEvidence(QStringView body)
{
    static const QRegularExpression introduction(
        QStringLiteral(
            R"((?i:\b(?:i'm|i’m|i am|this is|my name is|my name's|my name’s|call me|it's|it’s)\s+)(\p{Lu}[\p{L}'’-]+))"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression addressing(
        QStringLiteral(
            R"((?i:\b(?:thanks|thank you|hi|hello|hey|welcome|over to you|go ahead|good morning|morning|afternoon)\b),?\s+(\p{Lu}[\p{L}'’-]+))"
            R"(|,\s+(\p{Lu}[\p{L}'’-]+)[?.!]*\s*$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto isName = [](const QString& word) { return word != QLatin1String("I"); };
    QRegularExpressionMatchIterator intro = introduction.globalMatch(body);
    while (intro.hasNext()) {
        const QRegularExpressionMatch match = intro.next();
        if (isName(match.captured(1)))
            return {2};
    }
    QRegularExpressionMatchIterator address = addressing.globalMatch(body);
    while (address.hasNext()) {
        const QRegularExpressionMatch match = address.next();
        const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        if (isName(name))
            return {1};
    }
    return {};
}

// A segment, or a piece of a long one under its label, as a speaker excerpt takes or leaves it.
struct SpeakerExcerptUnit {
    QString speaker;
    QString text;
    int tokens = 0;
    NameEvidence evidence;
};

// The most a speaker excerpt takes of one segment at once.
constexpr int speakerPieceTokens = 96;

} // namespace

TokenCounter cancellableCounter(TokenCounter count, CancellationToken cancellation)
{
    return [count = std::move(count), cancellation = std::move(cancellation)](const QString& text) {
        cancellation.checkCancellation();
        const ByteLevelBpe::CancellationScope counting([&cancellation] { return cancellation.isCancelled(); });
        return count(text);
    };
}

std::optional<PromptEnvelopeParts> parsePromptEnvelope(const QString& prompt)
{
    const QString head = openTag("instructions", "  ");
    const QString inputOpen = closeTag("instructions") + QStringLiteral("\n  <input>\n");
    if (!prompt.startsWith(head))
        return std::nullopt;
    const qsizetype instructionsEnd = prompt.indexOf(inputOpen, head.size());
    if (instructionsEnd < 0)
        return std::nullopt;
    PromptEnvelopeParts parts;
    parts.instructions = prompt.mid(head.size(), instructionsEnd - head.size());
    qsizetype at = instructionsEnd + inputOpen.size();
    std::optional<QString> segments;
    const QString segmentsOpen = openTag("diarized_segments", "    ");
    const QString textOpen = openTag("transcribed_text", "    ");
    if (QStringView(prompt).mid(at).startsWith(segmentsOpen)) {
        const QString segmentsEnd = closeTag("diarized_segments") + u'\n' + textOpen;
        const qsizetype end = prompt.indexOf(segmentsEnd, at + segmentsOpen.size());
        if (end < 0)
            return std::nullopt;
        segments = prompt.mid(at + segmentsOpen.size(), end - at - segmentsOpen.size());
        at = end + segmentsEnd.size() - textOpen.size();
    }
    if (!QStringView(prompt).mid(at).startsWith(textOpen))
        return std::nullopt;
    at += textOpen.size();
    const QString textEnd = closeTag("transcribed_text") + QStringLiteral("\n  </input>");
    // A text may hold the closing words itself: each place they stand is tried, the last first, until the
    // whole is rebuilt. Where two readings rebuild the same prompt the text gets the longer one, as the part
    // that is split, while a context is repeated whole in every part.
    for (qsizetype end = prompt.lastIndexOf(textEnd); end >= at;
         end = end > 0 ? prompt.lastIndexOf(textEnd, end - 1) : -1) {
        std::optional<LLMProcessingContext> context
            = parseEnvelopeContext(QStringView(prompt).mid(end + textEnd.size()));
        if (!context)
            continue;
        context->diarizedSegmentsText = segments;
        const QString text = prompt.mid(at, end - at);
        const bool hasContext = *context != LLMProcessingContext{};
        if (makePromptEnvelope(parts.instructions, text, hasContext ? context : std::nullopt) != prompt)
            continue;
        parts.text = text;
        if (hasContext)
            parts.context = std::move(context);
        return parts;
    }
    return std::nullopt;
}

QList<TextSpan> splitIntoSpans(const QString& text, int budget, const TokenCounter& count)
{
    const TextSpan whole = trimmedSpan(text, {0, text.size()});
    if (whole.end == whole.start)
        return {};
    if (budget <= 0)
        throw LLMError(LLMError::Kind::contextTooLong);
    QList<CountedSpan> units;
    collectUnits(text, whole, count(textOf(text, whole)), SplitLevel::paragraphs, budget, count, units);
    if (units.size() == 1)
        return {units.front().span};

    // As few pieces as filling each to the budget gives (every call repeats the instructions), then the
    // smallest size that still gives that many, so that the pieces come out about equally long.
    const qsizetype fewest = packedPieceCount(units, budget);
    qint64 low = 1;
    qint64 high = budget;
    while (low < high) {
        const qint64 middle = (low + high) / 2;
        if (packedPieceCount(units, middle) <= fewest)
            high = middle;
        else
            low = middle + 1;
    }
    QList<TextSpan> pieces;
    qsizetype first = 0;
    while (first < units.size()) {
        const qsizetype last = packedPieceEnd(units, first, high);
        // The estimate adds the units' counts; the piece itself is counted before it is kept.
        qsizetype kept = last;
        while (kept > first && count(textOf(text, {units[first].span.start, units[kept].span.end})) > budget)
            --kept;
        pieces.append({units[first].span.start, units[kept].span.end});
        first = kept + 1;
    }
    return pieces;
}

QStringList splitIntoPieces(const QString& text, int budget, const TokenCounter& count)
{
    QStringList pieces;
    for (const TextSpan span : splitIntoSpans(text, budget, count))
        pieces.append(textOf(text, span));
    return pieces;
}

bool segmentsCarryText(const QString& segments, const QString& text)
{
    const QStringList textWords = wordsOf(text);
    if (textWords.isEmpty())
        return true;
    const QStringList segmentWords = wordsOf(segments);
    // A word of the text is found when it comes a little way after the last one found: labels and a second
    // recognition's differences lie between them.
    constexpr qsizetype lookAhead = 24;
    qsizetype at = 0;
    qsizetype found = 0;
    for (const QString& word : textWords) {
        const qsizetype limit = std::min(segmentWords.size(), at + lookAhead);
        for (qsizetype i = at; i < limit; ++i) {
            if (segmentWords[i] == word) {
                ++found;
                at = i + 1;
                break;
            }
        }
    }
    return found * 100 >= textWords.size() * 95;
}

QString titleExcerpt(const QString& text, int budget, const TokenCounter& count)
{
    if (count(text) <= budget)
        return text;
    const QList<TextSpan> passages = splitIntoSpans(text, std::clamp(budget / 4, 1, titlePassageTokens), count);
    QHash<QString, int> frequency;
    for (const QString& word : wordsOf(text))
        if (isTopicWord(word))
            ++frequency[word];

    const int gapTokens = count(QStringLiteral("\n") + QString(QChar(excerptGap)) + u'\n');
    QList<TextSpan> chosen;
    QList<int> tokens;
    for (const TextSpan passage : passages)
        tokens.append(count(textOf(text, passage)));
    int used = 0;
    qsizetype next = 0;
    // The opening, in order.
    while (next < passages.size() && (next == 0 || used + tokens[next] <= budget * titleOpeningFifths / 5)) {
        used += tokens[next] + 1;
        chosen.append(passages[next++]);
    }
    // Then the densest passages: the recurring topic words each holds, for the tokens it costs.
    struct ScoredPassage {
        qsizetype index;
        double score;
    };
    QList<ScoredPassage> scored;
    for (qsizetype i = next; i < passages.size(); ++i) {
        QSet<QString> seen;
        double weight = 0;
        for (const QString& word : wordsOf(viewOf(text, passages[i]))) {
            const int times = frequency.value(word);
            if (times >= 2 && !seen.contains(word)) {
                seen.insert(word);
                weight += std::log(double(times));
            }
        }
        scored.append({i, weight / std::max(1, tokens[i])});
    }
    std::stable_sort(
        scored.begin(), scored.end(), [](const ScoredPassage& a, const ScoredPassage& b) { return a.score > b.score; });
    for (const ScoredPassage& passage : std::as_const(scored)) {
        const int cost = tokens[passage.index] + gapTokens;
        if (used + cost > budget)
            continue;
        used += cost;
        chosen.append(passages[passage.index]);
    }
    return fittedExcerpt(text, chosen, passages, budget, count);
}

QString speakerEvidenceExcerpt(const QString& segments, int budget, const TokenCounter& count)
{
    if (count(segments) <= budget)
        return segments;
    // A long segment is read in pieces, each under its speaker's label, so that one monologue cannot take the
    // room of every other speaker.
    const int unitCap = std::clamp(budget / 4, 16, speakerPieceTokens);
    QList<SpeakerExcerptUnit> units;
    for (const SpeakerTurn& turn : speakerTurns(segments)) {
        const QString label = textOf(segments, {turn.span.start, turn.bodyStart});
        const TextSpan body = trimmedSpan(segments, {turn.bodyStart, turn.span.end});
        const int tokens = count(textOf(segments, turn.span));
        if (tokens <= unitCap || body.end <= body.start) {
            units.append({turn.speaker, textOf(segments, turn.span), tokens, nameEvidence(viewOf(segments, body))});
            continue;
        }
        const QString bodyText = textOf(segments, body);
        const QList<TextSpan> pieces = splitIntoSpans(bodyText, std::max(1, unitCap - count(label) - 2), count);
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            QString rendered = label;
            if (k > 0)
                rendered += QString(QChar(excerptGap)) + u' ';
            rendered += viewOf(bodyText, pieces[k]);
            if (k + 1 < pieces.size())
                rendered += u' ' + QString(QChar(excerptGap));
            units.append({turn.speaker, rendered, count(rendered), nameEvidence(viewOf(bodyText, pieces[k]))});
        }
    }

    // Each speaker's evidence, strongest first; an addressed name brings the next speaker's answer along.
    QStringList speakers;
    QHash<QString, QList<qsizetype>> bySpeaker;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (!speakers.contains(units[i].speaker))
            speakers.append(units[i].speaker);
        if (units[i].evidence.strength > 0)
            bySpeaker[units[i].speaker].append(i);
    }
    for (QList<qsizetype>& list : bySpeaker)
        std::stable_sort(list.begin(), list.end(),
            [&units](qsizetype a, qsizetype b) { return units[a].evidence.strength > units[b].evidence.strength; });

    const QString gap = QStringLiteral("\n") + QChar(excerptGap) + u'\n';
    const int gapTokens = count(gap);
    QList<bool> taken(units.size(), false);
    QList<qsizetype> chosen;
    int used = 0;
    const auto take = [&](const QList<qsizetype>& indices) {
        int cost = 0;
        for (const qsizetype index : indices)
            if (!taken[index])
                cost += units[index].tokens + gapTokens;
        if (used + cost > budget)
            return false;
        used += cost;
        for (const qsizetype index : indices) {
            if (!taken[index]) {
                taken[index] = true;
                chosen.append(index);
            }
        }
        return true;
    };
    QHash<QString, qsizetype> nextOf;
    bool progressed = true;
    while (progressed) {
        progressed = false;
        for (const QString& speaker : std::as_const(speakers)) {
            const QList<qsizetype> list = bySpeaker.value(speaker);
            qsizetype& position = nextOf[speaker];
            while (position < list.size()) {
                const qsizetype index = list[position++];
                QList<qsizetype> group{index};
                if (units[index].evidence.strength == 1) {
                    for (qsizetype answer = index + 1; answer < units.size(); ++answer) {
                        if (units[answer].speaker != speaker) {
                            group.append(answer);
                            break;
                        }
                    }
                }
                if (take(group)) {
                    progressed = true;
                    break;
                }
            }
        }
    }
    // Introductions come early: the opening fills what room is left.
    for (qsizetype i = 0; i < units.size(); ++i)
        if (!taken[i] && !take({i}))
            break;

    // In the segments' order, the last chosen dropped while the estimate was short of the count.
    while (true) {
        QList<qsizetype> ordered = chosen;
        std::sort(ordered.begin(), ordered.end());
        QString excerpt;
        for (qsizetype k = 0; k < ordered.size(); ++k) {
            if (k == 0 ? ordered[k] > 0 : ordered[k] != ordered[k - 1] + 1)
                excerpt += k == 0 ? QString(QChar(excerptGap)) + u'\n' : gap;
            else if (k > 0)
                excerpt += u'\n';
            excerpt += units[ordered[k]].text;
        }
        if (!ordered.isEmpty() && ordered.last() + 1 < units.size())
            excerpt += u'\n' + QString(QChar(excerptGap));
        if (chosen.isEmpty() || count(excerpt) <= budget)
            return excerpt;
        chosen.removeLast();
    }
}

} // namespace orvix::longinput
