#include "tray/UpdateAvailabilityManager.h"

#include "ApplicationUpdater.h"
#include "shell/LogCategories.h"

#include <QTimer>

namespace orvix {

UpdateAvailabilityManager::UpdateAvailabilityManager(ApplicationUpdater& updater, QObject* parent) : QObject(parent)
{
    // Findings are applied on the next turn of the event loop, whatever thread the updater reports on.
    connect(
        &updater, &ApplicationUpdater::foundValidUpdate, this,
        [this](const QString& version) { setAvailable(true, version); }, Qt::QueuedConnection);
    connect(
        &updater, &ApplicationUpdater::foundNoUpdate, this, [this] { setAvailable(false, std::nullopt); },
        Qt::QueuedConnection);
    connect(&updater, &ApplicationUpdater::finishedUpdateCycle, this, [](const QString& kind, const QString& error) {
        if (!error.isEmpty())
            appLog().error(QStringLiteral("Update check failed: %1 %2").arg(kind, error));
    });
}

void UpdateAvailabilityManager::setAvailable(bool available, std::optional<QString> version)
{
    if (m_isUpdateAvailable != available) {
        m_isUpdateAvailable = available;
        emit isUpdateAvailableChanged();
    }
    if (m_availableVersion != version) {
        m_availableVersion = std::move(version);
        emit availableVersionChanged();
    }
}

CheckForUpdatesViewModel::CheckForUpdatesViewModel(ApplicationUpdater& updater, QObject* parent)
    : QObject(parent)
    , m_updater(&updater)
    , m_canCheckForUpdates(updater.canCheckForUpdates())
{
    connect(&updater, &ApplicationUpdater::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        if (m_canCheckForUpdates == canCheck)
            return;
        m_canCheckForUpdates = canCheck;
        emit canCheckForUpdatesChanged();
    });
}

bool CheckForUpdatesViewModel::isUpdaterPresent() const
{
    return m_updater && m_updater->isPresent();
}

void CheckForUpdatesViewModel::checkForUpdates()
{
    if (m_updater && m_canCheckForUpdates)
        m_updater->checkForUpdates();
}

StartupUpdateCheck::StartupUpdateCheck(ApplicationUpdater& updater, int pauseMs, QObject* parent)
    : QObject(parent)
    , m_updater(&updater)
    , m_pauseMs(pauseMs)
{
}

void StartupUpdateCheck::start()
{
    m_attempts = 0;
    m_cancelled = false;
    attempt();
}

void StartupUpdateCheck::cancel()
{
    m_cancelled = true;
}

void StartupUpdateCheck::attempt()
{
    if (m_cancelled || !m_updater)
        return;
    if (!m_updater->isPresent()) {
        // Updates come from the package manager here: nothing to wait for, and nothing wrong.
        appLog().info(QStringLiteral("Startup update availability check skipped: no updater in this installation"));
        emit finished(false);
        return;
    }
    ++m_attempts;
    if (m_updater->canCheckForUpdates()) {
        appLog().info(QStringLiteral("Running startup update availability check"));
        m_updater->checkForUpdateInformation();
        emit finished(true);
        return;
    }
    QTimer::singleShot(m_pauseMs, this, [this] {
        if (m_cancelled)
            return;
        if (m_attempts == maxAttempts) {
            appLog().error(QStringLiteral("Startup update availability check skipped: the updater was not ready"));
            emit finished(false);
            return;
        }
        attempt();
    });
}

} // namespace orvix
