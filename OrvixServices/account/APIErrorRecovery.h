#pragma once

#include "RawEnum.h"
#include "SharedInstance.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class SessionTokenManager;
class SharedOutcome;
class UserService;

// The repair a refused backend call gets; its text form is the case name.
class RecoveryAction {
public:
    enum Value { refreshTokenAndRetry, acquireNewToken, reRegisterDevice, clearCredentialsAndReRegister, none };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {refreshTokenAndRetry, u"refreshTokenAndRetry"},
        {acquireNewToken, u"acquireNewToken"},
        {reRegisterDevice, u"reRegisterDevice"},
        {clearCredentialsAndReRegister, u"clearCredentialsAndReRegister"},
        {none, u"none"},
    };
    ORVIX_RAW_ENUM(RecoveryAction)

    QString description() const { return rawValue(); }
};

// What a failed backend call said: its status, and the "error" (else "message") and "type" strings of its
// JSON error body.
struct APIErrorInfo {
    int statusCode = 0;
    std::optional<QString> message;
    std::optional<QString> type;
    bool operator==(const APIErrorInfo&) const = default;
};

// Turns a backend call refused with 401 or 403 into one repair of the install's credentials (a fresh token,
// a new device registration, or a new identity), after which the caller retries the call once. One repair
// runs at a time: a failure that arrives meanwhile waits for it and takes its result, so a failed repair
// never sets off a chain of further ones. Each request id is repaired at most once.
//
// Its state belongs to the thread that made it (the main thread), where its operations must be started.
// A device the backend revoked is not repaired: only the user's own request registers it again.
class APIErrorRecovery {
public:
    using PerformRecovery = std::function<QCoro::Task<bool>(RecoveryAction action, QString requestId)>;

    static constexpr int maxRecoveryAttempts = 1;

    // `performRecovery`, when given, runs in place of the built-in repairs.
    APIErrorRecovery(
        SessionTokenManager& sessionTokenManager, UserService& userService, PerformRecovery performRecovery = {});
    ~APIErrorRecovery();
    APIErrorRecovery(const APIErrorRecovery&) = delete;
    APIErrorRecovery& operator=(const APIErrorRecovery&) = delete;

    // The application's instance, installed by the composition root.
    static APIErrorRecovery& shared() { return SharedInstance<APIErrorRecovery>::get("APIErrorRecovery"); }

    // Absent unless the error is the backend client's ErrorResponse.
    static std::optional<APIErrorInfo> extractErrorInfo(std::exception_ptr error);
    RecoveryAction determineRecoveryAction(
        int statusCode, const std::optional<QString>& errorType, const std::optional<QString>& message) const;
    // Runs the repair, or joins the one running; true when the credentials were repaired.
    QCoro::Task<bool> attemptRecovery(RecoveryAction action, QString requestId);
    void completeRequest(const QString& requestId);

    int recoveryAttempts(const QString& requestId) const { return m_recoveryAttempts.value(requestId, 0); }
    bool isRecovering() const { return m_activeRecovery != nullptr; }

private:
    using Alive = std::shared_ptr<bool>;

    QCoro::Task<> runRecovery(
        RecoveryAction action, QString requestId, QUuid id, std::shared_ptr<SharedOutcome> outcome);
    QCoro::Task<bool> performRecovery(RecoveryAction action, QString requestId);

    SessionTokenManager& m_sessionTokenManager;
    UserService& m_userService;
    PerformRecovery m_performRecovery;
    std::shared_ptr<SharedOutcome> m_activeRecovery;
    std::optional<QUuid> m_activeRecoveryID;
    QHash<QString, int> m_recoveryAttempts;
    // False once this is gone: a repair that resumes afterwards stops without touching it.
    Alive m_alive = std::make_shared<bool>(true);
};

} // namespace orvix
