// The meeting settings with 100 meeting types, in the running application (run it in `scripts/desktop-session`):
// - the page's first frame, from the Meetings destination chosen to the first frame swapped with the page shown;
// - the editor sheet's first frame, from a type's edit asked to the sheet's first frame swapped;
// - a keystroke in the name field and a section moved (a drag's step), each to the frame that shows it;
// - Save, from the call to the settings file written (a file store in a temporary folder).
// The first run compiles the QML; the medians are of the later runs. Figures for the development notes; not a test.
#include "FakePlatform.h"
#include "InstalledApplications.h"
#include "TestSupport.h"
#include "benchmarks/BenchmarkLibraries.h"
#include "meetings/MeetingSettingsTemplatesHost.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/FileUserDefaults.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

// Of the runs that measured something.
double meetingMedian(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// From `startedAt` to the first frame `window` swaps once `ready` holds, in ms; negative when none came.
double meetingFrameAfter(QQuickWindow* window, QElapsedTimer& clock, qint64 startedAt,
    const std::function<bool()>& ready, std::chrono::milliseconds guard = test::hangGuard)
{
    std::atomic<qint64> swappedAt = -1;
    QMetaObject::Connection watching = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            qint64 none = -1;
            swappedAt.compare_exchange_strong(none, clock.nsecsElapsed());
        },
        Qt::DirectConnection);
    window->requestUpdate();
    const bool came = test::waitUntil(
        [&] {
            if (!ready())
                return false;
            if (swappedAt.load() < 0)
                window->requestUpdate();
            return swappedAt.load() >= 0;
        },
        guard);
    QObject::disconnect(watching);
    return came ? (swappedAt.load() - startedAt) / 1e6 : -1;
}

QQuickItem* meetingBenchItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = meetingBenchItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickWindow* meetingBenchSheet()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == "meetingTemplateEditorSheet" && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int runs = qEnvironmentVariableIntValue("ORVIX_BENCHMARK_RUNS") > 0
        ? qEnvironmentVariableIntValue("ORVIX_BENCHMARK_RUNS")
        : 5;
    std::vector<double> pageFrames, sheetFrames, keystrokes, moves, saves;

    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.settings().setValue(SettingsKeys::meetingTypes, benchmarks::hundredMeetingTypes());
    app.start();
    if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); })) {
        std::fprintf(stderr, "the main window did not show\n");
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    test::waitUntil([&] { return window->isExposed(); });
    MeetingSettingsTemplatesHost& host = *app.meetingSettings();
    QElapsedTimer clock;
    clock.start();

    for (int run = 0; run <= runs; ++run) {
        app.mainViewModel()->selectSidebarItem(QStringLiteral("transcribe"));
        test::waitUntil([&] { return !meetingBenchItem(window->contentItem(), "meetingSettingsPage"); });
        qint64 started = clock.nsecsElapsed();
        app.mainViewModel()->selectSidebarItem(QStringLiteral("meetings"));
        const double page = meetingFrameAfter(window, clock, started, [&] {
            QQuickItem* list = meetingBenchItem(window->contentItem(), "meetingTemplateRows");
            return list && list->isVisible() && list->height() > 0;
        });

        started = clock.nsecsElapsed();
        host.presentTemplateEditor(run % 10);
        QQuickWindow* sheet = nullptr;
        test::waitUntil([&] { return (sheet = meetingBenchSheet()) != nullptr; });
        const double opened = sheet ? meetingFrameAfter(sheet, clock, started, [&] { return sheet->isExposed(); }) : -1;

        double keystroke = -1;
        double move = -1;
        if (sheet) {
            QQuickItem* name = meetingBenchItem(sheet->contentItem(), "meetingTemplateName");
            sheet->requestActivate();
            test::waitUntil([&] { return sheet->isActive(); });
            if (name) {
                name->forceActiveFocus();
                const QString before = host.editor()->name();
                started = clock.nsecsElapsed();
                QTest::keyClick(sheet, Qt::Key_X);
                keystroke = meetingFrameAfter(
                    sheet, clock, started, [&] { return host.editor()->name() != before; }, std::chrono::seconds(2));
            }
            started = clock.nsecsElapsed();
            host.editor()->moveSection(0, 1);
            move = meetingFrameAfter(sheet, clock, started, [] { return true; });
            host.cancelEditor();
            test::waitUntil([] { return meetingBenchSheet() == nullptr; });
        }
        std::fprintf(
            stderr, "run %d: page %.1f, sheet %.1f, key %.1f, move %.1f\n", run, page, opened, keystroke, move);
        if (run > 0) {
            pageFrames.push_back(page);
            sheetFrames.push_back(opened);
            keystrokes.push_back(keystroke);
            moves.push_back(move);
        }
    }

    // Save into a settings file of its own, as the application writes its own.
    test::TempDir dir;
    FileUserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    settings.setValue(SettingsKeys::meetingTypes, benchmarks::hundredMeetingTypes());
    FakeInstalledApplications applications;
    MeetingSettingsTemplatesHost fileHost(settings, applications);
    for (int run = 0; run <= runs; ++run) {
        fileHost.presentTemplateEditor(run % 10);
        fileHost.editor()->setDescription(QStringLiteral("Saved %1").arg(run));
        QElapsedTimer saving;
        saving.start();
        fileHost.saveEditorDraft();
        if (run > 0)
            saves.push_back(saving.nsecsElapsed() / 1e6);
    }

    std::printf("meeting settings with 100 meeting types, medians of %d runs:\n", runs);
    const auto line = [](const char* what, double ms) {
        if (ms < 0)
            std::printf("  %-26s not measured\n", what);
        else
            std::printf("  %-26s %.1f ms\n", what, ms);
    };
    line("page first frame", meetingMedian(pageFrames));
    line("editor sheet first frame", meetingMedian(sheetFrames));
    line("keystroke to frame", meetingMedian(keystrokes));
    line("section move to frame", meetingMedian(moves));
    line("save to settings file", meetingMedian(saves));
    return 0;
}
