#include "WhisperTokenizer.h"

#include "WhisperCheckpoint.h"
#include "local/ModelFolderFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <limits>

namespace orvix {

namespace {

// The printable character that stands for each byte: printable ASCII and Latin-1 stand for themselves, the
// other bytes for the characters from U+0100 on, in byte order.
const std::array<char16_t, 256>& byteCharacters()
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

const QHash<char16_t, quint8>& characterBytes()
{
    static const QHash<char16_t, quint8> inverse = [] {
        QHash<char16_t, quint8> bytes;
        for (int b = 0; b < 256; ++b)
            bytes.insert(byteCharacters()[b], quint8(b));
        return bytes;
    }();
    return inverse;
}

QJsonDocument whisperTokenizerJson(const QByteArray& bytes, const QString& name)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw WhisperModelError(QStringLiteral("The speech model's %1 cannot be read.").arg(name));
    return document;
}

QByteArray whisperTokenizerFile(const QDir& folder, const QString& name, bool required)
{
    return whisperCheckpointFile(folder.path(), name, required, maximumModelTokenizerBytes);
}

} // namespace

WhisperTokenizer WhisperTokenizer::load(const QString& folder)
{
    const QDir dir(folder);
    if (dir.exists(QStringLiteral("tokenizer.json")))
        return fromTokenizerJson(whisperTokenizerFile(dir, QStringLiteral("tokenizer.json"), true));
    return fromVocabulary(whisperTokenizerFile(dir, QStringLiteral("vocab.json"), true),
        whisperTokenizerFile(dir, QStringLiteral("merges.txt"), true),
        whisperTokenizerFile(dir, QStringLiteral("added_tokens.json"), false));
}

WhisperTokenizer WhisperTokenizer::fromTokenizerJson(const QByteArray& json)
{
    const QJsonObject root = whisperTokenizerJson(json, QStringLiteral("tokenizer.json")).object();
    const QJsonObject model = root.value("model").toObject();
    if (model.value("type").toString() != u"BPE")
        throw WhisperModelError(QStringLiteral("The speech model's tokenizer is not a byte-level BPE one."));
    WhisperTokenizer tokenizer;
    const QJsonObject vocabulary = model.value("vocab").toObject();
    for (auto entry = vocabulary.begin(); entry != vocabulary.end(); ++entry)
        tokenizer.m_vocabulary.insert(entry.key(), entry.value().toInt(-1));
    const QJsonArray merges = model.value("merges").toArray();
    for (qsizetype rank = 0; rank < merges.size(); ++rank) {
        const QJsonValue merge = merges.at(rank);
        // Older files write a merge as "left right", newer ones as ["left", "right"].
        const QString key = merge.isArray() ? merge.toArray().at(0).toString() + u' ' + merge.toArray().at(1).toString()
                                            : merge.toString();
        tokenizer.m_mergeRanks.insert(key, int(rank));
    }
    for (const QJsonValue& added : root.value("added_tokens").toArray()) {
        const QJsonObject token = added.toObject();
        tokenizer.m_added.insert(token.value("content").toString(), token.value("id").toInt(-1));
    }
    tokenizer.finish();
    return tokenizer;
}

WhisperTokenizer WhisperTokenizer::fromVocabulary(
    const QByteArray& vocabJson, const QByteArray& merges, const QByteArray& addedTokensJson)
{
    WhisperTokenizer tokenizer;
    const QJsonObject vocabulary = whisperTokenizerJson(vocabJson, QStringLiteral("vocab.json")).object();
    for (auto entry = vocabulary.begin(); entry != vocabulary.end(); ++entry)
        tokenizer.m_vocabulary.insert(entry.key(), entry.value().toInt(-1));
    int rank = 0;
    for (const QByteArray& line : merges.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith("#version"))
            continue;
        tokenizer.m_mergeRanks.insert(QString::fromUtf8(trimmed), rank++);
    }
    if (!addedTokensJson.isEmpty()) {
        const QJsonObject added = whisperTokenizerJson(addedTokensJson, QStringLiteral("added_tokens.json")).object();
        for (auto entry = added.begin(); entry != added.end(); ++entry)
            tokenizer.m_added.insert(entry.key(), entry.value().toInt(-1));
    }
    // The special tokens below the added ones (<|endoftext|>) sit in vocab.json itself.
    for (auto entry = tokenizer.m_vocabulary.begin(); entry != tokenizer.m_vocabulary.end(); ++entry) {
        if (entry.key().startsWith(u"<|") && entry.key().endsWith(u"|>"))
            tokenizer.m_added.insert(entry.key(), entry.value());
    }
    tokenizer.finish();
    return tokenizer;
}

void WhisperTokenizer::finish()
{
    constexpr int largestId = 1'000'000;
    m_size = 0;
    for (auto table : {&m_vocabulary, &m_added}) {
        for (auto entry = table->begin(); entry != table->end();) {
            if (entry.value() < 0 || entry.value() >= largestId) {
                entry = table->erase(entry);
                continue;
            }
            m_size = std::max(m_size, entry.value() + 1);
            ++entry;
        }
    }
    if (m_vocabulary.isEmpty())
        throw WhisperModelError(QStringLiteral("The speech model's vocabulary is empty."));
    m_pieces = QVector<QString>(m_size);
    for (auto entry = m_vocabulary.cbegin(); entry != m_vocabulary.cend(); ++entry)
        m_pieces[entry.value()] = entry.key();
    for (auto entry = m_added.cbegin(); entry != m_added.cend(); ++entry) {
        m_addedIds.insert(entry.value());
        m_pieces[entry.value()].clear();
    }
}

QList<int> WhisperTokenizer::encodeWord(const QString& word) const
{
    QStringList symbols;
    for (QChar character : word)
        symbols.append(QString(character));
    // Merge the adjacent pair of lowest rank until no pair has one.
    while (symbols.size() > 1) {
        int best = std::numeric_limits<int>::max();
        qsizetype at = -1;
        for (qsizetype i = 0; i + 1 < symbols.size(); ++i) {
            const auto rank = m_mergeRanks.constFind(symbols[i] + u' ' + symbols[i + 1]);
            if (rank != m_mergeRanks.constEnd() && *rank < best) {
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
        const auto id = m_vocabulary.constFind(symbol);
        if (id != m_vocabulary.constEnd()) {
            ids.append(*id);
            continue;
        }
        // A vocabulary without this piece still has its bytes.
        for (QChar character : symbol) {
            const auto single = m_vocabulary.constFind(QString(character));
            if (single != m_vocabulary.constEnd())
                ids.append(*single);
        }
    }
    return ids;
}

QList<int> WhisperTokenizer::encode(const QString& text) const
{
    // GPT-2's split into words, numbers, punctuation runs and spaces, each with the space before it.
    static const QRegularExpression words(
        QStringLiteral("'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+"),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<int> ids;
    const std::array<char16_t, 256>& characters = byteCharacters();
    for (auto match = words.globalMatch(text); match.hasNext();) {
        const QByteArray bytes = match.next().captured(0).toUtf8();
        QString word;
        word.reserve(bytes.size());
        for (char byte : bytes)
            word.append(QChar(characters[quint8(byte)]));
        ids.append(encodeWord(word));
    }
    return ids;
}

QByteArray WhisperTokenizer::decodeBytes(const QList<int>& ids) const
{
    const QHash<char16_t, quint8>& bytes = characterBytes();
    QByteArray result;
    for (int id : ids) {
        if (id < 0 || id >= m_pieces.size())
            continue;
        for (QChar character : m_pieces[id]) {
            const auto byte = bytes.constFind(character.unicode());
            if (byte != bytes.constEnd())
                result.append(char(*byte));
        }
    }
    return result;
}

QString WhisperTokenizer::decode(const QList<int>& ids) const
{
    return QString::fromUtf8(decodeBytes(ids));
}

} // namespace orvix
