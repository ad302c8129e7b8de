/*
 * Looks up displays through a shared ScreenProvider and turns the pointer's position into change
 * signals. The constructor takes a first look; startTracking then repeats it from a timer until
 * stopTracking destroys that timer. Each look goes through updateCurrentScreen, which compares the
 * display it finds with the stored one and signals the differences. The toast and presentation
 * lookups ask the provider anew and neither read nor change that stored state.
 */
#include "windows/MouseTrackingManager.h"

#include "logging/AppLogger.h"

namespace orvix {

namespace {

const Logger& mouseTrackingLog()
{
    static const Logger logger(QStringLiteral("MouseTracking"));
    return logger;
}

QString describeFrame(const QRectF& frame)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

} // namespace

QString ScreenPosition::name() const
{
    switch (kind) {
    case Kind::custom:
        return QStringLiteral("custom");
    case Kind::topRight:
        return QStringLiteral("topRight");
    case Kind::topLeft:
        return QStringLiteral("topLeft");
    case Kind::bottomRight:
        return QStringLiteral("bottomRight");
    case Kind::bottomLeft:
        return QStringLiteral("bottomLeft");
    case Kind::topCenter:
        return QStringLiteral("topCenter");
    case Kind::bottomCenter:
        return QStringLiteral("bottomCenter");
    case Kind::center:
        return QStringLiteral("center");
    }
    return {};
}

MouseTrackingManager::MouseTrackingManager(std::shared_ptr<ScreenProvider> screens, QObject* parent)
    : QObject(parent)
    , m_screens(std::move(screens))
{
    m_currentScreen = m_screens->mainDisplay();
    // When this look finds a display it also fills m_lastKnownScreen, so startTracking later
    // announces one only if it differs from the display found here.
    updateCurrentScreen();
}

void MouseTrackingManager::startTracking()
{
    if (m_isTracking)
        return;
    mouseTrackingLog().info(QStringLiteral("🖱️ Starting mouse tracking for multi-display support"));
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(updateIntervalMs);
    connect(m_timer.get(), &QTimer::timeout, this, &MouseTrackingManager::updateCurrentScreen);
    m_timer->start();
    m_isTracking = true;
    emit isTrackingChanged();
    // The timer first fires after a full interval of 500 ms; looking now spares listeners that
    // wait.
    updateCurrentScreen();
}

void MouseTrackingManager::stopTracking()
{
    if (!m_isTracking && !m_timer)
        return;
    mouseTrackingLog().info(QStringLiteral("🛑 Stopping mouse tracking"));
    // Destroying the timer also ends its connection, so no more looks come from it.
    m_timer.reset();
    if (std::exchange(m_isTracking, false))
        emit isTrackingChanged();
}

std::optional<DisplayInfo> MouseTrackingManager::screenUnderMouse()
{
    const QPointF location = m_screens->pointerLocation();
    for (const DisplayInfo& display : m_screens->displays()) {
        // The first match wins where frames overlap; a pointer in a gap between displays falls
        // through to the main one.
        if (display.contains(location))
            return display;
    }
    return m_screens->mainDisplay();
}

std::optional<DisplayInfo> MouseTrackingManager::screenForToast()
{
    if (std::optional<DisplayInfo> main = m_screens->mainDisplay()) {
        mouseTrackingLog().debug(
            QStringLiteral("🎯 Using main screen for toast: frame=%1").arg(describeFrame(main->frame)));
        return main;
    }
    const QList<DisplayInfo> displays = m_screens->displays();
    if (!displays.isEmpty()) {
        mouseTrackingLog().debug(
            QStringLiteral("🖥️ Fallback to first screen: frame=%1").arg(describeFrame(displays.first().frame)));
        return displays.first();
    }
    mouseTrackingLog().debug(QStringLiteral("⚠️ No screens available"));
    return std::nullopt;
}

std::optional<DisplayInfo> MouseTrackingManager::preferredPresentationScreen()
{
    if (std::optional<DisplayInfo> display = screenForToast())
        return display;
    if (std::optional<DisplayInfo> main = m_screens->mainDisplay())
        return main;
    const QList<DisplayInfo> displays = m_screens->displays();
    if (!displays.isEmpty())
        return displays.first();
    return std::nullopt;
}

void MouseTrackingManager::updateCurrentScreen()
{
    const QPointF location = m_screens->pointerLocation();
    const std::optional<DisplayInfo> display = screenUnderMouse();
    // Handled before the display, so a move within one display is still reported although the
    // function then returns early.
    if (location != m_mouseLocation) {
        m_mouseLocation = location;
        emit mouseLocationChanged();
    }
    // Without a display both stored screens keep their values, so the same one coming back is not
    // announced again.
    if (!display)
        return;
    if (m_lastKnownScreen && *m_lastKnownScreen == *display)
        return;
    mouseTrackingLog().info(QStringLiteral("🖥️ Mouse moved to different screen: %1").arg(display->name));
    // The two stored screens can differ: during construction m_currentScreen may already hold the
    // main display while m_lastKnownScreen is empty. A pointer on that display gives false here,
    // and only screenDidChange goes out.
    const bool changed = !m_currentScreen || !(*m_currentScreen == *display);
    m_currentScreen = display;
    m_lastKnownScreen = display;
    if (changed)
        emit currentScreenChanged();
    emit screenDidChange(*display);
}

} // namespace orvix
