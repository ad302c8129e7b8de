#pragma once

#include "FocusedWindowSource.h"
#include "InstalledApplications.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace orvix {

// An application with a window on the desktop. Its bundle identifier is the identifier the application
// knows it by (see ApplicationIdentifiers::bundleIdentifierForDesktopId).
struct RunningApplication {
    qint64 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> name;
    bool operator==(const RunningApplication&) const = default;
};

// What a window says about the application it belongs to.
struct WindowApplicationHints {
    std::optional<QString> gtkApplicationId = {};
    std::optional<QString> kdeDesktopFile = {};
    std::optional<QString> wmClassInstance = {};
    std::optional<QString> wmClassClass = {};
};

// The desktop id of a window's application: the one GTK or KDE names, else the window class whose desktop
// entry is installed (as given, then lower-cased), else the lower-cased class instance.
std::optional<QString> desktopIdForWindow(const WindowApplicationHints& hints, const InstalledApplications& installed);

// Follows which application is in front. Main thread only.
class ActiveApplicationMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The application of a process, as far as its windows tell; this process is the application itself.
    virtual std::optional<RunningApplication> application(qint64 pid) = 0;
    // The applications with a window the window manager lists, one entry per process, in its order; none
    // where the desktop does not tell (no window manager, Wayland).
    virtual QList<RunningApplication> runningApplications() = 0;
    // The top-level window in front, as the desktop numbers it: two windows of one application are two
    // targets. None where the desktop does not tell.
    virtual std::optional<quint64> frontmostWindow() { return std::nullopt; }
    // Who names the focused window on a Wayland desktop, and whether it answers; none on X11.
    virtual FocusedWindowSource* focusedWindowSource() { return nullptr; }

signals:
    // Another window came to the front; nothing when the desktop named no application for it.
    void applicationActivated(const std::optional<orvix::RunningApplication>& application);
};

class FakeActiveApplicationMonitor final : public ActiveApplicationMonitor {
public:
    using ActiveApplicationMonitor::ActiveApplicationMonitor;

    std::optional<RunningApplication> frontmost;
    QHash<qint64, RunningApplication> byPid;
    QList<RunningApplication> running;
    std::optional<quint64> frontWindow;
    FocusedWindowSource* focusSource = nullptr;

    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    FocusedWindowSource* focusedWindowSource() override { return focusSource; }
    std::optional<quint64> frontmostWindow() override { return frontWindow; }
    std::optional<RunningApplication> application(qint64 pid) override
    {
        if (byPid.contains(pid))
            return byPid.value(pid);
        return std::nullopt;
    }
    QList<RunningApplication> runningApplications() override { return running; }
    void activate(std::optional<RunningApplication> application)
    {
        frontmost = application;
        emit applicationActivated(application);
    }
};

} // namespace orvix
