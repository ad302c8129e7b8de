// The recording pill in the running application (run it in `scripts/desktop-session`): the CPU the pill costs
// while its level bars and timer run, and how soon a dictation state change moves it. With `stalls`, how long the
// main thread is held during each of the process's first dictations (under openbox on X11, on the compositor's
// layer surface under `scripts/wayland-session`): the longest lateness of a 5 ms timer in each stage (the recording,
// the release to the paste, the pill's return to rest) and the longest single event handled, with its receiver.
// Figures for the development notes; not a test.
//
//   orvix_recorder_benchmark [stalls [DICTATIONS]]
#include "FakePlatform.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "WaylandLayerSurfaces.h"
#include "WebEngineEnvironment.h"
#include "capture/AudioRecordingService.h"
#include "dictation/DictationServices.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/QmlRecorderPanel.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

using namespace orvix;

namespace {

// The longest event the main thread handled (outermost dispatches only: a nested one is part of its caller's).
class StallProbeApplication final : public QApplication {
public:
    using QApplication::QApplication;

    struct Longest {
        qint64 nanoseconds = 0;
        QString receiver;
        int eventType = 0;
    };
    Longest longest;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0)
            return nested(receiver, event);
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        // The receiver may be gone once the event is handled.
        const QString name = QString::fromLatin1(receiver->metaObject()->className()) + u' ' + receiver->objectName();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 took = clock.nsecsElapsed();
        --m_depth;
        if (took > longest.nanoseconds)
            longest = {took, name, type};
        return handled;
    }

private:
    bool nested(QObject* receiver, QEvent* event)
    {
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        return handled;
    }
    int m_depth = 0;
};

// A timer's lateness: how long the main thread held it past its 5 ms.
class TimerLatenessProbe {
public:
    TimerLatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last - 5'000'000);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // The longest lateness since the last reset, in milliseconds.
    double takeLongestMs()
    {
        const double longest = m_longest / 1e6;
        m_longest = 0;
        return longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void runFor(std::chrono::milliseconds duration)
{
    test::waitUntil([] { return false; }, duration);
}

QQuickWindow* pillWindow(OrvixApp& app)
{
    auto* panel = dynamic_cast<QmlRecorderPanel*>(app.miniRecorder()->panel());
    return panel ? panel->window() : nullptr;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int runStallBenchmark(StallProbeApplication& application, int dictations)
{
    // Under sway the application is an XWayland client whose panels lie on the compositor's layer.
    const bool onWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    test::TestWindowManager windowManager;
    if (!onWayland && !windowManager.start(qEnvironmentVariable("DISPLAY"))) {
        std::fprintf(stderr, "openbox did not start: %s\n", qPrintable(windowManager.failure));
        return 1;
    }
    test::FakePlatform fake;
    // As on sway: the pill on the overlay layer.
    std::optional<WaylandLayerSurfaces> layers;
    Platform platform = fake.platform();
    if (onWayland) {
        layers.emplace();
        if (layers->isAvailable())
            platform.layerSurfaces = *layers;
    }
    OrvixApp app(platform);
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    TimerLatenessProbe lateness;
    QElapsedTimer started;
    started.start();
    app.start();
    auto* panel = dynamic_cast<QmlRecorderPanel*>(app.miniRecorder()->panel());
    if (!test::waitUntil([&] { return panel && panel->isVisible(); })) {
        std::fprintf(stderr, "the pill never showed\n");
        return 1;
    }
    std::printf("start to the pill shown: %.0f ms (%s)\n", started.nsecsElapsed() / 1e6,
        panel->layerSurface() ? "layer surface" : "window");
    // The application at rest, as when the user first presses the key.
    runFor(std::chrono::seconds(3));
    lateness.takeLongestMs();
    application.longest = {};
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    const std::pair<DictationState::Value, const char*> stages[] = {
        {DictationState::recording, "recording"},
        {DictationState::transcribing, "release to paste"},
        {DictationState::idle, "back at rest"},
    };
    for (int dictation = 1; dictation <= dictations; ++dictation) {
        for (const auto& [state, name] : stages) {
            orchestrator.setState(state);
            runFor(std::chrono::milliseconds(1500));
            const StallProbeApplication::Longest longest = std::exchange(application.longest, {});
            std::printf("dictation %d, %-16s longest timer lateness %6.1f ms; longest event %6.1f ms (type %d to %s)\n",
                dictation, name, lateness.takeLongestMs(), longest.nanoseconds / 1e6, longest.eventType,
                qPrintable(longest.receiver));
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    // What Qt WebEngine needs is said before the application object, as the executable does: the scene graph draws
    // through OpenGL then.
    prepareWebEngineEnvironment();
    // In a Wayland session the application's windows are XWayland's, as the executable makes them.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    StallProbeApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc > 1 && std::strcmp(argv[1], "stalls") == 0)
        return runStallBenchmark(application, argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
    test::FakePlatform platform;
    OrvixApp app(platform.platform());
    // As after the onboarding: the pill shows at once.
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    QQuickWindow* pill = nullptr;
    if (!test::waitUntil([&] {
            pill = pillWindow(app);
            return pill && pill->isVisible();
        })) {
        std::fprintf(stderr, "the pill never showed\n");
        return 1;
    }
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;

    QElapsedTimer clock;
    clock.start();
    orchestrator.setState(DictationState::recording);
    const qint64 changedAt = clock.nsecsElapsed();
    if (!test::waitUntil([&] { return pill->width() != 38; })) {
        std::fprintf(stderr, "the pill never moved\n");
        return 1;
    }
    const double firstMoveMs = (clock.nsecsElapsed() - changedAt) / 1e6;
    if (!test::waitUntil([&] { return pill->size() == QSize(270, 36); })) {
        std::fprintf(stderr, "the pill never reached its recording size\n");
        return 1;
    }

    // The meter reports 20 times a second while recording.
    QTimer meter;
    QObject::connect(&meter, &QTimer::timeout, &app.recorder(), &AudioRecordingService::frequencySpectrumChanged);
    meter.start(50);
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    test::waitUntil([] { return false; }, std::chrono::seconds(10));
    const double share = (processCpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9) * 100;
    std::printf(
        "first move after the state change: %.1f ms; recording pill: %.2f %% of one core\n", firstMoveMs, share);
    orchestrator.setState(DictationState::idle);
    return 0;
}
