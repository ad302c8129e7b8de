#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvix {

// Whether a displayed word comes from the confirmed text or from the pending tail the recogniser may revise.
enum class StreamingTranscriptTokenKind { confirmed, pending };

// One displayed word: never empty, no white space; the paragraph is the number of its line in the source text.
struct StreamingTranscriptDisplayToken {
    QString text;
    StreamingTranscriptTokenKind kind = StreamingTranscriptTokenKind::confirmed;
    int paragraphIndex = 0;

    // "<paragraph>|<kind>|<text>": two tokens match when these are equal.
    QString identityKey() const;
    // The same comparison without building the key.
    bool matches(const StreamingTranscriptDisplayToken& other) const
    {
        return paragraphIndex == other.paragraphIndex && kind == other.kind && text == other.text;
    }
    bool operator==(const StreamingTranscriptDisplayToken&) const = default;
};

// One place in the displayed text. The view keeps a slot's delegate for as long as its id lives; a slot holds
// at least one of its two words. Settled: a current word, no outgoing one, revealed 1 and 0.
struct StreamingTranscriptSlotState {
    int id = 0;
    int orderIndex = 0;
    int paragraphIndex = 0;
    // Absent while the slot's word is being removed.
    std::optional<StreamingTranscriptDisplayToken> currentToken;
    // The word fading out of the slot; absent once settled.
    std::optional<StreamingTranscriptDisplayToken> outgoingToken;
    // The current word differs from the outgoing one only in punctuation, symbols, spacing or letter case.
    bool isPunctuationOnlyCorrection = false;
    double currentRevealProgress = 1;
    double outgoingRevealProgress = 0;

    bool isSettled() const
    {
        return currentToken && !outgoingToken && currentRevealProgress == 1 && outgoingRevealProgress == 0;
    }
    bool operator==(const StreamingTranscriptSlotState&) const = default;
};

// An old word and a new one split so that only the changed characters animate.
struct StreamingTranscriptPunctuationTransitionParts {
    QString sharedPrefix;
    QString outgoingChanged;
    QString incomingChanged;
    QString sharedSuffix;
    bool operator==(const StreamingTranscriptPunctuationTransitionParts&) const = default;
};

struct StreamingTranscriptSlotReconciliation {
    // `slots` is a Qt keyword.
    QList<StreamingTranscriptSlotState> slots_;
    // The identifier counter after the reconciliation.
    int nextGeneratedSlotID = 0;
    // Slots holding both words, then slots holding no current word, each in slot order.
    QList<int> correctionSlotIDs;
    QList<int> removalSlotIDs;
};

// The word-by-word reconciliation of the live transcript: pure functions over values. The caller keeps the slots
// and the identifier counter and passes them in and out; drawing an identifier takes the counter and adds one.
class StreamingTranscriptReconciliation {
public:
    // The words of both texts, paragraph by paragraph: paragraph n's confirmed words, then its pending words.
    // Paragraphs end at each line-break character (a CR LF pair is one character that ends none); an empty
    // paragraph gives no word but keeps its number.
    static QList<StreamingTranscriptDisplayToken> displayTokens(
        const QString& confirmedText, const QString& pendingText);
    // The text split at every white-space character, empty pieces dropped.
    static QStringList words(const QString& text);
    // Keeps the slots of the unchanged prefix and suffix with their identifiers and gives every changed word a
    // fresh slot: a correction (old and new word), a removal (old word only) or an insertion (new word only).
    // Not animated: the result is settled and both identifier lists are empty.
    static StreamingTranscriptSlotReconciliation reconcileSlots(
        const QList<StreamingTranscriptSlotState>& displayedSlots, int nextGeneratedSlotID,
        const QString& confirmedText, const QString& pendingText, bool animated);
    // Drops the slots without a current word and settles the others.
    static QList<StreamingTranscriptSlotState> settledSlots(QList<StreamingTranscriptSlotState> slotList);
    // The common prefix and suffix of the two words, over user-perceived characters, and what lies between.
    static StreamingTranscriptPunctuationTransitionParts punctuationTransitionParts(
        const QString& from, const QString& to);
    // The text without punctuation, symbols and white space, lowercased.
    static QString punctuationInsensitiveForm(const QString& text);
};

} // namespace orvix
