#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

class ApplicationUpdater;

// Turns the updater's findings into two observable properties: whether an update is waiting and which
// version. A failed update cycle is only logged; the properties keep the last completed result.
class UpdateAvailabilityManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(bool isUpdateAvailable READ isUpdateAvailable NOTIFY isUpdateAvailableChanged)
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY availableVersionChanged)
public:
    explicit UpdateAvailabilityManager(ApplicationUpdater& updater, QObject* parent = nullptr);

    bool isUpdateAvailable() const { return m_isUpdateAvailable; }
    std::optional<QString> availableVersion() const { return m_availableVersion; }
    QString availableVersionText() const { return m_availableVersion.value_or(QString()); }

signals:
    void isUpdateAvailableChanged();
    void availableVersionChanged();

private:
    void setAvailable(bool available, std::optional<QString> version);

    bool m_isUpdateAvailable = false;
    std::optional<QString> m_availableVersion;
};

// Mirrors the updater's readiness so that "Check for Updates…" is enabled only while a check can start.
class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool isUpdaterPresent READ isUpdaterPresent CONSTANT)
public:
    explicit CheckForUpdatesViewModel(ApplicationUpdater& updater, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool isUpdaterPresent() const;
    Q_INVOKABLE void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();

private:
    QPointer<ApplicationUpdater> m_updater;
    bool m_canCheckForUpdates = false;
};

// Asks for update information once the updater is ready: up to ten readiness tests, 0.5 s apart.
class StartupUpdateCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int maxAttempts = 10;
    static constexpr int pauseMs = 500;

    explicit StartupUpdateCheck(
        ApplicationUpdater& updater, int pauseMs = StartupUpdateCheck::pauseMs, QObject* parent = nullptr);
    void start();
    void cancel();
    int attempts() const { return m_attempts; }

signals:
    void finished(bool requested);

private:
    void attempt();

    QPointer<ApplicationUpdater> m_updater;
    int m_pauseMs;
    int m_attempts = 0;
    bool m_cancelled = false;
};

} // namespace orvix
