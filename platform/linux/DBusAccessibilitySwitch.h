#pragma once

#include "AccessibilitySwitch.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>

namespace orvix {

// org.a11y.Status IsEnabled on the accessibility launcher's object (/org/a11y/bus) of the session bus, set and
// read as D-Bus properties. The launcher keeps the switch in the desktop's settings (GNOME's
// toolkit-accessibility, through dconf), where the next session finds it; AccessibilityStatusWatch follows its
// changes.
class DBusAccessibilitySwitch final : public AccessibilitySwitch {
public:
    static constexpr std::chrono::milliseconds answerTimeout{1000};

    // `service` owns the status object; a test names a stand-in of its own.
    explicit DBusAccessibilitySwitch(
        QDBusConnection bus = QDBusConnection::sessionBus(), QString service = QStringLiteral("org.a11y.Bus"));

    QCoro::Task<std::optional<bool>> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool enabled) override;

private:
    QDBusConnection m_bus;
    QString m_service;
};

} // namespace orvix
