/*
 * Keeps a cached flag for each of the microphone, accessibility and system-audio permissions and
 * tells observers about it. The flags are read at construction and later updated by a recheck, a
 * quiet microphone probe, a timer that polls accessibility, or the answer to a request. Request
 * answers are queued to the main thread, applied to the manager there, and only then handed to the
 * waiting coroutine. The setters signal only a real change, while updatePermissionState writes and
 * logs and leaves the signal to its caller.
 */
#include "permissions/UnifiedPermissionsManager.h"

#include "DesktopAccessibility.h"
#include "MicrophoneAccess.h"
#include "logging/AppLogger.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>

#include <qcoro/qcorofuture.h>

namespace orvix {

namespace {

const Logger& permissionsLog()
{
    static const Logger logger(QStringLiteral("Permissions"));
    return logger;
}

QString mark(bool granted)
{
    return granted ? QStringLiteral("✓") : QStringLiteral("✗");
}

QCoro::Task<bool> awaitPermissionAnswer(QFuture<bool> answer)
{
    // The future was taken by value, so it lives in this coroutine's frame while it is suspended;
    // a reference to askAndApply's local would dangle once that function returned.
    const bool granted = co_await answer;
    co_return granted;
}

// Asks through `ask`, whose answer may come on any thread; applies it on the main thread through
// `apply` and only then resumes the caller with it. A plain function: the completion is built here,
// outside any coroutine frame, and only the future is awaited.
QCoro::Task<bool> askAndApply(
    const std::function<void(std::function<void(bool)>)>& ask, std::function<void(bool)> apply)
{
    // std::function needs a copyable callable and QPromise can only be moved, so the completion
    // shares the promise through a pointer, which also keeps it alive until the answer is
    // delivered.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    // Started before anybody is asked, so an answer that comes at once, even from another thread,
    // finds the promise ready for its result.
    promise->start();
    ask([promise, apply = std::move(apply)](bool granted) {
        // Queued even when the answer is given on the main thread, so `apply` does not run inside
        // the call to `ask`.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [promise, apply, granted] {
                // The order matters: the awaiting caller resumes only after the result is in, and
                // by then the flag is settled. If applying a refusal opens a modal alert, the
                // caller stays suspended until that alert is closed.
                apply(granted);
                promise->addResult(granted);
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return awaitPermissionAnswer(std::move(future));
}

// The completions hold the liveness token, not the manager: a late answer after the manager is gone
// still resumes the caller but changes nothing.
QCoro::Task<bool> askForRecordPermission(
    MicrophoneAccess& microphone, std::shared_ptr<UnifiedPermissionsManager*> self, bool showAlertOnDenial)
{
    // Capturing the microphone by reference is enough: askAndApply calls this function before it
    // returns and does not keep it.
    return askAndApply(
        [&microphone](
            std::function<void(bool)> completion) { microphone.requestRecordPermission(std::move(completion)); },
        [self = std::move(self), showAlertOnDenial](bool answer) {
            // The manager's destructor clears the shared pointer. This runs on the main thread, so
            // the manager cannot vanish between the test and the call as long as it is destroyed
            // on that thread too.
            if (*self)
                (*self)->handleRecordPermissionResult(answer, showAlertOnDenial);
        });
}

QCoro::Task<bool> askForSystemAudioPermission(
    const std::function<void(std::function<void(bool)>)>& request, std::shared_ptr<UnifiedPermissionsManager*> self)
{
    return askAndApply(request, [self = std::move(self)](bool answer) {
        if (*self)
            (*self)->handleSystemAudioRecordingPermissionResult(answer);
    });
}

} // namespace

// The entries are function-local statics, so the returned reference stays valid until the program
// exits and callers may hold it.
const PermissionTypeInfo& permissionTypeInfo(PermissionType type)
{
    static const PermissionTypeInfo microphone{QStringLiteral("Record"), QStringLiteral("Microphone"),
        QStringLiteral("🎤"), QStringLiteral("Microphone"),
        QStringLiteral("Orvix records from the input device chosen in your sound settings. Open your desktop's "
                       "Sound settings (or PulseAudio Volume Control), choose your microphone under Input and "
                       "make sure it is not muted. If Orvix runs in a sandbox, allow it to use the microphone.")};
    static const PermissionTypeInfo accessibility{QStringLiteral("Accessibility"), QStringLiteral("Accessibility"),
        QStringLiteral("♿"), QStringLiteral("Accessibility"),
        QStringLiteral("Orvix pastes your dictations without it. Turn on assistive technologies in your "
                       "desktop's accessibility settings (Orvix's setup turns them on for you; on GNOME: gsettings "
                       "set org.gnome.desktop.interface toolkit-accessibility true). Other applications already "
                       "running see the change once restarted (or after you log out and back in): Orvix "
                       "can then read the focused text field, to check that a dictation arrived there (and offer "
                       "the text when it did not), and use the text you have selected as context.")};
    static const PermissionTypeInfo systemAudio{QStringLiteral("System Audio Recording"),
        QStringLiteral("System Audio Recording"), QStringLiteral("🎵"), QStringLiteral("System Audio Recording"),
        QStringLiteral("Orvix records system audio from your sound server's monitor of the output device. No "
                       "permission is needed; if meetings record silence, check in your sound settings that "
                       "the output device in use is the default one.")};
    switch (type) {
    case PermissionType::microphone:
        return microphone;
    case PermissionType::accessibility:
        return accessibility;
    case PermissionType::systemAudioRecording:
        return systemAudio;
    }
    // A value outside the enum ends here, as the int overload of openSystemSettings casts what it
    // is given: openSystemSettings(7) shows the microphone's instructions.
    return microphone;
}

// Blocks in a nested event loop until the user answers, so timers and queued calls still run
// meanwhile. Closing the box without a choice counts as Cancel, since only a click on "Show How"
// gives true.
bool DialogPermissionPrompter::showAlert(const QString& title, const QString& message)
{
    QMessageBox box(QMessageBox::Warning, title, title);
    box.setInformativeText(message);
    QPushButton* open = box.addButton(QStringLiteral("Show How"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(open);
    box.exec();
    return box.clickedButton() == open;
}

void DialogPermissionPrompter::showInstructions(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, title);
    box.setInformativeText(text);
    box.addButton(QMessageBox::Ok);
    box.exec();
}

UnifiedPermissionsManager::UnifiedPermissionsManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_self(std::make_shared<UnifiedPermissionsManager*>(this))
{
    // The flags are assigned directly, without the setters: nobody can be connected yet, so a
    // signal would reach no one.
    m_hasRecordPermission = m_deps.microphone.recordPermission() == MicrophoneAccess::RecordPermission::granted;
    m_hasAccessibilityPermission = m_deps.accessibility.isProcessTrusted();
    m_hasSystemAudioRecordingPermission = systemAudioGranted();
    permissionsLog().info(QStringLiteral("✅ Permissions: Accessibility %1, Microphone %2, System Audio %3")
                              .arg(mark(m_hasAccessibilityPermission), mark(m_hasRecordPermission),
                                  mark(m_hasSystemAudioRecordingPermission)));
    // The returned task can be dropped: a QCoro task starts at once and its frame lives on until
    // the coroutine ends.
    learnAccessibilityPermission();
}

QCoro::Task<void> UnifiedPermissionsManager::learnAccessibilityPermission()
{
    // The desktop may not have answered yet at launch; its first answer replaces the flag read above.
    QPointer<UnifiedPermissionsManager> self(this);
    QCoro::Task<bool> asking = m_deps.accessibility.isProcessTrustedWithin(accessibilityFirstAnswerLimit);
    // The manager may be destroyed during this wait, so the QPointer is checked before anything
    // else is touched. The setter then signals only if the answer differs from the flag.
    const bool trusted = co_await std::move(asking);
    if (self)
        self->setAccessibilityPermission(trusted);
}

UnifiedPermissionsManager::~UnifiedPermissionsManager()
{
    *m_self = nullptr;
}

bool UnifiedPermissionsManager::isRunningUnderTests()
{
    // The variable only has to be set: ORVIX_TEST_MODE=0 counts too. The manager itself goes by
    // Dependencies::runningUnderTests, which its creator fills in.
    return QCoreApplication::arguments().contains(QStringLiteral("--test-mode"))
        || qEnvironmentVariableIsSet("ORVIX_TEST_MODE");
}

// The test for an empty preflight comes first because calling an empty std::function throws. A
// non-zero code, such as 1, means not granted.
bool UnifiedPermissionsManager::systemAudioGranted() const
{
    // No permission layer counts as granted.
    return !m_deps.systemAudio.preflight || m_deps.systemAudio.preflight() == 0;
}

void UnifiedPermissionsManager::updatePermissionState(bool& flag, bool granted, PermissionType type)
{
    const PermissionTypeInfo& info = permissionTypeInfo(type);
    // The wording is chosen before the flag is overwritten, as the comparison needs the old value.
    // A microphone flag going from false to true logs "🎤 Record permission state changed to: 1".
    const QString format = flag != granted ? QStringLiteral("%1 %2 permission state changed to: %3")
                                           : QStringLiteral("%1 %2 permission state unchanged: %3");
    flag = granted;
    permissionsLog().debug(format.arg(info.sign, info.stateName, granted ? QStringLiteral("1") : QStringLiteral("0")));
}

void UnifiedPermissionsManager::setRecordPermission(bool granted)
{
    // std::exchange stores the new value and returns the old one, so an observer that reads the
    // flag back from the signal already gets the new value.
    if (std::exchange(m_hasRecordPermission, granted) != granted)
        emit hasRecordPermissionChanged();
}

void UnifiedPermissionsManager::setAccessibilityPermission(bool granted)
{
    if (std::exchange(m_hasAccessibilityPermission, granted) != granted)
        emit hasAccessibilityPermissionChanged();
}

void UnifiedPermissionsManager::setSystemAudioPermission(bool granted)
{
    if (std::exchange(m_hasSystemAudioRecordingPermission, granted) != granted)
        emit hasSystemAudioRecordingPermissionChanged();
}

void UnifiedPermissionsManager::checkAllPermissions()
{
    // Here the microphone flag follows recordPermission() directly, so an undetermined state turns
    // it off. recheck() instead keeps the flag and lets a probe decide.
    updatePermissionState(m_hasRecordPermission,
        m_deps.microphone.recordPermission() == MicrophoneAccess::RecordPermission::granted,
        PermissionType::microphone);
    emit hasRecordPermissionChanged();
    updatePermissionState(
        m_hasAccessibilityPermission, m_deps.accessibility.isProcessTrusted(), PermissionType::accessibility);
    emit hasAccessibilityPermissionChanged();
    updatePermissionState(
        m_hasSystemAudioRecordingPermission, systemAudioGranted(), PermissionType::systemAudioRecording);
    emit hasSystemAudioRecordingPermissionChanged();
}

void UnifiedPermissionsManager::recheck()
{
    // These two answers are settled when the call returns; the microphone's may still be on its
    // way and then changes its flag later.
    setAccessibilityPermission(m_deps.accessibility.isProcessTrusted());
    setSystemAudioPermission(systemAudioGranted());
    learnMicrophonePermission();
}

void UnifiedPermissionsManager::learnMicrophonePermission()
{
    if (m_deps.microphone.recordPermission() == MicrophoneAccess::RecordPermission::granted) {
        setRecordPermission(true);
        return;
    }
    // A probe is already out, and its answer will serve this call as well.
    if (m_learningMicrophone)
        return;
    m_learningMicrophone = true;
    // The answer may come on the probe's thread: it is applied on the main thread, while the manager lives.
    m_deps.microphone.requestRecordPermission([self = m_self](bool granted) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, granted] {
                if (UnifiedPermissionsManager* manager = *self) {
                    // Lowered before the setter signals, so that an observer calling recheck()
                    // from that signal can start a fresh probe.
                    manager->m_learningMicrophone = false;
                    permissionsLog().info(
                        QStringLiteral("🎤 Microphone capture %1")
                            .arg(granted ? QStringLiteral("works") : QStringLiteral("does not open")));
                    manager->setRecordPermission(granted);
                }
            },
            Qt::QueuedConnection);
    });
}

// The result is the state at the moment of the call, not the user's later decision. A grant that
// the monitor notices afterwards is announced by accessibilityPermissionsGranted.
bool UnifiedPermissionsManager::requestAccessibilityPermissions()
{
    permissionsLog().info(QStringLiteral("🔐 Requesting accessibility permissions..."));
    const bool trusted = m_deps.accessibility.isProcessTrusted();
    if (!m_deps.runningUnderTests) {
        if (trusted) {
            permissionsLog().info(QStringLiteral("✅ Accessibility permissions already granted"));
        } else {
            // The desktop has no prompt of its own to show; the monitor notices when the user turns
            // assistive technologies on.
            permissionsLog().info(QStringLiteral("⏳ Accessibility permission dialog shown to user"));
            startListeningForAccessibilityChanges();
        }
    }
    setAccessibilityPermission(trusted);
    return trusted;
}

void UnifiedPermissionsManager::startListeningForAccessibilityChanges()
{
    if (m_listening)
        return;
    // Raised before the signal, so that a call made by one of its observers returns at the check
    // above instead of starting a second monitor.
    m_listening = true;
    emit listeningForAccessibilityChangesChanged();
    permissionsLog().info(QStringLiteral("👂 Starting to listen for accessibility permission changes"));
    m_monitor.reset();
    // The state now, then only its changes.
    m_lastAccessibilityState = m_deps.accessibility.isProcessTrusted();
    m_monitor = std::make_unique<QTimer>();
    m_monitor->setInterval(m_deps.accessibilityPollIntervalMs);
    connect(m_monitor.get(), &QTimer::timeout, this, &UnifiedPermissionsManager::pollAccessibility);
    m_monitor->start();
    // Comes last because a grant found here stops the listening at once, which needs m_listening
    // set and the timer in place. With the flag at false and the desktop already on, the monitor
    // starts, announces the grant and stops within this call.
    handleAccessibilityPermissionChange(m_lastAccessibilityState);
}

void UnifiedPermissionsManager::pollAccessibility()
{
    const bool state = m_deps.accessibility.isProcessTrusted();
    // The comparison is with the last state the monitor saw, not with the flag, which recheck()
    // and others write as well.
    if (state == m_lastAccessibilityState)
        return;
    m_lastAccessibilityState = state;
    handleAccessibilityPermissionChange(state);
}

void UnifiedPermissionsManager::stopListeningForAccessibilityChanges()
{
    if (!m_listening)
        return;
    // Deleted later: this may run from the monitor's own tick.
    if (m_monitor) {
        // Stopped first so that it does not fire again before the event loop deletes it. release()
        // gives up ownership, as the unique_ptr would otherwise delete the timer too.
        m_monitor->stop();
        m_monitor.release()->deleteLater();
    }
    m_listening = false;
    emit listeningForAccessibilityChangesChanged();
    permissionsLog().info(QStringLiteral("🛑 Stopped listening for accessibility permission changes"));
}

void UnifiedPermissionsManager::handleAccessibilityPermissionChange(bool granted)
{
    // Read before the update overwrites it: only a step from false to true counts as a grant. A
    // step back to false lowers the flag and the monitoring goes on.
    const bool before = m_hasAccessibilityPermission;
    updatePermissionState(m_hasAccessibilityPermission, granted, PermissionType::accessibility);
    emit hasAccessibilityPermissionChanged();
    if (granted && !before) {
        permissionsLog().info(QStringLiteral("🎉 Accessibility permissions granted!"));
        // Stopped before the grant is announced, so observers of the grant already see the
        // listening as ended.
        stopListeningForAccessibilityChanges();
        emit accessibilityPermissionsGranted();
    }
}

QCoro::Task<bool> UnifiedPermissionsManager::requestAudioPermissions()
{
    permissionsLog().info(QStringLiteral("🎤 Requesting audio permissions..."));
    // A refusal from the undetermined state is answered by the signal alone; the alert is for a
    // microphone that was already denied and is refused again.
    bool showAlertOnDenial = false;
    switch (m_deps.microphone.recordPermission()) {
    case MicrophoneAccess::RecordPermission::granted:
        permissionsLog().info(QStringLiteral("✅ Audio permissions already granted"));
        // An existing grant only sets the flag. recordPermissionsGranted is kept for the answer to
        // an actual request.
        setRecordPermission(true);
        co_return true;
    case MicrophoneAccess::RecordPermission::undetermined:
        break;
    case MicrophoneAccess::RecordPermission::denied:
        permissionsLog().error(QStringLiteral("❌ Audio permissions denied"));
        // A denial is not final: the flag is lowered now, and the microphone is still asked once
        // more below.
        setRecordPermission(false);
        showAlertOnDenial = true;
        break;
    case MicrophoneAccess::RecordPermission::unknown:
        permissionsLog().error(QStringLiteral("⚠️ Unknown audio permission status"));
        setRecordPermission(false);
        co_return false;
    }
    QCoro::Task<bool> asking = askForRecordPermission(m_deps.microphone, m_self, showAlertOnDenial);
    // The manager may be gone after this wait, so nothing but the local answer is used from here
    // on.
    const bool granted = co_await std::move(asking);
    co_return granted;
}

void UnifiedPermissionsManager::handleRecordPermissionResult(bool granted, bool showAlertOnDenial)
{
    setRecordPermission(granted);
    if (granted) {
        permissionsLog().info(QStringLiteral("✅ Audio permissions granted"));
        emit recordPermissionsGranted();
        return;
    }
    permissionsLog().info(QStringLiteral("❌ Audio permissions denied"));
    emit recordPermissionsDenied();
    // The alert comes after the flag and the signal because it holds up this method until the user
    // answers it.
    if (showAlertOnDenial) {
        showPermissionAlert(QStringLiteral("Microphone Access Required"),
            QStringLiteral("Orvix needs access to your microphone for audio recording. Please "
                           "check that your microphone is connected, selected and not muted in "
                           "your desktop's Sound settings."),
            PermissionType::microphone);
    }
}

void UnifiedPermissionsManager::checkSystemAudioRecordingPermission()
{
    updatePermissionState(
        m_hasSystemAudioRecordingPermission, systemAudioGranted(), PermissionType::systemAudioRecording);
    emit hasSystemAudioRecordingPermissionChanged();
}

QCoro::Task<bool> UnifiedPermissionsManager::requestSystemAudioRecordingPermissions()
{
    permissionsLog().info(QStringLiteral("🎵 Requesting system audio recording permissions..."));
    if (systemAudioGranted()) {
        permissionsLog().info(QStringLiteral("✅ System audio recording permissions already granted"));
        setSystemAudioPermission(true);
        co_return true;
    }
    // The preflight said no and there is nothing to ask with. The refusal goes through the same
    // handler as a real answer, so the user sees the same alert, here before the coroutine
    // returns.
    if (!m_deps.systemAudio.request) {
        permissionsLog().error(
            QStringLiteral("⚠️ TCC framework not available for system audio recording permissions"));
        handleSystemAudioRecordingPermissionResult(false);
        co_return false;
    }
    QCoro::Task<bool> asking = askForSystemAudioPermission(m_deps.systemAudio.request, m_self);
    const bool granted = co_await std::move(asking);
    co_return granted;
}

void UnifiedPermissionsManager::handleSystemAudioRecordingPermissionResult(bool granted)
{
    permissionsLog().info(QStringLiteral("System audio recording permission request result: %1").arg(granted ? 1 : 0));
    setSystemAudioPermission(granted);
    if (granted) {
        emit systemAudioRecordingPermissionsGranted();
        return;
    }
    // There is no refusal signal as there is for the microphone: observers learn of it from the
    // flag, if it changed, and the user from this alert.
    showPermissionAlert(QStringLiteral("System Audio Recording Access Required"),
        QStringLiteral("Orvix needs access to system audio recording to capture application "
                       "audio. Please check your desktop's sound settings."),
        PermissionType::systemAudioRecording);
}

void UnifiedPermissionsManager::openSystemSettings(PermissionType type)
{
    const PermissionTypeInfo& info = permissionTypeInfo(type);
    m_deps.prompter.showInstructions(info.instructionsTitle, info.instructions);
    permissionsLog().info(QStringLiteral("📱 Opened system settings for %1").arg(info.settingsName));
}

void UnifiedPermissionsManager::showPermissionAlert(const QString& title, const QString& message, PermissionType type)
{
    if (m_deps.prompter.showAlert(title, message))
        openSystemSettings(type);
}

} // namespace orvix
