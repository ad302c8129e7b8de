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
    // Leaves the window's title bar without text. Qt names an untitled window after the application; a
    // panel whose title is deliberately empty must not show that. Where there is no title bar, nothing.
    virtual void showWithoutTitle(QWindow* window) { (void)window; }
};

// Keeps the windows it was asked to place.
class FakeWorkspacePlacement final : public WorkspacePlacement {
public:
    QList<QWindow*> placed;
    QList<QWindow*> untitled;
    void showOnAllWorkspaces(QWindow* window) override { placed << window; }
    void showWithoutTitle(QWindow* window) override { untitled << window; }
};

} // namespace orvix
