#include "onboarding/OnboardingDemoStep.h"

#include "dictation/DelayScheduler.h"
#include "logging/AppLogger.h"

#include <chrono>

namespace orvix {

namespace {

const Logger& demoStepLog()
{
    static const Logger logger(QStringLiteral("OnboardingDemo"));
    return logger;
}

} // namespace

OnboardingDemoStep::OnboardingDemoStep(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

QString OnboardingDemoStep::buttonTitle() const
{
    return m_text.isEmpty() ? QStringLiteral("I'll Try It Later") : QStringLiteral("Start Using Orvix");
}

void OnboardingDemoStep::appeared()
{
    demoStepLog().info(QStringLiteral("DemoView appeared"));
    ++m_generation;
    m_onScreen = true;
    // A step shown again starts afresh.
    m_text.clear();
    m_hasShownConfetti = false;
    m_showSuccessMessage = false;
    m_wasRecording = false;
    const QString shortcut = m_deps.holdShortcutText ? m_deps.holdShortcutText() : QString();
    if (shortcut != m_shortcutText) {
        m_shortcutText = shortcut;
        emit shortcutTextChanged();
    }
    m_bindingLines = m_deps.compositorBindingLines ? m_deps.compositorBindingLines() : QString();
    m_bindingPlace = m_deps.compositorBindingPlace ? m_deps.compositorBindingPlace() : QString();
    emit bindingSetupChanged();
    emit textChanged();
    emit showSuccessMessageChanged();
    m_deps.setVoiceModeOverride(true);
    focusLater(false);
}

void OnboardingDemoStep::disappeared()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    ++m_generation;
    m_deps.setVoiceModeOverride(false);
    // Nothing typed or dictated here is kept.
    m_text.clear();
    emit textChanged();
}

void OnboardingDemoStep::focusLater(bool evenFromAControl)
{
    const quint64 generation = m_generation;
    m_deps.scheduler.after(std::chrono::milliseconds(focusDelayMs), this, [this, generation, evenFromAControl] {
        if (generation == m_generation)
            emit focusFieldRequested(evenFromAControl);
    });
}

void OnboardingDemoStep::setRecording(bool recording)
{
    if (recording == m_isRecording)
        return;
    m_isRecording = recording;
    emit isRecordingChanged();
    if (!m_onScreen)
        return;
    if (recording && !std::exchange(m_bindingProven, true) && !m_bindingLines.isEmpty())
        emit bindingSetupChanged();
    const bool was = std::exchange(m_wasRecording, recording);
    if (was && !recording) {
        // The field holds the focus by the time the dictation pastes its text.
        demoStepLog().debug(QStringLiteral("Recording stopped, focusing text field"));
        focusLater(true);
    }
}

void OnboardingDemoStep::copyBindingLines()
{
    if (m_deps.copy && !bindingLines().isEmpty())
        m_deps.copy(m_bindingLines);
}

void OnboardingDemoStep::setText(const QString& text)
{
    if (text == m_text)
        return;
    const QString old = std::exchange(m_text, text);
    emit textChanged();
    if (!m_onScreen || m_hasShownConfetti || !old.isEmpty() || text.isEmpty())
        return;
    m_hasShownConfetti = true;
    const quint64 generation = m_generation;
    m_deps.scheduler.after(std::chrono::milliseconds(celebrationDelayMs), this, [this, generation] {
        if (generation != m_generation)
            return;
        if (!m_deps.showConfetti())
            return;
        demoStepLog().info(QStringLiteral("Confetti triggered after first dictation"));
        m_showSuccessMessage = true;
        emit showSuccessMessageChanged();
    });
}

} // namespace orvix
