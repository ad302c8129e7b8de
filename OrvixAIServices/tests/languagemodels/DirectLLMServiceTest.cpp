/*
 * Checks what DirectLLMService does between a caller and a provider's client: choosing the client,
 * adjusting the options, keeping model lists for a time and merging them. The fixture hands the
 * service fake keys, a clock the tests move by hand and a lookup into a map of scripted providers.
 * Those providers record the options they receive and count their listings, so a test can tell a
 * kept list from a fresh one and see what was really sent. Keys and clients overlap only in part
 * on purpose of the cases: some providers have one without the other.
 */
#include "languagemodels/DirectLLMService.h"

#include "DefaultSettings.h"
#include "FakeProviderKeys.h"
#include "LLMClientTestSupport.h"
#include "providers/CustomOpenAIService.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace orvix;
using Configurable = AIProvider::Configurable;

// A provider whose models, answers and failures the test sets, and which records what it was asked.
class ScriptedDirectProvider : public LLMProviding {
public:
    // What the next listing returns. Changing it between calls tells a new fetch from a kept list.
    QList<DirectLLMModel> models;
    bool failListing = false;
    // Counts failed listings too, as it goes up before the throw.
    int listings = 0;
    // Plain and streamed completions both append here, in the order of the calls.
    QList<ChatCompletionOptions> received;

    QCoro::Task<ChatCompletionResult> chatCompletion(QList<DirectChatMessage>, ChatCompletionOptions options) override
    {
        received.append(options);
        co_return ChatCompletionResult{.content = "ok", .role = ChatRole::assistant, .model = options.model};
    }
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage>, ChatCompletionOptions options) override
    {
        received.append(options);
        // The single piece and the end are queued before the stream is returned, so a reader gets
        // exactly one delta. The explicit move is needed because a structured binding is not moved
        // implicitly on return.
        auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        continuation.yield({.content = "piece"});
        continuation.finish();
        return std::move(stream);
    }
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override
    {
        ++listings;
        if (failListing)
            throw std::runtime_error("listing broke");
        co_return models;
    }
    // True for json alone, so a yes on any other feature must come from somewhere else, such as a
    // listed model.
    bool supportsFeature(LLMFeature feature) const override { return feature == LLMFeature::json; }
    LLMCapabilities getLLMCapabilities() const override
    {
        LLMCapabilities capabilities;
        // An unlikely value, so that finding 7 in a result shows the provider was asked.
        capabilities.maxContextTokens = 7;
        return capabilities;
    }
    QCoro::Task<bool> validateConfiguration() override { co_return true; }
};

namespace {

// Feature support stays unset unless a test passes it, and its absence is a case of its own: such
// a model counts as not supporting the feature.
DirectLLMModel directTestModel(const QString& id, const QString& name, const QString& provider,
    std::optional<LLMFeatureSupport> support = std::nullopt)
{
    return DirectLLMModel::make(id, name, provider, std::nullopt, std::nullopt, std::nullopt, {}, support, 1.0, 2.0);
}

} // namespace

// Members are built in the order they are declared, and service comes after the keys, custom
// service and providers it refers to, so it is also destroyed before them. Moving it above them
// would break both.
class DirectLLMServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Logging rules hold for the whole process, so TearDown clears them again for the tests
        // that follow.
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.DirectLLMService=false"));
        keys.keys.insert(Configurable::openai, "sk");
        keys.keys.insert(Configurable::groq, "gsk");
        // A key with no scripted client in providers; cerebras is the reverse, a client with no
        // key.
        keys.keys.insert(Configurable::deepgram, "dg");
        keys.keys.insert(Configurable::openaiCompatible, "");
        // The clock is read anew at each call, so moving the member moves the service's time. It
        // is declared after service, but set-up runs once all members exist.
        service.setCurrentDateProvider([this] { return clock; });
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    QStringList names(const QList<AIModel>& models) const
    {
        QStringList list;
        for (const AIModel& model : models)
            list << model.displayName();
        return list;
    }

    test::FakeProviderKeys keys;
    QNetworkAccessManager session;
    CustomOpenAIService custom{session, test::defaultSettings()};
    // A std::map keeps its elements in place, so the pointers given to the service stay valid.
    std::map<Configurable::Value, ScriptedDirectProvider> providers{{Configurable::openai, {}},
        {Configurable::groq, {}}, {Configurable::openaiCompatible, {}}, {Configurable::cerebras, {}}};
    DirectLLMService service{keys, custom, [this](Configurable provider) -> LLMProviding* {
                                 // find() and not operator[], which would add a provider for each
                                 // unknown key and hide the case of a missing client.
                                 const auto found = providers.find(provider.value());
                                 return found == providers.end() ? nullptr : &found->second;
                             }};
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
};

TEST_F(DirectLLMServiceFixture, CompletionsReachTheProvidersClientAndACustomModelIdTravelsInItsOptions)
{
    const QList<DirectChatMessage> messages{{ChatRole::user, "Hi"}};
    // Having a key is not enough: deepgram has no client here, and the call fails as an unknown
    // model would.
    EXPECT_EQ(test::llmErrorAs<LLMError>(
                  test::llmFailureOf(service.chatCompletion(messages, Configurable::deepgram, {.model = "m"})))
                  .errorDescription(),
        "Model not found or not accessible");
    // The stream itself is returned normally; the same failure shows up when it is read.
    auto missing = service.chatCompletionStream(messages, Configurable::elevenlabs, {.model = "m"});
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::readAllDeltas(missing).error).kind, LLMError::Kind::invalidModel);

    // Carries an id of its own, to show which one wins when the argument names another.
    ChatCompletionOptions withOptions{
        .model = "m", .providerOptions = QJsonObject{{"customModelId", "theirs"}, {"x", 1}}};
    test::awaitWithin(service.chatCompletion(messages, Configurable::openaiCompatible, {.model = "m"}));
    test::awaitWithin(service.chatCompletion(messages, Configurable::openaiCompatible, withOptions, QString("mine")));
    test::awaitWithin(service.chatCompletion(messages, Configurable::openai, withOptions, QString("mine")));
    const auto& compatible = providers[Configurable::openaiCompatible].received;
    EXPECT_EQ(compatible[0].providerOptions, QJsonObject());
    // The argument replaces "theirs", and the unrelated x is kept.
    EXPECT_EQ(compatible[1].providerOptions, (QJsonObject{{"customModelId", "mine"}, {"x", 1}}));
    // For openai the id argument has no effect: the options arrive with "theirs" still in them.
    EXPECT_EQ(providers[Configurable::openai].received[0].providerOptions, withOptions.providerOptions);

    auto plain = service.chatCompletionStream(
        messages, Configurable::openai, {.model = "m", .responseFormat = ResponseFormat::markdown});
    EXPECT_EQ(test::readAllDeltas(plain).deltas.size(), 1);
    // The caller left this flag unset, so the service turned it on.
    EXPECT_TRUE(providers[Configurable::openai].received.last().stream);
    EXPECT_EQ(service.getLLMCapabilities(Configurable::openai)->maxContextTokens, 7);
    EXPECT_EQ(service.getLLMCapabilities(Configurable::deepgram), std::nullopt);
    EXPECT_TRUE(service.supportsLLMFeature(Configurable::openai, LLMFeature::json));
    EXPECT_FALSE(service.supportsLLMFeature(Configurable::deepgram, LLMFeature::json));
    // The order counts in this comparison. deepgram has a key but is not listed, although asking
    // about it by name below says it is available.
    EXPECT_EQ(service.getAvailableProviders(),
        (QList<Configurable>{Configurable::openai, Configurable::openaiCompatible, Configurable::groq}));
    EXPECT_TRUE(service.isProviderAvailable(Configurable::deepgram));
}

TEST_F(DirectLLMServiceFixture, ListsAreKeptSixHoursByTheReplaceableClockAndDroppedWhenAKeyChanges)
{
    auto& openai = providers[Configurable::openai];
    openai.models = {directTestModel("gpt-5", "GPT-5", "openai")};
    test::awaitWithin(service.listModels(Configurable::openai));
    // One second short of six hours (21600 s), so the kept list still serves.
    clock = clock.addSecs(21599);
    test::awaitWithin(service.listModels(Configurable::openai));
    EXPECT_EQ(openai.listings, 1);
    // Now exactly 21600 s old: a list expires on reaching the limit, not after it.
    clock = clock.addSecs(1);
    openai.models = {directTestModel("gpt-6", "GPT-6", "openai")};
    EXPECT_EQ(names(test::awaitWithin(service.listModels(Configurable::openai))), QStringList({"GPT-6"}));
    EXPECT_EQ(openai.listings, 2);
    clock = clock.addSecs(21599); // the new entry is dated by the clock read after the fetch
    test::awaitWithin(service.listModels(Configurable::openai));
    EXPECT_EQ(openai.listings, 2);

    auto& groq = providers[Configurable::groq];
    test::awaitWithin(service.listModels(Configurable::groq));
    // Drops groq's list alone. openai's is 21599 s old and must still serve, so its count stays at
    // 2 while groq's rises to 2.
    service.handleAPIKeyChange(Configurable::groq);
    test::awaitWithin(service.listModels(Configurable::openai));
    test::awaitWithin(service.listModels(Configurable::groq));
    EXPECT_EQ(openai.listings, 2);
    EXPECT_EQ(groq.listings, 2);
    // With no provider named, openai's list goes as well.
    service.handleAPIKeyChange(std::nullopt);
    test::awaitWithin(service.listModels(Configurable::openai));
    EXPECT_EQ(openai.listings, 3);

    // With a lifetime of 0 even a list fetched at the same clock reading is too old.
    service.setModelCacheTTL(0);
    test::awaitWithin(service.listModels(Configurable::openai));
    EXPECT_EQ(openai.listings, 4);

    // Without a key the client is not asked at all: the count stays at 4 although nothing is kept
    // any longer.
    keys.keys.remove(Configurable::openai);
    EXPECT_TRUE(test::awaitWithin(service.listModels(Configurable::openai)).isEmpty());
    EXPECT_EQ(openai.listings, 4);
    // A key without a client gives an empty list, kept like any other.
    keys.keys.insert(Configurable::elevenlabs, "el");
    EXPECT_TRUE(test::awaitWithin(service.listModels(Configurable::elevenlabs)).isEmpty());
}

TEST_F(DirectLLMServiceFixture, AllModelsAreSortedByTheirNamesCharactersAndAFailingProviderAddsNone)
{
    providers[Configurable::openai].models
        = {directTestModel("a", "alpha", "openai"), directTestModel("b", "Zeta", "openai")};
    providers[Configurable::openaiCompatible].models
        = {directTestModel("c", "Alpha", "deepseek"), directTestModel("d", "Mid", "no-such-provider")};
    // groq has a key, so it is asked and throws; the other providers' models must still come back.
    providers[Configurable::groq].failListing = true;
    const QList<AIModel> all = test::awaitWithin(service.listModels());
    // Capitals come before small letters in character order (Z is 90, a is 97), so "alpha" follows
    // "Zeta". Ignoring case would put it next to "Alpha".
    EXPECT_EQ(names(all), QStringList({"Alpha", "Mid", "Zeta", "alpha"}));
    EXPECT_EQ(all[1].provider(), AIProvider::openai); // an unknown provider counts as OpenAI
    EXPECT_EQ(all[1].accessType(), ModelAccessType::direct);
    // Leaves out "Alpha", the deepseek model, while "Mid" stays because it counts as OpenAI's.
    EXPECT_EQ(names(test::awaitWithin(service.getLLMModels())), QStringList({"Mid", "Zeta", "alpha"}));
}

TEST_F(DirectLLMServiceFixture, AStructuredStreamFallsBackToPlainUnlessTheListedModelStreamsStructuredOutput)
{
    auto streamsStructured = LLMFeatureSupport::all(LLMFeatureSupportStatus::supported);
    providers[Configurable::openai].models
        = {directTestModel("able", "Able", "openai", streamsStructured), directTestModel("bare", "Bare", "openai")};
    // The same id and the same support as openai's model, yet its case below expects the
    // constraint to be dropped: a listed model's support does not suffice for groq.
    providers[Configurable::groq].models = {directTestModel("able", "Able", "groq", streamsStructured)};
    const ChatCompletionOptions constrained{.model = "able", .outputConstraint = OutputConstraint::jsonObject()};
    const struct {
        Configurable provider;
        QString model;
        bool keepsConstraint;
    } cases[] = {
        {Configurable::openai, "able", true},
        {Configurable::openai, "ABLE", false}, // ids compare exactly
        {Configurable::openai, "bare", false}, // no feature support: no
        {Configurable::openai, "unlisted", false},
        {Configurable::groq, "able", false},
    };
    for (const auto& c : cases) {
        ChatCompletionOptions options = constrained;
        options.model = c.model;
        auto stream = service.chatCompletionStream({{ChatRole::user, "Hi"}}, c.provider, options);
        const test::ReadDeltas read = test::readAllDeltas(stream);
        // Falling back is not a failure: the reader gets its delta whether or not the constraint
        // was dropped.
        EXPECT_EQ(read.deltas.size(), 1);
        // Four of the cases go to openai and add to one list, so only the last entry belongs to
        // this case.
        const ChatCompletionOptions& sent = providers[c.provider.value()].received.last();
        EXPECT_EQ(sent.outputConstraint.has_value(), c.keepsConstraint) << c.model.toStdString();
        EXPECT_TRUE(sent.stream);
    }
    // The provider itself supports only json, so this yes comes from the listed model.
    EXPECT_TRUE(test::awaitWithin(service.supportsLLMFeature(Configurable::openai, "able", LLMFeature::vision)));
    EXPECT_FALSE(test::awaitWithin(service.supportsLLMFeature(Configurable::openai, "bare", LLMFeature::vision)));
}
