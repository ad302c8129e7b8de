/*
 * A hand-written table is compared row by row with the provider catalogue, covering names, icons,
 * capabilities, key requirement and lookup by raw value. The narrower vocabularies for
 * configurable, transcription and language-model providers are checked as separate lists, each
 * with an order of its own. Raw values tie the parts together: they are the JSON form, the lookup
 * key and the way a list is compared here.
 */
#include "providers/AIProvider.h"
#include "Coding.h"

#include <gtest/gtest.h>

using namespace orvix;
using Capability = AIProvider::Capability;

namespace {
// Accepts any list whose elements offer rawValue(), so AIProvider and its nested vocabularies
// share it. Comparing the resulting lists checks order as well as membership.
QStringList raws(const auto& cases)
{
    QStringList list;
    for (const auto& c : cases)
        list << c.rawValue();
    return list;
}
} // namespace

TEST(AIProvider, CatalogueTable)
{
    struct Expect {
        const char* raw;
        const char* name;
        const char* icon;
        QList<Capability> caps;
        bool requiresKey;
        bool configurable;
    };
    const QList<Capability> llm{Capability::llm}, stt{Capability::transcription},
        both{Capability::llm, Capability::transcription};
    // Rows are matched to allCases() by position, so a new provider belongs at the same place in
    // both. Display names are not unique: "On This Computer" stands for two raw values, so a name
    // cannot identify a provider. Needing a key and being configurable are also separate:
    // "openai-compatible" can be configured without requiring a key.
    const std::vector<Expect> expected = {
        {"apple-intelligence", "On This Computer", "on-device-model-icon", llm, false, false},
        {"openai", "OpenAI", "openai-icon", both, true, true},
        {"openai-compatible", "OpenAI Compatible", "openai-icon", llm, false, true},
        {"anthropic", "Anthropic", "anthropic-icon", llm, true, true},
        {"google", "Google", "google-icon", llm, true, true},
        {"openrouter", "OpenRouter", "openrouter-icon", llm, true, true},
        {"kimi", "Kimi", "kimi-icon", llm, false, false},
        {"deepseek", "DeepSeek", "deepseek-icon", llm, false, false},
        {"groq", "Groq", "groq-icon", both, true, true},
        {"cerebras", "Cerebras", "cerebras-icon", llm, true, true},
        {"elevenlabs", "ElevenLabs", "elevenlabs-icon", stt, true, true},
        {"deepgram", "Deepgram", "deepgram-icon", stt, true, true},
        {"orvix", "Orvix", "AppIconNoBg", stt, false, false},
        {"nvidia", "On This Computer", "on-device-model-icon", stt, false, false},
    };
    const QList<AIProvider> all = AIProvider::allCases();
    // This has to stop the test on a mismatch, because the loop indexes the expected rows by the
    // catalogue's size.
    ASSERT_EQ(all.size(), qsizetype(expected.size()));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Expect& e = expected[size_t(i)];
        const AIProvider p = all[i];
        EXPECT_EQ(p.rawValue(), e.raw);
        EXPECT_EQ(p.displayName(), e.name) << e.raw;
        EXPECT_EQ(p.iconName(), e.icon) << e.raw;
        EXPECT_EQ(p.capabilities(), e.caps) << e.raw;
        EXPECT_EQ(p.requiresAPIKey(), e.requiresKey) << e.raw;
        EXPECT_EQ(p.configurable().has_value(), e.configurable) << e.raw;
        // supports() must agree with the capability list in both directions, so a capability
        // missing from the row has to answer false.
        for (Capability c : {Capability::llm, Capability::transcription})
            EXPECT_EQ(p.supports(c), e.caps.contains(c)) << e.raw;
        EXPECT_EQ(AIProvider::fromRawValue(e.raw), p);
    }
}

TEST(AIProvider, RawValueLookupIsExact)
{
    // There is no trimming, case folding or alias handling: "OpenAI" is a display name and "grok"
    // is no raw value, although CustomAIModel resolves that alias when it reads its stored text.
    for (const char* text : {"OpenAI", "", " openai", "grok", "Orvix"})
        EXPECT_EQ(AIProvider::fromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
    EXPECT_EQ(AIProvider::fromRawValue(u"openai-compatible"), AIProvider::openaiCompatible);

    EXPECT_EQ(decodeJson<AIProvider>(R"("deepgram")"), AIProvider::deepgram);
    try {
        // Decoding applies the same exact lookup but reports a miss by throwing, where
        // fromRawValue returns an empty optional.
        decodeJson<AIProvider>(R"("grok")");
        FAIL() << "\"grok\" decoded";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind, DecodingError::Kind::dataCorrupted);
    }
    EXPECT_EQ(encodeJson(AIProvider(AIProvider::onDeviceLanguageModel)), R"("apple-intelligence")");
}

TEST(AIProvider, SubsetsAreVocabulariesOfTheirOwn)
{
    // The order differs from the catalogue: here deepgram and elevenlabs come before groq and
    // cerebras, so this list cannot be replaced by filtering allCases().
    EXPECT_EQ(raws(AIProvider::Configurable::allCases()),
        QStringList({"openai", "openai-compatible", "anthropic", "google", "openrouter", "deepgram", "elevenlabs",
            "groq", "cerebras"}));
    EXPECT_EQ(raws(AIProvider::Transcription::allCases()),
        QStringList({"openai", "deepgram", "elevenlabs", "nvidia", "groq"}));
    EXPECT_EQ(raws(AIProvider::LLM::allCases()),
        QStringList({"openai", "openai-compatible", "anthropic", "google", "openrouter", "kimi", "deepseek", "groq",
            "cerebras"}));
    // Having a capability does not put a provider in the matching vocabulary. "orvix" can
    // transcribe and "apple-intelligence" is a language-model provider, and the capability lists
    // below include them, yet the nested types reject both.
    EXPECT_EQ(AIProvider::Transcription::fromRawValue(u"orvix"), std::nullopt);
    EXPECT_EQ(AIProvider::LLM::fromRawValue(u"apple-intelligence"), std::nullopt);

    // These lists follow the catalogue's order, so groq precedes elevenlabs here but comes last in
    // the Transcription vocabulary.
    EXPECT_EQ(raws(AIProvider::providers(Capability::transcription)),
        QStringList({"openai", "groq", "elevenlabs", "deepgram", "orvix", "nvidia"}));
    EXPECT_EQ(raws(AIProvider::providers(Capability::llm)),
        QStringList({"apple-intelligence", "openai", "openai-compatible", "anthropic", "google", "openrouter", "kimi",
            "deepseek", "groq", "cerebras"}));
}

TEST(AIProvider, ConfigurableConvertsBothWays)
{
    for (const AIProvider::Configurable c : AIProvider::Configurable::allCases()) {
        const auto provider = c.toAIProvider();
        // The conversion returns an optional, so it must be known to hold a value before the
        // comparisons dereference it. Going back through configurable() must return the starting
        // case.
        ASSERT_TRUE(provider.has_value()) << c.rawValue().toStdString();
        EXPECT_EQ(provider->configurable(), c);
        EXPECT_EQ(c.displayName(), provider->displayName());
        EXPECT_EQ(c.iconName(), provider->iconName());
        EXPECT_EQ(c.capabilities(), provider->capabilities());
    }
    EXPECT_EQ(AIProvider::Configurable(AIProvider::Configurable::openaiCompatible).iconName(), "openai-icon");
}
