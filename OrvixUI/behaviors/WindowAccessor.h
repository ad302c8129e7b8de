#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

// A zero-size item that tells its owner which window hosts it, once per distinct window, so that the owner can
// set that window up. The report comes on a later turn of the event loop, never inside the change that put the
// item into a window: any number of moves and callback changes before that turn make one check, and the
// callback then set is the one called. Leaving a window reports nothing; coming back to the same window
// reports nothing; a new window is reported. An item destroyed before its turn reports nothing.
class WindowAccessor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    using Callback = std::function<void(QQuickWindow*)>;

    explicit WindowAccessor(QQuickItem* parent = nullptr);
    // The item's own destructor leaves its window after this one has run, and says so: nothing of this one may
    // answer then.
    ~WindowAccessor() override;

    // Replaces the callback and asks for a fresh check.
    void update(Callback callback);
    QQuickWindow* observedWindow() const { return m_observedWindow; }
    bool hasPendingCallback() const { return m_hasPendingCallback; }

signals:
    // The same report for QML, after the callback.
    void windowObserved(QQuickWindow* window);

private:
    void scheduleCallback();
    void reportWindowIfChanged();

    Callback m_callback;
    QPointer<QQuickWindow> m_observedWindow;
    bool m_hasPendingCallback = false;
};

} // namespace orvix
