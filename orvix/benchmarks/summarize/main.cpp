// Link summaries in the running application (run it in `scripts/desktop-session`):
// - the "Summarize a Link" sheet's first frame, from Home's request to the main window's next frame swapped;
// - a result panel's first frame, from `present` to the panel's first frame swapped;
// - a D-Bus Summarize call to the progress notice's first frame, from the call sent on another connection;
// - a stream update to the open panel's next frame, from the result's new summary to the frame swapped.
// The content and the summary are scripted. The first run compiles the QML; the medians are of the later runs.
// Figures for the development notes; not a test.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "WakeUp.h"
#include "WebEngineEnvironment.h"
#include "intake/LinkSummaryScreens.h"
#include "notifications/PanelNotificationManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainWindowCoordinator.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

double summarizeMedian(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Time from `startedAt` to the first frame `window` swaps after it, in ms; negative when none came.
double summarizeFrameAfter(QQuickWindow* window, QElapsedTimer& clock, qint64 startedAt)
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

QQuickWindow* summarizeNewWindow(const QSet<QWindow*>& before)
{
    QQuickWindow* found = nullptr;
    test::waitUntil([&] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!before.contains(window) && window->isVisible())
                found = qobject_cast<QQuickWindow*>(window);
        }
        return found != nullptr;
    });
    return found;
}

QSet<QWindow*> summarizeWindows()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return QSet<QWindow*>(windows.begin(), windows.end());
}

} // namespace

int main(int argc, char* argv[])
{
    // The summary panel's Markdown may load the web engine, which must know before the application exists.
    prepareWebEngineEnvironment();
    QApplication application(argc, argv);
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); })) {
        std::fprintf(stderr, "the main window did not show\n");
        return 1;
    }
    auto* mainWindow = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    LinkSummaryScreens& links = app.linkSummaries();
    // Content that never arrives: the notice stays for as long as the run is left waiting.
    links.services.fetchPodcastFeed = [](QUrl, CancellationToken) -> QCoro::Task<PodcastFeed> {
        throw std::runtime_error("not a feed");
        co_return PodcastFeed{};
    };
    WakeUp never;
    links.services.ingestMedia
        = [&never](QUrl, MediaIngestionProgressHandler, CancellationToken) -> QCoro::Task<MediaIngestionResult> {
        co_await never;
        co_return DocumentTranscript{};
    };
    QElapsedTimer clock;
    clock.start();
    const int runs = 7;
    std::vector<double> sheet, panel, notice, update;

    for (int i = 0; i < runs; ++i) {
        const qint64 started = clock.nsecsElapsed();
        links.sheet.requestSummary();
        const double ms = summarizeFrameAfter(mainWindow, clock, started);
        if (i > 0)
            sheet.push_back(ms);
        links.sheet.cancel();
        test::handlePostedEvents(2);
    }

    for (int i = 0; i < runs; ++i) {
        auto* result = new SummarizationResult(QUuid::createUuid());
        result->setTitle(QStringLiteral("A page"));
        result->setSummary(QStringLiteral("The first words of the summary."));
        const qint64 started = clock.nsecsElapsed();
        links.panels.present(result, false);
        QQuickWindow* window = links.panels.panel(result->id());
        const double ms = window ? summarizeFrameAfter(window, clock, started) : -1;
        if (i > 0)
            panel.push_back(ms);
        // A stream update on the open panel.
        test::handlePostedEvents(2);
        const qint64 updated = clock.nsecsElapsed();
        result->setSummary(
            QStringLiteral("The first words of the summary, and then some more of them. ").repeated(i + 2));
        const double updateMs = window ? summarizeFrameAfter(window, clock, updated) : -1;
        if (i > 0)
            update.push_back(updateMs);
        app.appState()->dismissSummarizationResult(result->id());
        test::handlePostedEvents(2);
    }

    QDBusConnection peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("benchmark-peer"));
    const bool onBus = links.bus.registerOnSessionBus()
        || QDBusConnection::sessionBus().objectRegisteredAt(QString::fromLatin1(SummarizerBusService::objectPath));
    for (int i = 0; onBus && peer.isConnected() && i < runs; ++i) {
        const QSet<QWindow*> before = summarizeWindows();
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
            QString::fromLatin1(SummarizerBusService::objectPath), QStringLiteral("com.brentavox.orvix.Summarizer"),
            QStringLiteral("Summarize"));
        call << QStringLiteral("https://example.com/page-%1").arg(i);
        const qint64 started = clock.nsecsElapsed();
        peer.asyncCall(call);
        QQuickWindow* window = summarizeNewWindow(before);
        const double ms = window ? summarizeFrameAfter(window, clock, started) : -1;
        if (i > 0)
            notice.push_back(ms);
        if (LinkSummaryRun* run = links.coordinator.activeRun())
            run->cancel();
        test::waitUntil([&] { return app.panelNotifications().activeNotifications().isEmpty(); });
        test::handlePostedEvents(2);
    }

    std::printf("sheet first frame: median %.1f ms over %zu runs\n", summarizeMedian(sheet), sheet.size());
    std::printf("result panel first frame: median %.1f ms over %zu runs\n", summarizeMedian(panel), panel.size());
    std::printf("D-Bus Summarize to the notice's first frame: median %.1f ms over %zu runs\n", summarizeMedian(notice),
        notice.size());
    std::printf(
        "stream update to the panel's frame: median %.1f ms over %zu runs\n", summarizeMedian(update), update.size());
    return 0;
}
