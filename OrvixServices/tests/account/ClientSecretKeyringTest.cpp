// The client secret on the real Secret Service: this test starts its own binary again on a private session
// bus with an unlocked gnome-keyring of its own (scripts/with-session-bus), so the user's keyring is never
// touched and every run starts empty.
#include "account/ClientSecretService.h"

#include "SecretServiceStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QtConcurrentMap>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

constexpr const char* keyringChildVariable = "ORVIX_CLIENT_SECRET_ON_KEYRING";

void runClientSecretChecksOnKeyring()
{
    SecretServiceStore keychain(QStringLiteral("group.com.brentavox.orvix"));
    ASSERT_TRUE(keychain.isPersistent()) << "the private bus runs a Secret Service";
    ClientSecretService service(keychain);

    const std::optional<QString> secret = service.getOrCreateClientSecret();
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(secret->toLatin1()).size(), 32);
    // Another keychain over the same keyring, as after a restart, finds the same secret.
    SecretServiceStore afterRestart(QStringLiteral("group.com.brentavox.orvix"));
    EXPECT_EQ(ClientSecretService(afterRestart).getOrCreateClientSecret(), secret);

    // An older install's device-only copy is read when the synchronizable one is gone, and removed once
    // a new secret is stored.
    ASSERT_TRUE(service.deleteClientSecret());
    EXPECT_FALSE(service.hasClientSecret());
    const QString legacy = QString::fromLatin1(QByteArray(32, 'x').toBase64());
    ASSERT_TRUE(keychain.store(legacy, ClientSecretService::secretAccount, ClientSecretService::service, false));
    EXPECT_EQ(service.getOrCreateClientSecret(), legacy);
    const std::optional<QString> regenerated = service.regenerateClientSecret();
    ASSERT_TRUE(regenerated);
    EXPECT_NE(regenerated, legacy);
    EXPECT_EQ(keychain.retrieve(ClientSecretService::secretAccount, ClientSecretService::service, false), std::nullopt);
    EXPECT_EQ(keychain.retrieve(ClientSecretService::secretAccount, ClientSecretService::service, true), regenerated);

    // Callers racing on a keyring without a secret all end up with one and the same.
    ASSERT_TRUE(service.deleteClientSecret());
    const QList<std::optional<QString>> raced = QtConcurrent::blockingMapped(
        QList<int>{0, 1, 2, 3, 4, 5, 6, 7}, [&service](int) { return service.getOrCreateClientSecret(); });
    QSet<QString> distinct;
    for (const std::optional<QString>& one : raced) {
        ASSERT_TRUE(one);
        distinct.insert(*one);
    }
    EXPECT_EQ(distinct.size(), 1);
    EXPECT_EQ(service.getOrCreateClientSecret(), *distinct.begin());

    ASSERT_TRUE(service.deleteClientSecret());
    EXPECT_FALSE(service.hasClientSecret());
}

} // namespace

TEST(ClientSecretKeyringTest, KeepsOneSecretInTheSecretService)
{
    if (qEnvironmentVariableIsSet(keyringChildVariable)) {
        runClientSecretChecksOnKeyring();
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(keyringChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("bash"),
        {QStringLiteral(ORVIX_WITH_SESSION_BUS), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=ClientSecretKeyringTest.KeepsOneSecretInTheSecretService")});
    ASSERT_TRUE(child.waitForStarted(int(test::hangGuard.count()))) << qPrintable(child.errorString());
    ASSERT_TRUE(child.waitForFinished(int(2 * test::hangGuard.count())));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << qPrintable(output);
}
