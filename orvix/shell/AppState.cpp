/*
 * Stores the state that screens and windows share and announces changes through signals, writing
 * the new value first so that a slot reads it. Dismissing works in two steps: the stored value is
 * cleared through its setter, then the installed hooks are called for the floating panels.
 */
#include "shell/AppState.h"

namespace orvix {

namespace {

// The value is written even when it compares equal. A SummarizeRequest with the same id but
// another url therefore replaces the stored one without a signal, since its equality looks at the
// id alone.
template <class T, class Signal>
void assignNotifying(AppState* self, T& field, const T& value, Signal signal)
{
    const bool differs = !(field == value);
    field = value;
    if (differs)
        emit(self->*signal)();
}

} // namespace

AppState::AppState(QObject* parent) : QObject(parent) { }

void AppState::setOpenMainWindow(Action action)
{
    // Calling an empty std::function throws, so an empty action becomes a closure that does
    // nothing and openMainWindow() needs no check.
    m_openMainWindow = action ? std::move(action) : Action([] {});
    emit openMainWindowChanged();
}

void AppState::setOpenDictationPreviewWindow(Action action)
{
    m_openDictationPreviewWindow = action ? std::move(action) : Action([] {});
    emit openDictationPreviewWindowChanged();
}

void AppState::setCloseDictationPreviewWindow(Action action)
{
    m_closeDictationPreviewWindow = action ? std::move(action) : Action([] {});
    emit closeDictationPreviewWindowChanged();
}

void AppState::setSelectedTranscriptId(const std::optional<QUuid>& id)
{
    assignNotifying(this, m_selectedTranscriptId, id, &AppState::selectedTranscriptIdChanged);
}

void AppState::setSelectedMeetingId(const std::optional<QUuid>& id)
{
    assignNotifying(this, m_selectedMeetingId, id, &AppState::selectedMeetingIdChanged);
}

void AppState::setSummarizeRequest(const std::optional<SummarizeRequest>& request)
{
    assignNotifying(this, m_summarizeRequest, request, &AppState::summarizeRequestChanged);
}

void AppState::setSummarizationResult(SummarizationResult* result)
{
    // A result is the same result when its id matches, even as another object.
    const bool differs = (m_summarizationResult == nullptr) != (result == nullptr)
        || (result && m_summarizationResult && result->id() != m_summarizationResult->id());
    m_summarizationResult = result;
    if (differs)
        emit summarizationResultChanged();
}

void AppState::setTranscriptionPasteFallback(const std::optional<TranscriptionPasteFallback>& fallback)
{
    assignNotifying(this, m_transcriptionPasteFallback, fallback, &AppState::transcriptionPasteFallbackChanged);
}

void AppState::dismissSummarizationResult(std::optional<QUuid> id)
{
    if (!id) {
        if (m_summarizationResult)
            setSummarizationResult(nullptr);
        // Without an id all listed panels go, which takes both hooks: one names the panels, the
        // other dismisses them. The list is returned by value, so the loop walks a snapshot.
        if (m_summaryPanelHooks.summaryPanelIds && m_summaryPanelHooks.dismissSummaryPanel) {
            for (const QUuid& panelId : m_summaryPanelHooks.summaryPanelIds())
                m_summaryPanelHooks.dismissSummaryPanel(panelId);
        }
        return;
    }
    // With an id, a stored result with a different id stays, yet the panel hook still runs for the
    // id asked for.
    if (m_summarizationResult && m_summarizationResult->id() == *id)
        setSummarizationResult(nullptr);
    if (m_summaryPanelHooks.dismissSummaryPanel)
        m_summaryPanelHooks.dismissSummaryPanel(*id);
}

void AppState::dismissTranscriptionPasteFallback(std::optional<QUuid> id)
{
    if (!id) {
        setTranscriptionPasteFallback(std::nullopt);
        if (m_fallbackPanelHooks.updateFallbackPanel)
            m_fallbackPanelHooks.updateFallbackPanel(std::nullopt);
        return;
    }
    if (m_transcriptionPasteFallback && m_transcriptionPasteFallback->id == *id)
        setTranscriptionPasteFallback(std::nullopt);
    if (m_fallbackPanelHooks.dismissFallbackPanel)
        m_fallbackPanelHooks.dismissFallbackPanel(*id);
}

void AppState::beginMainWindowActivationSuppression(bool keepVisible)
{
    // The flags don't count nested calls: a second begin overwrites keepVisible, and one end
    // lowers both.
    setSuppressMainWindowActivation(true);
    setKeepMainWindowVisibleDuringSuppression(keepVisible);
}

void AppState::endMainWindowActivationSuppression()
{
    setSuppressMainWindowActivation(false);
    setKeepMainWindowVisibleDuringSuppression(false);
}

} // namespace orvix
