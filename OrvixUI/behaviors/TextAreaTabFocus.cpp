/*
 * Takes Tab and Shift+Tab from a focused text area at the window and hands the focus to its
 * neighbour in the Tab chain.
 */
#include "behaviors/TextAreaTabFocus.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace orvix {

bool TextAreaTabFocus::movesFocusOnTab(const QQuickItem* item)
{
    return item && inheritsClassNamed(item, "QQuickTextEdit");
}

bool TextAreaTabFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (!window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    QQuickItem* area = window->activeFocusItem();
    if (!movesFocusOnTab(area))
        return false;
    // Shift+Tab may arrive as Backtab or as Tab with Shift held; both go backward.
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    QQuickItem* next = area->nextItemInFocusChain(forward);
    // With no other control to go to, the key is left to the area.
    if (!next || next == area)
        return false;
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace orvix
