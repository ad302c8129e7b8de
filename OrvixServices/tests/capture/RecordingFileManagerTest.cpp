#include "capture/RecordingFileManager.h"

#include "AudioLogCapture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

TEST(RecordingFileManagerTest, NamesARecordingAfterItsLocalStartSecond)
{
    const QDateTime started(QDate(2026, 3, 14), QTime(9, 5, 7, 900));
    EXPECT_EQ(RecordingFileManager::generateRecordingFileName(started), "Recording_2026-03-14_09-05-07.wav");
    EXPECT_TRUE(RecordingFileManager::generateRecordingFileName().startsWith("Recording_"));
}

TEST(RecordingFileManagerTest, CreatesTheFolderWithItsParentsAndTakesAnExistingOne)
{
    test::TempDir dir;
    const QString folder = dir.filePath("Application Support/Orvix/Recordings");
    test::AudioLogCapture log;
    RecordingFileManager first(folder);
    ASSERT_TRUE(QFileInfo(folder).isDir());
    QFile kept(QDir(folder).filePath("Recording_2026-03-14_09-05-07.wav"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("RIFF");
    kept.close();

    // The file transcription service makes its own manager over the same folder: nothing on disk changes.
    RecordingFileManager second(folder);
    EXPECT_EQ(second.recordingDirectory(), first.recordingDirectory());
    EXPECT_EQ(QFileInfo(kept.fileName()).size(), 4);
    const QString ready = "📁 Recording directory ready: " + folder;
    EXPECT_EQ(log.infos.filter(ready).size(), 2);
    EXPECT_TRUE(log.errors.isEmpty());
}

TEST(RecordingFileManagerTest, AFolderThatCannotBeMadeIsLoggedAndKept)
{
    test::TempDir dir;
    // A plain file where a parent folder should be.
    QFile blocker(dir.filePath("Orvix"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = dir.filePath("Orvix/Recordings");
    test::AudioLogCapture log;
    RecordingFileManager manager(folder);
    EXPECT_EQ(manager.recordingDirectory(), folder);
    ASSERT_EQ(log.errors.size(), 1);
    EXPECT_TRUE(log.errors[0].startsWith("❌ Failed to create recording directory:")) << log.errors[0].toStdString();
    EXPECT_TRUE(log.infos.filter("Recording directory ready").isEmpty());

    // A file in the folder's own place is no folder either.
    QFile standIn(dir.filePath("Recordings"));
    ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
    standIn.close();
    RecordingFileManager other(dir.filePath("Recordings"));
    EXPECT_EQ(log.errors.size(), 2);

    QSignalSpy changed(&manager, &RecordingFileManager::recordingDirectoryChanged);
    manager.setRecordingDirectory(folder);
    manager.setRecordingDirectory(dir.path());
    EXPECT_EQ(changed.count(), 1);
}
