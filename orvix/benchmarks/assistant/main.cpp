// The assistant workspace's main-thread costs over a large library: opening the workspace (the thread list of 500
// threads over 10,000 transcripts, sorted, with their rows and the scope sections), opening a thread of 200 messages
// with sources, and one streamed piece of an answer redrawn in a 200-message list. Figures for the development notes;
// not a test.

#include "TestSupport.h"
#include "assistant/AssistantChatStoredMessages.h"
#include "assistant/AssistantChatWorkspaceModel.h"
#include "chat/AIChatMessageListModel.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

double assistantBenchmarkMilliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void assistantBenchmarkReport(const char* label, std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    std::printf(
        "%s: median %.2f ms, worst %.2f ms over %zu runs\n", label, runs[runs.size() / 2], runs.back(), runs.size());
}

class AssistantBenchmarkSilentModel : public AssistantChatToolLLMClient {
public:
    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage>, ModelConfig, std::optional<LLMProcessingContext>, ChatCompletionOptions) override
    {
        co_return ChatCompletionResult{QStringLiteral("unused"), ChatRole::assistant, QStringLiteral("none")};
    }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    test::TempDir dir;
    auto made = std::make_unique<store::ModelContainer>(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath("assistant-benchmark.store")));
    store::ModelContext* making = &made->mainContext();

    QElapsedTimer timer;
    timer.start();
    QList<QUuid> transcriptIds;
    store::ModelContext& context = *making;
    for (int i = 0; i < 10000; ++i) {
        auto transcript = std::make_shared<Transcript>();
        transcript->setName(QStringLiteral("Transcript %1").arg(i));
        transcript->setText(QStringLiteral("Words of transcript %1 about budgets, hiring and the roadmap.").arg(i));
        context.insert(transcript);
        transcriptIds.append(transcript->id());
        if (i % 1000 == 999)
            context.save();
    }
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-600);
    QUuid longThreadId;
    for (int i = 0; i < 500; ++i) {
        auto session = ConversationSession::make(ConversationSessionKind::generalAssistant,
            QStringLiteral("Thread %1").arg(i), nullptr, start.addSecs(i * 3600), start.addSecs(i * 3600));
        AssistantChatSessionMetadata metadata;
        metadata.scope = AssistantChatScope::allTranscripts();
        metadata.isPinned = i % 50 == 0;
        session->setMetadataJson(encodeJson(metadata));
        context.insert(session);
        const int messages = i == 250 ? 200 : 2;
        for (int m = 0; m < messages; ++m) {
            QString content;
            ConversationMessageRole role = ConversationMessageRole::user;
            if (m % 2 == 0) {
                content = QStringLiteral("Question %1 about the budget?").arg(m);
            } else {
                role = ConversationMessageRole::assistant;
                QList<AssistantChatCitation> sources;
                for (int s = 0; s < 5; ++s)
                    sources.append({s + 1, transcriptIds[(m * 5 + s) % transcriptIds.size()],
                        QStringLiteral("Transcript %1").arg(s), QStringLiteral("Notes"), QStringLiteral("Original"),
                        start.addDays(s), QStringLiteral("an excerpt of the passage cited")});
                content = AssistantChatStoredMessages::answerContent(
                    QStringLiteral("The **budget** grew by ten percent [S1], and hiring slowed [S2].\n\n- one\n- two"),
                    sources);
            }
            auto message = ConversationMessage::make(
                role, content, m, start.addSecs(i * 3600 + m), std::nullopt, std::nullopt, std::nullopt, session);
            context.insert(message);
        }
        session->setLastMessageAt(start.addSecs(i * 3600 + messages));
        if (i == 250)
            longThreadId = session->id();
    }
    context.save();
    std::printf(
        "library of 10,000 transcripts and 500 threads made in %.0f ms\n", assistantBenchmarkMilliseconds(timer));
    made.reset();
    // Measured over the file opened afresh: the first run reads every thread from the file.
    store::ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath("assistant-benchmark.store")));
    store::ModelContext& opened = container.mainContext();

    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    ErrorChannel errors([](const QString&, const QString&) {});
    RecordSaver saver(opened, errors);
    AssistantBenchmarkSilentModel model;

    std::vector<double> opens;
    std::vector<double> threadOpens;
    for (int run = 0; run < 15; ++run) {
        AssistantChatWorkspaceModel workspace({.context = opened,
            .saver = saver,
            .settings = settings,
            .llmClient = model,
            .languageModels = [] { return QList<AIModel>{}; },
            .makeDataSource
            = [](QList<MeetingTypeDefinition>) { return std::unique_ptr<AssistantChatWorkspaceDataSource>(); },
            .transcriptionModes = [] { return QList<AssistantChatModeChoice>{}; }});
        timer.restart();
        workspace.handleLaunch(AssistantChatScope::allTranscripts(), std::nullopt);
        const QVariantList rows = workspace.threadRows();
        const QVariantList sections = workspace.scopeSectionList();
        opens.push_back(assistantBenchmarkMilliseconds(timer));
        if (rows.size() != 500 || sections.size() != 2)
            return 1;

        timer.restart();
        workspace.selectSession(longThreadId);
        for (const AssistantChatMessage& message : workspace.chatMessages())
            workspace.answerDetails(message.id.toString());
        threadOpens.push_back(assistantBenchmarkMilliseconds(timer));
        if (run == 0)
            std::printf("first open over the file opened afresh: workspace %.2f ms, thread of 200 messages %.2f ms\n",
                opens.back(), threadOpens.back());
        if (workspace.chatMessages().size() != 200)
            return 1;
    }
    assistantBenchmarkReport("workspace opened (500 threads listed, scope sections)", opens);
    assistantBenchmarkReport("thread of 200 messages opened (messages read, sources of every answer)", threadOpens);

    // One streamed piece: the answer so far replaces the last of 200 messages.
    AIChatMessageListModel list;
    QList<AIChatMessage> messages;
    for (int i = 0; i < 199; ++i)
        messages.append(AIChatMessage::make(QUuid::createUuid(), i % 2 ? AIChatRole::assistant : AIChatRole::user,
            QStringLiteral("Message %1 with some **Markdown** text.").arg(i), false));
    const QUuid answerId = QUuid::createUuid();
    messages.append(AIChatMessage::make(answerId, AIChatRole::assistant, QString(), false));
    list.setMessages(messages);
    std::vector<double> deltas;
    QString answer;
    for (int piece = 0; piece < 400; ++piece) {
        answer += QStringLiteral("word%1 ").arg(piece);
        messages.last() = AIChatMessage::make(answerId, AIChatRole::assistant, answer, false);
        timer.restart();
        list.setMessages(messages);
        deltas.push_back(assistantBenchmarkMilliseconds(timer));
    }
    assistantBenchmarkReport("streamed piece applied to a 200-message list (model side)", deltas);
    return 0;
}
