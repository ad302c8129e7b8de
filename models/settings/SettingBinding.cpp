/*
 * Passes a control's writes to the stored functions, skipping those that would change nothing.
 */
#include "settings/SettingBinding.h"

namespace orvix {

SettingBinding::SettingBinding(
    QString key, std::function<QVariant()> read, std::function<bool(const QVariant&)> write, QObject* parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_read(std::move(read))
    , m_write(std::move(write))
{
}

void SettingBinding::setValue(const QVariant& value)
{
    if (value == m_read())
        return;
    // A successful write needs no signal here: the observer registered in make() emits it.
    if (!m_write(value))
        emit valueChanged();
}

} // namespace orvix
