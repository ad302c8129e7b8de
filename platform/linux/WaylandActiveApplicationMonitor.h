#pragma once

#include "ActiveApplicationMonitor.h"
#include "FocusedWindowSource.h"

#include <QStringList>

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
    // The compositor's window where it names one of another application than XWayland's, else XWayland's: two
    // native windows are two paste targets, as two X windows are.
    std::optional<quint64> frontmostWindow() override;
    FocusedWindowSource* focusedWindowSource() override { return &m_focus; }

    // The application a compositor's identity names, as the catalogue knows it.
    static RunningApplication applicationOf(
        const FocusedWindowIdentity& identity, const InstalledApplications& installed);

private:
    // Whether the compositor's window is XWayland's application (by identifier, or its class as XWayland's name).
    static bool sameApplication(const RunningApplication& named, const std::optional<RunningApplication>& xwayland);

    ActiveApplicationMonitor& m_xwayland;
    const InstalledApplications& m_installed;
    FocusedWindowSource& m_focus;
};

// The foreign toplevels' activated window (zwlr_foreign_toplevel_manager_v1) as a focused window source: its
// application id and the window, read when asked, and a change told by `activationChanged()`. Our own windows
// (`ownApplicationIds`, compared without case) name nothing here: XWayland's answer knows them as ours.
class ForeignToplevelFocus final : public FocusedWindowSource {
    Q_OBJECT
public:
    ForeignToplevelFocus(bool offered, std::function<QString()> activatedApplicationId,
        std::function<quint64()> activatedWindow = {}, QStringList ownApplicationIds = {}, QObject* parent = nullptr)
        : FocusedWindowSource(parent)
        , m_activatedApplicationId(std::move(activatedApplicationId))
        , m_activatedWindow(std::move(activatedWindow))
        , m_ownApplicationIds(std::move(ownApplicationIds))
    {
        setState(offered ? State::following : State::unavailable);
    }

    std::optional<FocusedWindowIdentity> focused() const override
    {
        const QString id = m_activatedApplicationId ? m_activatedApplicationId() : QString();
        if (state() != State::following || id.isEmpty() || m_ownApplicationIds.contains(id, Qt::CaseInsensitive))
            return std::nullopt;
        return FocusedWindowIdentity{id, {}, 0, m_activatedWindow ? m_activatedWindow() : 0};
    }
    // The compositor activated another window (WaylandConnection::activationChanged).
    void activationChanged() { emit focusChanged(); }

private:
    std::function<QString()> m_activatedApplicationId;
    std::function<quint64()> m_activatedWindow;
    QStringList m_ownApplicationIds;
};

} // namespace orvix
