#pragma once

#include "DesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <chrono>

namespace orvix {

// The desktop portal's settings (org.freedesktop.portal.Settings) over D-Bus: `color-scheme` of
// `org.freedesktop.appearance` and `enable-animations` of `org.gnome.desktop.interface`, read once without
// blocking the main thread, then followed through the portal's `SettingChanged` signal. Where no portal answers
// (none runs, or it has no such setting) the values stay at no preference and animations on.
class PortalDesktopAppearance final : public DesktopAppearance {
    Q_OBJECT
public:
    // How long the portal may take to answer a read (it may be started for it).
    static constexpr std::chrono::milliseconds readTimeout{25000};

    // `service` is the portal's name on the bus; a test serves a stand-in of its own.
    explicit PortalDesktopAppearance(QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = QStringLiteral("org.freedesktop.portal.Desktop"), QObject* parent = nullptr);
    ~PortalDesktopAppearance() override;

    ColorPreference colorPreference() const override { return m_preference; }
    bool animationsEnabled() const override { return m_animations; }
    // True once both first reads have their answer (or failed).
    bool hasRead() const { return m_pendingReads == 0; }

private slots:
    // SettingChanged(namespace, key, value), taken as the whole message: its value is a variant of any type.
    void settingChanged(const QDBusMessage& message);

private:
    void read(const QString& settingsNamespace, const QString& key);
    void apply(const QString& settingsNamespace, const QString& key, const QVariant& value);

    QDBusConnection m_bus;
    QString m_service;
    ColorPreference m_preference = ColorPreference::noPreference;
    bool m_animations = true;
    int m_pendingReads = 0;
    // What a `SettingChanged` told already: a first read answered after it does not take it back.
    bool m_preferenceSignalled = false;
    bool m_animationsSignalled = false;
};

} // namespace orvix
