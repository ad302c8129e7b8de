/*
 * Turns the small JSON files of a Whisper checkpoint folder into checked settings for the decoder.
 * Text comes in through a size-bounded read, is parsed into a JSON object, and becomes either the
 * model's dimensions or its generation rules, the rules falling back from generation_config.json
 * to config.json to the tokenizer's own tokens. The dimensions are range-checked while they are
 * read. The rules are checked for presence while they are read, and against the vocabulary only in
 * a later call that needs the dimensions, so that call belongs before any id is used as an index.
 * Failures reported here are WhisperModelError.
 */
#include "WhisperCheckpoint.h"

#include "local/ModelFolderFile.h"

#include <QDir>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <optional>

namespace orvix {

// An absent optional file and a present but empty one both come back as an empty array, so a
// caller cannot tell them apart; WhisperGenerationRules::fromConfig reads an empty generation file
// as no file.
QByteArray whisperCheckpointFile(const QString& folder, const QString& name, bool required, qint64 maximumBytes)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readModelFolderFile(QDir(folder).filePath(name), maximumBytes);
    } catch (const ModelFolderFileError& error) {
        // Rethrown as the one error type of this module, so that callers need to catch no other
        // for a file that cannot be read.
        throw WhisperModelError(QStringLiteral("The speech model's %1").arg(error.errorDescription()));
    }
    if (!bytes && required)
        throw WhisperModelError(QStringLiteral("The speech model's %1 is missing.").arg(name));
    return bytes.value_or(QByteArray());
}

namespace {

// Valid JSON with another root, such as an array, is refused like broken JSON. Empty input is a
// parse error too, so a caller with an optional file must test for emptiness first.
QJsonObject whisperConfigObject(const QByteArray& json, const QString& fileName)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw WhisperModelError(QStringLiteral("The speech model's %1 is not a JSON object.").arg(fileName));
    return document.object();
}

// A whole number the configuration gives, or none when it gives no number. QJsonValue::toInt reads a number
// it cannot hold as int, or a fraction, as 0, which is a real token: such a number is refused instead.
std::optional<int> whisperWholeNumber(const QJsonValue& value, const char* key)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast below, because converting a double that int cannot hold
    // is undefined. 50257.0 passes; 50257.5 differs from its floor, and 3000000000 exceeds the
    // largest int, so both throw.
    if (!(number == std::floor(number) && number >= std::numeric_limits<int>::min()
            && number <= std::numeric_limits<int>::max()))
        throw WhisperModelError(
            QStringLiteral("The speech model's generation settings give %1 a value that is not a whole number.")
                .arg(QLatin1String(key)));
    return int(number);
}

// A value that is no array gives an empty list, and entries that are not numbers are skipped: [1,
// "x", 2] gives 1 and 2. A fractional entry throws.
QList<int> whisperTokenList(const QJsonValue& value, const char* key)
{
    QList<int> tokens;
    for (const QJsonValue& token : value.toArray()) {
        if (const std::optional<int> id = whisperWholeNumber(token, key))
            tokens.append(*id);
    }
    return tokens;
}

} // namespace

WhisperDimensions WhisperDimensions::fromConfig(const QByteArray& json)
{
    const QJsonObject config = whisperConfigObject(json, QStringLiteral("config.json"));
    WhisperDimensions d;
    // The fallback serves only a key that is absent or not a number. A fraction or a number too
    // large for int becomes -1 instead, which the range checks below refuse, so a malformed value
    // is never replaced by a default.
    const auto number = [&](const char* key, int fallback) {
        const QJsonValue value = config.value(QLatin1String(key));
        return value.isDouble() ? value.toInt(-1) : fallback;
    };
    constexpr int largestWidth = 8192;
    d.modelWidth = number("d_model", 0);
    // Four times a width out of range would overflow before the check below refuses it.
    const int fourfoldWidth = d.modelWidth > 0 && d.modelWidth <= largestWidth ? 4 * d.modelWidth : 0;
    d.encoderLayers = number("encoder_layers", 0);
    d.encoderHeads = number("encoder_attention_heads", 0);
    // Without a stated size the feed-forward layer is four times the width, 384 giving 1536. A
    // width out of range gives 0 here and is refused below.
    d.encoderFeedForward = number("encoder_ffn_dim", fourfoldWidth);
    d.decoderLayers = number("decoder_layers", 0);
    d.decoderHeads = number("decoder_attention_heads", 0);
    d.decoderFeedForward = number("decoder_ffn_dim", fourfoldWidth);
    d.melBins = number("num_mel_bins", 80);
    d.sourcePositions = number("max_source_positions", 1500);
    d.targetPositions = number("max_target_positions", 448);
    d.vocabularySize = number("vocab_size", 0);
    const QString type = config.value("model_type").toString(QStringLiteral("whisper"));
    const QString activation = config.value("activation_function").toString(QStringLiteral("gelu"));
    // The width must divide evenly among the heads, as 384 among 6 gives 64 each. The upper bounds
    // keep sizes derived from these numbers within reason, and the lower ones refuse the 0 left by
    // a missing key.
    const bool shaped = d.modelWidth > 0 && d.modelWidth <= largestWidth && d.encoderLayers > 0
        && d.encoderLayers <= 128 && d.decoderLayers > 0 && d.decoderLayers <= 128 && d.encoderHeads > 0
        && d.decoderHeads > 0 && d.modelWidth % d.encoderHeads == 0 && d.modelWidth % d.decoderHeads == 0
        && d.encoderFeedForward > 0 && d.encoderFeedForward <= 65536 && d.decoderFeedForward > 0
        && d.decoderFeedForward <= 65536 && (d.melBins == 80 || d.melBins == 128) && d.sourcePositions > 0
        && d.sourcePositions <= 1500 && d.targetPositions >= 8 && d.targetPositions <= 4096 && d.vocabularySize > 0
        && d.vocabularySize <= 1'000'000;
    // A missing model_type counts as "whisper", so such a file is judged by its dimensions alone.
    if (type != u"whisper" || !shaped)
        throw WhisperModelError(QStringLiteral("The speech model's config.json does not describe a Whisper model."));
    if (activation != u"gelu")
        throw WhisperModelError(QStringLiteral("The speech model's activation function is not supported."));
    if (config.value("scale_embedding").toBool(false))
        throw WhisperModelError(QStringLiteral("The speech model's scaled embeddings are not supported."));
    return d;
}

// The order matters: the first timestamp is derived from the no-timestamps token, and the
// multilingual flag may be inferred from the languages, so each is read after what it depends on.
WhisperGenerationRules WhisperGenerationRules::fromConfig(
    const QByteArray& generationJson, const QByteArray& configJson, const QHash<QString, int>& specialTokens)
{
    const QJsonObject generation = generationJson.isEmpty()
        ? QJsonObject()
        : whisperConfigObject(generationJson, QStringLiteral("generation_config.json"));
    const QJsonObject config = whisperConfigObject(configJson, QStringLiteral("config.json"));
    // The fallback works key by key, and null counts as silence. An empty list in the generation
    // settings is an answer, though, and hides a list in config.json.
    const auto value = [&](const char* key) {
        const QJsonValue found = generation.value(QLatin1String(key));
        return found.isUndefined() || found.isNull() ? config.value(QLatin1String(key)) : found;
    };
    // The configuration's number comes first, then the tokenizer's id for the token's text, then
    // -1 for none.
    const auto special = [&](const char* key, const QString& token) {
        return whisperWholeNumber(value(key), key).value_or(specialTokens.value(token, -1));
    };
    WhisperGenerationRules r;
    r.suppressTokens = whisperTokenList(value("suppress_tokens"), "suppress_tokens");
    r.beginSuppressTokens = whisperTokenList(value("begin_suppress_tokens"), "begin_suppress_tokens");
    r.startOfTranscriptToken = special("decoder_start_token_id", QStringLiteral("<|startoftranscript|>"));
    r.endOfTextToken = special("eos_token_id", QStringLiteral("<|endoftext|>"));
    r.noTimestampsToken = special("no_timestamps_token_id", QStringLiteral("<|notimestamps|>"));
    r.startOfPreviousToken = special("prev_sot_token_id", QStringLiteral("<|startofprev|>"));
    // Guards the addition below against overflow. Without a tokenizer entry for <|0.00|>, a
    // no-timestamps id of 50363 gives 50364; if neither is known the result stays -1, which
    // check() refuses.
    const bool timestampsFollow = r.noTimestampsToken >= 0 && r.noTimestampsToken < std::numeric_limits<int>::max();
    r.timestampBeginToken
        = specialTokens.value(QStringLiteral("<|0.00|>"), timestampsFollow ? r.noTimestampsToken + 1 : -1);
    r.noSpeechToken = specialTokens.value(
        QStringLiteral("<|nospeech|>"), specialTokens.value(QStringLiteral("<|nocaptions|>"), -1));
    r.maxInitialTimestampIndex
        = whisperWholeNumber(value("max_initial_timestamp_index"), "max_initial_timestamp_index").value_or(50);

    // If task_to_id is missing or no object, the lookups below find nothing and the tokenizer's
    // ids serve.
    const QJsonObject tasks = value("task_to_id").toObject();
    r.transcribeToken = whisperWholeNumber(tasks.value("transcribe"), "task_to_id")
                            .value_or(specialTokens.value(QStringLiteral("<|transcribe|>"), -1));
    r.translateToken = whisperWholeNumber(tasks.value("translate"), "task_to_id")
                           .value_or(specialTokens.value(QStringLiteral("<|translate|>"), -1));
    const QJsonObject languages = value("lang_to_id").toObject();
    // Captures the bare code, "en" from "<|en|>", which is the key of languageTokens. Entries of
    // another form are left out, but their ids are still read first, so a fractional one throws
    // regardless of its key.
    static const QRegularExpression languageToken(QStringLiteral("^<\\|([a-z]{2,3})\\|>$"));
    for (auto language = languages.begin(); language != languages.end(); ++language) {
        const QRegularExpressionMatch match = languageToken.match(language.key());
        const std::optional<int> id = whisperWholeNumber(language.value(), "lang_to_id");
        if (match.hasMatch() && id)
            r.languageTokens.insert(match.captured(1), *id);
    }
    const QJsonValue multilingual = value("is_multilingual");
    // Without a boolean flag, having any language token makes the checkpoint multilingual.
    r.multilingual = multilingual.isBool() ? multilingual.toBool() : !r.languageTokens.isEmpty();
    // Keeps languageTokens empty whenever multilingual is false, so check() has no language ids to
    // test then.
    if (!r.multilingual)
        r.languageTokens.clear();
    // An English-only checkpoint starts with <|startoftranscript|> alone: no language, no task.
    if (r.startOfTranscriptToken < 0 || r.endOfTextToken < 0 || r.noTimestampsToken < 0
        || (r.multilingual && (r.languageTokens.isEmpty() || r.transcribeToken < 0)))
        throw WhisperModelError(QStringLiteral("The speech model's generation settings lack its special tokens."));
    return r;
}

void WhisperGenerationRules::check(const WhisperDimensions& dimensions) const
{
    const int vocabulary = dimensions.vocabularySize;
    // Only builds the error; the callers throw it.
    const auto outside = [&](const QString& name, int id) {
        return WhisperModelError(
            QStringLiteral("The speech model's %1 has the id %2, outside its vocabulary of %3 tokens.")
                .arg(name)
                .arg(id)
                .arg(vocabulary));
    };
    // Comes first because every later test compares with this id, and because it guarantees at
    // least one timestamp in the vocabulary.
    if (timestampBeginToken < 0 || timestampBeginToken >= vocabulary)
        throw outside(QStringLiteral("first timestamp <|0.00|>"), timestampBeginToken);
    struct Special {
        QString name;
        int id;
        bool optional; // -1 when the checkpoint lacks it; fromConfig has refused a required one that is missing
    };
    QList<Special> specials{{QStringLiteral("<|startoftranscript|>"), startOfTranscriptToken, false},
        {QStringLiteral("<|endoftext|>"), endOfTextToken, false},
        {QStringLiteral("<|notimestamps|>"), noTimestampsToken, false},
        {QStringLiteral("<|startofprev|>"), startOfPreviousToken, true},
        {QStringLiteral("no-speech token"), noSpeechToken, true},
        {QStringLiteral("<|transcribe|>"), transcribeToken, !multilingual},
        {QStringLiteral("<|translate|>"), translateToken, true}};
    // Languages are not optional: an entry with the id -1 is refused rather than taken as absent.
    for (auto language = languageTokens.cbegin(); language != languageTokens.cend(); ++language)
        specials.append({QStringLiteral("<|%1|>").arg(language.key()), language.value(), false});
    for (const Special& special : std::as_const(specials)) {
        // Only exactly -1 means absent; any other negative id is refused even for an optional
        // token.
        if (special.optional && special.id == -1)
            continue;
        if (special.id < 0 || special.id >= vocabulary)
            throw outside(special.name, special.id);
        if (special.id >= timestampBeginToken)
            throw WhisperModelError(
                QStringLiteral("The speech model's %1 has the id %2, among its timestamps, which begin at %3.")
                    .arg(special.name)
                    .arg(special.id)
                    .arg(timestampBeginToken));
    }
    // Lying before the first timestamp also puts an id within the vocabulary, as that timestamp
    // was checked above.
    for (const QList<int>* list : {&suppressTokens, &beginSuppressTokens}) {
        for (int id : *list) {
            if (id < 0 || id >= timestampBeginToken)
                throw WhisperModelError(
                    QStringLiteral("The speech model's suppressed tokens include the id %1, which is not one of "
                                   "the %2 tokens before its timestamps.")
                        .arg(id)
                        .arg(timestampBeginToken));
        }
    }
    // Everything from the first timestamp to the end of the vocabulary counts as one: 51865 tokens
    // with timestamps from 50364 leave 1501, so the largest index allowed is 1500.
    const int timestamps = vocabulary - timestampBeginToken;
    if (maxInitialTimestampIndex < 0 || maxInitialTimestampIndex >= timestamps)
        throw WhisperModelError(
            QStringLiteral("The speech model's max_initial_timestamp_index %1 lies outside its %2 timestamps.")
                .arg(maxInitialTimestampIndex)
                .arg(timestamps));
}

} // namespace orvix
