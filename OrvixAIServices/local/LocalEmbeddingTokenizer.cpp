/*
 * Reads a model's WordPiece tokenizer from its `tokenizer.json` and turns texts into the token ids
 * that the model takes. Encoding cleans the text, splits it into words and punctuation, then
 * covers each word with the longest vocabulary pieces that fit. The service on top checks that the
 * model is known and its files are present, loads the tokenizer in the background on first need
 * and caches it by model. It then puts the query instruction before queries, cuts long texts to
 * the model's limit and sets the attention mask.
 */
#include "LocalEmbeddingTokenizer.h"
#include "ModelFolderFile.h"

#include "UnicodeText.h"
#include "common/BackgroundWork.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvix {

namespace {

// The ASCII ranges also take in characters that Unicode classes as symbols, such as `$`, `+` and
// `~`. Beyond ASCII the Unicode category decides, so a euro sign, a currency symbol, does not
// split a word.
bool isWordPiecePunctuation(char32_t c)
{
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
        return true;
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// Covers the blocks of Han ideographs. Japanese kana and Korean syllables lie outside these ranges
// and stay joined into words like other letters.
bool isChineseCharacter(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF)
        || (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool isWordPieceWhitespace(char32_t c)
{
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
        return true;
    const QString character = QString::fromUcs4(&c, 1);
    return unicode::isWhitespace(character);
}

// Unicode counts tab, line feed and carriage return as control characters, but they separate words
// here. Were they reported as control, `normalize` would drop them and join the words on either
// side. Format characters do count, so a soft hyphen inside a word vanishes without splitting it.
bool isWordPieceControl(char32_t c)
{
    if (c == u'\t' || c == u'\n' || c == u'\r')
        return false;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// A template piece holds just a token's name; its ids stand in the separate `special_tokens`
// table, and one name may give several. Pieces of another sort are skipped, and a name missing
// from the table adds nothing.
QList<qint64> specialTokenIds(const QJsonArray& pieces, const QJsonObject& specialTokens)
{
    QList<qint64> ids;
    for (const QJsonValue& piece : pieces) {
        const QString name = piece.toObject().value("SpecialToken").toObject().value("id").toString();
        if (name.isEmpty())
            continue;
        for (const QJsonValue& id : specialTokens.value(name).toObject().value("ids").toArray())
            ids.append(id.toInteger());
    }
    return ids;
}

} // namespace

// For `unreadableTokenizer` the `modelId` field carries the reason, not a model's id.
QString LocalEmbeddingTokenizerError::errorDescription() const
{
    switch (kind) {
    case Kind::missingDescriptor:
        return QStringLiteral("No embedding model descriptor exists for %1.").arg(modelId);
    case Kind::modelNotInstalled:
        return QStringLiteral("Embedding model %1 is not installed on disk.").arg(modelId);
    case Kind::invalidMaxSequenceLength:
        return QStringLiteral("Embedding model %1 has invalid max sequence length %2.").arg(modelId).arg(length);
    case Kind::unreadableTokenizer:
        return QStringLiteral("The embedding model's tokenizer could not be read: %1").arg(modelId);
    }
    return {};
}

// A missing file and one that fails to read both become `unreadableTokenizer`, so callers need not
// know the file reader's own error type.
std::shared_ptr<WordPieceTokenizer> WordPieceTokenizer::load(const QString& modelFolder)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readModelFolderFile(QDir(modelFolder).filePath("tokenizer.json"), maximumModelTokenizerBytes);
    } catch (const ModelFolderFileError& error) {
        throw LocalEmbeddingTokenizerError(
            LocalEmbeddingTokenizerError::Kind::unreadableTokenizer, error.errorDescription());
    }
    if (!bytes)
        throw LocalEmbeddingTokenizerError(
            LocalEmbeddingTokenizerError::Kind::unreadableTokenizer, QStringLiteral("tokenizer.json is missing."));
    return fromJson(*bytes);
}

std::shared_ptr<WordPieceTokenizer> WordPieceTokenizer::fromJson(const QByteArray& tokenizerJson)
{
    // Malformed JSON gives an empty object here, so it fails the type check below with the same
    // error as a tokenizer of another type.
    const QJsonObject root = QJsonDocument::fromJson(tokenizerJson).object();
    const QJsonObject model = root.value("model").toObject();
    if (model.value("type").toString() != u"WordPiece" || !model.value("vocab").isObject())
        throw LocalEmbeddingTokenizerError(LocalEmbeddingTokenizerError::Kind::unreadableTokenizer,
            QStringLiteral("tokenizer.json does not describe a WordPiece model."));
    auto tokenizer = std::make_shared<WordPieceTokenizer>();
    const QJsonObject vocabulary = model.value("vocab").toObject();
    for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it)
        tokenizer->m_vocabulary.insert(it.key(), it.value().toInteger());
    // Settings absent from the file keep the values the new tokenizer was constructed with, which
    // are passed as the defaults.
    tokenizer->m_unknownToken = model.value("unk_token").toString(tokenizer->m_unknownToken);
    tokenizer->m_continuingPrefix = model.value("continuing_subword_prefix").toString(tokenizer->m_continuingPrefix);
    tokenizer->m_maxInputCharactersPerWord
        = model.value("max_input_chars_per_word").toInt(tokenizer->m_maxInputCharactersPerWord);

    // A normalizer of another type is not read: the four flags then keep their initial values.
    const QJsonObject normalizer = root.value("normalizer").toObject();
    if (normalizer.value("type").toString() == u"BertNormalizer") {
        tokenizer->m_cleanText = normalizer.value("clean_text").toBool(true);
        tokenizer->m_handleChineseCharacters = normalizer.value("handle_chinese_chars").toBool(true);
        tokenizer->m_lowercase = normalizer.value("lowercase").toBool(true);
        // Unset, accents follow the lower-casing.
        const QJsonValue strip = normalizer.value("strip_accents");
        tokenizer->m_stripAccents = strip.isBool() ? strip.toBool() : tokenizer->m_lowercase;
    }

    const QJsonObject post = root.value("post_processor").toObject();
    if (post.value("type").toString() == u"TemplateProcessing") {
        const QJsonArray single = post.value("single").toArray();
        const QJsonObject specials = post.value("special_tokens").toObject();
        // The place of the text splits the template into ids before and after it. For `[CLS]`,
        // sequence, `[SEP]` it is 1, so the first piece gives the prefix and the third the suffix.
        // Without a sequence piece it equals the size, and all special tokens go to the prefix.
        qsizetype sequenceAt = single.size();
        for (qsizetype i = 0; i < single.size(); ++i) {
            if (single[i].toObject().contains("Sequence"))
                sequenceAt = i;
        }
        tokenizer->m_prefixIds
            = specialTokenIds(QJsonArray::fromVariantList(single.toVariantList().mid(0, sequenceAt)), specials);
        tokenizer->m_suffixIds
            = specialTokenIds(QJsonArray::fromVariantList(single.toVariantList().mid(sequenceAt + 1)), specials);
    } else {
        // Without a template the usual BERT frame is taken from the vocabulary; a token that is
        // not there leaves its side empty.
        if (const auto cls = tokenizer->tokenId("[CLS]"))
            tokenizer->m_prefixIds = {*cls};
        if (const auto sep = tokenizer->tokenId("[SEP]"))
            tokenizer->m_suffixIds = {*sep};
    }
    // `encode` looks this token up without testing for it, and a missing entry would silently read
    // as id 0, which may belong to another token.
    if (!tokenizer->m_vocabulary.contains(tokenizer->m_unknownToken))
        throw LocalEmbeddingTokenizerError(LocalEmbeddingTokenizerError::Kind::unreadableTokenizer,
            QStringLiteral("the vocabulary has no unknown token."));
    return tokenizer;
}

// An empty result means the token is absent; 0 is a valid id and must not be read as absence.
std::optional<qint64> WordPieceTokenizer::tokenId(const QString& token) const
{
    if (const auto it = m_vocabulary.constFind(token); it != m_vocabulary.constEnd())
        return *it;
    return std::nullopt;
}

// The template's last closing id wins over the name `[SEP]`, so models with another closing token
// work too. Empty when neither exists.
std::optional<qint64> WordPieceTokenizer::endOfSequenceId() const
{
    if (!m_suffixIds.isEmpty())
        return m_suffixIds.last();
    return tokenId("[SEP]");
}

// Works on whole code points, so characters outside the basic plane are not split into surrogates.
// With all flags on, "Café", a tab and "中" become "cafe", three spaces' worth of separators around
// the ideograph and no accent; `preTokenize` swallows the repeated spaces.
QString WordPieceTokenizer::normalize(const QString& text) const
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (m_cleanText) {
            if (c == 0 || c == 0xFFFD || isWordPieceControl(c))
                continue;
            if (isWordPieceWhitespace(c)) {
                cleaned.append(u' ');
                continue;
            }
        }
        // Spaces on both sides make each ideograph a word of its own, since such text has no
        // spaces between words.
        if (m_handleChineseCharacters && isChineseCharacter(c)) {
            cleaned.append(u' ');
            cleaned.append(QString::fromUcs4(&c, 1));
            cleaned.append(u' ');
            continue;
        }
        cleaned.append(QString::fromUcs4(&c, 1));
    }
    if (m_stripAccents) {
        QString stripped;
        // Decomposition turns "é" into "e" and a combining accent, and dropping the nonspacing
        // marks leaves the "e". The text is not composed again afterwards.
        for (char32_t c : cleaned.normalized(QString::NormalizationForm_D).toUcs4()) {
            if (QChar::category(c) != QChar::Mark_NonSpacing)
                stripped.append(QString::fromUcs4(&c, 1));
        }
        cleaned = stripped;
    }
    if (m_lowercase)
        cleaned = unicode::lowercased(cleaned);
    return cleaned;
}

// Whitespace ends a word and is dropped, while punctuation ends it and becomes a word itself:
// "don't" gives "don", "'" and "t". Empty words never arise, because a word is added only when it
// holds something.
QStringList WordPieceTokenizer::preTokenize(const QString& text) const
{
    QStringList words;
    QString current;
    for (char32_t c : normalize(text).toUcs4()) {
        if (isWordPieceWhitespace(c)) {
            if (!current.isEmpty())
                words.append(current);
            current.clear();
        } else if (isWordPiecePunctuation(c)) {
            if (!current.isEmpty())
                words.append(current);
            current.clear();
            words.append(QString::fromUcs4(&c, 1));
        } else {
            current.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

// Returns the full list of ids whatever its length; cutting to the model's limit is left to
// `prepareInputs`.
QList<qint64> WordPieceTokenizer::encode(const QString& text, bool addSpecialTokens) const
{
    QList<qint64> ids;
    if (addSpecialTokens)
        ids.append(m_prefixIds);
    const qint64 unknown = m_vocabulary.value(m_unknownToken);
    for (const QString& word : preTokenize(text)) {
        const QList<uint> characters = word.toUcs4();
        // The limit counts code points, not UTF-16 units. It also bounds the search below, whose
        // lookups can grow with the square of the length: up to 5050 for a word of 100 characters.
        if (characters.size() > m_maxInputCharactersPerWord) {
            ids.append(unknown);
            continue;
        }
        QList<qint64> pieces;
        qsizetype start = 0;
        bool known = true;
        while (start < characters.size()) {
            qsizetype end = characters.size();
            std::optional<qint64> found;
            // Tries the longest remaining piece first and shortens it from the end. With "play"
            // and "##ing" as the only fitting pieces, "playing" matches at end 4, then starts
            // again at 4 and finds the rest with the continuing prefix. A match holds at least one
            // character, so `start` moves on each time.
            while (end > start) {
                QString piece
                    = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData() + start), end - start);
                if (start > 0)
                    piece.prepend(m_continuingPrefix);
                if (const auto it = m_vocabulary.constFind(piece); it != m_vocabulary.constEnd()) {
                    found = *it;
                    break;
                }
                --end;
            }
            // One gap spoils the whole word: the pieces found so far are discarded and the word
            // becomes a single unknown id.
            if (!found) {
                known = false;
                break;
            }
            pieces.append(*found);
            start = end;
        }
        if (known)
            ids.append(pieces);
        else
            ids.append(unknown);
    }
    if (addSpecialTokens)
        ids.append(m_suffixIds);
    return ids;
}

// The folder is copied into the background function, and a load error reaches whoever awaits the
// task.
QCoro::Task<std::shared_ptr<LocalEmbeddingTokenizingModel>> WordPieceTokenizerLoader::loadTokenizer(QString modelFolder)
{
    return runInBackground<std::shared_ptr<LocalEmbeddingTokenizingModel>>(
        [modelFolder]() -> std::shared_ptr<LocalEmbeddingTokenizingModel> {
            return WordPieceTokenizer::load(modelFolder);
        });
}

LocalEmbeddingTokenizerService::LocalEmbeddingTokenizerService(
    LocalEmbeddingModelRegistry registry, std::shared_ptr<LocalEmbeddingTokenizerLoading> loader)
    : m_registry(std::move(registry))
    , m_loader(std::move(loader))
{
}

// Checks run before any loading, so an unknown model, a limit below 1 and missing files each give
// their own error.
QCoro::Task<QList<LocalEmbeddingTokenizedInput>> LocalEmbeddingTokenizerService::prepareInputs(
    QList<QString> texts, LocalEmbeddingTextPurpose purpose, LocalEmbeddingModelId modelId, bool addSpecialTokens)
{
    const QString id = modelId.rawValue();
    const std::optional<LocalEmbeddingModelDescriptor> descriptor = m_registry.descriptor(modelId);
    if (!descriptor)
        throw LocalEmbeddingTokenizerError(LocalEmbeddingTokenizerError::Kind::missingDescriptor, id);
    if (descriptor->maxSequenceLength < 1)
        throw LocalEmbeddingTokenizerError(
            LocalEmbeddingTokenizerError::Kind::invalidMaxSequenceLength, id, descriptor->maxSequenceLength);
    const QDir folder(descriptor->storageDirectory());
    // Looked at on each call, even with a cached tokenizer, so a model whose files were deleted is
    // reported as not installed.
    for (const LocalEmbeddingArtifact& artifact : descriptor->artifacts) {
        if (artifact.required && !QFileInfo::exists(folder.filePath(artifact.relativePath)))
            throw LocalEmbeddingTokenizerError(LocalEmbeddingTokenizerError::Kind::modelNotInstalled, id);
    }
    std::shared_ptr<LocalEmbeddingTokenizingModel> tokenizer = m_tokenizerCache.value(modelId);
    if (!tokenizer) {
        // The load can outlast the service, so the token is checked before the cache is written.
        const std::weak_ptr<const bool> alive = m_lifetime;
        QCoro::Task<std::shared_ptr<LocalEmbeddingTokenizingModel>> loading
            = m_loader->loadTokenizer(descriptor->storageDirectory());
        tokenizer = co_await std::move(loading);
        if (alive.expired())
            co_await abandonedWork;
        m_tokenizerCache.insert(modelId, tokenizer);
    }
    QList<LocalEmbeddingTokenizedInput> inputs;
    const qsizetype limit = qsizetype(descriptor->maxSequenceLength);
    for (const QString& text : texts) {
        LocalEmbeddingTokenizedInput input;
        input.originalText = text;
        // The instruction is joined on as it stands, without a separator, and its tokens count
        // towards the limit. `originalText` keeps the text without it.
        input.preparedText = purpose == LocalEmbeddingTextPurpose::query && descriptor->retrievalQueryInstruction
            ? *descriptor->retrievalQueryInstruction + text
            : text;
        const QList<qint64> ids = tokenizer->encode(input.preparedText, addSpecialTokens);
        input.tokenIds = ids.mid(0, limit);
        // The model was trained on texts that end with their closing token, cut or not.
        const qsizetype closing = addSpecialTokens ? tokenizer->closingSpecialTokenCount() : 0;
        // With a limit of 8 and 12 ids of which 1 is closing, the first 7 are kept and the last
        // one follows, 8 in all. When the closing tokens alone would fill the limit, the plain cut
        // above stands.
        if (ids.size() > limit && closing > 0 && closing < limit)
            input.tokenIds = ids.mid(0, limit - closing) + ids.mid(ids.size() - closing);
        // All ones, as nothing is padded yet; zeros come in when the inferencer brings a batch to
        // one length.
        input.attentionMask = QList<qint64>(input.tokenIds.size(), 1);
        input.wasTruncated = ids.size() > input.tokenIds.size();
        inputs.append(input);
    }
    co_return inputs;
}

} // namespace orvix
