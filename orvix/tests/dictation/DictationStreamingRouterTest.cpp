/*
 * Checks which streaming session a router builds for a dictation mode: a local on-device one, a
 * realtime one through a provider's own key, a realtime one through the backend, or none. The
 * router runs against in-memory settings, fake local services and scripted realtime clients that
 * log what was asked of them. Tests build a mode, hand it to makeSession, and either compare a
 * one-line summary of the result or start the session to see when credentials matter. The summary
 * is read from logs that keep growing, so a fixture serves for one realtime summary.
 */
#include "dictation/DictationStreamingRouter.h"
#include "TestSupport.h"
#include "dictation/FakeLocalStreamingService.h"
#include "dictation/ScriptedRealtimeClient.h"
#include "modes/TranscriptionMode.h"
#include "providers/APIKeyManager.h"
#include "realtime/DirectRealtimeTranscriptionService.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A provider service streaming the listed models, which records the clients it makes.
class RouterRealtimeProvider final : public DirectRealtimeTranscriptionProviding {
public:
    explicit RouterRealtimeProvider(QStringList models) : m_models(std::move(models)) { }
    // Grows by one model id per client made and is never cleared; describe() only looks at whether
    // it is empty, to tell which provider was used.
    QStringList madeFor;
    bool supportsDirectRealtime(const QString& model) const override { return m_models.contains(model); }
    std::unique_ptr<DirectRealtimeTranscriptionClient> makeDirectRealtimeClient(const QString& model) override
    {
        madeFor.append(model);
        return std::make_unique<test::ScriptedRealtimeClient>();
    }

private:
    QStringList m_models;
};

// An in-memory key store. Tests write to the keys hash directly, because the store, update, delete
// and clear calls accept their arguments and change nothing.
class RouterProviderKeys final : public APIKeyManaging {
public:
    QHash<AIProvider::Configurable, QString> keys;
    std::optional<QString> getAPIKey(AIProvider::Configurable provider) const override
    {
        const auto found = keys.constFind(provider);
        // A missing provider gives nullopt, while a key stored as an empty string still comes back
        // as a present value. The explicit optional gives both branches of the conditional a
        // common type.
        return found == keys.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    bool hasAPIKey(AIProvider::Configurable provider) const override { return keys.contains(provider); }
    void loadAPIKeysFromKeychain() override { }
    // The co_return is what makes this body a coroutine, so callers can await it although there is
    // nothing to load.
    QCoro::Task<> loadAPIKeysFromKeychainAsync() override { co_return; }
    QList<AIProvider::Configurable> getAvailableAPIKeyTypes() const override { return keys.keys(); }
    void updateAPIKey(const std::optional<QString>&, AIProvider::Configurable) override { }
    bool storeAPIKey(const QString&, AIProvider::Configurable) override { return true; }
    bool deleteAPIKey(AIProvider::Configurable) override { return true; }
    bool clearAllAPIKeys() override { return true; }
    QVariantHash getDebugInfo() const override { return {}; }
};

// Members are built in declaration order and destroyed in reverse, so the router must stay last:
// it is given the members above it. Its callbacks capture this, so a fixture must stay where it
// was built and not be copied or moved.
struct RouterFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    RouterRealtimeProvider openai{{"gpt-4o-transcribe", "gpt-4o-mini-transcribe"}};
    RouterRealtimeProvider deepgram{{"nova-3", "nova-2"}};
    RouterRealtimeProvider elevenlabs{{"scribe_v1"}};
    DirectRealtimeTranscriptionService realtime{{.openai = &openai, .deepgram = &deepgram, .elevenlabs = &elevenlabs}};
    RouterProviderKeys keys;
    test::FakeLocalStreamingService single;
    test::FakeLocalStreamingService separated;
    DictationLocalStreamingCoordinator local{single, separated, {}};
    // Read through the router's callbacks when they are called, so a test can flip this or
    // signedIn after construction and the router sees the new value.
    bool hardware = true;
    bool signedIn = true;
    QStringList backendClients;
    DictationStreamingRouter router{DictationStreamingRouter::Dependencies{.settings = settings,
        .realtimeService = realtime,
        .apiKeys = keys,
        .localCoordinator = local,
        .backendClientFactory =
            [this](const QString& providerId) {
                backendClients.append(providerId);
                return std::make_shared<test::ScriptedRealtimeClient>();
            },
        .authoritativeFinalizerFactory = {},
        .authenticationProvider = [this] { return signedIn; },
        .supportsOnDeviceModels = [this] { return hardware; },
        .realtimeSetup = {.debugAudioCaptureFactory = [] { return nullptr; }, .coordinatorOptions = {}}}};

    // Access, provider and model go in as raw strings, which lets tests feed unknown, empty or
    // oddly cased values. The defaults give a streaming English mode without speaker
    // identification.
    std::shared_ptr<TranscriptionMode> mode(QString access, QString provider, QString model, bool streaming = true,
        bool speakers = false, std::optional<QString> language = QStringLiteral("en"))
    {
        ModelConfig config;
        config.modelId = std::move(model);
        config.providerId = std::move(provider);
        config.accessTypeRaw = std::move(access);
        return TranscriptionMode::make({.name = QStringLiteral("Streaming"),
            .identifySpeakers = speakers,
            .sttModelConfig = config,
            .enableStreaming = streaming,
            .language = std::move(language)});
    }
    // What the router made, in a line: "none", "local …" or "realtime …" with the engine that made the client.
    QString describe(const std::shared_ptr<DictationStreamingSession>& session) const
    {
        if (!session)
            return QStringLiteral("none");
        // A local session returns here, before the client logs are read, so it can be described
        // even on a fixture that has already made a realtime session.
        if (const auto* l = dynamic_cast<const LocalOnDeviceDictationStreamingSession*>(session.get()))
            return QStringLiteral("local %1 %2%3")
                .arg(l->modelId().rawValue(), l->language().value_or(QStringLiteral("-")),
                    l->enableSourceSeparation() ? QStringLiteral(" separated") : QString());
        const auto* r = dynamic_cast<const DirectRealtimeDictationStreamingSession*>(session.get());
        // The session does not say who made its client, so the logs are checked in a fixed order,
        // backend first. After an openai session, a later deepgram one on the same fixture would
        // still read as openai. The question mark remains when no client was made.
        QString engine = QStringLiteral("?");
        if (!backendClients.isEmpty())
            engine = QStringLiteral("backend ") + backendClients.last();
        else if (!openai.madeFor.isEmpty())
            engine = QStringLiteral("openai");
        else if (!deepgram.madeFor.isEmpty())
            engine = QStringLiteral("deepgram");
        else if (!elevenlabs.madeFor.isEmpty())
            engine = QStringLiteral("elevenlabs");
        // A missing language prints as a dash, so a session for nova-3 with labels and no language
        // from deepgram reads "realtime nova-3 - labels via deepgram".
        return QStringLiteral("realtime %1 %2%3 via %4")
            .arg(r->model(), r->language().value_or(QStringLiteral("-")),
                r->enableSpeakerLabels() ? QStringLiteral(" labels") : QString(), engine);
    }
};

const QString pocketSphinxEnglish = QStringLiteral("cmusphinx/pocketsphinx-en-us");

} // namespace

TEST(DictationStreamingRouterTest, TheFirstAdapterThatSupportsTheModelMakesTheSession)
{
    struct Case {
        const char* access;
        const char* provider;
        QString model;
        bool streaming;
        bool hardware;
        const char* expected;
    };
    // Direct model ids are trimmed, lower-cased and stripped of their prefix, so "
    // OpenAI/GPT-4o-Transcribe " becomes gpt-4o-transcribe, but the provider id must match exactly
    // and "OpenAI" finds nothing. An empty or unknown access type goes to the backend. No key is
    // stored for any row, since making a session does not need one.
    const QList<Case> cases = {
        {"local", "", pocketSphinxEnglish, true, true, "local cmusphinx/pocketsphinx-en-us en"},
        {"local", "", pocketSphinxEnglish, true, false, "none"},
        // Model ids are matched exactly; a retired one reads as the model that stands in for it.
        {"local", "", QStringLiteral("CMUSphinx/PocketSphinx-en-US"), true, true, "none"},
        {"local", "", QStringLiteral("openai/whisper-small"), true, true, "local openai/whisper-small en"},
        {"local", "", QStringLiteral("FluidInference/parakeet-tdt-0.6b-v2-coreml"), true, true,
            "local openai/whisper-base.en en"},
        {"local", "", pocketSphinxEnglish, false, true, "none"},
        {"direct", "openai", " OpenAI/GPT-4o-Transcribe ", true, true, "realtime gpt-4o-transcribe en via openai"},
        {"direct", "OpenAI", "gpt-4o-transcribe", true, true, "none"},
        {"direct", "deepgram", "nova-3", true, true, "realtime nova-3 en via deepgram"},
        {"direct", "elevenlabs", "scribe_v1", true, true, "realtime scribe_v1 en via elevenlabs"},
        {"direct", "elevenlabs", "scribe_v2", true, true, "none"},
        {"direct", "groq", "whisper-large-v3", true, true, "none"},
        {"", "deepgram", "nova-3", true, true, "realtime nova-3 en via backend deepgram"},
        {"mystery", "openai", "gpt-4o-transcribe", true, true, "realtime gpt-4o-transcribe en via backend openai"},
        {"server_mediated", "groq", "whisper-large-v3", true, true, "none"},
    };
    for (const Case& c : cases) {
        // A new fixture per row keeps the client logs of earlier rows out of this row's summary.
        RouterFixture f;
        f.hardware = c.hardware;
        const auto session = f.router.makeSession(f.mode(c.access, c.provider, c.model, c.streaming));
        EXPECT_EQ(f.describe(session), c.expected) << c.access << " " << c.provider << " " << c.model.toStdString();
    }
    RouterFixture f;
    EXPECT_EQ(f.router.makeSession(nullptr), nullptr);
}

TEST(DictationStreamingRouterTest, LanguagesSpeakerLabelsAndTheLayout)
{
    RouterFixture f;
    // Language codes are trimmed and lower-cased first; "auto" and blank text then both mean no
    // fixed language.
    EXPECT_EQ(DictationStreamingNormalization::normalizedStreamingLanguage(" Auto "), std::nullopt);
    EXPECT_EQ(DictationStreamingNormalization::normalizedStreamingLanguage("   "), std::nullopt);
    EXPECT_EQ(DictationStreamingNormalization::normalizedStreamingLanguage("EN "), "en");
    // Only the part up to the first slash is dropped, and the rest is lower-cased.
    EXPECT_EQ(DictationStreamingNormalization::normalizedRealtimeModelId("a/B/c"), "b/c");
    EXPECT_EQ(f.describe(f.router.makeSession(f.mode("direct", "deepgram", "nova-3", true, false, "auto"))),
        "realtime nova-3 - via deepgram");
    RouterFixture g;
    EXPECT_EQ(g.describe(g.router.makeSession(g.mode("direct", "deepgram", "nova-3", true, true, "DE"))),
        "realtime nova-3 de labels via deepgram");
    RouterFixture h;
    EXPECT_EQ(h.describe(h.router.makeSession(h.mode("server_mediated", "elevenlabs", "scribe_v1", true, true))),
        "realtime scribe_v1 en via backend elevenlabs")
        << "the backend never labels ElevenLabs speakers";
    // For a local mode, identifying speakers turns on source separation instead of labels.
    EXPECT_EQ(h.describe(h.router.makeSession(h.mode("local", "", pocketSphinxEnglish, true, true))),
        "local cmusphinx/pocketsphinx-en-us en separated");

    // The labelled layout needs streaming, speaker identification and a supported model together.
    // Each of the next three lines takes one of these away, and a null mode is also refused.
    EXPECT_TRUE(f.router.prefersSpeakerLabeledLayout(f.mode("direct", "deepgram", "nova-3", true, true)));
    EXPECT_FALSE(f.router.prefersSpeakerLabeledLayout(f.mode("direct", "deepgram", "nova-3", true, false)));
    EXPECT_FALSE(f.router.prefersSpeakerLabeledLayout(f.mode("direct", "deepgram", "nova-3", false, true)));
    EXPECT_FALSE(f.router.prefersSpeakerLabeledLayout(f.mode("direct", "elevenlabs", "scribe_v2", true, true)));
    EXPECT_FALSE(f.router.prefersSpeakerLabeledLayout(nullptr));

    const ModelConfig deepgramNova = [] {
        ModelConfig c;
        c.modelId = QStringLiteral("nova-3");
        c.providerId = QStringLiteral("deepgram");
        return c;
    }();
    EXPECT_TRUE(BackendRealtimeStreamingAdapter::backendSpeakerLabelsEnabled(deepgramNova, true));
    EXPECT_FALSE(BackendRealtimeStreamingAdapter::backendSpeakerLabelsEnabled(deepgramNova, false));
}

TEST(DictationStreamingRouterTest, CredentialsAreAskedForWhenTheSessionStarts)
{
    RouterFixture f;
    auto direct = f.router.makeSession(f.mode("direct", "openai", "gpt-4o-transcribe"));
    // The session is made without a key and only refuses to start. The same object starts once the
    // key is inserted, so the key is looked up at start and a failed start does not spoil the
    // session.
    EXPECT_FALSE(direct->start()) << "no key yet";
    f.keys.keys.insert(AIProvider::Configurable::openai, QStringLiteral("sk-entered-later"));
    EXPECT_TRUE(direct->start());
    direct->cancel();

    f.signedIn = false;
    auto backend = f.router.makeSession(f.mode("server_mediated", "deepgram", "nova-3"));
    EXPECT_FALSE(backend->start()) << "no sign-in headers";
    f.signedIn = true;
    EXPECT_TRUE(backend->start());
    auto* session = dynamic_cast<DirectRealtimeDictationStreamingSession*>(backend.get());
    // Stops the test here on a wrong session type, before the pointer is used below.
    ASSERT_NE(session, nullptr);
    // The fixture passes an empty finalizer factory, so there is nothing to attach.
    EXPECT_FALSE(session->hasAuthoritativeFinalizer());
    backend->cancel();

    // A non-blank Authorization is enough by itself. Without it, the client secret and the user id
    // must both be present and non-blank; a value of spaces counts as missing.
    const QList<std::pair<QHash<QString, QString>, bool>> headers = {
        {{}, false},
        {{{"Authorization", "Bearer t"}}, true},
        {{{"Authorization", "  "}}, false},
        {{{"X-Client-Secret", "s"}, {"X-User-ID", "u"}}, true},
        {{{"X-Client-Secret", "s"}, {"X-User-ID", " "}}, false},
        {{{"X-Client-Secret", "s"}}, false},
    };
    for (const auto& [custom, expected] : headers)
        EXPECT_EQ(DictationStreamingRouter::hasBackendAuthenticationHeaders(custom), expected);
}

TEST(DictationStreamingRouterTest, TheFinalizerIsOnlyForOpenAIWithoutSpeakerLabels)
{
    // Declared before the router because the factory below holds a reference to it.
    int asked = 0;
    RouterFixture f;
    // A second router over the fixture's services, needed because the fixture's own router has no
    // finalizer factory.
    DictationStreamingRouter router{DictationStreamingRouter::Dependencies{.settings = f.settings,
        .realtimeService = f.realtime,
        .apiKeys = f.keys,
        .localCoordinator = f.local,
        .backendClientFactory = [](const QString&) { return std::make_shared<test::ScriptedRealtimeClient>(); },
        .authoritativeFinalizerFactory = [&asked](const QString&, const std::optional<QString>&)
            -> std::optional<DirectRealtimeDictationStreamingSession::AuthoritativeFinalizer> {
            ++asked;
            // This coroutine lambda captures nothing, so a task it returns does not depend on the
            // lambda object staying alive.
            return [](QByteArray, int) -> QCoro::Task<QString> { co_return QStringLiteral("whole file"); };
        },
        .authenticationProvider = [] { return true; },
        .supportsOnDeviceModels = [] { return true; },
        .realtimeSetup = {.debugAudioCaptureFactory = [] { return nullptr; }, .coordinatorOptions = {}}}};
    auto plain = router.makeSession(f.mode("direct", "openai", "gpt-4o-transcribe"));
    auto labelled = router.makeSession(f.mode("direct", "openai", "gpt-4o-transcribe", true, true));
    auto deepgram = router.makeSession(f.mode("direct", "deepgram", "nova-3"));
    // A cast to a reference throws on a wrong session type, so the test fails there instead of
    // reading through a null pointer.
    EXPECT_TRUE(dynamic_cast<DirectRealtimeDictationStreamingSession&>(*plain).hasAuthoritativeFinalizer());
    EXPECT_FALSE(dynamic_cast<DirectRealtimeDictationStreamingSession&>(*labelled).hasAuthoritativeFinalizer());
    EXPECT_FALSE(dynamic_cast<DirectRealtimeDictationStreamingSession&>(*deepgram).hasAuthoritativeFinalizer());
    // One call for three sessions: the labelled and deepgram ones never reach the factory, rather
    // than having its result thrown away. No session was started, so the factory is asked while
    // the session is being made.
    EXPECT_EQ(asked, 1);
}
