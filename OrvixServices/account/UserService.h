#pragma once

#include "SharedInstance.h"
#include "account/UserProfile.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace orvix {

class APIAuthService;
class ClientSecretService;
class OrvixAPIClientAPI;
class Settings;

// What registering with the backend needs. Without a client, or with a client that has no backend
// configured, registration sends nothing and fails.
struct UserServerRegistration {
    ClientSecretService* clientSecretService = nullptr;
    APIAuthService* apiAuthService = nullptr;
    OrvixAPIClientAPI* apiClient = nullptr;
    // Waits a backoff; a wait cancelled early just returns. By default a timer.
    std::function<QCoro::Task<>(std::chrono::nanoseconds)> sleep = {};
    // Drawn uniformly from [-0.25, 0.25] for each backoff. By default the system's generator.
    std::function<double()> jitter = {};
};

// The local identity of the user and of this machine: the profile with the user's devices (synchronised
// through the cloud store), this machine's record, the usage counters and the review prompt's bookkeeping.
//
// It keeps no copy of the profile: each operation reads it afresh and writes the whole of it back. Those
// read-change-write steps are serialised, so that callers on different threads (stats after a dictation
// while start-up updates the device) never lose one another's change. Safe from any thread; the published
// values notify from the thread that changed them.
class UserService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDeviceRegistered READ isDeviceRegistered NOTIFY isDeviceRegisteredChanged)
public:
    using Clock = std::function<QDateTime()>;

    using ServerRegistration = UserServerRegistration;

    static constexpr qint64 maxRetryAttempts = 5;
    static constexpr double initialRetryDelay = 1.0;
    static constexpr double maxRetryDelay = 60.0;

    explicit UserService(
        Settings& settings, ServerRegistration registration = {}, Clock now = {}, QObject* parent = nullptr);

    // The application's instance, installed by the composition root.
    static UserService& shared() { return SharedInstance<UserService>::get("UserService"); }

    bool isDeviceRegistered() const;
    std::optional<Device> currentDevice() const;

    // Finds this machine's record in the profile, or appends one made for it.
    Device ensureCurrentDeviceRegistered();
    // The held record, else a lookup in the stored profile.
    std::optional<Device> getCurrentDevice();
    QList<Device> getAllDevices() const;
    int getActiveDeviceCount() const;
    // Refreshes the application and system versions of this machine's record.
    void updateCurrentDeviceInfo();
    bool revokeDevice(const QUuid& deviceId);
    bool removeDevice(const QUuid& deviceId);

    QUuid userId() const;
    UserProfile userProfile() const;

    void updateTranscriptionStats(qint64 wordCount, double duration);
    // Counts a recording; true when the review prompt is due.
    bool registerRecordingCompletion();
    void recordEnjoymentResponse(bool didEnjoy);
    void markFirstRecordingStarted();

    // The start-up step: this machine's record found or made, its versions refreshed.
    void initialize();

    // This machine's device id text, made and stored first when none is.
    QString currentDeviceIDText();

    // Registration with the backend: the user, then this machine's device. A user or device the backend
    // already knows (409) counts as registered.
    QCoro::Task<bool> registerUserWithServer();
    QCoro::Task<bool> registerDeviceWithServer();
    // Both steps, retried with backoff after a failure that may pass (429, 5xx), at most five attempts.
    // A call made while a run goes on joins it and returns its result.
    QCoro::Task<bool> registerWithServer();
    QCoro::Task<> initializeWithServerRegistration();

    bool isUserRegisteredWithServer() const;
    bool isDeviceRegisteredWithServer() const;
    std::exception_ptr lastServerError() const;
    qint64 registrationRetryCount() const;
    bool isRegistrationInProgress() const;

    // Whether a failed registration request may succeed when repeated: a 429 or a server error.
    static bool isRetryableError(std::exception_ptr error);

signals:
    void isDeviceRegisteredChanged(bool registered);
    void currentDeviceChanged();
    void registrationStateChanged();
    void registrationFinished(bool registered);

private:
    // Runs `change` on the stored profile and writes it back when `change` returns true; serialised.
    void modifyProfile(const std::function<bool(UserProfile&)>& change);
    void setCurrentDevice(std::optional<Device> device);
    QCoro::Task<bool> runRegistration();
    // Publishes the outcome of one registration request ("User" or "Device") and gives whether it counts
    // as registered.
    bool recordRegistrationAnswer(std::exception_ptr failure, const QString& step, const QString& idText);
    std::chrono::nanoseconds backoffDelay(qint64 retry) const;
    void updateRegistrationState(const std::function<void()>& change);
    static std::optional<Device> deviceMatching(const UserProfile& profile, const QString& deviceIDText);

    Settings& m_settings;
    ServerRegistration m_registration;
    Clock m_now;
    QRecursiveMutex m_profileLock;
    mutable QMutex m_stateLock;
    bool m_isDeviceRegistered = false;
    std::optional<Device> m_currentDevice;
    bool m_isUserRegisteredWithServer = false;
    bool m_isDeviceRegisteredWithServer = false;
    std::exception_ptr m_lastServerError;
    qint64 m_registrationRetryCount = 0;
    bool m_isRegistrationInProgress = false;
};

} // namespace orvix
