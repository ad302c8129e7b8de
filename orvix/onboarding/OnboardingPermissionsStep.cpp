#include "onboarding/OnboardingPermissionsStep.h"

#include "AccessibilitySwitch.h"
#include "dictation/DelayScheduler.h"
#include "logging/AppLogger.h"
#include "permissions/UnifiedPermissionsManager.h"

#include <chrono>
#include <utility>

namespace orvix {

namespace {

const Logger& permissionsStepLog()
{
    static const Logger logger(QStringLiteral("OnboardingPermissions"));
    return logger;
}

QString permissionsBoolWord(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

OnboardingPermissionsStep::OnboardingPermissionsStep(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_self(std::make_shared<OnboardingPermissionsStep*>(this))
{
}

OnboardingPermissionsStep::~OnboardingPermissionsStep()
{
    *m_self = nullptr;
}

QString OnboardingPermissionsStep::primaryButtonTitle() const
{
    if (!m_hasMicrophone)
        return QStringLiteral("Enable Microphone");
    return m_hasAccessibility ? QStringLiteral("Start Dictating") : QStringLiteral("Enable Accessibility");
}

QString OnboardingPermissionsStep::recordingSource() const
{
    if (!m_hasMicrophone)
        return {};
    const QString name = m_deps.recordingSourceName();
    return name.isEmpty() ? QString() : QStringLiteral("Recording from: %1").arg(name);
}

void OnboardingPermissionsStep::appeared(bool enteredGoingForward)
{
    permissionsStepLog().info(QStringLiteral("PermissionsView appeared"));
    ++m_generation;
    m_enteredGoingForward = enteredGoingForward;
    m_advanced = false;
    m_didRequestAccessibility = false;
    m_confirmingAccessibility = false;
    // What the step was entered with is no change to granted.
    m_hasMicrophone = m_deps.permissions.hasRecordPermission();
    m_hasAccessibility = m_deps.permissions.hasAccessibilityPermission();
    updatePermissionStates();
    m_polling = true;
    schedulePoll();
}

void OnboardingPermissionsStep::disappeared()
{
    ++m_generation;
    m_polling = false;
}

void OnboardingPermissionsStep::schedulePoll()
{
    const quint64 generation = m_generation;
    m_deps.scheduler.after(std::chrono::milliseconds(pollIntervalMs), this, [this, generation] {
        if (generation != m_generation || !m_polling)
            return;
        recheckPermissions();
        schedulePoll();
    });
}

void OnboardingPermissionsStep::updatePermissionStates()
{
    const bool before = m_hasMicrophone && m_hasAccessibility;
    m_hasMicrophone = m_deps.permissions.hasRecordPermission();
    m_hasAccessibility = m_deps.permissions.hasAccessibilityPermission();
    permissionsStepLog().debug(QStringLiteral("Permission states - Microphone: %1, Accessibility: %2")
                                   .arg(permissionsBoolWord(m_hasMicrophone), permissionsBoolWord(m_hasAccessibility)));
    emit stateChanged();
    const bool granted = m_hasMicrophone && m_hasAccessibility;
    if (m_hasAccessibility)
        m_confirmingAccessibility = false;
    // Entered through Back with both granted, the step stays: moving on at once would bounce the user forward.
    if (granted && (m_enteredGoingForward || !before))
        advance();
}

void OnboardingPermissionsStep::advance()
{
    if (m_advanced)
        return;
    m_advanced = true;
    permissionsStepLog().info(QStringLiteral("All permissions granted, advancing to next step"));
    emit advanceRequested();
}

void OnboardingPermissionsStep::recheckPermissions()
{
    m_deps.permissions.checkAllPermissions();
    updatePermissionStates();
}

void OnboardingPermissionsStep::primaryAction()
{
    if (isBusy())
        return;
    if (!m_hasMicrophone) {
        requestMicrophonePermission();
        return;
    }
    if (m_hasAccessibility) {
        // "Start Dictating": both granted, the user moves on (a step entered through Back waits for this).
        m_advanced = false;
        advance();
        return;
    }
    // Nothing is switched on before the user has read what it does and said yes.
    m_confirmingAccessibility = true;
    emit stateChanged();
}

void OnboardingPermissionsStep::confirmAccessibility()
{
    if (!m_confirmingAccessibility || isBusy())
        return;
    m_confirmingAccessibility = false;
    m_didRequestAccessibility = true;
    emit stateChanged();
    requestAccessibilityPermission();
}

void OnboardingPermissionsStep::cancelAccessibility()
{
    if (!std::exchange(m_confirmingAccessibility, false))
        return;
    emit stateChanged();
}

void OnboardingPermissionsStep::skipAccessibility()
{
    if (!m_hasMicrophone || isBusy())
        return;
    permissionsStepLog().info(QStringLiteral("Accessibility skipped for now"));
    m_confirmingAccessibility = false;
    m_advanced = false;
    advance();
}

QCoro::Task<> OnboardingPermissionsStep::requestMicrophonePermission()
{
    permissionsStepLog().info(QStringLiteral("Requesting microphone permission..."));
    const std::shared_ptr<OnboardingPermissionsStep*> self = m_self;
    ++m_busy;
    emit stateChanged();
    QCoro::Task<bool> asking = m_deps.permissions.requestAudioPermissions();
    const bool granted = co_await std::move(asking);
    OnboardingPermissionsStep* step = *self;
    if (!step)
        co_return;
    --step->m_busy;
    step->m_hasMicrophone = granted;
    permissionsStepLog().info(QStringLiteral("Microphone permission: %1").arg(permissionsBoolWord(granted)));
    if (granted)
        step->updatePermissionStates();
    else
        emit step->stateChanged();
}

QCoro::Task<> OnboardingPermissionsStep::requestAccessibilityPermission()
{
    permissionsStepLog().info(QStringLiteral("Requesting accessibility permission..."));
    const std::shared_ptr<OnboardingPermissionsStep*> self = m_self;
    ++m_busy;
    emit stateChanged();
    // The desktop's switch first: with it on, every application started from now on joins the accessibility bus.
    QCoro::Task<bool> switching = m_deps.accessibilitySwitch.setEnabled(true);
    const bool switched = co_await std::move(switching);
    OnboardingPermissionsStep* step = *self;
    if (!step)
        co_return;
    --step->m_busy;
    const bool trusted = step->m_deps.permissions.requestAccessibilityPermissions();
    permissionsStepLog().info(QStringLiteral("Accessibility switched on: %1, trusted: %2")
                                  .arg(permissionsBoolWord(switched), permissionsBoolWord(trusted)));
    if (trusted) {
        permissionsStepLog().info(QStringLiteral("Accessibility permission already granted"));
        step->updatePermissionStates();
        co_return;
    }
    emit step->stateChanged();
    // A desktop that refused the switch leaves it to the user: the instructions say how.
    if (!switched) {
        permissionsStepLog().info(QStringLiteral("Showing the instructions for accessibility..."));
        step->showInstructions();
    }
}

void OnboardingPermissionsStep::showInstructions()
{
    m_deps.permissions.openSystemSettings(PermissionType::accessibility);
}

} // namespace orvix
