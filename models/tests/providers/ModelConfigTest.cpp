/*
 * Checks the stored choice of a model: its defaults, how its access text is read, equality, the
 * search for the chosen model in a list, and its JSON form. The access type is kept as raw text
 * and interpreted on reading, so text that is not recognised survives a round trip while it
 * behaves as server mediated. The search depends on that interpretation, on the id and provider,
 * on the custom id if there is one, and on the order of the list.
 */
#include "providers/ModelConfig.h"
#include "providers/AIModel.h"

#include <gtest/gtest.h>

using namespace orvix;
using Access = ModelAccessType;

namespace {

// Without the last argument the model has no custom id, which findModel treats differently from
// having one.
LLMModel languageModel(QString id, AIProvider provider, Access access, std::optional<QString> custom = {})
{
    return LLMModel{.id = std::move(id),
        .displayName = QStringLiteral("M"),
        .provider = provider,
        .accessType = access,
        .customModelId = std::move(custom)};
}

TranscriptionModel speechModel(QString id, AIProvider provider, Access access)
{
    return TranscriptionModel{
        .id = std::move(id), .displayName = QStringLiteral("S"), .provider = provider, .accessType = access};
}

// The constructor takes an access type, so the raw text is set afterwards; that is the way to get
// text such as "Direct" that matches no access type.
ModelConfig withRaw(QString raw)
{
    ModelConfig config(QStringLiteral("gpt-4o"), QStringLiteral("openai"), Access::direct);
    config.accessTypeRaw = std::move(raw);
    return config;
}

} // namespace

TEST(ModelConfig, DefaultsAndAccessTypeReading)
{
    const ModelConfig config;
    EXPECT_EQ(config.modelId, "cerebras/gpt-oss-120b");
    EXPECT_EQ(config.providerId, "cerebras");
    EXPECT_EQ(config.accessTypeRaw, "server_mediated");
    EXPECT_FALSE(config.customModelId);
    EXPECT_EQ(ModelConfig::defaultLLMModel(), config);
    EXPECT_EQ(ModelConfig::defaultSTTModel().modelId, "openai/gpt-4o-mini-transcribe");

    struct Case {
        const char* raw;
        Access expected;
    };
    // Only the exact texts are recognised. A capital letter, an empty text or a hyphen in place of
    // the underscore falls back to server mediated, with no error.
    const Case cases[] = {{"direct", Access::direct}, {"local", Access::local},
        {"server_mediated", Access::serverMediated}, {"Direct", Access::serverMediated}, {"", Access::serverMediated},
        {"server-mediated", Access::serverMediated}};
    for (const Case& c : cases)
        EXPECT_EQ(withRaw(c.raw).accessType(), c.expected) << c.raw;

    // Setting the access type replaces the unrecognised text, which is otherwise left alone.
    ModelConfig changed = withRaw("Direct");
    changed.setAccessType(Access::local);
    EXPECT_EQ(changed.accessTypeRaw, "local");
}

TEST(ModelConfig, UnknownAccessTextEqualsServerMediatedButIsKept)
{
    const ModelConfig unknown = withRaw("Direct");
    const ModelConfig server = withRaw("server_mediated");
    // Equality and hash have to use the access type as read, not the raw text. If one used the raw
    // text and the other did not, two equal configurations could land in different hash buckets.
    EXPECT_EQ(unknown, server);
    EXPECT_EQ(qHash(unknown), qHash(server));
    EXPECT_NE(unknown, withRaw("direct"));
    // Encoding writes the raw text, so reading and saving a configuration does not turn "Direct"
    // into "server_mediated".
    EXPECT_EQ(toJson(unknown).toObject().value("accessTypeRaw").toString(), "Direct");
    EXPECT_EQ(fromJson<ModelConfig>(toJson(unknown)).accessTypeRaw, "Direct");

    ModelConfig custom = withRaw("direct");
    custom.customModelId = "A";
    EXPECT_NE(custom, withRaw("direct"));
    EXPECT_NE(qHash(custom), qHash(withRaw("direct")));
}

TEST(ModelConfig, FindModel)
{
    // All four share id and provider; only access type, custom id and position tell them apart.
    const QList<AIModel> models{
        languageModel("gpt-4o", AIProvider::openai, Access::serverMediated),
        languageModel("gpt-4o", AIProvider::openai, Access::direct, QStringLiteral("C1")),
        languageModel("gpt-4o", AIProvider::openai, Access::direct),
        languageModel("gpt-4o", AIProvider::openai, Access::direct, QStringLiteral("C2")),
    };
    EXPECT_EQ(withRaw("direct").findModel(models), models[1]); // custom found too without a custom id
    // An empty access text reads as server mediated, so the first entry matches.
    EXPECT_EQ(withRaw("").findModel(models), models[0]);
    ModelConfig c2 = withRaw("direct");
    c2.customModelId = "C2";
    EXPECT_EQ(c2.findModel(models), models[3]);
    c2.customModelId = "C3";
    // Once a custom id is set it must match exactly. C3 is not in the list, and there is no
    // fallback to the plain entry or to another custom one, as the next line shows too.
    EXPECT_FALSE(c2.findModel(models));
    EXPECT_FALSE(c2.findModel({languageModel("gpt-4o", AIProvider::openai, Access::direct)}));
    // Access, list content, id and provider are each varied in turn; ids are compared with exact
    // case, so "GPT-4o" finds nothing.
    EXPECT_FALSE(withRaw("local").findModel(models));
    EXPECT_FALSE(withRaw("direct").findModel({}));
    EXPECT_FALSE(ModelConfig(QStringLiteral("GPT-4o"), QStringLiteral("openai"), Access::direct).findModel(models));
    EXPECT_FALSE(ModelConfig(QStringLiteral("gpt-4o"), QStringLiteral("groq"), Access::direct).findModel(models));

    // The first match decides, even when it is a speech model.
    const QList<AIModel> mixed{speechModel("gpt-4o", AIProvider::openai, Access::direct),
        languageModel("gpt-4o", AIProvider::openai, Access::direct)};
    EXPECT_TRUE(withRaw("direct").findModel(mixed)->isTranscription());
    // findLLMModel does not look past the speech model to the language model behind it; it yields
    // nothing. With the speech entry gone, the next line finds the language model.
    EXPECT_FALSE(withRaw("direct").findLLMModel(mixed));
    EXPECT_EQ(withRaw("direct").findLLMModel({mixed[1]})->id, "gpt-4o");

    const AIModel chosen = models[3];
    // A configuration made from a model carries its custom id. Were C2 lost, the search would stop
    // at models[1], the first direct entry.
    EXPECT_EQ(ModelConfig(chosen).findModel(models), chosen);

    // A stored on-device choice of a retired model finds the model that stands in for it, and keeps its text.
    const QList<AIModel> local{speechModel("openai/whisper-base.en", AIProvider::onDeviceSpeech, Access::local)};
    const ModelConfig parakeet(
        QStringLiteral("FluidInference/parakeet-tdt-0.6b-v2-coreml"), QStringLiteral("nvidia"), Access::local);
    EXPECT_EQ(parakeet.findModel(local), local[0]);
    EXPECT_EQ(parakeet.modelId, "FluidInference/parakeet-tdt-0.6b-v2-coreml");
    EXPECT_FALSE(ModelConfig(
        QStringLiteral("FluidInference/parakeet-tdt-0.6b-v2-coreml"), QStringLiteral("nvidia"), Access::direct)
                     .findModel({speechModel("openai/whisper-base.en", AIProvider::onDeviceSpeech, Access::direct)}));
}

TEST(ModelConfig, Json)
{
    // An unset custom id is left out of the JSON, not written as null.
    EXPECT_EQ(encodeJson(ModelConfig()),
        R"({"accessTypeRaw":"server_mediated","modelId":"cerebras/gpt-oss-120b","providerId":"cerebras"})");
    // Reading accepts an explicit null for the custom id and treats it like an absent key.
    const auto decoded = decodeJson<ModelConfig>(
        R"({"modelId":"cerebras/gpt-oss-120b","providerId":"cerebras","accessTypeRaw":"direct","customModelId":null})");
    EXPECT_FALSE(decoded.customModelId);
    EXPECT_EQ(decoded.accessType(), Access::direct);

    struct Case {
        const char* json;
        DecodingError::Kind kind;
    };
    // The access text is required even though unknown text is tolerated: absence and a wrong type
    // both throw. The custom id may be absent or null, but not a number.
    const Case cases[] = {
        {R"({"modelId":"m","providerId":"p"})", DecodingError::Kind::keyNotFound},
        {R"({"modelId":"m","providerId":"p","accessTypeRaw":1})", DecodingError::Kind::typeMismatch},
        {R"({"modelId":"m","providerId":"p","accessTypeRaw":"direct","customModelId":5})",
            DecodingError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        try {
            decodeJson<ModelConfig>(c.json);
            ADD_FAILURE() << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, c.kind) << c.json;
        }
    }
}
