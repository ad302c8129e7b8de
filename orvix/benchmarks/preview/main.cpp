// The live preview's first frame in the running application, with the live transcript panel: the speaker-labelled
// window with its capsule tabs, then the compact one with its first words (run it in `scripts/desktop-session`):
// from the preview asking for its window to the window's first frame swapped. The
// first run of the process also compiles the window's QML; each later run builds a fresh application, so the
// window is made again from the compiled types. Prints each run, then the median of the later runs. Figures for
// the development notes; not a test. With the argument "notes", the Notes tab's Markdown editor instead
// (runNotesBenchmark below).
#include "FakePlatform.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewBridge.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "shell/OrvixApp.h"
#include "windows/WindowRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace orvix;

// With "notes": the preview's Notes tab with its Markdown editor in the running application:
// the first editor of the process ready (from the tab's first showing to the page loaded and configured), a second
// one (the editor dropped and made again, the engine warm), a keystroke to the view model's notes, the tab's first
// frame with its editor loaded, and typing into notes of 100,000 characters (the longest wait between two frames).
// Figures for the development notes; not a test.
namespace {

QQuickItem* notesBenchmarkFind(QQuickItem* item, const QString& name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = notesBenchmarkFind(child, name))
            return found;
    return nullptr;
}

bool notesBenchmarkPageReady(QQuickItem* editor)
{
    auto* bridge = qobject_cast<MarkdownEditorsWebViewBridge*>(editor->property("bridge").value<QObject*>());
    return bridge && bridge->controller() && bridge->controller()->hasLoadedPage();
}

double notesBenchmarkMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int runNotesBenchmark()
{
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.start();
    if (!test::waitUntil([&] { return app.isTrayShown(); })) {
        std::fprintf(stderr, "the session has no tray host\n");
        return 1;
    }
    app.dictation().orchestrator.setState(DictationState::recording);
    DictationPreviewWindowManager& preview = *app.previewDisplay();
    preview.beginSession(true);
    QQuickWindow* window = nullptr;
    if (!test::waitUntil([&] {
            window = qobject_cast<QQuickWindow*>(app.windows().findWindow("dictationPreview"));
            return window && window->isExposed();
        })) {
        std::fprintf(stderr, "no preview window\n");
        return 1;
    }
    QQuickItem* editor = notesBenchmarkFind(window->contentItem(), "dictationPreviewNotes");
    QObject* model = editor ? editor->parentItem()->property("model").value<QObject*>() : nullptr;
    if (!editor || !model) {
        std::fprintf(stderr, "no notes editor\n");
        return 1;
    }
    // Notes of 100,000 characters in lines of 100, as the page first reads them.
    QString longNotes;
    while (longNotes.size() < 100000)
        longNotes += QString(99, QLatin1Char('w')) + QLatin1Char('\n');
    longNotes.truncate(100000);
    QMetaObject::invokeMethod(model, "handleNotesMarkdownChange", Q_ARG(QString, "original"), Q_ARG(QString, longNotes),
        Q_ARG(qint64, 1), Q_ARG(QString, model->property("notesSessionID").toString()));

    QElapsedTimer clock;
    clock.start();
    preview.setSelectedTab(DictationPreviewWindowManager::Tab::notes);
    if (!test::waitUntil([&] { return notesBenchmarkPageReady(editor); })) {
        std::fprintf(stderr, "the editor never loaded\n");
        return 1;
    }
    std::printf("first editor ready: %.1f ms (starts the web engine)\n", clock.nsecsElapsed() / 1e6);

    std::vector<double> again;
    for (int run = 0; run < 5; ++run) {
        editor->setProperty("loaded", false);
        test::handlePostedEvents();
        clock.restart();
        editor->setProperty("loaded", true);
        if (!test::waitUntil([&] { return notesBenchmarkPageReady(editor); }))
            return 1;
        again.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("a second editor ready: median of 5 %.1f ms (max %.1f)\n", notesBenchmarkMedian(again),
        *std::max_element(again.begin(), again.end()));

    // The tab's first frame with its editor loaded: from the transcript tab back to the notes.
    std::vector<double> firstFrames;
    for (int run = 0; run < 5; ++run) {
        preview.setSelectedTab(DictationPreviewWindowManager::Tab::transcript);
        QSignalSpy settled(window, &QQuickWindow::frameSwapped);
        test::waitForSignal(settled);
        qint64 swapped = -1;
        QMetaObject::Connection watching = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                if (swapped < 0)
                    swapped = clock.nsecsElapsed();
            },
            Qt::DirectConnection);
        clock.restart();
        preview.setSelectedTab(DictationPreviewWindowManager::Tab::notes);
        test::waitUntil([&] { return swapped >= 0; });
        QObject::disconnect(watching);
        firstFrames.push_back(swapped / 1e6);
    }
    std::printf("notes tab first frame, editor loaded: median of 5 %.1f ms (max %.1f)\n",
        notesBenchmarkMedian(firstFrames), *std::max_element(firstFrames.begin(), firstFrames.end()));

    // Typing at the end of the long notes: each key to the view model's notes, and the frames meanwhile.
    window->requestActivate();
    test::waitUntil([&] { return window->isActive(); });
    QQuickItem* view = editor->property("webView").value<QQuickItem*>();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
        view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint());
    QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
    test::handlePostedEvents();
    std::vector<double> keystrokes;
    std::vector<qint64> swaps;
    QElapsedTimer frames;
    frames.start();
    QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { swaps.push_back(frames.nsecsElapsed()); },
        Qt::DirectConnection);
    const QString typed = QStringLiteral("the quick brown fox jumps over the lazy dog");
    std::vector<qint64> keyTimes;
    for (const QChar c : typed) {
        const QString before = model->property("notesMarkdown").toString();
        clock.restart();
        keyTimes.push_back(frames.nsecsElapsed());
        QTest::keyClick(window, c.toLatin1());
        if (!test::waitUntil([&] { return model->property("notesMarkdown").toString() != before; })) {
            std::fprintf(stderr, "a keystroke never reached the notes\n");
            return 1;
        }
        keystrokes.push_back(clock.nsecsElapsed() / 1e6);
    }
    // The frame that shows each key comes after the page drew it: the first two frames after each key, at most
    // the next key, bound the wait. Between keys the window is idle (no display refresh asks for frames), so the
    // plain gaps between swaps are reported too, idle included.
    test::waitUntil([&] { return !swaps.empty() && swaps.back() > keyTimes.back(); });
    QObject::disconnect(counting);
    double longest = 0;
    for (size_t i = 1; i < swaps.size(); ++i)
        longest = std::max(longest, (swaps[i] - swaps[i - 1]) / 1e6);
    std::vector<double> keyToFrame;
    for (size_t k = 0; k < keyTimes.size(); ++k) {
        const qint64 next = k + 1 < keyTimes.size() ? keyTimes[k + 1] : std::numeric_limits<qint64>::max();
        qint64 last = -1;
        for (qint64 swap : swaps) {
            if (swap > keyTimes[k] && swap <= next)
                last = swap;
        }
        if (last >= 0)
            keyToFrame.push_back((last - keyTimes[k]) / 1e6);
    }
    std::printf("keystroke to the notes (%d keys into %lld characters): median %.1f ms, max %.1f ms\n",
        int(typed.size()), static_cast<long long>(longNotes.size()), notesBenchmarkMedian(keystrokes),
        *std::max_element(keystrokes.begin(), keystrokes.end()));
    std::printf("typing into the long notes: %d frames; a key to the last frame before the next key: median %.1f ms, "
                "max %.1f ms; longest gap between two frames, idle included, %.1f ms\n",
        int(swaps.size()), notesBenchmarkMedian(keyToFrame),
        keyToFrame.empty() ? 0.0 : *std::max_element(keyToFrame.begin(), keyToFrame.end()), longest);
    preview.endSession();
    app.dictation().orchestrator.setState(DictationState::idle);
    return 0;
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    QApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "notes") == 0)
        return runNotesBenchmark();
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
    for (const bool labelled : {true, false}) {
        const QString identifier
            = labelled ? QStringLiteral("dictationPreview") : QStringLiteral("dictationPreviewCompact");
        std::printf("%s\n", labelled ? "speaker-labelled, with tabs" : "compact, with its first words");
        std::vector<double> later;
        for (int run = 0; run < runs; ++run) {
            test::FakePlatform fakes;
            OrvixApp app(fakes.platform());
            app.start();
            if (!test::waitUntil([&] { return app.isTrayShown(); })) {
                std::fprintf(stderr, "the session has no tray host\n");
                return 1;
            }
            DictationPreviewWindowManager& preview = *app.previewDisplay();
            std::atomic<qint64> swappedAt = -1;
            QElapsedTimer clock;
            QMetaObject::Connection watching = QObject::connect(
                &app.windows(), &WindowRegistry::windowCreated, [&](const QString& created, QWindow* window) {
                    auto* quick = qobject_cast<QQuickWindow*>(window);
                    if (quick && created == identifier)
                        QObject::connect(
                            quick, &QQuickWindow::frameSwapped, quick,
                            [&] {
                                qint64 none = -1;
                                swappedAt.compare_exchange_strong(none, clock.nsecsElapsed());
                            },
                            Qt::DirectConnection);
                });
            clock.start();
            // A window that appears while no dictation runs hides itself at once.
            app.dictation().orchestrator.setState(DictationState::recording);
            preview.beginSession(labelled);
            if (!labelled)
                preview.displayTranscriptSnapshot({QStringLiteral("We meet on Thursday at noon."),
                    QStringLiteral("The agenda"), false, std::nullopt});
            if (!test::waitUntil([&] { return swappedAt.load() >= 0; })) {
                std::fprintf(stderr, "no frame came\n");
                return 1;
            }
            QObject::disconnect(watching);
            const double ms = swappedAt.load() / 1e6;
            std::printf("run %d: first frame %.2f ms%s\n", run + 1, ms, run == 0 ? " (compiles the QML)" : "");
            if (run > 0)
                later.push_back(ms);
            preview.endSession();
            app.dictation().orchestrator.setState(DictationState::idle);
        }
        std::sort(later.begin(), later.end());
        std::printf("median of runs 2-%d: first frame %.2f ms\n", runs, later[later.size() / 2]);
    }
    return 0;
}
