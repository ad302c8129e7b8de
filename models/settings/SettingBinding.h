#pragma once

#include "settings/Settings.h"

#include <QObject>
#include <QVariant>

#include <functional>

namespace orvix {

// A settings key as one two-way property for a control: the control shows
// `value`, writes to it when the user changes it, and hears `valueChanged`
// whenever the key changes anywhere else. A toggle binds to a Bool key:
//     CheckBox { checked: binding.value; onToggled: binding.value = checked }
class SettingBinding : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString key READ key CONSTANT)

public:
    template <class T>
    static SettingBinding* make(Settings& settings, const SettingsKey<T>& key, QObject* parent = nullptr)
    {
        auto* binding = new SettingBinding(
            key.key(), [&settings, key] { return QVariant::fromValue(settings.value(key)); },
            [&settings, key](const QVariant& v) {
                QVariant converted = v;
                if (v.metaType() != QMetaType::fromType<T>() && !converted.convert(QMetaType::fromType<T>()))
                    return false;
                settings.setValue(key, converted.value<T>());
                return true;
            },
            parent);
        settings.observe(key, binding, [binding](const T&, const std::optional<T>&) { emit binding->valueChanged(); });
        return binding;
    }

    QString key() const { return m_key; }
    QVariant value() const { return m_read(); }

    // A value of the wrong type is refused and the control is told to show
    // the stored value again.
    void setValue(const QVariant& value);

signals:
    void valueChanged();

private:
    SettingBinding(
        QString key, std::function<QVariant()> read, std::function<bool(const QVariant&)> write, QObject* parent);

    QString m_key;
    std::function<QVariant()> m_read;
    std::function<bool(const QVariant&)> m_write;
};

} // namespace orvix
