#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace orvix {

// The byte-level BPE that GPT-2-style tokenizers share: each byte of UTF-8 text is one of 256 printable
// characters, and adjacent pieces are merged by rank into vocabulary entries. How text is split into words before
// merging, and which added tokens a tokenizer has, are its own.
class ByteLevelBpe {
public:
    // The `model` object of a tokenizer.json: its vocabulary and merges (written "left right" or ["left", "right"]).
    // Whether it is a BPE model at all is the caller's check.
    static ByteLevelBpe fromTokenizerModel(const QJsonObject& model);

    // The ids of one word's UTF-8 bytes, merged by rank; a piece the vocabulary lacks falls back to its bytes.
    QList<int> encodeWord(QByteArrayView bytes) const;
    // The bytes a piece stands for (characters outside the byte alphabet are skipped).
    static QByteArray pieceBytes(const QString& piece);

    QHash<QString, int> vocabulary; // piece → id
    QHash<QString, int> mergeRanks; // "left right" → rank
};

} // namespace orvix
