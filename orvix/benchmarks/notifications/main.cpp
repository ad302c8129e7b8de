// The application's feedback surfaces in the running application (run it in `scripts/desktop-session`):
// - a panel notification's first frame, from `show` on the manager to its window's first frame swapped;
// - the paste-fallback panel's first frame, from the application state's fallback to the panel's frame;
// - a toast on the visible main window, from `App.toasts` asked to the first frame swapped with it showing;
// - a countdown's share of a core: the process's CPU time while one panel counts a minute down, less the same
//   time without a panel.
// The first run compiles the QML; the medians are of the later runs. Figures for the development notes; not a test.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "notifications/PanelNotificationManager.h"
#include "notifications/ToastManager.h"
#include "notifications/TranscriptionPasteFallbackPanelCoordinator.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainWindowCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

double notifyMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Time from `start` to the first frame `window` swaps after it, in ms; negative when none came.
double firstFrameAfter(QQuickWindow* window, QElapsedTimer& clock, qint64 startedAt)
{
    std::atomic<qint64> swappedAt = -1;
    QMetaObject::Connection watching = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            qint64 none = -1;
            swappedAt.compare_exchange_strong(none, clock.nsecsElapsed());
        },
        Qt::DirectConnection);
    const bool came = test::waitUntil([&] { return swappedAt.load() >= 0; });
    QObject::disconnect(watching);
    return came ? (swappedAt.load() - startedAt) / 1e6 : -1;
}

QQuickItem* benchItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = benchItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
    std::vector<double> panels, panelsShown, fallbacks, toasts;
    for (int run = 0; run < runs; ++run) {
        test::FakePlatform fakes;
        OrvixApp app(fakes.platform());
        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app.start();
        QElapsedTimer clock;
        clock.start();

        // A panel notification: its window is made inside `show`, so its frames are watched from creation on.
        std::atomic<qint64> panelSwapped = -1;
        const qint64 panelAsked = clock.nsecsElapsed();
        PanelNotificationData data;
        data.title = QStringLiteral("Transcription Completed!");
        data.message = QStringLiteral("42 words in 3.1 seconds");
        app.panelNotifications().show(data);
        QQuickWindow* panelWindow = nullptr;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "panelNotification")
                panelWindow = qobject_cast<QQuickWindow*>(window);
        const qint64 panelVisibleAt = clock.nsecsElapsed(); // `show` has made it visible by now
        if (panelWindow) {
            QObject::connect(
                panelWindow, &QQuickWindow::frameSwapped, panelWindow,
                [&] {
                    qint64 none = -1;
                    panelSwapped.compare_exchange_strong(none, clock.nsecsElapsed());
                },
                Qt::DirectConnection);
        }
        if (!panelWindow || !test::waitUntil([&] { return panelSwapped.load() >= 0; })) {
            std::fprintf(stderr, "no panel frame came\n");
            return 1;
        }
        const double panelMs = (panelSwapped.load() - panelAsked) / 1e6;
        const double panelShownMs = (panelSwapped.load() - panelVisibleAt) / 1e6;

        // The fallback panel.
        const qint64 fallbackAsked = clock.nsecsElapsed();
        const TranscriptionPasteFallback offered{
            QUuid::createUuid(), QStringLiteral("Dictated words that did not land")};
        app.appState()->setTranscriptionPasteFallback(offered);
        app.pasteFallback().showFallback(offered);
        FloatingPanel* fallback = app.pasteFallback().panel();
        const double fallbackMs = fallback ? firstFrameAfter(fallback, clock, fallbackAsked) : -1;
        app.appState()->setTranscriptionPasteFallback(std::nullopt);

        // A toast over the visible main window: the first frame in which it shows.
        if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); })) {
            std::fprintf(stderr, "no main window\n");
            return 1;
        }
        auto* main = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        QQuickItem* toast = main ? benchItem(main->contentItem(), "toastView") : nullptr;
        if (!toast || !test::waitUntil([&] { return main->isExposed(); })) {
            std::fprintf(stderr, "no toast in the main window\n");
            return 1;
        }
        QTest::qWait(200); // the window settles
        std::atomic<qint64> toastSwapped = -1;
        QMetaObject::Connection toastWatch = QObject::connect(
            main, &QQuickWindow::frameSwapped, main,
            [&] {
                qint64 none = -1;
                toastSwapped.compare_exchange_strong(none, clock.nsecsElapsed());
            },
            Qt::DirectConnection);
        const qint64 toastAsked = clock.nsecsElapsed();
        app.toasts()->show(ToastType::success, QStringLiteral("Copied to clipboard"), 2.0);
        const bool toastDrawn = test::waitUntil([&] { return toastSwapped.load() >= 0; });
        QObject::disconnect(toastWatch);
        const double toastMs = toastDrawn && toast->isVisible() ? (toastSwapped.load() - toastAsked) / 1e6 : -1;

        std::printf("run %d: panel %.2f ms from show (%.2f from its window made visible), fallback %.2f ms, toast "
                    "%.2f ms%s\n",
            run + 1, panelMs, panelShownMs, fallbackMs, toastMs, run == 0 ? " (compiles the QML)" : "");
        if (run > 0) {
            panels.push_back(panelMs);
            panelsShown.push_back(panelShownMs);
            fallbacks.push_back(fallbackMs);
            toasts.push_back(toastMs);
        }

        if (run == runs - 1) {
            // The countdown's cost: 5 s with one panel counting a minute down, against 5 s with none.
            app.panelNotifications().dismissNotification(data.id);
            test::waitUntil([&] { return app.panelNotifications().activeNotifications().isEmpty(); });
            app.toasts()->setShowToast(false);
            QTest::qWait(1000);
            const auto cpuOver = [&](int ms) {
                const double before = processCpuSeconds();
                QTest::qWait(ms);
                return (processCpuSeconds() - before) / (ms / 1000.0);
            };
            const double idle = cpuOver(5000);
            PanelNotificationData counting;
            counting.title = QStringLiteral("Counting down");
            counting.duration = 60;
            app.panelNotifications().show(counting);
            QTest::qWait(1000); // slid in
            const double withPanel = cpuOver(5000);
            std::printf("countdown: %.2f %% of a core (process %.2f %% with the panel, %.2f %% without)\n",
                (withPanel - idle) * 100, withPanel * 100, idle * 100);
            app.panelNotifications().dismissNotification(counting.id);
            test::waitUntil([&] { return app.panelNotifications().activeNotifications().isEmpty(); });
            // The countdown alone, without a window to draw it: its timers and its progress.
            QTest::qWait(1000);
            const double idleAgain = cpuOver(5000);
            PanelNotificationData bare;
            bare.title = QStringLiteral("No window");
            bare.duration = 60;
            PanelNotificationPanelModel model(bare, {});
            model.show();
            const double withModel = cpuOver(5000);
            std::printf("countdown without its window: %.2f %% of a core (%.2f %% against %.2f %%)\n",
                (withModel - idleAgain) * 100, withModel * 100, idleAgain * 100);
        }
    }
    std::printf("median of %zu later runs: panel %.2f ms from show, %.2f from visible (bar 50), fallback %.2f ms (bar "
                "100), toast %.2f ms (bar 16)\n",
        panels.size(), notifyMedian(panels), notifyMedian(panelsShown), notifyMedian(fallbacks), notifyMedian(toasts));
    std::printf("worst: panel %.2f ms, fallback %.2f ms, toast %.2f ms\n",
        *std::max_element(panels.begin(), panels.end()), *std::max_element(fallbacks.begin(), fallbacks.end()),
        *std::max_element(toasts.begin(), toasts.end()));
    return 0;
}
