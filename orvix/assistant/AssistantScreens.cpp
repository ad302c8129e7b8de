/*
 * Builds the models behind the assistant's screens and hands them to QML, wiring each to the
 * store, saver, settings and answer routing held in `m_deps`. The constructor makes the one
 * workspace and supplies its callbacks; the factories make a new chat or summary panel on each
 * call. Each factory comes in two layers: one returns a `unique_ptr` for C++ callers, the other
 * releases that pointer to a QObject parent for QML.
 */
#include "assistant/AssistantScreens.h"

#include "modes/TranscriptionMode.h"
#include "providers/AIProviderService.h"
#include "routing/LLMRoutingService.h"
#include "search/TranscriptSearchIndexCoordinator.h"
#include "shell/AppState.h"
#include "store/ModelContext.h"
#include "windows/Navigator.h"

#include <QPointer>
#include <QQmlEngine>

namespace orvix {

AssistantScreens::AssistantScreens(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_contentSearch(dependencies.search)
    , m_answers(dependencies.routing)
{
    // These callbacks capture `this`. `m_workspace` is the last member declared, so it is
    // destroyed first, while the search, answers and dependencies they use still exist.
    m_workspace = std::make_unique<AssistantChatWorkspaceModel>(AssistantChatWorkspaceModel::Dependencies{
        .context = m_deps.context,
        .saver = m_deps.saver,
        .settings = m_deps.settings,
        .llmClient = m_deps.routing,
        .languageModels = [this] { return languageModels(); },
        .routedLanguageModel = [this](const ModelConfig& config) { return m_deps.routing.routedModelConfig(config); },
        .makeDataSource
        = [this](QList<MeetingTypeDefinition> meetingTypes) -> std::unique_ptr<AssistantChatWorkspaceDataSource> {
            // A new data source per call, but all of them share `m_contentSearch`.
            return std::make_unique<StoreAssistantChatWorkspaceDataSource>(
                m_deps.background, std::move(meetingTypes), m_contentSearch);
        },
        .transcriptionModes =
            [this] {
                QList<AssistantChatModeChoice> modes;
                for (const auto& mode : m_deps.context.fetch(store::FetchDescriptor<TranscriptionMode>{
                         std::nullopt, {{TranscriptionMode::nameKey, store::SortOrder::forward}}}))
                    modes.append({mode->id(), mode->name(), mode->icon()});
                return modes;
            },
        .warmSemanticIndex = [this] { m_deps.index.warmSemanticIndexInBackground(); },
        .openTranscript =
            [this](QUuid id, bool isMeeting) {
                // The selection is set before navigating, so the page opens with the record
                // already chosen.
                if (isMeeting) {
                    m_deps.appState.setSelectedMeetingId(id);
                    m_deps.navigator.open(NavigationItem::meetings);
                } else {
                    m_deps.appState.setSelectedTranscriptId(id);
                    m_deps.navigator.open(NavigationItem::transcripts);
                }
            },
    });
    // The `unique_ptr` owns the workspace, so the QML engine must not collect it.
    QQmlEngine::setObjectOwnership(m_workspace.get(), QQmlEngine::CppOwnership);
}

AssistantScreens::~AssistantScreens() = default;

QList<AIModel> AssistantScreens::languageModels() const
{
    return m_deps.models.getModels({AIProviderService::ModelFilter::LLM{}});
}

std::unique_ptr<TranscriptChatModel> AssistantScreens::makeTranscriptChatModel()
{
    // The model list callback captures this object, so the chat must not call it after this object
    // is gone.
    return std::make_unique<TranscriptChatModel>(TranscriptChatModel::Dependencies{
        .context = m_deps.context,
        .saver = m_deps.saver,
        .settings = m_deps.settings,
        .routing = m_answers,
        .languageModels = [this] { return languageModels(); },
    });
}

std::unique_ptr<SummaryPanelModel> AssistantScreens::makeSummaryPanelModel(
    SummarizationResult* result, std::function<void()> onClose)
{
    // An empty `onClose` becomes a no-op, so the panel receives a callable one.
    return std::make_unique<SummaryPanelModel>(
        SummaryPanelModel::Dependencies{
            .context = m_deps.context,
            .saver = m_deps.saver,
            .settings = m_deps.settings,
            .routing = m_answers,
            .onClose = onClose ? std::move(onClose) : std::function<void()>([] {}),
            .regeneration = m_deps.regeneration,
        },
        result);
}

QObject* AssistantScreens::makeSummaryPanel(QObject* result, QObject* owner)
{
    // Null when `result` is null or another type; the panel is then still made, with a null id.
    auto* summary = qobject_cast<SummarizationResult*>(result);
    QPointer<AppState> appState(&m_deps.appState);
    const QUuid id = summary ? summary->id() : QUuid();
    // Holds the id and a guarded pointer, so closing does nothing once AppState is destroyed and
    // never touches the summary itself.
    SummaryPanelModel* panel = makeSummaryPanelModel(summary, [appState, id] {
        if (appState)
            appState->dismissSummarizationResult(id);
    }).release();
    // After `release()` the parent is the sole owner; without an `owner` the panel lives as long
    // as this object.
    panel->setParent(owner ? owner : this);
    QQmlEngine::setObjectOwnership(panel, QQmlEngine::CppOwnership);
    return panel;
}

QObject* AssistantScreens::makeCurrentSummaryPanel(QObject* owner)
{
    SummarizationResult* result = m_deps.appState.summarizationResult();
    return result ? makeSummaryPanel(result, owner) : nullptr;
}

QObject* AssistantScreens::makeTranscriptChat(QObject* owner)
{
    TranscriptChatModel* chat = makeTranscriptChatModel().release();
    chat->setParent(owner ? owner : this);
    QQmlEngine::setObjectOwnership(chat, QQmlEngine::CppOwnership);
    return chat;
}

} // namespace orvix
