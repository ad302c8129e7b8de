#include "account/ClientSecretService.h"

#include "FakeSecretStore.h"

#include <QByteArray>
#include <QSet>
#include <QtConcurrentMap>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

class ClientSecretFixture : public ::testing::Test {
protected:
    std::optional<QString> item(bool synchronizable) const
    {
        return keychain.item(
            QStringLiteral("client-secret"), QStringLiteral("com.brentavox.orvix.auth"), synchronizable);
    }
    void putItem(const char* value, bool synchronizable)
    {
        keychain.put(QString::fromLatin1(value), QStringLiteral("client-secret"),
            QStringLiteral("com.brentavox.orvix.auth"), synchronizable);
    }

    FakeSecretStore keychain;
    ClientSecretService service{keychain};
};

TEST_F(ClientSecretFixture, MakesA44CharacterSecretOfThirtyTwoRandomBytesOnceAndKeepsIt)
{
    const auto secret = service.getOrCreateClientSecret();
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(secret->size(), 44);
    EXPECT_TRUE(secret->endsWith(u'='));
    EXPECT_EQ(QByteArray::fromBase64(secret->toLatin1()).size(), 32);
    EXPECT_EQ(item(true), secret) << "kept as a synchronizable item";
    EXPECT_EQ(item(false), std::nullopt);

    EXPECT_EQ(service.getOrCreateClientSecret(), secret);
    EXPECT_TRUE(service.hasClientSecret());
}

TEST_F(ClientSecretFixture, ReadsALegacyDeviceOnlyCopyWithoutPromotingIt)
{
    putItem("legacy secret", false);
    EXPECT_EQ(service.getOrCreateClientSecret(), QStringLiteral("legacy secret"));
    EXPECT_EQ(item(false), QStringLiteral("legacy secret"));
    EXPECT_EQ(item(true), std::nullopt);

    putItem("current secret", true);
    EXPECT_EQ(service.getOrCreateClientSecret(), QStringLiteral("current secret")) << "the current copy wins";
}

TEST_F(ClientSecretFixture, RegenerateReplacesBothCopiesWithANewSecret)
{
    putItem("legacy secret", false);
    putItem("old secret", true);
    const auto fresh = service.regenerateClientSecret();
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NE(*fresh, QStringLiteral("old secret"));
    EXPECT_EQ(item(true), fresh);
    EXPECT_EQ(item(false), std::nullopt);
    EXPECT_EQ(service.getOrCreateClientSecret(), fresh);
}

TEST_F(ClientSecretFixture, AFailedStoreKeepsTheDeviceOnlyCopyAndAFailedRegenerationLeavesNone)
{
    keychain.failStores = true;
    EXPECT_EQ(service.getOrCreateClientSecret(), std::nullopt);
    putItem("legacy secret", false);
    EXPECT_EQ(service.getOrCreateClientSecret(), QStringLiteral("legacy secret"));

    EXPECT_EQ(service.regenerateClientSecret(), std::nullopt);
    EXPECT_EQ(keychain.itemCount(), 0) << "the old copies went before the store failed";
    keychain.failStores = false;
    const auto next = service.getOrCreateClientSecret();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->size(), 44);
}

TEST_F(ClientSecretFixture, DeleteReportsWhetherBothCopiesWentAndAlwaysTriesBoth)
{
    EXPECT_TRUE(service.deleteClientSecret()) << "nothing stored is nothing left";
    EXPECT_FALSE(service.hasClientSecret());

    putItem("current", true);
    putItem("legacy", false);
    keychain.failDeletes = true;
    keychain.calls.clear();
    EXPECT_FALSE(service.deleteClientSecret());
    EXPECT_EQ(keychain.calls.filter(QStringLiteral("delete")).size(), 2);
    keychain.failDeletes = false;
    EXPECT_TRUE(service.deleteClientSecret());
    EXPECT_EQ(keychain.itemCount(), 0);
}

TEST_F(ClientSecretFixture, ConcurrentCallersAllReceiveTheOneStoredSecret)
{
    QList<int> callers(16);
    const QList<std::optional<QString>> secrets
        = QtConcurrent::blockingMapped(callers, [this](int) { return service.getOrCreateClientSecret(); });
    QSet<QString> distinct;
    for (const auto& secret : secrets) {
        ASSERT_TRUE(secret.has_value());
        distinct.insert(*secret);
    }
    EXPECT_EQ(distinct.size(), 1);
    EXPECT_EQ(item(true), *secrets.first());
}

} // namespace
