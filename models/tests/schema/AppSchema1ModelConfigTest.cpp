/*
 * Checks the model configuration of the first schema version, which stores the access type as free
 * text. Reading maps that text to one of three values, while equality, hashing and coding work on
 * the text itself. The tests follow a configuration through reading, writing back, conversion from
 * and to the shared type, and JSON.
 */
#include "schema/AppSchema1ModelConfig.h"
#include "CodingTestSupport.h"
#include "providers/LLMModel.h"
#include "providers/ModelConfig.h"

#include <gtest/gtest.h>

using namespace orvix;
using V1Config = AppSchema1::ModelConfig;

namespace {
// Model and provider are fixed, so two results differ in nothing but the access text.
V1Config v1ConfigWithAccess(const char* raw)
{
    return V1Config(QStringLiteral("whisper-1"), QStringLiteral("openai"), QString::fromUtf8(raw));
}
} // namespace

TEST(AppSchema1ModelConfig, AccessTextReadsAndConvertsByExactText)
{
    // The match is exact and case-sensitive. Text that is not one of the three raw values, the
    // empty one included, reads as serverMediated.
    const struct {
        const char* stored;
        ModelAccessType::Value reads;
    } cases[] = {
        {"server_mediated", ModelAccessType::serverMediated},
        {"direct", ModelAccessType::direct},
        {"local", ModelAccessType::local},
        {"Local", ModelAccessType::serverMediated},
        {"LOCAL", ModelAccessType::serverMediated},
        {"", ModelAccessType::serverMediated},
        {"server-mediated", ModelAccessType::serverMediated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const V1Config config = v1ConfigWithAccess(c.stored);
        EXPECT_EQ(config.accessType(), c.reads);
        EXPECT_EQ(config.accessTypeRaw, c.stored) << "the stored text is kept as it was";

        const ModelConfig shared = config.toSharedModelConfig();
        EXPECT_EQ(shared.modelId, "whisper-1");
        EXPECT_EQ(shared.providerId, "openai");
        EXPECT_EQ(shared.customModelId, std::nullopt);
        // Conversion to the shared type writes the value as it was read, not as it was stored:
        // "Local" arrives as "server_mediated".
        EXPECT_EQ(shared.accessTypeRaw, ModelAccessType(c.reads).rawValue());

        // Writing the access type back stores one of the three raw values.
        V1Config rewritten = config;
        // Looks like a no-op but normalises the text: a stored "LOCAL" reads as serverMediated and
        // is written back as "server_mediated".
        rewritten.setAccessType(rewritten.accessType());
        EXPECT_EQ(rewritten.accessTypeRaw, ModelAccessType(c.reads).rawValue());
    }
    // Both read as serverMediated and still differ, so comparing configurations is stricter than
    // comparing their access types.
    EXPECT_NE(v1ConfigWithAccess("unknown"), v1ConfigWithAccess("server_mediated"))
        << "equality compares the stored text";
    // Different values may share a hash in general; this pair shows that the access text takes
    // part in it.
    EXPECT_NE(qHash(v1ConfigWithAccess("direct")), qHash(v1ConfigWithAccess("local")));
    EXPECT_EQ(qHash(v1ConfigWithAccess("direct")), qHash(v1ConfigWithAccess("direct")));
}

TEST(AppSchema1ModelConfig, ConstructionAndDefaults)
{
    EXPECT_EQ(V1Config(), V1Config::defaultLLMModel());
    EXPECT_EQ(V1Config::defaultLLMModel(), V1Config("cerebras/gpt-oss-120b", "cerebras", "server_mediated"));
    EXPECT_EQ(V1Config::defaultSTTModel(), V1Config("openai/gpt-4o-mini-transcribe", "openai", "server_mediated"));

    EXPECT_EQ(V1Config("m", "groq", ModelAccessType::local), V1Config("m", "groq", "local"));

    ModelConfig shared("gpt-4o", "openai", ModelAccessType::direct, QStringLiteral("custom-1"));
    // Set directly, because the constructor takes an enum value and could not produce unknown
    // text. In this direction the text is carried over without being normalised.
    shared.accessTypeRaw = QStringLiteral("sideways");
    EXPECT_EQ(V1Config(shared), V1Config("gpt-4o", "openai", "sideways"))
        << "the custom model id is dropped, the access text kept";

    const LLMModel model{.id = QStringLiteral("claude"),
        .displayName = QStringLiteral("Claude"),
        .provider = AIProvider::anthropic,
        .accessType = ModelAccessType::direct};
    // The display name has no place in this version; id, provider and access type are what is
    // kept.
    EXPECT_EQ(V1Config(model), V1Config("claude", "anthropic", "direct"));
}

TEST(AppSchema1ModelConfig, CodedForm)
{
    // Unknown access text decodes without an error, and a key this version does not have is
    // skipped, so it is missing when the object is written again.
    const V1Config config = fromJson<V1Config>(test::jsonObject(
        R"({"modelId": "m", "providerId": "p", "accessTypeRaw": "elsewhere", "customModelId": "ignored"})"));
    EXPECT_EQ(config, V1Config("m", "p", "elsewhere"));
    EXPECT_EQ(toJson(config).toObject(),
        test::jsonObject(R"({"modelId": "m", "providerId": "p", "accessTypeRaw": "elsewhere"})"));
    // Each key is required, and the error tells a missing key from a null and from a wrong type. A
    // missing access text fails, although unknown text is accepted.
    test::expectDecodingFailures<V1Config>({
        {R"({"modelId": "m", "providerId": "p"})", DecodingError::Kind::keyNotFound, "accessTypeRaw"},
        {R"({"modelId": "m", "accessTypeRaw": "direct"})", DecodingError::Kind::keyNotFound, "providerId"},
        {R"({"modelId": null, "providerId": "p", "accessTypeRaw": "direct"})", DecodingError::Kind::valueNotFound,
            "modelId"},
        {R"({"modelId": 4, "providerId": "p", "accessTypeRaw": "direct"})", DecodingError::Kind::typeMismatch,
            "modelId"},
    });
}
