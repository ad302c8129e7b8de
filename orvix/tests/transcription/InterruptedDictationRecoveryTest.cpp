// Recordings that a crash or a kill left in the recordings folder are found at launch, transcribed on this
// computer by the application's own route, and stored as recovered transcripts, over a real SQLite file.

#include "shell/OrvixApp.h"

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "ScopedEnvironment.h"
#include "SpeechFixtures.h"
#include "SpokenAudio.h"
#include "TestSupport.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "modes/TranscriptionMode.h"
#include "providers/LocalModelPaths.h"
#include "schema/AppSchema6.h"
#include "store/ModelContext.h"
#include "transcription/InterruptedDictationRecovery.h"
#include "transcription/TranscriptionServices.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

const QString recoverySentence = QStringLiteral("the weather is nice today and we will go for a walk in the park");

// The store, the on-device engine and the application over one data folder, as a launch after the kill has them.
struct RecoveryLaunch {
    explicit RecoveryLaunch(const test::TempDir& dir)
        : storeFile(
            AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite"))))
        , localModels(
              speechEngines, [models = dir.filePath("models")] { return models; },
              [](LocalTranscriptionModelId) -> QCoro::Task<void> { co_return; }, OnDeviceHardware{true, false})
    {
        Platform platform = fakes.platform();
        platform.modelContainer = storeFile;
        platform.speechEngines = speechEngines;
        platform.localModels = localModels;
        app = std::make_unique<OrvixApp>(platform);
        // The dictation mode names the built-in engine, which needs no download and no key.
        ModelConfig onDevice;
        onDevice.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
        onDevice.providerId = QStringLiteral("local");
        onDevice.accessTypeRaw = QStringLiteral("local");
        mode = TranscriptionMode::make({.name = QStringLiteral("Plain"), .sttModelConfig = onDevice});
        context().insert(mode);
        context().save();
        app->dictation().orchestrator.setActiveTranscriptionMode(mode, true);
    }
    store::ModelContext& context() { return storeFile.mainContext(); }
    InterruptedDictationRecovery::Report recover(const QDateTime& since)
    {
        return test::awaitWithin(app->recoverInterruptedDictations(since), std::chrono::minutes(2));
    }
    int recoveryNotifications()
    {
        // The manager posts its panels.
        test::handlePostedEvents();
        int count = 0;
        for (const PanelNotificationData& shown : app->panelNotifications().activeNotifications())
            count += shown.title == InterruptedDictationRecovery::notificationTitle() ? 1 : 0;
        return count;
    }

    test::FakePlatform fakes;
    store::ModelContainer storeFile;
    PocketSphinxToolkit speechEngines;
    LocalSpeechModelManager localModels;
    std::unique_ptr<OrvixApp> app;
    std::shared_ptr<TranscriptionMode> mode;
};

// A copy of `source` whose RIFF and data lengths are zero, as a recorder killed before its first header update
// leaves it.
void writeUnfinishedRecording(const QString& source, const QString& path)
{
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const qsizetype data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    char zero[4];
    qToLittleEndian(quint32(0), zero);
    bytes.replace(4, 4, QByteArray(zero, 4));
    bytes.replace(data + 4, 4, QByteArray(zero, 4));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
}

QList<std::shared_ptr<Transcript>> transcriptsOf(store::ModelContext& context, const QString& fileName)
{
    QList<std::shared_ptr<Transcript>> found;
    for (const std::shared_ptr<Transcript>& transcript : context.fetch<Transcript>())
        if (transcript->audioRecording() && transcript->audioRecording()->filename() == fileName)
            found.append(transcript);
    return found;
}

} // namespace

TEST(InterruptedDictationRecoveryTest, TheRecorderNamesItsFilesSo)
{
    for (const char* name : {"Recording_2026-01-31_09-05-00.wav", "Recording_2026-01-31_09-05-00_12.wav"})
        EXPECT_TRUE(InterruptedDictationRecovery::isRecorderFileName(QString::fromLatin1(name))) << name;
    for (const char* name : {"Recording_2026-01-31_09-05-00.mp3", "meeting.wav", "Recording_today.wav",
             "xRecording_2026-01-31_09-05-00.wav", "Recording_2026-01-31_09-05-00.wav.part"})
        EXPECT_FALSE(InterruptedDictationRecovery::isRecorderFileName(QString::fromLatin1(name))) << name;
}

// One launch over a folder holding every kind of file a crash or the user may leave: only the dictation nothing
// refers to becomes a transcript, once, marked recovered, with one notification; a second launch adds nothing.
TEST(InterruptedDictationRecoveryTest, ALeftRecordingBecomesOneRecoveredTranscript)
{
    test::TempDir dir;
    test::ScopedEnvironment data;
    data.set("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    const QString spoken = test::spokenRecording(dir, recoverySentence);
    ASSERT_FALSE(spoken.isEmpty());
    const QString recordings = LocalModelPaths::recordingsDirectory();
    ASSERT_TRUE(QDir().mkpath(recordings));
    const QDir folder(recordings);

    const QString interrupted = QStringLiteral("Recording_2026-12-01_10-00-00.wav");
    writeUnfinishedRecording(spoken, folder.filePath(interrupted));
    const QString transcribed = QStringLiteral("Recording_2026-12-01_10-05-00.wav");
    ASSERT_TRUE(QFile::copy(spoken, folder.filePath(transcribed)));
    const QString tooShort = QStringLiteral("Recording_2026-12-01_10-10-00.wav");
    ASSERT_TRUE(test::runSpeechTool("sox",
        {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", folder.filePath(tooShort), "synth", "0.4", "sine", "440"}));
    const QString unreadable = QStringLiteral("Recording_2026-12-01_10-15-00.wav");
    {
        QFile garbage(folder.filePath(unreadable));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("not audio at all, only some words written where a recording should be");
    }
    const QString imported = QStringLiteral("podcast.wav");
    ASSERT_TRUE(QFile::copy(spoken, folder.filePath(imported)));
    const QDateTime launchedAt = QDateTime::currentDateTimeUtc().addSecs(60);
    const QString thisRun = QStringLiteral("Recording_2026-12-01_10-20-00.wav");
    ASSERT_TRUE(QFile::copy(spoken, folder.filePath(thisRun)));
    {
        QFile file(folder.filePath(thisRun));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(launchedAt.addSecs(5), QFileDevice::FileModificationTime));
    }

    {
        RecoveryLaunch launch(dir);
        auto recording = AudioRecording::make(
            {.filename = transcribed, .filePath = folder.filePath(transcribed), .audioFormat = QStringLiteral("wav")});
        launch.context().insert(recording);
        launch.context().insert(Transcript::make({.audioRecording = recording,
                                                     .transcriptionMode = nullptr,
                                                     .text = QStringLiteral("already here"),
                                                     .status = TranscriptionStatus::completed},
            launch.fakes.settings));
        launch.context().save();

        const InterruptedDictationRecovery::Report report = launch.recover(launchedAt);
        EXPECT_EQ(report.recovered, QStringList{interrupted});
        EXPECT_EQ(
            QSet<QString>(report.leftAlone.begin(), report.leftAlone.end()), (QSet<QString>{tooShort, unreadable}));
        EXPECT_TRUE(report.failed.isEmpty());
        EXPECT_EQ(launch.recoveryNotifications(), 1);
    }

    // What the store file holds, opened afresh.
    store::ModelContainer reopened(
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite"))));
    store::ModelContext& context = reopened.mainContext();
    const QList<std::shared_ptr<Transcript>> recovered = transcriptsOf(context, interrupted);
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_TRUE(recovered.first()->isRecovered());
    EXPECT_TRUE(recovered.first()->isCompleted());
    EXPECT_LT(TranscriptAccuracy::wordErrorRate(recovered.first()->text(), recoverySentence), 0.4)
        << recovered.first()->text().toStdString();
    EXPECT_EQ(recovered.first()->audioRecording()->filePath(), folder.filePath(interrupted));
    EXPECT_NEAR(recovered.first()->audioRecording()->duration(), 6.0, 0.1);
    const QList<std::shared_ptr<Transcript>> kept = transcriptsOf(context, transcribed);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_FALSE(kept.first()->isRecovered());
    for (const QString& name : {tooShort, unreadable, imported, thisRun})
        EXPECT_TRUE(transcriptsOf(context, name).isEmpty()) << name.toStdString();
    EXPECT_EQ(context.fetchCount<Transcript>(), 2);
    // Nothing is deleted: the files the recovery could not use stay for the user.
    for (const QString& name : {interrupted, transcribed, tooShort, unreadable, imported, thisRun})
        EXPECT_TRUE(folder.exists(name)) << name.toStdString();

    // The next launch finds nothing more to do and says nothing.
    RecoveryLaunch again(dir);
    const InterruptedDictationRecovery::Report second = again.recover(launchedAt);
    EXPECT_TRUE(second.recovered.isEmpty());
    EXPECT_TRUE(second.leftAlone.isEmpty());
    EXPECT_TRUE(second.failed.isEmpty());
    EXPECT_EQ(again.recoveryNotifications(), 0);
    EXPECT_EQ(again.context().fetchCount<Transcript>(), 2);
}

// A recording whose earlier attempts never finished (the process went down during them) is left alone once it
// has had its attempts; one that holds no words leaves no transcript and is not tried again.
TEST(InterruptedDictationRecoveryTest, AttemptsAreBoundedAcrossLaunches)
{
    test::TempDir dir;
    test::ScopedEnvironment data;
    data.set("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    const QString spoken = test::spokenRecording(dir, recoverySentence);
    ASSERT_FALSE(spoken.isEmpty());
    const QDir folder(LocalModelPaths::recordingsDirectory());
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    const QString tried = QStringLiteral("Recording_2026-12-02_08-00-00.wav");
    ASSERT_TRUE(QFile::copy(spoken, folder.filePath(tried)));
    const QString silent = QStringLiteral("Recording_2026-12-02_08-10-00.wav");
    ASSERT_TRUE(test::runSpeechTool(
        "sox", {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", folder.filePath(silent), "trim", "0", "3"}));
    const QString ledger
        = QDir(LocalModelPaths::dataDirectory()).filePath(QStringLiteral("interrupted-recordings.json"));
    {
        QFile file(ledger);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(
            QJsonObject{{tried, QJsonObject{{"attempts", InterruptedDictationRecovery::maximumAttempts}}}})
                       .toJson());
    }
    const QDateTime launchedAt = QDateTime::currentDateTimeUtc().addSecs(60);
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        RecoveryLaunch relaunch(dir);
        const InterruptedDictationRecovery::Report report = relaunch.recover(launchedAt);
        EXPECT_TRUE(report.recovered.isEmpty());
        EXPECT_TRUE(report.failed.isEmpty());
        EXPECT_EQ(QSet<QString>(report.leftAlone.begin(), report.leftAlone.end()),
            (launch == 0 ? QSet<QString>{tried, silent} : QSet<QString>{}));
        EXPECT_EQ(relaunch.context().fetchCount<Transcript>(), 0);
        EXPECT_EQ(relaunch.context().fetchCount<AudioRecording>(), 0);
        EXPECT_EQ(relaunch.recoveryNotifications(), 0);
    }
    EXPECT_TRUE(folder.exists(tried));
    EXPECT_TRUE(folder.exists(silent));
}
