// The assistant's lookups over a store of 10,000 transcripts (a list, a details and a search call, the search
// over the full-text index of the same transcripts), and the agent's own work per step with a model and tools
// that answer at once. Prints the best, the median and the 95th percentile of 20 runs; the development notes
// quote them.

#include "assistant/AssistantChatToolAgent.h"
#include "assistant/SwiftDataAssistantChatWorkspaceDataSource.h"

#include "AssistantWorkspaceTestSupport.h"
#include "RunStatistics.h"
#include "transcripts/Transcript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>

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

    SwiftDataAssistantChatWorkspaceDataSource source(context, {}, search);
    const AssistantChatScope scope = AssistantChatScope::allTranscripts();
    report("listTranscripts (limit 20) over 10,000", 1, [&] { test::await(source.listTranscripts({20}, scope)); });
    report("getTranscriptDetails (20 ids) over 10,000", 1,
        [&] { test::await(source.getTranscriptDetails({ids}, scope)); });
    report("searchTranscriptContent (\"budget\") over 10,000", 1,
        [&] { test::await(source.searchTranscriptContent({QStringLiteral("budget")}, scope)); });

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
