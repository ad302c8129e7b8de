// The account start-up of the application against a fake backend on loopback: the install registers,
// holds a fresh session token and sends its identity with every request; without a backend nothing is
// sent; and no message of the whole launch holds the client secret or the token.
#include "shell/OrvixApp.h"

#include "APIs/HealthAPI.h"
#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "account/SessionTokenError.h"
#include "settings/SettingsKeys.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A token no redaction rule would recognise, so that only the code's own care keeps it out of the log.
const QByteArray accountTestToken = "plainsessiontoken0123456789";

QMutex accountTestLogLock;
QStringList accountTestLog;

void captureAccountTestLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    QMutexLocker locker(&accountTestLogLock);
    accountTestLog.append(QString::fromUtf8(context.category ? context.category : "") + u' ' + message);
}

class AccountLogCapture {
public:
    AccountLogCapture()
    {
        accountTestLog.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.*=true"));
        m_previous = qInstallMessageHandler(captureAccountTestLog);
    }
    ~AccountLogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QString text() const
    {
        QMutexLocker locker(&accountTestLogLock);
        return accountTestLog.join(u'\n');
    }

private:
    QtMessageHandler m_previous = nullptr;
};

test::LoopbackHttpServer::Response accountTestAnswer(const test::LoopbackHttpServer::Request& request)
{
    if (request.target.startsWith("/api/v1/auth/token"))
        return {200, R"({"access_token":")" + accountTestToken + R"(","expires_in":3600,"refresh_threshold":3000})"};
    if (request.target.startsWith("/api/v1/health"))
        return {200,
            R"({"database":"healthy","queue_capacity":10,"queue_size":0,"redis":"healthy",)"
            R"("status":"healthy","timestamp":1,"version":"1"})"};
    return {201, "{}"};
}

} // namespace

TEST(OrvixAppAccountTest, StartRegistersHoldsAFreshTokenAndLogsNoCredential)
{
    test::LoopbackHttpServer server;
    server.setHandler(accountTestAnswer);
    AccountLogCapture log;
    qputenv("API_BASE_URL", server.url().toString().toUtf8());
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    QSignalSpy finished(&app, &OrvixApp::accountStartupFinished);
    app.start();
    ASSERT_TRUE(test::waitForSignal(finished));
    test::awaitWithin(HealthAPI(OrvixAPIClientAPI::shared()).apiV1HealthGet());
    qunsetenv("API_BASE_URL");

    EXPECT_TRUE(app.sessionTokens().hasValidToken());
    EXPECT_TRUE(app.users().isUserRegisteredWithServer());
    EXPECT_TRUE(app.users().isDeviceRegisteredWithServer());
    QList<QByteArray> targets;
    for (const auto& request : server.requests())
        targets.append(request.target);
    EXPECT_EQ(targets,
        (QList<QByteArray>{"/api/v1/users", "/api/v1/devices/register", "/api/v1/auth/token", "/api/v1/health"}));

    const QByteArray secret = app.clientSecrets().getOrCreateClientSecret().value_or(QString()).toUtf8();
    ASSERT_EQ(secret.size(), 44);
    const QByteArray userID
        = fakes.settings.value(SettingsKeys::userProfile).userId.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    const QByteArray deviceID = fakes.settings.value(SettingsKeys::deviceID).toUtf8();
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.headers.value("x-client-secret"), secret) << request.target.constData();
        EXPECT_EQ(request.headers.value("x-user-id"), userID) << request.target.constData();
        EXPECT_EQ(request.headers.value("x-device-id"), deviceID) << request.target.constData();
    }
    EXPECT_EQ(server.requests().constLast().headers.value("authorization"), "Bearer " + accountTestToken)
        << "a request after the token carries it";

    const QString logged = log.text();
    EXPECT_TRUE(logged.contains(QStringLiteral("Session token acquired"))) << "the capture saw the session layer";
    EXPECT_FALSE(logged.contains(QString::fromUtf8(secret)));
    EXPECT_FALSE(logged.contains(QString::fromUtf8(accountTestToken)));
}

TEST(OrvixAppAccountTest, WithoutABackendNothingIsSent)
{
    test::LoopbackHttpServer server;
    server.setHandler(accountTestAnswer);
    qputenv("API_BASE_URL", "");
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    QSignalSpy finished(&app, &OrvixApp::accountStartupFinished);
    app.start();
    ASSERT_TRUE(!finished.isEmpty() || test::waitForSignal(finished));
    qunsetenv("API_BASE_URL");

    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(app.sessionTokens().hasValidToken());
    try {
        std::rethrow_exception(app.sessionTokens().lastError());
    } catch (const SessionTokenError& error) {
        EXPECT_EQ(error.kind, SessionTokenError::Kind::invalidBaseURL);
    } catch (...) {
        ADD_FAILURE() << "no backend is the reason";
    }
    // Nothing of the backend's identity is made, so the keyring is not asked for a secret nobody uses.
    EXPECT_FALSE(app.apiAuth().isConfigured());
    EXPECT_EQ(fakes.keychain.itemCount(), 0);
}
