#include "LaidOutFrame.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace orvix;

namespace {

// Holds the render thread in the frames the test asks for, and notes which layout each swapped frame showed: the
// second square's place as the frame was taken in from this thread.
struct RenderThreadGate {
    struct Shared {
        // The frames still to hold, each until the test lets it go; with `untilNextTurn`, the next held one lets
        // itself go once this thread has turned its event loop again after it was held.
        std::atomic<int> holdFrames = 0;
        std::atomic<bool> untilNextTurn = false;
        std::atomic<bool> holding = false;
        QSemaphore release;
        QSemaphore swappedOnce;
        std::atomic<Qt::HANDLE> swappingThread = nullptr;
        std::atomic<double> synchronisedX = -1;
        std::atomic<double> swappedX = -1;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QObject context;

    RenderThreadGate(QQuickWindow* window, QQuickItem* second)
    {
        const auto s = shared;
        QObject* turns = &context;
        QObject::connect(
            window, &QQuickWindow::beforeRendering, &context,
            [s, turns] {
                if (s->holdFrames.load() == 0)
                    return;
                --s->holdFrames;
                s->holding = true;
                if (s->untilNextTurn.exchange(false)) {
                    // A timer started from a posted call fires in a later turn of the loop than the call.
                    QMetaObject::invokeMethod(
                        turns, [s, turns] { QTimer::singleShot(0, turns, [s] { s->release.release(); }); },
                        Qt::QueuedConnection);
                }
                // A hang guard: the frame is let go as soon as the test is done with it.
                s->release.tryAcquire(1, int(test::hangGuard.count()));
                s->holding = false;
            },
            Qt::DirectConnection);
        // This thread is blocked while the render thread takes a frame in: the item is read as the frame has it.
        QObject::connect(
            window, &QQuickWindow::afterSynchronizing, &context, [s, second] { s->synchronisedX = second->x(); },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &context,
            [s] {
                s->swappingThread = QThread::currentThreadId();
                s->swappedX = s->synchronisedX.load();
                s->swappedOnce.release();
            },
            Qt::DirectConnection);
    }
    ~RenderThreadGate()
    {
        shared->holdFrames = 0;
        if (shared->holding)
            shared->release.release();
    }
    RenderThreadGate(const RenderThreadGate&) = delete;
    RenderThreadGate& operator=(const RenderThreadGate&) = delete;
};

} // namespace

// The wait must not end on the swap of a frame the render thread was drawing already when the layout changed:
// that frame was laid out before, and so is what a click or a reading of a place would act on.
TEST(LaidOutFrameTest, AFrameDrawnWhenTheLayoutChangedDoesNotCount)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
Row {
    Rectangle { objectName: "first"; width: 50; height: 20; color: "red"; visible: false }
    Rectangle { objectName: "second"; width: 50; height: 20; color: "blue" }
}
)",
        200, 100);
    ASSERT_TRUE(root);
    QQuickItem* first = qml.find(QStringLiteral("first"));
    QQuickItem* second = qml.find(QStringLiteral("second"));
    QQuickWindow* window = qml.window();
    ASSERT_TRUE(test::waitUntil([&] { return window->isExposed(); }));
    RenderThreadGate gate(window, second);
    ASSERT_TRUE(test::waitForLaidOutFrame(window));
    ASSERT_EQ(gate.shared->swappedX.load(), 0.0);
    if (gate.shared->swappingThread.load() == QThread::currentThreadId())
        GTEST_SKIP() << "frames are drawn on this thread here: none can be in flight while it runs";

    // The render thread held inside a frame laid out before the change.
    gate.shared->holdFrames = 1;
    window->update();
    ASSERT_TRUE(test::waitUntil([&] { return gate.shared->holding.load(); }));
    first->setVisible(true);
    // The old frame swapped first, while the wait is under way and before this thread polishes again; the frame
    // laid out after the change is held in its turn until the loop has turned once more (a wait that ended on the
    // old frame's swap has returned by then).
    gate.shared->holdFrames = 1;
    gate.shared->untilNextTurn = true;
    QObject releaser;
    QMetaObject::invokeMethod(
        &releaser,
        [s = gate.shared] {
            s->swappedOnce.tryAcquire(s->swappedOnce.available());
            s->release.release();
            s->swappedOnce.tryAcquire(1, int(test::hangGuard.count()));
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(test::waitForLaidOutFrame(window));

    EXPECT_EQ(second->x(), 50.0) << "the layout was not done when the wait ended";
    EXPECT_EQ(gate.shared->swappedX.load(), 50.0) << "the frame swapped last showed the old layout";
}
