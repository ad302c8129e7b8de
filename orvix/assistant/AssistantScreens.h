#pragma once

#include "assistant/AssistantAnswerStream.h"
#include "assistant/AssistantChatWorkspaceModel.h"
#include "assistant/SwiftDataAssistantChatWorkspaceDataSource.h"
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
    };

    explicit AssistantScreens(Dependencies dependencies, QObject* parent = nullptr);
    ~AssistantScreens() override;

    AssistantChatWorkspaceModel& workspace() { return *m_workspace; }
    QObject* workspaceObject() { return m_workspace.get(); }
    // A chat for one tab, owned by `owner` (the tab), so it goes with it.
    Q_INVOKABLE QObject* makeTranscriptChat(QObject* owner);
    std::unique_ptr<TranscriptChatModel> makeTranscriptChatModel();

private:
    QList<AIModel> languageModels() const;

    Dependencies m_deps;
    HybridAssistantChatContentSearch m_contentSearch;
    RoutedAssistantAnswers m_answers;
    std::unique_ptr<AssistantChatWorkspaceModel> m_workspace;
};

} // namespace orvix
