// The keychain over the Secret Service of the test's own session bus (scripts/with-session-bus starts an
// unlocked gnome-keyring there), and without any Secret Service.
#include "SecretServiceStore.h"
#include "FakeSecretStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Items are filed under a group as well as a service and a key, so another store opened with this
// same group finds them again, while a store of a different group does not.
const QString keychainTestGroup = QStringLiteral("group.com.brentavox.orvix");

// A service of the test's own, so that a run finds nothing an earlier run of the same session left.
QString freshKeychainService(const char* name)
{
    // Each call makes a new name, the prefix, a hyphen and 36 characters of UUID, so a test has to
    // keep the result in a variable to reach its items again.
    return QString::fromLatin1(name) + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Set in the child process that runs on a bus with no Secret Service.
constexpr const char* keychainWithoutServiceVariable = "ORVIX_KEYCHAIN_WITHOUT_SECRET_SERVICE";

} // namespace

// An item is identified by key, service and the last argument, its kind: true for a synchronizable
// item, false for a device-only one. The test stores one key in both kinds and checks that
// replacing or deleting one leaves the other alone.
TEST(SecretServiceStore, KeepsBothKindsOfItemApartAndReplacesInPlace)
{
    SecretServiceStore keychain(keychainTestGroup);
    // Without a Secret Service the store keeps items only in its own memory, and the second
    // instance further down would find nothing, so there is no point in going on.
    ASSERT_TRUE(keychain.isPersistent()) << "the test session runs a Secret Service";
    const QString service = freshKeychainService("Orvix-Test-Kinds");

    // notFound means that the keyring was asked and has no such item; a store that cannot be asked
    // answers unavailable instead.
    EXPECT_EQ(keychain.lookup(QStringLiteral("token"), service, true).status, SecretLookup::Status::notFound);
    // The check mark is outside ASCII and Latin-1, so the round trip also shows that the text
    // encoding survives.
    ASSERT_TRUE(keychain.store(QStringLiteral("synced ✓"), QStringLiteral("token"), service, true));
    ASSERT_TRUE(keychain.store(QStringLiteral("local"), QStringLiteral("token"), service, false));
    EXPECT_EQ(keychain.retrieve(QStringLiteral("token"), service, true), QStringLiteral("synced ✓"));
    EXPECT_EQ(keychain.retrieve(QStringLiteral("token"), service, false), QStringLiteral("local"));

    ASSERT_TRUE(keychain.store(QStringLiteral("second"), QStringLiteral("token"), service, true));
    EXPECT_EQ(keychain.retrieve(QStringLiteral("token"), service, true), QStringLiteral("second"));
    // The keyring now holds two items for the key, "second" and "local", but the result is a hash
    // by key, which leaves one entry.
    EXPECT_EQ(keychain.getAllValues(service).size(), 1) << "one key, however many kinds and stores";

    // Another instance, as after a restart, reads what the keyring kept.
    SecretServiceStore again(keychainTestGroup);
    EXPECT_EQ(again.lookup(QStringLiteral("token"), service, true).value, QStringLiteral("second"));
    // The device-only item was written before the other kind was replaced, and is still there.
    EXPECT_TRUE(again.exists(QStringLiteral("token"), service, false));

    ASSERT_TRUE(keychain.delete_(QStringLiteral("token"), service, true));
    EXPECT_EQ(keychain.retrieve(QStringLiteral("token"), service, true), std::nullopt);
    EXPECT_EQ(keychain.retrieve(QStringLiteral("token"), service, false), QStringLiteral("local"))
        << "deleting one kind leaves the other";
    // Deleting what is not there counts as success, so a caller need not look first.
    EXPECT_TRUE(keychain.delete_(QStringLiteral("never-stored"), service, true));
}

// A refused store or delete returns false, while reading with an empty key simply finds nothing.
TEST(SecretServiceStore, RefusesEmptyValuesAndKeys)
{
    SecretServiceStore keychain(keychainTestGroup);
    const QString service = freshKeychainService("Orvix-Test-Empty");
    EXPECT_FALSE(keychain.store(QString(), QStringLiteral("key"), service, false));
    EXPECT_FALSE(keychain.store(QStringLiteral("value"), QString(), service, false));
    EXPECT_FALSE(keychain.delete_(QString(), service, false));
    EXPECT_EQ(keychain.retrieve(QString(), service, false), std::nullopt);
    // The refused calls must not have left a half-made item behind either.
    EXPECT_TRUE(keychain.getAllValues(service).isEmpty());
}

// Four items differ in one respect each: "a" and "b" share group and service but not kind, "c" is
// in another service, and "d" is in the same service but another group. Listing and clearing must
// take the first two and leave the others.
TEST(SecretServiceStore, ListsAndClearsOneServiceOfTheGroup)
{
    SecretServiceStore keychain(keychainTestGroup);
    SecretServiceStore otherGroup(QStringLiteral("group.example.other"));
    const QString service = freshKeychainService("Orvix-Test-List");
    ASSERT_TRUE(keychain.store(QStringLiteral("1"), QStringLiteral("a"), service, true));
    ASSERT_TRUE(keychain.store(QStringLiteral("2"), QStringLiteral("b"), service, false));
    const QString otherService = freshKeychainService("Orvix-Test-Other");
    ASSERT_TRUE(keychain.store(QStringLiteral("3"), QStringLiteral("c"), otherService, true));
    ASSERT_TRUE(otherGroup.store(QStringLiteral("4"), QStringLiteral("d"), service, true));

    const QHash<QString, QString> expected{
        {QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}};
    // Values of both kinds come back together; "d" would show up here if the search went by
    // service alone.
    EXPECT_EQ(keychain.getAllValues(service), expected);

    EXPECT_TRUE(keychain.clearAllValues(service));
    EXPECT_TRUE(keychain.getAllValues(service).isEmpty());
    EXPECT_TRUE(keychain.clearAllValues(service)) << "nothing to clear is no failure";
    EXPECT_EQ(keychain.retrieve(QStringLiteral("c"), otherService, true), QStringLiteral("3"));
    EXPECT_EQ(otherGroup.retrieve(QStringLiteral("d"), service, true), QStringLiteral("4"));
    // This lookup names no service, so unlike the others it is not under a fresh name and relies
    // on nobody having stored "x" there.
    EXPECT_EQ(keychain.retrieve(QStringLiteral("x"), std::nullopt, false), std::nullopt);
}

// The steps depend on their order, because reading through a store that knows the legacy group
// moves the item. What is expected before the move has to be checked before it.
TEST(SecretServiceStore, MovesAnItemOfTheLegacyGroupIntoTheCurrentOne)
{
    // The prefix is accepted with or without its final dot: both forms give ABCDE12345, one dot,
    // and the rest of the group name.
    for (const QString& prefix : {QStringLiteral("ABCDE12345"), QStringLiteral("ABCDE12345.")})
        EXPECT_EQ(SecretServiceStore(keychainTestGroup, prefix).legacyAccessGroup(),
            QStringLiteral("ABCDE12345.com.brentavox.orvix.shared"));
    EXPECT_EQ(SecretServiceStore(keychainTestGroup).legacyAccessGroup(), std::nullopt);

    const QString service = freshKeychainService("Orvix-Test-Legacy");
    // A store opened with the legacy name as its own group plants the old item, and later shows
    // whether it has gone.
    SecretServiceStore legacy(QStringLiteral("ABCDE12345.com.brentavox.orvix.shared"));
    ASSERT_TRUE(legacy.store(QStringLiteral("old"), QStringLiteral("user-id"), service, true));

    SecretServiceStore withoutPrefix(keychainTestGroup);
    EXPECT_EQ(withoutPrefix.retrieve(QStringLiteral("user-id"), service, true), std::nullopt)
        << "without a prefix there is no legacy group to look in";

    SecretServiceStore keychain(keychainTestGroup, QStringLiteral("ABCDE12345"));
    // Asking for the device-only kind first must neither find nor move the synchronizable item, or
    // the next line would have nothing to show.
    EXPECT_EQ(keychain.retrieve(QStringLiteral("user-id"), service, false), std::nullopt) << "only the same kind moves";
    EXPECT_EQ(keychain.retrieve(QStringLiteral("user-id"), service, true), QStringLiteral("old"));
    // The item was moved and not copied: the legacy group no longer has it.
    EXPECT_EQ(legacy.lookup(QStringLiteral("user-id"), service, true).status, SecretLookup::Status::notFound);
    // The instance that found nothing before now reads the value from the current group, without
    // knowing any prefix.
    EXPECT_EQ(withoutPrefix.retrieve(QStringLiteral("user-id"), service, true), QStringLiteral("old"));
}

// The test starts its own binary again on a bus that offers no services at all, and runs itself there.
TEST(SecretServiceStoreWithoutSecretService, KeepsItemsInMemoryForThisRunOnly)
{
    // Only the child takes this branch. It has to return at the end, or the child would start a
    // child of its own.
    if (qEnvironmentVariableIsSet(keychainWithoutServiceVariable)) {
        SecretServiceStore keychain(keychainTestGroup);
        EXPECT_FALSE(keychain.isPersistent());
        ASSERT_TRUE(keychain.store(
            QStringLiteral("session key"), QStringLiteral("openai-api-key"), QStringLiteral("Orvix-API-Keys"), true));
        EXPECT_EQ(keychain.retrieve(QStringLiteral("openai-api-key"), QStringLiteral("Orvix-API-Keys"), true),
            QStringLiteral("session key"));
        EXPECT_EQ(
            keychain.retrieve(QStringLiteral("openai-api-key"), QStringLiteral("Orvix-API-Keys"), false), std::nullopt);
        // The first instance still holds the item while this second one looks for it, so the
        // memory is not shared between instances of one process.
        EXPECT_EQ(SecretServiceStore(keychainTestGroup)
                      .retrieve(QStringLiteral("openai-api-key"), QStringLiteral("Orvix-API-Keys"), true),
            std::nullopt)
            << "nothing was written anywhere but this instance's memory";
        EXPECT_TRUE(keychain.delete_(QStringLiteral("openai-api-key"), QStringLiteral("Orvix-API-Keys"), true));
        EXPECT_EQ(
            keychain.retrieve(QStringLiteral("openai-api-key"), QStringLiteral("Orvix-API-Keys"), true), std::nullopt);
        return;
    }
    // The folder holds the bus configuration and has to outlive the child that reads it.
    test::TempDir dir;
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The configuration names no folder of service files, so this bus cannot start a keyring on
    // demand as a normal session bus might.
    config.write(
        QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
                          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"));
    // Closing writes out what is still buffered; otherwise the bus could read an incomplete file.
    config.close();

    QProcess child;
    // Setting an environment replaces the inherited one, so the child gets a full copy with the
    // one variable added.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(keychainWithoutServiceVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // What follows the double hyphen is the command to run on the new bus. The filter spells out
    // this test's name and has to change with it.
    child.start(QStringLiteral("dbus-run-session"),
        {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--"),
            QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=SecretServiceStoreWithoutSecretService.KeepsItemsInMemoryForThisRunOnly")});
    // This is also false when dbus-run-session could not be started at all.
    ASSERT_TRUE(child.waitForFinished(int(test::hangGuard.count())));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    // An exit code of 0 is not enough: a filter that matches no test can also end that way, with 0
    // tests passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << qPrintable(output);
}

TEST(SecretServiceStore, KeepsTheProfileItemsAndMovesADeviceOnlyUserId)
{
    SecretServiceStore keychain(keychainTestGroup);
    const QString profile = QStringLiteral("Orvix-UserProfile");
    // The profile's service is fixed: start from no user id.
    ASSERT_TRUE(keychain.delete_(QStringLiteral("user-id"), profile, true));
    // Both kinds are removed, since a user id left in either by an earlier run would change what
    // is read below.
    ASSERT_TRUE(keychain.delete_(QStringLiteral("user-id"), profile, false));
    ASSERT_TRUE(keychain.storeDeviceId(QStringLiteral("device-1")));
    // The device id is stored as a device-only item of the profile's service.
    EXPECT_EQ(keychain.retrieve(QStringLiteral("device-id"), profile, false), QStringLiteral("device-1"));
    EXPECT_EQ(SecretServiceStore(keychainTestGroup).retrieveDeviceId(), QStringLiteral("device-1"));

    ASSERT_TRUE(keychain.store(QStringLiteral("user-1"), QStringLiteral("user-id"), profile, false));
    // Reading the user id has a side effect: finding only a device-only item, it stores the value
    // as a synchronizable one and removes the old copy. The next two lines rely on this call.
    EXPECT_EQ(keychain.retrieveUserId(), QStringLiteral("user-1"));
    EXPECT_EQ(keychain.retrieve(QStringLiteral("user-id"), profile, true), QStringLiteral("user-1"));
    EXPECT_EQ(keychain.retrieve(QStringLiteral("user-id"), profile, false), std::nullopt);
    ASSERT_TRUE(keychain.storeUserId(QStringLiteral("user-2")));
    EXPECT_EQ(keychain.retrieveUserId(), QStringLiteral("user-2"));
}

// The failure switches stay on until they are set back. failStores and failDeletes are still on at
// the end, where the last part needs them.
TEST(FakeSecretStore, KeepsKindsApartAndInjectsFailures)
{
    FakeSecretStore keychain;
    EXPECT_TRUE(keychain.store(QStringLiteral("v"), QStringLiteral("k"), std::nullopt, true));
    // Without a service the item goes under "Orvix".
    EXPECT_EQ(keychain.item(QStringLiteral("k"), QStringLiteral("Orvix"), true), QStringLiteral("v"));
    EXPECT_EQ(keychain.retrieve(QStringLiteral("k"), std::nullopt, false), std::nullopt);
    keychain.locked = true;
    EXPECT_EQ(keychain.lookup(QStringLiteral("k"), std::nullopt, true).status, SecretLookup::Status::unavailable);
    keychain.locked = false;
    keychain.failStores = true;
    EXPECT_FALSE(keychain.store(QStringLiteral("w"), QStringLiteral("k"), std::nullopt, true));
    // A failed store leaves the earlier value in place, "v" and not "w".
    EXPECT_EQ(keychain.retrieve(QStringLiteral("k"), std::nullopt, true), QStringLiteral("v"));
    keychain.failDeletes = true;
    EXPECT_FALSE(keychain.delete_(QStringLiteral("k"), std::nullopt, true));
    keychain.failClears = true;
    EXPECT_FALSE(keychain.clearAllValues());
    EXPECT_EQ(keychain.itemCount(), 1);
    // The fake logs its calls in order, so the first entry is still the store at the top.
    EXPECT_EQ(keychain.calls.first(), QStringLiteral("store k sync"));

    // A user id that cannot be moved to a synchronizable item is still read, and its device-only copy kept.
    keychain.put(QStringLiteral("user-1"), QStringLiteral("user-id"), QStringLiteral("Orvix-UserProfile"), false);
    // failStores is still on, so the move to a synchronizable item fails, yet the value is
    // returned.
    EXPECT_EQ(keychain.retrieveUserId(), QStringLiteral("user-1"));
    EXPECT_EQ(
        keychain.item(QStringLiteral("user-id"), QStringLiteral("Orvix-UserProfile"), false), QStringLiteral("user-1"));
}
