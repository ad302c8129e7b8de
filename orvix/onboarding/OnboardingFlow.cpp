#include "onboarding/OnboardingFlow.h"

#include "account/UserProfile.h"
#include "logging/AppLogger.h"
#include "onboarding/OnboardingPermissionsStep.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"

namespace orvix {

namespace {

const Logger& onboardingFlowLog()
{
    static const Logger logger(QStringLiteral("Onboarding"));
    return logger;
}

} // namespace

OnboardingFlow::OnboardingFlow(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // A run that ended while the flow forced the pill's visibility, after onboarding was complete, never shows
    // the flow again to give it back: it is given back here.
    if (m_deps.settings.value(SettingsKeys::hasCompletedMacOSOnboarding) && savedVisibility())
        restoreSavedVisibility();
    connect(this, &OnboardingFlow::currentStepChanged, this, &OnboardingFlow::openableStepsChanged);
    if (m_deps.permissions)
        connect(
            m_deps.permissions, &OnboardingPermissionsStep::stateChanged, this, &OnboardingFlow::openableStepsChanged);
}

OnboardingFlow::~OnboardingFlow() = default;

OnboardingStep OnboardingFlow::currentStep() const
{
    const std::optional<QString> stored = m_deps.standardDefaults.string(currentStepKey);
    if (!stored)
        return OnboardingStep::welcome;
    return OnboardingStep::fromRawValue(*stored).value_or(OnboardingStep::welcome);
}

QStringList OnboardingFlow::stepTitles()
{
    QStringList titles;
    for (const OnboardingStep& step : OnboardingStep::allCases())
        titles << step.title();
    return titles;
}

QString OnboardingFlow::progressState(int index, int currentIndex) const
{
    if (index < currentIndex)
        return QStringLiteral("completed");
    if (index == currentIndex)
        return QStringLiteral("current");
    return QStringLiteral("upcoming");
}

int OnboardingFlow::furthestOpenableIndex() const
{
    const int current = currentStepIndex();
    const bool microphone = m_deps.permissions && m_deps.permissions->hasMicrophonePermission();
    return current == int(OnboardingStep::permissions) && microphone ? int(OnboardingStep::demo) : current;
}

void OnboardingFlow::openStep(int index)
{
    const int current = currentStepIndex();
    if (index == current || index < 0 || index > furthestOpenableIndex())
        return;
    if (index < current)
        setCurrentStep(OnboardingStep::allCases()[index], false);
    else
        next();
}

std::optional<MiniRecorderVisibility> OnboardingFlow::savedVisibility() const
{
    const std::optional<QString> stored = m_deps.standardDefaults.string(savedVisibilityKey);
    if (!stored)
        return std::nullopt;
    return MiniRecorderVisibility::fromRawValue(*stored);
}

void OnboardingFlow::setCurrentStep(OnboardingStep step, bool forward)
{
    m_lastMoveWasForward = forward;
    m_deps.standardDefaults.setObject(currentStepKey.toString(), step.rawValue());
    onboardingFlowLog().info(QStringLiteral("Onboarding step changed to: %1").arg(step.rawValue()));
    emit currentStepChanged();
}

void OnboardingFlow::appeared()
{
    onboardingFlowLog().info(QStringLiteral("OnboardingContainerView appeared"));
    m_onScreen = true;
    initializeUserProfileIfNeeded();
    // The user's own choice is kept on disk before it is overwritten; one kept by an earlier run that never
    // gave it back is the user's, not the forced value the setting holds now.
    if (!savedVisibility()) {
        const MiniRecorderVisibility own = m_deps.miniRecorder.visibility();
        m_deps.standardDefaults.setObject(savedVisibilityKey.toString(), own.rawValue());
    }
    m_deps.miniRecorder.setVisibility(MiniRecorderVisibility::showWhileRecording);
    m_deps.miniRecorder.updateImmediately();
    onboardingFlowLog().info(
        QStringLiteral("🎤 Mini recorder visibility forced to showWhileRecording during onboarding"));
    setCurrentStep(OnboardingStep::welcome, true);
}

void OnboardingFlow::restoreSavedVisibility()
{
    if (const std::optional<MiniRecorderVisibility> saved = savedVisibility())
        m_deps.miniRecorder.setVisibility(*saved);
    m_deps.standardDefaults.removeObject(savedVisibilityKey.toString());
}

void OnboardingFlow::disappeared()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    restoreSavedVisibility();
    m_deps.miniRecorder.updateBasedOnSettings();
    onboardingFlowLog().info(QStringLiteral("🎤 Mini recorder visibility restored after onboarding"));
}

void OnboardingFlow::next()
{
    switch (currentStep()) {
    case OnboardingStep::welcome:
        setCurrentStep(OnboardingStep::permissions, true);
        break;
    case OnboardingStep::permissions:
        setCurrentStep(OnboardingStep::demo, true);
        break;
    case OnboardingStep::demo:
        completeOnboarding();
        break;
    }
}

void OnboardingFlow::goBack()
{
    switch (currentStep()) {
    case OnboardingStep::welcome:
        break;
    case OnboardingStep::permissions:
        setCurrentStep(OnboardingStep::welcome, false);
        break;
    case OnboardingStep::demo:
        setCurrentStep(OnboardingStep::permissions, false);
        break;
    }
}

void OnboardingFlow::completeOnboarding()
{
    onboardingFlowLog().info(QStringLiteral("Completing onboarding flow"));
    m_deps.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    onboardingFlowLog().info(QStringLiteral("Onboarding completed successfully"));
    m_deps.miniRecorder.updateBasedOnSettings();
    onboardingFlowLog().info(QStringLiteral("🎤 Mini recorder visibility restored based on settings"));
}

void OnboardingFlow::initializeUserProfileIfNeeded()
{
    if (m_deps.settings.value(SettingsKeys::hasCompletedMacOSOnboarding))
        return;
    onboardingFlowLog().info(QStringLiteral("Initializing user profile for first-time user"));
    UserProfile profile = m_deps.settings.value(SettingsKeys::userProfile);
    profile.firstSeen = m_deps.now();
    m_deps.settings.setValue(SettingsKeys::userProfile, profile);
}

} // namespace orvix
