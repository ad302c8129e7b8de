// Measures what the routing service adds around a direct provider that answers at once: the effective model,
// the prompt envelope of a one-minute dictation with its context, the request and the result. Prints the best,
// the median and the 95th percentile of 2,000 calls; the development notes quote them.

#include "FakeSecretStore.h"
#include "OnDeviceLanguageModel.h"
#include "OrvixAPIClientAPI.h"
#include "RunStatistics.h"
#include "languagemodels/DirectLLMService.h"
#include "providers/APIKeyManager.h"
#include "providers/CustomOpenAIService.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "routing/LLMRoutingService.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "tools/ToolDefinition.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace orvix;

constexpr int routingBenchmarkCalls = 2000;

// A provider whose answer is ready before it is awaited.
class InstantProvider : public LLMProviding {
public:
    // There is no co_await here, so the task completes without a trip through the event loop. The
    // reply is at most the first 200 characters of the first message, which means the list must
    // not be empty.
    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override
    {
        co_return ChatCompletionResult{
            .content = messages.first().content.left(200), .role = ChatRole::assistant, .model = options.model};
    }
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override { co_return QList<DirectLLMModel>{}; }
    bool supportsFeature(LLMFeature) const override { return true; }
    LLMCapabilities getLLMCapabilities() const override { return {}; }
    QCoro::Task<bool> validateConfiguration() override { co_return true; }
};

// Holds no state: every lookup finds the same key, and storing, deleting or clearing reports
// success without changing anything. hasAPIKey() therefore still returns true after
// deleteAPIKey().
class BenchmarkKeys : public APIKeyManaging {
public:
    std::optional<QString> getAPIKey(AIProvider::Configurable) const override { return QStringLiteral("sk-bench"); }
    bool hasAPIKey(AIProvider::Configurable) const override { return true; }
    void loadAPIKeysFromKeychain() override { }
    QCoro::Task<> loadAPIKeysFromKeychainAsync() override { co_return; }
    QList<AIProvider::Configurable> getAvailableAPIKeyTypes() const override
    {
        return {AIProvider::Configurable::openai};
    }
    void updateAPIKey(const std::optional<QString>&, AIProvider::Configurable) override { }
    bool storeAPIKey(const QString&, AIProvider::Configurable) override { return true; }
    bool deleteAPIKey(AIProvider::Configurable) override { return true; }
    bool clearAllAPIKeys() override { return true; }
    QVariantHash getDebugInfo() const override { return {}; }
};

// The 150 words are all different here, word0 to word149, and make 1,089 characters with their
// spaces.
QString oneMinuteDictation()
{
    QStringList words;
    for (int i = 0; i < 150; ++i)
        words.append(QStringLiteral("word%1").arg(i));
    return words.join(' ');
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Written to a terminal, the route's info lines would be most of the time: the figure is the route's own.
    QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.*.info=false"));
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    QNetworkAccessManager session;
    BenchmarkKeys keys;
    InstantProvider provider;
    CustomOpenAIService custom(session, settings);
    // Whichever provider type is asked for, the answer is the one instant provider. The lambda
    // holds it by reference, so it has to be declared before this service and outlive it.
    DirectLLMService direct(keys, custom, [&provider](AIProvider::Configurable) -> LLMProviding* { return &provider; });
    FakeOnDeviceLanguageModel onDevice;
    OnDeviceLanguageModelService onDeviceLanguageModel(onDevice);
    OrvixAPIClientAPI backend(session);
    FakeSecretStore keychain;
    LLMRoutingService router({.settings = settings,
        .directLLMService = direct,
        .onDeviceLanguageModelService = onDeviceLanguageModel,
        .backend = backend,
        .ensureValidToken = {},
        .keychain = keychain});

    // The tool carries its own model configuration with direct access. Its provider, "openai", is
    // also the one type that BenchmarkKeys lists as available.
    const auto tool = ToolDefinition::make({.name = "Clean",
        .prompt = "Fix grammar and punctuation. Keep the speaker's words.",
        .modelConfig = ModelConfig("gpt-5", "openai", ModelAccessType::direct)});
    const QString text = oneMinuteDictation();
    const LLMProcessingContext context{
        .selectedText = "selected", .clipboardText = "clip", .applicationName = "Editor"};

    std::vector<qint64> nanoseconds;
    nanoseconds.reserve(routingBenchmarkCalls);
    // Adds up the result lengths so that each result is used. The input is the same in every call,
    // so a total that differs between two builds points to a changed result.
    qsizetype checksum = 0;
    for (int i = 0; i < routingBenchmarkCalls; ++i) {
        QElapsedTimer timer;
        timer.start();
        // waitFor() blocks until the task has finished, and its own small overhead is part of the
        // figure. The first call is timed like the rest, with no warm-up before it.
        const LLMProcessingResult result = QCoro::waitFor(router.processText(text, tool, context));
        nanoseconds.push_back(timer.nsecsElapsed());
        checksum += result.processedText.size();
    }
    // Sorted so that positions can be read as percentiles. Of 2,000 calls, the median is index
    // 1000 and p99 is index 2000 * 99 / 100 = 1980, which leaves 19 slower calls. The
    // multiplication has to come first, since 99 / 100 is 0 in integers.
    std::sort(nanoseconds.begin(), nanoseconds.end());
    std::printf("direct route processText, provider answering at once: best %.3f ms, median %.3f ms, p99 %.3f ms "
                "(checksum %lld)\n",
        double(nanoseconds.front()) / 1e6, double(nanoseconds[nanoseconds.size() / 2]) / 1e6,
        double(nanoseconds[nanoseconds.size() * 99 / 100]) / 1e6, static_cast<long long>(checksum));
    // The samples are kept as whole nanoseconds while measuring and turned into fractional
    // milliseconds only here, for the shared statistics.
    std::vector<double> milliseconds;
    for (const qint64 call : nanoseconds)
        milliseconds.push_back(double(call) / 1e6);
    const auto calls = benchmarks::runStatistics(milliseconds);
    std::printf("direct route processText: p50 %.3f ms, p95 %.3f ms of %zu calls\n", calls.p50, calls.p95, calls.runs);
    return 0;
}
