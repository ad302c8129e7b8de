// The assistant's lookups over a store of 10,000 transcripts (a list, a details and a search call, the search
// over the full-text index of the same transcripts), the agent's own work per step with a model and tools
// that answer at once, and the main thread's longest stall while a question over the same transcripts runs
// (the model, answering at once, asks for one call of each tool). Prints the best, the median and the 95th
// percentile of 20 runs; the development notes quote them.

#include "assistant/AssistantChatToolAgent.h"
#include "assistant/StoreAssistantChatWorkspaceDataSource.h"

#include "AssistantWorkspaceTestSupport.h"
#include "RunStatistics.h"
#include "transcripts/Transcript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvix;

namespace {

// A model that asks for one list call on every step but the last, and answers then.
class ImmediateModel : public AssistantChatToolLLMClient {
public:
    int steps = 0;
    int asked = 0;
    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage>, ModelConfig, std::optional<LLMProcessingContext>, ChatCompletionOptions) override
    {
        ChatCompletionResult result{QStringLiteral("Answer."), ChatRole::assistant, QStringLiteral("m")};
        if (++asked < steps)
            result.toolCalls = QList<DirectToolCall>{{QStringLiteral("c%1").arg(asked),
                QStringLiteral("listTranscripts"), QStringLiteral(R"({"limit":5})"), std::nullopt}};
        co_return result;
    }
};

class ImmediateWorkspace : public test::EmptyAssistantWorkspace {
public:
    QCoro::Task<AssistantChatTranscriptListResponse> listTranscripts(
        AssistantChatListTranscriptsRequest, AssistantChatScope) override
    {
        AssistantChatTranscriptListResponse response;
        for (int i = 0; i < 5; ++i)
            response.items.append({QUuid::createUuid(), QStringLiteral("Title %1").arg(i),
                QDateTime::fromSecsSinceEpoch(1700000000 + i, QTimeZone::utc()), QStringLiteral("Mode"),
                QStringLiteral("A short summary."), QStringLiteral("transcript_summary")});
        co_return response;
    }
};

// Asks for one call of each transcript tool in turn, then answers.
class ScriptedToolsModel : public AssistantChatToolLLMClient {
public:
    QList<DirectToolCall> calls;
    int asked = 0;
    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage>, ModelConfig, std::optional<LLMProcessingContext>, ChatCompletionOptions) override
    {
        ChatCompletionResult result{QStringLiteral("Answer."), ChatRole::assistant, QStringLiteral("m")};
        if (asked < calls.size())
            result.toolCalls = QList<DirectToolCall>{calls[asked]};
        ++asked;
        co_return result;
    }
};

// The longest gap between two turns of the main thread's event loop while `work` runs, in milliseconds: a
// timer due every millisecond notes each turn it fires on, as a screen's frames would need them. The gap from
// the start to the first turn and from the last turn to the end count too.
double longestMainThreadStall(const std::function<void()>& work)
{
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });
    probe.start();
    sinceTurn.start();
    work();
    longest = std::max(longest, sinceTurn.nsecsElapsed());
    return double(longest) / 1e6;
}

void reportStall(const char* what, const std::function<void()>& work)
{
    std::vector<double> runs;
    for (int run = 0; run < 20; ++run)
        runs.push_back(longestMainThreadStall(work));
    std::sort(runs.begin(), runs.end());
    const auto statistics = benchmarks::runStatistics(runs);
    std::printf("%-52s p50 %8.3f ms  p95 %8.3f ms  worst %8.3f ms  of %zu runs\n", what, statistics.p50, statistics.p95,
        runs.back(), statistics.runs);
}

void report(const char* what, double divisor, const std::function<void()>& work)
{
    std::vector<double> runs;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        runs.push_back(double(timer.nsecsElapsed()) / 1e6 / divisor);
    }
    std::sort(runs.begin(), runs.end());
    std::printf("%-52s best %8.3f ms  median %8.3f ms\n", what, runs.front(), runs[runs.size() / 2]);
    const auto statistics = benchmarks::runStatistics(runs);
    std::printf(
        "%-52s p50 %8.3f ms  p95 %8.3f ms  of %zu runs\n", what, statistics.p50, statistics.p95, statistics.runs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::AssistantStoreAndIndex files;
    store::ModelContainer& container = files.container;
    TranscriptHybridSearchService& index = files.index;
    HybridAssistantChatContentSearch& search = files.search;

    store::ModelContext& context = container.mainContext();
    QList<TranscriptSearchDocument> documents;
    QList<QUuid> ids;
    const QStringList topics{"budget", "roadmap", "hiring", "launch", "holiday", "design", "pricing", "support"};
    for (int i = 0; i < 10000; ++i) {
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(QStringLiteral("Meeting %1 about the %2 and the next steps for the team, with a few "
                                           "decisions and open questions.")
                                .arg(i)
                                .arg(topics[i % topics.size()]));
        transcript->setCreatedAt(QDateTime::fromSecsSinceEpoch(1700000000 + i * 600, QTimeZone::utc()));
        context.insert(transcript);
        documents.append(*TranscriptSearchDocumentBuilder::build(*transcript));
        if (i % 500 == 0)
            ids.append(transcript->id());
    }
    context.save();
    test::await(index.upsert(documents, false));

    StoreAssistantChatWorkspaceDataSource source(files.background, {}, search);
    const AssistantChatScope scope = AssistantChatScope::allTranscripts();
    report("listTranscripts (limit 20) over 10,000", 1, [&] { test::await(source.listTranscripts({20}, scope)); });
    report("getTranscriptDetails (20 ids) over 10,000", 1,
        [&] { test::await(source.getTranscriptDetails({ids}, scope)); });
    report("searchTranscriptContent (\"budget\") over 10,000", 1,
        [&] { test::await(source.searchTranscriptContent({QStringLiteral("budget")}, scope)); });

    QStringList idTexts;
    for (const QUuid& id : ids)
        idTexts.append(QStringLiteral("\"%1\"").arg(id.toString(QUuid::WithoutBraces)));
    const QList<DirectToolCall> oneCallOfEach{
        {QStringLiteral("c1"), QStringLiteral("listTranscripts"), QStringLiteral(R"({"limit":20})"), std::nullopt},
        {QStringLiteral("c2"), QStringLiteral("getTranscriptDetails"),
            QStringLiteral(R"({"transcriptIds":[%1]})").arg(idTexts.join(u',')), std::nullopt},
        {QStringLiteral("c3"), QStringLiteral("searchTranscriptContent"), QStringLiteral(R"({"query":"budget"})"),
            std::nullopt}};
    reportStall("main-thread stall, question over 10,000 (3 tools)", [&] {
        ScriptedToolsModel model;
        model.calls = oneCallOfEach;
        AssistantChatToolAgent agent(model, source, 6);
        const AssistantChatToolAgentResponse response
            = test::await(agent.answer(QStringLiteral("What about the budget?"), scope, {},
                ModelConfig(QStringLiteral("m"), QStringLiteral("openai"), ModelAccessType::direct), std::nullopt));
        if (response.toolHistory.size() != 6)
            std::fprintf(stderr, "the question ran %lld tool messages, not 6\n", qint64(response.toolHistory.size()));
    });

    ImmediateWorkspace workspace;
    const int steps = 6;
    report("agent per step (6 steps, one list call each)", steps, [&] {
        ImmediateModel model;
        model.steps = steps;
        AssistantChatToolAgent agent(model, workspace, steps);
        test::await(agent.answer(QStringLiteral("What happened?"), scope, {},
            ModelConfig(QStringLiteral("m"), QStringLiteral("openai"), ModelAccessType::direct), std::nullopt));
    });
    return 0;
}
