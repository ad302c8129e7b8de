/*
 * Drives the meeting detection controller with a scripted microphone, a manual scheduler and
 * settable answers for the front application, the running ones and the browser's address.
 * Microphone use starts a wait of five seconds, then the controller looks for a candidate and
 * shows a panel if that candidate has not been shown in this period of use. It looks again after
 * each further five seconds while the microphone stays in use. Time moves only through
 * scheduler.advance, so a test changes its inputs first and advances afterwards. What the
 * controller reads at creation has to be set before make() is called.
 */
#include "meetings/MeetingDetectionController.h"

#include "Error.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "meetings/MicrophoneActivityMonitor.h"
#include "notifications/MeetingDetectionPromptView.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvix;
using namespace std::chrono_literals;
using Candidate = MeetingDetectionController::MeetingDetectionCandidate;

namespace {

// The address is passed by value, so the coroutine holds its own copy. A later change of the
// fixture's browserURL does not reach a task that was already made.
QCoro::Task<std::optional<QString>> meetingBrowserURLNow(std::optional<QString> url)
{
    co_return url;
}

// Offers the two ways the controller can learn the state: an answer when it asks, which is
// counted, and a signal when something changes. Setting inUse directly alters the answer without a
// signal, like a microphone that was in use before launch.
class ScriptedMeetingMicrophone final : public MeetingMicrophoneSignalSource {
public:
    bool inUse = false;
    int asks = 0;
    bool isMicrophoneInUse() override
    {
        ++asks;
        return inUse;
    }
    // The state is set before the signal goes out, so a listener that asks back gets the same
    // answer the signal gave.
    void change(bool value)
    {
        inUse = value;
        emit microphoneSignal(value);
    }
};

// An empty name becomes no name at all. The controller then has to supply one itself, as it does
// with "Zoom" for us.zoom.xos.
RunningApplication meetingTestApp(qint64 pid, const QString& bundleIdentifier, const QString& name = {})
{
    return RunningApplication{pid, bundleIdentifier, name.isEmpty() ? std::nullopt : std::optional(name)};
}

// The controller is declared last because it works with the members above and its callbacks
// capture this, so it is destroyed before them. It is created by make() rather than with the
// fixture, which leaves room to change settings beforehand.
struct MeetingDetectionFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings{defaults, cloudStore};
    ScriptedMeetingMicrophone microphone;
    ManualDelayScheduler scheduler;
    PanelNotificationManager notifications{{.configuration = [] { return PanelNotificationConfiguration(); },
        .display =
            [] {
                return std::optional(
                    DisplayInfo{.id = 1, .name = QStringLiteral("test"), .frame = QRectF(0, 0, 1000, 800)});
            }}};
    DictationState dictationState = DictationState::idle;
    int recordingsStarted = 0;
    bool startFails = false;
    std::optional<RunningApplication> frontmost;
    QList<RunningApplication> running;
    std::optional<QString> browserURL;
    std::unique_ptr<MeetingDetectionController> controller;

    // Without a value the controller asks the microphone source at creation when detection is on.
    // With one it goes by that value, and the source is not asked then.
    void make(std::optional<bool> microphoneInUseAtCreation = std::nullopt)
    {
        controller = std::make_unique<MeetingDetectionController>(MeetingDetectionController::Dependencies{
            .settings = settings,
            .microphone = microphone,
            .microphoneInUseAtCreation = microphoneInUseAtCreation,
            .notifications = notifications,
            .scheduler = scheduler,
            .dictationState = [this] { return dictationState; },
            .startAutomaticMeetingDetectionSession =
                [this] {
                    // Thrown before the count goes up, so a failed start leaves recordingsStarted
                    // at 0.
                    if (startFails)
                        throw std::runtime_error("no meeting mode");
                    ++recordingsStarted;
                },
            .frontmostApplication = [this] { return frontmost; },
            .runningApplications = [this] { return running; },
            .currentBrowserURL = [this] { return meetingBrowserURLNow(browserURL); },
            .appIcon = [](const QString& bundleIdentifier) -> std::optional<QString> {
                return QStringLiteral("/icons/%1").arg(bundleIdentifier);
            },
        });
    }

    QStringList shownTitles() const
    {
        QStringList titles;
        for (const PanelNotificationData& notification : notifications.activeNotifications())
            titles << notification.title;
        return titles;
    }
    // Zoom in front while the microphone is in use: prompted once the first wait is over.
    void promptForZoomInFront()
    {
        // The controller is made while the microphone is idle and hears of its use through the
        // signal. The launch test covers the other way, where the microphone is already in use at
        // creation.
        frontmost = meetingTestApp(2, "us.zoom.xos");
        make();
        microphone.change(true);
        scheduler.advance(5s);
    }
    std::optional<QString> promptedKey() const { return controller->currentPromptCandidateKey(); }
    // Gives null when there is no prompt, when it has no content of its own or when its view is of
    // another type. The pointer does not own the view, so fetch it anew after the prompt may have
    // closed.
    MeetingDetectionPromptView* promptView() const
    {
        const auto& prompt = controller->currentPrompt();
        if (!prompt || !prompt->customContent)
            return nullptr;
        return qobject_cast<MeetingDetectionPromptView*>(prompt->customContent->view.get());
    }
};

} // namespace

TEST(MeetingDetectionControllerTest, AMeetingUnderWayAtLaunchIsPromptedAfterTheDebounce)
{
    MeetingDetectionFixture f;
    // Set directly, without a signal, so the controller can know it only by asking at creation.
    f.microphone.inUse = true;
    f.frontmost = meetingTestApp(7, "us.zoom.xos", "zoom.us");
    f.make();
    EXPECT_TRUE(f.controller->isMicrophoneActive());
    // The two steps pin the wait to the millisecond: nothing is shown at 4999 ms, and the prompt
    // appears at 5000 ms.
    f.scheduler.advance(4999ms);
    EXPECT_TRUE(f.shownTitles().isEmpty());
    f.scheduler.advance(1ms);
    ASSERT_EQ(f.shownTitles(), QStringList{"Meeting detected"});

    const PanelNotificationData prompt = f.notifications.activeNotifications().first();
    EXPECT_EQ(prompt.type, PanelNotificationType::info);
    EXPECT_EQ(prompt.appIcon, QStringLiteral("/icons/us.zoom.xos"));
    EXPECT_EQ(prompt.duration, 15.0);
    EXPECT_TRUE(prompt.staysVisibleOnDeactivate);
    EXPECT_TRUE(prompt.message.isEmpty());
    ASSERT_NE(f.promptView(), nullptr);
    EXPECT_EQ(f.promptView()->startRecordingTitle(), "Start Recording");
    EXPECT_EQ(f.promptedKey(), QStringLiteral("us.zoom.xos"));
}

TEST(MeetingDetectionControllerTest, AStateKnownAtCreationIsTakenThenAndNeverAgain)
{
    // The source says otherwise each time, so what the controller goes by shows where it came from.
    for (const bool enabledAtCreation : {true, false}) {
        SCOPED_TRACE(enabledAtCreation);
        MeetingDetectionFixture f;
        f.settings.setValue(SettingsKeys::automaticMeetingDetection, enabledAtCreation);
        f.frontmost = meetingTestApp(7, "us.zoom.xos");
        // The value handed in says in use while the source would say idle, so an active controller
        // must have gone by the value. With detection off at creation, the value is not taken up.
        f.make(true);
        EXPECT_EQ(f.microphone.asks, 0) << "not asked at creation";
        EXPECT_EQ(f.controller->isMicrophoneActive(), enabledAtCreation);
        f.scheduler.advance(5s);
        EXPECT_EQ(f.shownTitles().size(), enabledAtCreation ? 1 : 0);

        // Started later, it asks: the answer from creation may be old by then.
        f.settings.setValue(SettingsKeys::automaticMeetingDetection, false);
        // Going through off and then on forces a restart in both rounds. With detection off from
        // the beginning, the first write changes nothing and the second starts it for the first
        // time.
        f.settings.setValue(SettingsKeys::automaticMeetingDetection, true);
        EXPECT_EQ(f.microphone.asks, 1);
        // The fresh answer from the source, which is idle, now counts. The value from creation
        // does not come back, so no wait is started.
        EXPECT_FALSE(f.controller->isMicrophoneActive());
        f.scheduler.advance(30s);
        EXPECT_TRUE(f.shownTitles().isEmpty());
    }
}

TEST(MeetingDetectionControllerTest, AMicrophoneInUseForLessThanTheDebounceIsNeverEvaluated)
{
    MeetingDetectionFixture f;
    f.frontmost = meetingTestApp(7, "us.zoom.xos");
    f.make();
    f.microphone.change(true);
    EXPECT_TRUE(f.controller->hasEvaluationTask());
    f.scheduler.advance(4s);
    f.microphone.change(false);
    // The release cancels the pending wait at once, one second before its end. It does not wait
    // for the evaluation to run and find the microphone idle.
    EXPECT_FALSE(f.controller->hasEvaluationTask());
    f.scheduler.advance(30s);
    EXPECT_TRUE(f.shownTitles().isEmpty());
    EXPECT_TRUE(f.controller->shownSessionCandidateKeys().isEmpty());
}

TEST(MeetingDetectionControllerTest, FindsTheCandidateInFrontThenInTheBrowserThenTheOneRunning)
{
    // A case without a key expects no candidate, and its application name is then not compared.
    struct Case {
        const char* name;
        std::optional<RunningApplication> frontmost;
        QList<RunningApplication> running;
        std::optional<QString> url;
        std::optional<QString> key;
        QString applicationName;
    };
    const RunningApplication chrome = meetingTestApp(1, "com.google.Chrome", "Google Chrome");
    const RunningApplication zoom = meetingTestApp(2, "us.zoom.xos");
    const RunningApplication teams = meetingTestApp(3, "com.microsoft.teams");
    const RunningApplication teams2 = meetingTestApp(4, "com.microsoft.teams2");
    const RunningApplication editor = meetingTestApp(5, "org.gnome.TextEditor");
    // The cases fix the order of precedence: a meeting application in front, then a meeting page
    // in the front browser, then a meeting application that runs behind. The last counts only if
    // it is the sole one: teams and teams2 together give no candidate, as neither can be
    // preferred.
    const QList<Case> cases{
        {"native in front wins over a browser meeting and others running", zoom, {chrome, teams, zoom},
            "https://meet.google.com/abc-defg-hij", "us.zoom.xos", "Zoom"},
        {"browser in front on a meeting page", chrome, {chrome, zoom},
            "https://meet.google.com/abc-defg-hij?authuser=0", "com.google.Chrome|meet.google.com/abc-defg-hij",
            "Google Chrome"},
        {"browser on another page falls through to the one running", chrome, {chrome, teams},
            "https://example.com/meet", "com.microsoft.teams", "Microsoft Teams"},
        {"browser whose address cannot be read", chrome, {chrome, teams}, std::nullopt, "com.microsoft.teams",
            "Microsoft Teams"},
        {"two meeting applications running, neither in front", editor, {teams, teams2}, std::nullopt, std::nullopt, {}},
        {"one meeting application running behind", editor, {editor, zoom}, std::nullopt, "us.zoom.xos", "Zoom"},
        {"an unsupported application on a meeting page", editor, {editor}, "https://meet.google.com/x", std::nullopt,
            {}},
        {"nothing in front and nothing running", std::nullopt, {}, std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        MeetingDetectionFixture f;
        // The microphone is idle, so no evaluation runs by itself and findCandidate() is called
        // directly. The inputs may follow make() because the callbacks read them at the time of
        // the call.
        f.make();
        f.frontmost = c.frontmost;
        f.running = c.running;
        f.browserURL = c.url;
        const std::optional<Candidate> candidate = test::await(f.controller->findCandidate());
        EXPECT_EQ(candidate ? std::optional(candidate->candidateKey()) : std::nullopt, c.key) << c.name;
        // A wrong key has been reported just above without ending the test, so this check keeps an
        // empty candidate from being read.
        if (candidate && c.key) {
            EXPECT_EQ(candidate->applicationName, c.applicationName) << c.name;
        }
    }
}

TEST(MeetingDetectionControllerTest, RecognisesWebMeetingsByHostAndKeysThemByHostAndPath)
{
    // The host key names the service, while the session key tells one room from another within it.
    struct Case {
        QString address;
        std::optional<QString> hostKey;
        QString sessionKey;
    };
    const QList<Case> cases{
        {"https://meet.google.com/abc-defg-hij", "meet.google.com", "meet.google.com/abc-defg-hij"},
        {"HTTPS://Meet.Google.com/ABC-defg/?hl=en#x", "meet.google.com", "meet.google.com/abc-defg"},
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting", "teams.microsoft.com",
            "teams.microsoft.com/l/meetup-join/19:meeting"},
        {"https://us02web.zoom.us/j/123456?pwd=secret", "zoom.us", "us02web.zoom.us/j/123456"},
        {"https://zoom.us/", "zoom.us", "zoom.us"},
        {"https://evilzoom.us/j/1", std::nullopt, {}},
        {"https://zoom.us.example.com/j/1", std::nullopt, {}},
        {"https://meet.google.com.example.com/x", std::nullopt, {}},
        {"meet.google.com/abc-defg-hij", std::nullopt, {}},
        {"Weekly sync - Google Meet", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto meeting = MeetingDetectionController::recognizeBrowserMeeting(c.address);
        // Ends the test on a mismatch, so a meeting found below always has an expected host key to
        // compare with.
        ASSERT_EQ(meeting.has_value(), c.hostKey.has_value()) << c.address.toStdString();
        if (meeting) {
            EXPECT_EQ(meeting->hostKey, *c.hostKey) << c.address.toStdString();
            EXPECT_EQ(meeting->sessionKey, c.sessionKey) << c.address.toStdString();
        }
    }
}

TEST(MeetingDetectionControllerTest, ACandidateIsPromptedOncePerPeriodOfMicrophoneUse)
{
    MeetingDetectionFixture f;
    f.frontmost = meetingTestApp(1, "com.google.Chrome");
    f.browserURL = "https://meet.google.com/abc-defg-hij?authuser=0";
    f.make();
    f.microphone.change(true);
    f.scheduler.advance(5s);
    ASSERT_EQ(f.shownTitles().size(), 1);
    // The identifier is kept because the count of panels would stay at 1 even if the prompt were
    // replaced by a new one.
    const QUuid first = f.controller->currentPrompt()->id;

    // The same meeting with another query string is the same candidate: the prompt stays as it is.
    f.browserURL = "https://meet.google.com/abc-defg-hij?authuser=1";
    f.scheduler.advance(5s);
    EXPECT_EQ(f.controller->currentPrompt()->id, first);

    // The user closes it (as a time-out would): forgotten as current, remembered as shown.
    f.notifications.panel(first)->click();
    // The controller learns of the closing through posted events, so they are handled before its
    // state is read.
    test::handlePostedEvents();
    EXPECT_FALSE(f.controller->currentPrompt());
    EXPECT_FALSE(f.promptedKey());
    // Time for four more evaluations. The same room is found again, but its key is already among
    // those shown.
    f.scheduler.advance(20s);
    EXPECT_TRUE(f.shownTitles().isEmpty());

    // Another room is another candidate.
    f.browserURL = "https://meet.google.com/xyz-wxyz-xyz";
    f.scheduler.advance(5s);
    EXPECT_EQ(f.promptedKey(), QStringLiteral("com.google.Chrome|meet.google.com/xyz-wxyz-xyz"));

    // A new period of microphone use prompts again.
    f.microphone.change(false);
    // The end of use takes the open prompt down at once, without an evaluation, and clears the
    // shown keys. That is why the first room can be prompted again below.
    EXPECT_TRUE(f.shownTitles().isEmpty());
    EXPECT_TRUE(f.controller->shownSessionCandidateKeys().isEmpty());
    f.browserURL = "https://meet.google.com/abc-defg-hij";
    f.microphone.change(true);
    f.scheduler.advance(5s);
    EXPECT_EQ(f.promptedKey(), QStringLiteral("com.google.Chrome|meet.google.com/abc-defg-hij"));
}

TEST(MeetingDetectionControllerTest, IgnoredApplicationsAndDictationsTakeThePromptDown)
{
    MeetingDetectionFixture f;
    f.promptForZoomInFront();
    ASSERT_EQ(f.shownTitles().size(), 1);

    // A dictation of the application's own: the next evaluation dismisses the prompt.
    f.dictationState = DictationState::recording;
    f.scheduler.advance(5s);
    EXPECT_TRUE(f.shownTitles().isEmpty());
    // Only the current prompt is forgotten. The key stays among those shown, so the end of the
    // dictation does not bring the prompt back.
    EXPECT_FALSE(f.promptedKey());
    f.dictationState = DictationState::error;
    f.scheduler.advance(5s);
    EXPECT_TRUE(f.shownTitles().isEmpty()) << "prompted once in this period";

    // An ignored application gives no prompt; the comparison is exact.
    f.microphone.change(false);
    // Zoom was already prompted in the earlier period, so the microphone is released first.
    // Otherwise no prompt would appear whatever the list says. In capitals the entry does not
    // match us.zoom.xos, and the prompt comes.
    f.settings.setValue(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs, QStringList{"US.ZOOM.XOS"});
    f.microphone.change(true);
    f.scheduler.advance(5s);
    EXPECT_EQ(f.shownTitles().size(), 1);
    f.settings.setValue(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs, QStringList{"us.zoom.xos"});
    // The changed list is applied at the next evaluation, which finds the prompted application
    // ignored and takes its prompt down.
    f.scheduler.advance(5s);
    EXPECT_TRUE(f.shownTitles().isEmpty());
}

TEST(MeetingDetectionControllerTest, TheSettingStopsAndRestartsDetection)
{
    MeetingDetectionFixture f;
    f.promptForZoomInFront();
    ASSERT_EQ(f.shownTitles().size(), 1);

    // Takes effect at once, with no time advanced: the monitoring stops, the prompt goes and the
    // shown keys are cleared.
    f.settings.setValue(SettingsKeys::automaticMeetingDetection, false);
    EXPECT_FALSE(f.controller->isMonitoring());
    EXPECT_TRUE(f.shownTitles().isEmpty());
    EXPECT_TRUE(f.controller->shownSessionCandidateKeys().isEmpty());
    f.microphone.change(false);
    // The signal is missed, but the source now says in use. When detection is turned on again it
    // learns this by asking.
    f.microphone.change(true);
    f.scheduler.advance(30s);
    EXPECT_FALSE(f.controller->isMicrophoneActive()) << "signals are ignored while off";
    EXPECT_TRUE(f.shownTitles().isEmpty());

    // On again with the microphone in use: prompted after the debounce, the earlier prompt forgotten.
    f.settings.setValue(SettingsKeys::automaticMeetingDetection, true);
    // Cleared keys matter here: Zoom was prompted before the stop, and had its key been kept, the
    // wait would end without a prompt.
    EXPECT_TRUE(f.controller->isMonitoring());
    f.scheduler.advance(5s);
    EXPECT_EQ(f.shownTitles().size(), 1);
    f.microphone.change(false);
    EXPECT_TRUE(f.shownTitles().isEmpty()) << "the signal loop follows the source again";
}

TEST(MeetingDetectionControllerTest, TheButtonStartsAMeetingRecordingOrSaysItCouldNot)
{
    // Both rounds end the prompt and remember its key. They differ in whether a recording was
    // counted or an error panel shown.
    for (bool fails : {false, true}) {
        MeetingDetectionFixture f;
        f.startFails = fails;
        f.promptForZoomInFront();
        ASSERT_NE(f.promptView(), nullptr);
        f.promptView()->startRecording();
        test::handlePostedEvents();
        EXPECT_EQ(f.recordingsStarted, fails ? 0 : 1);
        EXPECT_FALSE(f.promptedKey());
        // The titles differ on purpose in this check: "Meeting detected" is the prompt and
        // "Meeting Detection" the report of the failure, so the prompt is gone in both rounds.
        EXPECT_EQ(f.shownTitles(), fails ? QStringList{"Meeting Detection"} : QStringList{});
        if (fails) {
            EXPECT_EQ(f.notifications.activeNotifications().first().message, "Failed to start meeting recording.");
        }
        // The key stays after a failed start too, so the user is not asked again until the
        // microphone has been released and used anew.
        EXPECT_TRUE(f.controller->shownSessionCandidateKeys().contains("us.zoom.xos"));
        f.scheduler.advance(5s);
        EXPECT_FALSE(f.promptedKey()) << "not prompted again while the microphone stays in use";
    }
}
