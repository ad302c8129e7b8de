/*
 * Pins the answers that the speech model lookups give, by running tables of expected values
 * through loops. The first two tests cover the on-device catalogue: the data held for each id, and
 * how stored ids turn into current ones. The rest cover what a model can do, which depends on the
 * pair of model id and provider, so several rows repeat an id under another provider. The tests
 * share no state and can run in any order. A change to the catalogue has to be matched by its row
 * here.
 */
#include "providers/TranscriptionModelCapabilities.h"
#include "providers/LocalTranscriptionModelId.h"

#include "Coding.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace orvix;
namespace Caps = orvix::TranscriptionModelCapabilities;
using Configurable = AIProvider::Configurable;
using OptConfigurable = std::optional<Configurable>;

TEST(LocalTranscriptionModelId, TheCatalogueNamesEachModelByItsPublisherWithItsSizeAndLanguages)
{
    using Id = LocalTranscriptionModelId;
    // The rows stand in the order of allCases(), which the loop walks by index, so a new model has
    // to go in at the same place in both.
    const struct {
        Id::Value id;
        const char* rawValue;
        const char* displayName;
        qsizetype languages;
        qint64 downloadBytes;
        bool whisper;
    } rows[] = {
        {Id::pocketSphinxEnglish, "cmusphinx/pocketsphinx-en-us", "PocketSphinx (English, built in)", 1, 0, false},
        {Id::whisperTinyEnglish, "openai/whisper-tiny.en", "Whisper Tiny (English) — OpenAI", 1, 153503977, true},
        {Id::whisperBaseEnglish, "openai/whisper-base.en", "Whisper Base (English) — OpenAI", 1, 292845639, true},
        {Id::whisperTiny, "openai/whisper-tiny", "Whisper Tiny (Multilingual) — OpenAI", 99, 153582472, true},
        {Id::whisperBase, "openai/whisper-base", "Whisper Base (Multilingual) — OpenAI", 99, 292924796, true},
        {Id::whisperSmall, "openai/whisper-small", "Whisper Small (Multilingual) — OpenAI", 99, 969515985, true},
    };
    const QList<Id> all = Id::allCases();
    // Stops the test on a count mismatch, because the loop would otherwise read past the end of
    // rows or leave rows unchecked.
    ASSERT_EQ(all.size(), qsizetype(std::size(rows)));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto& row = rows[i];
        const Id id = all[i];
        EXPECT_EQ(id, row.id) << row.rawValue;
        EXPECT_EQ(id.rawValue(), row.rawValue);
        // Reading the raw value back has to give the same id, so writing and reading stay each
        // other's inverse for the whole catalogue.
        EXPECT_EQ(Id::fromRawValue(QString::fromUtf8(row.rawValue)), id);
        EXPECT_EQ(id.displayName(), QString::fromUtf8(row.displayName));
        EXPECT_EQ(id.supportedLanguages().size(), row.languages) << row.rawValue;
        EXPECT_EQ(id.supportedLanguages().first(), "en") << row.rawValue;
        EXPECT_EQ(id.downloadSizeBytes(), row.downloadBytes) << row.rawValue;
        // Being built in and having nothing to download go together: the first row has 0 bytes and
        // must be built in, while a row with 153503977 bytes must not be.
        EXPECT_EQ(id.isBuiltIn(), row.downloadBytes == 0) << row.rawValue;
        EXPECT_EQ(id.isWhisper(), row.whisper) << row.rawValue;
        // For the Whisper rows the raw value doubles as the repository name; the built-in model
        // has none and gives an empty string.
        EXPECT_EQ(id.hubRepository(), row.whisper ? QString::fromUtf8(row.rawValue) : QString()) << row.rawValue;
        EXPECT_FALSE(id.modelDescription().isEmpty()) << row.rawValue;
        EXPECT_GT(id.accuracyRating(), 0) << row.rawValue;
    }
    // The multilingual checkpoints know the same languages, each once.
    const QList<QString> languages = Id(Id::whisperSmall).supportedLanguages();
    // The loop has already fixed the list at 99 entries, so a set of 99 proves that no code
    // repeats; one duplicate would shrink the set to 98.
    EXPECT_EQ(QSet<QString>(languages.begin(), languages.end()).size(), 99);
    EXPECT_TRUE(languages.contains("haw"));
    EXPECT_EQ(Id(Id::whisperTiny).supportedLanguages(), languages);
}

TEST(LocalTranscriptionModelId, TheDesignsParakeetIdsReadAsTheModelsThatStandInForThem)
{
    using Id = LocalTranscriptionModelId;
    // The read column is what fromRawValue makes of the text, nullopt when no model matches. The
    // written column comes from canonicalRawValue, which has an answer for unknown text too: it
    // returns the text unchanged.
    const struct {
        const char* stored;
        std::optional<Id> read;
        const char* written; // what the value is written back as
    } cases[] = {
        {"FluidInference/parakeet-tdt-0.6b-v2-coreml", Id::whisperBaseEnglish, "openai/whisper-base.en"},
        {"FluidInference/parakeet-tdt-0.6b-v3-coreml", Id::whisperBase, "openai/whisper-base"},
        {"openai/whisper-base.en", Id::whisperBaseEnglish, "openai/whisper-base.en"},
        // Exact and case-sensitive, like every raw value; an unknown id stays as it is.
        {"fluidinference/parakeet-tdt-0.6b-v2-coreml", std::nullopt, "fluidinference/parakeet-tdt-0.6b-v2-coreml"},
        {"PocketSphinx (English, built in)", std::nullopt, "PocketSphinx (English, built in)"},
        {"openai/whisper-large-v3", std::nullopt, "openai/whisper-large-v3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Id::fromRawValue(QString::fromUtf8(c.stored)), c.read) << c.stored;
        EXPECT_EQ(Id::canonicalRawValue(QString::fromUtf8(c.stored)), QString::fromUtf8(c.written)) << c.stored;
    }
    // The two defaults are further names for existing ids, not extra models, which is why
    // allCases() has no rows of their own for them.
    EXPECT_EQ(Id(Id::englishDefault), Id::whisperBaseEnglish);
    EXPECT_EQ(Id(Id::multilingualDefault), Id::whisperBase);
    // Stored records decode the old ids and write the new ones.
    EXPECT_EQ(fromJson<Id>(QJsonValue("FluidInference/parakeet-tdt-0.6b-v3-coreml")), Id::whisperBase);
    EXPECT_EQ(toJson(Id(Id::whisperBase)), QJsonValue("openai/whisper-base"));
}

TEST(TranscriptionModelCapabilities, StreamingAndDiarization)
{
    struct Case {
        const char* id;
        OptConfigurable provider;
        bool streams;
        bool diarizes;
    };
    // The provider takes part in each answer. With deepgram, nova-phonecall meets a table row that
    // says it does not stream; without a provider the words in the id make it true. In the same
    // way gpt-4o-transcribe streams under groq but not under openai or anthropic. The padded,
    // upper-case NOVA-2 still matches, whereas the capital letter costs Whisper-1 its diarization.
    const Case cases[] = {
        {"nova-phonecall", Configurable::deepgram, false, true}, // table row wins
        {"nova-phonecall", std::nullopt, true, true}, // no provider: the id's words
        {"deepgram/nova-3-general", Configurable::deepgram, true, true},
        {"  NOVA-2 \n", Configurable::deepgram, true, true},
        {"scribe_v2", Configurable::elevenlabs, false, true},
        {"scribe_v2_realtime", Configurable::elevenlabs, true, false},
        {"gpt-4o-transcribe", Configurable::anthropic, false, true},
        {"gpt-4o-transcribe", Configurable::groq, true, true},
        {"gpt-4o-transcribe", Configurable::openai, false, true},
        {"gpt-4o-transcribe-diarize", Configurable::cerebras, false, true},
        {"openai/gpt-4o-mini-transcribe", Configurable::openai, false, true},
        {"gpt-4o-transcriber", Configurable::groq, false, false},
        {"Whisper-1", Configurable::openai, true, false}, // normalised for streaming, as given for diarization
        {"whisper-1", Configurable::openai, true, true},
        {"FluidInference/parakeet-tdt-0.6b-v3-coreml", Configurable::anthropic, true, true},
        {"FluidInference/parakeet-tdt-0.6b-v2-coreml", std::nullopt, true, true},
        {"openai/whisper-base.en", std::nullopt, true, true},
        {"cmusphinx/pocketsphinx-en-us", std::nullopt, true, true},
        {"gemini-2.0", Configurable::google, true, true},
        {"my-gemini", Configurable::openrouter, true, true},
        {"distil-whisper", Configurable::groq, true, true},
        {"nova-3-medical", Configurable::deepgram, true, true}, // prefix row
        {"nova-4", Configurable::deepgram, false, false},
        {"base", Configurable::elevenlabs, false, true}, // in the id set, whatever the provider
        {"scribe_v2_realtime", Configurable::openaiCompatible, true, false},
        {"llama", Configurable::cerebras, false, false},
    };
    // The two questions follow separate rules, so each row asks both: scribe_v2 diarizes but does
    // not stream, and scribe_v2_realtime is the other way round. A failure prints the id alone, so
    // for a repeated id the provider has to be looked up in the table.
    for (const Case& c : cases) {
        EXPECT_EQ(Caps::supportsStreaming(c.id, c.provider), c.streams) << c.id;
        EXPECT_EQ(Caps::supportsDiarization(c.id, c.provider), c.diarizes) << c.id;
    }
}

TEST(TranscriptionModelCapabilities, PresentationMetadataOnlyForTableRows)
{
    const auto nova3 = Caps::presentationMetadata("deepgram/nova-3-general", Configurable::deepgram);
    ASSERT_TRUE(nova3);
    EXPECT_EQ(nova3->description, "Nova 3 family with realtime support and speaker labelling.");
    // This tests whether the optionals hold a value, so even a rating of 0 would count as present
    // and fail.
    EXPECT_FALSE(nova3->accuracyRating || nova3->speedRating);
    // The id alone is not enough for metadata: nova-2 gets none without a provider, and none under
    // elevenlabs further down.
    EXPECT_FALSE(Caps::presentationMetadata("nova-2", std::nullopt));
    // In the table of the previous test whisper-1 streams and diarizes under openai, yet it has no
    // metadata, so having a capability does not imply having a description.
    EXPECT_FALSE(Caps::presentationMetadata("whisper-1", Configurable::openai));
    EXPECT_FALSE(Caps::presentationMetadata("gemini-1.5-pro", Configurable::google));
    EXPECT_FALSE(Caps::presentationMetadata("nova-2", Configurable::elevenlabs));
    EXPECT_EQ(Caps::knownModelSpecs().size(), 9);

    Caps::PresentationMetadata metadata{QStringLiteral("d"), 0.5, std::nullopt};
    // QJsonObject returns its keys sorted, hence the alphabetical list. The unset speedRating has
    // to be left out, not written as null.
    EXPECT_EQ(toJson(metadata).toObject().keys(), (QStringList{"accuracyRating", "description"}));
    EXPECT_EQ(fromJson<Caps::PresentationMetadata>(toJson(metadata)), metadata);
}

TEST(TranscriptionModelCapabilities, LanguagesByProvider)
{
    struct Case {
        std::optional<AIProvider> provider;
        qsizetype count;
        const char* last;
    };
    // Providers without a list of their own fall back to English alone, as does a missing
    // provider. Count and last entry together notice a language that is dropped or appended.
    const Case cases[] = {
        {AIProvider::openai, 19, "fi"},
        {AIProvider::groq, 19, "fi"},
        {AIProvider::deepgram, 15, "tr"},
        {AIProvider::google, 12, "hi"},
        {AIProvider::openrouter, 10, "zh"},
        {AIProvider::anthropic, 1, "en"},
        {AIProvider::elevenlabs, 1, "en"},
        {AIProvider::onDeviceSpeech, 1, "en"},
        {std::nullopt, 1, "en"},
    };
    for (const Case& c : cases) {
        // The model id is made up, so the differing counts can come from nothing but the provider.
        const auto languages = Caps::supportedLanguages(QStringLiteral("any"), c.provider);
        EXPECT_EQ(languages.size(), c.count);
        EXPECT_EQ(languages.last(), c.last);
        EXPECT_EQ(languages.first(), "en");
    }
    // The catalogue provider maps to its configurable counterpart; one without counts as none.
    EXPECT_TRUE(Caps::supportsStreaming(
        QStringLiteral("nova-phonecall"), std::optional<AIProvider>(AIProvider::onDeviceSpeech)));
    // The same id tells the two cases apart: with deepgram its table row answers false, while
    // onDeviceSpeech above counts as no provider and gives true.
    EXPECT_FALSE(
        Caps::supportsStreaming(QStringLiteral("nova-phonecall"), std::optional<AIProvider>(AIProvider::deepgram)));
}
