#pragma once

#include <QObject>

namespace orvix {

// Whether a compositing manager draws the desktop. Without one, a window's transparent pixels are not blended
// with what lies under it: they show as black. The overlays ask before they draw translucent (the confetti is
// skipped, the floating panels draw an opaque background of their own shape) and follow the changes, since a
// compositor can start and stop while the application runs.
class CompositingManagerWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CompositingManagerWatch() override = default;

    // True where the desktop cannot be asked (Wayland, whose compositor always composites).
    virtual bool isRunning() const = 0;

signals:
    void runningChanged(bool running);
};

// For tests: a compositor that runs until told otherwise.
class FakeCompositingManagerWatch final : public CompositingManagerWatch {
    Q_OBJECT
public:
    using CompositingManagerWatch::CompositingManagerWatch;

    bool isRunning() const override { return m_running; }
    void setRunning(bool running)
    {
        if (running == m_running)
            return;
        m_running = running;
        emit runningChanged(running);
    }

private:
    bool m_running = true;
};

} // namespace orvix
