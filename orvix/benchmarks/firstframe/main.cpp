// Every screen's and sheet's first frame in the running application (run it in `scripts/desktop-session`), over
// the benchmark libraries: 10,000 transcripts of which 3,000 meetings, a three-hour meeting of 5,000 segments,
// 100 meeting types, 2,000 models from a loopback provider. Each opening is timed from the navigation request
// (the sidebar's choice, a route, a sheet's open) to the first frame swapped once the screen's item is complete
// and shown; the screen is left between openings. The first run compiles the QML; the table gives the median of
// the later runs, slowest first. Measured as `QT_QUICK_BACKEND=software taskset -c 0,1
// orvix_firstframe_benchmark [runs]`; `ORVIX_BENCHMARK_STEPS=<text>[|<text>…]` measures only the steps whose names hold
// one of them. `ORVIX_BENCHMARK_WAIT_IDLE=1` waits, before the first step, until the search index's start pass has
// ended and the thread pool has nothing left to run, so that a screen's figure is its own work alone. Beside each time
// the benchmark gives what the kernel counted while the screen opened: the GUI thread's CPU, the time it waited
// runnable for a core, and the other threads' CPU, by thread name; `ORVIX_BENCHMARK_MONOTONIC=1` adds each opening's
// start and end on the monotonic clock, to cut a `perf record -k CLOCK_MONOTONIC` profile to the openings. The store is
// a file in a private temporary folder, as the application opens it, so that what the application runs on the
// background context's thread runs there here too; `ORVIX_BENCHMARK_STORE=memory` keeps it in memory instead (the
// rounds' figures before 2026-12-30 13:00). Figures for the development notes; not a test.
#include "FakePlatform.h"
#include "FrameBenchmark.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "benchmarks/BenchmarkLibraries.h"
#include "benchmarks/StepMedians.h"
#include "home/HomeViewModel.h"
#include "meetings/MeetingSettingsTemplatesHost.h"
#include "meetings/MeetingsViewModel.h"
#include "providers/APIKeyManager.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "search/SearchServices.h"
#include "settings/AdvancedSettingsModel.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsWindowModel.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

using namespace orvix;

namespace {

// One screen or sheet: how to leave it, how to ask for it, and when it is complete and shown.
struct FirstFrameStep {
    QString name;
    std::function<void()> leave;
    std::function<void()> open;
    std::function<bool()> shown;
    // The window the step's frame is swapped in; the main window when null.
    std::function<QQuickWindow*()> window = {};
};

QQuickWindow* firstFrameTopLevel(const QString& name)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == name && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

// What the kernel counted for each of the process's threads, from /proc/self/task/*/schedstat (nanoseconds on
// a core and waiting runnable for one), and the threads' names.
struct ThreadTimes {
    struct Thread {
        QString name;
        qint64 onCore = 0;
        qint64 waiting = 0;
    };
    std::map<qint64, Thread> threads;

    static ThreadTimes now()
    {
        ThreadTimes times;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
            if (fields.size() < 2)
                continue;
            times.threads[tid.toLongLong()]
                = {QString::fromUtf8(comm.readAll().trimmed()), fields[0].toLongLong(), fields[1].toLongLong()};
        }
        return times;
    }
};

// Between two readings: the GUI thread's CPU and its wait for a core, the other threads' CPU (milliseconds), and
// the busiest of those by name.
struct ThreadLoad {
    double guiCpu = 0;
    double guiWaiting = 0;
    double othersCpu = 0;
    QString busiest;
};

ThreadLoad threadLoadBetween(const ThreadTimes& before, const ThreadTimes& after, qint64 guiThread)
{
    ThreadLoad load;
    std::map<QString, double> byName;
    for (const auto& [tid, thread] : after.threads) {
        const auto earlier = before.threads.find(tid);
        const qint64 onCore = thread.onCore - (earlier == before.threads.end() ? 0 : earlier->second.onCore);
        const qint64 waiting = thread.waiting - (earlier == before.threads.end() ? 0 : earlier->second.waiting);
        if (tid == guiThread) {
            load.guiCpu = onCore / 1e6;
            load.guiWaiting = waiting / 1e6;
        } else if (onCore > 0) {
            load.othersCpu += onCore / 1e6;
            byName[thread.name] += onCore / 1e6;
        }
    }
    std::vector<std::pair<double, QString>> names;
    for (const auto& [name, ms] : byName)
        names.emplace_back(ms, name);
    std::sort(names.rbegin(), names.rend());
    for (std::size_t i = 0; i < names.size() && i < 3 && names[i].first >= 1; ++i)
        load.busiest += QStringLiteral("%1%2 %3").arg(
            i ? QStringLiteral(", ") : QString(), names[i].second, QString::number(names[i].first, 'f', 0));
    return load;
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    prepareWebEngineEnvironment();
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 6;

    test::LoopbackHttpServer server;
    const QByteArray models = benchmarks::providerModelList(2000);
    server.setHandler([&](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{.status = 200, .body = models};
    });
    qputenv("ORVIX_TEST_OPENAI_BASE_URL", server.url().toString().toUtf8());

    test::FakePlatform fakes;
    Platform platform = fakes.platform();
    const bool inMemory = qEnvironmentVariable("ORVIX_BENCHMARK_STORE") == QLatin1String("memory");
    test::TempDir storeFolder;
    std::unique_ptr<store::ModelContainer> storeFile;
    if (!inMemory) {
        storeFile = std::make_unique<store::ModelContainer>(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
            store::ModelConfiguration::file(storeFolder.filePath(QStringLiteral("orvix.store"))));
        platform.modelContainer = *storeFile;
    }
    std::printf("store %s\n", inMemory ? "in memory" : "in a file, as the application opens it");
    store::ModelContext& context = platform.modelContainer.get().mainContext();
    benchmarks::meetingsLibrary(context, 10000);
    const std::shared_ptr<Transcript> longMeeting = benchmarks::longMeeting(context);
    // The newest of the library, so that its page is the transcript page's.
    const QString someTranscript = [&] {
        const auto all = context.fetch<Transcript>();
        return all.isEmpty() ? QString() : all.first()->id().toString(QUuid::WithoutBraces);
    }();
    OrvixApp app(platform);
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.settings().setValue(SettingsKeys::meetingTypes, benchmarks::hundredMeetingTypes());
    app.apiKeys().storeAPIKey(QStringLiteral("sk-bench"), AIProvider::Configurable::openai);
    app.start();
    QQuickWindow* window = nullptr;
    if (!test::waitUntil([&] {
            window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
            return window && app.appState()->isMainWindowVisible() && window->isExposed();
        })) {
        std::fprintf(stderr, "the main window did not show\n");
        return 1;
    }
    // The start's own work (the search index's pass over the library, the model lists) holds the GUI thread for
    // a while; the screens are measured once it has let go: twenty short waits in a row that came back in time.
    QElapsedTimer settling;
    settling.start();
    for (int quiet = 0; quiet < 20 && settling.elapsed() < 300000;) {
        QElapsedTimer wait;
        wait.start();
        QTest::qWait(50);
        quiet = wait.elapsed() < 70 ? quiet + 1 : 0;
    }
    std::printf("settled %.1f s after the window showed\n", settling.elapsed() / 1000.0);
    if (qEnvironmentVariableIntValue("ORVIX_BENCHMARK_WAIT_IDLE") == 1) {
        // The index's start pass runs its batches on its queues and the thread pool between quiet turns of the
        // GUI thread: its end is the coordinator's idle, and then a pool with nothing left.
        bool idle = false;
        [](TranscriptSearchIndexCoordinator& index, bool& idle) -> QCoro::Task<> {
            QCoro::Task<> waiting = index.waitForIdle(CancellationToken());
            co_await std::move(waiting);
            idle = true;
        }(app.search().indexCoordinator, idle);
        const bool ended = test::waitUntil(
            [&] { return idle && QThreadPool::globalInstance()->activeThreadCount() == 0; }, std::chrono::minutes(10));
        std::printf("background work %s %.1f s after the window showed\n", ended ? "idle" : "still running",
            settling.elapsed() / 1000.0);
    }
    std::printf("window %d x %d, Qt Quick back end %s\n", window->width(), window->height(),
        qPrintable(QQuickWindow::sceneGraphBackend()));
    QElapsedTimer clock;
    clock.start();

    MainViewModel& main = *app.mainViewModel();
    MeetingsViewModel& meetings = *app.meetings();
    TranscriptsLibraryModel& library = *app.transcriptsLibrary();
    MeetingSettingsTemplatesHost& meetingSettings = *app.meetingSettings();
    AdvancedSettingsModel& advanced = *app.aiSettings();
    HomeViewModel& home = *app.home();
    const auto shown = [&](const char* name) { return test::shownItemNamed(window->contentItem(), name); };
    const auto go = [&](NavigationItem item) { return [&main, item] { main.selectSidebarItem(item); }; };
    const auto listOf = [&](const char* name, int rows) {
        return [&shown, name, rows] {
            QQuickItem* list = shown(name);
            return list && list->property("count").toInt() >= rows;
        };
    };
    const auto settingsPage = [&](const char* page) {
        return [&shown, page] {
            QQuickItem* loader = shown("settingsPage");
            return shown("settingsView") && loader && loader->property("status").toInt() == 1 && (!page || shown(page));
        };
    };
    const auto popupShown = [&](const char* name) {
        return [window, name] {
            QObject* sheet = window->findChild<QObject*>(QString::fromLatin1(name));
            return sheet && sheet->property("visible").toBool() && sheet->property("opened").toBool();
        };
    };
    const auto openPopup = [&](const char* name) {
        return [window, name] {
            if (QObject* sheet = window->findChild<QObject*>(QString::fromLatin1(name)))
                QMetaObject::invokeMethod(sheet, "open");
        };
    };
    const auto closePopup = [&](const char* name) {
        return [window, name] {
            if (QObject* sheet = window->findChild<QObject*>(QString::fromLatin1(name))) {
                QMetaObject::invokeMethod(sheet, "close");
                test::waitUntil([&] { return !sheet->property("visible").toBool(); });
            }
        };
    };
    const auto onSection = [&](SettingsSection section) {
        return [&main, &app, section] {
            main.selectSidebarItem(NavigationItem::settings);
            app.settingsWindow()->selectSection(section);
        };
    };

    const std::vector<FirstFrameStep> steps = {
        {"Home", go(NavigationItem::transcripts), go(NavigationItem::transcribe),
            [&] { return shown("homeView") && shown("modesCarousel") && shown("recentActivity"); }},
        {"Transcripts",
            [&] {
                main.selectSidebarItem(NavigationItem::transcribe);
                library.clearSelection();
            },
            go(NavigationItem::transcripts), listOf("transcriptsList", 50)},
        {"transcript page",
            [&] {
                main.selectSidebarItem(NavigationItem::transcripts);
                library.clearSelection();
            },
            [&] { library.selectTranscript(someTranscript); }, [&] { return shown("transcriptDetailView"); }},
        {"speakers view (5,000 segments)",
            [&] {
                main.selectSidebarItem(NavigationItem::transcripts);
                if (!library.hasSelection()
                    || library.page()->transcriptIdText() != longMeeting->id().toString(QUuid::WithoutBraces))
                    library.selectTranscript(longMeeting->id().toString(QUuid::WithoutBraces));
                test::waitUntil([&] { return shown("transcriptDetailView"); });
                library.page()->selectDisplayMode(QStringLiteral("original"));
            },
            [&] { library.page()->selectDisplayMode(QStringLiteral("diarized")); },
            listOf("speakerSegments", benchmarks::longMeetingSegmentCount)},
        {"Meetings",
            [&] {
                meetings.keepRoutes(0);
                main.selectSidebarItem(NavigationItem::transcribe);
            },
            go(NavigationItem::meetings), listOf("meetingsList", MeetingsViewModel::chunkSize)},
        {"meeting page",
            [&] {
                main.selectSidebarItem(NavigationItem::meetings);
                meetings.keepRoutes(0);
            },
            [&] { meetings.openMeetingRow(meetings.loadedMeetings().value(0)->id().toString(QUuid::WithoutBraces)); },
            [&] { return shown("meetingPage"); }},
        {"meeting types page (100 types)",
            [&] {
                main.selectSidebarItem(NavigationItem::meetings);
                meetings.keepRoutes(0);
            },
            [&] { meetings.openSettings(); },
            [&] {
                QQuickItem* rows = shown("meetingTemplateRows");
                return rows && rows->height() > 0;
            }},
        {"meeting type editor sheet",
            [&] {
                main.selectSidebarItem(NavigationItem::meetings);
                if (!shown("meetingTemplateRows"))
                    meetings.openSettings();
                if (firstFrameTopLevel("meetingTemplateEditorSheet"))
                    meetingSettings.cancelEditor();
                // The sheet's loader lets go of its window with a deferred deletion, and the window shows until
                // it is deleted: QTest's wait runs those deletions, which a loop of processEvents outside any event
                // loop never does. Without it only a later step's wait took the sheet away.
                QTest::qWaitFor([] { return firstFrameTopLevel("meetingTemplateEditorSheet") == nullptr; }, 30000);
            },
            [&] { meetingSettings.presentTemplateEditor(3); },
            [] {
                QQuickWindow* sheet = firstFrameTopLevel("meetingTemplateEditorSheet");
                return sheet && sheet->isExposed();
            },
            [] { return firstFrameTopLevel("meetingTemplateEditorSheet"); }},
        {"create mode form",
            [&] {
                if (firstFrameTopLevel("meetingTemplateEditorSheet"))
                    meetingSettings.cancelEditor();
                main.selectSidebarItem(NavigationItem::transcribe);
                home.popRoute();
            },
            [&] { home.createMode(); }, [&] { return shown("createModeView"); }},
        {"Vocabulary", go(NavigationItem::transcribe), go(NavigationItem::vocabulary),
            [&] { return shown("vocabularyView"); }},
        {"Writing Tools", go(NavigationItem::transcribe), go(NavigationItem::writingTools),
            [&] { return shown("writingToolsScreen"); }},
        {"Settings",
            [&] {
                app.settingsWindow()->selectSection(SettingsSection::general);
                main.selectSidebarItem(NavigationItem::transcribe);
            },
            go(NavigationItem::settings), settingsPage("generalSettingsPage")},
        {"Settings: Audio & Mic", onSection(SettingsSection::general), onSection(SettingsSection::audioMic),
            settingsPage("audioSettingsPage")},
        {"Settings: Shortcuts", onSection(SettingsSection::general), onSection(SettingsSection::shortcuts),
            settingsPage("shortcutsSettingsPage")},
        {"Settings: Advanced", onSection(SettingsSection::general), onSection(SettingsSection::advanced),
            settingsPage("advancedSettingsPage")},
        {"Settings: General", onSection(SettingsSection::audioMic), onSection(SettingsSection::general),
            settingsPage("generalSettingsPage")},
        {"export settings sheet", closePopup("exportSettingsSheet"), openPopup("exportSettingsSheet"),
            popupShown("exportSettingsSheet")},
        {"feedback sheet",
            [&] {
                closePopup("exportSettingsSheet")();
                closePopup("feedbackSheet")();
            },
            openPopup("feedbackSheet"), popupShown("feedbackSheet")},
        {"custom model sheet",
            [&] {
                closePopup("feedbackSheet")();
                closePopup("customModelSheet")();
                onSection(SettingsSection::advanced)();
                test::waitUntil(settingsPage("advancedSettingsPage"));
                advanced.beginAddingCustomModel();
            },
            openPopup("customModelSheet"), popupShown("customModelSheet")},
        {"model picker sheet (2,000 models)",
            [&] {
                closePopup("customModelSheet")();
                closePopup("modelPickerSheet")();
                advanced.closeModelPicker();
                // Read once before, so that the sheet's first frame is of the whole list.
                if (advanced.pickerRows().size() < 2000) {
                    advanced.openModelPicker(QStringLiteral("llm"));
                    test::waitUntil(
                        [&] { return advanced.pickerPhase() == "ready" && advanced.pickerRows().size() >= 2000; });
                    advanced.closeModelPicker();
                }
            },
            [&] {
                advanced.openModelPicker(QStringLiteral("llm"));
                openPopup("modelPickerSheet")();
            },
            [&] { return popupShown("modelPickerSheet")() && advanced.pickerRows().size() >= 2000; }},
    };

    // While iterating on one screen: only the steps whose names hold this text.
    const QStringList only = qEnvironmentVariable("ORVIX_BENCHMARK_STEPS").split(u'|', Qt::SkipEmptyParts);
    std::map<QString, std::vector<double>> figures;
    std::map<QString, std::vector<ThreadLoad>> loads;
    std::map<QString, double> firstShowings;
    const qint64 guiThread = syscall(SYS_gettid);
    const bool monotonicSpans = qEnvironmentVariableIntValue("ORVIX_BENCHMARK_MONOTONIC") == 1;
    for (int run = 0; run < runs; ++run) {
        for (const FirstFrameStep& step : steps) {
            if (!only.isEmpty() && std::none_of(only.begin(), only.end(), [&](const QString& part) {
                    return step.name.contains(part, Qt::CaseInsensitive);
                }))
                continue;
            step.leave();
            // A screen still shown would be timed as already open: the run stops rather than report it.
            if (!test::waitUntil([&] { return !step.shown(); })) {
                std::fprintf(stderr, "first frames: %s did not close\n", qPrintable(step.name));
                return 1;
            }
            // Settle: the frames of leaving are not counted.
            test::frameSwappedAfter(window, clock, clock.nsecsElapsed(), [] { return true; });
            QTest::qWait(50);
            const ThreadTimes before = ThreadTimes::now();
            const qint64 started = clock.nsecsElapsed();
            const double openedAt = monotonicSeconds();
            step.open();
            // A sheet of its own window: its first frame there, counted from the same request.
            QQuickWindow* target = window;
            if (step.window && !test::waitUntil([&] { return (target = step.window()) != nullptr; }))
                target = nullptr;
            const double measured = target ? test::frameSwappedAfter(target, clock, started, step.shown) : -1;
            const ThreadLoad load = threadLoadBetween(before, ThreadTimes::now(), guiThread);
            if (monotonicSpans) {
                std::printf("run %d: %s on the monotonic clock from %.6f to %.6f s\n", run + 1, qPrintable(step.name),
                    openedAt, openedAt + measured / 1000);
            }
            std::printf("run %d: %s %.1f ms (GUI thread %.0f ms on a core, %.0f ms waiting for one; other threads "
                        "%.0f ms%s%s)\n",
                run + 1, qPrintable(step.name), measured, load.guiCpu, load.guiWaiting, load.othersCpu,
                load.busiest.isEmpty() ? "" : ": ", qPrintable(load.busiest));
            if (run == 0) {
                firstShowings[step.name] = measured;
            } else {
                figures[step.name].push_back(measured);
                loads[step.name].push_back(load);
            }
        }
    }
    std::printf(
        "\n| screen or sheet | first showing (QML compiled) | median of runs 2 to %d | worst | GUI thread on a core / "
        "waiting for one / other threads, medians |\n|---|---|---|---|---|\n",
        runs);
    std::vector<std::pair<double, QString>> order = benchmarks::stepsByMedian(figures);
    std::reverse(order.begin(), order.end());
    for (const auto& [median, name] : order) {
        const std::vector<double>& values = figures[name];
        const auto medianOf = [&](double ThreadLoad::*field) {
            std::vector<double> all;
            for (const ThreadLoad& load : loads[name])
                all.push_back(load.*field);
            return benchmarks::median(all);
        };
        std::printf("| %s | %.0f ms | %.0f ms | %.0f ms | %.0f / %.0f / %.0f ms |\n", qPrintable(name),
            firstShowings[name], median, *std::max_element(values.begin(), values.end()), medianOf(&ThreadLoad::guiCpu),
            medianOf(&ThreadLoad::guiWaiting), medianOf(&ThreadLoad::othersCpu));
    }
    return 0;
}
