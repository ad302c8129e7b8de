// The live preview's first frame in the running application, with the live transcript panel: the speaker-labelled
// window with its capsule tabs, then the compact one with its first words (run it in `scripts/desktop-session`):
// from the preview asking for its window to the window's first frame swapped. The
// first run of the process also compiles the window's QML; each later run builds a fresh application, so the
// window is made again from the compiled types. Prints each run, then the median of the later runs. Figures for
// the development notes; not a test.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "shell/OrvixApp.h"
#include "windows/WindowRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace orvix;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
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
