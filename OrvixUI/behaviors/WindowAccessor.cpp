/*
 * Watches for changes of the item's window and reports each new one through a single queued check.
 */
#include "behaviors/WindowAccessor.h"

namespace orvix {

WindowAccessor::WindowAccessor(QQuickItem* parent) : QQuickItem(parent)
{
    setSize({0, 0});
    connect(this, &QQuickItem::windowChanged, this, [this] { scheduleCallback(); });
}

WindowAccessor::~WindowAccessor()
{
    disconnect(this, &QQuickItem::windowChanged, this, nullptr);
}

void WindowAccessor::update(Callback callback)
{
    m_callback = std::move(callback);
    scheduleCallback();
}

void WindowAccessor::scheduleCallback()
{
    if (m_hasPendingCallback)
        return;
    m_hasPendingCallback = true;
    // Queued on this item: a destroyed item's check never runs.
    QMetaObject::invokeMethod(this, &WindowAccessor::reportWindowIfChanged, Qt::QueuedConnection);
}

void WindowAccessor::reportWindowIfChanged()
{
    // Cleared before the callback runs, so that an update() made from inside it can queue another
    // check.
    m_hasPendingCallback = false;
    QQuickWindow* current = window();
    if (!current || current == m_observedWindow)
        return;
    // Kept when the item leaves its window, which is why a return to it is not news.
    m_observedWindow = current;
    if (m_callback)
        m_callback(current);
    emit windowObserved(current);
}

} // namespace orvix
