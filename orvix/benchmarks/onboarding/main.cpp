// The first run's frames in the running application (run it in `scripts/desktop-session` on a screen that holds
// the whole window, ORVIX_SCREEN_SIZE=1280x1024):
// - the onboarding's first frame, from the main window's show event to its first frame swapped;
// - a step's slide, from welcome to permissions: the longest wait between two frames while it runs (400 ms);
// - the celebration, from the demo field's first text to the first frame swapped with the success message.
// The first run compiles the QML; the medians are of the later runs. Figures for the development notes; not a test.
#include "FakePlatform.h"
#include "onboarding/OnboardingServices.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainWindowCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

double onboardingMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Notes when the main window is first shown, and every frame it swaps after that (from the render thread).
class OnboardingFrameWatch : public QObject {
public:
    explicit OnboardingFrameWatch(QElapsedTimer& clock) : m_clock(clock) { qApp->installEventFilter(this); }
    ~OnboardingFrameWatch() override { qApp->removeEventFilter(this); }

    std::atomic<qint64> shownAt = -1;
    QMutex lock;
    std::vector<qint64> swaps;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == "main" && shownAt < 0) {
            if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
                shownAt = m_clock.nsecsElapsed();
                connect(
                    window, &QQuickWindow::frameSwapped, window,
                    [this] {
                        QMutexLocker locked(&lock);
                        swaps.push_back(m_clock.nsecsElapsed());
                    },
                    Qt::DirectConnection);
            }
        }
        return false;
    }
    // The first swap at or after `from`, in ns; -1 when none.
    qint64 firstSwapAfter(qint64 from)
    {
        QMutexLocker locked(&lock);
        for (qint64 swap : swaps)
            if (swap >= from)
                return swap;
        return -1;
    }
    // The longest interval between swaps within [from, to], counted from `from`.
    double longestGapMs(qint64 from, qint64 to)
    {
        QMutexLocker locked(&lock);
        qint64 last = from;
        qint64 longest = 0;
        for (qint64 swap : swaps) {
            if (swap < from || swap > to)
                continue;
            longest = std::max(longest, swap - last);
            last = swap;
        }
        return longest / 1e6;
    }

private:
    QElapsedTimer& m_clock;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 8;
    std::vector<double> firstFrames, slides, celebrations;
    for (int run = 0; run < runs; ++run) {
        test::FakePlatform fakes;
        QElapsedTimer clock;
        clock.start();
        OnboardingFrameWatch watch(clock);
        OrvixApp app(fakes.platform());
        app.start();
        QQuickWindow* window = nullptr;
        const bool shown = test::waitUntil([&] {
            window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
            return window && watch.shownAt >= 0 && watch.firstSwapAfter(watch.shownAt) >= 0;
        });
        if (!shown) {
            std::fprintf(stderr, "the main window showed no frame\n");
            return 1;
        }
        const double firstFrame = (watch.firstSwapAfter(watch.shownAt) - watch.shownAt) / 1e6;

        // The slide from welcome to permissions, its frames asked for by its own animation.
        QTest::qWait(300);
        const qint64 slideStart = clock.nsecsElapsed();
        app.onboarding()->next();
        QTest::qWait(400);
        const double slide = watch.longestGapMs(slideStart, slideStart + 400'000'000);

        // The celebration on the demo step.
        app.onboarding()->next();
        QTest::qWait(600);
        OnboardingDemoStep& demo = *app.onboarding()->demo();
        const qint64 typedAt = clock.nsecsElapsed();
        demo.setText(QStringLiteral("Hello from Orvix"));
        qint64 celebratedAt = -1;
        test::waitUntil([&] {
            if (demo.showSuccessMessage() && celebratedAt < 0)
                celebratedAt = clock.nsecsElapsed();
            return celebratedAt >= 0 && watch.firstSwapAfter(celebratedAt) >= 0;
        });
        const double celebration = celebratedAt < 0 ? -1 : (watch.firstSwapAfter(celebratedAt) - typedAt) / 1e6;
        std::printf("run %d: first frame %.1f ms, slide's longest frame %.1f ms, celebration %.1f ms\n", run + 1,
            firstFrame, slide, celebration);
        if (run > 0) {
            firstFrames.push_back(firstFrame);
            slides.push_back(slide);
            celebrations.push_back(celebration);
        }
    }
    std::printf("median of %d runs after the first: first frame %.1f ms, slide's longest frame %.1f ms (worst %.1f), "
                "celebration %.1f ms after the first text\n",
        runs - 1, onboardingMedian(firstFrames), onboardingMedian(slides),
        *std::max_element(slides.begin(), slides.end()), onboardingMedian(celebrations));
    return 0;
}
