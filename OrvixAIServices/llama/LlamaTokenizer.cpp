#include "LlamaTokenizer.h"

#include "LlamaCheckpoint.h"
#include "local/ModelFolderFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace orvix {

namespace {

constexpr int llamaLargestTokenId = LlamaConfig::largestVocabularySize;

QByteArray llamaTokenizerFile(const QDir& folder, const QString& name)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readModelFolderFile(folder.filePath(name), maximumModelTokenizerBytes);
    } catch (const ModelFolderFileError&) {
        throw LlamaModelError(QStringLiteral("The language model's %1 is too large to be a tokenizer.").arg(name));
    }
    if (!bytes)
        throw LlamaModelError(QStringLiteral("The language model's %1 is missing.").arg(name));
    return *bytes;
}

// The ChatML template these checkpoints carry, around the system line it puts first when a conversation has
// none. Only this template is rendered: another one would render something this code does not know.
const QString& chatTemplateOpening()
{
    static const QString text
        = QStringLiteral("{% for message in messages %}{% if loop.first and messages[0]['role'] != 'system' %}{{ "
                         "'<|im_start|>system\n");
    return text;
}

const QString& chatTemplateClosing()
{
    static const QString text = QStringLiteral(
        "<|im_end|>\n' }}{% endif %}{{'<|im_start|>' + message['role'] + '\n' + message['content'] + '<|im_end|>' + "
        "'\n'}}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\n' }}{% endif %}");
    return text;
}

// Whether the pre-tokenizer is GPT-2's byte-level split, alone or after splitting digits one by one; true in
// `individualDigits` for the latter.
bool llamaKnownPreTokenizer(const QJsonObject& preTokenizer, bool& individualDigits)
{
    const auto byteLevel = [](const QJsonObject& step) {
        return step.value("type").toString() == u"ByteLevel" && !step.value("add_prefix_space").toBool(false)
            && step.value("use_regex").toBool(true);
    };
    if (byteLevel(preTokenizer)) {
        individualDigits = false;
        return true;
    }
    if (preTokenizer.value("type").toString() != u"Sequence")
        return false;
    const QJsonArray steps = preTokenizer.value("pretokenizers").toArray();
    if (steps.size() == 1 && byteLevel(steps.at(0).toObject())) {
        individualDigits = false;
        return true;
    }
    const QJsonObject digits = steps.at(0).toObject();
    if (steps.size() == 2 && digits.value("type").toString() == u"Digits"
        && digits.value("individual_digits").toBool(false) && byteLevel(steps.at(1).toObject())) {
        individualDigits = true;
        return true;
    }
    return false;
}

} // namespace

LlamaTokenizer LlamaTokenizer::load(const QString& folder)
{
    const QDir dir(folder);
    return fromJson(llamaTokenizerFile(dir, QStringLiteral("tokenizer.json")),
        llamaTokenizerFile(dir, QStringLiteral("tokenizer_config.json")));
}

LlamaTokenizer LlamaTokenizer::fromJson(const QByteArray& tokenizerJson, const QByteArray& tokenizerConfigJson)
{
    const QJsonObject root = llamaJsonObject(tokenizerJson, QStringLiteral("tokenizer.json"));
    const QJsonObject model = root.value("model").toObject();
    if (model.value("type").toString() != u"BPE" || model.value("byte_fallback").toBool(false))
        throw LlamaModelError(QStringLiteral("The language model's tokenizer is not a byte-level BPE one."));
    if (!root.value("normalizer").isNull() && !root.value("normalizer").isUndefined())
        throw LlamaModelError(QStringLiteral("The language model's tokenizer normalises text first, which this "
                                             "runtime does not do."));
    LlamaTokenizer tokenizer;
    if (!llamaKnownPreTokenizer(root.value("pre_tokenizer").toObject(), tokenizer.m_individualDigits))
        throw LlamaModelError(QStringLiteral("The language model's tokenizer splits text in a way this runtime "
                                             "does not know (only GPT-2's byte-level split, with or without single "
                                             "digits)."));
    tokenizer.m_bpe = ByteLevelBpe::fromTokenizerModel(model);
    for (const QJsonValue& added : root.value("added_tokens").toArray()) {
        const QJsonObject token = added.toObject();
        const QString content = token.value("content").toString();
        if (!content.isEmpty())
            tokenizer.m_added.insert(content, token.value("id").toInt(-1));
    }
    // Ids index the embedding: one out of range is dropped here, and the model checks the rest against its
    // vocabulary.
    for (auto table : {&tokenizer.m_bpe.vocabulary, &tokenizer.m_added}) {
        for (auto entry = table->begin(); entry != table->end();) {
            if (entry.value() < 0 || entry.value() >= llamaLargestTokenId) {
                entry = table->erase(entry);
                continue;
            }
            tokenizer.m_size = std::max(tokenizer.m_size, entry.value() + 1);
            ++entry;
        }
    }
    if (tokenizer.m_bpe.vocabulary.isEmpty())
        throw LlamaModelError(QStringLiteral("The language model's vocabulary is empty."));
    tokenizer.m_bytes = QVector<QByteArray>(tokenizer.m_size);
    for (auto entry = tokenizer.m_bpe.vocabulary.cbegin(); entry != tokenizer.m_bpe.vocabulary.cend(); ++entry)
        tokenizer.m_bytes[entry.value()] = ByteLevelBpe::pieceBytes(entry.key());
    for (auto entry = tokenizer.m_added.cbegin(); entry != tokenizer.m_added.cend(); ++entry) {
        tokenizer.m_addedIds.insert(entry.value());
        tokenizer.m_bytes[entry.value()].clear();
        tokenizer.m_addedByLength.append(entry.key());
    }
    std::sort(tokenizer.m_addedByLength.begin(), tokenizer.m_addedByLength.end(),
        [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });

    tokenizer.m_imStart = tokenizer.m_added.value(QStringLiteral("<|im_start|>"), -1);
    tokenizer.m_imEnd = tokenizer.m_added.value(QStringLiteral("<|im_end|>"), -1);
    if (tokenizer.m_imStart < 0 || tokenizer.m_imEnd < 0)
        throw LlamaModelError(
            QStringLiteral("The language model's tokenizer has no <|im_start|> and <|im_end|> tokens for chat."));

    const QJsonObject config = llamaJsonObject(tokenizerConfigJson, QStringLiteral("tokenizer_config.json"));
    const QString chatTemplate = config.value("chat_template").toString();
    const QString& opening = chatTemplateOpening();
    const QString& closing = chatTemplateClosing();
    const QString systemLine = chatTemplate.mid(opening.size(), chatTemplate.size() - opening.size() - closing.size());
    // The system line sits inside a quoted template string: one that could end it, or hold a control token, would
    // make it another template.
    if (chatTemplate.size() < opening.size() + closing.size() || !chatTemplate.startsWith(opening)
        || !chatTemplate.endsWith(closing) || systemLine.contains(u'\'') || systemLine.contains(u'\\')
        || systemLine.contains(QStringLiteral("{")) || systemLine.contains(QStringLiteral("<|")))
        throw LlamaModelError(QStringLiteral("The language model's chat template is not the ChatML one this "
                                             "runtime renders."));
    tokenizer.m_defaultSystem = systemLine;
    return tokenizer;
}

QList<int> LlamaTokenizer::encodeSegment(const QString& text) const
{
    // GPT-2's split into words, numbers, punctuation runs and spaces, each with the space before it. Never destroyed:
    // a model's worker may still read a prompt while the static destructors run (a model owned by a static stops it
    // only in that static's destructor), and it read this expression after its memory had been freed.
    static const QRegularExpression& words = *new QRegularExpression(
        QStringLiteral("'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+"),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<int> ids;
    const auto words_ = [&](const QString& run) {
        for (auto match = words.globalMatch(run); match.hasNext();)
            ids.append(m_bpe.encodeWord(match.next().captured(0).toUtf8()));
    };
    if (!m_individualDigits) {
        words_(text);
        return ids;
    }
    // Every digit is a word of its own, and the split above runs on the text between digits.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isNumber())
            continue;
        if (i > start)
            words_(text.mid(start, i - start));
        ids.append(m_bpe.encodeWord(QString(text.at(i)).toUtf8()));
        start = i + 1;
    }
    if (start < text.size())
        words_(text.mid(start));
    return ids;
}

QList<int> LlamaTokenizer::encode(const QString& text) const
{
    return encodeSegment(text);
}

QList<int> LlamaTokenizer::encodeWithAddedTokens(const QString& text) const
{
    QList<int> ids;
    qsizetype start = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const QString* found = nullptr;
        if (text.at(at) == u'<') {
            for (const QString& added : m_addedByLength) {
                if (QStringView(text).mid(at).startsWith(added)) {
                    found = &added;
                    break;
                }
            }
        }
        if (!found) {
            ++at;
            continue;
        }
        if (at > start)
            ids.append(encodeSegment(text.mid(start, at - start)));
        ids.append(m_added.value(*found));
        at += found->size();
        start = at;
    }
    if (start < text.size())
        ids.append(encodeSegment(text.mid(start)));
    return ids;
}

QByteArray LlamaTokenizer::tokenBytes(int id) const
{
    return id >= 0 && id < m_bytes.size() ? m_bytes[id] : QByteArray();
}

QString LlamaTokenizer::decode(const QList<int>& ids) const
{
    QByteArray bytes;
    for (int id : ids)
        bytes.append(tokenBytes(id));
    return QString::fromUtf8(bytes);
}

QList<int> LlamaTokenizer::encodeTurn(const LlamaChatTurn& turn) const
{
    // The template writes any role as given; "tool" carries a tool's output to the model.
    if (turn.role != u"system" && turn.role != u"user" && turn.role != u"assistant" && turn.role != u"tool")
        throw LlamaModelError(QStringLiteral("A conversation turn has the role \"%1\"; only system, user, "
                                             "assistant and tool are known.")
                                  .arg(turn.role));
    // The template renders the turn as one text that the tokenizer splits at the control tokens; the turn's own
    // text is encoded as text, so a control token typed into it cannot end the turn early.
    QList<int> ids{m_imStart};
    ids.append(encodeSegment(turn.role + u'\n' + turn.content));
    ids.append(m_imEnd);
    ids.append(encodeSegment(QStringLiteral("\n")));
    return ids;
}

QList<int> LlamaTokenizer::generationPrompt() const
{
    QList<int> ids{m_imStart};
    ids.append(encodeSegment(QStringLiteral("assistant\n")));
    return ids;
}

QList<int> LlamaTokenizer::encodeChat(const QList<LlamaChatTurn>& turns, bool addGenerationPrompt) const
{
    QList<int> ids;
    if (!turns.isEmpty() && turns.first().role != u"system")
        ids.append(encodeTurn({QStringLiteral("system"), m_defaultSystem}));
    for (const LlamaChatTurn& turn : turns)
        ids.append(encodeTurn(turn));
    if (addGenerationPrompt)
        ids.append(generationPrompt());
    return ids;
}

} // namespace orvix
