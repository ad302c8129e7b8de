#include "files/FileTranscriptionFolderWatcher.h"

#include "AwaitWithin.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using Watcher = FileTranscriptionFolderWatcher;

namespace {

void writeFile(const QString& path, const QByteArray& contents = "sound")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

struct WatcherFixture {
    test::TempDir root;
    QString folderPath = root.filePath(QStringLiteral("Inbox"));
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings{defaults, cloudStore};
    ManualDelayScheduler scheduler;
    std::shared_ptr<TranscriptionMode> mode = TranscriptionMode::make({.name = QStringLiteral("Files")});
    QDateTime scanClock;
    QStringList transcribed;
    bool failTranscription = false;
    Watcher watcher{{.settings = settings,
        .scheduler = scheduler,
        .findMode = [this](const QUuid& id) { return id == mode->id() ? mode : nullptr; },
        .transcribe = [this](QString path, std::shared_ptr<TranscriptionMode>) -> QCoro::Task<void> {
            transcribed.append(QFileInfo(path).fileName());
            if (failTranscription)
                throw FolderWatcherError::missingMode();
            co_return;
        },
        .clock = [this] { return scanClock.isValid() ? scanClock : QDateTime::currentDateTimeUtc(); }}};
    QSignalSpy scans{&watcher, &Watcher::folderScanned};

    FileTranscriptionWatchedFolder folder{.id = QUuid::createUuid(),
        .path = folderPath,
        .bookmarkData = folderPath.toUtf8(),
        .modeId = mode->id().toString(QUuid::WithoutBraces),
        .isEnabled = true,
        .lastScanDate = std::nullopt};

    WatcherFixture()
    {
        QDir().mkpath(folderPath);
        store();
    }

    void store()
    {
        settings.setValue(SettingsKeys::fileTranscriptionWatchedFolders, QList<FileTranscriptionWatchedFolder>{folder});
        watcher.updateWatchedFolders({folder});
    }

    std::optional<QDateTime> storedScanDate()
    {
        return settings.value(SettingsKeys::fileTranscriptionWatchedFolders).value(0).lastScanDate;
    }

    QString inbox(const char* name) { return QDir(folderPath).filePath(QString::fromUtf8(name)); }

    // One settled scan, then the hand-overs' wait.
    QStringList scanAndTranscribe()
    {
        transcribed.clear();
        watcher.scheduleScan(folder.id);
        scheduler.advance(Watcher::debounceDelay);
        scheduler.advance(Watcher::handOverDelay);
        QStringList names = transcribed;
        names.sort();
        return names;
    }
};

} // namespace

TEST(FileTranscriptionFolderWatcherTest, OnlyVisibleMediaFilesDirectlyInTheFolderAreTaken)
{
    WatcherFixture f;
    for (const char* name : {"talk.mp3", "clip.mov", "notes.txt", "bundle.zip", "noextension", ".hidden.m4a"})
        writeFile(f.inbox(name));
    QDir(f.folderPath).mkpath(QStringLiteral("folder.mp4"));
    QDir(f.folderPath).mkpath(QStringLiteral("sub"));
    writeFile(f.inbox("sub/inner.mp3"));

    EXPECT_EQ(f.scanAndTranscribe(), (QStringList{QStringLiteral("clip.mov"), QStringLiteral("talk.mp3")}));
    EXPECT_TRUE(f.watcher.inFlightPaths().isEmpty());
    ASSERT_TRUE(f.storedScanDate());
    EXPECT_TRUE(f.scanAndTranscribe().isEmpty()) << "nothing new since the last scan";
}

TEST(FileTranscriptionFolderWatcherTest, TenEventsGiveOneScanASecondAfterTheLast)
{
    WatcherFixture f;
    for (int i = 0; i < 10; ++i) {
        f.watcher.scheduleScan(f.folder.id);
        f.scheduler.advance(100ms);
    }
    EXPECT_EQ(f.scans.size(), 0);
    f.scheduler.advance(899ms);
    EXPECT_EQ(f.scans.size(), 0);
    f.scheduler.advance(1ms);
    EXPECT_EQ(f.scans.size(), 1);
    EXPECT_TRUE(f.storedScanDate()) << "a scan that finds nothing still moves the scan time";
}

TEST(FileTranscriptionFolderWatcherTest, AFileArrivingInTheFolderSchedulesAScan)
{
    WatcherFixture f;
    writeFile(f.inbox("new.wav"));
    QElapsedTimer guard;
    guard.start();
    while (f.watcher.pendingScanCount() == 0 && guard.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(f.watcher.pendingScanCount(), 1);
}

TEST(FileTranscriptionFolderWatcherTest, ArrivalIsTheLaterOfModificationAndStatusChange)
{
    WatcherFixture f;
    // A file moved in keeps its old modification time, but arrives now.
    const QString outside = f.root.filePath(QStringLiteral("old.mp3"));
    writeFile(outside);
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30), QFileDevice::FileModificationTime));
    }
    f.folder.lastScanDate = QDateTime::currentDateTimeUtc().addDays(-1);
    f.store();
    ASSERT_TRUE(QFile::rename(outside, f.inbox("old.mp3")));
    EXPECT_EQ(f.scanAndTranscribe(), QStringList{QStringLiteral("old.mp3")});

    // A file whose arrival equals the cut-off is not new.
    writeFile(f.inbox("same.mp3"));
    f.folder.lastScanDate = Watcher::arrivalDate(f.inbox("same.mp3"));
    f.store();
    EXPECT_EQ(f.storedScanDate(), f.folder.lastScanDate) << "the settings keep the time exactly";
    EXPECT_TRUE(f.scanAndTranscribe().isEmpty());
}

TEST(FileTranscriptionFolderWatcherTest, TheCutOffIsTakenBeforeTheListingSoLateArrivalsAreTakenNextTime)
{
    WatcherFixture f;
    writeFile(f.inbox("first.mp3"));
    f.scanClock = QDateTime::currentDateTimeUtc().addSecs(-60);
    EXPECT_EQ(f.scanAndTranscribe(), QStringList{QStringLiteral("first.mp3")});
    EXPECT_EQ(f.storedScanDate(), f.scanClock);

    // Arrived after the listing began but before the hand-overs ended: the next scan takes it.
    writeFile(f.inbox("during.mp3"));
    f.scanClock = {};
    EXPECT_EQ(f.scanAndTranscribe(), (QStringList{QStringLiteral("during.mp3"), QStringLiteral("first.mp3")}))
        << "first.mp3 also arrived after the stored cut-off";
}

TEST(FileTranscriptionFolderWatcherTest, AFileBeingTranscribedIsNotHandedOverAgain)
{
    WatcherFixture f;
    writeFile(f.inbox("growing.mp3"));
    f.watcher.scheduleScan(f.folder.id);
    f.scheduler.advance(Watcher::debounceDelay);
    EXPECT_EQ(f.watcher.inFlightPaths().size(), 1);

    // Still being written after the scan: its time moves past the cut-off, but it is in flight.
    f.folder.lastScanDate = QDateTime::currentDateTimeUtc().addDays(-1);
    f.settings.setValue(SettingsKeys::fileTranscriptionWatchedFolders, QList<FileTranscriptionWatchedFolder>{f.folder});
    f.watcher.scheduleScan(f.folder.id);
    f.scheduler.advance(Watcher::debounceDelay);
    ASSERT_EQ(f.scans.size(), 2);
    EXPECT_TRUE(f.scans.at(1).at(1).toStringList().isEmpty());

    f.failTranscription = true;
    f.scheduler.advance(Watcher::handOverDelay);
    EXPECT_EQ(f.transcribed, QStringList{QStringLiteral("growing.mp3")});
    EXPECT_TRUE(f.watcher.inFlightPaths().isEmpty()) << "a failed transcription leaves the set too";
}

TEST(FileTranscriptionFolderWatcherTest, TheModeComesFromTheFolderElseTheDefaultElseNothingIsTranscribed)
{
    WatcherFixture f;
    f.folder.modeId = std::nullopt;
    f.store();
    writeFile(f.inbox("a.mp3"));
    EXPECT_TRUE(f.scanAndTranscribe().isEmpty());
    EXPECT_TRUE(f.watcher.inFlightPaths().isEmpty());

    f.folder.lastScanDate = std::nullopt;
    f.store();
    f.settings.setValue(SettingsKeys::fileTranscriptionDefaultModeId, std::optional<QString>(f.mode->id().toString()));
    EXPECT_EQ(f.scanAndTranscribe(), QStringList{QStringLiteral("a.mp3")});

    // A mode id that names no stored mode: nothing is transcribed and the path is released.
    f.folder.lastScanDate = std::nullopt;
    f.folder.modeId = QUuid::createUuid().toString();
    f.store();
    EXPECT_TRUE(f.scanAndTranscribe().isEmpty());
    EXPECT_TRUE(f.watcher.inFlightPaths().isEmpty());
}

TEST(FileTranscriptionFolderWatcherTest, NewFoldersReplaceTheWatchesAndCancelAWaitingScan)
{
    WatcherFixture f;
    EXPECT_TRUE(f.watcher.isMonitoring(f.folder.id));
    f.watcher.scheduleScan(f.folder.id);
    f.watcher.updateWatchedFolders({f.folder});
    EXPECT_EQ(f.watcher.pendingScanCount(), 0);
    f.scheduler.advance(Watcher::debounceDelay);
    EXPECT_EQ(f.scans.size(), 0);
    EXPECT_FALSE(f.storedScanDate()) << "the cancelled scan moved nothing";

    auto disabled = f.folder;
    disabled.isEnabled = false;
    auto gone = f.folder;
    gone.id = QUuid::createUuid();
    gone.bookmarkData = f.root.filePath(QStringLiteral("missing")).toUtf8();
    f.watcher.updateWatchedFolders({disabled, gone});
    EXPECT_EQ(f.watcher.monitorCount(), 0);
    f.watcher.updateWatchedFolders({});
    EXPECT_EQ(f.watcher.monitorCount(), 0);
}
