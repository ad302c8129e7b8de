#include "WhisperCheckpoint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace orvix {

namespace {

QJsonObject whisperConfigObject(const QByteArray& json, const QString& fileName)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw WhisperModelError(QStringLiteral("The speech model's %1 is not a JSON object.").arg(fileName));
    return document.object();
}

QList<int> whisperTokenList(const QJsonValue& value)
{
    QList<int> tokens;
    for (const QJsonValue& token : value.toArray()) {
        if (token.isDouble())
            tokens.append(token.toInt());
    }
    return tokens;
}

} // namespace

WhisperDimensions WhisperDimensions::fromConfig(const QByteArray& json)
{
    const QJsonObject config = whisperConfigObject(json, QStringLiteral("config.json"));
    WhisperDimensions d;
    const auto number = [&](const char* key, int fallback) {
        const QJsonValue value = config.value(QLatin1String(key));
        return value.isDouble() ? value.toInt(-1) : fallback;
    };
    d.modelWidth = number("d_model", 0);
    d.encoderLayers = number("encoder_layers", 0);
    d.encoderHeads = number("encoder_attention_heads", 0);
    d.encoderFeedForward = number("encoder_ffn_dim", 4 * d.modelWidth);
    d.decoderLayers = number("decoder_layers", 0);
    d.decoderHeads = number("decoder_attention_heads", 0);
    d.decoderFeedForward = number("decoder_ffn_dim", 4 * d.modelWidth);
    d.melBins = number("num_mel_bins", 80);
    d.sourcePositions = number("max_source_positions", 1500);
    d.targetPositions = number("max_target_positions", 448);
    d.vocabularySize = number("vocab_size", 0);
    const QString type = config.value("model_type").toString(QStringLiteral("whisper"));
    const QString activation = config.value("activation_function").toString(QStringLiteral("gelu"));
    const bool shaped = d.modelWidth > 0 && d.modelWidth <= 8192 && d.encoderLayers > 0 && d.encoderLayers <= 128
        && d.decoderLayers > 0 && d.decoderLayers <= 128 && d.encoderHeads > 0 && d.decoderHeads > 0
        && d.modelWidth % d.encoderHeads == 0 && d.modelWidth % d.decoderHeads == 0 && d.encoderFeedForward > 0
        && d.encoderFeedForward <= 65536 && d.decoderFeedForward > 0 && d.decoderFeedForward <= 65536
        && (d.melBins == 80 || d.melBins == 128) && d.sourcePositions > 0 && d.sourcePositions <= 1500
        && d.targetPositions >= 8 && d.targetPositions <= 4096 && d.vocabularySize > 0 && d.vocabularySize <= 1'000'000;
    if (type != u"whisper" || !shaped)
        throw WhisperModelError(QStringLiteral("The speech model's config.json does not describe a Whisper model."));
    if (activation != u"gelu")
        throw WhisperModelError(QStringLiteral("The speech model's activation function is not supported."));
    if (config.value("scale_embedding").toBool(false))
        throw WhisperModelError(QStringLiteral("The speech model's scaled embeddings are not supported."));
    return d;
}

WhisperGenerationRules WhisperGenerationRules::fromConfig(
    const QByteArray& generationJson, const QByteArray& configJson, const QHash<QString, int>& specialTokens)
{
    const QJsonObject generation = generationJson.isEmpty()
        ? QJsonObject()
        : whisperConfigObject(generationJson, QStringLiteral("generation_config.json"));
    const QJsonObject config = whisperConfigObject(configJson, QStringLiteral("config.json"));
    const auto value = [&](const char* key) {
        const QJsonValue found = generation.value(QLatin1String(key));
        return found.isUndefined() || found.isNull() ? config.value(QLatin1String(key)) : found;
    };
    const auto special = [&](const char* key, const QString& token) {
        const QJsonValue found = value(key);
        return found.isDouble() ? found.toInt() : specialTokens.value(token, -1);
    };
    WhisperGenerationRules r;
    r.suppressTokens = whisperTokenList(value("suppress_tokens"));
    r.beginSuppressTokens = whisperTokenList(value("begin_suppress_tokens"));
    r.startOfTranscriptToken = special("decoder_start_token_id", QStringLiteral("<|startoftranscript|>"));
    r.endOfTextToken = special("eos_token_id", QStringLiteral("<|endoftext|>"));
    r.noTimestampsToken = special("no_timestamps_token_id", QStringLiteral("<|notimestamps|>"));
    r.startOfPreviousToken = special("prev_sot_token_id", QStringLiteral("<|startofprev|>"));
    r.timestampBeginToken = specialTokens.value(QStringLiteral("<|0.00|>"), r.noTimestampsToken + 1);
    r.noSpeechToken = specialTokens.value(
        QStringLiteral("<|nospeech|>"), specialTokens.value(QStringLiteral("<|nocaptions|>"), -1));
    r.maxInitialTimestampIndex = value("max_initial_timestamp_index").toInt(50);

    const QJsonObject tasks = value("task_to_id").toObject();
    r.transcribeToken = tasks.value("transcribe").toInt(specialTokens.value(QStringLiteral("<|transcribe|>"), -1));
    r.translateToken = tasks.value("translate").toInt(specialTokens.value(QStringLiteral("<|translate|>"), -1));
    const QJsonObject languages = value("lang_to_id").toObject();
    static const QRegularExpression languageToken(QStringLiteral("^<\\|([a-z]{2,3})\\|>$"));
    for (auto language = languages.begin(); language != languages.end(); ++language) {
        const QRegularExpressionMatch match = languageToken.match(language.key());
        if (match.hasMatch() && language.value().isDouble())
            r.languageTokens.insert(match.captured(1), language.value().toInt());
    }
    const QJsonValue multilingual = value("is_multilingual");
    r.multilingual = multilingual.isBool() ? multilingual.toBool() : !r.languageTokens.isEmpty();
    if (!r.multilingual)
        r.languageTokens.clear();
    // An English-only checkpoint starts with <|startoftranscript|> alone: no language, no task.
    if (r.startOfTranscriptToken < 0 || r.endOfTextToken < 0 || r.noTimestampsToken < 0
        || (r.multilingual && (r.languageTokens.isEmpty() || r.transcribeToken < 0)))
        throw WhisperModelError(QStringLiteral("The speech model's generation settings lack its special tokens."));
    return r;
}

} // namespace orvix
