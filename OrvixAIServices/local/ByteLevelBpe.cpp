#include "ByteLevelBpe.h"

#include "Cancellation.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <QVarLengthArray>

#include <functional>
#include <queue>
#include <vector>

namespace orvix {

namespace {

// The printable character that stands for each byte: printable ASCII and Latin-1 stand for themselves, the
// other bytes for the characters from U+0100 on, in byte order.
const std::array<char16_t, 256>& bpeByteCharacters()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> characters{};
        char16_t next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
            characters[b] = printable ? char16_t(b) : next++;
        }
        return characters;
    }();
    return table;
}

const QHash<char16_t, quint8>& bpeCharacterBytes()
{
    static const QHash<char16_t, quint8> inverse = [] {
        QHash<char16_t, quint8> bytes;
        for (int b = 0; b < 256; ++b)
            bytes.insert(bpeByteCharacters()[b], quint8(b));
        return bytes;
    }();
    return inverse;
}

// A symbol merged into the one before it; never an id, never the same as a piece that lacks one (-1).
constexpr int removedSymbol = -2;

thread_local const ByteLevelBpe::CancellationScope* bpeCancellationScope = nullptr;

} // namespace

ByteLevelBpe::CancellationScope::CancellationScope(std::function<bool()> isCancelled)
    : m_isCancelled(std::move(isCancelled))
    , m_outer(bpeCancellationScope)
{
    bpeCancellationScope = this;
}

ByteLevelBpe::CancellationScope::~CancellationScope()
{
    bpeCancellationScope = m_outer;
}

ByteLevelBpe ByteLevelBpe::fromTokenizerModel(const QJsonObject& model, int idLimit)
{
    QHash<QString, int> vocabulary;
    const QJsonObject pieces = model.value("vocab").toObject();
    vocabulary.reserve(pieces.size());
    for (auto entry = pieces.begin(); entry != pieces.end(); ++entry)
        vocabulary.insert(entry.key(), entry.value().toInt(-1));
    const QJsonArray mergeList = model.value("merges").toArray();
    QList<std::pair<QString, QString>> merges;
    merges.reserve(mergeList.size());
    for (const QJsonValue& merge : mergeList) {
        // Older files write a merge as "left right", newer ones as ["left", "right"].
        if (merge.isArray()) {
            const QJsonArray pair = merge.toArray();
            merges.append({pair.at(0).toString(), pair.at(1).toString()});
            continue;
        }
        const QString text = merge.toString();
        const qsizetype space = text.indexOf(u' ');
        merges.append({text.left(space), space < 0 ? QString() : text.mid(space + 1)});
    }
    return fromPieces(vocabulary, merges, idLimit, model.value("ignore_merges").toBool(false));
}

ByteLevelBpe ByteLevelBpe::fromPieces(const QHash<QString, int>& vocabulary,
    const QList<std::pair<QString, QString>>& merges, int idLimit, bool ignoreMerges)
{
    ByteLevelBpe bpe;
    bpe.m_ignoreMerges = ignoreMerges;
    bpe.m_vocabulary.reserve(vocabulary.size());
    for (auto entry = vocabulary.cbegin(); entry != vocabulary.cend(); ++entry) {
        if (entry.value() >= 0 && entry.value() < idLimit)
            bpe.m_vocabulary.insert(entry.key(), entry.value());
    }
    const std::array<char16_t, 256>& characters = bpeByteCharacters();
    for (int b = 0; b < 256; ++b)
        bpe.m_byteIds[b] = bpe.m_vocabulary.value(QString(QChar(characters[b])), -1);
    bpe.m_merges.reserve(merges.size());
    for (qsizetype rank = 0; rank < merges.size(); ++rank) {
        const auto& [left, right] = merges[rank];
        const auto leftId = bpe.m_vocabulary.constFind(left);
        const auto rightId = bpe.m_vocabulary.constFind(right);
        const auto merged = bpe.m_vocabulary.constFind(left + right);
        if (leftId == bpe.m_vocabulary.constEnd() || rightId == bpe.m_vocabulary.constEnd()
            || merged == bpe.m_vocabulary.constEnd())
            continue;
        // A pair listed twice merges at its last rank.
        bpe.m_merges.insert(pairKey(*leftId, *rightId), {int(rank), *merged});
    }
    return bpe;
}

QList<int> ByteLevelBpe::encodeWord(QByteArrayView bytes) const
{
    QList<int> ids;
    appendWord(bytes, ids);
    return ids;
}

void ByteLevelBpe::appendWord(QByteArrayView bytes, QList<int>& ids) const
{
    if (bytes.isEmpty())
        return;
    if (const CancellationScope* const cancellation = bpeCancellationScope;
        cancellation && ++cancellation->m_wordsSinceCheck == wordsBetweenCancellationChecks) {
        cancellation->m_wordsSinceCheck = 0;
        if (cancellation->m_isCancelled && cancellation->m_isCancelled())
            throw CancellationError();
    }
    if (m_ignoreMerges || bytes.size() == 1) {
        const auto whole = m_vocabulary.constFind(bytesPiece(bytes));
        if (whole != m_vocabulary.constEnd()) {
            ids.append(*whole);
            return;
        }
    }
    if (bytes.size() > cachedWordBytes) {
        mergeWord(bytes, ids);
        return;
    }
    const size_t hash = qHash(bytes);
    {
        const QMutexLocker locker(&m_cache->lock);
        const auto found = m_cache->words.constFind(hash);
        if (found != m_cache->words.constEnd() && found->bytes == bytes) {
            ids.append(found->ids);
            return;
        }
    }
    const qsizetype start = ids.size();
    mergeWord(bytes, ids);
    const QMutexLocker locker(&m_cache->lock);
    if (m_cache->words.size() >= cachedWords)
        m_cache->words.clear();
    m_cache->words.insert(hash, {bytes.toByteArray(), ids.mid(start)});
}

void ByteLevelBpe::mergeWord(QByteArrayView bytes, QList<int>& ids) const
{
    // The symbols as a list in the word's order, and the merges they could make in a heap by rank, leftmost
    // first among equals: each step merges the pair of lowest rank, and an entry whose symbols have changed since
    // it was pushed is skipped. A long word (a pasted run of letters) costs n log n, where a scan of every pair
    // per merge cost n squared.
    const qsizetype n = bytes.size();
    // On the stack for a word of usual length: most words are a few bytes, and allocating for each took a third of
    // the encoding's time.
    QVarLengthArray<int, 64> symbols(n);
    QVarLengthArray<qsizetype, 64> next(n);
    QVarLengthArray<qsizetype, 64> previous(n);
    for (qsizetype i = 0; i < n; ++i) {
        symbols[i] = m_byteIds[quint8(bytes[i])];
        next[i] = i + 1 < n ? i + 1 : -1;
        previous[i] = i - 1;
    }
    struct Candidate {
        int rank;
        qsizetype left;
        int leftId;
        int rightId;
        int merged;
        bool operator>(const Candidate& other) const
        {
            return rank != other.rank ? rank > other.rank : left > other.left;
        }
    };
    std::priority_queue<Candidate, QVarLengthArray<Candidate, 64>, std::greater<>> candidates;
    const auto consider = [&](qsizetype left) {
        if (left < 0 || next[left] < 0 || symbols[left] < 0 || symbols[next[left]] < 0)
            return;
        const auto merge = m_merges.constFind(pairKey(symbols[left], symbols[next[left]]));
        if (merge != m_merges.constEnd())
            candidates.push({merge->rank, left, symbols[left], symbols[next[left]], merge->id});
    };
    for (qsizetype i = 0; i + 1 < n; ++i)
        consider(i);
    const CancellationScope* const cancellation = n > mergesBetweenCancellationChecks ? bpeCancellationScope : nullptr;
    int sinceCheck = 0;
    while (!candidates.empty()) {
        const Candidate candidate = candidates.top();
        candidates.pop();
        const qsizetype left = candidate.left;
        const qsizetype right = next[left];
        // Merged away, or its neighbour has become another piece since.
        if (symbols[left] != candidate.leftId || right < 0 || symbols[right] != candidate.rightId)
            continue;
        if (cancellation && ++sinceCheck == mergesBetweenCancellationChecks) {
            sinceCheck = 0;
            if (cancellation->m_isCancelled && cancellation->m_isCancelled())
                throw CancellationError();
        }
        symbols[left] = candidate.merged;
        symbols[right] = removedSymbol;
        next[left] = next[right];
        if (next[right] >= 0)
            previous[next[right]] = left;
        consider(previous[left]);
        consider(left);
    }
    for (qsizetype i = 0; i >= 0; i = next[i]) {
        if (symbols[i] >= 0)
            ids.append(symbols[i]);
    }
}

QByteArray ByteLevelBpe::pieceBytes(const QString& piece)
{
    const QHash<char16_t, quint8>& bytes = bpeCharacterBytes();
    QByteArray result;
    result.reserve(piece.size());
    for (QChar character : piece) {
        const auto byte = bytes.constFind(character.unicode());
        if (byte != bytes.constEnd())
            result.append(char(*byte));
    }
    return result;
}

QString ByteLevelBpe::bytesPiece(QByteArrayView bytes)
{
    const std::array<char16_t, 256>& characters = bpeByteCharacters();
    QString piece(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        piece[i] = QChar(characters[quint8(bytes[i])]);
    return piece;
}

} // namespace orvix
