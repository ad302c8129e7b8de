#pragma once

#include "local/ByteLevelBpe.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

namespace orvix {

// Whisper's byte-level BPE: each byte of UTF-8 text is one of 256 printable characters, merged pairwise by
// rank into vocabulary entries. Added tokens (<|endoftext|>, languages, tasks, timestamps…) are never text: they
// are left out of decoded text, and encoding never produces them from what a user typed.
class WhisperTokenizer {
public:
    // From the folder's tokenizer.json, else vocab.json and merges.txt (with added_tokens.json); throws
    // WhisperModelError.
    static WhisperTokenizer load(const QString& folder);
    static WhisperTokenizer fromTokenizerJson(const QByteArray& json);
    static WhisperTokenizer fromVocabulary(
        const QByteArray& vocabJson, const QByteArray& merges, const QByteArray& addedTokensJson);

    QList<int> encode(const QString& text) const;
    // The UTF-8 bytes of the text tokens, in order; added tokens and unknown ids are skipped.
    QByteArray decodeBytes(const QList<int>& ids) const;
    // The text of the text tokens; bytes that do not form UTF-8 are replaced.
    QString decode(const QList<int>& ids) const;

    // Added tokens by their text ("<|en|>" → id).
    const QHash<QString, int>& addedTokens() const { return m_added; }
    bool isAdded(int id) const { return m_addedIds.contains(id); }
    // One more than the highest id.
    int size() const { return m_size; }

private:
    void finish();

    ByteLevelBpe m_bpe;
    QVector<QString> m_pieces; // by id
    QHash<QString, int> m_added;
    QSet<int> m_addedIds;
    int m_size = 0;
};

} // namespace orvix
