/*
 * Watches microphone activity and offers to record when a known meeting app or a meeting page in a
 * browser seems to be in use. The setting starts and stops monitoring; a microphone signal then
 * starts a debounced evaluation that repeats while the microphone stays active. Each evaluation
 * looks for one candidate, compares its key with the prompts of the current activity period, and
 * shows, keeps or dismisses a prompt. Browser lookups suspend, so conditions are checked again
 * afterwards, and task numbers tell a current wait from a cancelled one.
 */
#include "meetings/MeetingDetectionController.h"

#include "Error.h"
#include "constants/ApplicationIdentifiers.h"
#include "dictation/DelayScheduler.h"
#include "meetings/MicrophoneActivityMonitor.h"
#include "notifications/MeetingDetectionPromptView.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QPointer>
#include <QUrl>

#include <exception>
#include <memory>

namespace orvix {

const QSet<QString>& MeetingDetectionController::supportedBrowserBundleIDs()
{
    // Chromium has no build of its own on the other desktop; here it is one of the common browsers.
    static const QSet<QString> browsers{"com.apple.Safari", "com.google.Chrome", "com.google.Chrome.beta",
        "com.google.Chrome.dev", "com.google.Chrome.canary", "org.mozilla.firefox", "com.microsoft.edgemac",
        "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev", "com.microsoft.edgemac.Canary", "com.brave.Browser",
        "com.brave.Browser.beta", "com.brave.Browser.nightly", "com.vivaldi.Vivaldi", "com.operasoftware.Opera",
        "com.arc.browser", "org.chromium.Chromium"};
    return browsers;
}

// Bundle identifiers are the identity here and the names only a display fallback: both Microsoft
// Teams entries share a name but give different candidate keys.
const QHash<QString, QString>& MeetingDetectionController::nativeMeetingApps()
{
    static const QHash<QString, QString> apps{{"us.zoom.xos", "Zoom"}, {"com.microsoft.teams", "Microsoft Teams"},
        {"com.microsoft.teams2", "Microsoft Teams"}, {"com.apple.FaceTime", "FaceTime"},
        {"com.cisco.webexmeetingsapp", "Webex"}, {"app.tuple.app", "Tuple"}, {"co.around.Around", "Around"}};
    return apps;
}

// The identity used to avoid repeated prompts. A native app has one key however many calls it
// holds, while a browser has one per meeting page, such as "com.apple.Safari|host/room".
QString MeetingDetectionController::MeetingDetectionCandidate::candidateKey() const
{
    if (const auto* meeting = std::get_if<BrowserMeeting>(&source))
        return bundleIdentifier + QLatin1Char('|') + meeting->sessionKey;
    return bundleIdentifier;
}

MeetingDetectionController::MeetingDetectionController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    QPointer<MeetingDetectionController> self(this);
    m_detectionEnabledObservation = m_deps.settings.observe(
        SettingsKeys::automaticMeetingDetection, this,
        [self](bool enabled, const std::optional<bool>&) {
            if (!self)
                return;
            if (enabled)
                self->startMonitoring();
            else
                self->stopMonitoring();
        },
        true);
    // The reading taken at creation serves only a start made during construction. Any later start
    // must ask the microphone source, since the old value would be stale.
    m_deps.microphoneInUseAtCreation.reset();
}

MeetingDetectionController::~MeetingDetectionController()
{
    QObject::disconnect(m_detectionEnabledObservation);
    QObject::disconnect(m_monitorConnection);
    // Pending waits hold the controller as their context and are dropped with it.
}

bool MeetingDetectionController::detectionEnabled() const
{
    return m_deps.settings.value(SettingsKeys::automaticMeetingDetection);
}

void MeetingDetectionController::startMonitoring()
{
    // A live connection marks monitoring as running, so a repeated start neither connects the
    // signal twice nor schedules again.
    if (m_monitorConnection)
        return;
    // A meeting already under way is noticed without waiting for the microphone to change.
    const bool inUse
        = m_deps.microphoneInUseAtCreation ? *m_deps.microphoneInUseAtCreation : m_deps.microphone.isMicrophoneInUse();
    if (inUse && detectionEnabled()) {
        m_isMicrophoneActive = true;
        scheduleEvaluation();
    }
    m_monitorConnection = connect(&m_deps.microphone, &MeetingMicrophoneSignalSource::microphoneSignal, this,
        &MeetingDetectionController::handleMicrophoneSignal);
    m_log.debug(QStringLiteral("Automatic meeting detection started"));
}

void MeetingDetectionController::stopMonitoring()
{
    QObject::disconnect(m_monitorConnection);
    // The empty connection lets the next startMonitoring pass its guard.
    m_monitorConnection = {};
    endActivityPeriod();
    m_log.debug(QStringLiteral("Automatic meeting detection stopped"));
}

// The period of microphone activity ends, and with it the memory of what was prompted in it.
void MeetingDetectionController::endActivityPeriod()
{
    cancelEvaluation();
    m_isMicrophoneActive = false;
    // Forgetting the keys allows a new prompt for the same meeting once the microphone has been
    // released and taken again.
    m_shownSessionCandidateKeys.clear();
    dismissCurrentPrompt();
}

void MeetingDetectionController::handleMicrophoneSignal(bool inUse)
{
    if (!detectionEnabled())
        return;
    if (!inUse) {
        endActivityPeriod();
        return;
    }
    m_isMicrophoneActive = true;
    // Repeated "in use" signals leave the running cycle alone; they neither restart the debounce
    // nor add a second cycle.
    if (!m_evaluationTask)
        scheduleEvaluation();
}

void MeetingDetectionController::scheduleEvaluation()
{
    if (m_evaluationTask)
        return;
    // Numbers are not reused, so a wait from an earlier cycle can be recognised. If task 1 is
    // cancelled and task 2 starts before the first wait ends, the callback for 1 finds 2 and does
    // nothing.
    const quint64 task = ++m_lastEvaluationTask;
    m_evaluationTask = task;
    m_deps.scheduler.after(debounceDuration, this, [this, task] { runScheduledEvaluation(task); });
}

QCoro::Task<void> MeetingDetectionController::runScheduledEvaluation(quint64 task)
{
    // A cancelled cycle leaves the optional empty, which equals no task number, so this also stops
    // a wait that outlived its cancellation.
    if (m_evaluationTask != task)
        co_return;
    // The controller can be destroyed while the evaluation is suspended, so this pointer must be
    // tested before any member is touched.
    QPointer<MeetingDetectionController> alive(this);
    // After the first wait every evaluation needs the microphone still in use.
    QCoro::Task<void> evaluating = evaluateCurrentContext();
    co_await std::move(evaluating);
    if (!alive || m_evaluationTask != task)
        co_return;
    // The next wait begins only after the evaluation has finished, so a slow browser answer delays
    // the cycle instead of overlapping with the next round.
    m_deps.scheduler.after(reevaluationDuration, this, [this, task] {
        if (m_evaluationTask != task)
            return;
        if (!m_isMicrophoneActive) {
            m_evaluationTask.reset();
            return;
        }
        runScheduledEvaluation(task);
    });
}

void MeetingDetectionController::cancelEvaluation()
{
    // The scheduled callback is not withdrawn; it still fires, but no longer matches the task
    // number.
    m_evaluationTask.reset();
}

// Not a pure query: when the setting or the dictation state forbids prompting, it also removes the
// prompt on display. An inactive microphone needs no dismissal here, because endActivityPeriod has
// already done it.
bool MeetingDetectionController::mayPrompt()
{
    if (!m_isMicrophoneActive)
        return false;
    const DictationState state = m_deps.dictationState();
    // A failed dictation counts as finished, so the error state allows prompts just as idle does.
    // The cycle keeps running in other states and can prompt at a later round.
    if (!detectionEnabled() || (state != DictationState::idle && state != DictationState::error)) {
        dismissCurrentPrompt();
        return false;
    }
    return true;
}

QCoro::Task<void> MeetingDetectionController::evaluateCurrentContext()
{
    if (!mayPrompt())
        co_return;
    QPointer<MeetingDetectionController> alive(this);
    QCoro::Task<std::optional<MeetingDetectionCandidate>> finding = findCandidate();
    const std::optional<MeetingDetectionCandidate> candidate = co_await std::move(finding);
    // The microphone, the setting or the dictation may have changed while the browser was asked.
    if (!alive || !mayPrompt())
        co_return;
    // A prompt goes away once its meeting can no longer be found, for example after a switch to
    // another browser tab with no native meeting app running.
    if (!candidate) {
        dismissCurrentPrompt();
        co_return;
    }
    if (m_deps.settings.value(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs)
            .contains(candidate->bundleIdentifier)) {
        dismissCurrentPrompt();
        co_return;
    }
    const QString key = candidate->candidateKey();
    // The first test leaves a visible prompt undisturbed; the second keeps a dismissed one from
    // returning at the next round of the same activity period.
    if (m_currentPromptCandidateKey == key || m_shownSessionCandidateKeys.contains(key))
        co_return;
    if (m_currentPromptCandidateKey)
        dismissCurrentPrompt();
    showPrompt(*candidate);
}

FrontmostApplicationInfo MeetingDetectionController::currentFrontmostApplication()
{
    FrontmostApplicationInfo info;
    info.timestamp = m_deps.clock();
    if (const std::optional<RunningApplication> front = m_deps.frontmostApplication()) {
        info.bundleIdentifier = front->bundleIdentifier;
        info.applicationName = front->name;
        info.processIdentifier = qint32(front->processIdentifier);
    }
    return info;
}

QCoro::Task<std::optional<MeetingDetectionController::MeetingDetectionCandidate>>
MeetingDetectionController::findCandidate()
{
    QPointer<MeetingDetectionController> alive(this);
    const FrontmostApplicationInfo frontmost = currentFrontmostApplication();
    if (frontmost.bundleIdentifier) {
        const QString bundleIdentifier = *frontmost.bundleIdentifier;
        // A native meeting app in front wins at once, before any browser is asked or other running
        // apps are considered.
        if (const auto app = nativeMeetingApps().constFind(bundleIdentifier); app != nativeMeetingApps().constEnd())
            co_return MeetingDetectionCandidate{
                bundleIdentifier, frontmost.applicationName.value_or(*app), MeetingDetectionCandidate::NativeApp{}};
        if (supportedBrowserBundleIDs().contains(bundleIdentifier)) {
            QCoro::Task<std::optional<MeetingDetectionCandidate>> asking = browserMeetingCandidate(frontmost);
            std::optional<MeetingDetectionCandidate> meeting = co_await std::move(asking);
            if (!alive)
                co_return std::nullopt;
            // A browser showing no meeting page is not the end of the search; a native app in the
            // background may still be the meeting.
            if (meeting)
                co_return meeting;
        }
    }
    const QList<MeetingDetectionCandidate> running = runningNativeMeetingCandidates();
    // Background apps count only when the choice is clear. With Zoom and FaceTime both running,
    // neither is picked.
    if (running.size() == 1)
        co_return running.first();
    co_return std::nullopt;
}

// The application info is taken by value so that the coroutine keeps its own copy across the
// suspension.
QCoro::Task<std::optional<MeetingDetectionController::MeetingDetectionCandidate>>
MeetingDetectionController::browserMeetingCandidate(FrontmostApplicationInfo frontmost)
{
    if (!frontmost.bundleIdentifier)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> reading = m_deps.currentBrowserURL();
    const std::optional<QString> address = co_await std::move(reading);
    if (!address)
        co_return std::nullopt;
    const std::optional<MeetingDetectionCandidate::BrowserMeeting> meeting = recognizeBrowserMeeting(*address);
    if (!meeting)
        co_return std::nullopt;
    const QString bundleIdentifier = *frontmost.bundleIdentifier;
    co_return MeetingDetectionCandidate{bundleIdentifier,
        frontmost.applicationName.value_or(ApplicationIdentifiers::displayName(bundleIdentifier)), *meeting};
}

QList<MeetingDetectionController::MeetingDetectionCandidate>
MeetingDetectionController::runningNativeMeetingCandidates()
{
    // A set merges several processes with one bundle identifier, so that an app is counted once by
    // the caller's single-candidate test.
    QSet<QString> running;
    for (const RunningApplication& application : m_deps.runningApplications()) {
        if (application.bundleIdentifier)
            running.insert(*application.bundleIdentifier);
    }
    QList<MeetingDetectionCandidate> candidates;
    for (auto it = nativeMeetingApps().constBegin(); it != nativeMeetingApps().constEnd(); ++it) {
        if (running.contains(it.key()))
            candidates.append({it.key(), it.value(), MeetingDetectionCandidate::NativeApp{}});
    }
    return candidates;
}

std::optional<MeetingDetectionController::MeetingDetectionCandidate::BrowserMeeting>
MeetingDetectionController::recognizeBrowserMeeting(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // An address without a scheme, such as "example.com/room", parses as a path with no host and
    // is rejected below.
    const QString host = url.host().toLower().trimmed();
    if (host.isEmpty())
        return std::nullopt;
    // Subdomains are accepted for zoomDomain alone, and the leading dot matters: for a domain
    // "example.com", "a.example.com" would match but "notexample.com" would not. The session key
    // still keeps the full host.
    QString hostKey;
    if (host == googleMeetHost || host == microsoftTeamsHost)
        hostKey = host;
    else if (host == zoomDomain || host.endsWith(QLatin1Char('.') + zoomDomain))
        hostKey = zoomDomain;
    else
        return std::nullopt;
    // Host and path only: the query and fragment differ between two tabs of one meeting.
    QString sessionKey = host;
    // Outer slashes and letter case are dropped so that variants of one address share a key:
    // "/Room/12/" becomes "room/12". A bare "/" leaves the host alone as the key.
    QString path = url.path();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    path = path.toLower();
    if (!path.isEmpty())
        sessionKey += QLatin1Char('/') + path;
    return MeetingDetectionCandidate::BrowserMeeting{hostKey, sessionKey};
}

void MeetingDetectionController::showPrompt(const MeetingDetectionCandidate& candidate)
{
    QPointer<MeetingDetectionController> self(this);
    PanelNotificationData prompt;
    prompt.type = PanelNotificationType::info;
    prompt.title = QStringLiteral("Meeting detected");
    prompt.appIcon = m_deps.appIcon ? m_deps.appIcon(candidate.bundleIdentifier) : std::nullopt;
    prompt.duration = promptDuration;
    auto view = std::make_shared<MeetingDetectionPromptView>(QStringLiteral("Start Recording"), [self] {
        // Later, on the main thread: the panel that runs this goes away during the start.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->startAutomaticMeetingRecording();
            },
            Qt::QueuedConnection);
    });
    prompt.customContent = PanelNotificationCustomContent{MeetingDetectionPromptView::component(), view};
    // The callback carries its candidate because it runs later, when another prompt may already be
    // current.
    prompt.onDismiss = [self, candidate] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, candidate] {
                if (self)
                    self->promptDidDismiss(candidate);
            },
            Qt::QueuedConnection);
    };
    prompt.staysVisibleOnDeactivate = true;
    prompt.progressBarStyle = PanelNotificationProgressBarStyle::standard;

    const QString key = candidate.candidateKey();
    // The state is recorded before the panel is shown, and the stored copy supplies the id needed
    // to dismiss it.
    m_currentPrompt = prompt;
    m_currentPromptCandidateKey = key;
    m_shownSessionCandidateKeys.insert(key);
    m_deps.notifications.show(prompt);
}

void MeetingDetectionController::dismissCurrentPrompt()
{
    if (!m_currentPrompt) {
        m_currentPromptCandidateKey.reset();
        return;
    }
    // The id is copied before the reset destroys it. State is cleared before the panel is told, so
    // the dismissal callback that may follow finds nothing to match.
    const QUuid id = m_currentPrompt->id;
    m_currentPrompt.reset();
    m_currentPromptCandidateKey.reset();
    m_deps.notifications.dismissNotification(id);
}

void MeetingDetectionController::promptDidDismiss(const MeetingDetectionCandidate& candidate)
{
    // A late dismissal of prompt A must not clear the state of prompt B that replaced it.
    if (m_currentPromptCandidateKey != candidate.candidateKey())
        return;
    m_currentPrompt.reset();
    m_currentPromptCandidateKey.reset();
}

void MeetingDetectionController::startAutomaticMeetingRecording()
{
    dismissCurrentPrompt();
    try {
        m_deps.startAutomaticMeetingDetectionSession();
    } catch (const std::exception& error) {
        // The application's own errors supply their description and others their what() text. That
        // detail goes to the log, while the user sees a fixed message.
        const auto* described = dynamic_cast<const Error*>(&error);
        const QString description = described ? described->errorDescription() : QString::fromUtf8(error.what());
        m_log.error(QStringLiteral("Failed to start automatic meeting recording: %1").arg(description));
        m_deps.notifications.showError(
            QStringLiteral("Meeting Detection"), QStringLiteral("Failed to start meeting recording."));
    }
}

} // namespace orvix
