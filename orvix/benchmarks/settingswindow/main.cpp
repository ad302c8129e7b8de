// The settings screen's frames in the running application (run it in `scripts/desktop-session`):
// - the screen's first frame, and each section's, from the request to the first frame swapped once its page is
//   loaded;
// - the sheets' first frames (export, feedback, the model picker over 2,000 provider models, the custom endpoint
//   form), from open() to the first frame swapped once the sheet is visible;
// - one search keystroke in the model picker: from the key to the first frame swapped after it, 2,000 rows;
// - scrolling the picker's list with the wheel: the longest wait for a frame after a notch;
// - a chord recorded on the Shortcuts page: from its key reaching the recorder (the session's fake key events, as
//   the recorder's tests type them) to the first frame swapped that shows its key caps; 20 chords a run, with
//   median, 95th percentile and worst of them all.
// The provider's 2,000 models come from a loopback server; 50 custom endpoints are in the store. The first run
// compiles the QML; the medians are of the later runs. `orvix_settingswindow_benchmark [runs]`. Figures for the
// development notes; not a test.
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "benchmarks/BenchmarkLibraries.h"
#include "providers/APIKeyManager.h"
#include "providers/CustomAIModel.h"
#include "settings/AdvancedSettingsModel.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsWindowModel.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace orvix;

namespace {

double settingsWindowMedian(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QQuickItem* settingsWindowItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = settingsWindowItem(child, name))
            return found;
    }
    return nullptr;
}

// Every frame the window swaps, on one clock (from the render thread).
class SettingsFrameWatch : public QObject {
public:
    SettingsFrameWatch(QQuickWindow* window, QElapsedTimer& clock) : m_clock(clock)
    {
        connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                QMutexLocker locked(&m_lock);
                m_swaps.push_back(m_clock.nsecsElapsed());
            },
            Qt::DirectConnection);
    }
    qint64 firstSwapAfter(qint64 from)
    {
        QMutexLocker locked(&m_lock);
        for (qint64 swap : m_swaps)
            if (swap >= from)
                return swap;
        return -1;
    }

private:
    QElapsedTimer& m_clock;
    QMutex m_lock;
    std::vector<qint64> m_swaps;
};

// From `from` to the first frame swapped once `ready` holds, in ms; -1 when it never came.
double settingsWindowFrameAfter(QQuickWindow* window, SettingsFrameWatch& watch, QElapsedTimer& clock, qint64 from,
    const std::function<bool()>& ready)
{
    qint64 readyAt = -1;
    const bool drawn = test::waitUntil([&] {
        if (readyAt < 0 && ready()) {
            readyAt = clock.nsecsElapsed();
            window->update();
        }
        return readyAt >= 0 && watch.firstSwapAfter(readyAt) >= 0;
    });
    return drawn ? (watch.firstSwapAfter(readyAt) - from) / 1e6 : -1;
}

// Whether `field` shows, idle, the key caps it holds: every cap drawn, in order, and nothing else.
bool settingsWindowShowsCaps(QQuickItem* field, const QString& key)
{
    if (!field || field->property("isRecording").toBool())
        return false;
    const QStringList caps = field->property("caps").toStringList();
    if (caps.isEmpty() || caps.last() != key)
        return false;
    QStringList drawn;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->objectName() == QLatin1String("keyCap"))
                drawn.append(child->property("text").toString());
            else
                collect(child);
        }
    };
    collect(field);
    return drawn == caps;
}

} // namespace

int main(int argc, char** argv)
{
    // As the application does: the browser engine's needs are set before the application object.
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
    std::map<std::string, std::vector<double>> figures;
    const auto note = [&](int run, const std::string& name, double value) {
        std::printf("run %d: %s %.1f ms\n", run + 1, name.c_str(), value);
        if (run > 0)
            figures[name].push_back(value);
    };

    // One application for every run: the providers' shared clients keep the key store of the first application
    // object a process made. Each run leaves the screen and comes back.
    test::FakePlatform fakes;
    for (int i = 0; i < 50; ++i)
        fakes.modelContainer.mainContext().insert(CustomAIModel::make({.name = QStringLiteral("Custom %1").arg(i),
            .provider = AIProvider::Configurable::openaiCompatible,
            .modelId = QStringLiteral("custom-%1").arg(i),
            .modelType = AIModelType::llm,
            .isActive = true,
            .createdAt = QDateTime::currentDateTimeUtc(),
            .metadata = std::nullopt,
            .customEndpointBaseURL = QStringLiteral("https://llm.example.test/v1")}));
    fakes.modelContainer.mainContext().save();
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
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
    QElapsedTimer clock;
    clock.start();
    SettingsFrameWatch watch(window, clock);

    for (int run = 0; run < runs; ++run) {
        app.mainViewModel()->selectSidebarItem(NavigationItem::transcripts);
        QTest::qWait(300);
        QQuickItem* root = window->contentItem();
        const auto pageReady = [&] {
            QQuickItem* page = settingsWindowItem(root, "settingsPage");
            return page && page->property("status").toInt() == 1;
        };

        qint64 from = clock.nsecsElapsed();
        app.mainViewModel()->selectSidebarItem(NavigationItem::settings);
        note(run, "settings screen", settingsWindowFrameAfter(window, watch, clock, from, [&] {
            return settingsWindowItem(root, "settingsView") && pageReady();
        }));
        const struct {
            SettingsSection section;
            const char* page;
        } sections[] = {{SettingsSection::audioMic, "audioSettingsPage"}, {SettingsSection::shortcuts, nullptr},
            {SettingsSection::advanced, "advancedSettingsPage"}, {SettingsSection::general, "generalSettingsPage"}};
        for (const auto& section : sections) {
            QTest::qWait(100);
            from = clock.nsecsElapsed();
            app.settingsWindow()->selectSection(section.section);
            note(run, "section " + section.section.rawValue().toStdString(),
                settingsWindowFrameAfter(window, watch, clock, from,
                    [&] { return pageReady() && (!section.page || settingsWindowItem(root, section.page)); }));
        }

        for (const char* name : {"exportSettingsSheet", "feedbackSheet"}) {
            QObject* sheet = window->findChild<QObject*>(QString::fromLatin1(name));
            if (!sheet)
                continue;
            QTest::qWait(100);
            from = clock.nsecsElapsed();
            QMetaObject::invokeMethod(sheet, "open");
            note(run, std::string("sheet ") + name, settingsWindowFrameAfter(window, watch, clock, from, [&] {
                return sheet->property("visible").toBool();
            }));
            QMetaObject::invokeMethod(sheet, "close");
            test::waitUntil([&] { return !sheet->property("visible").toBool(); });
        }

        // The Advanced page's sheets: the custom endpoint form, then the picker over the provider's list.
        app.settingsWindow()->selectSection(SettingsSection::advanced);
        test::waitUntil([&] { return settingsWindowItem(root, "advancedSettingsPage") != nullptr; });
        AdvancedSettingsModel* advanced = app.aiSettings();
        QObject* custom = window->findChild<QObject*>(QStringLiteral("customModelSheet"));
        if (custom) {
            QTest::qWait(100);
            from = clock.nsecsElapsed();
            advanced->beginAddingCustomModel();
            QMetaObject::invokeMethod(custom, "open");
            note(run, "sheet customModelSheet", settingsWindowFrameAfter(window, watch, clock, from, [&] {
                return custom->property("visible").toBool();
            }));
            QMetaObject::invokeMethod(custom, "close");
            test::waitUntil([&] { return !custom->property("visible").toBool(); });
        }
        // Loaded once, so that the sheet's first frame is of the whole list.
        advanced->openModelPicker(QStringLiteral("llm"));
        test::waitUntil([&] { return advanced->pickerPhase() == "ready" && advanced->pickerRows().size() >= 2000; });
        if (run == 0)
            std::printf("picker: %s, %lld rows, %s; %d requests\n", qPrintable(advanced->pickerPhase()),
                qlonglong(advanced->pickerRows().size()), qPrintable(advanced->pickerMessage()),
                int(server.requests().size()));
        advanced->closeModelPicker();
        QObject* picker = window->findChild<QObject*>(QStringLiteral("modelPickerSheet"));
        if (!picker)
            break;
        QTest::qWait(100);
        from = clock.nsecsElapsed();
        advanced->openModelPicker(QStringLiteral("llm"));
        QMetaObject::invokeMethod(picker, "open");
        note(run, "sheet modelPickerSheet (2,000 rows)", settingsWindowFrameAfter(window, watch, clock, from, [&] {
            return picker->property("visible").toBool() && advanced->pickerRows().size() >= 2000;
        }));
        test::waitUntil([&] { return advanced->pickerPhase() == "ready"; });

        // One keystroke in the search field: from the key to the frame that shows the filtered list.
        QQuickItem* search = settingsWindowItem(root, "modelPickerSearch");
        if (search) {
            search->forceActiveFocus();
            QTest::qWait(100);
            from = clock.nsecsElapsed();
            QTest::keyClick(window, Qt::Key_7);
            note(run, "search keystroke redrawn",
                settingsWindowFrameAfter(window, watch, clock, from, [] { return true; }));
            QTest::keyClick(window, Qt::Key_Backspace);
            test::waitUntil([&] { return advanced->pickerSearch().isEmpty(); });
        }

        // Scrolling the full list: each notch's wait for its frame, the longest of 30.
        QQuickItem* list = settingsWindowItem(root, "modelPickerList");
        if (list) {
            QTest::qWait(100);
            const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
            double longest = 0;
            for (int notch = 0; notch < 30; ++notch) {
                from = clock.nsecsElapsed();
                QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(window, &wheel);
                longest = std::max(longest, settingsWindowFrameAfter(window, watch, clock, from, [] { return true; }));
            }
            note(run, "picker scroll, longest notch", longest);
        }
        QMetaObject::invokeMethod(picker, "close");
        test::waitUntil([&] { return !picker->property("visible").toBool(); });
    }

    std::vector<double> chords;
    const auto recordChords = [&](int run) {
        QQuickItem* root = window->contentItem();
        app.settingsWindow()->selectSection(SettingsSection::shortcuts);
        const QString fieldName = QStringLiteral("shortcutRecorder cancelDictation");
        if (!test::waitUntil([&] { return settingsWindowItem(root, fieldName) != nullptr; })) {
            std::printf("run %d: no recorder for the cancel shortcut\n", run + 1);
            return;
        }
        constexpr quint32 controlL = 0xffe3, altL = 0xffe9;
        const char letters[] = "jluy";
        std::vector<double> thisRun;
        for (int chord = 0; chord < 20; ++chord) {
            QQuickItem* field = settingsWindowItem(root, fieldName);
            auto* recorder = field ? field->property("recorder").value<QObject*>() : nullptr;
            if (!recorder) {
                std::printf("run %d: the cancel shortcut's recorder is missing\n", run + 1);
                return;
            }
            recorder->setProperty("isRecording", true);
            if (settingsWindowFrameAfter(
                    window, watch, clock, clock.nsecsElapsed(), [&] { return field->property("isRecording").toBool(); })
                < 0) {
                std::printf("run %d: the recorder did not start\n", run + 1);
                return;
            }
            fakes.globalInput.press(controlL);
            fakes.globalInput.press(altL);
            QTest::qWait(30);
            const char letter = letters[chord % 4];
            const QString key = QString(QChar(letter)).toUpper();
            const qint64 from = clock.nsecsElapsed();
            fakes.globalInput.press(quint32(letter), QString(QChar(letter)));
            const double shown = settingsWindowFrameAfter(window, watch, clock, from,
                [&] { return settingsWindowShowsCaps(settingsWindowItem(root, fieldName), key); });
            fakes.globalInput.release(quint32(letter));
            fakes.globalInput.release(altL);
            fakes.globalInput.release(controlL);
            if (shown < 0) {
                QQuickItem* now = settingsWindowItem(root, fieldName);
                std::printf("run %d: chord %d not shown (caps %s, recording %d)\n", run + 1, chord + 1,
                    now ? qPrintable(now->property("caps").toStringList().join(' ')) : "none",
                    now ? int(now->property("isRecording").toBool()) : -1);
                recorder = now ? now->property("recorder").value<QObject*>() : nullptr;
                if (recorder)
                    recorder->setProperty("isRecording", false);
                return;
            }
            thisRun.push_back(shown);
            if (run > 0)
                chords.push_back(shown);
            QTest::qWait(50);
        }
        const auto stats = benchmarks::runStatistics(thisRun);
        std::printf(
            "run %d: recorded chord's key caps, median %.1f ms, worst %.1f ms\n", run + 1, stats.p50, stats.worst);
    };
    for (int run = 0; run < runs; ++run)
        recordChords(run);

    std::printf("\nmedians of runs 2 to %d:\n", runs);
    for (const auto& [name, values] : figures)
        std::printf("%s: %.1f ms\n", name.c_str(), settingsWindowMedian(values));
    const auto chordStats = benchmarks::runStatistics(chords);
    std::printf("recorded chord's key caps shown (%zu chords): median %.1f ms, p95 %.1f ms, worst %.1f ms\n",
        chordStats.runs, chordStats.p50, chordStats.p95, chordStats.worst);
    return 0;
}
