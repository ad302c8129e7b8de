#pragma once

#include <QObject>
#include <QString>

namespace orvix {

// What the application needs of a self-updater: a readiness flag, a check the user starts and a quiet
// request for update information whose findings arrive as signals. Debian installs and updates Orvix
// through its package manager, so the production layer is `NoApplicationUpdater`, which says that no
// updater is present instead of pretending to check.
class ApplicationUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when this installation has no updater at all (updates come from the package manager).
    virtual bool isPresent() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdateInformation() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void foundValidUpdate(const QString& displayVersion);
    void foundNoUpdate();
    void finishedUpdateCycle(const QString& checkKind, const QString& errorDescription);
};

class NoApplicationUpdater final : public ApplicationUpdater {
    Q_OBJECT
public:
    using ApplicationUpdater::ApplicationUpdater;
    bool isPresent() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override { }
    void checkForUpdateInformation() override { }
};

// A scriptable updater for tests.
class FakeApplicationUpdater final : public ApplicationUpdater {
    Q_OBJECT
public:
    using ApplicationUpdater::ApplicationUpdater;
    bool isPresent() const override { return true; }
    bool canCheckForUpdates() const override { return ready; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdateInformation() override { ++informationRequests; }
    void setReady(bool value)
    {
        ready = value;
        emit canCheckForUpdatesChanged(value);
    }

    bool ready = false;
    int userChecks = 0;
    int informationRequests = 0;
};

} // namespace orvix
