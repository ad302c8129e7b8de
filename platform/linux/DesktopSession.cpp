#include "DesktopSession.h"

namespace orvix {

DesktopSession desktopSessionOf(const QProcessEnvironment& environment)
{
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).trimmed().toLower();
    if (type == QLatin1String("wayland"))
        return DesktopSession::wayland;
    if (type == QLatin1String("x11"))
        return DesktopSession::x11;
    return environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ? DesktopSession::x11
                                                                          : DesktopSession::wayland;
}

} // namespace orvix
