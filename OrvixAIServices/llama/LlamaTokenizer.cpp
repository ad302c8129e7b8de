#include "LlamaTokenizer.h"

#include "LlamaCheckpoint.h"
#include "local/ModelFolderFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <vector>

namespace orvix {

namespace {

constexpr int llamaLargestTokenId = LlamaConfig::largestVocabularySize;

std::optional<QByteArray> llamaOptionalTokenizerFile(const QDir& folder, const QString& name)
{
    try {
        return readModelFolderFile(folder.filePath(name), maximumModelTokenizerBytes);
    } catch (const ModelFolderFileError&) {
        throw LlamaModelError(QStringLiteral("The language model's %1 is too large to be a tokenizer.").arg(name));
    }
}

QByteArray llamaTokenizerFile(const QDir& folder, const QString& name)
{
    std::optional<QByteArray> bytes = llamaOptionalTokenizerFile(folder, name);
    if (!bytes)
        throw LlamaModelError(QStringLiteral("The language model's %1 is missing.").arg(name));
    return *bytes;
}

LlamaModelError llamaTokenizerRefusal(const QString& what)
{
    return LlamaModelError(QStringLiteral("The language model's tokenizer %1.").arg(what));
}

// The ChatML template SmolLM2's checkpoints carry, around the system line it puts first when a conversation has
// none. Only this template and SmolLM3's are rendered: another one would render something this code does not know.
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

// SHA-256 of SmolLM3-3B's chat_template.jinja as the hub serves it (5,572 bytes): the template rendered by
// `renderInstructions`, `renderTurn` and `renderGenerationPrompt` below, with reasoning off.
constexpr char smolLm3TemplateSha256[] = "a67c8ce5792ac7cabbdd2c00d55bcea8e5f634408502ac27473e5a02366cab39";
const QString smolLm3DefaultSystemLine
    = QStringLiteral("You are a helpful AI assistant named SmolLM, trained by Hugging Face.");

// SmolLM3's (and Llama 3's) split into words: contractions in any case, words with the one character before them
// that is not a line end, runs of at most three digits, punctuation runs with a space before and line ends after,
// runs of white space. Read from tokenizer.json as it is written there.
const QString& smolLm3SplitPattern()
{
    static const QString pattern = QStringLiteral(
        "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|"
        "\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+");
    return pattern;
}

bool llamaByteLevelStep(const QJsonObject& step, bool splitsWords)
{
    if (step.value("type").toString() != u"ByteLevel")
        return false;
    if (step.value("add_prefix_space").toBool(false))
        throw llamaTokenizerRefusal(QStringLiteral("puts a space before the text, which this runtime does not do"));
    if (step.value("use_regex").toBool(true) != splitsWords)
        throw llamaTokenizerRefusal(splitsWords
                ? QStringLiteral("does not split the text into words, which this runtime expects")
                : QStringLiteral("splits the text into words twice, which this runtime does not do"));
    return true;
}

QString llamaStepTypes(const QJsonObject& preTokenizer)
{
    if (preTokenizer.value("type").toString() != u"Sequence")
        return preTokenizer.value("type").toString();
    QStringList types;
    for (const QJsonValue& step : preTokenizer.value("pretokenizers").toArray())
        types << step.toObject().value("type").toString();
    return types.join(QStringLiteral(", "));
}

} // namespace

// The pieces of a rendered conversation: control tokens as themselves, the text between two of them encoded as
// one segment (the template's text is tokenized whole, so "user\n" and a turn's text are one segment), and the
// text it stands for.
class LlamaTokenizer::Rendering {
public:
    explicit Rendering(const LlamaTokenizer& tokenizer) : m_tokenizer(tokenizer) { }

    void control(int id, const QString& name)
    {
        flush();
        m_ids.append(id);
        m_text += name;
    }
    void append(const QString& text)
    {
        m_pending += text;
        m_text += text;
    }
    QList<int> takeIds()
    {
        flush();
        return std::move(m_ids);
    }
    QString takeText() { return std::move(m_text); }

private:
    void flush()
    {
        if (!m_pending.isEmpty())
            m_tokenizer.appendSegment(m_pending, m_ids);
        m_pending.clear();
    }

    const LlamaTokenizer& m_tokenizer;
    QList<int> m_ids;
    QString m_text;
    QString m_pending;
};

namespace {

// What the pre-tokenizer of tokenizer.json splits the text into before the merges; anything this runtime does not
// split exactly so is refused with what it is.
LlamaTokenizer::WordSplit llamaSplitOf(const QJsonObject& preTokenizer)
{
    const auto unknown = [&preTokenizer] {
        return llamaTokenizerRefusal(QStringLiteral("splits text in a way this runtime does not know (%1; only "
                                                    "GPT-2's byte-level split, with or without single digits, and "
                                                    "SmolLM3's)")
                                         .arg(llamaStepTypes(preTokenizer)));
    };
    if (preTokenizer.isEmpty())
        throw llamaTokenizerRefusal(QStringLiteral("does not split text into words, which this runtime expects"));
    if (llamaByteLevelStep(preTokenizer, true))
        return LlamaTokenizer::WordSplit::gpt2;
    if (preTokenizer.value("type").toString() != u"Sequence")
        throw unknown();
    const QJsonArray steps = preTokenizer.value("pretokenizers").toArray();
    const QJsonObject first = steps.at(0).toObject();
    if (steps.size() == 1 && llamaByteLevelStep(first, true))
        return LlamaTokenizer::WordSplit::gpt2;
    if (steps.size() != 2)
        throw unknown();
    const QJsonObject second = steps.at(1).toObject();
    const QString firstType = first.value("type").toString();
    if (firstType == u"Digits") {
        if (!first.value("individual_digits").toBool(false))
            throw llamaTokenizerRefusal(
                QStringLiteral("keeps runs of digits together before GPT-2's split, which this runtime does not do"));
        if (llamaByteLevelStep(second, true))
            return LlamaTokenizer::WordSplit::gpt2Digits;
        throw unknown();
    }
    if (firstType == u"Split") {
        const QJsonObject pattern = first.value("pattern").toObject();
        const QString regex = pattern.value("Regex").toString(pattern.value("String").toString());
        if (!pattern.contains("Regex") || regex != smolLm3SplitPattern())
            throw llamaTokenizerRefusal(
                QStringLiteral("splits text by a pattern this runtime does not know (%1)").arg(regex.left(200)));
        if (first.value("behavior").toString() != u"Isolated")
            throw llamaTokenizerRefusal(QStringLiteral("splits text with the behaviour \"%1\"; this runtime keeps "
                                                       "each match as a word of its own (Isolated) only")
                                            .arg(first.value("behavior").toString()));
        if (first.value("invert").toBool(false))
            throw llamaTokenizerRefusal(
                QStringLiteral("splits text at the pattern's gaps (invert), which this runtime does not do"));
        if (llamaByteLevelStep(second, false))
            return LlamaTokenizer::WordSplit::smolLm3;
        throw unknown();
    }
    throw unknown();
}

// The BPE model's options this runtime does not follow.
void llamaCheckBpeModel(const QJsonObject& model)
{
    if (model.value("type").toString() != u"BPE")
        throw llamaTokenizerRefusal(
            QStringLiteral("is a %1 one, not byte-level BPE").arg(model.value("type").toString()));
    if (model.value("byte_fallback").toBool(false))
        throw llamaTokenizerRefusal(
            QStringLiteral("falls back to byte tokens for unknown pieces, which byte-level BPE does not do"));
    if (model.value("dropout").toDouble(0) != 0)
        throw llamaTokenizerRefusal(QStringLiteral("drops merges at random (dropout)"));
    if (!model.value("continuing_subword_prefix").toString().isEmpty()
        || !model.value("end_of_word_suffix").toString().isEmpty())
        throw llamaTokenizerRefusal(QStringLiteral("marks the pieces inside a word, which byte-level BPE does not do"));
}

// Python's str.isspace(), which the template's rstrip() strips: the Unicode white space and the four separators of
// ASCII (U+001C to U+001F).
bool llamaPythonSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

QString llamaPythonRstrip(const QString& text)
{
    const QList<uint> characters = text.toUcs4();
    qsizetype end = characters.size();
    while (end > 0 && llamaPythonSpace(characters[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), end);
}

// The template's strftime("%d %B %Y"): "05 March 2026", in English whatever the locale.
QString llamaTemplateDate(QDate date)
{
    static const char* const months[] = {"January", "February", "March", "April", "May", "June", "July", "August",
        "September", "October", "November", "December"};
    if (!date.isValid())
        date = QDate::currentDate();
    return QStringLiteral("%1 %2 %3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[date.month() - 1]))
        .arg(date.year());
}

// The regular expression's \s: Unicode White_Space.
bool smolLm3Space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

enum class SplitClass : quint8 { letter, number, space, other };

SplitClass smolLm3Class(char32_t c)
{
    if (c < 0x80) {
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
            return SplitClass::letter;
        if (c >= '0' && c <= '9')
            return SplitClass::number;
    }
    if (smolLm3Space(c))
        return SplitClass::space;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return SplitClass::letter;
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return SplitClass::number;
    default:
        return SplitClass::other;
    }
}

// The length of the word of SmolLM3's split that starts at `i`: the first of the pattern's alternatives that
// matches there, each with the backtracking the regular expression does.
qsizetype smolLm3WordLength(const std::vector<char32_t>& c, const std::vector<SplitClass>& kind, qsizetype i)
{
    const qsizetype n = qsizetype(c.size());
    const auto lineEnd = [&c](qsizetype at) { return c[at] == u'\r' || c[at] == u'\n'; };
    const auto lower = [&c](qsizetype at) { return c[at] < 0x80 ? char32_t(c[at] | 0x20) : c[at]; };
    // (?i:'s|'t|'re|'ve|'m|'ll|'d): only ASCII letters fold to these.
    if (c[i] == u'\'' && i + 1 < n) {
        const char32_t next = lower(i + 1);
        if (next == u's' || next == u't' || next == u'm' || next == u'd')
            return 2;
        if (i + 2 < n) {
            const char32_t after = lower(i + 2);
            if ((next == u'r' && after == u'e') || (next == u'v' && after == u'e') || (next == u'l' && after == u'l'))
                return 3;
        }
    }
    const auto letters = [&](qsizetype from) {
        qsizetype end = from;
        while (end < n && kind[end] == SplitClass::letter)
            ++end;
        return end - i;
    };
    // [^\r\n\p{L}\p{N}]?\p{L}+
    if (kind[i] == SplitClass::letter)
        return letters(i);
    if (kind[i] != SplitClass::number && !lineEnd(i) && i + 1 < n && kind[i + 1] == SplitClass::letter)
        return letters(i + 1);
    // \p{N}{1,3}
    if (kind[i] == SplitClass::number) {
        qsizetype end = i + 1;
        while (end < n && end < i + 3 && kind[end] == SplitClass::number)
            ++end;
        return end - i;
    }
    //  ?[^\s\p{L}\p{N}]+[\r\n]*
    qsizetype from = -1;
    if (c[i] == u' ' && i + 1 < n && kind[i + 1] == SplitClass::other)
        from = i + 1;
    else if (kind[i] == SplitClass::other)
        from = i;
    if (from >= 0) {
        qsizetype end = from;
        while (end < n && kind[end] == SplitClass::other)
            ++end;
        while (end < n && lineEnd(end))
            ++end;
        return end - i;
    }
    // Only white space is left.
    qsizetype end = i;
    while (end < n && kind[end] == SplitClass::space)
        ++end;
    // \s*[\r\n]+: up to the run's last line end.
    for (qsizetype last = end - 1; last >= i; --last) {
        if (lineEnd(last))
            return last + 1 - i;
    }
    // \s+(?!\S): the whole run at the end of the text, else all of it but its last character; then \s+.
    if (end == n || end - 1 == i)
        return end - i;
    return end - 1 - i;
}

void appendUtf8(QByteArray& bytes, char32_t c)
{
    if (c < 0x80) {
        bytes.append(char(c));
    } else if (c < 0x800) {
        bytes.append(char(0xC0 | (c >> 6)));
        bytes.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        bytes.append(char(0xE0 | (c >> 12)));
        bytes.append(char(0x80 | ((c >> 6) & 0x3F)));
        bytes.append(char(0x80 | (c & 0x3F)));
    } else {
        bytes.append(char(0xF0 | (c >> 18)));
        bytes.append(char(0x80 | ((c >> 12) & 0x3F)));
        bytes.append(char(0x80 | ((c >> 6) & 0x3F)));
        bytes.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

namespace {

std::atomic<int> llamaTokenizerLoads = 0;

} // namespace

int LlamaTokenizer::loadCount()
{
    return llamaTokenizerLoads;
}

LlamaTokenizer LlamaTokenizer::load(const QString& folder)
{
    ++llamaTokenizerLoads;
    const QDir dir(folder);
    LlamaTokenizer tokenizer = fromJson(llamaTokenizerFile(dir, QStringLiteral("tokenizer.json")),
        llamaTokenizerFile(dir, QStringLiteral("tokenizer_config.json")),
        llamaOptionalTokenizerFile(dir, QStringLiteral("chat_template.jinja")));
    // The file read as a JSON document leaves its many small blocks free among the tokenizer's own (SmolLM3's:
    // 110 MB, four times what the tokenizer holds). The allocator keeps such pages resident, and the weights loaded
    // next, in blocks too large for those gaps, do not take them back: SmolLM3-3B's load held 23 MB more. So they go
    // back to the system here.
    malloc_trim(0);
    return tokenizer;
}

LlamaTokenizer LlamaTokenizer::fromJson(const QByteArray& tokenizerJson, const QByteArray& tokenizerConfigJson,
    const std::optional<QByteArray>& chatTemplateFile)
{
    LlamaTokenizer tokenizer;
    // The template first: recognising it is cheap, reading the vocabulary and merges is not.
    // A chat_template.jinja beside the configuration takes the place of the template the configuration holds.
    const QJsonObject config = llamaJsonObject(tokenizerConfigJson, QStringLiteral("tokenizer_config.json"));
    const QString chatTemplate
        = chatTemplateFile ? QString::fromUtf8(*chatTemplateFile) : config.value("chat_template").toString();
    if (chatTemplate.isEmpty())
        throw LlamaModelError(QStringLiteral("The language model has no chat template."));
    if (QCryptographicHash::hash(chatTemplate.toUtf8(), QCryptographicHash::Sha256).toHex()
        == QByteArrayView(smolLm3TemplateSha256)) {
        tokenizer.m_template = ChatTemplate::smolLm3;
        tokenizer.m_defaultSystem = smolLm3DefaultSystemLine;
    } else {
        const QString& opening = chatTemplateOpening();
        const QString& closing = chatTemplateClosing();
        const QString systemLine
            = chatTemplate.mid(opening.size(), chatTemplate.size() - opening.size() - closing.size());
        // The system line sits inside a quoted template string: one that could end it, or hold a control token,
        // would make it another template.
        if (chatTemplate.size() < opening.size() + closing.size() || !chatTemplate.startsWith(opening)
            || !chatTemplate.endsWith(closing) || systemLine.contains(u'\'') || systemLine.contains(u'\\')
            || systemLine.contains(QStringLiteral("{")) || systemLine.contains(QStringLiteral("<|")))
            throw LlamaModelError(QStringLiteral("The language model's chat template is neither the ChatML one nor "
                                                 "SmolLM3's, the two this runtime renders."));
        tokenizer.m_template = ChatTemplate::chatMl;
        tokenizer.m_defaultSystem = systemLine;
    }

    const QJsonObject root = llamaJsonObject(tokenizerJson, QStringLiteral("tokenizer.json"));
    const QJsonObject model = root.value("model").toObject();
    llamaCheckBpeModel(model);
    if (!root.value("normalizer").isNull() && !root.value("normalizer").isUndefined())
        throw llamaTokenizerRefusal(QStringLiteral("normalises text first, which this runtime does not do"));
    tokenizer.m_split = llamaSplitOf(root.value("pre_tokenizer").toObject());
    // Ids index the embedding: one out of range is dropped here, and the model checks the rest against its
    // vocabulary. The post-processor is never run: a chat is tokenized as the template's text is, with no tokens
    // added around it.
    tokenizer.m_bpe = ByteLevelBpe::fromTokenizerModel(model, llamaLargestTokenId);
    if (tokenizer.m_bpe.vocabulary().isEmpty())
        throw LlamaModelError(QStringLiteral("The language model's vocabulary is empty."));
    for (const QJsonValue& added : root.value("added_tokens").toArray()) {
        const QJsonObject token = added.toObject();
        const QString content = token.value("content").toString();
        const int id = token.value("id").toInt(-1);
        if (content.isEmpty() || id < 0 || id >= llamaLargestTokenId)
            continue;
        // Found in a rendered template by its text alone: one that also takes the spaces beside it, or only
        // whole words, would be found elsewhere.
        if (token.value("lstrip").toBool(false) || token.value("rstrip").toBool(false)
            || token.value("single_word").toBool(false))
            throw llamaTokenizerRefusal(QStringLiteral("has the added token \"%1\" take the spaces beside it or "
                                                       "match whole words only, which this runtime does not do")
                                            .arg(content.left(64)));
        tokenizer.m_added.insert(content, id);
    }
    for (const int id : tokenizer.m_bpe.vocabulary())
        tokenizer.m_size = std::max(tokenizer.m_size, id + 1);
    for (const int id : std::as_const(tokenizer.m_added))
        tokenizer.m_size = std::max(tokenizer.m_size, id + 1);
    tokenizer.m_bytes = QVector<QByteArray>(tokenizer.m_size);
    for (auto entry = tokenizer.m_bpe.vocabulary().cbegin(); entry != tokenizer.m_bpe.vocabulary().cend(); ++entry)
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

    if (tokenizer.m_template == ChatTemplate::smolLm3) {
        tokenizer.m_think = tokenizer.m_added.value(QStringLiteral("<think>"), -1);
        tokenizer.m_thinkEnd = tokenizer.m_added.value(QStringLiteral("</think>"), -1);
        if (tokenizer.m_think < 0 || tokenizer.m_thinkEnd < 0)
            throw LlamaModelError(QStringLiteral("The language model's tokenizer has no <think> and </think> "
                                                 "tokens, which its chat template writes."));
    }
    return tokenizer;
}

void LlamaTokenizer::appendSegment(const QString& text, QList<int>& ids) const
{
    if (m_split == WordSplit::smolLm3) {
        std::vector<char32_t> characters;
        characters.reserve(text.size());
        for (const char32_t c : QStringView(text).toUcs4())
            characters.push_back(c);
        std::vector<SplitClass> kinds(characters.size());
        for (size_t i = 0; i < characters.size(); ++i)
            kinds[i] = smolLm3Class(characters[i]);
        QByteArray word;
        for (qsizetype i = 0; i < qsizetype(characters.size());) {
            const qsizetype length = smolLm3WordLength(characters, kinds, i);
            word.clear();
            for (qsizetype k = i; k < i + length; ++k)
                appendUtf8(word, characters[k]);
            m_bpe.appendWord(word, ids);
            i += length;
        }
        return;
    }
    // GPT-2's split into words, numbers, punctuation runs and spaces, each with the space before it. Never destroyed:
    // a model's worker may still read a prompt while the static destructors run (a model owned by a static stops it
    // only in that static's destructor), and it read this expression after its memory had been freed.
    static const QRegularExpression& words = *new QRegularExpression(
        QStringLiteral("'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto words_ = [&](const QString& run) {
        for (auto match = words.globalMatch(run); match.hasNext();)
            m_bpe.appendWord(match.next().captured(0).toUtf8(), ids);
    };
    if (m_split == WordSplit::gpt2) {
        words_(text);
        return;
    }
    // Every digit is a word of its own, and the split above runs on the text between digits.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isNumber())
            continue;
        if (i > start)
            words_(text.mid(start, i - start));
        m_bpe.appendWord(QString(text.at(i)).toUtf8(), ids);
        start = i + 1;
    }
    if (start < text.size())
        words_(text.mid(start));
}

QList<int> LlamaTokenizer::encodeSegment(const QString& text) const
{
    QList<int> ids;
    appendSegment(text, ids);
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
            appendSegment(text.mid(start, at - start), ids);
        ids.append(m_added.value(*found));
        at += found->size();
        start = at;
    }
    if (start < text.size())
        appendSegment(text.mid(start), ids);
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
    // A byte-order mark that opens the text is text too (QString::fromUtf8 would drop it).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

void LlamaTokenizer::renderInstructions(Rendering& rendering, const std::optional<QString>& system, QDate today) const
{
    if (m_template == ChatTemplate::chatMl) {
        renderTurn(rendering, {QStringLiteral("system"), system.value_or(m_defaultSystem)});
        return;
    }
    rendering.control(m_imStart, QStringLiteral("<|im_start|>"));
    rendering.append(QStringLiteral("system\n"));
    // Reasoning stays off: the template turns it on for a system message that holds "/think" and not
    // "/no_think", and removes both words from the instructions either way.
    QString custom;
    if (system)
        custom = llamaPythonRstrip(QString(*system)
                                       .replace(QStringLiteral("/no_think"), QString())
                                       .replace(QStringLiteral("/think"), QString()));
    if (system && system->contains(u"/system_override")) {
        rendering.append(llamaPythonRstrip(custom.replace(QStringLiteral("/system_override"), QString())));
        rendering.control(m_imEnd, QStringLiteral("<|im_end|>"));
        rendering.append(QStringLiteral("\n"));
        return;
    }
    // The header has no end of turn: the first turn's <|im_start|> follows it.
    rendering.append(QStringLiteral("## Metadata\n\nKnowledge Cutoff Date: June 2025\nToday Date: ")
        + llamaTemplateDate(today) + QStringLiteral("\nReasoning Mode: /no_think\n\n## Custom Instructions\n\n")
        + (custom.isEmpty() ? m_defaultSystem : custom) + QStringLiteral("\n\n"));
}

void LlamaTokenizer::renderTurn(Rendering& rendering, const LlamaChatTurn& turn) const
{
    // "tool" carries a tool's output to the model.
    if (turn.role != u"system" && turn.role != u"user" && turn.role != u"assistant" && turn.role != u"tool")
        throw LlamaModelError(QStringLiteral("A conversation turn has the role \"%1\"; only system, user, "
                                             "assistant and tool are known.")
                                  .arg(turn.role));
    if (m_template == ChatTemplate::chatMl) {
        // The template writes any role as given.
        rendering.control(m_imStart, QStringLiteral("<|im_start|>"));
        rendering.append(turn.role + u'\n' + turn.content);
        rendering.control(m_imEnd, QStringLiteral("<|im_end|>"));
        rendering.append(QStringLiteral("\n"));
        return;
    }
    // SmolLM3's: only the first turn's system message is read (into the header); a tool's output is a user turn;
    // a reply opens with the empty thinking block and its text without the line ends it starts with.
    if (turn.role == u"system")
        return;
    rendering.control(m_imStart, QStringLiteral("<|im_start|>"));
    if (turn.role == u"assistant") {
        rendering.append(QStringLiteral("assistant\n"));
        rendering.control(m_think, QStringLiteral("<think>"));
        rendering.append(QStringLiteral("\n\n"));
        rendering.control(m_thinkEnd, QStringLiteral("</think>"));
        qsizetype start = 0;
        while (start < turn.content.size() && turn.content.at(start) == u'\n')
            ++start;
        rendering.append(u'\n' + turn.content.mid(start));
    } else {
        rendering.append(QStringLiteral("user\n") + turn.content);
    }
    rendering.control(m_imEnd, QStringLiteral("<|im_end|>"));
    rendering.append(QStringLiteral("\n"));
}

void LlamaTokenizer::renderGenerationPrompt(Rendering& rendering) const
{
    rendering.control(m_imStart, QStringLiteral("<|im_start|>"));
    rendering.append(QStringLiteral("assistant\n"));
    if (m_template == ChatTemplate::smolLm3) {
        rendering.control(m_think, QStringLiteral("<think>"));
        rendering.append(QStringLiteral("\n\n"));
        rendering.control(m_thinkEnd, QStringLiteral("</think>"));
        rendering.append(QStringLiteral("\n"));
    }
}

QList<int> LlamaTokenizer::encodeTurn(const LlamaChatTurn& turn) const
{
    Rendering rendering(*this);
    renderTurn(rendering, turn);
    return rendering.takeIds();
}

QList<int> LlamaTokenizer::generationPrompt() const
{
    Rendering rendering(*this);
    renderGenerationPrompt(rendering);
    return rendering.takeIds();
}

QList<int> LlamaTokenizer::encodeInstructions(const QString& instructions, QDate today) const
{
    Rendering rendering(*this);
    renderInstructions(rendering, instructions.isEmpty() ? std::nullopt : std::optional(instructions), today);
    return rendering.takeIds();
}

void LlamaTokenizer::renderChatInto(
    Rendering& rendering, const QList<LlamaChatTurn>& turns, bool addGenerationPrompt, QDate today) const
{
    const bool system = !turns.isEmpty() && turns.first().role == u"system";
    renderInstructions(rendering, system ? std::optional(turns.first().content) : std::nullopt, today);
    for (qsizetype i = system ? 1 : 0; i < turns.size(); ++i)
        renderTurn(rendering, turns[i]);
    if (addGenerationPrompt)
        renderGenerationPrompt(rendering);
}

QList<int> LlamaTokenizer::encodeChat(const QList<LlamaChatTurn>& turns, bool addGenerationPrompt, QDate today) const
{
    Rendering rendering(*this);
    renderChatInto(rendering, turns, addGenerationPrompt, today);
    return rendering.takeIds();
}

QString LlamaTokenizer::renderChat(const QList<LlamaChatTurn>& turns, bool addGenerationPrompt, QDate today) const
{
    Rendering rendering(*this);
    renderChatInto(rendering, turns, addGenerationPrompt, today);
    return rendering.takeText();
}

} // namespace orvix
