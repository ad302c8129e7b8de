/*
 * Drives the start-up choice a user gets when the library cannot be opened, using real files in a
 * temporary folder and in-memory settings. The callbacks handed to handleLoadFailure stand in for
 * the dialog, the restart and the quit, so each test can count what was asked for. A false result
 * means the start must not go on; true means there was no failure.
 */
#include "shell/StoreRecovery.h"

#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A failed ASSERT leaves this helper but not the calling test, which runs on with the failure
// recorded.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file reads as empty bytes, so comparing with the expected text also proves that the
// file exists.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(StoreRecoveryTest, StartingFreshKeepsTheOldFilesAndRestarts)
{
    test::TempDir dir;
    const QString store = QDir(dir.path()).filePath("orvix.store");
    write(store, "old library");
    write(store + "-wal", "journal");
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    settings.setValue(SettingsKeys::hasInitializedDefaultModes, true);
    QString shown;
    int restarts = 0, quits = 0;
    const StoreRecovery::Actions actions{[&](const QString& message) {
                                             shown = message;
                                             return StoreRecovery::Choice::startFresh;
                                         },
        [&] { ++restarts; }, [&] { ++quits; }};
    // The fixed UTC time makes the new names predictable: 01:02:03 on 17 December 2026 becomes the
    // suffix 20261217-010203.
    const QDateTime now = QDateTime::fromString("2026-12-17T01:02:03Z", Qt::ISODate);
    EXPECT_FALSE(StoreRecovery::handleLoadFailure(
        QString("Could not create ModelContainer: too new"), store, settings, actions, now));
    EXPECT_TRUE(shown.contains("too new"));
    EXPECT_TRUE(shown.contains(store));
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(QFile::exists(store));
    EXPECT_EQ(read(store + ".unopened-20261217-010203"), "old library");
    // The suffix goes before "-wal", not after it, so the moved journal's name is still the moved
    // store's name plus "-wal".
    EXPECT_EQ(read(store + ".unopened-20261217-010203-wal"), "journal");
    EXPECT_FALSE(settings.value(SettingsKeys::hasInitializedDefaultModes)) << "the new library is seeded again";

    // No failure: nothing is asked.
    settings.setValue(SettingsKeys::hasInitializedDefaultModes, true);
    EXPECT_TRUE(StoreRecovery::handleLoadFailure(std::nullopt, store, settings, actions, now));
    EXPECT_TRUE(settings.value(SettingsKeys::hasInitializedDefaultModes));
    EXPECT_EQ(restarts, 1);
}

TEST(StoreRecoveryTest, QuittingOrAFailedMoveLeavesTheStoreAlone)
{
    test::TempDir dir;
    const QString store = QDir(dir.path()).filePath("orvix.store");
    write(store, "old library");
    write(store + "-shm", "shared");
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    settings.setValue(SettingsKeys::hasInitializedDefaultModes, true);
    int restarts = 0, quits = 0;
    StoreRecovery::Choice choice = StoreRecovery::Choice::quit;
    // The callback captures choice by reference, so assigning startFresh further down changes the
    // answer these same actions give.
    const StoreRecovery::Actions actions{[&](const QString&) { return choice; }, [&] { ++restarts; }, [&] { ++quits; }};
    const QDateTime now = QDateTime::fromString("2026-12-17T01:02:03Z", Qt::ISODate);
    EXPECT_FALSE(StoreRecovery::handleLoadFailure(QString("bad"), store, settings, actions, now));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(read(store), "old library");

    // The journal's new name is taken: the store file that was already moved comes back.
    write(store + ".unopened-20261217-010203-shm", "someone else's");
    choice = StoreRecovery::Choice::startFresh;
    EXPECT_FALSE(StoreRecovery::handleLoadFailure(QString("bad"), store, settings, actions, now));
    EXPECT_EQ(restarts, 0);
    // The second quit comes from the failed move: startFresh was chosen, yet the restart count
    // stays at 0.
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(read(store), "old library");
    EXPECT_EQ(read(store + "-shm"), "shared");
    EXPECT_TRUE(settings.value(SettingsKeys::hasInitializedDefaultModes)) << "the library in use keeps its modes";
}
