#pragma once

#include "TestSupport.h"

#include <QObject>
#include <QQuickWindow>

#include <atomic>
#include <chrono>
#include <memory>

namespace orvix::test {

// Waits until the window has shown a frame laid out after this call: what was asked for so far (an item shown,
// moved, scrolled to) is then where the window's items say, on the screen as in their geometry. A newly shown or
// moved item keeps its old place until the layouts' polish at the start of the next frame, and the render thread
// may be drawing a frame already, laid out before, whose swap comes after the request. So a frame counts only when
// this thread has polished it after the call (`afterAnimating` follows the polish), the render thread has taken it
// in (`afterSynchronizing` after that polish) and swapped it. `update()` makes that frame drawn even when nothing
// changed. False when none came within `timeout` (the hang guard).
inline bool waitForLaidOutFrame(QQuickWindow* window, std::chrono::milliseconds timeout = hangGuard)
{
    enum Stage { asked, polished, synchronised, swapped };
    // Shared with the connections: a render thread's emission may still be running one as they go.
    const auto stage = std::make_shared<std::atomic<int>>(asked);
    const auto advance = [stage](int from) {
        return [stage, from] {
            int expected = from;
            stage->compare_exchange_strong(expected, from + 1);
        };
    };
    QObject context;
    QObject::connect(window, &QQuickWindow::afterAnimating, &context, advance(asked), Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterSynchronizing, &context, advance(polished), Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, advance(synchronised), Qt::DirectConnection);
    window->update();
    return waitUntil([&] { return stage->load() == swapped; }, timeout);
}

} // namespace orvix::test
