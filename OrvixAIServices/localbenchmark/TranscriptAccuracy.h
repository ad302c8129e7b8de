#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How close a transcript comes to its reference: word error rates over words that ignore case and punctuation,
// and the accuracy of the punctuation and capitalisation of the words the two texts share. Pure functions,
// the same in every locale; texts are compared under canonical equivalence (a precomposed letter equals its
// decomposed form) and over user-perceived characters.

namespace orvix {

// One word of a text as the formatting measures see it.
struct FormattingWordToken {
    QString normalizedWord; // lower-cased, only letters, marks and numbers; never empty
    bool isCapitalized = false; // the first letter as written is upper-case
    QString trailingPunctuation; // the , . ! ? ; : that follow it, in order
    bool isSentenceStart = false;
    bool operator==(const FormattingWordToken&) const = default;
};

struct AlignedFormattingTokens {
    FormattingWordToken hypothesis;
    FormattingWordToken reference;
    bool operator==(const AlignedFormattingTokens&) const = default;
};

// Each from 0 to 1.
struct FormattingAccuracies {
    double punctuation = 0;
    double capitalization = 0;
    double sentenceStartCapitalization = 0;
    bool operator==(const FormattingAccuracies&) const = default;
};

namespace TranscriptAccuracy {

// Lower-cased runs of letters, marks and numbers: "Don't stop, 3.5 km!" gives don, t, stop, 3, 5, km.
QStringList normalizedWords(const QString& text);
// The text up to and including its n-th word and the punctuation after it, trimmed; a word here is a run of
// letters, numbers and apostrophes, so "don't" counts once.
QString referencePrefix(const QString& text, qint64 wordCount);
QList<FormattingWordToken> formattingTokens(const QString& text);
// The pairs of a longest common subsequence over the normalized words, in text order.
QList<AlignedFormattingTokens> alignFormattingTokens(
    const QList<FormattingWordToken>& hypothesis, const QList<FormattingWordToken>& reference);
FormattingAccuracies formattingAccuracies(const QString& hypothesis, const QString& reference);
// Levenshtein distance over whole words.
qint64 wordEditDistance(const QStringList& a, const QStringList& b);
// Edits per reference word; not capped at 1. An empty reference gives 0 for an empty hypothesis, else 1.
double wordErrorRate(const QString& hypothesis, const QString& reference);
// The same over word lists already normalized.
double wordErrorRate(const QStringList& hypothesisWords, const QStringList& referenceWords);
// The rate of a growing transcript against as many reference words as it has so far.
double prefixWordErrorRate(const QString& hypothesis, const QString& reference);
qint64 longestCommonSubsequenceLength(const QStringList& a, const QStringList& b);
// Positions where a normalized word repeats the one before it: "the the cat cat cat" gives 3.
qint64 adjacentDuplicateWordCount(const QString& text);

} // namespace TranscriptAccuracy

} // namespace orvix
