#pragma once

#include "assistant/AssistantAnswerStream.h"
#include "assistant/AssistantChatWorkspaceModel.h"
#include "assistant/StoreAssistantChatWorkspaceDataSource.h"
#include "assistant/SummaryPanelModel.h"
#include "assistant/TranscriptChatModel.h"

#include <QObject>

#include <functional>
#include <memory>

namespace orvix {

class AIProviderService;
class AppState;
class LLMRoutingService;
class Navigator;
class RecordSaver;
class Settings;
class SummaryRegeneration;
class TranscriptHybridSearchService;
class TranscriptSearchIndexCoordinator;
namespace store {
class BackgroundModelContext;
class ModelContext;
} // namespace store

// The assistant's screens as QML reaches them (`App.assistant`): the one workspace, and a chat model for each
// transcript chat tab.
class AssistantScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject CONSTANT)
public:
    struct Dependencies {
        store::ModelContext& context;
        store::BackgroundModelContext& background;
        RecordSaver& saver;
        Settings& settings;
        LLMRoutingService& routing;
        AIProviderService& models;
        TranscriptHybridSearchService& search;
        TranscriptSearchIndexCoordinator& index;
        AppState& appState;
        Navigator& navigator;
        // The summary panels' "Summarize"; none hides it.
        SummaryRegeneration* regeneration = nullptr;
    };

    explicit AssistantScreens(Dependencies dependencies, QObject* parent = nullptr);
    ~AssistantScreens() override;

    AssistantChatWorkspaceModel& workspace() { return *m_workspace; }
    QObject* workspaceObject() { return m_workspace.get(); }
    // A chat for one tab, owned by `owner` (the tab), so it goes with it.
    Q_INVOKABLE QObject* makeTranscriptChat(QObject* owner);
    std::unique_ptr<TranscriptChatModel> makeTranscriptChatModel();
    // The content of a summary's panel, owned by `owner`; `onClose` runs when the user closes it.
    std::unique_ptr<SummaryPanelModel> makeSummaryPanelModel(
        SummarizationResult* result, std::function<void()> onClose);
    Q_INVOKABLE QObject* makeSummaryPanel(QObject* result, QObject* owner);
    // The same for the summary the application shows now (AppState's summarization result), none without one.
    Q_INVOKABLE QObject* makeCurrentSummaryPanel(QObject* owner);

private:
    QList<AIModel> languageModels() const;

    Dependencies m_deps;
    HybridAssistantChatContentSearch m_contentSearch;
    RoutedAssistantAnswers m_answers;
    std::unique_ptr<AssistantChatWorkspaceModel> m_workspace;
};

} // namespace orvix
