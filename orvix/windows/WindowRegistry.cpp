/*
 * Finds windows by objectName in a list asked for at each lookup, and calls the registered factory
 * only when that finds none. Both ways of opening go through openWindow, which names a new window,
 * fits it to its screen, shows it and raises it; only openOrFocusWindow then requests activation.
 */
#include "windows/WindowRegistry.h"

#include "shell/LogCategories.h"
#include "windows/ScreenFitting.h"

#include <QGuiApplication>

namespace orvix {

void showWindowInItsState(QWindow& window)
{
    // Only the minimised bit is cleared: maximised plus minimised becomes maximised.
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.setVisible(true);
}

WindowRegistry::WindowRegistry(QObject* parent) : WindowRegistry([] { return QGuiApplication::allWindows(); }, parent)
{
}

WindowRegistry::WindowRegistry(WindowList windows, QObject* parent) : QObject(parent), m_windows(std::move(windows)) { }

void WindowRegistry::registerWindow(const QString& identifier, Factory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

QWindow* WindowRegistry::findWindow(const QString& identifier) const
{
    for (QWindow* window : m_windows()) {
        if (window->objectName() == identifier)
            return window;
    }
    return nullptr;
}

void WindowRegistry::openOrFocusWindow(const QString& identifier)
{
    if (QWindow* window = openWindow(identifier))
        window->requestActivate();
}

void WindowRegistry::openWithoutActivating(const QString& identifier)
{
    // A window already visible is left as it is, neither fitted again nor raised.
    if (QWindow* window = findWindow(identifier); window && window->isVisible())
        return;
    openWindow(identifier, true);
}

QWindow* WindowRegistry::openWindow(const QString& identifier, bool withoutActivating)
{
    QWindow* window = findWindow(identifier);
    if (!window) {
        const auto factory = m_factories.constFind(identifier);
        if (factory == m_factories.constEnd()) {
            windowLog().warning(QStringLiteral("No window is declared for ") + identifier);
            return nullptr;
        }
        window = (*factory)();
        if (!window)
            return nullptr;
        // Later lookups match on this name; a window left unnamed would be made again at the next
        // open.
        window->setObjectName(identifier);
        emit windowCreated(identifier, window);
    }
    // Has to be set before the window is shown, as it takes effect at that moment.
    if (withoutActivating)
        window->setProperty("_q_showWithoutActivating", true);
    // The screen may have changed while the window was hidden.
    keepWindowOnScreen(*window);
    showWindowInItsState(*window);
    window->raise();
    return window;
}

void WindowRegistry::closeOrHideWindow(const QString& identifier)
{
    if (QWindow* window = findWindow(identifier))
        window->hide();
}

} // namespace orvix
