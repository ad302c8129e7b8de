/*
 * Turns the outcomes of background work into panel notifications, filtered by switches cached from
 * UserDefaults. The transcription results check their own switch and then pass through
 * showNotification(), which checks the general one, picks a panel type and queues the panel. The
 * error, info and warning calls skip that path and queue straight to the panel manager. The cached
 * switches change only when loadConfiguration() runs, so a changed setting has no effect here
 * until then.
 */
#include "notifications/NotificationManager.h"

#include "ZephraneAPIError.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/LogCategories.h"

#include <QTimer>

namespace orvix {

namespace {

bool switchOn(const UserDefaults& defaults, const char* key)
{
    const QVariant value = defaults.object(QLatin1StringView(key));
    // A missing key gives an invalid QVariant, so a switch that was never stored counts as on.
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

} // namespace

PanelNotificationType panelType(NotificationKind kind)
{
    // Indexed by the enumerator's value, so the rows must keep the order of NotificationKind; a
    // new kind needs its row at the same place.
    static constexpr PanelNotificationType table[] = {
        PanelNotificationType::error, // authentication
        PanelNotificationType::warning, // permission
        PanelNotificationType::success, // completion
        PanelNotificationType::error, // failure
    };
    return table[int(kind)];
}

NotificationManager::NotificationManager(UserDefaults& defaults, PanelNotificationManager& panels, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_panels(panels)
{
    loadConfiguration();
}

void NotificationManager::loadConfiguration()
{
    m_config.enabled = switchOn(m_defaults, "notificationsEnabled");
    m_config.showCompletionNotifications = switchOn(m_defaults, "showCompletionNotifications");
    m_config.showErrorNotifications = switchOn(m_defaults, "showErrorNotifications");
    m_config.panelNotificationConfiguration = PanelNotificationConfiguration(m_defaults);
    // Emitted on every load, even when no value differs, and during construction, before anyone
    // can have connected.
    emit notificationConfigChanged();
}

void NotificationManager::showNotification(const QString& title, const QString& message, NotificationKind kind)
{
    if (!m_config.enabled)
        return;
    PanelNotificationData data;
    data.type = panelType(kind);
    data.title = title;
    data.message = message;
    // The interval comes from the copy loaded here, and it is set explicitly so that the panel
    // does not fall back to its own default duration.
    data.duration = m_config.panelNotificationConfiguration.autoDismissInterval;
    // Shown on the main thread, in the order asked; the caller does not wait.
    QMetaObject::invokeMethod(
        this,
        [this, data] {
            m_panels.show(data);
            serviceLog().debug(QStringLiteral("✅ Panel notification shown: ") + data.title);
        },
        Qt::QueuedConnection);
}

void NotificationManager::showTranscriptionCompleted(qint64 wordCount, double duration)
{
    // The general switch is tested again in showNotification(); testing it here as well saves
    // building the text. For 3.27 seconds and 12 words the message reads "Transcription completed
    // in 3.3s with 12 words".
    if (!m_config.enabled || !m_config.showCompletionNotifications)
        return;
    showNotification(QStringLiteral("Transcription Completed!"),
        QStringLiteral("Transcription completed in %1s with %2 words")
            .arg(QString::asprintf("%.1f", duration))
            .arg(wordCount),
        NotificationKind::completion);
}

void NotificationManager::showTranscriptionFailed(std::exception_ptr error)
{
    if (!m_config.enabled || !m_config.showErrorNotifications)
        return;
    showNotification(QStringLiteral("Transcription Failed"),
        QStringLiteral("Transcription failed: ") + describeError(error), NotificationKind::failure);
}

void NotificationManager::showAuthenticationFailed(std::exception_ptr error)
{
    // Only the general switch applies here: turning off showErrorNotifications does not silence
    // authentication failures.
    showNotification(QStringLiteral("Authentication Failed"),
        QStringLiteral("Authentication failed: ") + describeError(error), NotificationKind::authentication);
}

void NotificationManager::showTranscriptionModeDisabled(const QString& modeName)
{
    showNotification(QStringLiteral("Transcription Mode Disabled"),
        QStringLiteral("Transcription mode '") + modeName + QStringLiteral("' is currently disabled"),
        NotificationKind::failure);
}

void NotificationManager::showError(const QString& title, const QString& message)
{
    // Strings are captured by value because the lambda runs after this call has returned. The
    // panel manager's own isEnabled and duplicate-title checks still apply.
    QMetaObject::invokeMethod(
        this, [this, title, message] { m_panels.showError(title, message); }, Qt::QueuedConnection);
}

void NotificationManager::showInfo(const QString& title, const QString& message)
{
    QMetaObject::invokeMethod(
        this, [this, title, message] { m_panels.showInfo(title, message); }, Qt::QueuedConnection);
}

void NotificationManager::showWarning(const QString& title, const QString& message)
{
    QMetaObject::invokeMethod(
        this, [this, title, message] { m_panels.showWarning(title, message); }, Qt::QueuedConnection);
}

} // namespace orvix
