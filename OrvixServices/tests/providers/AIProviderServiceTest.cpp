/*
 * Drives the model catalogue service through fetching, caching, merging and lookups against a
 * loopback backend with two paths, one for language models and one for providers with their speech
 * models. The fixture owns what the service works with and replaces the clock, the sleep, the
 * system's models and the hardware check with members a test can change. A test typically alters
 * the canned answers, awaits a fetch and then reads the service's lists, version counter and
 * signals and the stored defaults. A second service on reopened defaults stands for a later
 * launch. The last test checks the registry of local models on its own.
 */
#include "providers/AIProviderService.h"

#include "AwaitWithin.h"
#include "ErrorResponse.h"
#include "LoopbackHttpServer.h"
#include "OrvixAPIClientAPI.h"
#include "TestSupport.h"
#include "providers/CustomAIModel.h"
#include "schema/AppSchema6.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"

#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackHttpServer;

namespace {

const QByteArray catalogueLLMPath = "/api/v1/llm/models";
const QByteArray catalogueProvidersPath = "/api/v1/providers";

// Builds the answer of the language model path. The provider is the part of the id before the
// first slash, so openai/gpt-4o gets openai. A null name leaves display_name out altogether, which
// differs from sending an empty one.
QByteArray catalogueLLMBody(const QList<std::pair<const char*, const char*>>& models)
{
    QJsonArray data;
    for (const auto& [id, name] : models) {
        QJsonObject info{{"id", id}, {"provider", QString::fromUtf8(id).section(u'/', 0, 0)},
            {"access_type", "server_mediated"}, {"context_window", 128000}};
        if (name)
            info.insert("display_name", name);
        data.append(info);
    }
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

// Every member the backend's record requires, around the ids under test.
QByteArray catalogueProvidersBody(const QList<std::pair<const char*, QStringList>>& providers)
{
    QJsonArray list;
    for (const auto& [id, models] : providers) {
        QJsonArray entries;
        // The display name is the id in upper case, so nova-2 is called NOVA-2 and a test can tell
        // whether it got the name or the id.
        for (const QString& model : models) {
            entries.append(QJsonObject{{"id", model}, {"display_name", model.toUpper()}, {"cost_tier", "standard"},
                {"is_default", false}, {"supports_diarization", true}, {"supports_streaming", false},
                {"languages", QJsonArray{"en"}}});
        }
        list.append(QJsonObject{{"id", id}, {"models", entries}, {"display_name", id}, {"status", "healthy"},
            {"capabilities",
                QJsonObject{{"max_file_size_mb", 100}, {"supported_formats", QJsonArray{"wav"}},
                    {"supported_languages", QJsonArray{"en"}}, {"supports_diarization", true},
                    {"supports_language_detection", true}, {"supports_streaming", true},
                    {"supports_timestamps", true}}},
            {"health",
                QJsonObject{{"consecutive_failures", 0}, {"error_rate", 0}, {"last_checked", "2026-12-17T09:39:58Z"},
                    {"response_time_ms", 300}, {"status", "healthy"}}},
            {"pricing", QJsonObject{{"bulk_discounts", false}, {"currency", "USD"}, {"price_per_minute", 0.004}}}});
    }
    return QJsonDocument(QJsonObject{{"providers", list}, {"default_provider", "deepgram"}, {"fallback_enabled", true},
                             {"provider_count", providers.size()}, {"routing_strategy", "simple"}})
        .toJson(QJsonDocument::Compact);
}

// Keeps the list's order, so comparing the result checks the order of the models as well as their
// ids.
QStringList catalogueIds(const QList<AIModel>& models)
{
    QStringList ids;
    for (const AIModel& model : models)
        ids.append(model.id());
    return ids;
}

// A service made here receives lambdas that read the fixture's members through this, so tests hold
// it in a local variable that is gone before the fixture is.
class CatalogueFixture : public ::testing::Test {
protected:
    CatalogueFixture()
    {
        reopenDefaults();
        // The two canned answers are read when a request arrives, so a test changes the backend by
        // assigning to llmResponse or providersResponse, without a new handler. The query is cut
        // off before the paths are compared.
        server.setHandler([this](const LoopbackHttpServer::Request& request) {
            const QByteArray path = request.target.split('?').constFirst();
            if (path == catalogueLLMPath)
                return llmResponse;
            if (path == catalogueProvidersPath)
                return providersResponse;
            return LoopbackHttpServer::Response{404, "{}"};
        });
    }

    void reopenDefaults()
    {
        // The old object is destroyed before the folder is opened again, so the new one has to
        // read what reached the disk. The first test drops its service before calling this,
        // because that service was made from the object destroyed here.
        defaults.reset();
        defaults = UserDefaults::openStandard(folder.path());
    }

    // Without an argument the service talks to the loopback server. An empty string is a value of
    // its own, not a missing one: value_or passes it on, and the service gets no address.
    std::unique_ptr<AIProviderService> makeService(std::optional<QString> baseURL = std::nullopt)
    {
        return std::make_unique<AIProviderService>(AIProviderService::Options{
            .defaults = *defaults,
            .apiClient = api,
            .localModels = registry,
            .baseURL = baseURL.value_or(server.url().toString()),
            .systemLanguageModels = [this] { return systemModels; },
            .sleep = [this](std::chrono::milliseconds delay) -> QCoro::Task<> {
                // Records the requested delay and then parks until the test finishes the wake
                // promise, so no real time passes. Both members are used before the co_await, so
                // the captured this is not needed once the coroutine resumes.
                sleeps.append(delay);
                QFuture<void> future = wake.future();
                co_await std::move(future);
            },
            .now = [this] { return now; },
        });
    }

    // Counts single HTTP requests, not fetches: a complete fetch adds two, one for each path.
    int requestCount() const { return int(server.requests().size()); }

    // Saves the record in the in-memory store and keeps it in customRecords, so a test can change
    // it later by its place in the order of adding. Nothing here tells the service; a test does
    // that through setModelContext or invalidateCustomModelsCache.
    void addCustomModel(const char* name, AIProvider::Configurable provider, const char* modelId, bool active = true,
        QString endpoint = {})
    {
        auto record = CustomAIModel::make({.name = QString::fromUtf8(name),
            .provider = provider,
            .modelId = QString::fromUtf8(modelId),
            .isActive = active,
            .customEndpointBaseURL = std::move(endpoint)});
        container.mainContext().insert(record);
        container.mainContext().save();
        customRecords.append(record);
    }

    test::TempDir folder;
    // Declared after the folder, and so destroyed before it.
    std::unique_ptr<UserDefaults> defaults;
    LoopbackHttpServer server;
    QNetworkAccessManager session;
    OrvixAPIClientAPI api{session, {test::hangGuard, test::hangGuard}};
    QList<LocalTranscriptionModelId> runnable{LocalTranscriptionModelId::pocketSphinxEnglish};
    bool supportedHardware = true;
    // The callbacks look at runnable and supportedHardware whenever they are called, so a changed
    // member counts without building the registry anew.
    LocalTranscriptionModelRegistry registry{[this](LocalTranscriptionModelId id) { return runnable.contains(id); },
        {.supportsOnDeviceModels = [this] { return supportedHardware; }, .supportsDiarization = [] { return false; }}};
    QList<AIModel> systemModels;
    store::ModelContainer container{AppSchema6::versioned(), store::ModelConfiguration::inMemory()};
    QList<std::shared_ptr<CustomAIModel>> customRecords;
    QList<std::chrono::milliseconds> sleeps;
    // Stays unfinished unless a test finishes it, so a background fetch remains asleep by default.
    // A promise can finish only once, so it serves a single wake-up per test.
    QPromise<void> wake;
    // A fixed time in whole seconds and UTC, which lets a stamp that was saved and read back
    // compare equal. Tests move it forward by hand.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    // Together the two default answers give four models, two for language and two for speech, and
    // many of the counts below build on that.
    LoopbackHttpServer::Response llmResponse{
        200, catalogueLLMBody({{"cerebras/gpt-oss-120b", "GPT OSS 120B"}, {"openai/gpt-4o", "GPT-4o"}})};
    LoopbackHttpServer::Response providersResponse{200, catalogueProvidersBody({{"deepgram", {"nova-3", "nova-2"}}})};
};

TEST_F(CatalogueFixture, AFetchIsSavedAndTheNextLaunchStartsFromItsCache)
{
    auto service = makeService();
    EXPECT_TRUE(service->models().isEmpty());
    EXPECT_EQ(service->selectionModelsVersion(), 1);
    QSignalSpy refreshed(service.get(), &AIProviderService::didRefreshServerModels);
    test::awaitWithin(service->fetchModelsIfNeeded());
    EXPECT_EQ(refreshed.size(), 1);
    // Language models come first, then the speech models. A speech model's id gets the provider's
    // in front: nova-3 under deepgram becomes deepgram/nova-3.
    EXPECT_EQ(catalogueIds(service->models()),
        QStringList({"cerebras/gpt-oss-120b", "openai/gpt-4o", "deepgram/nova-3", "deepgram/nova-2"}));
    EXPECT_EQ(service->lastUpdated(), now);
    EXPECT_FALSE(service->isLoading());
    EXPECT_EQ(service->selectionModelsVersion(), 2);
    service.reset();

    // A later launch reads the file: the same entries with every field, the saved time stamp.
    reopenDefaults();
    EXPECT_EQ(defaults->object(AIProviderService::cachedModelsVersionKey).toInt(), 1);
    // This service has no base URL and is not asked to fetch, so its four models can come only
    // from the cache.
    auto next = makeService(QString());
    ASSERT_EQ(catalogueIds(next->models()).size(), 4);
    EXPECT_EQ(next->models()[3].displayName(), QStringLiteral("NOVA-2"));
    EXPECT_EQ(next->models()[3].accessType(), ModelAccessType::serverMediated);
    EXPECT_TRUE(next->models()[0].isLLM());
    EXPECT_TRUE(next->models()[2].isTranscription());
    EXPECT_EQ(next->lastUpdated(), now);
    // The backend's models take the first four places of the selection list; the on-device one
    // follows them.
    EXPECT_EQ(next->models(), next->selectionModels().mid(0, 4));
}

TEST_F(CatalogueFixture, ACacheOfAnotherVersionOrThatDoesNotDecodeIsIgnored)
{
    {
        auto service = makeService();
        test::awaitWithin(service->fetchModels(false));
    }
    // Kept to compare byte for byte at the end, when the same answers are fetched and saved again.
    const QByteArray saved = *defaults->data(AIProviderService::cachedModelsKey);
    // Only the integer 1 is accepted. The text "1" and the value true are in the list because
    // QVariant::toInt() turns both into 1, so a check by conversion alone would let them through.
    const QVariant versions[] = {QVariant(), QVariant(0), QVariant(2), QVariant(QStringLiteral("1")), QVariant(true)};
    for (const QVariant& version : versions) {
        defaults->setObject(AIProviderService::cachedModelsVersionKey, version);
        auto service = makeService(QString());
        EXPECT_TRUE(service->models().isEmpty()) << version.toString().toStdString();
        // The stamp of the first fetch is still stored, but it must be ignored together with the
        // list it belongs to.
        EXPECT_FALSE(service->lastUpdated());
    }
    // The version is made right again first, so that the undecodable data is the only reason left
    // to ignore the cache.
    defaults->setObject(AIProviderService::cachedModelsVersionKey, 1);
    defaults->setObject(AIProviderService::cachedModelsKey, QByteArray("[{\"type\": \"neither\"}]"));
    auto service = makeService(QString());
    EXPECT_TRUE(service->models().isEmpty());
    // The undecodable data stays until a changed fetch replaces it.
    EXPECT_EQ(defaults->data(AIProviderService::cachedModelsKey), QByteArray("[{\"type\": \"neither\"}]"));
    // This service was made without a base URL. The fetch still reaches the server because the api
    // object is shared and keeps the address that the first service gave it.
    test::awaitWithin(service->fetchModels(false));
    EXPECT_EQ(defaults->data(AIProviderService::cachedModelsKey), saved);
}

TEST_F(CatalogueFixture, TheMergedListKeepsOneEntryPerModelIdentity)
{
    llmResponse.body = catalogueLLMBody({{"deepgram/nova-3", "Nova 3 (chat)"}, {"openai/gpt-4o", nullptr}});
    // Seven entries go in and four come out. The two language models come first; both nova-3
    // speech entries and the speech entry for openai/gpt-4o repeat their identities and are
    // dropped, which leaves the last two providers' models.
    providersResponse.body = catalogueProvidersBody({{"deepgram", {"nova-3", "nova-3"}}, {"openai", {"gpt-4o"}},
        {"acme-speech", {"fast"}}, {"elevenlabs", {"scribe_v2"}}});
    auto service = makeService();
    test::awaitWithin(service->fetchModels(true));
    const QList<AIModel>& models = service->models();
    // Same id, provider and access type as a language and a speech model: the language model stays.
    EXPECT_EQ(
        catalogueIds(models), QStringList({"deepgram/nova-3", "openai/gpt-4o", "orvix/fast", "elevenlabs/scribe_v2"}));
    EXPECT_TRUE(models[0].isLLM());
    EXPECT_EQ(models[1].displayName(), QStringLiteral("openai/gpt-4o")); // no name: the id
    EXPECT_EQ(models[2].provider(), AIProvider::orvix); // an unknown provider is the backend's own
}

TEST_F(CatalogueFixture, AFailedFetchKeepsEverythingAndAnnouncesNothing)
{
    auto service = makeService();
    test::awaitWithin(service->fetchModels(false));
    // A copy rather than a reference; otherwise the comparison after the failed fetch could be the
    // service's list against itself.
    const QList<AIModel> before = service->models();
    const QByteArray saved = *defaults->data(AIProviderService::cachedModelsKey);
    const int version = service->selectionModelsVersion();
    QSignalSpy refreshed(service.get(), &AIProviderService::didRefreshServerModels);

    // The language models come back changed, then the providers fail: nothing of the first call is kept.
    llmResponse.body = catalogueLLMBody({{"openai/gpt-5", "GPT-5"}});
    providersResponse = {500, R"({"code":500,"message":"down"})"};
    test::awaitWithin(service->fetchModels(true));
    EXPECT_TRUE(service->lastError());
    // The failure is stored, not thrown, so it has to be rethrown here to check its type.
    EXPECT_THROW(std::rethrow_exception(service->lastError()), ErrorResponse);
    EXPECT_FALSE(service->isLoading());
    EXPECT_EQ(service->models(), before);
    EXPECT_EQ(defaults->data(AIProviderService::cachedModelsKey), saved);
    EXPECT_EQ(service->selectionModelsVersion(), version);
    EXPECT_EQ(refreshed.size(), 0);

    // The next fetch starts by clearing the error.
    providersResponse = {200, catalogueProvidersBody({})};
    test::awaitWithin(service->fetchModels(false));
    EXPECT_FALSE(service->lastError());
    EXPECT_EQ(catalogueIds(service->models()), QStringList({"openai/gpt-5"}));
}

TEST_F(CatalogueFixture, EveryGoodFetchIsAnnouncedAndOnlyAChangedListIsReplaced)
{
    auto service = makeService();
    QSignalSpy refreshed(service.get(), &AIProviderService::didRefreshServerModels);
    QSignalSpy modelsChanged(service.get(), &AIProviderService::modelsChanged);
    test::awaitWithin(service->fetchModels(false));
    const QDateTime firstSave = *defaults->date(AIProviderService::cachedModelsTimestampKey);

    // Same identities, new names: the old entries stay and the cache is not rewritten.
    llmResponse.body = catalogueLLMBody({{"cerebras/gpt-oss-120b", "Renamed"}, {"openai/gpt-4o", "Renamed too"}});
    now = now.addSecs(60);
    test::awaitWithin(service->fetchModels(false));
    EXPECT_EQ(refreshed.size(), 2);
    EXPECT_EQ(modelsChanged.size(), 1);
    EXPECT_EQ(service->models()[0].displayName(), QStringLiteral("GPT OSS 120B"));
    // The stamp in memory moves to 09:31 while the stored one stays at 09:30, because the cache is
    // written only along with a changed list. A launch at this point would therefore start from
    // the earlier time.
    EXPECT_EQ(service->lastUpdated(), now);
    EXPECT_EQ(defaults->date(AIProviderService::cachedModelsTimestampKey), firstSave);
    // The counter rises after this fetch too, although the list was kept: 1 at the start, 2 after
    // the first fetch, 3 now. It cannot be read as a count of changed lists.
    EXPECT_EQ(service->selectionModelsVersion(), 3);

    // The same models in another order count as a change.
    llmResponse.body = catalogueLLMBody({{"openai/gpt-4o", "GPT-4o"}, {"cerebras/gpt-oss-120b", "GPT OSS 120B"}});
    now = now.addSecs(60);
    test::awaitWithin(service->fetchModels(false));
    EXPECT_EQ(refreshed.size(), 3);
    EXPECT_EQ(modelsChanged.size(), 2);
    EXPECT_EQ(service->models()[0].id(), QStringLiteral("openai/gpt-4o"));
    EXPECT_EQ(defaults->date(AIProviderService::cachedModelsTimestampKey), now);

    // refresh() forgets the stored time stamp first.
    service->refresh(); // not awaited: the time stamp goes at once
    EXPECT_FALSE(service->lastUpdated());
    EXPECT_FALSE(defaults->hasObject(AIProviderService::cachedModelsTimestampKey));
    EXPECT_TRUE(service->isLoading());
    // With no task to await, the fourth signal tells that the fetch is over. The service has to
    // stay alive until then.
    ASSERT_TRUE(test::waitUntil([&] { return refreshed.size() == 4; }));
    EXPECT_FALSE(service->isLoading());
}

TEST_F(CatalogueFixture, TheBackgroundFetchWaitsTwoSecondsOnTheInjectedClock)
{
    auto service = makeService();
    QSignalSpy refreshed(service.get(), &AIProviderService::didRefreshServerModels);
    service->startBackgroundFetch();
    // The sleep is already recorded when startBackgroundFetch returns, so no event loop is needed
    // before this check.
    ASSERT_EQ(sleeps.size(), 1);
    EXPECT_EQ(sleeps[0], std::chrono::milliseconds(2000));
    // Gives a fetch that did not wait the chance to send its request before the count is checked.
    test::handlePostedEvents();
    EXPECT_EQ(requestCount(), 0);
    // Finishing the promise stands for the two seconds passing and lets the parked coroutine go on
    // to fetch.
    wake.start();
    wake.finish();
    ASSERT_TRUE(test::waitForSignal(refreshed));
    EXPECT_EQ(service->models().size(), 4);
}

TEST_F(CatalogueFixture, ALookupByIdFetchesOnceOnAMissAndTheProviderFormNever)
{
    auto service = makeService();
    test::awaitWithin(service->fetchModels(false));
    const int afterFetch = requestCount();
    EXPECT_EQ(test::awaitWithin(service->model(QStringLiteral("openai/gpt-4o")))->displayName(), "GPT-4o");
    EXPECT_EQ(requestCount(), afterFetch);

    // Only a custom model carries this id: the backend list is fetched once more and still lacks it.
    service->setModelContext(container.mainContext());
    addCustomModel("Mine", AIProvider::Configurable::openai, "my-model");
    // Makes the service read the store again, so the miss below cannot be put down to a custom
    // model it had not noticed yet.
    service->invalidateCustomModelsCache();
    EXPECT_FALSE(test::awaitWithin(service->model(QStringLiteral("my-model"))));
    // One miss costs one fetch, which is two requests. The fetch is not repeated when the id is
    // still absent afterwards.
    EXPECT_EQ(requestCount(), afterFetch + 2);
    // The id must match exactly: other capitals and a trailing blank make this a miss, which costs
    // another two requests.
    EXPECT_FALSE(test::awaitWithin(service->model(QStringLiteral("OpenAI/gpt-4o "))).has_value());

    EXPECT_TRUE(service->model(QStringLiteral("openai/gpt-4o"), QStringLiteral("openai")));
    EXPECT_FALSE(service->model(QStringLiteral("openai/gpt-4o"), QStringLiteral("OpenAI")));
    EXPECT_FALSE(service->model(QStringLiteral("openai/gpt-4o"), QStringLiteral("cerebras")));
    // The total is two misses by id at two requests each. The three lookups with a provider add
    // nothing, although two of them found no model.
    EXPECT_EQ(requestCount(), afterFetch + 4);
}

TEST_F(CatalogueFixture, TheSelectionListIsBackendCustomThenOnDeviceAndIsRememberedUntilInvalidated)
{
    // Set before the first call of selectionModels(), since the list is remembered once it has
    // been built.
    systemModels = {LLMModel{.id = "apple-intelligence/general",
        .displayName = "On-device",
        .provider = AIProvider::onDeviceLanguageModel,
        .accessType = ModelAccessType::local}};
    auto service = makeService();
    // Without a context: the backend list and the on-device models.
    EXPECT_EQ(catalogueIds(service->selectionModels()),
        QStringList({"cmusphinx/pocketsphinx-en-us", "apple-intelligence/general"}));

    test::awaitWithin(service->fetchModels(false));
    addCustomModel("my 4o", AIProvider::Configurable::openai, "gpt-4o");
    addCustomModel("Local llama", AIProvider::Configurable::openaiCompatible, "llama3", true,
        QStringLiteral("http://localhost:11434"));
    addCustomModel("Old", AIProvider::Configurable::groq, "retired", false);
    QSignalSpy versions(service.get(), &AIProviderService::selectionModelsVersionChanged);
    service->setModelContext(container.mainContext());
    EXPECT_EQ(versions.size(), 1);
    const QList<AIModel> selection = service->selectionModels();
    // Four backend models, two active custom ones and two on-device ones. The inactive "Old" is
    // left out.
    ASSERT_EQ(selection.size(), 8);
    // The custom models come in the store's order, between the backend's and the on-device ones.
    QStringList customIds = catalogueIds(selection.mid(4, 2));
    customIds.sort();
    EXPECT_EQ(customIds, QStringList({"gpt-4o", "llama3"}));
    EXPECT_EQ(
        catalogueIds(selection.mid(6)), QStringList({"cmusphinx/pocketsphinx-en-us", "apple-intelligence/general"}));
    // Searches places 4 and 5 only, where the custom models are. The result is dereferenced
    // without a check, so the id must be one of the two confirmed just above.
    const auto customEntry = [&](const char* id) {
        return *std::find_if(selection.begin() + 4, selection.begin() + 6,
            [id](const AIModel& model) { return model.id() == QString::fromUtf8(id); });
    };
    // A custom model the backend knows is shown under the backend's name; it stays a model of its own.
    EXPECT_EQ(customEntry("gpt-4o").displayName(), QStringLiteral("GPT-4o"));
    // The access type tells this entry from the backend's, which is server mediated; the two share
    // a display name.
    EXPECT_EQ(customEntry("gpt-4o").accessType(), ModelAccessType::direct);
    EXPECT_EQ(customEntry("llama3").displayName(), QStringLiteral("Local llama"));
    // The entry carries its record's UUID in upper case without braces. Index 1 is the second
    // record added above, the local llama.
    EXPECT_EQ(customEntry("llama3").customModelId(), customRecords[1]->id().toString(QUuid::WithoutBraces).toUpper());

    // The store is not read again until the memo is invalidated: an unchanged fetch hits the memo, a changed
    // one rebuilds from the remembered custom models.
    customRecords[0]->setIsActive(false);
    container.mainContext().save();
    test::awaitWithin(service->fetchModels(false));
    EXPECT_EQ(service->selectionModels().size(), 8);
    llmResponse.body = catalogueLLMBody({{"openai/gpt-4o", "GPT-4o"}});
    test::awaitWithin(service->fetchModels(false));
    // The backend list shrinks from four to three, and 3 + 2 + 2 makes 7. The custom gpt-4o is
    // still counted, although its record is inactive by now.
    EXPECT_EQ(service->selectionModels().size(), 7);
    EXPECT_TRUE(catalogueIds(service->selectionModels()).contains(QStringLiteral("gpt-4o")));
    service->invalidateCustomModelsCache();
    // Now the store is read again and the inactive record drops out: three backend models, one
    // custom and two on-device.
    EXPECT_EQ(catalogueIds(service->selectionModels()),
        QStringList({"openai/gpt-4o", "deepgram/nova-3", "deepgram/nova-2", "llama3", "cmusphinx/pocketsphinx-en-us",
            "apple-intelligence/general"}));

    using Filter = AIProviderService::ModelFilter;
    EXPECT_EQ(service->getModels({Filter::All{}}), service->selectionModels());
    // The filters work on the whole selection, custom and on-device models included, and keep its
    // order. The custom llama3 counts as a language model.
    EXPECT_EQ(catalogueIds(service->getModels({Filter::LLM{}})),
        QStringList({"openai/gpt-4o", "llama3", "apple-intelligence/general"}));
    EXPECT_EQ(catalogueIds(service->getModels({Filter::Transcription{}})),
        QStringList({"deepgram/nova-3", "deepgram/nova-2", "cmusphinx/pocketsphinx-en-us"}));
    EXPECT_EQ(catalogueIds(service->getModels({Filter::AccessType{ModelAccessType::local}})),
        QStringList({"cmusphinx/pocketsphinx-en-us", "apple-intelligence/general"}));
    EXPECT_EQ(catalogueIds(service->getModels({Filter::Provider{AIProvider::deepgram}})),
        QStringList({"deepgram/nova-3", "deepgram/nova-2"}));
}

TEST_F(CatalogueFixture, CanonicalNamesComeFromTheBackendListOfTheSameProvider)
{
    // cerebras/gpt-oss-120b is left out on purpose, so the name expected for it below cannot come
    // from the backend's list.
    llmResponse.body = catalogueLLMBody({{"openai/gpt-4o", "GPT-4o"}, {"cerebras/llama-3.3-70b", "Llama 3.3 70B"}});
    providersResponse.body = catalogueProvidersBody({});
    auto service = makeService();
    test::awaitWithin(service->fetchModels(false));
    // The search ignores case, outer blanks and the provider's prefix, but the provider itself has
    // to match: "GPT-4o " finds openai/gpt-4o for openai and nothing for groq. When no name is
    // found the fallback is used, and without one the id comes back untouched, as " Claude " does
    // with its blanks. The optional keeps a missing fallback apart from an empty one.
    const struct {
        AIProvider provider;
        const char* modelId;
        std::optional<QString> fallback;
        const char* expected;
    } cases[] = {
        {AIProvider::openai, "GPT-4o ", std::nullopt, "GPT-4o"},
        {AIProvider::openai, "openai/gpt-4o", std::nullopt, "GPT-4o"},
        {AIProvider::openai, "/gpt-4o", std::nullopt, "GPT-4o"},
        {AIProvider::openrouter, "openai/gpt-4o", std::nullopt, "openai/gpt-4o"}, // other provider: as given
        {AIProvider::groq, "GPT-4o ", QStringLiteral("Mine"), "Mine"},
        {AIProvider::groq, "gpt-4o", QString(), ""}, // an empty fallback counts as given
        {AIProvider::cerebras, "llama-3.3-70b", std::nullopt, "Llama 3.3 70B"},
        {AIProvider::cerebras, "gpt-oss-120b", std::nullopt, "GPT OSS 120B"}, // the default language model
        {AIProvider::openai, "gpt-4o-mini-transcribe", std::nullopt, "GPT-4o Mini Transcribe"},
        {AIProvider::anthropic, " Claude ", std::nullopt, " Claude "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service->canonicalDisplayName(c.provider, QString::fromUtf8(c.modelId), c.fallback),
            QString::fromUtf8(c.expected))
            << c.modelId;
    }

    // The extra fields are given distinct values so that a replacement which changes more than the
    // name shows up in the checks below.
    const AIModel named = LLMModel{.id = "gpt-4o",
        .displayName = "custom name",
        .provider = AIProvider::openai,
        .accessType = ModelAccessType::direct,
        .customModelId = "C1",
        .contextWindow = 4096,
        .supportsVision = true};
    const AIModel unknown = LLMModel{
        .id = "other", .displayName = "Other", .provider = AIProvider::openai, .accessType = ModelAccessType::direct};
    const QList<AIModel> canonical = service->canonicalizedModels({named, unknown});
    ASSERT_EQ(canonical.size(), 2);
    EXPECT_EQ(canonical[0].displayName(), QStringLiteral("GPT-4o"));
    EXPECT_EQ(canonical[0].customModelId(), QStringLiteral("C1"));
    EXPECT_EQ(canonical[0].contextWindow(), 4096);
    EXPECT_TRUE(canonical[0].supportsVision());
    EXPECT_EQ(canonical[1].displayName(), QStringLiteral("Other"));
}

TEST_F(CatalogueFixture, CancellingAFetchAbortsTheRequestInFlightAndRecordsTheFailure)
{
    auto service = makeService();
    // The first request is never answered, so the fetch is certain to be still under way when it
    // is cancelled.
    llmResponse.hang = true;
    CancellationToken cancellation;
    QCoro::Task<> fetching = service->fetchModels(true, cancellation);
    // Cancelling before the request has reached the server would test a fetch that never started,
    // not an abort in flight.
    ASSERT_TRUE(test::waitUntil([&] { return requestCount() == 1; }));
    EXPECT_TRUE(service->isLoading());
    cancellation.cancel();
    // The cancelled fetch completes like any failed one; the outcome is found in lastError(), not
    // in an exception from the task.
    test::awaitWithin(std::move(fetching));
    EXPECT_TRUE(service->lastError());
    EXPECT_FALSE(service->isLoading());
    EXPECT_TRUE(service->models().isEmpty());
    EXPECT_EQ(requestCount(), 1); // the speech models were never asked for
}

TEST_F(CatalogueFixture, WithoutABackendNothingIsSentAndTheFetchFails)
{
    auto service = makeService(QString());
    // In a fresh fixture no earlier service has set an address on the api object, and an empty
    // base URL leaves it without one.
    EXPECT_TRUE(api.basePath().isEmpty());
    test::awaitWithin(service->fetchModels(true));
    EXPECT_EQ(requestCount(), 0);
    ASSERT_TRUE(service->lastError());
    EXPECT_FALSE(service->isLoading());
    EXPECT_TRUE(service->models().isEmpty());
}

TEST(LocalTranscriptionModelRegistry, OffersOnlyModelsThisComputerCanRun)
{
    // Captured by reference below, so that one registry can be asked again after the conditions
    // change.
    bool supported = false;
    QList<LocalTranscriptionModelId> runnable{LocalTranscriptionModelId::pocketSphinxEnglish};
    const LocalTranscriptionModelRegistry registry([&](LocalTranscriptionModelId id) { return runnable.contains(id); },
        {.supportsOnDeviceModels = [&] { return supported; }, .supportsDiarization = [] { return false; }});
    // PocketSphinx is marked runnable, yet both lists are empty: the hardware check comes before
    // the question about a single model.
    EXPECT_TRUE(registry.descriptors().isEmpty());
    EXPECT_TRUE(registry.models().isEmpty());

    supported = true;
    const QList<LocalTranscriptionModelDescriptor> descriptors = registry.descriptors();
    // On supported hardware the descriptors cover every known model, runnable or not, while
    // models() further down holds just the one that can run.
    ASSERT_EQ(descriptors.size(), LocalTranscriptionModelId::allCases().size());
    EXPECT_EQ(descriptors[0].displayName, QStringLiteral("PocketSphinx (English, built in)"));
    EXPECT_EQ(descriptors[4].displayName, QStringLiteral("Whisper Base (Multilingual) — OpenAI"));
    EXPECT_EQ(descriptors[4].supportedLanguages.size(), 99);
    EXPECT_EQ(
        descriptors[0].description, QStringLiteral("Works without a download; English only, without punctuation."));
    EXPECT_EQ(descriptors[0], LocalTranscriptionModelDescriptor(LocalTranscriptionModelId::pocketSphinxEnglish));
    // Equal descriptors need equal hashes, or they could not be found again as keys of a QHash or
    // QSet.
    EXPECT_EQ(qHash(descriptors[0]),
        qHash(LocalTranscriptionModelDescriptor(LocalTranscriptionModelId::pocketSphinxEnglish)));
    EXPECT_NE(descriptors[0], descriptors[1]);

    QList<AIModel> models = registry.models();
    ASSERT_EQ(models.size(), 1);
    // This pointer may lead into the models list, so it is not used after the list is replaced
    // below.
    const TranscriptionModel* english = models[0].transcriptionPayload();
    ASSERT_TRUE(english);
    EXPECT_EQ(english->id, QStringLiteral("cmusphinx/pocketsphinx-en-us"));
    EXPECT_EQ(english->provider, AIProvider::onDeviceSpeech);
    EXPECT_EQ(english->accessType, ModelAccessType::local);
    EXPECT_TRUE(english->supportsStreaming);
    EXPECT_FALSE(english->supportsDiarization);
    EXPECT_EQ(english->accuracyRating, 0.55);
    EXPECT_EQ(english->speedRating, 0.95);

    // The registry is not rebuilt: the next call asks about each model again and now lists Whisper
    // Base after PocketSphinx.
    runnable.append(LocalTranscriptionModelId::whisperBase);
    models = registry.models();
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[1].id(), QStringLiteral("openai/whisper-base"));
    EXPECT_EQ(models[1].intelligenceRating(), 0.84);
}

} // namespace
