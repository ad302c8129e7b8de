#include "settings/AdvancedSettingsModel.h"

#include "AsyncStream.h"
#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "FakeSecretStore.h"
#include "LoopbackHttpServer.h"
#include "ReadyOnDeviceLanguageModel.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "intake/SummarizerSettingsModel.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "llama/TinyLlamaCheckpoint.h"
#include "local/LocalLanguageModelManager.h"
#include "local/LocalModelDownloads.h"
#include "modes/ModeEditors.h"
#include "modes/ModeForm.h"
#include "modes/ModeModelSelection.h"
#include "providers/APIKeyManager.h"
#include "providers/CustomOpenAIService.h"
#include "providers/ModelListHelpers.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "providers/ProviderEndpointOverrides.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/ModelDetailsCard.h"
#include "settings/ProviderKeyCheck.h"
#include "settings/ProviderModelLists.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreDatabase.h"
#include "tools/ToolDefinition.h"
#include "writing/WritingToolStore.h"
#include "writing/WritingToolsScreenModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace orvix;
using Answer = APIKeyCheckAnswer;
using Provider = AIProvider::Configurable;
using Status = APIKeyValidation::Status;
using namespace std::chrono_literals;

namespace {

// A check the test answers when it wants to, so that overlapping checks can finish in any order.
struct PendingKeyCheck {
    Provider provider;
    QString key;
    bool transcription = false;
    AsyncStream<Answer>::Continuation answer;

    // The stream hands the answer over through the event loop.
    void reply(Answer given) const
    {
        answer.yield(given);
        test::handlePostedEvents();
    }
};

class ScriptedKeyChecker final : public CandidateKeyChecking {
public:
    // Answered at once when set; otherwise each check waits for the test.
    std::optional<Answer> immediate;
    // When set, every check goes to it: the providers' real clients.
    CandidateKeyChecking* forwardTo = nullptr;
    QList<std::shared_ptr<PendingKeyCheck>> checks;

    QCoro::Task<Answer> checkLanguageModelKey(Provider provider, QString key) override
    {
        return run(provider, key, false);
    }
    QCoro::Task<Answer> checkTranscriptionKey(Provider provider, QString key) override
    {
        return run(provider, key, true);
    }
    QStringList calls() const
    {
        QStringList list;
        for (const auto& check : checks)
            list << QStringLiteral("%1 %2").arg(check->transcription ? "voice" : "llm", check->key);
        return list;
    }

private:
    QCoro::Task<Answer> run(Provider provider, QString key, bool transcription)
    {
        auto [stream, continuation] = AsyncStream<Answer>::makeStream();
        checks.append(std::make_shared<PendingKeyCheck>(PendingKeyCheck{provider, key, transcription, continuation}));
        if (forwardTo) {
            QCoro::Task<Answer> forwarded = transcription ? forwardTo->checkTranscriptionKey(provider, key)
                                                          : forwardTo->checkLanguageModelKey(provider, key);
            co_return co_await std::move(forwarded);
        }
        if (immediate)
            co_return *immediate;
        QCoro::Task<std::optional<Answer>> waiting = stream.next();
        const std::optional<Answer> answer = co_await std::move(waiting);
        co_return answer.value_or(Answer::unreachable);
    }
};

std::optional<ModelConfig> noModelConfig()
{
    return std::nullopt;
}

AIModel advancedLLM(const char* id, const char* name, AIProvider provider, ModelAccessType access, bool functions)
{
    return LLMModel{
        .id = id, .displayName = name, .provider = provider, .accessType = access, .supportsFunctions = functions};
}

// The page over a real store file, settings and a keyring in memory, scripted key checks and a clock moved by hand.
struct AdvancedFixture {
    test::TempDir dir;
    QString path = QDir(dir.path()).filePath("advanced.store");
    std::unique_ptr<store::ModelContainer> container = open();
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    FakeSecretStore keychain;
    APIKeyManager keys{keychain, settings};
    ScriptedKeyChecker checker;
    ManualDelayScheduler scheduler;
    StaticOnDeviceSpeechModelManager localModels;
    QStringList reported;
    ErrorChannel errors{[this](const QString& title, const QString&) { reported << title; }};
    RecordSaver saver{container->mainContext(), errors};
    QList<AIModel> catalogue;
    int customChanges = 0;
    // Pages made by a test beside `model`, gone before the fixture's services.
    std::vector<std::unique_ptr<AdvancedSettingsModel>> extraModels;
    // The connection test's answer.
    std::function<QCoro::Task<int>(QString, CustomOpenAIModelConfig)> connection
        = [](QString, CustomOpenAIModelConfig) -> QCoro::Task<int> { co_return 200; };
    // Where the router sends a language-model step, and whether a backend answers.
    std::function<ModelConfig(const ModelConfig&)> routed = [](const ModelConfig& config) { return config; };
    bool backend = false;
    AdvancedSettingsModel model{dependencies()};

    // What the page is made with; a test's own page changes what it needs.
    AdvancedSettingsModel::Dependencies dependencies()
    {
        return {.settings = settings,
            .context = container->mainContext(),
            .saver = saver,
            .keychain = keychain,
            .keys = keys,
            .checker = checker,
            .scheduler = scheduler,
            .localModels = localModels,
            .catalogueModels =
                [this](AIModelType type) {
                    QList<AIModel> models;
                    for (const AIModel& m : catalogue)
                        if (m.modelType() == type)
                            models.append(m);
                    return models;
                },
            .localDescriptors =
                [] {
                    return QList<LocalTranscriptionModelDescriptor>{
                        LocalTranscriptionModelDescriptor(LocalTranscriptionModelId::whisperBase),
                        LocalTranscriptionModelDescriptor(LocalTranscriptionModelId::pocketSphinxEnglish)};
                },
            .routedLanguageModel = [this](const ModelConfig& config) { return routed(config); },
            .hasBackend = [this] { return backend; },
            .testConnection = [this](QString id, CustomOpenAIModelConfig config) { return connection(id, config); },
            .customModelsChanged = [this] { ++customChanges; }};
    }

    std::unique_ptr<store::ModelContainer> open() const
    {
        return std::make_unique<store::ModelContainer>(
            AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), store::ModelConfiguration::file(path));
    }
    APIKeyValidation& validation() { return model.keyValidation(); }
    // The records in the file, read afresh over another connection.
    QStringList storedModelNames() const
    {
        auto other = open();
        QStringList names;
        for (const auto& record : other->mainContext().fetch<CustomAIModel>())
            names << record->name();
        names.sort();
        return names;
    }
    void refuseWritesOfCustomModels()
    {
        for (const char* when : {"INSERT", "UPDATE", "DELETE"})
            container->database()->execute(
                QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON CustomAIModel BEGIN SELECT RAISE(ABORT, "
                               "'disk full'); END")
                    .arg(QString::fromLatin1(when)));
    }
    QStringList tokenIds() const { return settings.value(SettingsKeys::customOpenAIKeychainModelIds); }
    CustomModelForm endpointForm(const QString& token = QStringLiteral("tok-1")) const
    {
        CustomModelForm form;
        form.modelId = QStringLiteral("org/chat-model-7b");
        form.baseURL = QStringLiteral("https://llm.example.test/");
        form.apiKey = token;
        return form;
    }
};

} // namespace

// MARK: Which checks a key goes through

TEST(ProviderKeyCheckTest, TheProviderChoicesDecideWhichChecksRun)
{
    const struct {
        const char* name;
        Provider provider;
        Provider llm;
        Provider voice;
        std::optional<Answer> llmAnswer;
        QStringList expectedCalls;
        Answer expected;
    } cases[] = {
        {"chosen for both: both pass", Provider::openai, Provider::openai, Provider::openai, Answer::valid,
            {"llm k", "voice k"}, Answer::valid},
        {"chosen for both: a refused first check ends it", Provider::openai, Provider::openai, Provider::openai,
            Answer::rejected, {"llm k"}, Answer::rejected},
        {"chosen for both: unreachable stays unreachable", Provider::openai, Provider::openai, Provider::openai,
            Answer::unreachable, {"llm k"}, Answer::unreachable},
        {"chosen for voice only", Provider::groq, Provider::anthropic, Provider::groq, Answer::valid, {"voice k"},
            Answer::valid},
        {"chosen for neither: a language-model check", Provider::groq, Provider::anthropic, Provider::deepgram,
            Answer::valid, {"llm k"}, Answer::valid},
        {"a speech-only provider", Provider::deepgram, Provider::openai, Provider::openai, Answer::rejected,
            {"voice k"}, Answer::rejected},
        {"an OpenAI-compatible key needs no request", Provider::openaiCompatible, Provider::openaiCompatible,
            Provider::openai, std::nullopt, {}, Answer::valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeyChecker checker;
        checker.immediate = c.llmAnswer;
        const Answer answer = test::awaitWithin(checkAPIKey(checker, c.provider, "k", c.llm, c.voice));
        EXPECT_EQ(checker.calls(), c.expectedCalls);
        EXPECT_EQ(answer, c.expected);
    }
}

TEST(ProviderKeyCheckTest, TheProvidersClientAsksWithTheCandidateAndAnswersInThreeWays)
{
    test::LoopbackHttpServer server;
    // The OpenAI client's address: the environment's table may have been read already in this process.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ORVIX_TEST_OPENAI_BASE_URL"), server.url().toString());
    const ProviderEndpointOverrides::Scoped standIn(ProviderEndpointOverrides::fromEnvironment(environment));
    ProviderCandidateKeyChecker checker;

    const struct {
        int status;
        QByteArray raw;
        Answer expected;
    } cases[] = {
        {200, {}, Answer::valid},
        {401, {}, Answer::rejected},
        {503, {}, Answer::unreachable},
        {0, "not an answer\r\n\r\n", Answer::unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.setHandler(
            [&](const auto&) { return test::LoopbackHttpServer::Response{.status = c.status, .raw = c.raw}; });
        EXPECT_EQ(test::awaitWithin(checker.checkLanguageModelKey(Provider::openai, "sk-candidate")), c.expected);
    }
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer sk-candidate");
    EXPECT_TRUE(server.requests().last().target.endsWith("/models"));
}

// MARK: Validation on a clock moved by hand

TEST(APIKeyValidationTest, TypingWaitsForAPauseAndOnlyThePassedLatestKeyIsStored)
{
    AdvancedFixture f;
    f.validation().edit(Provider::anthropic, "sk-a", false);
    f.validation().edit(Provider::anthropic, "sk-ab", false);
    f.scheduler.advance(499ms);
    EXPECT_TRUE(f.checker.checks.isEmpty()) << "no check before the pause";
    f.validation().edit(Provider::anthropic, " sk-abc \n", false);
    f.scheduler.advance(500ms);
    ASSERT_EQ(f.checker.calls(), QStringList{"llm sk-abc"}) << "only the text left after the pause, trimmed";
    EXPECT_TRUE(f.validation().state(Provider::anthropic).isValidating);
    EXPECT_FALSE(f.keys.hasAPIKey(Provider::anthropic)) << "nothing stored before the provider answered";
    EXPECT_EQ(f.keychain.itemCount(), 0);

    f.checker.checks[0]->reply(Answer::valid);
    const auto state = f.validation().state(Provider::anthropic);
    EXPECT_EQ(state.status, Status::valid);
    EXPECT_FALSE(state.isValidating);
    EXPECT_TRUE(state.input.isEmpty()) << "the field shows the stored key's mask";
    EXPECT_EQ(f.keys.getAPIKey(Provider::anthropic), "sk-abc");
    for (const QString& call : f.keychain.calls)
        EXPECT_FALSE(call.contains("sk-")) << "no key in the keyring's call log";
}

TEST(APIKeyValidationTest, APasteChecksAtOnceAndAStaleAnswerChangesNothing)
{
    AdvancedFixture f;
    f.keys.storeAPIKey("sk-old", Provider::openai);
    f.validation().edit(Provider::openai, "sk-first", true);
    f.scheduler.advance(0ms);
    ASSERT_EQ(f.checker.checks.size(), 1);
    f.validation().edit(Provider::openai, "sk-second", true);
    f.scheduler.advance(0ms);
    ASSERT_EQ(f.checker.checks.size(), 2);

    // The first key's slow refusal arrives after the second was pasted.
    f.checker.checks[0]->reply(Answer::rejected);
    EXPECT_EQ(f.keys.getAPIKey(Provider::openai), "sk-old") << "a stale refusal removes nothing";
    EXPECT_TRUE(f.validation().state(Provider::openai).isValidating);
    f.checker.checks[1]->reply(Answer::valid);
    f.checker.checks.last()->reply(Answer::valid); // OpenAI is the voice provider too: its second check
    EXPECT_EQ(f.keys.getAPIKey(Provider::openai), "sk-second");
    EXPECT_EQ(f.validation().state(Provider::openai).status, Status::valid);
}

TEST(APIKeyValidationTest, RefusedRemovesTheStoredKeyUnreachableKeepsItAndRefusalsAtTheFieldStoreNothing)
{
    AdvancedFixture f;
    f.keys.storeAPIKey("sk-stored", Provider::groq);
    f.checker.immediate = Answer::unreachable;
    f.validation().edit(Provider::groq, "sk-new", true);
    f.scheduler.advance(0ms);
    EXPECT_EQ(f.validation().state(Provider::groq).status, Status::unreachable);
    EXPECT_EQ(f.keys.getAPIKey(Provider::groq), "sk-stored") << "no answer: nothing stored or deleted";
    EXPECT_EQ(f.validation().state(Provider::groq).input, "sk-new") << "the typed text stays";

    f.checker.immediate = Answer::rejected;
    f.validation().edit(Provider::groq, "sk-wrong", true);
    f.scheduler.advance(0ms);
    EXPECT_EQ(f.validation().state(Provider::groq).status, Status::invalid);
    EXPECT_FALSE(f.keys.hasAPIKey(Provider::groq)) << "a refused key removes the stored one";
    EXPECT_EQ(f.validation().state(Provider::groq).input, "sk-wrong");

    const int checks = f.checker.checks.size();
    f.validation().edit(Provider::groq, QString(513, QLatin1Char('k')), true);
    EXPECT_EQ(f.validation().state(Provider::groq).status, Status::tooLong);
    for (const QString& nothing : {QString(), QStringLiteral("  "), APIKeyValidation::maskedKey()}) {
        f.validation().edit(Provider::groq, nothing, true);
        EXPECT_EQ(f.validation().state(Provider::groq).status, Status::none);
    }
    f.scheduler.advance(1s);
    EXPECT_EQ(f.checker.checks.size(), checks) << "too long, empty or the mask: never checked";
}

TEST(APIKeyValidationTest, AKeyThatCouldNotBeCheckedIsNotSavedSaysSoAndIsCheckedAgainOnRetry)
{
    // A provider out of reach first (its connection closes without an answer), then one that accepts the key.
    test::LoopbackHttpServer server;
    bool answers = false;
    server.setHandler([&](const auto&) {
        return answers ? test::LoopbackHttpServer::Response{.status = 200, .body = R"({"data":[]})"}
                       : test::LoopbackHttpServer::Response{.raw = "not an answer\r\n\r\n"};
    });
    AdvancedFixture f;
    ProviderCandidateKeyChecker real(server.url().toString());
    f.checker.forwardTo = &real;
    f.model.setSelectedTranscriptionProvider("deepgram"); // OpenAI only for AI: one check per key
    f.model.editKey("llm", "sk-offline-key-000000000", true);
    f.scheduler.advance(0ms);
    ASSERT_TRUE(test::waitUntil([&] { return !f.model.llmKeyRow().value("status").toString().isEmpty(); }));
    QVariantMap row = f.model.llmKeyRow();
    EXPECT_EQ(row.value("statusText").toString(),
        "Not saved: the provider could not be reached to check the key. Check the connection and try again.");
    EXPECT_EQ(row.value("status").toString(), "error");
    EXPECT_TRUE(row.value("offersRetry").toBool());
    EXPECT_FALSE(row.value("hasStoredKey").toBool());
    EXPECT_EQ(f.keychain.itemCount(), 0) << "nothing in the keyring that a restart would bring back unchecked";
    EXPECT_EQ(row.value("text").toString(), "sk-offline-key-000000000") << "the typed key stays to try again";

    answers = true;
    f.model.retryKey("llm");
    f.scheduler.advance(0ms);
    ASSERT_TRUE(test::waitUntil([&] { return f.keys.hasAPIKey(Provider::openai); }));
    row = f.model.llmKeyRow();
    EXPECT_EQ(row.value("statusText").toString(), "Valid");
    EXPECT_FALSE(row.value("offersRetry").toBool());
    EXPECT_EQ(f.keys.getAPIKey(Provider::openai), "sk-offline-key-000000000");
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer sk-offline-key-000000000");
}

TEST(APIKeyValidationTest, EachBlocksFieldIsItsOwnEvenForTheSameProvider)
{
    AdvancedFixture f;
    ASSERT_EQ(f.model.selectedLLMProvider(), f.model.selectedTranscriptionProvider()) << "OpenAI in both";
    QSignalSpy rows(&f.model, &AdvancedSettingsModel::keyRowsChanged);
    f.model.editKey("llm", "sk-typed-for-the-ai-block", false);
    EXPECT_EQ(f.model.llmKeyRow().value("text").toString(), "sk-typed-for-the-ai-block");
    EXPECT_EQ(f.model.transcriptionKeyRow().value("text").toString(), "") << "the voice field stays empty";
    f.model.editKey("transcription", "sk-typed-for-voice", false);
    EXPECT_EQ(f.model.llmKeyRow().value("text").toString(), "sk-typed-for-the-ai-block");

    // Once one block's key passes, the provider's one key is stored: both rows show its mask.
    f.model.editKey("transcription", "", false);
    f.scheduler.advance(500ms);
    // OpenAI is chosen for both: a language-model check, then a speech check, each answered as it comes.
    for (qsizetype i = 0; i < f.checker.checks.size(); ++i)
        f.checker.checks[i]->reply(Answer::valid);
    EXPECT_EQ(f.checker.calls(), (QStringList{"llm sk-typed-for-the-ai-block", "voice sk-typed-for-the-ai-block"}));
    EXPECT_EQ(f.keys.getAPIKey(Provider::openai), "sk-typed-for-the-ai-block");
    EXPECT_EQ(f.model.transcriptionKeyRow().value("text").toString(), APIKeyValidation::maskedKey());
    EXPECT_GT(rows.size(), 0);
}

TEST(APIKeyValidationTest, ClearTakesTheProvidersConfiguredModelsOfTheBlocksShowingItOrNothingWhenRefused)
{
    AdvancedFixture f;
    f.keys.storeAPIKey("sk-openai", Provider::openai);
    const auto add = [&](const char* name, Provider provider, AIModelType type, std::optional<QString> account) {
        auto record = CustomAIModel::make({.name = name,
            .provider = provider,
            .modelId = QString::fromLatin1(name).toLower(),
            .modelType = type,
            .isActive = true,
            .createdAt = QDateTime::currentDateTimeUtc(),
            .metadata = std::nullopt,
            .customEndpointBaseURL = QString(),
            .customEndpointHeaderName = std::nullopt,
            .apiKeyKeychainKey = account});
        f.container->mainContext().insert(record);
        ASSERT_TRUE(f.saver.save(record));
    };
    add("Voice", Provider::openai, AIModelType::transcription, QStringLiteral("voice-token"));
    add("Chat", Provider::openai, AIModelType::llm, std::nullopt);
    add("Other", Provider::groq, AIModelType::llm, std::nullopt);
    f.keychain.put("secret", "voice-token", QString(CustomModelStore::keychainService), false);
    f.model.setSelectedLLMProvider("groq"); // the AI block shows another provider

    // A keyring that refuses the deletion: nothing changes and the row says why.
    f.keychain.failDeletes = true;
    f.model.clearKey("transcription");
    QVariantMap row = f.model.transcriptionKeyRow();
    EXPECT_TRUE(row.value("hasStoredKey").toBool());
    EXPECT_EQ(row.value("text").toString(), APIKeyValidation::maskedKey());
    EXPECT_EQ(row.value("statusText").toString(),
        "Not cleared: the keyring refused to remove the key, so it is still stored.");
    EXPECT_EQ(f.keys.getAPIKey(Provider::openai), "sk-openai");
    EXPECT_EQ(f.storedModelNames(), (QStringList{"Chat", "Other", "Voice"}));

    f.keychain.failDeletes = false;
    f.model.clearKey("transcription");
    row = f.model.transcriptionKeyRow();
    EXPECT_FALSE(row.value("hasStoredKey").toBool());
    EXPECT_EQ(row.value("statusText").toString(), "");
    EXPECT_FALSE(f.keychain.item("voice-token", QString(CustomModelStore::keychainService), false));
    EXPECT_EQ(f.storedModelNames(), (QStringList{"Chat", "Other"}))
        << "OpenAI's AI model stays while the AI block shows Groq";

    // No Groq key is stored: its model warns, one with an endpoint and a key of its own does not.
    auto own = CustomAIModel::make({.name = "Own",
        .provider = Provider::groq,
        .modelId = "own",
        .modelType = AIModelType::llm,
        .isActive = true,
        .createdAt = QDateTime::currentDateTimeUtc(),
        .metadata = std::nullopt,
        .customEndpointBaseURL = "http://127.0.0.1:9/v1",
        .customEndpointHeaderName = std::nullopt,
        .apiKeyKeychainKey = std::nullopt});
    f.container->mainContext().insert(own);
    ASSERT_TRUE(f.saver.save(own));
    QMap<QString, QString> warnings;
    for (const QVariant& configured : f.model.configuredLLMModels())
        warnings.insert(configured.toMap().value("name").toString(), configured.toMap().value("keyWarning").toString());
    EXPECT_EQ(warnings, (QMap<QString, QString>{{"Other", "API key missing"}, {"Own", ""}}));
}

TEST(APIKeyValidationTest, AKeyringThatRefusesTheWriteAndLeavingThePageLoseNothing)
{
    AdvancedFixture f;
    f.keys.storeAPIKey("sk-kept", Provider::cerebras);
    f.keychain.failStores = true;
    f.checker.immediate = Answer::valid;
    f.validation().edit(Provider::cerebras, "sk-new", true);
    f.scheduler.advance(0ms);
    EXPECT_EQ(f.validation().state(Provider::cerebras).status, Status::storeFailed);
    EXPECT_EQ(f.keys.getAPIKey(Provider::cerebras), "sk-kept");

    f.keychain.failStores = false;
    f.checker.immediate.reset();
    f.validation().edit(Provider::cerebras, "sk-late", true);
    f.scheduler.advance(0ms);
    f.model.disappear();
    f.checker.checks.last()->reply(Answer::rejected);
    EXPECT_EQ(f.keys.getAPIKey(Provider::cerebras), "sk-kept") << "a check outliving the page writes nothing";
}

TEST(APIKeyValidationTest, WithoutAKeyringTheRowSaysTheKeyLastsTheSession)
{
    AdvancedFixture f;
    f.keychain.persistent = false;
    f.checker.immediate = Answer::valid;
    f.model.editKey("llm", "sk-session", true);
    f.scheduler.advance(0ms);
    const QVariantMap row = f.model.llmKeyRow();
    EXPECT_EQ(row.value("text").toString(), APIKeyValidation::maskedKey());
    EXPECT_EQ(row.value("note").toString(), "Kept until Orvix quits");
    EXPECT_EQ(row.value("statusText").toString(), "Valid");
}

// MARK: Custom endpoints

TEST(CustomModelStoreTest, TheFormIsNormalisedAndNamedAfterItsEndpoint)
{
    const struct {
        const char* name;
        const char* modelId;
        const char* baseURL;
        const char* expectedURL;
        const char* expectedName;
    } cases[] = {
        {"", "org/chat-model-7b", " https://h/ ", "https://h", "h Chat-model-7b"},
        {"", "a/b/", "https://h//", "https://h/", "h B"},
        {"", "chat-model", "h.example/v1", "h.example/v1", "chat-model"},
        {"  Mine ", "x", "https://h", "https://h", "Mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modelId);
        const CustomModelForm form = CustomModelStore::normalised({.name = c.name,
            .modelId = c.modelId,
            .baseURL = c.baseURL,
            .usesAuthHeader = false,
            .headerName = "X-Key"});
        EXPECT_EQ(form.baseURL, c.expectedURL);
        EXPECT_TRUE(form.headerName.isEmpty()) << "no header name while the toggle is off";
        EXPECT_EQ(CustomModelStore::displayName(form.name, form.modelId, form.baseURL), c.expectedName);
    }
}

TEST(CustomModelStoreTest, RefusalsShowAtTheFieldAndStoreNothing)
{
    AdvancedFixture f;
    ASSERT_FALSE(f.model.customModels().add(f.endpointForm()).any());
    const struct {
        const char* name;
        CustomModelForm form;
        const char* field;
        const char* expected;
    } cases[] = {
        {"blank id", {.modelId = "  ", .baseURL = "https://h"}, "modelId", "Required"},
        {"slash only", {.modelId = "m", .baseURL = "/"}, "baseURL", "Enter the endpoint's address"},
        {"long name", {.name = QString(201, QLatin1Char('n')), .modelId = "m", .baseURL = "https://h"}, "name",
            "Use at most 200 characters."},
        {"long URL", {.modelId = "m", .baseURL = "https://h/" + QString(2048, QLatin1Char('p'))}, "baseURL",
            "Use at most 2048 characters."},
        {"duplicate", f.endpointForm(), "modelId", "This model is already configured."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CustomModelFormErrors errors = f.model.customModels().add(c.form);
        const QString shown = QString(c.field) == "name" ? errors.name
            : QString(c.field) == "modelId"              ? errors.modelId
                                                         : errors.baseURL;
        EXPECT_EQ(shown, c.expected);
    }
    // Plain http to another machine would carry the token in clear.
    const CustomModelFormErrors insecure
        = f.model.customModels().add({.modelId = "m", .baseURL = "http://remote.example.test/v1", .apiKey = "t"});
    EXPECT_FALSE(insecure.baseURL.isEmpty());
    EXPECT_EQ(f.storedModelNames().size(), 1);
    EXPECT_EQ(f.keychain.itemCount(), 1);
    EXPECT_EQ(f.tokenIds().size(), 1);
}

TEST(CustomModelStoreTest, AnEndpointLivesAndDiesWithItsToken)
{
    AdvancedFixture f;
    ASSERT_TRUE(f.model.customModels().add(f.endpointForm()).form.isEmpty());
    const auto records = f.container->mainContext().fetch<CustomAIModel>();
    ASSERT_EQ(records.size(), 1);
    const std::shared_ptr<CustomAIModel> record = records[0];
    const QString account = CustomModelStore::keychainAccount(record->id());
    EXPECT_EQ(account.size(), 50);
    EXPECT_EQ(record->apiKeyKeychainKey(), account);
    EXPECT_EQ(record->name(), "llm.example.test Chat-model-7b");
    EXPECT_EQ(f.keychain.item(account, "Orvix-Custom-OpenAI", true), "tok-1");
    EXPECT_EQ(f.tokenIds(), QStringList{record->id().toString(QUuid::WithoutBraces).toUpper()});
    EXPECT_EQ(f.customChanges, 1);

    // A token kept only on this device moves to a synchronizable item when the record is opened.
    f.keychain.delete_(account, QString("Orvix-Custom-OpenAI"), true);
    f.keychain.put("tok-device", account, "Orvix-Custom-OpenAI", false);
    CustomModelForm form = f.model.customModels().beginEditing(*record);
    EXPECT_EQ(form.apiKey, "tok-device");
    EXPECT_EQ(f.keychain.item(account, "Orvix-Custom-OpenAI", true), "tok-device");
    EXPECT_FALSE(f.keychain.item(account, "Orvix-Custom-OpenAI", false));

    // Only the model id changes: the account and the name stay.
    form.modelId = "org/other";
    ASSERT_FALSE(f.model.customModels().update(record, form).any());
    EXPECT_EQ(record->apiKeyKeychainKey(), account);
    EXPECT_EQ(record->name(), "llm.example.test Chat-model-7b");

    // Clearing the token removes both kinds of item and the id.
    f.keychain.put("stray", account, "Orvix-Custom-OpenAI", false);
    form.apiKey.clear();
    ASSERT_FALSE(f.model.customModels().update(record, form).any());
    EXPECT_FALSE(record->apiKeyKeychainKey());
    EXPECT_EQ(f.keychain.itemCount(), 0);
    EXPECT_TRUE(f.tokenIds().isEmpty());

    form.apiKey = "tok-2";
    ASSERT_FALSE(f.model.customModels().update(record, form).any());
    ASSERT_TRUE(f.model.customModels().remove(record));
    EXPECT_TRUE(f.storedModelNames().isEmpty());
    EXPECT_EQ(f.keychain.itemCount(), 0);
    EXPECT_TRUE(f.tokenIds().isEmpty());
}

TEST(CustomModelStoreTest, AFailedSaveLeavesNoOrphanTokenAndNoLostSecret)
{
    AdvancedFixture f;
    ASSERT_FALSE(f.model.customModels().add(f.endpointForm("tok-kept")).any());
    const std::shared_ptr<CustomAIModel> record = f.container->mainContext().fetch<CustomAIModel>().first();
    const QString account = *record->apiKeyKeychainKey();
    const QStringList ids = f.tokenIds();
    f.refuseWritesOfCustomModels();

    CustomModelForm other = f.endpointForm("tok-orphan");
    other.modelId = "org/second";
    const CustomModelFormErrors added = f.model.customModels().add(other);
    EXPECT_FALSE(added.form.isEmpty());
    EXPECT_EQ(f.keychain.itemCount(), 1) << "the new record's token went with it";
    EXPECT_EQ(f.tokenIds(), ids);

    CustomModelForm edit = f.model.customModels().beginEditing(*record);
    edit.apiKey.clear();
    edit.name = "Renamed";
    EXPECT_FALSE(f.model.customModels().update(record, edit).form.isEmpty());
    EXPECT_EQ(record->name(), "llm.example.test Chat-model-7b") << "the saver restored the record";
    EXPECT_EQ(f.keychain.item(account, "Orvix-Custom-OpenAI", true), "tok-kept") << "the token is untouched";

    EXPECT_FALSE(f.model.customModels().remove(record));
    EXPECT_EQ(f.keychain.item(account, "Orvix-Custom-OpenAI", true), "tok-kept");
    EXPECT_EQ(f.tokenIds(), ids);
    EXPECT_EQ(f.storedModelNames(), QStringList{"llm.example.test Chat-model-7b"});
    EXPECT_EQ(f.reported.size(), 3) << "each refusal went to the error channel";

    // The keyring refuses the token of a new record: no record.
    f.container->database()->execute("DROP TRIGGER refuse_INSERT");
    f.keychain.failStores = true;
    EXPECT_FALSE(f.model.customModels().add(other).form.isEmpty());
    EXPECT_EQ(f.storedModelNames().size(), 1);
}

TEST(CustomModelStoreTest, TheConnectionTestReadsTheFormAgainstARealEndpoint)
{
    AdvancedFixture f;
    test::LoopbackHttpServer server;
    QNetworkAccessManager session;
    CustomOpenAIService service(session, f.settings);
    f.connection
        = [&service](QString id, CustomOpenAIModelConfig config) { return service.testConnection(id, config); };
    QByteArray chatOnly;
    int status = 200;
    server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
        if (!chatOnly.isEmpty() && !request.target.contains(chatOnly))
            return test::LoopbackHttpServer::Response{.status = 404};
        return test::LoopbackHttpServer::Response{.status = status,
            .body = status == 204 ? QByteArray() : R"({"choices":[{"message":{"content":"hi"}}],"output_text":"hi"})"};
    });
    CustomModelForm form{.modelId = "m", .baseURL = server.url().toString() + "/", .apiKey = "tok"};
    const auto run = [&] { return test::awaitWithin(f.model.customModels().testConnection(form)); };

    CustomOpenAITestStatus result = run();
    EXPECT_EQ(result.message, "Connection successful");
    EXPECT_TRUE(result.isSuccess);
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer tok");

    status = 204;
    EXPECT_EQ(run().message, "Failed (204)");
    status = 401;
    result = run();
    EXPECT_FALSE(result.isSuccess);
    EXPECT_TRUE(result.message.startsWith("Failed (")) << result.message.toStdString();

    // The other request style, when the first is not found.
    status = 200;
    chatOnly = "/responses";
    EXPECT_TRUE(run().isSuccess);

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    form.baseURL = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    result = run();
    EXPECT_FALSE(result.isSuccess);
    EXPECT_TRUE(result.message.startsWith("Failed (")) << result.message.toStdString();

    form.baseURL = "/";
    EXPECT_EQ(run().message, "Invalid base URL");
    EXPECT_EQ(f.keychain.itemCount(), 0) << "a test stores nothing";
    EXPECT_TRUE(f.storedModelNames().isEmpty());
}

// MARK: The page

TEST(AdvancedSettingsModelTest, PickersShowTheDefaultUntilChosenAndStoreNoneForTheDefault)
{
    AdvancedFixture f;
    const AIModel builtIn = AIModel::defaultLLMModel();
    const AIModel other = advancedLLM("claude", "Claude", AIProvider::anthropic, ModelAccessType::direct, true);
    f.catalogue = {other};
    EXPECT_EQ(f.model.selectedLLMIndex(), -1) << "no default in the list: no selection";
    f.catalogue = {other, builtIn};
    const QVariantList rows = f.model.llmModels();
    const int defaultIndex = f.model.selectedLLMIndex();
    ASSERT_GE(defaultIndex, 0);
    EXPECT_TRUE(rows[defaultIndex].toMap().value("label").toString().endsWith(" (Recommended)"));
    EXPECT_FALSE(f.settings.value(SettingsKeys::defaultLLMModelConfig));

    const int claudeIndex = defaultIndex == 0 ? 1 : 0;
    f.model.chooseModel("llm", claudeIndex);
    EXPECT_EQ(f.settings.value(SettingsKeys::defaultLLMModelConfig), other.config());
    EXPECT_EQ(f.model.selectedLLMIndex(), claudeIndex);
    f.model.chooseModel("llm", defaultIndex);
    EXPECT_EQ(f.settings.value(SettingsKeys::defaultLLMModelConfig), noModelConfig());

    // The chat picker's default is its first candidate; a model without function calling is not offered.
    const AIModel gemini
        = advancedLLM("google/gemini-2.5-flash", "Flash", AIProvider::google, ModelAccessType::direct, true);
    const AIModel plain = advancedLLM("plain", "Plain", AIProvider::openai, ModelAccessType::direct, false);
    f.catalogue = {other, gemini, plain};
    ASSERT_EQ(f.model.chatModels().size(), 2);
    EXPECT_EQ(f.model.chatModels()[f.model.selectedChatIndex()].toMap().value("name"), "Flash");
    f.model.chooseModel("chat", f.model.selectedChatIndex());
    EXPECT_EQ(f.settings.value(SettingsKeys::aiChatLLMModelConfig), noModelConfig());
}

// The on-device language model's states the model rows are read in, a router that sends the backend's models to
// it, and a key's model that calls tools; the status source goes with it.
struct AdvancedOnDeviceStates {
    using Support = OnDeviceLanguageModelSupport::Status;
    using Reason = OnDeviceLanguageModelUnavailableReason;
    const Support ready{OnDeviceLanguageModelAvailability::available(), QStringLiteral("SmolLM2 360M")};
    const Support downloading{OnDeviceLanguageModelAvailability::unavailable(Reason::modelNotReady), "SmolLM2 360M"};
    const Support none{OnDeviceLanguageModelAvailability::unavailable(Reason::modelNotEnabled), {}};
    const AIModel keyModel = advancedLLM("gpt-4.1", "GPT-4.1", AIProvider::openai, ModelAccessType::direct, true);
    const std::function<ModelConfig(const ModelConfig&)> standsIn = [](const ModelConfig& config) {
        return config.accessType() == ModelAccessType::serverMediated
            ? OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::general)
            : config;
    };

    AdvancedOnDeviceStates() = default;
    AdvancedOnDeviceStates(const AdvancedOnDeviceStates&) = delete;
    AdvancedOnDeviceStates& operator=(const AdvancedOnDeviceStates&) = delete;
    ~AdvancedOnDeviceStates() { OnDeviceLanguageModelSupport::installStatusSource(nullptr); }
    // The page's catalogue and router with the model in `status`, standing in for the backend's or not, beside
    // the key's models.
    void prepare(AdvancedFixture& f, const Support& status, bool standIn, const QList<AIModel>& keyModels) const
    {
        OnDeviceLanguageModelSupport::installStatusSource([status](OnDeviceLanguageModelUseCase) { return status; });
        f.catalogue = OnDeviceLanguageModelSupport::availableModels(status) + keyModels;
        if (standIn)
            f.routed = standsIn;
    }
};

// The AI and chat rows read the model the router really runs for their jobs, or say there is none: without a
// backend the on-device model stands in for the backend's default, and the chat's tool calls need a model of a key.
TEST(AdvancedSettingsModelTest, TheAIAndChatRowsReadWhatTheRouterRunsOrSayThereIsNone)
{
    using Support = AdvancedOnDeviceStates::Support;
    const AdvancedOnDeviceStates states;
    const auto& [ready, downloading, none, keyModel, standsIn] = states;
    struct Case {
        const char* what;
        Support status;
        bool standIn;
        bool backend;
        QList<AIModel> keyModels;
        const char* llmShown; // the AI row's entry or placeholder
        const char* llmNote;
        const char* chatShown;
        QStringList chatNote; // what the chat row's note says, in parts
    };
    const QList<Case> cases{
        {"the on-device model ready", ready, true, false, {}, "SmolLM2 360M, on this computer", "",
            "SmolLM2 360M, on this computer",
            {"the transcript or meeting you have open", "calls tools", "add a provider key below"}},
        {"and a key's model not chosen", ready, true, false, {keyModel}, "SmolLM2 360M, on this computer", "",
            "SmolLM2 360M, on this computer", {"calls tools", "choose one of these models"}},
        {"the on-device model still downloading", downloading, true, false, {}, "SmolLM2 360M",
            "SmolLM2 360M is still downloading", "SmolLM2 360M", {"still downloading", "calls tools"}},
        {"no language model", none, false, false, {}, "No AI model set up", "Download a language model",
            "No chat model set up", {"Add a provider key below"}},
        {"no language model, a key's model", none, false, false, {keyModel}, "No AI model set up",
            "Choose one of these models", "No chat model set up", {"Choose one of these models"}},
        {"a backend that does not list the defaults", none, false, true, {}, "Choose a model", "", "Choose a model",
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdvancedFixture f;
        states.prepare(f, c.status, c.standIn, c.keyModels);
        f.backend = c.backend;
        const QVariantList llm = f.model.llmModels();
        const int llmIndex = f.model.selectedLLMIndex();
        EXPECT_EQ(
            llmIndex >= 0 ? llm[llmIndex].toMap().value("name").toString() : f.model.llmPlaceholder(), c.llmShown);
        EXPECT_EQ(f.model.llmNote().isEmpty(), QString(c.llmNote).isEmpty()) << f.model.llmNote().toStdString();
        EXPECT_TRUE(f.model.llmNote().contains(c.llmNote)) << f.model.llmNote().toStdString();
        EXPECT_EQ(f.model.transcriptionPlaceholder(), c.backend ? "Choose a model" : "No voice model set up")
            << "no speech model either";
        EXPECT_EQ(f.model.selectedChatIndex(), -1) << "no model of the chat list is in use";
        EXPECT_EQ(f.model.chatPlaceholder(), c.chatShown);
        EXPECT_EQ(f.model.chatNote().isEmpty(), c.chatNote.isEmpty()) << f.model.chatNote().toStdString();
        for (const QString& part : c.chatNote)
            EXPECT_TRUE(f.model.chatNote().contains(part)) << f.model.chatNote().toStdString();
        if (!c.keyModels.isEmpty()) {
            // Chosen, the key's model is what the chat reads, with nothing more to say.
            f.model.chooseModel("chat", 0);
            EXPECT_EQ(f.model.selectedChatIndex(), 0);
            EXPECT_EQ(f.model.chatNote(), "");
        }
    }
}

// The summarizer's and a writing tool's pickers ask the page what their jobs run on: the model the router sends a
// step of theirs to, not the first entry listed, or the page's own words for none.
TEST(AdvancedSettingsModelTest, TheSummarizerAndWritingToolPickersReadWhatTheirJobsRunOn)
{
    using Support = AdvancedOnDeviceStates::Support;
    const AdvancedOnDeviceStates states;
    // The key's model is listed before the on-device model, so that a picker taking its first entry reads it.
    const auto& [ready, downloading, none, keyModel, standsIn] = states;
    const ModelConfig backendModel{QStringLiteral("gpt-5"), QStringLiteral("openai"), ModelAccessType::serverMediated};
    const QString onDevice = QStringLiteral("SmolLM2 360M, on this computer");
    struct Case {
        const char* what;
        Support status;
        bool standIn;
        QList<AIModel> keyModels;
        // The summarizer's and the tool's own model, none for the default.
        std::optional<ModelConfig> own;
        QString shown; // the entry's name or the placeholder
        const char* note;
        QString toolEntry; // the label of the tool's entry, empty while it reads the placeholder
    };
    const QList<Case> cases{
        {"the on-device model ready", ready, true, {}, {}, onDevice, "", onDevice + " (Default)"},
        {"beside a key's model listed first", ready, true, {keyModel}, {}, onDevice, "", onDevice + " (Default)"},
        {"a backend's model of their own", ready, true, {keyModel}, backendModel, onDevice, "", onDevice},
        {"the key's model of their own", ready, true, {keyModel}, keyModel.config(), "GPT-4.1", "", "GPT-4.1"},
        {"the on-device model still downloading", downloading, true, {}, {}, "SmolLM2 360M", "still downloading", ""},
        // Away from the Advanced page, the notes say where on it the models and keys are.
        {"no language model", none, false, {}, {}, "No AI model set up",
            "Download a language model in Settings › Advanced › On-Device Models, or add a provider key in "
            "Settings › Advanced",
            ""},
        {"no language model, a key's model", none, false, {keyModel}, {}, "No AI model set up",
            "Choose one of these models, or download a language model in Settings › Advanced › On-Device Models", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdvancedFixture f;
        states.prepare(f, c.status, c.standIn, c.keyModels);
        const QList<AIModel> models = f.model.availableLLMModels();
        const auto inUse = [&f](AIModelType, const ModelConfig& config) { return f.model.languageModelInUse(config); };

        f.settings.setValue(SettingsKeys::summarizerLLMModelConfig, c.own);
        SummarizerSettingsModel summarizer{{.settings = f.settings,
            .models = [&f](AIModelType) { return f.model.availableLLMModels(); },
            .modelInUse = inUse}};
        const int summarized = summarizer.selectedLLMIndex();
        EXPECT_EQ(summarized >= 0 ? models[summarized].displayName() : summarizer.llmPlaceholder(), c.shown);
        EXPECT_EQ(summarizer.llmNote().isEmpty(), QString(c.note).isEmpty()) << summarizer.llmNote().toStdString();
        EXPECT_TRUE(summarizer.llmNote().contains(c.note)) << summarizer.llmNote().toStdString();

        WritingToolStore tools{f.settings};
        WritingToolsScreenModel screen{{.settings = f.settings,
            .context = f.container->mainContext(),
            .store = tools,
            .saver = f.saver,
            .models = [&f] { return f.model.availableLLMModels(); },
            .modelInUse = [&inUse](const ModelConfig& config) { return inUse(AIModelType::llm, config); }}};
        screen.appear();
        ASSERT_FALSE(screen.filteredTools().isEmpty());
        const std::shared_ptr<ToolDefinition> tool = screen.filteredTools().first();
        if (c.own) {
            // A stored tool of its own model.
            tool->setModelConfig(c.own);
            ASSERT_TRUE(f.saver.save(tool));
        }
        ASSERT_TRUE(screen.openTool(tool->id().toString(QUuid::WithoutBraces)));
        const QVariantList entries = screen.modelOptions();
        const int index = screen.modelIndex();
        EXPECT_EQ(index >= 0 ? entries[index].toMap().value("label").toString() : QString(), c.toolEntry);
        if (index < 0) {
            EXPECT_EQ(screen.modelPlaceholder(), c.shown);
            EXPECT_TRUE(screen.modelNote().contains(c.note)) << screen.modelNote().toStdString();
            EXPECT_TRUE(std::none_of(entries.cbegin(), entries.cend(), [](const QVariant& entry) {
                return entry.toMap().value("isDefault").toBool();
            })) << "no default entry names a model the tool would not run on";
        }
    }
}

TEST(AdvancedSettingsModelTest, ConfiguredModelsReplaceCatalogueEntriesAndDeletingOneKeepsTheSetting)
{
    AdvancedFixture f;
    ASSERT_FALSE(f.model.customModels().add(f.endpointForm()).any());
    const AIModel configured = AIModel::from(*f.container->mainContext().fetch<CustomAIModel>().first());
    LLMModel copy = *configured.llmModel();
    copy.displayName = "Catalogue copy";
    f.catalogue = {AIModel(copy)};
    ASSERT_EQ(f.model.availableLLMModels().size(), 1);
    EXPECT_EQ(f.model.availableLLMModels()[0].displayName(), configured.displayName());
    EXPECT_EQ(f.model.availableChatModels().size(), 1) << "the user's own model is offered for the chat";

    f.model.setSelectedLLMProvider("openai-compatible");
    const QVariantList rows = f.model.configuredLLMModels();
    ASSERT_EQ(rows.size(), 1);
    f.model.chooseModel("llm", 0);
    ASSERT_TRUE(f.model.deleteConfiguredModel(rows[0].toMap().value("id").toString()));
    EXPECT_TRUE(f.settings.value(SettingsKeys::defaultLLMModelConfig)) << "the setting stays";
    f.catalogue.clear();
    EXPECT_EQ(f.model.selectedLLMIndex(), -1);
    EXPECT_EQ(f.settings.value(SettingsKeys::selectedLLMProvider), "openai-compatible");
}

TEST(AdvancedSettingsModelTest, StoredProvidersAreRestoredOnlyWhenTheyOfferTheKind)
{
    AdvancedFixture f;
    f.settings.setValue(SettingsKeys::selectedLLMProvider, QStringLiteral("deepgram"));
    f.settings.setValue(SettingsKeys::selectedTranscriptionProvider, QStringLiteral("elevenlabs"));
    f.model.appear();
    EXPECT_EQ(f.model.selectedLLMProvider(), "openai");
    EXPECT_EQ(f.model.selectedTranscriptionProvider(), "elevenlabs");
    f.settings.setValue(SettingsKeys::selectedLLMProvider, QStringLiteral("nonsense"));
    f.model.appear();
    EXPECT_EQ(f.model.selectedLLMProvider(), "openai");
}

TEST(AdvancedSettingsModelTest, OnDeviceRowsSayWhyAModelCannotRun)
{
    AdvancedFixture f;
    f.localModels.unrunnable = {LocalTranscriptionModelId::whisperBase};
    f.localModels.update({LocalTranscriptionModelId::whisperBase, "v3",
        LocalModelInstallState::failed("This build has no engine for it."), std::nullopt, {}});
    const QVariantList rows = f.model.localModels();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value("detail"), "This build has no engine for it.");
    EXPECT_FALSE(rows[0].toMap().value("canRun").toBool());
    EXPECT_EQ(rows[1].toMap().value("size"), QString()) << "the package brings it: no size";
    EXPECT_EQ(rows[1].toMap().value("languages"), "English");
    EXPECT_EQ(rows[0].toMap().value("languages"), "99 languages");
    EXPECT_TRUE(rows[1].toMap().value("detail").toString().contains("pocketsphinx-en-us"));
}

// The multilingual row's trailing controls follow the manager's state; the packaged English row has none.
TEST(AdvancedSettingsModelTest, OnDeviceRowsOfferDownloadOrRemovalByState)
{
    struct Case {
        LocalModelInstallState state;
        bool offersDownload;
        bool offersRemoval;
        bool isDownloading;
        double progress;
        bool offersCancel;
        bool offersImport;
    };
    const Case cases[] = {
        {LocalModelInstallState::notInstalled(), true, false, false, 0, false, true},
        {LocalModelInstallState::downloading(0.42), true, false, true, 0.42, true, false},
        {LocalModelInstallState::failed("The network went away."), true, false, false, 0, false, true},
        {LocalModelInstallState::installed(), false, true, false, 0, false, false},
        // An import under way: nothing is offered that would touch the folder it fills.
        {LocalModelInstallState::importing(), false, false, false, 0, false, false},
    };
    for (const Case& c : cases) {
        AdvancedFixture f;
        f.localModels.setState(LocalTranscriptionModelId::whisperBase, c.state);
        f.localModels.setState(LocalTranscriptionModelId::pocketSphinxEnglish, c.state);
        const QVariantList rows = f.model.localModels();
        ASSERT_EQ(rows.size(), 2);
        const QVariantMap multilingual = rows[0].toMap();
        SCOPED_TRACE(multilingual.value("state").toString().toStdString());
        EXPECT_EQ(multilingual.value("offersDownload").toBool(), c.offersDownload);
        EXPECT_EQ(multilingual.value("offersRemoval").toBool(), c.offersRemoval);
        EXPECT_EQ(multilingual.value("isDownloading").toBool(), c.isDownloading);
        EXPECT_DOUBLE_EQ(multilingual.value("progress").toDouble(), c.progress);
        EXPECT_EQ(multilingual.value("offersCancel").toBool(), c.offersCancel);
        EXPECT_EQ(multilingual.value("offersImport").toBool(), c.offersImport);
        EXPECT_EQ(multilingual.value("size"), "293 MB");
        EXPECT_FALSE(multilingual.value("detail").toString().contains("network"))
            << "a failed download shows no failure text in the row";
        EXPECT_EQ(multilingual.value("detail").toString().startsWith("Importing from the folder"),
            c.state.kind == LocalModelInstallState::Kind::importing)
            << multilingual.value("detail").toString().toStdString();
        const QVariantMap english = rows[1].toMap();
        EXPECT_FALSE(english.value("offersDownload").toBool());
        EXPECT_FALSE(english.value("offersRemoval").toBool());
        EXPECT_FALSE(english.value("offersCancel").toBool());
        EXPECT_FALSE(english.value("offersImport").toBool());
    }
}

TEST(AdvancedSettingsModelTest, OnDeviceRowsRedrawOnlyFromTheManager)
{
    AdvancedFixture f;
    QSignalSpy changed(&f.model, &AdvancedSettingsModel::localModelsChanged);
    f.localModels.setState(LocalTranscriptionModelId::whisperBase, LocalModelInstallState::downloading(0.1));
    EXPECT_EQ(changed.count(), 1);
    f.localModels.setState(LocalTranscriptionModelId::whisperBase, LocalModelInstallState::downloading(0.1));
    EXPECT_EQ(changed.count(), 1) << "an unchanged snapshot redraws nothing";
    EXPECT_FALSE(f.model.localModels()[1].toMap().value("isDownloading").toBool())
        << "one model's download leaves the other row as it was";
}

// MARK: The on-device language models

namespace {

// The page over a real language-model manager of a models folder of the test's, whose folder questions the
// test answers.
struct LanguageModelRowsFixture : AdvancedFixture {
    test::TempDir modelsFolder;
    test::TempDir byHand;
    // A computer with the memory for the catalogue's default.
    LocalLanguageModelManager languageModels{
        settings, [this] { return modelsFolder.path(); }, {}, test::computerWithTheDefaultsMemory};
    std::optional<QString> chosenFolder;
    QList<std::pair<QString, QString>> failures;
    AdvancedSettingsModel page{[this] {
        AdvancedSettingsModel::Dependencies made = dependencies();
        made.languageModels = &languageModels;
        made.chooseFolder = [this](QString) -> QCoro::Task<std::optional<QString>> { co_return chosenFolder; };
        made.reportFailure = [this](QString title, QString message) { failures.append({title, message}); };
        return made;
    }()};

    QVariantMap row(const QString& id) const
    {
        for (const QVariant& row : page.languageModels()) {
            if (row.toMap().value("id") == id)
                return row.toMap();
        }
        return {};
    }
    QStringList ids() const
    {
        QStringList listed;
        for (const QVariant& row : page.languageModels())
            listed.append(row.toMap().value("id").toString());
        return listed;
    }
    // Imports through the page's button, its folder question answered with `folder`.
    void importThroughPage(const QString& folder)
    {
        chosenFolder = folder;
        page.importLanguageModel();
        ASSERT_TRUE(test::waitUntil([this] {
            for (const QVariant& row : page.languageModels()) {
                if (row.toMap().value("isImporting").toBool())
                    return false;
            }
            return true;
        }));
    }
};

} // namespace

TEST(AdvancedSettingsModelTest, LanguageModelRowsTellSizeMemoryAndUseAndMarkTheChosenOne)
{
    LanguageModelRowsFixture f;
    EXPECT_FALSE(f.model.showsLanguageModels()) << "a page without the manager shows no rows";
    EXPECT_TRUE(f.page.showsLanguageModels());
    EXPECT_EQ(f.ids(),
        (QStringList{"smollm2-135m-instruct", "smollm2-360m-instruct", "smollm2-1.7b-instruct", "smollm3-3b"}));
    const struct {
        const char* id;
        const char* name;
        const char* size;
        const char* memory;
    } catalogue[] = {
        {"smollm2-135m-instruct", "SmolLM2 135M", "272 MB download", "about 285 MB of memory"},
        {"smollm2-360m-instruct", "SmolLM2 360M", "726 MB download", "about 638 MB of memory"},
        {"smollm2-1.7b-instruct", "SmolLM2 1.7B", "3.4 GB download", "about 3.1 GB of memory"},
        {"smollm3-3b", "SmolLM3 3B", "6.2 GB download", "about 3.7 GB of memory"},
    };
    for (const auto& c : catalogue) {
        const QVariantMap row = f.row(c.id);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(row.value("name"), c.name);
        EXPECT_EQ(row.value("size"), c.size);
        EXPECT_EQ(row.value("memory"), c.memory);
        EXPECT_FALSE(row.value("bestFor").toString().isEmpty());
        EXPECT_TRUE(row.value("offersDownload").toBool());
        EXPECT_FALSE(row.value("offersUse").toBool()) << "nothing to use before it is downloaded";
        EXPECT_FALSE(row.value("offersRemoval").toBool());
        // The default is the choice, but not in use before its files are there.
        EXPECT_EQ(row.value("chosen").toBool(), QString(c.id) == "smollm3-3b");
        EXPECT_FALSE(row.value("inUse").toBool()) << "in use before it is downloaded";
        EXPECT_EQ(row.value("isDefault").toBool(), QString(c.id) == "smollm3-3b");
    }

    // Installed by hand (a tiny checkpoint in the 135M's folder) with nothing chosen: it stands in for the missing
    // default, in use at once, and can be deleted, not downloaded.
    QSignalSpy changed(&f.page, &AdvancedSettingsModel::languageModelsChanged);
    test::TinyLlamaCheckpoint().write(f.languageModels.modelFilesDirectory(LocalLanguageModelId::smolLM2_135M));
    QVariantMap small = f.row("smollm2-135m-instruct");
    EXPECT_TRUE(small.value("installed").toBool());
    EXPECT_EQ(small.value("detail"), "Installed");
    EXPECT_FALSE(small.value("offersDownload").toBool());
    EXPECT_TRUE(small.value("chosen").toBool());
    EXPECT_TRUE(small.value("inUse").toBool());
    EXPECT_TRUE(small.value("offersRemoval").toBool());
    EXPECT_FALSE(f.row("smollm3-3b").value("chosen").toBool());
    // The stand-in is in use, but the list still calls the computer's default the default.
    EXPECT_TRUE(f.row("smollm3-3b").value("isDefault").toBool());
    EXPECT_FALSE(small.value("isDefault").toBool());
    // The 3B chosen, the 135M can be taken back by hand.
    f.page.useLanguageModel("smollm3-3b");
    EXPECT_TRUE(f.row("smollm2-135m-instruct").value("offersUse").toBool());
    f.page.useLanguageModel("smollm2-135m-instruct");
    EXPECT_EQ(f.settings.value(SettingsKeys::localLanguageModelId), "smollm2-135m-instruct");
    EXPECT_TRUE(f.row("smollm2-135m-instruct").value("chosen").toBool());
    EXPECT_TRUE(f.row("smollm2-135m-instruct").value("inUse").toBool());
    EXPECT_FALSE(f.row("smollm2-135m-instruct").value("offersUse").toBool());
    EXPECT_FALSE(f.row("smollm2-360m-instruct").value("chosen").toBool());
    EXPECT_GE(changed.count(), 1) << "the rows redraw when the choice changes";

    f.page.removeLanguageModel("smollm2-135m-instruct");
    EXPECT_FALSE(QFileInfo::exists(f.languageModels.modelFilesDirectory(LocalLanguageModelId::smolLM2_135M)));
    EXPECT_TRUE(f.row("smollm2-135m-instruct").value("offersDownload").toBool());
    EXPECT_FALSE(f.row("smollm2-135m-instruct").value("inUse").toBool()) << "deleted, it is still in use";
    EXPECT_TRUE(f.failures.isEmpty());
}

TEST(AdvancedSettingsModelTest, ALanguageModelImportedThroughThePageIsCheckedAndARefusalSaysWhy)
{
    LanguageModelRowsFixture f;
    // A checkpoint whose configuration names another architecture: refused with the reason, nothing listed.
    const QString mistral = f.byHand.filePath("mistral");
    test::TinyLlamaCheckpoint other;
    other.config.insert("architectures", QJsonArray{"MistralForCausalLM"});
    other.config.insert("model_type", "mistral");
    other.write(mistral);
    f.importThroughPage(mistral);
    ASSERT_EQ(f.failures.size(), 1);
    EXPECT_EQ(f.failures[0].first, "The Model Could Not Be Imported");
    EXPECT_TRUE(f.failures[0].second.contains("is not a LlamaForCausalLM or SmolLM3ForCausalLM checkpoint"))
        << f.failures[0].second.toStdString();
    EXPECT_EQ(f.ids().size(), 4);

    // A Llama-shaped one of another size is the imported model, with its figures and no download.
    const QString llama = f.byHand.filePath("llama");
    test::TinyLlamaCheckpoint().write(llama);
    f.importThroughPage(llama);
    EXPECT_EQ(f.failures.size(), 1);
    const QVariantMap imported = f.row("imported-llama");
    ASSERT_FALSE(imported.isEmpty());
    EXPECT_EQ(imported.value("name"), "Imported model");
    EXPECT_TRUE(imported.value("installed").toBool());
    EXPECT_FALSE(imported.value("offersDownload").toBool());
    EXPECT_TRUE(imported.value("offersUse").toBool());
    EXPECT_TRUE(imported.value("size").toString().endsWith("on disk"))
        << imported.value("size").toString().toStdString();
    EXPECT_TRUE(imported.value("memory").toString().startsWith("about "))
        << imported.value("memory").toString().toStdString();

    // A question the user cancels imports nothing and reports nothing.
    f.chosenFolder.reset();
    f.page.importLanguageModel();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.failures.size(), 1);
}

// MARK: The providers' model lists and the picker sheet

namespace {

// Each provider's listing waits for the test, which answers with models or a failure.
struct PendingModelListing {
    Provider provider;
    AIModelType type;
    AsyncStream<QList<AIModel>>::Continuation reply;

    void answer(const QList<AIModel>& models) const
    {
        reply.yield(models);
        test::handlePostedEvents();
    }
    void fail() const
    {
        reply.finish(std::make_exception_ptr(std::runtime_error("listing failed")));
        test::handlePostedEvents();
    }
};

struct ModelListsFixture : AdvancedFixture {
    QList<std::shared_ptr<PendingModelListing>> listings;
    ProviderModelLists lists{
        {.keys = keys, .listModels = [this](Provider provider, AIModelType type) { return listing(provider, type); }}};

    QCoro::Task<QList<AIModel>> listing(Provider provider, AIModelType type)
    {
        auto [stream, continuation] = AsyncStream<QList<AIModel>>::makeStream();
        listings.append(std::make_shared<PendingModelListing>(PendingModelListing{provider, type, continuation}));
        QCoro::Task<std::optional<QList<AIModel>>> waiting = stream.next();
        const std::optional<QList<AIModel>> models = co_await std::move(waiting);
        co_return models.value_or(QList<AIModel>{});
    }
    std::shared_ptr<PendingModelListing> pending(Provider provider) const
    {
        for (const auto& l : listings)
            if (l->provider == provider)
                return l;
        return nullptr;
    }
    QString state() const
    {
        const auto& picker = lists.picker(AIModelType::llm);
        return ProviderModelLists::phaseName(picker.phase) + " " + QString::number(picker.models.size()) + " "
            + picker.message;
    }
};

} // namespace

TEST(ProviderModelListsTest, ASheetShowsWhatIsKnownAndSaysHowTheLoadGoes)
{
    ModelListsFixture f;
    f.lists.openPicker(AIModelType::llm);
    EXPECT_EQ(f.state(), "ready 0 No providers with API keys are configured.");

    for (Provider provider : {Provider::openai, Provider::anthropic, Provider::groq})
        f.keys.storeAPIKey("k", provider);
    const AIModel gpt = advancedLLM("gpt", "GPT", AIProvider::openai, ModelAccessType::direct, true);
    const AIModel claude = advancedLLM("claude", "Claude", AIProvider::anthropic, ModelAccessType::direct, true);
    f.lists.openPicker(AIModelType::llm);
    EXPECT_EQ(f.state(), "loading 0 Loading models...");
    ASSERT_EQ(f.listings.size(), 3) << "every provider with a key, at once";
    f.pending(Provider::groq)->fail();
    EXPECT_EQ(f.state(), "loading 0 Some providers failed. Loading remaining models...");
    f.pending(Provider::openai)->answer({gpt});
    EXPECT_EQ(f.state(), "partial 1 Some providers failed. Loading remaining models...");
    f.pending(Provider::anthropic)->answer({claude});
    EXPECT_EQ(f.state(), "ready 2 Some providers could not be loaded.");

    // Opened again: the known lists at once; the sheet closed meanwhile takes no late answer.
    f.listings.clear();
    f.lists.openPicker(AIModelType::llm);
    EXPECT_EQ(f.state(), "partial 2 Updating model list...");
    f.lists.closePicker(AIModelType::llm);
    f.pending(Provider::openai)->answer({});
    EXPECT_EQ(f.state(), "idle 2 ");
    EXPECT_EQ(f.lists.cachedPickerModels(AIModelType::llm).size(), 2) << "a closed sheet's answer is dropped";

    // Nothing can be shown and every provider failed.
    ModelListsFixture empty;
    empty.keys.storeAPIKey("k", Provider::openai);
    empty.lists.openPicker(AIModelType::llm);
    empty.pending(Provider::openai)->fail();
    EXPECT_EQ(empty.state(), "failed 0 Some providers could not be loaded.");
}

TEST(ProviderModelListsTest, OnlyTheLatestLoadOfAProviderStoresItsList)
{
    ModelListsFixture f;
    f.keys.storeAPIKey("k", Provider::deepgram);
    QCoro::Task<> first = f.lists.loadModels(Provider::deepgram);
    QCoro::Task<> second = f.lists.loadModels(Provider::deepgram);
    ASSERT_EQ(f.listings.size(), 2);
    EXPECT_EQ(f.listings[0]->type, AIModelType::transcription) << "a speech-only provider lists speech models only";
    const AIModel nova = TranscriptionModel{
        .id = "nova", .displayName = "Nova", .provider = AIProvider::deepgram, .accessType = ModelAccessType::direct};
    f.listings[1]->answer({nova});
    f.listings[0]->answer({});
    EXPECT_EQ(f.lists.cachedPickerModels(AIModelType::transcription).size(), 1);
    f.lists.loadModelsIfNeeded(Provider::deepgram, AIModelType::transcription);
    f.lists.loadModelsIfNeeded(Provider::openaiCompatible, AIModelType::llm);
    f.lists.loadModelsIfNeeded(Provider::openai, AIModelType::llm);
    EXPECT_EQ(f.listings.size(), 2) << "known, the user's own endpoint, or no key: nothing is asked";
}

namespace {

// A page with no catalogue and no on-device models whose picker sheets list what `listing` answers; it lives as
// long as the fixture.
AdvancedSettingsModel* pickerSheetModel(AdvancedFixture& f, ProviderModelLists::ModelListing listing)
{
    auto* model = new AdvancedSettingsModel({.settings = f.settings,
        .context = f.container->mainContext(),
        .saver = f.saver,
        .keychain = f.keychain,
        .keys = f.keys,
        .checker = f.checker,
        .scheduler = f.scheduler,
        .localModels = f.localModels,
        .catalogueModels = [](AIModelType) { return QList<AIModel>{}; },
        .localDescriptors = [] { return QList<LocalTranscriptionModelDescriptor>{}; },
        .testConnection = f.connection,
        .listProviderModels = std::move(listing)});
    f.extraModels.emplace_back(model);
    return model;
}

} // namespace

TEST(AdvancedSettingsModelTest, ConfirmAddsEveryTickedModelHiddenByTheSearchOrNot)
{
    AdvancedFixture f;
    f.keys.storeAPIKey("k", Provider::openai);
    QList<AIModel> offered{advancedLLM("gpt-a", "Alpha", AIProvider::openai, ModelAccessType::direct, true),
        advancedLLM("gpt-b", "Beta", AIProvider::openai, ModelAccessType::direct, true),
        advancedLLM("gpt-c", "Gamma", AIProvider::openai, ModelAccessType::direct, true)};
    AdvancedSettingsModel& model
        = *pickerSheetModel(f, [&offered](Provider, AIModelType) -> QCoro::Task<QList<AIModel>> {
              const QList<AIModel> copy = offered;
              co_return copy;
          });
    model.openModelPicker("llm");
    ASSERT_TRUE(test::waitUntil([&] { return model.pickerPhase() == "ready"; }));
    ASSERT_EQ(model.pickerRows().size(), 3);
    model.togglePickerModel(offered[0].stableIdentity());
    model.setPickerSearch("gam");
    ASSERT_EQ(model.pickerRows().size(), 1);
    model.togglePickerModel(model.pickerRows()[0].toMap().value("identity").toString());
    EXPECT_EQ(model.pickerTickedCount(), 2);
    ASSERT_TRUE(model.confirmPicker());
    EXPECT_EQ(f.storedModelNames(), (QStringList{"Alpha", "Gamma"}));
    EXPECT_EQ(model.pickerKind(), QString()) << "the sheet closes";

    // Opened again, the configured ones show ticked and are not added twice.
    model.openModelPicker("llm");
    ASSERT_TRUE(test::waitUntil([&] { return model.pickerPhase() == "ready"; }));
    int configured = 0;
    for (const QVariant& row : model.pickerRows())
        configured += row.toMap().value("configured").toBool();
    EXPECT_EQ(configured, 2);
    model.togglePickerModel(offered[0].stableIdentity());
    f.refuseWritesOfCustomModels();
    model.togglePickerModel(offered[1].stableIdentity());
    EXPECT_FALSE(model.confirmPicker()) << "the store refused: the sheet stays";
    EXPECT_EQ(model.pickerKind(), "llm");
    EXPECT_EQ(f.storedModelNames(), (QStringList{"Alpha", "Gamma"}));
}

TEST(AdvancedSettingsModelTest, TheSheetSaysWhyItListsNothing)
{
    ModelListsFixture f;
    f.keys.storeAPIKey("k", Provider::openai);
    AdvancedSettingsModel& model
        = *pickerSheetModel(f, [&f](Provider provider, AIModelType type) { return f.listing(provider, type); });
    const AIModel alpha = advancedLLM("gpt-a", "Alpha", AIProvider::openai, ModelAccessType::direct, true);
    const AIModel beta = advancedLLM("gpt-b", "Beta", AIProvider::openai, ModelAccessType::direct, true);

    model.openModelPicker("llm");
    EXPECT_EQ(model.pickerContent(), "loading");
    EXPECT_EQ(model.pickerMessage(), "Loading models...");
    model.setPickerSearch("zzz");
    EXPECT_EQ(model.pickerContent(), "allConfigured") << "a search that matches nothing, even while loading";
    model.setPickerSearch({});
    ASSERT_NE(f.pending(Provider::openai), nullptr);
    f.pending(Provider::openai)->answer({alpha, beta});
    EXPECT_EQ(model.pickerContent(), "list");
    model.togglePickerModel(alpha.stableIdentity());
    model.togglePickerModel(beta.stableIdentity());
    ASSERT_TRUE(model.confirmPicker());

    // Every model configured: the refresh still running counts as loading, its end says so.
    f.listings.clear();
    model.openModelPicker("llm");
    EXPECT_EQ(model.pickerMessage(), "Updating model list...");
    EXPECT_EQ(model.pickerContent(), "loading");
    ASSERT_NE(f.pending(Provider::openai), nullptr);
    f.pending(Provider::openai)->answer({alpha, beta});
    EXPECT_EQ(model.pickerContent(), "allConfigured");
    model.closeModelPicker();
    EXPECT_EQ(model.pickerContent(), QString());

    // Nothing known and every load failed: the failure, whatever the search.
    f.listings.clear();
    model.openModelPicker("transcription");
    ASSERT_EQ(f.listings.size(), 1);
    f.listings[0]->fail();
    model.setPickerSearch("nova");
    EXPECT_EQ(model.pickerContent(), "failed");
}

TEST(AdvancedSettingsModelTest, ConfiguredListsShowOnceAKeyCouldAddAModel)
{
    AdvancedFixture f;
    EXPECT_FALSE(f.model.showsConfiguredLLMModels());
    EXPECT_FALSE(f.model.showsConfiguredTranscriptionModels());
    f.keys.storeAPIKey("k", Provider::openaiCompatible);
    EXPECT_FALSE(f.model.showsConfiguredLLMModels()) << "the user's own endpoints have a list of their own";
    f.keys.storeAPIKey("k", Provider::groq);
    EXPECT_TRUE(f.model.showsConfiguredLLMModels()) << "any AI provider's key, selected or not";
    EXPECT_FALSE(f.model.showsConfiguredTranscriptionModels()) << "the voice block's provider, OpenAI, has none";
    f.model.setSelectedTranscriptionProvider("groq");
    EXPECT_TRUE(f.model.showsConfiguredTranscriptionModels());
}

// MARK: The model details card

TEST(ModelDetailsCardTest, ThePanelStandsBesideTheEntryWithinTheScreensMargins)
{
    const QRectF screen(0, 0, 1000, 800);
    const struct {
        const char* name;
        QRectF entry;
        std::optional<QRectF> screen;
        QPointF expected;
    } cases[] = {
        {"right of the entry, centred", {100, 300, 200, 20}, screen, {316, 235}},
        {"near the right edge: on the left", {650, 300, 200, 20}, screen, {354, 235}},
        {"no room either side: the left margin", {200, 300, 790, 20}, screen, {20, 235}},
        {"at the top: 20 below the top edge", {100, 0, 200, 20}, screen, {316, 20}},
        {"at the bottom: 20 above the bottom edge", {100, 780, 200, 20}, screen, {316, 630}},
        {"no screen: unbounded", {900, 780, 200, 20}, std::nullopt, {1116, 715}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF frame = ModelDetailsCard::panelFrame(c.entry, c.screen);
        EXPECT_EQ(frame.topLeft(), c.expected);
        EXPECT_EQ(frame.size(), QSizeF(280, 150));
    }
}

TEST(ModelDetailsCardTest, OnlyAModelNotReachedWithTheUsersKeyHasACardAndAnUninstalledOneShowsItsSize)
{
    StaticOnDeviceSpeechModelManager localModels;
    const AIModel multilingual = TranscriptionModel{.id = "FluidInference/parakeet-tdt-0.6b-v3-coreml",
        .displayName = "Parakeet v3",
        .provider = AIProvider::onDeviceSpeech,
        .accessType = ModelAccessType::local};
    EXPECT_TRUE(ModelDetailsCard::hasCard(multilingual));
    EXPECT_EQ(ModelDetailsCard::content(multilingual, localModels).value("sizeBadge"), "293 MB download");
    localModels.update(
        {LocalTranscriptionModelId::whisperBase, "v3", LocalModelInstallState::installed(), std::nullopt, {}});
    EXPECT_EQ(ModelDetailsCard::content(multilingual, localModels).value("sizeBadge"), QString());
    EXPECT_FALSE(
        ModelDetailsCard::hasCard(advancedLLM("gpt", "GPT", AIProvider::openai, ModelAccessType::direct, true)));
}

TEST(AdvancedSettingsModelTest, EachBlockLinksToItsProvidersKeyPage)
{
    AdvancedFixture f;
    QList<QUrl> opened;
    AdvancedSettingsModel model{{.settings = f.settings,
        .context = f.container->mainContext(),
        .saver = f.saver,
        .keychain = f.keychain,
        .keys = f.keys,
        .checker = f.checker,
        .scheduler = f.scheduler,
        .localModels = f.localModels,
        .catalogueModels = [](AIModelType) { return QList<AIModel>{}; },
        .localDescriptors = [] { return QList<LocalTranscriptionModelDescriptor>{}; },
        .testConnection = f.connection,
        .openUrl =
            [&opened](const QUrl& url) {
                opened << url;
                return true;
            }}};
    model.setSelectedLLMProvider("anthropic");
    model.setSelectedTranscriptionProvider("deepgram");
    model.openKeyPage("llm");
    model.openKeyPage("transcription");
    model.setSelectedLLMProvider("openai-compatible");
    model.openKeyPage("llm");
    ASSERT_EQ(opened.size(), 2) << "the user's own endpoint has no key page";
    EXPECT_EQ(opened[0].host(), "console.anthropic.com");
    EXPECT_EQ(opened[1].host(), "console.deepgram.com");
    EXPECT_EQ(model.transcriptionKeyRow().value("keyPageTitle"), "Get Deepgram API key");
    for (Provider provider : AIProvider::Configurable::allCases()) {
        const QUrl url = AdvancedSettingsModel::apiKeyPageURL(provider);
        EXPECT_EQ(url.isEmpty(), provider == Provider::openaiCompatible) << provider.rawValue().toStdString();
        EXPECT_TRUE(url.isEmpty() || url.scheme() == "https");
    }
}

// Without a backend the default voice model is not offered here and recordings go to the on-device model that
// stands in for it: the Voice model row shows that model, not an empty choice.
TEST(AdvancedSettingsVoiceModelTest, TheRowShowsTheOnDeviceModelThatTranscribesInPlaceOfTheDefault)
{
    test::FakePlatform fakes;
    const LocalTranscriptionModelId base = LocalTranscriptionModelId::whisperBase;
    OrvixApp app(fakes.platform());
    AdvancedSettingsModel& page = *app.aiSettings();
    // Nothing installed and no backend: nothing transcribes, and the row says so.
    EXPECT_EQ(page.selectedTranscriptionIndex(), -1);
    EXPECT_EQ(page.transcriptionPlaceholder(), "No voice model set up");
    EXPECT_TRUE(page.transcriptionNote().contains("Download a speech model under On-Device Models"))
        << page.transcriptionNote().toStdString();

    fakes.localModels.setState(base, LocalModelInstallState::installed());
    const int shown = page.selectedTranscriptionIndex();
    ASSERT_GE(shown, 0) << "the row reads as no choice";
    EXPECT_EQ(page.transcriptionModels().at(shown).toMap().value("name").toString(), base.displayName());
    EXPECT_EQ(page.transcriptionModels().at(shown).toMap().value("accessType").toString(), "local");

    // Installed, the English model the route prefers takes over the recordings, and the row follows.
    const LocalTranscriptionModelId baseEnglish = LocalTranscriptionModelId::whisperBaseEnglish;
    QSignalSpy changed(&page, &AdvancedSettingsModel::modelsChanged);
    fakes.localModels.setState(baseEnglish, LocalModelInstallState::installed());
    EXPECT_FALSE(changed.isEmpty());
    ASSERT_GE(page.selectedTranscriptionIndex(), 0);
    EXPECT_EQ(page.transcriptionModels().at(page.selectedTranscriptionIndex()).toMap().value("name").toString(),
        baseEnglish.displayName());

    // A choice the row offers is shown as it is.
    const QVariantList rows = page.transcriptionModels();
    for (int i = 0; i < rows.size(); ++i) {
        if (i != shown && rows[i].toMap().value("accessType").toString() == "local") {
            page.chooseModel("transcription", i);
            EXPECT_EQ(page.selectedTranscriptionIndex(), i);
            break;
        }
    }
}

// A new user with Whisper Base and the on-device language model on the computer, no key and no backend: the
// summarizer's, the writing tools' and a new mode's pickers, as the application makes them, read the models their
// jobs run on, and follow a change of the model that transcribes.
TEST(AdvancedSettingsVoiceModelTest, TheSummaryWritingToolAndModePickersReadTheOnDeviceModelsInUse)
{
    test::FakePlatform fakes;
    const test::ReadyOnDeviceLanguageModel onDeviceModel(fakes);
    fakes.localModels.setState(LocalTranscriptionModelId::whisperBase, LocalModelInstallState::installed());
    OrvixApp app(fakes.platform());
    const AdvancedSettingsModel& page = *app.aiSettings();
    const auto named = [](const QVariantList& rows, int index, const QString& placeholder) {
        return index >= 0 && index < rows.size() ? rows[index].toMap().value("name").toString()
                                                 : "placeholder " + placeholder;
    };
    const QString onDevice = QStringLiteral("SmolLM2 360M, on this computer");

    SummarizerSettingsModel& summaries = *app.summarizerSettings();
    EXPECT_EQ(named(page.llmModels(), summaries.selectedLLMIndex(), summaries.llmPlaceholder()), onDevice);
    EXPECT_EQ(summaries.llmNote(), "");
    EXPECT_EQ(named(page.transcriptionModels(), summaries.selectedSTTIndex(), summaries.sttPlaceholder()),
        LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBase).displayName());
    EXPECT_EQ(summaries.sttNote(), "");

    WritingToolsScreenModel& screen = *app.writingToolsScreen();
    screen.appear();
    ASSERT_FALSE(screen.tools().isEmpty());
    ASSERT_TRUE(screen.openTool(screen.tools().first().toMap().value("id").toString()));
    ASSERT_GE(screen.modelIndex(), 0) << screen.modelPlaceholder().toStdString();
    EXPECT_EQ(screen.modelOptions().at(screen.modelIndex()).toMap().value("label").toString(), onDevice + " (Default)");

    // A new mode's pickers: the default entries stand for the same models.
    const std::unique_ptr<CreateModeModel> form(app.modeEditors()->createForm());
    ModeModelSelection& modeModels = *form->section()->models();
    modeModels.loadAvailableModels();
    EXPECT_EQ(modeModels.llmLabel().value("text").toString(), onDevice + " (Default)");
    EXPECT_EQ(modeModels.sttLabel().value("text").toString(),
        LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBase).displayName() + " (Default)");

    // The English model the route prefers, installed, transcribes the summaries from then on.
    QSignalSpy summariesChanged(&summaries, &SummarizerSettingsModel::modelsChanged);
    fakes.localModels.setState(LocalTranscriptionModelId::whisperBaseEnglish, LocalModelInstallState::installed());
    EXPECT_FALSE(summariesChanged.isEmpty()) << "the sheet's pickers are told";
    EXPECT_EQ(named(page.transcriptionModels(), summaries.selectedSTTIndex(), summaries.sttPlaceholder()),
        LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBaseEnglish).displayName());
}

// The summarizer's voice model is its own: a model installed that changes what transcribes its summaries, while the
// default's chosen on-device model stays as it is, still tells the sheet's pickers.
TEST(AdvancedSettingsVoiceModelTest, TheSummarizersPickerFollowsAModelInstalledWhenTheDefaultIsAnOnDeviceModel)
{
    test::FakePlatform fakes;
    fakes.localModels.setState(LocalTranscriptionModelId::whisperSmall, LocalModelInstallState::installed());
    // The summaries keep the backend's model, which nothing here runs: what stands in for it transcribes them.
    fakes.settings.setValue(
        SettingsKeys::summarizerSTTModelConfig, std::optional<ModelConfig>(AIModel::defaultSTTModel().config()));
    OrvixApp app(fakes.platform());
    AdvancedSettingsModel& page = *app.aiSettings();
    const QString small = LocalTranscriptionModelId(LocalTranscriptionModelId::whisperSmall).displayName();
    const QVariantList rows = page.transcriptionModels();
    const auto chosen = std::find_if(
        rows.cbegin(), rows.cend(), [&](const QVariant& row) { return row.toMap().value("name") == small; });
    ASSERT_NE(chosen, rows.cend());
    page.chooseModel("transcription", int(chosen - rows.cbegin()));
    SummarizerSettingsModel& summaries = *app.summarizerSettings();
    QSignalSpy summariesChanged(&summaries, &SummarizerSettingsModel::modelsChanged);
    fakes.localModels.setState(LocalTranscriptionModelId::whisperBaseEnglish, LocalModelInstallState::installed());
    EXPECT_FALSE(summariesChanged.isEmpty()) << "the sheet's pickers were not told";
    const QVariantList after = page.transcriptionModels();
    const int index = summaries.selectedSTTIndex();
    ASSERT_GE(index, 0) << summaries.sttPlaceholder().toStdString();
    EXPECT_EQ(after.at(index).toMap().value("name").toString(),
        LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBaseEnglish).displayName());
    // The default's choice is as it was.
    EXPECT_EQ(after.at(page.selectedTranscriptionIndex()).toMap().value("name").toString(), small);
}
