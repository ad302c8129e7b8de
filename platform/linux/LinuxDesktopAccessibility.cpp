// AT-SPI's headers pull in GLib, whose structures have members named "signals", a word Qt defines.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include "LinuxDesktopAccessibility.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace orvix {

namespace {

// A focused element deep in a large application is found by walking its visible tree; the walk stops
// after this many elements so that a huge document cannot stall the caller.
constexpr int maximumElementsVisited = 4000;

struct Unref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, Unref>;

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
    if (!set)
        return false;
    const bool result = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return result;
}

AccessiblePtr findFocused(AtspiAccessible* root, int& budget)
{
    if (--budget < 0)
        return nullptr;
    if (hasState(root, ATSPI_STATE_FOCUSED)) {
        g_object_ref(root);
        return AccessiblePtr(root);
    }
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(root, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    for (gint i = 0; i < count && budget >= 0; ++i) {
        AccessiblePtr child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING))
            continue;
        if (AccessiblePtr found = findFocused(child.get(), budget))
            return found;
    }
    return nullptr;
}

bool ensureAtspi()
{
    // atspi_init answers 0 the first time and 1 when it already ran; either is fine. 2 means the
    // accessibility bus cannot be reached, and any later AT-SPI call would then abort the process.
    static const bool ready = [] {
        const int result = atspi_init();
        return result == 0 || result == 1;
    }();
    return ready;
}

} // namespace

bool LinuxDesktopAccessibility::accessibilityBusEnabled()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    const QDBusReply<QDBusVariant> reply
        = properties.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
    return reply.isValid() && reply.value().variant().toBool();
}

bool LinuxDesktopAccessibility::isProcessTrusted()
{
    return accessibilityBusEnabled();
}

std::optional<qint64> LinuxDesktopAccessibility::frontmostApplicationPid()
{
    return x11ActiveWindowPid();
}

std::optional<DesktopAccessibility::FocusedElement> LinuxDesktopAccessibility::focusedElement(qint64 pid)
{
    if (!ensureAtspi())
        return std::nullopt;
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        AccessiblePtr application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!application)
            continue;
        GError* error = nullptr;
        const guint applicationPid = atspi_accessible_get_process_id(application.get(), &error);
        if (error) {
            g_error_free(error);
            continue;
        }
        if (qint64(applicationPid) != pid)
            continue;
        int budget = maximumElementsVisited;
        AccessiblePtr focused = findFocused(application.get(), budget);
        if (!focused)
            return std::nullopt;
        // A read-only text field reports both EDITABLE and READ_ONLY.
        const bool settable
            = hasState(focused.get(), ATSPI_STATE_EDITABLE) && !hasState(focused.get(), ATSPI_STATE_READ_ONLY);
        return FocusedElement{settable};
    }
    return std::nullopt;
}

} // namespace orvix
