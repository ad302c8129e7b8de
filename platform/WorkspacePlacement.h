#pragma once

#include <QList>
#include <QWindow>

namespace orvix {

// Places a floating panel on every workspace (virtual desktop) of the session, so that it stays in view
// when the user switches. Where the window system has no such thing it does nothing.
class WorkspacePlacement {
public:
    virtual ~WorkspacePlacement() = default;
    // Call once the window has been shown.
    virtual void showOnAllWorkspaces(QWindow* window) = 0;
};

// Keeps the windows it was asked to place.
class FakeWorkspacePlacement final : public WorkspacePlacement {
public:
    QList<QWindow*> placed;
    void showOnAllWorkspaces(QWindow* window) override { placed << window; }
};

} // namespace orvix
