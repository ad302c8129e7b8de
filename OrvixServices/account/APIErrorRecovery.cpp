/*
 * Maps a failed API request to a repair and runs at most one repair at a time. `extractErrorInfo`
 * takes the status, message and type out of the exception, `determineRecoveryAction` picks an
 * action from them, and `attemptRecovery` starts it or joins the one already running. The starter
 * and those who join wait on one shared outcome, which `runRecovery` finishes. Attempts are
 * counted per request id until `completeRequest` or the limit clears the count. No lock guards
 * this state, so calls and resumptions belong on one thread.
 */
#include "account/APIErrorRecovery.h"

#include "ErrorResponse.h"
#include "account/SessionTokenManager.h"
#include "account/UserService.h"
#include "common/SharedOutcome.h"
#include "logging/AppLogger.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orvix {

namespace {

const Logger& recoveryLog()
{
    static const Logger logger(QStringLiteral("APIErrorRecovery"));
    return logger;
}

} // namespace

APIErrorRecovery::APIErrorRecovery(
    SessionTokenManager& sessionTokenManager, UserService& userService, PerformRecovery performRecovery)
    : m_sessionTokenManager(sessionTokenManager)
    , m_userService(userService)
    , m_performRecovery(std::move(performRecovery))
{
}

// Repairs may still be suspended at this point. They hold their own copy of this flag and check it
// after a wait before they touch members again.
APIErrorRecovery::~APIErrorRecovery()
{
    *m_alive = false;
}

// Rethrowing is the way to learn the type behind an exception_ptr. A null pointer or any exception
// other than ErrorResponse gives nullopt.
std::optional<APIErrorInfo> APIErrorRecovery::extractErrorInfo(std::exception_ptr error)
{
    std::optional<ErrorResponse> response;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ErrorResponse& failure) {
        response = failure;
    } catch (...) {
    }
    if (!response)
        return std::nullopt;
    APIErrorInfo info{.statusCode = response->code, .message = {}, .type = {}};
    // The status code is enough to choose an action, so a missing, malformed or non-object body
    // still returns the info, with message and type left empty.
    if (!response->body)
        return info;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*response->body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return info;
    const QJsonObject body = document.object();
    // `error` wins over `message`, but only as a string: a body whose `error` is an object and
    // whose `message` is "expired" yields "expired".
    if (body.value(u"error").isString())
        info.message = body.value(u"error").toString();
    else if (body.value(u"message").isString())
        info.message = body.value(u"message").toString();
    if (body.value(u"type").isString())
        info.type = body.value(u"type").toString();
    return info;
}

// A 401 is judged by its message alone and a 403 by its type alone; other codes need no repair.
RecoveryAction APIErrorRecovery::determineRecoveryAction(
    int statusCode, const std::optional<QString>& errorType, const std::optional<QString>& message) const
{
    if (statusCode == 401) {
        // A missing message becomes empty text, which matches none of the words and ends in the
        // token request below.
        const QString text = message.value_or(QString()).toLower();
        const auto mentions = [&text](std::initializer_list<const char*> words) {
            for (const char* word : words) {
                if (text.contains(QLatin1String(word)))
                    return true;
            }
            return false;
        };
        // The order of these checks decides mixed messages. "Session not found" matches "session"
        // here and gets a new token, although "not found" would match the next check; "Device
        // authentication failed" matches "device" there and does not reach the credential reset.
        if (mentions({"expired", "session"})) {
            recoveryLog().info(QStringLiteral("401 session expired: Will acquire new token"));
            return RecoveryAction::acquireNewToken;
        }
        if (mentions({"not registered", "not found", "device"})) {
            recoveryLog().info(QStringLiteral("401 device not found: Will re-register device"));
            return RecoveryAction::reRegisterDevice;
        }
        if (mentions({"invalid credentials", "authentication failed"})) {
            recoveryLog().error(QStringLiteral("401 invalid credentials: Will clear credentials and re-register"));
            return RecoveryAction::clearCredentialsAndReRegister;
        }
        recoveryLog().info(QStringLiteral("401 unknown: Will attempt to acquire new token"));
        return RecoveryAction::acquireNewToken;
    }
    if (statusCode == 403) {
        if (errorType == u"device_revoked") {
            // The user revoked this device: registering it again by ourselves would undo their decision.
            recoveryLog().error(QStringLiteral("403 device_revoked: Device revoked, nothing to repair"));
            return RecoveryAction::none;
        }
        if (errorType == u"device_id_conflict") {
            recoveryLog().error(QStringLiteral("403 %1: Will rotate device identity and re-register").arg(*errorType));
            return RecoveryAction::clearCredentialsAndReRegister;
        }
        if (errorType == u"token_expired" || errorType == u"token_invalid") {
            recoveryLog().info(QStringLiteral("403 %1: Will attempt token refresh").arg(*errorType));
            return RecoveryAction::refreshTokenAndRetry;
        }
        recoveryLog().info(QStringLiteral("403 unknown type: Will attempt token refresh"));
        return RecoveryAction::refreshTokenAndRetry;
    }
    return RecoveryAction::none;
}

QCoro::Task<bool> APIErrorRecovery::attemptRecovery(RecoveryAction action, QString requestId)
{
    // Only repairs that a request starts itself are counted; joining a running one is not. With a
    // limit of 2, a request can start two repairs, the third call returns false and drops the
    // count, and a later call with the same id begins at zero.
    const int count = m_recoveryAttempts.value(requestId, 0);
    if (count >= maxRecoveryAttempts) {
        recoveryLog().error(QStringLiteral("Max recovery attempts (%1) reached for request %2")
                                .arg(maxRecoveryAttempts)
                                .arg(requestId));
        m_recoveryAttempts.remove(requestId);
        co_return false;
    }
    if (m_activeRecovery) {
        // The running repair is for the same credentials: its result is this request's too, a failure
        // included, so failures arriving together never set off one rotation after another.
        recoveryLog().debug(QStringLiteral("Recovery already in progress, waiting..."));
        QCoro::Task<bool> joining = SharedOutcome::wait(m_activeRecovery);
        co_return co_await std::move(joining);
    }
    m_recoveryAttempts.insert(requestId, count + 1);
    const QUuid id = QUuid::createUuid();
    const auto outcome = std::make_shared<SharedOutcome>();
    // Both members must be set before runRecovery is called, because a QCoro task starts running
    // at once. A repair that finishes without suspending clears them again inside that call;
    // setting them afterwards would leave a finished outcome registered as active.
    m_activeRecoveryID = id;
    m_activeRecovery = outcome;
    {
        // The task handle is dropped at the end of this block, and QCoro lets the coroutine run on
        // without it. The result comes back through `outcome`.
        QCoro::Task<> running = runRecovery(action, requestId, id, outcome);
    }
    // Waits on the local pointer, since m_activeRecovery may already be reset by now.
    QCoro::Task<bool> waiting = SharedOutcome::wait(outcome);
    co_return co_await std::move(waiting);
}

// Takes its arguments by value because it can outlive the call that started it.
QCoro::Task<> APIErrorRecovery::runRecovery(
    RecoveryAction action, QString requestId, QUuid id, std::shared_ptr<SharedOutcome> outcome)
{
    const Alive alive = m_alive;
    bool result = false;
    try {
        QCoro::Task<bool> repairing = performRecovery(action, requestId);
        result = co_await std::move(repairing);
    } catch (...) {
        // An exception counts as a failed repair, so those waiting get false rather than no
        // answer.
        result = false;
    }
    if (!*alive)
        co_return;
    // The id makes sure that a repair clears only its own registration.
    if (m_activeRecoveryID == id) {
        m_activeRecoveryID.reset();
        m_activeRecovery.reset();
    }
    // Finished last, after the registration is gone: a waiter that resumes and asks for another
    // repair then starts a new one instead of joining this finished one.
    outcome->finish(result);
}

// To be called once a request is done; otherwise its count stays in the map and shortens the
// attempts of a later request with the same id.
void APIErrorRecovery::completeRequest(const QString& requestId)
{
    m_recoveryAttempts.remove(requestId);
}

QCoro::Task<bool> APIErrorRecovery::performRecovery(RecoveryAction action, QString requestId)
{
    const Alive alive = m_alive;
    // An injected function replaces the whole switch below, including the handling of `none`.
    if (m_performRecovery) {
        QCoro::Task<bool> repairing = m_performRecovery(action, requestId);
        co_return co_await std::move(repairing);
    }
    recoveryLog().info(
        QStringLiteral("Attempting recovery action: %1 for request %2").arg(action.description(), requestId));
    switch (action) {
    // Differs from acquireNewToken by clearing the held token first.
    case RecoveryAction::refreshTokenAndRetry: {
        recoveryLog().info(QStringLiteral("Performing token refresh for recovery"));
        QCoro::Task<> clearing = m_sessionTokenManager.clearToken();
        co_await std::move(clearing);
        // The object may have been destroyed during the wait, so the flag is checked before a
        // member is used again. Where only logging follows a wait, no check is needed.
        if (!*alive)
            co_return false;
        QCoro::Task<bool> acquiring = m_sessionTokenManager.acquireToken();
        const bool acquired = co_await std::move(acquiring);
        if (acquired)
            recoveryLog().info(QStringLiteral("Token refresh successful"));
        else
            recoveryLog().error(QStringLiteral("Token refresh failed"));
        co_return acquired;
    }
    case RecoveryAction::acquireNewToken: {
        recoveryLog().info(QStringLiteral("Performing token acquisition for recovery"));
        QCoro::Task<bool> acquiring = m_sessionTokenManager.acquireToken();
        const bool acquired = co_await std::move(acquiring);
        if (acquired)
            recoveryLog().info(QStringLiteral("Token acquisition successful"));
        else
            recoveryLog().error(QStringLiteral("Token acquisition failed"));
        co_return acquired;
    }
    case RecoveryAction::reRegisterDevice: {
        recoveryLog().info(QStringLiteral("Performing device re-registration for recovery"));
        m_userService.ensureCurrentDeviceRegistered();
        m_userService.updateCurrentDeviceInfo();
        QCoro::Task<bool> registering = m_userService.registerWithServer();
        const bool registered = co_await std::move(registering);
        if (!*alive)
            co_return false;
        // A token is requested only after the registration succeeded. The result of this repair is
        // that of the token request, so it can be false although the device is registered.
        if (!registered) {
            recoveryLog().error(QStringLiteral("Device re-registration failed"));
            co_return false;
        }
        recoveryLog().info(QStringLiteral("Device re-registration successful"));
        QCoro::Task<bool> acquiring = m_sessionTokenManager.acquireToken();
        co_return co_await std::move(acquiring);
    }
    case RecoveryAction::clearCredentialsAndReRegister: {
        recoveryLog().error(QStringLiteral("Performing full credential reset and re-registration"));
        QCoro::Task<bool> rotating = m_sessionTokenManager.rotateIdentityAndRegister();
        const bool rotated = co_await std::move(rotating);
        if (!*alive)
            co_return false;
        // Without a rotated and registered identity the repair stops here, before a token is
        // requested.
        if (!rotated) {
            recoveryLog().error(QStringLiteral("Full re-registration failed during identity rotation"));
            co_return false;
        }
        recoveryLog().info(QStringLiteral("Full re-registration successful, acquiring fresh token"));
        QCoro::Task<bool> acquiring = m_sessionTokenManager.acquireToken();
        co_return co_await std::move(acquiring);
    }
    // Nothing is repaired, yet attemptRecovery has already counted this as an attempt.
    case RecoveryAction::none:
        co_return false;
    }
    co_return false;
}

} // namespace orvix
