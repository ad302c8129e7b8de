#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QMutex>

#include <array>
#include <functional>
#include <memory>
#include <utility>

namespace orvix {

// The byte-level BPE that GPT-2-style tokenizers share: each byte of UTF-8 text is one of 256 printable
// characters, and adjacent pieces are merged by rank into vocabulary entries. How text is split into words before
// merging, and which added tokens a tokenizer has, are its own.
class ByteLevelBpe {
public:
    // The `model` object of a tokenizer.json: its vocabulary, its merges (written "left right" or ["left", "right"])
    // and `ignore_merges`. Whether it is a BPE model at all is the caller's check.
    static ByteLevelBpe fromTokenizerModel(const QJsonObject& model, int idLimit);
    // Pieces with ids outside [0, idLimit) are left out, and so is a merge of pieces the vocabulary lacks or whose
    // result it lacks: such a merge could only make a piece without an id.
    static ByteLevelBpe fromPieces(const QHash<QString, int>& vocabulary,
        const QList<std::pair<QString, QString>>& merges, int idLimit, bool ignoreMerges = false);

    // The ids of one word's UTF-8 bytes, merged by rank (or the word's own id when it is in the vocabulary and
    // merges are ignored for such words); a byte the vocabulary lacks is left out. Throws CancellationError inside
    // a long word once the thread's CancellationScope says so. Any thread.
    QList<int> encodeWord(QByteArrayView bytes) const;
    void appendWord(QByteArrayView bytes, QList<int>& ids) const;
    // The bytes a piece stands for (characters outside the byte alphabet are skipped), and the piece of bytes.
    static QByteArray pieceBytes(const QString& piece);
    static QString bytesPiece(QByteArrayView bytes);

    const QHash<QString, int>& vocabulary() const { return m_vocabulary; }
    bool ignoresMerges() const { return m_ignoreMerges; }

    // While one lives, the words merged on its thread ask `isCancelled` every few thousand merges, and the words
    // of a text every thousand words, and throw CancellationError once it says so: a pasted run of a megabyte
    // without a space is one word, whose merging takes the better part of a second, and a long text is many, and
    // a request dropped meanwhile need not wait for either. Scopes nest, the innermost asked alone: a short
    // request run in a longer one's pause is not dropped with that one.
    class CancellationScope {
    public:
        explicit CancellationScope(std::function<bool()> isCancelled);
        ~CancellationScope();
        CancellationScope(const CancellationScope&) = delete;
        CancellationScope& operator=(const CancellationScope&) = delete;

    private:
        friend class ByteLevelBpe;
        std::function<bool()> m_isCancelled;
        const CancellationScope* m_outer = nullptr;
        mutable int m_wordsSinceCheck = 0;
    };
    // Merges between two looks at the scope.
    static constexpr int mergesBetweenCancellationChecks = 4096;
    // Words between two looks at the scope.
    static constexpr int wordsBetweenCancellationChecks = 1024;
    // Words of at most this many bytes are remembered, this many of them at most.
    static constexpr qsizetype cachedWordBytes = 48;
    static constexpr qsizetype cachedWords = 16384;

private:
    struct Merge {
        int rank = 0;
        int id = 0;
    };
    static quint64 pairKey(int left, int right) { return quint64(quint32(left)) << 32 | quint32(right); }

    QHash<QString, int> m_vocabulary; // piece → id
    // Merges by the ids of their two pieces: a table of integers, where "left right" strings took several times the
    // memory (SmolLM3's 280,147 merges) and a string built and hashed for every pair looked up.
    QHash<quint64, Merge> m_merges;
    std::array<int, 256> m_byteIds{}; // each byte's own piece, -1 when the vocabulary lacks it
    bool m_ignoreMerges = false;

    // Short words merged before, by the hash of their bytes (the bytes kept to tell a collision): prose says the
    // same words again and again, and a look-up costs a fraction of their merging. Emptied when full; shared by the
    // copies of one tokenizer, which merge alike, and used from any thread.
    struct CachedWord {
        QByteArray bytes;
        QList<int> ids;
    };
    struct WordCache {
        QMutex lock;
        QHash<size_t, CachedWord> words;
    };
    std::shared_ptr<WordCache> m_cache = std::make_shared<WordCache>();
    void mergeWord(QByteArrayView bytes, QList<int>& ids) const;
};

} // namespace orvix
