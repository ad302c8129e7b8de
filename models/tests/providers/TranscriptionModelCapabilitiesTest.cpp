#include "providers/TranscriptionModelCapabilities.h"
#include "providers/LocalTranscriptionModelId.h"

#include <gtest/gtest.h>

using namespace orvix;
namespace Caps = orvix::TranscriptionModelCapabilities;
using Configurable = AIProvider::Configurable;
using OptConfigurable = std::optional<Configurable>;

TEST(LocalTranscriptionModelId, Catalogue)
{
    const auto all = LocalTranscriptionModelId::allCases();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0], LocalTranscriptionModelId::parakeetV3);
    EXPECT_EQ(all[0].rawValue(), "FluidInference/parakeet-tdt-0.6b-v3-coreml");
    EXPECT_EQ(all[1].displayName(), "Parakeet v2 (English)");
    EXPECT_EQ(all[1].supportedLanguages(), QList<QString>{"en"});
    const auto v3 = all[0].supportedLanguages();
    EXPECT_EQ(v3.size(), 25);
    EXPECT_EQ(v3.first(), "en");
    EXPECT_EQ(v3.last(), "lv");
    EXPECT_DOUBLE_EQ(all[0].accuracyRating(), 0.86);
    EXPECT_DOUBLE_EQ(all[1].speedRating(), 0.99);
    EXPECT_FALSE(LocalTranscriptionModelId::fromRawValue(u"Parakeet v2 (English)"));
    EXPECT_FALSE(LocalTranscriptionModelId::fromRawValue(u"fluidinference/parakeet-tdt-0.6b-v2-coreml"));
    EXPECT_EQ(LocalTranscriptionModelId::fromRawValue(u"FluidInference/parakeet-tdt-0.6b-v2-coreml"),
        LocalTranscriptionModelId::parakeetV2);
}

TEST(TranscriptionModelCapabilities, StreamingAndDiarization)
{
    struct Case {
        const char* id;
        OptConfigurable provider;
        bool streams;
        bool diarizes;
    };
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
        {"gemini-2.0", Configurable::google, true, true},
        {"my-gemini", Configurable::openrouter, true, true},
        {"distil-whisper", Configurable::groq, true, true},
        {"nova-3-medical", Configurable::deepgram, true, true}, // prefix row
        {"nova-4", Configurable::deepgram, false, false},
        {"base", Configurable::elevenlabs, false, true}, // in the id set, whatever the provider
        {"scribe_v2_realtime", Configurable::openaiCompatible, true, false},
        {"llama", Configurable::cerebras, false, false},
    };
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
    EXPECT_FALSE(nova3->accuracyRating || nova3->speedRating);
    EXPECT_FALSE(Caps::presentationMetadata("nova-2", std::nullopt));
    EXPECT_FALSE(Caps::presentationMetadata("whisper-1", Configurable::openai));
    EXPECT_FALSE(Caps::presentationMetadata("gemini-1.5-pro", Configurable::google));
    EXPECT_FALSE(Caps::presentationMetadata("nova-2", Configurable::elevenlabs));
    EXPECT_EQ(Caps::knownModelSpecs().size(), 9);

    Caps::PresentationMetadata metadata{QStringLiteral("d"), 0.5, std::nullopt};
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
    const Case cases[] = {
        {AIProvider::openai, 19, "fi"},
        {AIProvider::groq, 19, "fi"},
        {AIProvider::deepgram, 15, "tr"},
        {AIProvider::google, 12, "hi"},
        {AIProvider::openrouter, 10, "zh"},
        {AIProvider::anthropic, 1, "en"},
        {AIProvider::elevenlabs, 1, "en"},
        {AIProvider::nvidia, 1, "en"},
        {std::nullopt, 1, "en"},
    };
    for (const Case& c : cases) {
        const auto languages = Caps::supportedLanguages(QStringLiteral("any"), c.provider);
        EXPECT_EQ(languages.size(), c.count);
        EXPECT_EQ(languages.last(), c.last);
        EXPECT_EQ(languages.first(), "en");
    }
    // The catalogue provider maps to its configurable counterpart; one without counts as none.
    EXPECT_TRUE(
        Caps::supportsStreaming(QStringLiteral("nova-phonecall"), std::optional<AIProvider>(AIProvider::nvidia)));
    EXPECT_FALSE(
        Caps::supportsStreaming(QStringLiteral("nova-phonecall"), std::optional<AIProvider>(AIProvider::deepgram)));
}
