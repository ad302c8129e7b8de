// The Advanced settings page's lists over a large catalogue: 2,000 catalogue models and 50 custom models. Times
// `uniqueModelsSortedByName` over them, the page's AI model list (the rows the picker shows, recomputed on every
// change), and the picker sheet's rows after one search keystroke. `orvix_aisettings_benchmark [runs]` prints the
// medians over the runs, in milliseconds. Figures for the development notes; not a test.
#include "FakeSecretStore.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "local/LocalModelDownloads.h"
#include "providers/APIKeyManager.h"
#include "providers/ModelListHelpers.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/AdvancedSettingsModel.h"
#include "settings/ProviderKeyCheck.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

// Sorts its own copy, so the caller's samples stay in run order. An even count gives the upper
// middle value: the default 30 runs give index 15, the sixteenth smallest. No samples give 0
// rather than a read past the end.
double aiSettingsMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <class Work>
double aiSettingsMilliseconds(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Every check completes at once as valid, so nothing here waits on a provider's answer.
class AISettingsBenchmarkChecker final : public CandidateKeyChecking {
public:
    QCoro::Task<APIKeyCheckAnswer> checkLanguageModelKey(AIProvider::Configurable, QString) override
    {
        co_return APIKeyCheckAnswer::valid;
    }
    QCoro::Task<APIKeyCheckAnswer> checkTranscriptionKey(AIProvider::Configurable, QString) override
    {
        co_return APIKeyCheckAnswer::valid;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // `atoi` gives 0 for text that is not a number, and `std::max` lifts 0 and negatives to 1, so
    // each list of times below has at least one sample.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const AIProvider providers[]
        = {AIProvider::openai, AIProvider::anthropic, AIProvider::google, AIProvider::openrouter, AIProvider::groq};
    QList<AIModel> catalogue;
    for (int i = 0; i < 2000; ++i) {
        const AIProvider provider = providers[i % 5];
        // The names are unique through `i` but are not added in name order: "Model 96 v96" is
        // followed by "Model 0 v97". Sorting by name therefore has real work to do.
        catalogue.append(LLMModel{.id = QStringLiteral("model-%1").arg(i),
            .displayName = QStringLiteral("Model %1 v%2").arg(i % 97).arg(i),
            .provider = provider,
            .accessType = i % 3 == 0 ? ModelAccessType::serverMediated : ModelAccessType::direct,
            .supportsFunctions = i % 2 == 0});
    }

    // Declared before the container and so destroyed after it: the store is gone before its
    // directory object is.
    test::TempDir dir;
    store::ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath("benchmark.store")));
    for (int i = 0; i < 50; ++i) {
        container.mainContext().insert(CustomAIModel::make({.name = QStringLiteral("Custom %1").arg(i),
            .provider = AIProvider::Configurable::openaiCompatible,
            .modelId = QStringLiteral("custom-%1").arg(i),
            .modelType = AIModelType::llm,
            .isActive = true,
            .createdAt = QDateTime::currentDateTimeUtc(),
            .metadata = std::nullopt,
            .customEndpointBaseURL = QStringLiteral("https://llm.example.test/v1")}));
    }
    container.mainContext().save();

    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    FakeSecretStore keychain;
    APIKeyManager keys(keychain, settings);
    keys.storeAPIKey(QStringLiteral("k"), AIProvider::Configurable::openai);
    AISettingsBenchmarkChecker checker;
    ManualDelayScheduler scheduler;
    StaticOnDeviceSpeechModelManager localModels;
    ErrorChannel errors([](const QString&, const QString&) {});
    RecordSaver saver(container.mainContext(), errors);
    // Everything passed in is a local declared earlier, so it outlives the model. The catalogue
    // callback returns a `QList` by value, which shares its data, so the 2,000 models are not
    // copied one by one inside a timed call.
    AdvancedSettingsModel model({.settings = settings,
        .context = container.mainContext(),
        .saver = saver,
        .keychain = keychain,
        .keys = keys,
        .checker = checker,
        .scheduler = scheduler,
        .localModels = localModels,
        .catalogueModels = [&catalogue](AIModelType) { return catalogue; },
        .localDescriptors = [] { return QList<LocalTranscriptionModelDescriptor>{}; },
        .testConnection = [](QString, CustomOpenAIModelConfig) -> QCoro::Task<int> { co_return 200; },
        .listProviderModels = [&catalogue](AIProvider::Configurable, AIModelType) -> QCoro::Task<QList<AIModel>> {
            // There is no `co_await` in the body, and a QCoro task starts at once, so the list is
            // ready as soon as the call returns.
            const QList<AIModel> copy = catalogue;
            co_return copy;
        }});

    // Input for the bare sort only: the 50 stored records are converted to the catalogue's type.
    // The page model is not given this list and gets its models through its own context and
    // callback.
    QList<AIModel> all = catalogue;
    for (const auto& record : container.mainContext().fetch<CustomAIModel>())
        all.append(AIModel::from(*record));
    std::vector<double> sorting, pageList, keystroke;
    // Opened once, with pending events handled before the loop, so that work queued by the opening
    // does not fall into the first run's times.
    model.openModelPicker(QStringLiteral("llm"));
    QCoreApplication::processEvents();
    for (int run = 0; run < runs; ++run) {
        sorting.push_back(aiSettingsMilliseconds([&] { (void)uniqueModelsSortedByName(all); }));
        pageList.push_back(aiSettingsMilliseconds([&] { (void)model.llmModels(); }));
        // Cleared outside the timing. Otherwise, from the second run on, the search would already
        // hold "model 4" and the timed call would change nothing.
        model.setPickerSearch(QString());
        keystroke.push_back(aiSettingsMilliseconds([&] {
            model.setPickerSearch(QStringLiteral("model 4"));
            (void)model.pickerRows();
        }));
    }
    std::printf("uniqueModelsSortedByName (2,050 models): %.2f ms\n", aiSettingsMedian(sorting));
    std::printf("AI model list of the page (2,000 + 50): %.2f ms\n", aiSettingsMedian(pageList));
    std::printf("picker rows after a search keystroke (2,000): %.2f ms\n", aiSettingsMedian(keystroke));
    return 0;
}
