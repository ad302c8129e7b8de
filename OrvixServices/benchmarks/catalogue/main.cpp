// The cost of the model pickers' list: the catalogue's selection list built from 500 backend models, 50 custom
// models read from a store file and the on-device models, and the same list answered from its memo. Prints the
// best, median and 95th percentile of 200 runs of each. Figures for the development notes.

#include "LoopbackHttpServer.h"
#include "OrvixAPIClientAPI.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "providers/AIProviderService.h"
#include "providers/CustomAIModel.h"
#include "schema/AppSchema6.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvix {

// Gives the timing loops in main the computation and the clearing of its memo as two separate
// calls, so that the clearing can stay outside the measured time.
struct AIProviderServiceBenchmarkAccess {
    static QList<AIModel> compute(AIProviderService& service) { return service.computeSelectionModels(); }
    static void clearMemo(AIProviderService& service) { service.clearMemo(); }
};

} // namespace orvix

using namespace orvix;

namespace {

// Ids are unique because each ends in its index. Index 9, for example, takes providers[1]
// (anthropic) and, being divisible by 3, becomes a transcription model. In all 167 of the 500 are
// transcription models and 333 are language models.
QList<AIModel> benchmarkBackendModels()
{
    QList<AIModel> models;
    const AIProvider providers[] = {AIProvider::openai, AIProvider::anthropic, AIProvider::google, AIProvider::groq,
        AIProvider::cerebras, AIProvider::openrouter, AIProvider::deepgram, AIProvider::elevenlabs};
    for (int i = 0; i < 500; ++i) {
        const AIProvider provider = providers[i % std::size(providers)];
        const QString id = provider.rawValue() + QStringLiteral("/model-%1").arg(i);
        if (i % 3 == 0) {
            models.append(TranscriptionModel{.id = id,
                .displayName = QStringLiteral("Speech %1").arg(i),
                .provider = provider,
                .accessType = ModelAccessType::serverMediated,
                .supportedLanguages = {QStringLiteral("en"), QStringLiteral("de")}});
        } else {
            models.append(LLMModel{.id = id,
                .displayName = QStringLiteral("Model %1").arg(i),
                .provider = provider,
                .accessType = ModelAccessType::serverMediated,
                .contextWindow = 128000});
        }
    }
    return models;
}

// Takes its own copy of the runs, so that the sort leaves the caller's order alone. Needs at least
// one run. With 200 runs the median printed here is element 100 of the sorted list, the upper of
// the two middle values.
void benchmarkReport(const char* what, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    std::printf("%-62s best %8.1f µs  median %8.1f µs\n", what, micros.front(), micros[micros.size() / 2]);
    const auto statistics = benchmarks::runStatistics(micros);
    std::printf(
        "%-62s p50 %8.1f µs  p95 %8.1f µs  of %zu runs\n", what, statistics.p50, statistics.p95, statistics.runs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    test::TempDir folder;
    InMemoryUserDefaults defaults;
    // The backend list goes into the defaults before the service is constructed, as the JSON of
    // its cached models, so the benchmark fetches no list itself.
    defaults.setObject(AIProviderService::cachedModelsKey, encodeJson(benchmarkBackendModels()));
    defaults.setObject(AIProviderService::cachedModelsVersionKey, 1);

    store::ModelContainer container(AppSchema6::versioned(),
        store::ModelConfiguration::file(QDir(folder.path()).filePath(QStringLiteral("catalogue.store"))));
    // Ten of the 50 name a backend model: i = 5 gives model-40, i = 45 gives model-360. The factor
    // 8 equals the number of providers in benchmarkBackendModels, so these indexes always fall on
    // its first provider, openai, which is the provider set here too. Changing that array's length
    // or order breaks the match.
    for (int i = 0; i < 50; ++i) {
        // Every fifth names a backend model, so it takes the backend's name.
        const QString modelId = i % 5 == 0 ? QStringLiteral("model-%1").arg(i * 8) : QStringLiteral("custom-%1").arg(i);
        container.mainContext().insert(CustomAIModel::make({.name = QStringLiteral("Custom %1").arg(i),
            .provider = AIProvider::Configurable::openai,
            .modelId = modelId,
            .customEndpointBaseURL = QString()}));
    }
    container.mainContext().save();

    QNetworkAccessManager session;
    OrvixAPIClientAPI api(session);
    const LocalTranscriptionModelRegistry registry([](LocalTranscriptionModelId) { return true; },
        {.supportsOnDeviceModels = [] { return true; }, .supportsDiarization = [] { return false; }});
    AIProviderService service({.defaults = defaults, .apiClient = api, .localModels = registry, .baseURL = QString()});
    service.setModelContext(container.mainContext());
    std::printf("selection list: %lld entries\n", qlonglong(service.selectionModels().size()));

    constexpr int runs = 200;
    std::vector<double> full;
    std::vector<double> memo;
    for (int i = 0; i < runs; ++i) {
        // Cleared before the timer starts: otherwise the runs after the first would be answered
        // from the memo.
        AIProviderServiceBenchmarkAccess::clearMemo(service);
        QElapsedTimer timer;
        timer.start();
        const QList<AIModel> computed = AIProviderServiceBenchmarkAccess::compute(service);
        // Read before the size check and before the list is destroyed, so neither is counted.
        full.push_back(timer.nsecsElapsed() / 1e3);
        // 500 backend and 50 custom models leave 2 further entries. A different size is only
        // reported on stderr; the run goes on, so change this number together with the models
        // above.
        if (computed.size() != 552)
            std::fprintf(stderr, "unexpected list of %lld\n", qlonglong(computed.size()));
    }
    // No clearing here: the last computation of the loop above has left the memo filled.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QList<AIModel> computed = AIProviderServiceBenchmarkAccess::compute(service);
        memo.push_back(timer.nsecsElapsed() / 1e3);
    }
    benchmarkReport("computeSelectionModels, 500 backend + 50 custom (store read)", full);
    benchmarkReport("computeSelectionModels, memo hit", memo);
    return 0;
}
