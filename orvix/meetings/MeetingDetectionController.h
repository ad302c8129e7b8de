#pragma once

#include "ActiveApplicationMonitor.h"
#include "dictation/ApplicationContext.h"
#include "dictation/DictationState.h"
#include "logging/AppLogger.h"
#include "notifications/PanelNotificationManager.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace orvix {

class DelayScheduler;
class MeetingMicrophoneSignalSource;
class Settings;

// Notices a meeting while some application uses the microphone and the user is not dictating: a meeting
// application in front, the browser in front on a web-meeting page, or exactly one meeting application
// running. It then offers to record it in a "Meeting detected" panel, once per candidate for as long as the
// microphone stays in use. Follows the setting "automaticMeetingDetection"; never prompts for the
// applications in "automaticMeetingDetectionIgnoredBundleIDs". Main thread only; its waits go through the
// delay scheduler.
class MeetingDetectionController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds debounceDuration{5000};
    static constexpr std::chrono::milliseconds reevaluationDuration{5000};
    static constexpr double promptDuration = 15;

    // Web-meeting hosts: Google Meet and Microsoft Teams exactly, Zoom and its subdomains.
    static inline const QString googleMeetHost = QStringLiteral("meet.google.com");
    static inline const QString microsoftTeamsHost = QStringLiteral("teams.microsoft.com");
    static inline const QString zoomDomain = QStringLiteral("zoom.us");

    static const QSet<QString>& supportedBrowserBundleIDs();
    // Bundle identifier → application name.
    static const QHash<QString, QString>& nativeMeetingApps();

    struct MeetingDetectionCandidate {
        // A page of a web-meeting service: `hostKey` names the service, `sessionKey` the page (host and path).
        struct BrowserMeeting {
            QString hostKey;
            QString sessionKey;
            bool operator==(const BrowserMeeting&) const = default;
        };
        struct NativeApp {
            bool operator==(const NativeApp&) const = default;
        };
        using Source = std::variant<NativeApp, BrowserMeeting>;

        QString bundleIdentifier;
        QString applicationName;
        Source source;
        bool operator==(const MeetingDetectionCandidate&) const = default;

        // The bundle identifier, and for a browser meeting "|" and the page's session key.
        QString candidateKey() const;
    };

    struct Dependencies {
        Settings& settings;
        MeetingMicrophoneSignalSource& microphone;
        // Whether the microphone is in use, when the caller has just asked: the start at creation takes it
        // rather than asking the sound server again, a blocking round trip. Every later start asks.
        std::optional<bool> microphoneInUseAtCreation = std::nullopt;
        PanelNotificationManager& notifications;
        DelayScheduler& scheduler;
        std::function<DictationState()> dictationState;
        // Starts a meeting recording; may throw.
        std::function<void()> startAutomaticMeetingDetectionSession;
        std::function<std::optional<RunningApplication>()> frontmostApplication;
        std::function<QList<RunningApplication>()> runningApplications;
        // The address of the page in the browser in front, when it can be read; awaited, since the browser
        // answers it.
        std::function<QCoro::Task<std::optional<QString>>()> currentBrowserURL;
        // An application's icon file.
        std::function<std::optional<QString>(const QString& bundleIdentifier)> appIcon;
        std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc;
    };

    explicit MeetingDetectionController(Dependencies dependencies, QObject* parent = nullptr);
    ~MeetingDetectionController() override;

    void startMonitoring();
    void stopMonitoring();
    // One evaluation: a candidate is looked for and prompted unless the user dictates or ignores it. What the
    // evaluation awaits may take a while: the rules are checked again on its answer.
    QCoro::Task<void> evaluateCurrentContext();
    QCoro::Task<std::optional<MeetingDetectionCandidate>> findCandidate();
    FrontmostApplicationInfo currentFrontmostApplication();
    QCoro::Task<std::optional<MeetingDetectionCandidate>> browserMeetingCandidate(FrontmostApplicationInfo frontmost);
    QList<MeetingDetectionCandidate> runningNativeMeetingCandidates();
    void showPrompt(const MeetingDetectionCandidate& candidate);
    void dismissCurrentPrompt();
    void promptDidDismiss(const MeetingDetectionCandidate& candidate);
    // The prompt's button.
    void startAutomaticMeetingRecording();

    // The web-meeting service and page of a browser address; none for any other page.
    static std::optional<MeetingDetectionCandidate::BrowserMeeting> recognizeBrowserMeeting(const QString& address);

    bool isMonitoring() const { return bool(m_monitorConnection); }
    bool isMicrophoneActive() const { return m_isMicrophoneActive; }
    bool hasEvaluationTask() const { return m_evaluationTask.has_value(); }
    const std::optional<PanelNotificationData>& currentPrompt() const { return m_currentPrompt; }
    const std::optional<QString>& currentPromptCandidateKey() const { return m_currentPromptCandidateKey; }
    const QSet<QString>& shownSessionCandidateKeys() const { return m_shownSessionCandidateKeys; }

private:
    bool detectionEnabled() const;
    void handleMicrophoneSignal(bool inUse);
    void scheduleEvaluation();
    QCoro::Task<void> runScheduledEvaluation(quint64 task);
    // Whether an evaluation may prompt now; dismisses the prompt when not.
    bool mayPrompt();
    void cancelEvaluation();
    // Ends a period of microphone activity: the evaluation, the flag, the keys prompted in it and the prompt.
    void endActivityPeriod();

    Dependencies m_deps;
    Logger m_log{QStringLiteral("MeetingDetectionController")};
    QMetaObject::Connection m_detectionEnabledObservation;
    QMetaObject::Connection m_monitorConnection;
    // The evaluation loop of the current period of microphone activity, by number: a loop whose number is
    // no longer this one has been cancelled.
    std::optional<quint64> m_evaluationTask;
    quint64 m_lastEvaluationTask = 0;
    bool m_isMicrophoneActive = false;
    std::optional<PanelNotificationData> m_currentPrompt;
    std::optional<QString> m_currentPromptCandidateKey;
    QSet<QString> m_shownSessionCandidateKeys;
};

} // namespace orvix
