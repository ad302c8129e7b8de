/*
 * Splits two texts into words and matches them against the words already on display, so that only
 * the changed stretch in the middle gets new slots. Both texts become one list ordered by
 * paragraph, which is compared with the old words from the front and then from the back; what is
 * left between is paired by position. Nothing is stored between calls: new ids come from the
 * counter passed in, and the advanced counter goes back in the result. The punctuation helpers
 * serve words that differ only slightly, one to detect them and one to split them into shared and
 * changed parts.
 */
#include "transcript/StreamingTranscriptReconciliation.h"

#include "UnicodeText.h"

#include <QStringView>

#include <algorithm>

namespace orvix {

namespace {

using Token = StreamingTranscriptDisplayToken;
using Slot = StreamingTranscriptSlotState;

// A paragraph ends at a line-break character standing alone; the CR LF pair is a single character of two code
// points, which ends no paragraph but still separates words.
bool endsTranscriptParagraph(QStringView character)
{
    return unicode::isLineBreak(character) && character.size() == 1;
}

// Calls `word(paragraph, text)` for every word of the text, in order; paragraphs are counted from 0.
template <typename OnWord>
void forEachTranscriptWord(const QString& text, bool splitsParagraphs, OnWord word)
{
    // Each character is the span between two neighbouring bounds, so n characters need n + 1
    // bounds. With fewer than two bounds the loop does not run and no word is reported.
    const QList<qsizetype> bounds = unicode::graphemeBoundaries(text);
    const QStringView view(text);
    int paragraph = 0;
    // -1 means that no word is open, as 0 is a valid start.
    qsizetype wordStart = -1;
    for (qsizetype b = 0; b + 1 < bounds.size(); ++b) {
        const qsizetype start = bounds[b];
        const QStringView character = view.sliced(start, bounds[b + 1] - start);
        // Most characters are one UTF-16 unit that is neither: decide those without asking ICU.
        const bool breaks = character.size() == 1 && character[0].unicode() > 0x20 && character[0].unicode() < 0x7f
            ? false
            : unicode::isWhitespaceOrLineBreak(character);
        if (!breaks) {
            if (wordStart < 0)
                wordStart = start;
            continue;
        }
        // Only the first break after a word closes it, so a run of spaces gives no empty words.
        if (wordStart >= 0) {
            word(paragraph, view.sliced(wordStart, start - wordStart));
            wordStart = -1;
        }
        // Counted after the word before the break is reported, so that word keeps its own
        // paragraph: "a\n\nb" gives a in paragraph 0 and b in paragraph 2.
        if (splitsParagraphs && endsTranscriptParagraph(character))
            ++paragraph;
    }
    // A text that does not end in white space leaves its last word open.
    if (wordStart >= 0)
        word(paragraph, view.sliced(wordStart));
}

QList<Token> transcriptTokensOf(const QString& text, StreamingTranscriptTokenKind kind)
{
    QList<Token> tokens;
    forEachTranscriptWord(text, true, [&](int paragraph, QStringView word) {
        // The view points into the source text, so the token takes its own copy of the characters.
        tokens.append(Token{word.toString(), kind, paragraph});
    });
    return tokens;
}

// Equal texts do not count as a correction. "note book" and "notebook" do, since the space is
// dropped too, and so do two different words made of punctuation alone, as both reduce to empty
// text.
bool isPunctuationOnlyTranscriptCorrection(const Token& from, const Token& to)
{
    return from.kind == to.kind && from.paragraphIndex == to.paragraphIndex && from.text != to.text
        && StreamingTranscriptReconciliation::punctuationInsensitiveForm(from.text)
        == StreamingTranscriptReconciliation::punctuationInsensitiveForm(to.text);
}

Slot keptTranscriptSlot(int id, int orderIndex, const Token& token)
{
    // There is no outgoing word and the progress is final, so a slot kept in the middle of a
    // cross-fade comes out settled.
    return Slot{id, orderIndex, token.paragraphIndex, token, std::nullopt, false, 1, 0};
}

} // namespace

QString StreamingTranscriptDisplayToken::identityKey() const
{
    // The text goes last in the key, so a '|' inside a word cannot be taken for one of the two
    // separators before it.
    const QString kindName
        = kind == StreamingTranscriptTokenKind::confirmed ? QStringLiteral("confirmed") : QStringLiteral("pending");
    return QString::number(paragraphIndex) + u'|' + kindName + u'|' + text;
}

QStringList StreamingTranscriptReconciliation::words(const QString& text)
{
    QStringList result;
    forEachTranscriptWord(text, false, [&](int, QStringView word) { result.append(word.toString()); });
    return result;
}

QList<StreamingTranscriptDisplayToken> StreamingTranscriptReconciliation::displayTokens(
    const QString& confirmedText, const QString& pendingText)
{
    const QList<Token> confirmed = transcriptTokensOf(confirmedText, StreamingTranscriptTokenKind::confirmed);
    const QList<Token> pending = transcriptTokensOf(pendingText, StreamingTranscriptTokenKind::pending);
    // Both lists run in paragraph order: paragraph by paragraph, the confirmed words and then the pending ones.
    QList<Token> tokens;
    tokens.reserve(confirmed.size() + pending.size());
    qsizetype c = 0;
    qsizetype p = 0;
    // Each pass handles the lowest paragraph still waiting in either list, so it takes at least
    // one word and the loop ends. Confirmed "a b\nc" with pending "d\ne" gives a b d c e.
    while (c < confirmed.size() || p < pending.size()) {
        // INT_MAX stands in for a list that has run out, so the other one decides.
        const int paragraph = std::min(c < confirmed.size() ? confirmed[c].paragraphIndex : INT_MAX,
            p < pending.size() ? pending[p].paragraphIndex : INT_MAX);
        while (c < confirmed.size() && confirmed[c].paragraphIndex == paragraph)
            tokens.append(confirmed[c++]);
        while (p < pending.size() && pending[p].paragraphIndex == paragraph)
            tokens.append(pending[p++]);
    }
    return tokens;
}

StreamingTranscriptSlotReconciliation StreamingTranscriptReconciliation::reconcileSlots(
    const QList<StreamingTranscriptSlotState>& displayedSlots, int nextGeneratedSlotID, const QString& confirmedText,
    const QString& pendingText, bool animated)
{
    // Sorted by reference: the slots themselves are not moved.
    QList<const Slot*> sorted;
    sorted.reserve(displayedSlots.size());
    for (const Slot& slot : displayedSlots)
        sorted.append(&slot);
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const Slot* a, const Slot* b) { return a->orderIndex < b->orderIndex; });
    // Words still fading out count as displayed.
    QList<const Token*> old;
    old.reserve(sorted.size());
    // A slot with both words counts by its current one. Reading the outgoing word otherwise relies
    // on the rule that a slot holds at least one of the two.
    for (const Slot* slot : sorted)
        old.append(slot->currentToken ? &*slot->currentToken : &*slot->outgoingToken);
    const QList<Token> fresh = displayTokens(confirmedText, pendingText);

    const qsizetype oldCount = old.size();
    const qsizetype newCount = fresh.size();
    // A match needs the same paragraph, kind and text, so a pending word that turns confirmed ends
    // the prefix even when its text stays the same.
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && old[prefix]->matches(fresh[prefix]))
        ++prefix;
    // The suffix may use only what the prefix left over, so no word is counted twice: from "a a"
    // to "a" the prefix is 1 and the suffix 0, and the second a is removed.
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
        && old[oldCount - 1 - suffix]->matches(fresh[newCount - 1 - suffix]))
        ++suffix;
    const qsizetype changedOld = oldCount - prefix - suffix;
    const qsizetype changedNew = newCount - prefix - suffix;

    // Several old words of one paragraph and kind replaced by one new word are one correction of the joined run.
    std::optional<Token> merged;
    // From "note book" to "notebook" the one slot fades out "note book" as a whole, instead of
    // correcting "note" and removing "book" separately.
    if (changedOld >= 2 && changedNew == 1) {
        const Token& first = *old[prefix];
        bool uniform = true;
        QStringList texts;
        for (qsizetype k = prefix; k < prefix + changedOld; ++k) {
            uniform = uniform && old[k]->paragraphIndex == first.paragraphIndex && old[k]->kind == first.kind;
            texts.append(old[k]->text);
        }
        if (uniform)
            merged = Token{texts.join(u' '), first.kind, first.paragraphIndex};
    }
    // Without a merge the longer side sets the length: a b c replaced by x y gives the corrections
    // a to x and b to y, then the removal of c.
    const qsizetype regionLength = merged ? 1 : std::max(changedOld, changedNew);

    StreamingTranscriptSlotReconciliation result;
    QList<Slot>& out = result.slots_;
    out.reserve(prefix + regionLength + suffix);
    for (qsizetype k = 0; k < prefix; ++k)
        out.append(keptTranscriptSlot(sorted[k]->id, int(k), fresh[k]));
    for (qsizetype r = 0; r < regionLength; ++r) {
        const Token* from = merged ? &*merged : r < changedOld ? old[prefix + r] : nullptr;
        const Token* to = r < changedNew ? &fresh[prefix + r] : nullptr;
        // Even a removal draws a new id, so a changed place is never taken for the slot that held
        // the word before.
        const int id = nextGeneratedSlotID++;
        const int orderIndex = int(prefix + r);
        if (from && to) {
            // An animated correction starts with the old word fully shown and the new one hidden;
            // the caller moves both values to their ends.
            out.append(Slot{id, orderIndex, to->paragraphIndex, *to, *from,
                isPunctuationOnlyTranscriptCorrection(*from, *to), animated ? 0.0 : 1.0, animated ? 1.0 : 0.0});
        } else if (from) {
            out.append(Slot{id, orderIndex, from->paragraphIndex, std::nullopt, *from, false, 0, animated ? 1.0 : 0.0});
        } else {
            out.append(keptTranscriptSlot(id, orderIndex, *to));
        }
    }
    for (qsizetype k = 0; k < suffix; ++k) {
        // Positions count the new words only, so a removal can share its orderIndex with the word
        // after it. From "a b c" to "a c" both the removed b and the kept c get 1, and a stable
        // sort by list order keeps b in front.
        const qsizetype position = newCount - suffix + k;
        out.append(keptTranscriptSlot(sorted[oldCount - suffix + k]->id, int(position), fresh[position]));
    }
    result.nextGeneratedSlotID = nextGeneratedSlotID;

    if (!animated) {
        result.slots_ = settledSlots(std::move(result.slots_));
        return result;
    }
    // An inserted word goes into neither list, as its slot is settled from the start.
    for (const Slot& slot : result.slots_) {
        if (slot.currentToken && slot.outgoingToken)
            result.correctionSlotIDs.append(slot.id);
        else if (!slot.currentToken)
            result.removalSlotIDs.append(slot.id);
    }
    return result;
}

QList<StreamingTranscriptSlotState> StreamingTranscriptReconciliation::settledSlots(
    QList<StreamingTranscriptSlotState> slotList)
{
    // Slots without a current word go first, so each slot left for the loop has a word to show.
    slotList.removeIf([](const Slot& slot) { return !slot.currentToken; });
    for (Slot& slot : slotList) {
        slot.outgoingToken.reset();
        slot.currentRevealProgress = 1;
        slot.outgoingRevealProgress = 0;
    }
    return slotList;
}

StreamingTranscriptPunctuationTransitionParts StreamingTranscriptReconciliation::punctuationTransitionParts(
    const QString& from, const QString& to)
{
    // Whole user-perceived characters are compared, so a letter is never separated from its
    // combining accent.
    const QStringList a = unicode::graphemes(from);
    const QStringList b = unicode::graphemes(to);
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    // The suffix never reaches back into either text's prefix.
    qsizetype j = 0;
    // From "dont" to "don't" the prefix is "don" (i = 3) and the suffix "t" (j = 1), which leaves
    // nothing going out and only the apostrophe coming in.
    while (a.size() - 1 - j >= i && b.size() - 1 - j >= i && a[a.size() - 1 - j] == b[b.size() - 1 - j])
        ++j;
    const auto joined = [](const QStringList& characters, qsizetype start, qsizetype end) {
        QString text;
        for (qsizetype k = start; k < end; ++k)
            text += characters[k];
        return text;
    };
    // The suffix is cut from the old word, but its characters are equal in both.
    return {joined(a, 0, i), joined(a, i, a.size() - j), joined(b, i, b.size() - j), joined(a, a.size() - j, a.size())};
}

QString StreamingTranscriptReconciliation::punctuationInsensitiveForm(const QString& text)
{
    // "Don't," and "dont" both end as "dont"; a word of punctuation alone ends empty.
    QString kept;
    for (const QString& character : unicode::graphemes(text)) {
        if (!unicode::isPunctuation(character) && !unicode::isSymbol(character)
            && !unicode::isWhitespaceOrLineBreak(character))
            kept += character;
    }
    return unicode::lowercased(kept);
}

} // namespace orvix
