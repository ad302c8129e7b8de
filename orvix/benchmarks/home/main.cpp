// Home and Vocabulary in the running application over a large store: Home's first frame (its view model's
// reload, the view made and its first frame swapped) with 10,000 transcripts, the last week's among them, and 50
// modes, then the frames of a scroll through the modes carousel; Vocabulary's first frame with 2,000 words and
// 500 replacements, then the frame of each keystroke in its add field. Each screen in a window of its own on the
// session's display (run it in scripts/desktop-session). Figures for the development notes; not a test.
#include "FakePlatform.h"
#include "FrameBenchmark.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "TestUserFolders.h"
#include "WebEngineEnvironment.h"
#include "home/HomeViewModel.h"
#include "home/VocabularyViewModel.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "windows/MainWindowCoordinator.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace orvix;

namespace {

void printHomeRuns(const char* what, const std::vector<double>& runs, double bar)
{
    const benchmarks::RunStatistics s = benchmarks::runStatistics(runs);
    std::printf("%-58s runs %2zu  p50 %7.2f ms  p95 %7.2f ms  worst %7.2f ms  (bar %.0f ms: %s)\n", what, s.runs, s.p50,
        s.p95, s.worst, bar, s.worst < bar ? "met" : (s.p50 < bar ? "met at p50, missed at worst" : "missed"));
}

// The screen made in a window of its own and shown: from the view model's reload to its first frame.
struct HomeScreenRun {
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<test::FrameBenchmark> frames;
    std::optional<double> firstFrameMs;
};

HomeScreenRun showHomeScreen(OrvixApp& app, const char* type, const std::function<void()>& reload)
{
    HomeScreenRun run;
    QElapsedTimer timer;
    timer.start();
    reload();
    run.component = std::make_unique<QQmlComponent>(&app.engine());
    run.component->setData(QByteArray("import QtQuick\nimport Orvix.Home\n") + type + " {}\n",
        QUrl(QStringLiteral("qrc:/home-benchmark-%1.qml").arg(QString::fromLatin1(type))));
    run.frames = std::make_unique<test::FrameBenchmark>(*run.component);
    const double madeMs = double(timer.nsecsElapsed()) / 1e6;
    if (!run.frames->isLoaded()) {
        std::fprintf(stderr, "%s did not load: %s\n", type, qPrintable(run.frames->warnings().join('\n')));
        return run;
    }
    if (const std::optional<double> shown = run.frames->show(1100, 800))
        run.firstFrameMs = madeMs + *shown;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    // What Qt WebEngine needs is said before the application object, as the executable does.
    prepareWebEngineEnvironment();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    // The application's recordings, caches and search index stay in the run's folder.
    const test::TempDir userData;
    const test::TestUserFolders folders(userData);
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 50; ++i) {
        auto mode = TranscriptionMode::make({.name = QStringLiteral("Mode %1").arg(i, 2, 10, QLatin1Char('0'))});
        if (i % 2 == 0)
            mode->setLastUsed(now.addSecs(-3600LL * i));
        context.insert(mode);
    }
    // One every 15 minutes: the last week holds 672 of them, and Home lists the newest 15.
    for (int i = 0; i < 10000; ++i) {
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(QStringLiteral("Transcript %1: we went over the budget, the roadmap and the hiring plan "
                                           "for the next quarter, and agreed on the launch date.")
                                .arg(i));
        transcript->setStatus(i % 97 == 0 ? TranscriptionStatus::failed : TranscriptionStatus::completed);
        transcript->setCreatedAt(now.addSecs(-900LL * i));
        context.insert(transcript);
        if (i % 1000 == 999)
            context.save();
    }
    for (int i = 0; i < 2000; ++i)
        context.insert(VocabularyWord::make(QStringLiteral("Term%1").arg(i, 4, 10, QLatin1Char('0')), i % 7 != 0));
    for (int i = 0; i < 500; ++i)
        context.insert(TextReplacement::make(
            QStringLiteral("abbr%1").arg(i), QStringLiteral("abbreviation %1").arg(i), i % 5 != 0, i));
    context.save();

    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); })) {
        std::fprintf(stderr, "no main window\n");
        return 1;
    }
    // Only the measured windows draw.
    if (QWindow* main = qobject_cast<QWindow*>(app.coordinator().resolveMainWindow()))
        main->hide();

    // Beside each interaction, the same window redrawn with nothing changed: what a frame of it costs the
    // renderer of this display alone.
    const auto idleFrame = [](test::FrameBenchmark& frames) {
        const test::FrameReport idle = frames.run([](test::FrameBenchmark& steps) {
            for (int i = 0; i < 10; ++i)
                steps.nextFrame();
        });
        return idle.longestFrameMs.value_or(0);
    };
    std::vector<double> homeFirst, homeIdle, carousel, vocabularyFirst, vocabularyIdle, keystrokes;
    for (int run = 0; run < runs; ++run) {
        {
            HomeScreenRun home = showHomeScreen(app, "HomeView", [&] { app.home()->reload(); });
            if (!home.firstFrameMs)
                return 1;
            homeFirst.push_back(*home.firstFrameMs);
            homeIdle.push_back(idleFrame(*home.frames));
            const test::FrameReport scrolled = home.frames->run(
                [](test::FrameBenchmark& steps) { steps.scroll(QStringLiteral("modesCarousel"), 20, -1); });
            if (scrolled.longestFrameMs)
                carousel.push_back(*scrolled.longestFrameMs);
        }
        {
            HomeScreenRun vocabulary = showHomeScreen(app, "VocabularyView", [&] { app.vocabulary()->reload(); });
            if (!vocabulary.firstFrameMs)
                return 1;
            vocabularyFirst.push_back(*vocabulary.firstFrameMs);
            vocabularyIdle.push_back(idleFrame(*vocabulary.frames));
            const test::FrameReport typed = vocabulary.frames->run([](test::FrameBenchmark& steps) {
                steps.type(QStringLiteral("newWordField"), QStringLiteral("Kubernetes"));
            });
            if (typed.longestFrameMs)
                keystrokes.push_back(*typed.longestFrameMs);
        }
    }
    std::printf("Home and Vocabulary, %d runs, windows of 1100 x 800 on the session's display\n", runs);
    printHomeRuns("Home's first frame (10,000 transcripts, 50 modes)", homeFirst, 100);
    printHomeRuns("Home redrawn unchanged, the longest of 10 frames", homeIdle, 16);
    printHomeRuns("the longest frame of 20 wheel turns over the carousel", carousel, 16);
    printHomeRuns("Vocabulary's first frame (2,000 words, 500 replacements)", vocabularyFirst, 100);
    printHomeRuns("Vocabulary redrawn unchanged, the longest of 10 frames", vocabularyIdle, 16);
    printHomeRuns("the longest frame of 10 keystrokes in the add field", keystrokes, 16);
    return 0;
}
