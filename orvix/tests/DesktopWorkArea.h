#pragma once

#include "TestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QScreen>

#include <optional>

namespace orvix::test {

// Whether this test run has a desktop session of its own (ORVIX_PRIVATE_DESKTOP=1): only then may a test
// change the desktop itself, which every client of a shared session would see.
inline bool ownsDesktop()
{
    return qEnvironmentVariable("ORVIX_PRIVATE_DESKTOP") == u"1" && QGuiApplication::platformName() == u"xcb";
}

// Announces a work area on the root window as a window manager does for its panels (none: the whole
// screen), and waits until the screen reports it as its available area.
inline bool setDesktopWorkArea(const std::optional<QRect>& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QStringList arguments = area
        ? QStringList{"-root", "-f", "_NET_WORKAREA", "32cccc", "-set", "_NET_WORKAREA",
            QStringLiteral("%1, %2, %3, %4").arg(area->x()).arg(area->y()).arg(area->width()).arg(area->height())}
        : QStringList{"-root", "-remove", "_NET_WORKAREA"};
    if (QProcess::execute(QStringLiteral("xprop"), arguments) != 0)
        return false;
    const QRect expected = area.value_or(screen->geometry());
    return waitUntil([&] { return screen->availableGeometry() == expected; });
}

// A panel along the top of the screen for as long as it lives.
struct ScopedTopPanel {
    explicit ScopedTopPanel(int height)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        announced = setDesktopWorkArea(screen.adjusted(0, height, 0, 0));
    }
    ~ScopedTopPanel() { setDesktopWorkArea(std::nullopt); }
    bool announced = false;
};

} // namespace orvix::test
