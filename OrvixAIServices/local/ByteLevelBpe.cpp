#include "ByteLevelBpe.h"

#include <QJsonArray>
#include <QStringList>

#include <array>
#include <limits>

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

} // namespace

ByteLevelBpe ByteLevelBpe::fromTokenizerModel(const QJsonObject& model)
{
    ByteLevelBpe bpe;
    const QJsonObject vocabulary = model.value("vocab").toObject();
    for (auto entry = vocabulary.begin(); entry != vocabulary.end(); ++entry)
        bpe.vocabulary.insert(entry.key(), entry.value().toInt(-1));
    const QJsonArray merges = model.value("merges").toArray();
    for (qsizetype rank = 0; rank < merges.size(); ++rank) {
        const QJsonValue merge = merges.at(rank);
        // Older files write a merge as "left right", newer ones as ["left", "right"].
        const QString key = merge.isArray() ? merge.toArray().at(0).toString() + u' ' + merge.toArray().at(1).toString()
                                            : merge.toString();
        bpe.mergeRanks.insert(key, int(rank));
    }
    return bpe;
}

QList<int> ByteLevelBpe::encodeWord(QByteArrayView bytes) const
{
    const std::array<char16_t, 256>& characters = bpeByteCharacters();
    QStringList symbols;
    symbols.reserve(bytes.size());
    for (char byte : bytes)
        symbols.append(QString(QChar(characters[quint8(byte)])));
    // Merge the adjacent pair of lowest rank until no pair has one.
    while (symbols.size() > 1) {
        int best = std::numeric_limits<int>::max();
        qsizetype at = -1;
        for (qsizetype i = 0; i + 1 < symbols.size(); ++i) {
            const auto rank = mergeRanks.constFind(symbols[i] + u' ' + symbols[i + 1]);
            if (rank != mergeRanks.constEnd() && *rank < best) {
                best = *rank;
                at = i;
            }
        }
        if (at < 0)
            break;
        symbols[at] += symbols[at + 1];
        symbols.removeAt(at + 1);
    }
    QList<int> ids;
    for (const QString& symbol : symbols) {
        const auto id = vocabulary.constFind(symbol);
        if (id != vocabulary.constEnd()) {
            ids.append(*id);
            continue;
        }
        // A vocabulary without this piece still has its bytes.
        for (QChar character : symbol) {
            const auto single = vocabulary.constFind(QString(character));
            if (single != vocabulary.constEnd())
                ids.append(*single);
        }
    }
    return ids;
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

} // namespace orvix
