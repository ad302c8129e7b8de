#pragma once

#include "ActiveApplicationMonitor.h"

#include <memory>

class QSocketNotifier;

namespace orvix {

// Follows _NET_ACTIVE_WINDOW on the root window of an X display of its own (DISPLAY unless named): the
// window manager sets it whenever another window comes to the front. Without a window manager nothing
// changes it, and the window with the input focus counts as the one in front.
class X11ActiveApplicationMonitor final : public ActiveApplicationMonitor {
public:
    explicit X11ActiveApplicationMonitor(
        const InstalledApplications& installed, const QString& displayName = {}, QObject* parent = nullptr);
    ~X11ActiveApplicationMonitor() override;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> application(qint64 pid) override;
    QList<RunningApplication> runningApplications() override;
    // The active window, else the top-level window holding the input focus.
    std::optional<quint64> frontmostWindow() override;

private:
    void readEvents();
    // Posts a pass over events an X request read into Xlib's queue, when there are any.
    void takeQueuedEventsLater();
    std::optional<RunningApplication> readFrontmostApplication();
    std::optional<RunningApplication> findApplication(qint64 pid);
    std::optional<RunningApplication> identify(unsigned long window);

    struct Connection;
    const InstalledApplications& m_installed;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace orvix
