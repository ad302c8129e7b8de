// The recording pill in the running application (run it in `scripts/desktop-session`): the CPU the pill costs
// while its level bars and timer run, and how soon a dictation state change moves it. Figures for the
// development notes; not a test.
#include "FakePlatform.h"
#include "TestSupport.h"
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

using namespace orvix;

namespace {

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

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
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
