#pragma once

#include "RawEnum.h"
#include "providers/AIProvider.h"

#include <QList>

#include <span>

namespace orvix {

// The on-device speech models: the Whisper checkpoints fetched from the model hub, and PocketSphinx's English
// model, which comes with the system. A Whisper model's raw value is its model-hub repository id; every raw
// value is also the model id of a "local" speech model.
class LocalTranscriptionModelId {
    // The languages a multilingual Whisper checkpoint is trained on (its generation_config.json's lang_to_id).
    static constexpr QStringView kWhisperLanguages[] = {
        u"en",
        u"zh",
        u"de",
        u"es",
        u"ru",
        u"ko",
        u"fr",
        u"ja",
        u"pt",
        u"tr",
        u"pl",
        u"ca",
        u"nl",
        u"ar",
        u"sv",
        u"it",
        u"id",
        u"hi",
        u"fi",
        u"vi",
        u"he",
        u"uk",
        u"el",
        u"ms",
        u"cs",
        u"ro",
        u"da",
        u"hu",
        u"ta",
        u"no",
        u"th",
        u"ur",
        u"hr",
        u"bg",
        u"lt",
        u"la",
        u"mi",
        u"ml",
        u"cy",
        u"sk",
        u"te",
        u"fa",
        u"lv",
        u"bn",
        u"sr",
        u"az",
        u"sl",
        u"kn",
        u"et",
        u"mk",
        u"br",
        u"eu",
        u"is",
        u"hy",
        u"ne",
        u"mn",
        u"bs",
        u"kk",
        u"sq",
        u"sw",
        u"gl",
        u"mr",
        u"pa",
        u"si",
        u"km",
        u"sn",
        u"yo",
        u"so",
        u"af",
        u"oc",
        u"ka",
        u"be",
        u"tg",
        u"sd",
        u"gu",
        u"am",
        u"yi",
        u"lo",
        u"uz",
        u"fo",
        u"ht",
        u"ps",
        u"tk",
        u"nn",
        u"mt",
        u"sa",
        u"lb",
        u"my",
        u"bo",
        u"tl",
        u"mg",
        u"as",
        u"tt",
        u"haw",
        u"ln",
        u"ha",
        u"ba",
        u"jw",
        u"su",
    };
    static constexpr QStringView kEnglishOnly[] = {u"en"};

public:
    // Which of this system's engines runs the model.
    enum class Engine { pocketSphinx, whisper };

    enum Value { pocketSphinxEnglish, whisperTinyEnglish, whisperBaseEnglish, whisperTiny, whisperBase, whisperSmall };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
        QStringView modelDescription; // what it does best, in one short line
        std::span<const QStringView> supportedLanguages;
        double accuracyRating;
        double speedRating;
        Engine engine;
        // What a download fetches (the files a Whisper checkpoint needs, as the hub lists them); 0: built in.
        qint64 downloadSizeBytes;
    };
    static constexpr Row table[] = {
        {pocketSphinxEnglish, u"cmusphinx/pocketsphinx-en-us", u"PocketSphinx (English, built in)",
            u"Works without a download; English only, without punctuation.", kEnglishOnly, 0.55, 0.95,
            Engine::pocketSphinx, 0},
        {whisperTinyEnglish, u"openai/whisper-tiny.en", u"Whisper Tiny (English) — OpenAI",
            u"Fastest English dictation, for modest computers.", kEnglishOnly, 0.8, 0.95, Engine::whisper, 153503977},
        {whisperBaseEnglish, u"openai/whisper-base.en", u"Whisper Base (English) — OpenAI",
            u"Accurate English dictation at a good speed.", kEnglishOnly, 0.86, 0.85, Engine::whisper, 292845639},
        {whisperTiny, u"openai/whisper-tiny", u"Whisper Tiny (Multilingual) — OpenAI",
            u"Fastest in 99 languages; best for short, clear speech.", kWhisperLanguages, 0.76, 0.95, Engine::whisper,
            153582472},
        {whisperBase, u"openai/whisper-base", u"Whisper Base (Multilingual) — OpenAI",
            u"Balanced speed and accuracy in 99 languages.", kWhisperLanguages, 0.84, 0.85, Engine::whisper, 292924796},
        {whisperSmall, u"openai/whisper-small", u"Whisper Small (Multilingual) — OpenAI",
            u"Most accurate in 99 languages; larger and slower.", kWhisperLanguages, 0.91, 0.6, Engine::whisper,
            969515985},
    };
    // Raw values of models this system no longer offers, read as the model that stands in for each: the
    // design's Parakeet models, which older settings and imported modes name.
    struct RawValueAlias {
        QStringView rawValue;
        Value value;
    };
    static constexpr RawValueAlias rawValueAliases[] = {
        {u"FluidInference/parakeet-tdt-0.6b-v2-coreml", whisperBaseEnglish},
        {u"FluidInference/parakeet-tdt-0.6b-v3-coreml", whisperBase},
    };
    ORVIX_RAW_ENUM(LocalTranscriptionModelId)

    // The provider every on-device speech model is listed and stored under, whichever engine runs it: the
    // providerId of a "local" speech model's configuration and of the transcripts it makes (the pickers show
    // the engine's maker instead, `displayProvider`).
    static AIProvider provider() { return AIProvider::onDeviceSpeech; }

    // The models that stand in for "English" and "any language" where no model was chosen.
    static constexpr Value englishDefault = whisperBaseEnglish;
    static constexpr Value multilingualDefault = whisperBase;

    // The raw value of the model a stored id names (an alias read as its model); other ids unchanged.
    static QString canonicalRawValue(const QString& raw)
    {
        const std::optional<LocalTranscriptionModelId> id = fromRawValue(raw);
        return id ? id->rawValue() : raw;
    }

    QString displayName() const { return row().displayName.toString(); }
    QString modelDescription() const { return row().modelDescription.toString(); }
    QList<QString> supportedLanguages() const
    {
        QList<QString> codes;
        for (QStringView code : row().supportedLanguages)
            codes.append(code.toString());
        return codes;
    }
    // Whether the model recognises speech in a language ("es", "pt-BR"); an empty code is any language.
    bool recognises(const QString& code) const
    {
        const QString base = code.trimmed().toLower().section(u'-', 0, 0).section(u'_', 0, 0);
        if (base.isEmpty() || base == u"auto")
            return true;
        for (QStringView known : row().supportedLanguages) {
            if (known == base)
                return true;
        }
        return false;
    }
    // The name without its publisher ("Whisper Base (English)"), for sentences.
    QString shortName() const { return row().displayName.toString().section(QStringLiteral(" — "), 0, 0); }
    double accuracyRating() const { return row().accuracyRating; }
    double speedRating() const { return row().speedRating; }
    Engine engine() const { return row().engine; }
    bool isWhisper() const { return engine() == Engine::whisper; }
    // Whether the model comes with the system and is never downloaded.
    bool isBuiltIn() const { return row().downloadSizeBytes == 0; }
    qint64 downloadSizeBytes() const { return row().downloadSizeBytes; }
    // The model-hub repository its files come from; empty for a built-in model.
    QString hubRepository() const { return isBuiltIn() ? QString() : rawValue(); }
};

} // namespace orvix
