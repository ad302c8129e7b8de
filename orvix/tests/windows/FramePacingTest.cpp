// Frames at the display's pace: the schedule over swaps that return at once (an X server without a GPU) and over
// swaps a display paces, and the application's main window with a turning busy indicator on the test desktop
// (Xvfb over Mesa's software renderer, where every swap returns at once).
#include "windows/FramePacing.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "shell/OrvixApp.h"

#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace orvix;
using namespace std::chrono;
using orvix::test::waitUntil;

namespace {

using PacingClock = FrameSchedule::Clock;

duration<double, std::milli> pacingMs(PacingClock::duration span)
{
    return span;
}

// A run of swaps through a schedule. Each frame's work takes `workMs` after the wait before it; with `displayHz`
// the swap then returns at the display's next refresh, as a display with vertical sync makes it, else at once.
struct PacedSwaps {
    std::vector<PacingClock::time_point> frames; // when each frame's wait ended
    PacingClock::duration waited{};
};

PacedSwaps pacedSwaps(double reportedHz, double workMs, std::optional<double> displayHz, int count,
    PacingClock::time_point start = PacingClock::time_point(hours(1)))
{
    FrameSchedule schedule;
    const PacingClock::duration interval = FrameSchedule::refreshInterval(reportedHz);
    PacedSwaps run;
    PacingClock::time_point now = start;
    for (int i = 0; i < count; ++i) {
        now += duration_cast<PacingClock::duration>(duration<double, std::milli>(workMs));
        if (displayHz) {
            const auto refresh = duration_cast<PacingClock::duration>(duration<double>(1.0 / *displayHz));
            now = PacingClock::time_point((now.time_since_epoch() / refresh + 1) * refresh);
        }
        const PacingClock::duration wait = schedule.waitAfterSwap(now, interval);
        EXPECT_GE(wait, PacingClock::duration::zero());
        run.waited += wait;
        now += wait;
        run.frames.push_back(now);
    }
    return run;
}

PacingClock::duration shortestGap(const std::vector<PacingClock::time_point>& frames)
{
    PacingClock::duration shortest = PacingClock::duration::max();
    for (size_t i = 1; i < frames.size(); ++i)
        shortest = std::min(shortest, frames[i] - frames[i - 1]);
    return shortest;
}

} // namespace

// Swaps that return at once are held to one refresh apart, in step with the display's cadence; swaps a display
// paces (its refresh a little faster or slower than its screen reports, or at 144 Hz) never wait, over minutes,
// so a real desktop's frames are neither slowed nor made to miss a refresh.
TEST(FramePacingTest, HoldsEarlySwapsToTheRefreshAndNeverDelaysOnesTheDisplayPaced)
{
    struct Case {
        const char* name;
        double reportedHz;
        double workMs;
        std::optional<double> displayHz;
        bool waits;
    };
    const Case cases[] = {
        {"no GPU: every swap returns at once", 60, 0.3, std::nullopt, true},
        {"no GPU, a heavy window's frames", 60, 9, std::nullopt, true},
        {"no GPU, at 144 Hz", 144, 0.3, std::nullopt, true},
        {"frames that take nearly a refresh themselves", 60, 15.5, std::nullopt, false},
        {"vertical sync, the screen reporting 60 Hz for 59.94", 60, 2, 59.94, false},
        {"vertical sync, the screen reporting 59.94 Hz for 60", 59.94, 2, 60, false},
        {"vertical sync at 144 Hz", 144, 1, 144, false},
        {"vertical sync, frames taking longer than a refresh", 60, 20, 60, false},
    };
    const int frames = 20000; // over five minutes at 60 Hz
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PacedSwaps run = pacedSwaps(c.reportedHz, c.workMs, c.displayHz, frames);
        const PacingClock::duration interval = FrameSchedule::refreshInterval(c.reportedHz);
        EXPECT_GE(shortestGap(run.frames), interval * 7 / 8);
        if (c.waits) {
            // One refresh apart exactly: no drift however many frames.
            EXPECT_EQ(run.frames.back() - run.frames.front(), interval * (frames - 1));
        } else {
            EXPECT_EQ(pacingMs(run.waited).count(), 0.0);
        }
    }

    // The first frame after a pause is drawn at once, as is the first of all.
    FrameSchedule schedule;
    const PacingClock::time_point start(hours(1));
    const PacingClock::duration interval = FrameSchedule::refreshInterval(60);
    EXPECT_EQ(schedule.waitAfterSwap(start, interval), PacingClock::duration::zero());
    EXPECT_EQ(schedule.waitAfterSwap(start + milliseconds(1), interval), interval - milliseconds(1));
    EXPECT_EQ(schedule.waitAfterSwap(start + seconds(3), interval), PacingClock::duration::zero());

    // A screen that reports no rate, or none a display has, is paced at 60 Hz, never at no pace.
    for (const double rate : {0.0, -1.0, 1.0, 1e6, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(FrameSchedule::refreshInterval(rate), FrameSchedule::refreshInterval(60));
    }
    EXPECT_NEAR(pacingMs(FrameSchedule::refreshInterval(60)).count(), 16.667, 0.001);
    EXPECT_NEAR(pacingMs(FrameSchedule::refreshInterval(144)).count(), 6.944, 0.001);
}

// A small window of the application's engine (a panel's size) with the kit's busy indicator turning in it draws
// at most one and a half times its screen's refresh over two seconds' frames (the pacer lets swaps come an eighth
// of a refresh early at most; unpaced, Xvfb gave some 4600 frames a second, XWayland 780 and the offscreen
// platform 98), and an animator's turn takes its duration (unpaced on Xvfb, a second's turn was over in some 60
// ms). Counted after the pacer's wait, on the thread that swapped. A slow or loaded machine draws fewer frames and
// takes longer, which only passes more easily.
TEST(FramePacingTest, AWindowWithATurningBusyIndicatorDrawsAtItsScreensPace)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform());

    QQmlComponent component(&app.engine());
    component.setData(R"(
import QtQuick
import OrvixUI
Window {
    property alias turns: turn.running
    width: 120
    height: 60
    color: Theme.windowBackground
    OrvixBusyIndicator { running: true; width: 48; height: 48 }
    Rectangle {
        x: 60
        width: 40
        height: 40
        color: Theme.accent
        RotationAnimator on rotation { id: turn; running: false; from: 0; to: 360; duration: 1000 }
    }
}
)",
        QUrl(QStringLiteral("qrc:/frame-pacing-test.qml")));
    std::unique_ptr<QObject> scene(component.create());
    ASSERT_TRUE(scene) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(scene.get());
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));

    // Held by the connection too: the render thread may be inside it as the test ends.
    struct SwapTimes {
        QMutex lock;
        std::vector<PacingClock::time_point> times;
    };
    const auto swaps = std::make_shared<SwapTimes>();
    const QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [swaps] {
            const QMutexLocker locked(&swaps->lock);
            swaps->times.push_back(PacingClock::now());
        },
        Qt::DirectConnection);
    const auto stopCounting = qScopeGuard([&] { QObject::disconnect(counting); });
    const auto swapped = [&] {
        const QMutexLocker locked(&swaps->lock);
        return swaps->times.size();
    };

    const size_t frames = 121;
    ASSERT_TRUE(waitUntil([&] { return swapped() >= frames; })) << "the indicator drew " << swapped() << " frames";
    {
        const QMutexLocker locked(&swaps->lock);
        const double seconds = duration<double>(swaps->times[frames - 1] - swaps->times[0]).count();
        // The rate the pacer holds to, also for a screen that reports none.
        const double refresh
            = 1 / duration<double>(FrameSchedule::refreshInterval(window->screen()->refreshRate())).count();
        EXPECT_LE(double(frames - 1), 1.5 * refresh * seconds)
            << frames - 1 << " frames in " << seconds << " s on a screen of " << refresh << " Hz";
    }

    // The second's turn of an animator on the render thread, from its start to its end.
    const PacingClock::time_point started = PacingClock::now();
    scene->setProperty("turns", true);
    ASSERT_TRUE(waitUntil([&] { return !scene->property("turns").toBool(); }));
    EXPECT_GE(duration<double>(PacingClock::now() - started).count(), 0.8) << "a 1 s turn ended too soon";
}
