#include "behaviors/ReturnKeyActivation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace orvix {

namespace {

bool isReturnKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

bool ReturnKeyActivation::activatesAsSpace(const QQuickItem* item)
{
    // The class first: only a button's own members are called, never those of a web view's item (see
    // inheritsClassNamed).
    return item && inheritsClassNamed(item, "QQuickAbstractButton") && item->isEnabled() && item->isVisible();
}

bool ReturnKeyActivation::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (!window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isReturnKey(key->key()))
        return false;
    if (type == QEvent::KeyRelease) {
        if (m_heldKey != key->key() || key->isAutoRepeat())
            return m_heldKey == key->key();
        m_heldKey = 0;
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(window, &release);
        return true;
    }
    // A held key's repeats are eaten: one press, one activation.
    if (key->isAutoRepeat())
        return m_heldKey == key->key();
    // A fresh press: a release lost on the way (the window lost the keyboard) holds nothing any more.
    m_heldKey = 0;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier || !activatesAsSpace(window->activeFocusItem()))
        return false;
    m_heldKey = key->key();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(window, &press);
    return true;
}

} // namespace orvix
