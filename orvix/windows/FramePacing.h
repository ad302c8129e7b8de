#pragma once

#include <QObject>

#include <chrono>
#include <optional>

class QQuickWindow;

namespace orvix {

// When a window's next frame may follow the one just swapped. Qt Quick takes a swap that waits for the display's
// refresh as its pace: its render thread makes the next frame as soon as the swap returns and steps the animators
// that run there (a `RotationAnimator`) by one refresh each. An X server without a GPU (Xvfb, XWayland over a
// software renderer, a virtual machine's) returns at once, so a turning busy indicator drew some 3000 frames a
// second on two cores, the animator running as many times too fast. A swap that returned early waits for the
// refresh it would have waited for; one that returned at its refresh, or nearly (within an eighth of one: a screen
// that says 60 Hz for 59.94), waits for nothing, so a display that paces its swaps is never slowed nor made to miss
// one.
class FrameSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // How long to wait after a swap that returned at `now`, on a display refreshing every `refreshInterval`.
    Clock::duration waitAfterSwap(Clock::time_point now, Clock::duration refreshInterval);
    // The refresh interval of a screen that reports `refreshRate` (Hz): a rate no display has (none, or one
    // outside 20–1000 Hz) is taken for 60 Hz.
    static Clock::duration refreshInterval(double refreshRate);

private:
    // When the next swap is due.
    std::optional<Clock::time_point> m_due;
};

// Paces every Qt Quick window of the application to its screen's refresh (FrameSchedule) while it lives: an
// application event filter gives each window, as its surface is made, a pacer that waits after its swaps on the
// thread that swapped (the render thread, or the main thread where Qt renders there: the software and basic
// loops, which a timer drives at some 200 frames a second). Windows paced keep their pacers.
class FramePacing final : public QObject {
    Q_OBJECT
public:
    explicit FramePacing(QObject* parent = nullptr);
    ~FramePacing() override;

    // Gives `window` its pacer, once.
    static void pace(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace orvix
