#include "files/AutoDeleteCleanupCoordinator.h"

#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "files/RecordingsStoreFixture.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "transcripts/AudioRecording.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using Coordinator = AutoDeleteCleanupCoordinator;

namespace {

struct RetentionFixture : test::RecordingsStoreFixture {
    TranscriptAutoDeleteService cleanup{context, StorageContainment({recordings})};
    ManualDelayScheduler scheduler;
    QDateTime now{QDate(2026, 6, 1), QTime(12, 0), Qt::UTC};
    Coordinator coordinator{settings, cleanup, scheduler, [this] { return now; }};
    QSignalSpy runs{&coordinator, &Coordinator::cleanupFinished};

    RetentionFixture() { QDir().mkpath(recordings); }

    // A recording made this many minutes before now, with its audio file.
    QString record(int minutesAgo)
    {
        const QString path = QDir(recordings).filePath(QStringLiteral("r%1.wav").arg(minutesAgo));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        auto recording = AudioRecording::make(
            {.filename = QFileInfo(path).fileName(), .filePath = path, .audioFormat = QStringLiteral("wav")});
        recording->setDateCreated(now.addSecs(-60LL * minutesAgo));
        context.insert(recording);
        context.save();
        return path;
    }

    int storedRecordings() { return context.fetchCount(store::FetchDescriptor<AudioRecording>{}); }
};

} // namespace

TEST(AutoDeleteCleanupCoordinatorTest, ARunDeletesWhatIsOlderThanAnHourWithItsAudio)
{
    RetentionFixture f;
    const QString young = f.record(59);
    const QString old = f.record(61);
    f.settings.setValue(SettingsKeys::automaticallyDeleteData, true);
    f.coordinator.startIfNeeded();
    ASSERT_EQ(f.runs.size(), 1);
    EXPECT_EQ(f.runs.at(0).at(0).toString(), QStringLiteral("startup"));
    EXPECT_EQ(f.storedRecordings(), 1);
    EXPECT_TRUE(QFile::exists(young));
    EXPECT_FALSE(QFile::exists(old));

    // A day later the young one is old too; with nothing left, a run still reports.
    f.now = f.now.addDays(1);
    f.scheduler.advance(Coordinator::cleanupCheckInterval);
    ASSERT_EQ(f.runs.size(), 2);
    EXPECT_EQ(f.runs.at(1).at(0).toString(), QStringLiteral("timer"));
    EXPECT_EQ(f.storedRecordings(), 0);
    f.scheduler.advance(Coordinator::cleanupCheckInterval);
    EXPECT_EQ(f.runs.size(), 3) << "the schedule repeats";
}

TEST(AutoDeleteCleanupCoordinatorTest, WithTheSettingOffNothingIsDeletedUntilItIsOnAtTheNextRun)
{
    RetentionFixture f;
    f.record(120);
    f.coordinator.startIfNeeded();
    EXPECT_EQ(f.runs.size(), 0);
    EXPECT_EQ(f.storedRecordings(), 1);

    f.settings.setValue(SettingsKeys::automaticallyDeleteData, true);
    EXPECT_EQ(f.storedRecordings(), 1) << "switching it on starts no run";
    f.scheduler.advance(Coordinator::cleanupCheckInterval);
    EXPECT_EQ(f.runs.size(), 1);
    EXPECT_EQ(f.storedRecordings(), 0);
}

TEST(AutoDeleteCleanupCoordinatorTest, StartingTwiceGivesOneScheduleAndOneStartupRun)
{
    RetentionFixture f;
    f.settings.setValue(SettingsKeys::automaticallyDeleteData, true);
    f.coordinator.startIfNeeded();
    f.coordinator.startIfNeeded();
    EXPECT_EQ(f.runs.size(), 1);
    EXPECT_EQ(f.scheduler.pendingCount(), 1);
    f.scheduler.advance(Coordinator::cleanupCheckInterval);
    EXPECT_EQ(f.runs.size(), 2);
}
