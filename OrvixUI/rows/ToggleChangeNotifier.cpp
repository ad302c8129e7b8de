/*
 * Stores the toggle's value and emits valueChanged for each new one, followed by change once
 * creation is complete.
 */
#include "rows/ToggleChangeNotifier.h"

namespace orvix {

ToggleChangeNotifier::ToggleChangeNotifier(QObject* parent) : QObject(parent) { }

void ToggleChangeNotifier::setValue(bool value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit valueChanged();
    if (m_complete)
        emit change(value);
}

} // namespace orvix
