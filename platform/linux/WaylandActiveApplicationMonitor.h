#pragma once

#include "ActiveApplicationMonitor.h"
#include "FocusedWindowSource.h"

#include <functional>

namespace orvix {

// The application in front in a Wayland session: the window the compositor names as focused (KWin's script on
// KDE Plasma, the foreign toplevels elsewhere), else XWayland's answer, which knows X applications alone. Where
// the compositor names the same application XWayland does (by identifier, or its class as XWayland's name),
// XWayland's fuller answer (its process, its GTK or KDE id, our own windows as ours) is kept. The running applications
// and windows stay XWayland's.
class WaylandActiveApplicationMonitor final : public ActiveApplicationMonitor {
    Q_OBJECT
public:
    WaylandActiveApplicationMonitor(ActiveApplicationMonitor& xwayland, const InstalledApplications& installed,
        FocusedWindowSource& focus, QObject* parent = nullptr);

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> application(qint64 pid) override;
    QList<RunningApplication> runningApplications() override { return m_xwayland.runningApplications(); }
    std::optional<quint64> frontmostWindow() override { return m_xwayland.frontmostWindow(); }
    FocusedWindowSource* focusedWindowSource() override { return &m_focus; }

    // The application a compositor's identity names, as the catalogue knows it.
    static RunningApplication applicationOf(
        const FocusedWindowIdentity& identity, const InstalledApplications& installed);

private:
    ActiveApplicationMonitor& m_xwayland;
    const InstalledApplications& m_installed;
    FocusedWindowSource& m_focus;
};

// The foreign toplevels' activated window (zwlr_foreign_toplevel_manager_v1) as a focused window source: its
// application id alone, read when asked.
class ForeignToplevelFocus final : public FocusedWindowSource {
    Q_OBJECT
public:
    ForeignToplevelFocus(bool offered, std::function<QString()> activatedApplicationId, QObject* parent = nullptr)
        : FocusedWindowSource(parent)
        , m_activatedApplicationId(std::move(activatedApplicationId))
    {
        setState(offered ? State::following : State::unavailable);
    }

    std::optional<FocusedWindowIdentity> focused() const override
    {
        const QString id = m_activatedApplicationId ? m_activatedApplicationId() : QString();
        if (state() != State::following || id.isEmpty())
            return std::nullopt;
        return FocusedWindowIdentity{id, {}, 0};
    }

private:
    std::function<QString()> m_activatedApplicationId;
};

} // namespace orvix
