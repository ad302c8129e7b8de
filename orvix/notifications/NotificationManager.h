#pragma once

#include "notifications/PanelNotificationManager.h"

#include <QObject>
#include <QString>

#include <exception>

namespace orvix {

class UserDefaults;

// The user's switches for in-app notifications.
struct NotificationConfig {
    bool enabled = true;
    bool showCompletionNotifications = true;
    bool showErrorNotifications = true;
    PanelNotificationConfiguration panelNotificationConfiguration;
};

enum class NotificationKind { authentication, permission, completion, failure };
PanelNotificationType panelType(NotificationKind kind);

// Tells the user about the outcome of background work as in-app panels, after the user's switches.
class NotificationManager : public QObject {
    Q_OBJECT
public:
    NotificationManager(UserDefaults& defaults, PanelNotificationManager& panels, QObject* parent = nullptr);

    const NotificationConfig& notificationConfig() const { return m_config; }
    // Reads the switches again ("notificationsEnabled", "showCompletionNotifications",
    // "showErrorNotifications"; anything but a Boolean counts as on) and the panel configuration.
    void loadConfiguration();

    void showNotification(const QString& title, const QString& message, NotificationKind kind);
    void showTranscriptionCompleted(qint64 wordCount, double duration);
    void showTranscriptionFailed(std::exception_ptr error);
    void showAuthenticationFailed(std::exception_ptr error);
    void showTranscriptionModeDisabled(const QString& modeName);
    // These three ignore the switches.
    void showError(const QString& title, const QString& message);
    void showInfo(const QString& title, const QString& message);
    void showWarning(const QString& title, const QString& message);

signals:
    void notificationConfigChanged();

private:
    UserDefaults& m_defaults;
    PanelNotificationManager& m_panels;
    NotificationConfig m_config;
};

} // namespace orvix
