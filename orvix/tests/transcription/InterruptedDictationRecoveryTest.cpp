// Recordings that a crash or a kill left in the recordings folder are found at launch, transcribed on this
// computer by the application's own route, and stored as recovered transcripts, over a real SQLite file.

#include "shell/OrvixApp.h"

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "KillWorkerProcess.h"
#include "ScopedEnvironment.h"
#include "SpeechFixtures.h"
#include "SpokenAudio.h"
#include "TestSupport.h"
#include "audio/AudioFileReader.h"
#include "capture/RecordingStemFiles.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationServices.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "modes/TranscriptionMode.h"
#include "providers/LocalModelPaths.h"
#include "schema/AppSchema6.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "transcription/InterruptedDictationRecovery.h"
#include "transcription/TranscriptionServices.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "writing/TextReplacement.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

const QString recoverySentence = QStringLiteral("the weather is nice today and we will go for a walk in the park");
// How long a transcription of the sentence on this computer may take, the engine's model loaded first, before a
// test calls it stuck: under the sanitizers on a loaded machine it has taken more than half a minute.
constexpr std::chrono::minutes onDeviceTranscriptionGuard{2};

// The store, the on-device engine and the application over one data folder, as a launch after the kill has them.
struct RecoveryLaunch {
    explicit RecoveryLaunch(const QString& folder)
        : storeFile(AppSchema6::versioned(),
            store::ModelConfiguration::file(QDir(folder).filePath(QStringLiteral("store.sqlite"))))
        , localModels(
              speechEngines, [models = QDir(folder).filePath("models")] { return models; },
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
        return test::awaitWithin(app->recoverInterruptedDictations(since), onDeviceTranscriptionGuard);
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

// A data folder of the test's own, the spoken sentence beside it and the recordings folder made, as the recorder
// leaves it for a launch to find.
struct RecoveryFolders {
    test::TempDir dir;
    test::ScopedEnvironment data;
    QString spoken;
    QDir folder;

    void prepare()
    {
        data.set("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        spoken = test::spokenRecording(dir, recoverySentence);
        ASSERT_FALSE(spoken.isEmpty());
        folder.setPath(LocalModelPaths::recordingsDirectory());
        ASSERT_TRUE(QDir().mkpath(folder.path()));
    }
};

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

// One launch over a folder holding every kind of file a crash or the user may leave: only the dictations nothing
// finished refers to become transcripts, once each, marked recovered, with one notification; a recording whose
// transcripts the user deleted stays so; a second launch adds nothing.
TEST(InterruptedDictationRecoveryTest, LeftRecordingsBecomeRecoveredTranscriptsOnce)
{
    RecoveryFolders recovery;
    ASSERT_NO_FATAL_FAILURE(recovery.prepare());
    test::TempDir& dir = recovery.dir;
    const QString& spoken = recovery.spoken;
    const QDir& folder = recovery.folder;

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
    const QString deletedByUser = QStringLiteral("Recording_2026-12-01_10-16-00.wav");
    ASSERT_TRUE(QFile::copy(spoken, folder.filePath(deletedByUser)));
    const QString cutOff = QStringLiteral("Recording_2026-12-01_10-17-00.wav");
    ASSERT_TRUE(QFile::copy(spoken, folder.filePath(cutOff)));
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
        RecoveryLaunch launch(dir.path());
        auto recording = AudioRecording::make(
            {.filename = transcribed, .filePath = folder.filePath(transcribed), .audioFormat = QStringLiteral("wav")});
        launch.context().insert(recording);
        launch.context().insert(Transcript::make({.audioRecording = recording,
                                                     .transcriptionMode = nullptr,
                                                     .text = QStringLiteral("already here"),
                                                     .status = TranscriptionStatus::completed},
            launch.fakes.settings));
        // A recording whose transcripts the user deleted, and one saved with its transcript still on the way.
        launch.context().insert(AudioRecording::make({.filename = deletedByUser,
            .filePath = folder.filePath(deletedByUser),
            .audioFormat = QStringLiteral("wav")}));
        auto halfway = AudioRecording::make(
            {.filename = cutOff, .filePath = folder.filePath(cutOff), .audioFormat = QStringLiteral("wav")});
        launch.context().insert(halfway);
        launch.context().insert(Transcript::make({.audioRecording = halfway,
                                                     .transcriptionMode = nullptr,
                                                     .text = QString(),
                                                     .status = TranscriptionStatus::processing},
            launch.fakes.settings));
        launch.context().save();

        const InterruptedDictationRecovery::Report report = launch.recover(launchedAt);
        EXPECT_EQ(report.recovered, (QStringList{interrupted, cutOff}));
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
    const QList<std::shared_ptr<Transcript>> finished = transcriptsOf(context, cutOff);
    ASSERT_EQ(finished.size(), 1) << "the half-made transcript gives way";
    EXPECT_TRUE(finished.first()->isRecovered());
    EXPECT_TRUE(finished.first()->isCompleted());
    for (const QString& name : {tooShort, unreadable, deletedByUser, imported, thisRun})
        EXPECT_TRUE(transcriptsOf(context, name).isEmpty()) << name.toStdString();
    EXPECT_EQ(context.fetchCount<Transcript>(), 3);
    // Nothing is deleted: the files the recovery could not use stay for the user.
    for (const QString& name :
        {interrupted, transcribed, tooShort, unreadable, deletedByUser, cutOff, imported, thisRun})
        EXPECT_TRUE(folder.exists(name)) << name.toStdString();

    // The next launch finds nothing more to do and says nothing.
    RecoveryLaunch again(dir.path());
    const InterruptedDictationRecovery::Report second = again.recover(launchedAt);
    EXPECT_TRUE(second.recovered.isEmpty());
    EXPECT_TRUE(second.leftAlone.isEmpty());
    EXPECT_TRUE(second.failed.isEmpty());
    EXPECT_EQ(again.recoveryNotifications(), 0);
    EXPECT_EQ(again.context().fetchCount<Transcript>(), 3);
}

// A recording whose earlier attempts never finished (the process went down during them) is left alone once it
// has had its attempts; one that holds no words leaves no transcript and is not tried again.
TEST(InterruptedDictationRecoveryTest, AttemptsAreBoundedAcrossLaunches)
{
    RecoveryFolders recovery;
    ASSERT_NO_FATAL_FAILURE(recovery.prepare());
    test::TempDir& dir = recovery.dir;
    const QString& spoken = recovery.spoken;
    const QDir& folder = recovery.folder;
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
        RecoveryLaunch relaunch(dir.path());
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

namespace {

constexpr const char* dictationKillFolder = "ORVIX_DICTATION_KILL_FOLDER";
constexpr const char* dictationKillStop = "ORVIX_DICTATION_KILL_STOP";
constexpr const char* dictationKillAudio = "ORVIX_DICTATION_KILL_AUDIO";

void dictationWorkerSay(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Where the worker waits for its SIGKILL: nothing more of the application runs, as in a process that died there.
[[noreturn]] void dictationWorkerHalt(const QString& line)
{
    dictationWorkerSay(line);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

QString newestRecorderFile(const QString& folder)
{
    const QFileInfoList files
        = QDir(folder).entryInfoList({QStringLiteral("Recording_*.wav")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

QCoro::Task<void> dictationWorkerStop(DictationOrchestrator& orchestrator, bool& done)
{
    QCoro::Task<void> stopping = orchestrator.stopDictation(DictationInitiator::app);
    co_await std::move(stopping);
    done = true;
}

// The worker's side: the application over the test's data folder dictates the spoken recording through the
// recorder, the on-device engine and the paste, and halts at the named point: once the whole recording is in the
// file while still recording ("recorded"), as the transcription starts ("transcribing"), or as the paste key goes
// ("pasting").
void runDictationWorker(const QString& folder, const QString& stop, const QString& audio)
{
    qputenv("XDG_DATA_HOME", QDir(folder).filePath(QStringLiteral("data")).toUtf8());
    RecoveryLaunch launch(folder);
    launch.fakes.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    launch.fakes.inputDevices->setSnapshot(
        {{AudioInputDevice{.id = 3, .name = QStringLiteral("Microphone"), .deviceID = 3, .uid = QStringLiteral("mic")}},
            3});
    launch.fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
    launch.fakes.captureUnit.format = {16000, 1};
    launch.fakes.keys.onSend = [stop](KeySynthesizer::Combination combination) {
        if (combination == KeySynthesizer::Combination::paste && stop == QLatin1String("pasting"))
            dictationWorkerHalt(QStringLiteral("pasting"));
    };
    DictationOrchestrator& orchestrator = launch.app->dictation().orchestrator;
    QObject::connect(&orchestrator, &DictationCommands::stateChanged, [&orchestrator, stop] {
        if (orchestrator.state() == DictationState::transcribing && stop == QLatin1String("transcribing"))
            dictationWorkerHalt(QStringLiteral("transcribing"));
    });

    AudioFileReader reader(audio);
    std::vector<float> samples(size_t(reader.length()));
    reader.read(samples.data(), reader.length());
    orchestrator.startDictation(DictationInitiator::app);
    if (!test::waitUntil([&] { return launch.fakes.captureUnit.isStarted(); }))
        return dictationWorkerSay(QStringLiteral("failed the microphone never started"));
    // 10 ms blocks, four times as fast as a microphone gives them; the recorder's ring holds seconds.
    constexpr qint64 block = 160;
    for (qint64 at = 0; at < qint64(samples.size()); at += block) {
        launch.fakes.captureUnit.render(samples.data() + at, std::min<qint64>(block, qint64(samples.size()) - at));
        if ((at / block) % 4 == 3)
            QTest::qWait(10);
    }
    const QString recordings = LocalModelPaths::recordingsDirectory();
    const qint64 whole = 44 + 2 * qint64(samples.size());
    if (!test::waitUntil([&] {
            const QString file = newestRecorderFile(recordings);
            return !file.isEmpty() && QFileInfo(file).size() >= whole;
        }))
        return dictationWorkerSay(QStringLiteral("failed the recording never held the whole speech"));
    if (stop == QLatin1String("recorded"))
        dictationWorkerHalt(QStringLiteral("recorded"));

    bool done = false;
    QCoro::Task<void> stopping = dictationWorkerStop(orchestrator, done);
    // The stop transcribes on this computer before it pastes.
    const bool ended = test::waitUntil([&] { return done; }, onDeviceTranscriptionGuard);
    dictationWorkerSay((ended ? QStringLiteral("failed the dictation ended before %1")
                              : QStringLiteral("failed the dictation was still on its way to %1"))
                           .arg(stop));
}

} // namespace

// Started only as the worker of the test below, which names it in --gtest_filter; never returns.
TEST(InterruptedDictationWorker, DISABLED_Run)
{
    const QString folder = qEnvironmentVariable(dictationKillFolder);
    ASSERT_FALSE(folder.isEmpty());
    runDictationWorker(folder, qEnvironmentVariable(dictationKillStop), qEnvironmentVariable(dictationKillAudio));
    FAIL() << "the worker's dictation ended";
}

// The application killed with SIGKILL at three points of one dictation; the next launch over the same data
// folder and store file finds the dictation once, with its words: recovered when the kill came before it was
// stored, the one stored already (and nothing more) when it came during the paste.
TEST(InterruptedDictationRecoveryTest, AKilledDictationComesBackOnceAtTheNextLaunch)
{
    const struct {
        const char* stop;
        bool recovered;
    } points[] = {{"recorded", true}, {"transcribing", true}, {"pasting", false}};
    for (const auto& point : points) {
        SCOPED_TRACE(point.stop);
        test::TempDir dir;
        const QString spoken = test::spokenRecording(dir, recoverySentence);
        ASSERT_FALSE(spoken.isEmpty());
        const QString audio = dir.filePath(QStringLiteral("spoken16k.wav"));
        ASSERT_TRUE(test::runSpeechTool("sox", {"-R", spoken, "-r", "16000", "-c", "1", "-b", "16", audio}));
        const QString folder = dir.filePath(QStringLiteral("app"));
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            test::KillWorkerProcess worker(QStringLiteral("InterruptedDictationWorker.DISABLED_Run"),
                {{QString::fromLatin1(dictationKillFolder), folder},
                    {QString::fromLatin1(dictationKillStop), QString::fromLatin1(point.stop)},
                    {QString::fromLatin1(dictationKillAudio), audio}});
            // The worker says nothing from its start to its stop point, which may lie after its transcription.
            ASSERT_GE(worker.waitFor(QString::fromLatin1(point.stop), onDeviceTranscriptionGuard), 0);
            worker.kill();
        }

        test::ScopedEnvironment data;
        data.set("XDG_DATA_HOME", QDir(folder).filePath(QStringLiteral("data")).toUtf8());
        RecoveryLaunch relaunch(folder);
        const InterruptedDictationRecovery::Report report = relaunch.recover(QDateTime::currentDateTimeUtc());
        EXPECT_EQ(report.recovered.size(), point.recovered ? 1 : 0);
        EXPECT_TRUE(report.failed.isEmpty());
        EXPECT_TRUE(report.leftAlone.isEmpty());
        EXPECT_EQ(relaunch.recoveryNotifications(), point.recovered ? 1 : 0);
        const QList<std::shared_ptr<Transcript>> transcripts = relaunch.context().fetch<Transcript>();
        ASSERT_EQ(transcripts.size(), 1);
        EXPECT_EQ(transcripts.first()->isRecovered(), point.recovered);
        EXPECT_TRUE(transcripts.first()->isCompleted());
        EXPECT_LT(TranscriptAccuracy::wordErrorRate(transcripts.first()->text(), recoverySentence), 0.4)
            << transcripts.first()->text().toStdString();
        EXPECT_EQ(relaunch.context().fetchCount<AudioRecording>(), 1);
        // Nothing recovered is pasted.
        EXPECT_TRUE(relaunch.fakes.keys.sent.isEmpty());
    }
}

// A recording with system audio (its stems folder beside it) was a meeting: it comes back in the meeting mode,
// its stems left where they are.
TEST(InterruptedDictationRecoveryTest, AMeetingLeftBehindComesBackInTheMeetingMode)
{
    RecoveryFolders recovery;
    ASSERT_NO_FATAL_FAILURE(recovery.prepare());
    test::TempDir& dir = recovery.dir;
    const QString& spoken = recovery.spoken;
    const QDir& folder = recovery.folder;
    const QString meeting = QStringLiteral("Recording_2026-12-03_14-00-00.wav");
    writeUnfinishedRecording(spoken, folder.filePath(meeting));
    const QString stems = RecordingStemFiles::directoryPath(folder.filePath(meeting));
    ASSERT_TRUE(QDir().mkpath(stems));
    ASSERT_TRUE(QFile::copy(spoken, QDir(stems).filePath(QStringLiteral("microphone.wav"))));

    RecoveryLaunch launch(dir.path());
    const InterruptedDictationRecovery::Report report = launch.recover(QDateTime::currentDateTimeUtc().addSecs(60));
    EXPECT_EQ(report.recovered, QStringList{meeting});
    const QList<std::shared_ptr<Transcript>> recovered = transcriptsOf(launch.context(), meeting);
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_TRUE(recovered.first()->isRecovered());
    ASSERT_TRUE(recovered.first()->transcriptionMode());
    EXPECT_EQ(TranscriptionMode::systemModeDescriptor(recovered.first()->transcriptionMode()->name()),
        SystemModeDescriptor::meeting);
    EXPECT_TRUE(QFileInfo(QDir(stems).filePath(QStringLiteral("microphone.wav"))).isFile());
}

// A recovered dictation reads as the dictation would have been pasted: the user's text replacements applied to
// what the engine heard, and dated when it was recorded.
TEST(InterruptedDictationRecoveryTest, ARecoveredDictationGetsTheTextReplacements)
{
    RecoveryFolders recovery;
    ASSERT_NO_FATAL_FAILURE(recovery.prepare());
    const QString name = QStringLiteral("Recording_2026-12-02_08-00-00.wav");
    writeUnfinishedRecording(recovery.spoken, recovery.folder.filePath(name));

    RecoveryLaunch launch(recovery.dir.path());
    launch.context().insert(TextReplacement::make(QStringLiteral("weather"), QStringLiteral("forecast"), true, 0));
    launch.context().insert(TextReplacement::make(QStringLiteral("park"), QStringLiteral("garden"), true, 1));
    launch.context().save();
    const InterruptedDictationRecovery::Report report = launch.recover(QDateTime::currentDateTimeUtc().addSecs(60));
    ASSERT_EQ(report.recovered, QStringList{name});
    const QList<std::shared_ptr<Transcript>> recovered = transcriptsOf(launch.context(), name);
    ASSERT_EQ(recovered.size(), 1);
    const QString text = recovered.first()->finalText();
    EXPECT_TRUE(text.contains(QStringLiteral("forecast")) && text.contains(QStringLiteral("garden")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("weather")) || text.contains(QStringLiteral("park")))
        << text.toStdString();
    EXPECT_EQ(recovered.first()->createdAt(), recovered.first()->audioRecording()->dateCreated());
}

namespace {

// A route that always fails, as one whose provider cannot be reached does.
class UnreachableRecoveryTranscriber final : public Transcriber {
public:
    int calls = 0;
    TranscriberState state() const override { return TranscriberState::ready(); }
    void setState(TranscriberState) override { }
    Result transcribeAudio(Recording, Mode, std::optional<TranscriptionContext>) override
    {
        ++calls;
        // Thrown from inside the task, as a route that waited for the provider throws.
        if (calls > 0)
            throw TranscriptionError::invalidConfiguration(QStringLiteral("The provider could not be reached"));
        co_return std::shared_ptr<Transcript>();
    }
    Result retranscribeAudio(Recording, Mode) override { co_return std::shared_ptr<Transcript>(); }
};

} // namespace

// A recording whose transcription keeps failing is tried at two launches and then left alone, the file kept and no
// record of it left in the store.
TEST(InterruptedDictationRecoveryTest, ARouteThatKeepsFailingIsTriedTwiceThenLeftAlone)
{
    test::TempDir dir;
    const QString recordings = dir.filePath(QStringLiteral("Recordings"));
    ASSERT_TRUE(QDir().mkpath(recordings));
    const QString name = QStringLiteral("Recording_2026-12-04_09-30-00.wav");
    ASSERT_TRUE(test::runSpeechTool("sox",
        {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", QDir(recordings).filePath(name), "synth", "2", "sine",
            "300"}));
    store::ModelContainer storeFile(
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite"))));
    UnreachableRecoveryTranscriber transcriber;
    const auto mode = TranscriptionMode::make({.name = QStringLiteral("Plain")});
    int notified = 0;
    const QStringList expected[][3] = {
        {{}, {}, {name}}, // recovered, left alone, failed
        {{}, {}, {name}},
        {{}, {name}, {}},
        {{}, {}, {}},
    };
    for (int launch = 0; launch < 4; ++launch) {
        SCOPED_TRACE(launch);
        InterruptedDictationRecovery recovery({
            .recordingsDirectory = recordings,
            .ledgerPath = dir.filePath(QStringLiteral("interrupted-recordings.json")),
            .context = storeFile.mainContext(),
            .transcriber = transcriber,
            .dictationMode = [mode] { return mode; },
            .meetingMode = {},
            .applyReplacements = {},
            .notify = [&notified](const QString&, const QString&) { ++notified; },
            .launchedAt = QDateTime::currentDateTimeUtc().addSecs(60),
        });
        const InterruptedDictationRecovery::Report report
            = test::awaitWithin(recovery.recover(), std::chrono::minutes(1));
        EXPECT_EQ(report.recovered, expected[launch][0]);
        EXPECT_EQ(report.leftAlone, expected[launch][1]);
        EXPECT_EQ(report.failed, expected[launch][2]);
        EXPECT_EQ(storeFile.mainContext().fetchCount<AudioRecording>(), 0);
        EXPECT_FALSE(storeFile.mainContext().hasChanges());
    }
    EXPECT_EQ(transcriber.calls, InterruptedDictationRecovery::maximumAttempts);
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(QFile::exists(QDir(recordings).filePath(name)));
}
