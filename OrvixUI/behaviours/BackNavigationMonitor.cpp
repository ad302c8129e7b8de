/*
 * Watches one window for the back shortcuts and the configured extra mouse buttons, and runs an
 * action for each match. The setters lead to reconcile(), which decides whether the window should
 * be monitored and installs or removes the event filter to suit. Events then pass through
 * eventFilter() to match(), and a match queues fire(), which calls the action and then emits the
 * signal. The set of swallowed buttons links a consumed press to the events that follow it, and
 * remove() empties it.
 */
#include "behaviours/BackNavigationMonitor.h"

#include "logging/AppLogger.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

#include <algorithm>
#include <bit>

namespace orvix {

namespace {

const Logger& backMouseLog()
{
    static const Logger logger(QStringLiteral("BackMouseButtonModifier"));
    return logger;
}

} // namespace

BackNavigationMonitor::BackNavigationMonitor(QObject* parent) : QObject(parent) { }

BackNavigationMonitor::~BackNavigationMonitor()
{
    remove();
}

std::optional<int> BackNavigationMonitor::buttonNumber(Qt::MouseButton button)
{
    const quint32 bits = quint32(button);
    // Qt numbers the buttons by bit from the left one: middle is bit 2, back bit 3, forward bit 4, the same
    // numbers the global input events give the extra buttons.
    if (bits < quint32(Qt::MiddleButton) || std::popcount(bits) != 1)
        return std::nullopt;
    // The back button is 0x8, a single bit with three zeros below it, hence 3. Left (1), right (2)
    // and no button (0) were turned away above.
    return std::countr_zero(bits);
}

BackNavigationMonitor::Match BackNavigationMonitor::match(
    const QEvent* event, const MouseButtonPressConfiguration& configuration)
{
    const Decision decision = configuration.consumeEvent ? Decision::consume : Decision::passThrough;
    // An empty button set switches off the keyboard shortcuts too, not just the mouse.
    if (configuration.buttonNumbers.isEmpty())
        return {};
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The keypad flag tells where a key sits, not what is held with it, so it must not spoil
        // the comparison.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_BracketLeft && modifiers == Qt::ControlModifier
            && !(key->nativeModifiers() & nativeLockMask))
            return {decision, QStringLiteral("standard back shortcut")};
        // The platform's own bindings for Back count beside Ctrl+[.
        if (key->matches(QKeySequence::Back))
            return {decision, QStringLiteral("standard back shortcut")};
        return {};
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const std::optional<int> number = buttonNumber(mouse->button());
        if (!number)
            return {};
        // Left and right clicks have no number and returned above, so ordinary clicking does not
        // fill the log.
        if (!configuration.buttonNumbers.contains(*number)) {
            backMouseLog().debug(QStringLiteral("Ignoring button %1; not in configured back button set").arg(*number));
            return {};
        }
        return {decision, QStringLiteral("button %1").arg(*number)};
    }
    return {};
}

void BackNavigationMonitor::setConfiguration(const MouseButtonPressConfiguration& configuration)
{
    if (configuration == m_configuration)
        return;
    m_configuration = configuration;
    emit configurationChanged();
    // A new configuration starts afresh; the filter object is the same, so nothing of the old one lingers.
    remove();
    // After remove() no window is monitored, so this installs the filter again where the
    // conditions hold; otherwise it would find the same window and return early.
    reconcile();
}

QList<int> BackNavigationMonitor::buttonNumbers() const
{
    QList<int> numbers = m_configuration.buttonNumbers.values();
    // A set has no order of its own; sorting gives QML and the log a steady list.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

void BackNavigationMonitor::setButtonNumbers(const QList<int>& numbers)
{
    // Duplicates collapse in the set: 4, 3, 3 reads back as 3, 4.
    setConfiguration({QSet<int>(numbers.begin(), numbers.end()), m_configuration.consumeEvent});
}

void BackNavigationMonitor::setConsumeEvent(bool consume)
{
    setConfiguration({m_configuration.buttonNumbers, consume});
}

void BackNavigationMonitor::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    reconcile();
}

void BackNavigationMonitor::setWindow(QWindow* window)
{
    if (window == m_window)
        return;
    // The former window's visibility must no longer drive this monitor.
    if (m_visibility)
        disconnect(m_visibility);
    m_window = window;
    // A window that closes or hides ends the monitor at once, so no later click is swallowed for a screen gone;
    // shown again, it gets the monitor back.
    if (window)
        m_visibility = connect(window, &QWindow::visibleChanged, this, &BackNavigationMonitor::reconcile);
    emit windowChanged();
    remove();
    reconcile();
}

void BackNavigationMonitor::reconcile()
{
    // All four must hold: active, at least one button, a window still alive, and that window
    // visible. This is the one place that decides it, so callers need only change their field and
    // call.
    QWindow* wanted = m_active && !m_configuration.buttonNumbers.isEmpty() && m_window && m_window->isVisible()
        ? m_window.data()
        : nullptr;
    // Already as wanted: the filter stays, and so do the buttons whose release is still awaited.
    if (wanted == m_monitoredWindow)
        return;
    remove();
    if (wanted)
        install(wanted);
}

void BackNavigationMonitor::install(QWindow* window)
{
    QStringList numbers;
    for (int number : buttonNumbers())
        numbers << QString::number(number);
    backMouseLog().debug(QStringLiteral("Starting back mouse monitor for buttons: %1, consumeEvent: %2")
                             .arg(numbers.join(QLatin1Char(',')),
                                 m_configuration.consumeEvent ? QStringLiteral("1") : QStringLiteral("0")));
    backMouseLog().debug(QStringLiteral("Registering local back-navigation monitor"));
    window->installEventFilter(this);
    // Set before the signal, so that its handlers see the new state.
    m_monitoredWindow = window;
    emit monitoringChanged();
}

void BackNavigationMonitor::remove()
{
    // Cleared ahead of the early return, so no button stays marked even when the monitored window
    // is already gone.
    m_swallowedButtons.clear();
    if (!m_monitoredWindow)
        return;
    backMouseLog().debug(QStringLiteral("Removing local back-navigation monitor"));
    m_monitoredWindow->removeEventFilter(this);
    m_monitoredWindow = nullptr;
    emit monitoringChanged();
}

bool BackNavigationMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_monitoredWindow)
        return false;
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) {
        // The rest of a swallowed click is swallowed with it.
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const std::optional<int> number = buttonNumber(mouse->button());
        if (number && m_swallowedButtons.contains(*number)) {
            // Only the release forgets the button: at a window, a double click's event comes
            // between the second press and its release, and both have to be swallowed.
            if (event->type() == QEvent::MouseButtonRelease)
                m_swallowedButtons.remove(*number);
            return true;
        }
        return false;
    }
    const Match found = match(event, m_configuration);
    if (found.decision == Decision::none)
        return false;
    const bool consume = found.decision == Decision::consume;
    backMouseLog().debug(QStringLiteral("Matched %1; decision: %2")
                             .arg(found.trigger, consume ? QStringLiteral("consume") : QStringLiteral("passThrough")));
    // Only a consumed mouse press is remembered. After a passed-through press the window gets the
    // release as well, and a key has no button to remember.
    if (consume && event->type() == QEvent::MouseButtonPress)
        if (const std::optional<int> number = buttonNumber(static_cast<const QMouseEvent*>(event)->button()))
            m_swallowedButtons.insert(*number);
    // Queued so that the action runs after this event has been dealt with: it may hide or close
    // the very window that is delivering it. A monitor destroyed before then fires nothing.
    QMetaObject::invokeMethod(this, &BackNavigationMonitor::fire, Qt::QueuedConnection);
    // True keeps the event from the window; in pass-through mode the window handles it and the
    // action still runs.
    return consume;
}

void BackNavigationMonitor::fire()
{
    backMouseLog().debug(QStringLiteral("Invoking back mouse action"));
    // The action is optional; the signal is emitted with or without one.
    if (m_action)
        m_action();
    emit triggered();
}

} // namespace orvix
