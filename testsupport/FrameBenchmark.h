#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;

namespace orvix::test {

// From `startedAt` (nanoseconds on `clock`) to the first frame the window swaps once `ready` holds, in ms;
// negative when none came within the hang guard. A frame begun before `ready` held does not show the change and
// does not count.
double frameSwappedAfter(
    QQuickWindow* window, const QElapsedTimer& clock, qint64 startedAt, const std::function<bool()>& ready);
// The shown item of that objectName under `root` (itself included), if any.
QQuickItem* shownItemNamed(QQuickItem* root, const QString& name);

// What one run of a window showed, timed by the scene graph's own frame signals (each frame swapped).
struct FrameReport {
    // From show() to the first frame swapped; none when no frame came within the hang guard.
    std::optional<double> firstFrameMs;
    // The frames swapped while the interaction ran.
    int frames = 0;
    // The longest wait for a frame while the interaction ran, from its start: the longest interval between two
    // swaps (with a display's vertical sync, never below its refresh interval). None without a frame.
    std::optional<double> longestFrameMs;
    // One line for a benchmark's output.
    QString summary() const;
};

// A frame benchmark for a screen: opens a QML window (the root object of a QML file or a component, a Window
// as it is or an Item in a window of its own) on the session's display, reports its first-frame time, then runs a
// scripted interaction and reports the frames it took. Every interaction step sends its input, asks for a frame
// and waits for it to be swapped (within the hang guard), so the window is never idle during the run. Run it in
// the private desktop session (scripts/desktop-session), the engine's warnings collected for the test to check.
// Figures only: a test checks the report's shape, never its timing.
class FrameBenchmark {
public:
    // The file at `url` on an engine of its own.
    explicit FrameBenchmark(const QUrl& url);
    // A component the caller made (on an engine with the caller's imports and context).
    explicit FrameBenchmark(QQmlComponent& component);
    ~FrameBenchmark();
    FrameBenchmark(const FrameBenchmark&) = delete;
    FrameBenchmark& operator=(const FrameBenchmark&) = delete;

    // False, with the reason in warnings(), when the component did not make a window or an item.
    bool isLoaded() const { return m_window != nullptr; }
    QQuickWindow* window() const { return m_window; }
    // The item of that objectName under the window's content item, or null.
    QQuickItem* find(const QString& objectName) const;
    // The engine's warnings and the component's errors so far.
    QStringList warnings() const { return m_warnings; }

    // Shows the window (at `width` × `height` when given) and waits for its first frame; the report's
    // firstFrameMs. Call once, before run().
    std::optional<double> show(int width = 0, int height = 0);
    // Runs `interaction` (steps of this helper, or the caller's own, each waiting for its frame) and reports
    // its frames, with the first-frame time of show().
    FrameReport run(const std::function<void(FrameBenchmark&)>& interaction);

    // Interaction steps, each waiting for the frame that shows it; false when the item is missing or no frame
    // came within the hang guard.
    // `steps` turns of the mouse wheel over the item (a ListView, a Flickable), `notches` each (negative scrolls
    // down).
    bool scroll(const QString& objectName, int steps, int notches = -1);
    // Gives the field (a TextField, a TextArea, a TextInput) the focus and types `text` (Latin-1) key by key.
    bool type(const QString& objectName, const QString& text);
    // Asks for one frame and waits until it has been swapped.
    bool nextFrame();

private:
    void load(QQmlComponent& component);
    void adopt(QObject* created, QQmlEngine* engine);
    void noteFrameSwapped();
    int framesSwapped() const { return m_swapCount.load(); }

    QElapsedTimer m_clock;
    mutable QMutex m_lock;
    QList<qint64> m_swaps; // nanoseconds on m_clock, guarded by m_lock (swaps come from the render thread)
    std::atomic<int> m_swapCount = 0;
    std::optional<double> m_firstFrameMs;
    QStringList m_warnings;
    QMetaObject::Connection m_warningsConnection;
    std::unique_ptr<QQmlEngine> m_ownEngine;
    std::unique_ptr<QQmlComponent> m_ownComponent;
    // Destroyed first: no frame is swapped once it is gone.
    std::unique_ptr<QObject> m_root;
    std::unique_ptr<QQuickWindow> m_hostWindow; // the window made around an item
    QPointer<QQuickWindow> m_window;
};

} // namespace orvix::test
