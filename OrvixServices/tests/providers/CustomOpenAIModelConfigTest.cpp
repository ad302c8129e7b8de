/*
 * Checks how the settings of a custom OpenAI-compatible endpoint become a usable configuration, in
 * three layers. The config tests cover pure derivation from a base URL: endpoint paths, output
 * mode and authentication header. The preference tests cover a per-endpoint mode kept in the
 * settings under a normalised key. The resolver tests put both together: stored model records are
 * filtered, their tokens are looked up in a fake keychain, a stored mode overrides the inferred
 * one, and a list of model ids with tokens is kept up to date in the settings.
 */
#include "providers/CustomOpenAIModelConfig.h"
#include "providers/CustomOpenAIModelResolver.h"

#include "FakeSecretStore.h"
#include "TestSupport.h"
#include "providers/CustomAIModel.h"
#include "schema/AppSchema6.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/FileUserDefaults.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Goes through the same factory that the resolver's results are compared with. Leaving mode out
// lets the host decide it.
CustomOpenAIModelConfig endpointConfig(const char* url, std::optional<QString> header = std::nullopt,
    std::optional<QString> key = std::nullopt, std::optional<StructuredOutputMode> mode = std::nullopt)
{
    return CustomOpenAIModelConfig::make(QUrl(QString::fromUtf8(url)), std::move(header), std::move(key), mode);
}

} // namespace

TEST(CustomOpenAIModelConfig, AddsOneVersionSegmentToEndpointPaths)
{
    // The added segment is dropped only where the whole path is already /v1, with or without a
    // final slash. A /v1 at the end of a longer path is treated as part of the base, so /api/v1
    // becomes /api/v1/v1/responses.
    const struct {
        const char* base;
        const char* responses;
        const char* chat;
    } cases[] = {
        {"https://api.example.com", "https://api.example.com/v1/responses",
            "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/", "https://api.example.com/v1/responses",
            "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1", "https://api.example.com/v1/responses",
            "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1/", "https://api.example.com/v1/responses",
            "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/api/v1", "https://api.example.com/api/v1/v1/responses",
            "https://api.example.com/api/v1/v1/chat/completions"},
        {"http://localhost:11434/ollama", "http://localhost:11434/ollama/v1/responses",
            "http://localhost:11434/ollama/v1/chat/completions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const CustomOpenAIModelConfig config = endpointConfig(c.base);
        EXPECT_EQ(config.responsesEndpoint().toString(), QString::fromUtf8(c.responses));
        EXPECT_EQ(config.chatCompletionsEndpoint().toString(), QString::fromUtf8(c.chat));
    }
}

TEST(CustomOpenAIModelConfig, InfersTheStructuredOutputModeFromTheHost)
{
    using Mode = StructuredOutputMode;
    // Chat completions is the fallback for unknown hosts and for URLs without a host. The host
    // cerebras.openai.com gets it too, so belonging to openai.com is not enough to select the
    // responses mode.
    const struct {
        const char* base;
        Mode mode;
    } cases[] = {
        {"https://api.groq.com/openai/v1", Mode::openAIChatCompletions},
        {"https://api.openai.com/v1", Mode::openAIResponses},
        {"https://cerebras.openai.com", Mode::openAIChatCompletions},
        {"https://api.fireworks.ai/inference", Mode::openAIChatCompletions},
        {"https://llm.example.com", Mode::openAIChatCompletions},
        {"/no/host", Mode::openAIChatCompletions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(endpointConfig(c.base).structuredOutputMode, c.mode);
    }
    // An explicit mode beats the host, which would have given openAIResponses here.
    EXPECT_EQ(endpointConfig("https://api.openai.com", {}, {}, Mode::jsonObjectOnly).structuredOutputMode,
        Mode::jsonObjectOnly);
    EXPECT_TRUE(endpointConfig("https://API.Cerebras.ai").isCerebrasEndpoint());
    // The word stands in the path and there is no host, so it does not count. Only the host is
    // considered, in any letter case.
    EXPECT_FALSE(endpointConfig("/cerebras").isCerebrasEndpoint());
    // Raw values are matched with their exact case, so a capital first letter gives no mode at
    // all.
    EXPECT_EQ(StructuredOutputMode::fromRawValue(QStringLiteral("OpenAIResponses")), std::nullopt);
}

TEST(CustomOpenAIModelConfig, SendsTheKeyUnderTheRightHeaderOnlyWhereItMayGo)
{
    // The last two fields are the expected header name and value. They are absent together
    // whenever no key is to be sent, so a caller cannot end up with a name but no value.
    const struct {
        const char* what;
        const char* base;
        std::optional<QString> header;
        std::optional<QString> key;
        std::optional<QString> name;
        std::optional<QString> value;
    } cases[] = {
        {"no key", "https://llm.example.com", QStringLiteral("X-Key"), std::nullopt, std::nullopt, std::nullopt},
        {"an empty key", "https://llm.example.com", QStringLiteral("X-Key"), QString(), std::nullopt, std::nullopt},
        {"no header name", "https://llm.example.com", std::nullopt, QStringLiteral(" k "),
            QStringLiteral("Authorization"), QStringLiteral("Bearer  k ")},
        {"a blank header name", "https://llm.example.com", QStringLiteral("   "), QStringLiteral("k"),
            QStringLiteral("Authorization"), QStringLiteral("Bearer k")},
        {"authorization in capitals", "https://llm.example.com", QStringLiteral("AUTHORIZATION"), QStringLiteral("k"),
            QStringLiteral("AUTHORIZATION"), QStringLiteral("Bearer k")},
        {"a custom header, trimmed, with the bare key", "https://llm.example.com", QStringLiteral(" api-key "),
            QStringLiteral("k"), QStringLiteral("api-key"), QStringLiteral("k")},
        {"plain http to this machine", "http://127.0.0.1:8080", std::nullopt, QStringLiteral("k"),
            QStringLiteral("Authorization"), QStringLiteral("Bearer k")},
        {"plain http to another machine gets no key", "http://llm.example.com", std::nullopt, QStringLiteral("k"),
            std::nullopt, std::nullopt},
        {"a header name that is no HTTP token gets no key", "https://llm.example.com", QStringLiteral("X Key:"),
            QStringLiteral("k"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CustomOpenAIModelConfig config = endpointConfig(c.base, c.header, c.key);
        // The Bearer prefix depends on the name being Authorization in any letter case, and the
        // configured spelling is kept. Any other name carries the bare key.
        EXPECT_EQ(config.authHeaderNameOrDefault(), c.name);
        EXPECT_EQ(config.authHeaderValue(), c.value);
    }
}

TEST(CustomOpenAIEndpointPreferenceStore, KeepsOneModePerNormalisedEndpointInTheSettingsFile)
{
    using namespace CustomOpenAIEndpointPreferenceStore;
    // The parts are scheme, host, port and path, joined by "|". Scheme and host are lowercased,
    // outer slashes are stripped from the path, and a missing scheme counts as https. An absent
    // port or path adds no part, but an empty host keeps its place, hence the double bar in
    // "https||local/path".
    const struct {
        const char* url;
        const char* key;
    } keys[] = {
        {"HTTPS://API.Example.COM/v1/", "https|api.example.com|v1"},
        {"https://api.example.com:8443//v1", "https|api.example.com|8443|v1"},
        {"//api.example.com/", "https|api.example.com"},
        {"/local/path", "https||local/path"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(normalizedBaseURLKey(QUrl(QString::fromUtf8(k.url))), QString::fromUtf8(k.key)) << k.url;

    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("group.json"));
    UbiquitousKeyValueStore cloud;
    {
        // The inner scope ends the first store's life before the same file is opened again, so the
        // later checks read what reached the disk and not what was in memory.
        FileUserDefaults defaults(path);
        Settings settings(defaults, cloud);
        setPreference(
            settings, StructuredOutputMode::jsonObjectOnly, QUrl(QStringLiteral("https://API.example.com/v1/")));
        setPreference(settings, StructuredOutputMode::unsupported, QUrl(QStringLiteral("https://other.example.com")));
        // Clearing an endpoint that has no entry must leave the others alone; the two entries
        // found after reopening confirm it.
        clearPreference(settings, QUrl(QStringLiteral("https://never.example.com")));
        EXPECT_EQ(preference(settings, QUrl(QStringLiteral("https://api.example.com/v1"))),
            StructuredOutputMode::jsonObjectOnly);
        // Another port or another path is another endpoint, so neither finds the mode stored for
        // /v1.
        EXPECT_EQ(preference(settings, QUrl(QStringLiteral("https://api.example.com:444/v1"))), std::nullopt);
        EXPECT_EQ(preference(settings, QUrl(QStringLiteral("https://api.example.com/v2"))), std::nullopt);
    }
    FileUserDefaults reopened(path);
    Settings settings(reopened, cloud);
    // Compares the raw stored map, which fixes the file format: normalised URL keys and the modes'
    // raw names. Changing either would orphan preferences that are already saved.
    EXPECT_EQ(settings.value(SettingsKeys::customOpenAIEndpointProtocolPreferences),
        (QHash<QString, QString>{{QStringLiteral("https|api.example.com|v1"), QStringLiteral("jsonObjectOnly")},
            {QStringLiteral("https|other.example.com"), QStringLiteral("unsupported")}}));
    clearPreference(settings, QUrl(QStringLiteral("https://api.example.com/v1")));
    EXPECT_EQ(preference(settings, QUrl(QStringLiteral("https://api.example.com/v1"))), std::nullopt);
    EXPECT_EQ(
        preference(settings, QUrl(QStringLiteral("https://other.example.com/"))), StructuredOutputMode::unsupported);

    // Replaces the whole map with a mode name that is not known. Such an entry reads as no
    // preference, so a settings file with an unexpected value still works.
    settings.setValue(SettingsKeys::customOpenAIEndpointProtocolPreferences,
        QHash<QString, QString>{{QStringLiteral("https|odd.example.com"), QStringLiteral("magic")}});
    EXPECT_EQ(preference(settings, QUrl(QStringLiteral("https://odd.example.com"))), std::nullopt);
}

namespace {

// Tokens are planted and resolved under this one service name; with two different names the
// resolver would find nothing.
const QString customTokenService = QStringLiteral("Orvix-Custom-OpenAI");

// Supplies an in-memory model container, settings and a fake keychain, which are the inputs of the
// resolver. Settings holds on to defaults and cloud, so both must stay declared before it.
class CustomOpenAIModelResolverFixture : public ::testing::Test {
protected:
    CustomOpenAIModelResolverFixture()
    {
        // Silences the resolver's own log category, as several tests provoke failures on purpose.
        // Filter rules apply to the whole process, so the destructor has to reset them for the
        // tests that follow.
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.CustomOpenAIModelResolver=false"));
    }
    ~CustomOpenAIModelResolverFixture() override { QLoggingCategory::setFilterRules(QString()); }

    // Stored records are not checked again: an older one may hold what validation refuses today.
    std::shared_ptr<CustomAIModel> addModel(const char* name, const char* baseURL,
        std::optional<QString> account = std::nullopt, std::optional<QString> header = std::nullopt)
    {
        // The active flag and the model type keep their defaults, which the resolver accepts.
        // Tests that want a rejected record change it through the returned pointer, after
        // insertion.
        auto model = std::make_shared<CustomAIModel>();
        model->setName(QString::fromUtf8(name));
        model->setProvider(AIProvider::Configurable::openaiCompatible);
        model->setModelId(QStringLiteral("m"));
        model->setCustomEndpointBaseURL(QString::fromUtf8(baseURL));
        model->setApiKeyKeychainKey(std::move(account));
        model->setCustomEndpointHeaderName(std::move(header));
        // Inserted into the same context that resolve() reads, so the record is visible without an
        // explicit save.
        container.mainContext().insert(model);
        return model;
    }
    static QString idOf(const std::shared_ptr<CustomAIModel>& model)
    {
        // The resolver's result and the list in the settings both use this form of the id,
        // uppercase and without braces. Any other spelling would miss the entry.
        return model->id().toString(QUuid::WithoutBraces).toUpper();
    }
    QHash<QString, CustomOpenAIModelConfig> resolve()
    {
        return CustomOpenAIModelResolver::resolveConfigs(
            container.mainContext(), keychain, customTokenService, settings);
    }
    // Returned as a set because the order of the stored list carries no meaning.
    QSet<QString> listedIds() const
    {
        const QStringList ids = settings.value(SettingsKeys::customOpenAIKeychainModelIds);
        return QSet<QString>(ids.begin(), ids.end());
    }

    store::ModelContainer container{AppSchema6::versioned(), store::ModelConfiguration::inMemory()};
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    FakeSecretStore keychain;
};

TEST_F(CustomOpenAIModelResolverFixture, ResolvesActiveCompatibleLanguageModelsWithTheirTokens)
{
    // Spaces around the URL and the header name are deliberate: the expected config below has both
    // trimmed.
    const auto synced = addModel(
        "Synced", "  https://llm.example.com/v1  ", QStringLiteral("synced-account"), QStringLiteral("  X-Api-Key "));
    keychain.put(QStringLiteral("synced-token"), QStringLiteral("synced-account"), customTokenService, true);
    // This token exists only as a device-only item, so resolving it also has to move it to a
    // synchronizable one.
    const auto moved = addModel("Moved", "https://api.groq.com/openai", QStringLiteral("device-account"));
    keychain.put(QStringLiteral("device-token"), QStringLiteral("device-account"), customTokenService, false);
    const auto keyless = addModel("Keyless", "http://localhost:1234");
    // This record and the next three each break one condition: active, language model, compatible
    // provider, non-blank URL. None of them may appear in the result, which leaves three of the
    // seven models.
    addModel("Inactive", "https://llm.example.com")->setIsActive(false);
    addModel("Speech", "https://llm.example.com")->setModelTypeRaw(QStringLiteral("transcription"));
    addModel("Other provider", "https://llm.example.com")->setProvider(AIProvider::Configurable::groq);
    addModel("Blank", "   ");
    // Starts the list with the one model that has no token, so the resolver has to remove that id
    // as well as add the other two.
    settings.setValue(SettingsKeys::customOpenAIKeychainModelIds, QStringList{idOf(keyless)});

    const QHash<QString, CustomOpenAIModelConfig> configs = resolve();
    ASSERT_EQ(configs.size(), 3);
    EXPECT_EQ(configs.value(idOf(synced)),
        endpointConfig("https://llm.example.com/v1", QStringLiteral("X-Api-Key"), QStringLiteral("synced-token")));
    EXPECT_EQ(
        configs.value(idOf(moved)), endpointConfig("https://api.groq.com/openai", {}, QStringLiteral("device-token")));
    EXPECT_EQ(configs.value(idOf(keyless)), endpointConfig("http://localhost:1234"));

    // The move is complete: the synchronizable item holds the token and the device-only one is
    // gone. The API key manager's load, by contrast, leaves device-only items where they are.
    EXPECT_EQ(
        keychain.item(QStringLiteral("device-account"), customTokenService, true), QStringLiteral("device-token"));
    EXPECT_EQ(keychain.item(QStringLiteral("device-account"), customTokenService, false), std::nullopt);
    EXPECT_EQ(listedIds(), (QSet<QString>{idOf(synced), idOf(moved)}));
}

TEST_F(CustomOpenAIModelResolverFixture, KeepsTheDeviceOnlyTokenWhenItCannotBeMoved)
{
    const auto model = addModel("Stuck", "https://llm.example.com", QStringLiteral("account"));
    keychain.put(QStringLiteral("token"), QStringLiteral("account"), customTokenService, false);
    keychain.failStores = true;
    // The token is used even though moving it failed, so a keychain that refuses writes does not
    // stop the model from working.
    EXPECT_EQ(resolve().value(idOf(model)).apiKey, QStringLiteral("token"));
    // The old item may be deleted only after the new one is stored; otherwise this failure would
    // lose the token.
    EXPECT_EQ(keychain.item(QStringLiteral("account"), customTokenService, false), QStringLiteral("token"));
    EXPECT_EQ(listedIds(), QSet<QString>{idOf(model)});
}

TEST_F(CustomOpenAIModelResolverFixture, SendsNoTokenToAnAddressThatMayNotReceiveOne)
{
    // The two records are refused for different reasons: plain http to another machine, and a
    // header name with a space in it. Both tokens do exist in the keychain, so their absence from
    // the configs is the resolver's decision.
    const auto remote = addModel("Remote plain http", "http://llm.example.com/v1", QStringLiteral("remote-account"));
    const auto badHeader
        = addModel("Bad header", "https://llm.example.com", QStringLiteral("header-account"), QStringLiteral("X Key"));
    keychain.put(QStringLiteral("secret"), QStringLiteral("remote-account"), customTokenService, true);
    keychain.put(QStringLiteral("secret"), QStringLiteral("header-account"), customTokenService, true);
    settings.setValue(SettingsKeys::customOpenAIKeychainModelIds, QStringList{idOf(remote)});

    const QHash<QString, CustomOpenAIModelConfig> configs = resolve();
    EXPECT_EQ(configs.value(idOf(remote)).apiKey, std::nullopt);
    EXPECT_EQ(configs.value(idOf(badHeader)).apiKey, std::nullopt);
    EXPECT_TRUE(keychain.calls.isEmpty()) << "their tokens are not even read";
    // Only the first id was listed beforehand. It stays and the second is not added, because
    // without a read the resolver has learned nothing about either token.
    EXPECT_EQ(listedIds(), QSet<QString>{idOf(remote)}) << "the record of stored tokens stays as it was";
}

TEST_F(CustomOpenAIModelResolverFixture, LeavesTheListAloneWhenTheKeychainCannotTell)
{
    // The space in the host makes the URL invalid, so this record yields no config. Its id stays
    // listed all the same.
    const auto unparsable = addModel("Unparsable", "https://bad host/");
    const auto locked = addModel("Locked", "https://llm.example.com", QStringLiteral("account"));
    const auto keyless = addModel("Keyless", "https://llm.example.com");
    // All three ids start out listed, so each one that is missing afterwards was removed by the
    // resolver.
    settings.setValue(
        SettingsKeys::customOpenAIKeychainModelIds, QStringList{idOf(unparsable), idOf(locked), idOf(keyless)});
    // A locked keychain cannot say whether the token exists. Removing the id now would record a
    // token as gone that may be readable after unlocking.
    keychain.locked = true;

    const QHash<QString, CustomOpenAIModelConfig> configs = resolve();
    EXPECT_FALSE(configs.contains(idOf(unparsable)));
    EXPECT_EQ(configs.value(idOf(locked)).apiKey, std::nullopt);
    // The third model has no keychain account, so it can be dropped from the list without asking
    // the keychain.
    EXPECT_EQ(listedIds(), (QSet<QString>{idOf(unparsable), idOf(locked)})) << "only the model without a key leaves";
}

TEST_F(CustomOpenAIModelResolverFixture, AStoredModeWinsAndAnUnchangedListIsNotWrittenAgain)
{
    const auto first = addModel("First", "https://api.openai.com/v1");
    // Differs from the first URL in scheme case and a final slash. Both normalise to
    // "https|api.openai.com|v1", so one stored preference serves both models.
    const auto second = addModel("Second", "HTTPS://api.openai.com/v1/");
    // The host alone would give openAIResponses, so finding jsonObjectOnly below shows that the
    // stored mode won.
    CustomOpenAIEndpointPreferenceStore::setPreference(
        settings, StructuredOutputMode::jsonObjectOnly, QUrl(QStringLiteral("https://api.openai.com/v1")));
    int listWrites = 0;
    // Counts changes to the id list alone, ignoring other settings.
    QObject::connect(&defaults, &UserDefaults::valueChanged,
        [&](const QString& key) { listWrites += key == QLatin1StringView("customOpenAIKeychainModelIds") ? 1 : 0; });
    settings.setValue(SettingsKeys::customOpenAIKeychainModelIds, QStringList{idOf(first)});
    // Setting up the list may itself have been counted, so the counter restarts here.
    listWrites = 0;

    // Neither model has a token. The first pass empties the list, which is one write; the second
    // finds it already empty and must write nothing, or every resolve would notify listeners for
    // no reason.
    for (int call = 0; call < 2; ++call) {
        const QHash<QString, CustomOpenAIModelConfig> configs = resolve();
        EXPECT_EQ(configs.value(idOf(first)).structuredOutputMode, StructuredOutputMode::jsonObjectOnly);
        EXPECT_EQ(configs.value(idOf(second)).structuredOutputMode, StructuredOutputMode::jsonObjectOnly);
    }
    EXPECT_EQ(listWrites, 1);
    EXPECT_TRUE(listedIds().isEmpty());
    // This overload gets neither a model context nor settings, so there are no records to resolve
    // and the result is empty.
    EXPECT_TRUE(CustomOpenAIModelResolver::resolveConfigs(keychain, customTokenService).isEmpty());
}

} // namespace
