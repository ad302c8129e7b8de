/*
 * Merges two views of what is in front: a query weighs the focus source's answer against the
 * X-side monitor's when it is asked, and caches neither. applicationOf() turns the compositor's
 * raw identity into an application, and sameApplication() decides which of the two answers goes
 * out. Changes from both sources leave through the one applicationActivated signal.
 */
#include "WaylandActiveApplicationMonitor.h"

#include "constants/ApplicationIdentifiers.h"
#include "constants/DesktopApplicationAliases.h"

namespace orvix {

// The three references are kept, not owned, and must outlive this object.
WaylandActiveApplicationMonitor::WaylandActiveApplicationMonitor(ActiveApplicationMonitor& xwayland,
    const InstalledApplications& installed, FocusedWindowSource& focus, QObject* parent)
    : ActiveApplicationMonitor(parent)
    , m_xwayland(xwayland)
    , m_installed(installed)
    , m_focus(focus)
{
    connect(&xwayland, &ActiveApplicationMonitor::applicationActivated, this, [this](const auto& application) {
        // An X window's activation counts while the compositor names nothing else.
        if (!m_focus.focused())
            emit applicationActivated(application);
    });
    // Nothing compares the answer with the last one told, so moving between two windows of one
    // application can repeat the signal.
    connect(&focus, &FocusedWindowSource::focusChanged, this,
        [this] { emit applicationActivated(frontmostApplication()); });
}

RunningApplication WaylandActiveApplicationMonitor::applicationOf(
    const FocusedWindowIdentity& identity, const InstalledApplications& installed)
{
    // An empty string becomes no value, or two unnamed applications would compare as equal by
    // name.
    const auto text = [](const QString& value) { return value.isEmpty() ? std::nullopt : std::optional(value); };
    RunningApplication application{identity.processIdentifier, std::nullopt, text(identity.applicationClass)};
    // A Wayland window's class is its application id, which names it before the instance does (where KWin puts
    // the executable's name): it takes the first place of the two.
    WindowApplicationHints hints;
    // With class "org.example.Editor" and instance "editor", the lookup gets "org.example.Editor"
    // as its instance and "editor" as its class.
    hints.wmClassInstance = text(identity.applicationClass);
    hints.wmClassClass = text(identity.instanceName);
    if (const std::optional<QString> desktopId = desktopIdForWindow(hints, installed))
        application.bundleIdentifier = ApplicationIdentifiers::bundleIdentifierForDesktopId(*desktopId);
    return application;
}

std::optional<RunningApplication> WaylandActiveApplicationMonitor::frontmostApplication()
{
    const std::optional<FocusedWindowIdentity> focused = m_focus.focused();
    std::optional<RunningApplication> xwayland = m_xwayland.frontmostApplication();
    if (!focused)
        return xwayland;
    const RunningApplication named = applicationOf(*focused, m_installed);
    if (sameApplication(named, xwayland))
        return xwayland;
    return named;
}

// Either match is enough: "Firefox" and "firefox" agree by name even where the identifiers differ.
// Two missing identifiers do not count as a match.
bool WaylandActiveApplicationMonitor::sameApplication(
    const RunningApplication& named, const std::optional<RunningApplication>& xwayland)
{
    // An X window's class is its application id to the compositor.
    return xwayland
        && ((xwayland->bundleIdentifier && xwayland->bundleIdentifier == named.bundleIdentifier)
            || (xwayland->name && named.name && xwayland->name->compare(*named.name, Qt::CaseInsensitive) == 0));
}

std::optional<quint64> WaylandActiveApplicationMonitor::frontmostWindow()
{
    const std::optional<FocusedWindowIdentity> focused = m_focus.focused();
    if (!focused || focused->window == 0
        || sameApplication(applicationOf(*focused, m_installed), m_xwayland.frontmostApplication()))
        return m_xwayland.frontmostWindow();
    return focused->window;
}

std::optional<RunningApplication> WaylandActiveApplicationMonitor::application(qint64 pid)
{
    if (std::optional<RunningApplication> found = m_xwayland.application(pid))
        return found;
    // A process of 0 means the source does not know it, so application(0) must not match such a
    // window.
    if (const std::optional<FocusedWindowIdentity> focused = m_focus.focused();
        focused && focused->processIdentifier != 0 && focused->processIdentifier == pid)
        return applicationOf(*focused, m_installed);
    return std::nullopt;
}

} // namespace orvix
