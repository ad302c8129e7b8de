#pragma once

#include "store/PersistentModel.h"

#include <QDateTime>

namespace orvix {

// One of the user's replacement rules: every whole-word occurrence of the
// source text is replaced by the target text, keeping the letter case of the
// occurrence. Enabled rules are applied in displayOrder.
//
// Identity is the store's: two records are equal only when they are the same
// stored object. Direct assignment stores values as given (untrimmed, with no
// change of modifiedAt); the operations below trim and stamp.
class TextReplacement : public store::Model<TextReplacement> {
    ORVIX_MODEL(TextReplacement)
public:
    ORVIX_ATTRIBUTE(QString, sourceText, setSourceText)
    ORVIX_ATTRIBUTE(QString, targetText, setTargetText)
    ORVIX_ATTRIBUTE(bool, isEnabled, setIsEnabled, true)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, modifiedAt, setModifiedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(qint64, displayOrder, setDisplayOrder)

    // A new rule in no store; both texts are trimmed, nothing is validated.
    static std::shared_ptr<TextReplacement> make(
        const QString& sourceText, const QString& targetText, bool isEnabled, qint64 displayOrder);

    store::PersistentIdentifier id() const { return persistentModelID(); }

    // Lower-cased, then trimmed.
    QString normalizedSourceText() const;
    // "source → target".
    QString displaySummary() const;
    // Both texts non-blank, and the source differs from the target (exactly).
    bool isValid() const;

    void updateTexts(const QString& sourceText, const QString& targetText);
    void toggleEnabled();
    void markAsModified() { setModifiedAt(QDateTime::currentDateTimeUtc()); }

    // The text with every whole-word, case-insensitive occurrence of the
    // source replaced; unchanged when the rule is disabled or invalid.
    QString applyReplacement(const QString& text) const;
    // The replacement in the case pattern of the matched text: all upper,
    // all lower, or capitalised; otherwise as given.
    static QString preserveCase(const QString& original, const QString& replacement);

    bool operator==(const TextReplacement& other) const { return id() == other.id(); }
    // By displayOrder, then by source text under the locale, ignoring case.
    bool operator<(const TextReplacement& other) const;
};

inline size_t qHash(const TextReplacement& replacement, size_t seed = 0)
{
    return qHash(replacement.id(), seed);
}

} // namespace orvix
