// A real child process (this test binary, started again as a worker) is killed with SIGKILL at chosen points of
// a store save and of a recording, and what it left on disk is opened again: the store passes SQLite's integrity
// check and holds every transcript whose save had returned, the settings file decodes and holds every value
// written before the kill, and a recording cut off mid-way is a readable WAV with the audio up to its last
// second. The points come from a fixed seed, so every run kills at the same places of the work.

#include "KillWorkerProcess.h"
#include "RecordingFrameTaking.h"
#include "TestSupport.h"
#include "audio/AudioFileReader.h"
#include "capture/AudioRecordingFrames.h"
#include "capture/AudioRecordingService.h"
#include "capture/InputDeviceSelection.h"
#include "common/StoreCoordinator.h"
#include "logging/CrashReporter.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/Settings.h"
#include "settings/defaults/FileUserDefaults.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "transcripts/Transcript.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

using namespace orvix;

namespace {

constexpr const char* killWorkerRole = "ORVIX_KILL_WORKER_ROLE";
constexpr const char* killWorkerFolder = "ORVIX_KILL_WORKER_FOLDER";
constexpr int killBatchSize = 40; // transcripts per save, so that a kill often lands inside one
constexpr int killSampleRate = 16000;

const StoreCoordinator::Location killStoreLocation(const QString& folder)
{
    return {folder, QStringLiteral("com.brentavox.orvix")};
}

QString killSettingsPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("settings.json"));
}

void killWorkerSay(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// The worker's side: saves batches of transcripts for ever, and after each save writes the batch's number to
// a settings file, saying before and after each step how far it got.
void runStoreWorker(const QString& folder)
{
    InMemoryUserDefaults memoryDefaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{memoryDefaults, cloud};
    FileUserDefaults fileDefaults(killSettingsPath(folder));
    StoreCoordinator coordinator(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), killStoreLocation(folder));
    if (coordinator.loadError()) {
        killWorkerSay(QStringLiteral("failed ") + *coordinator.loadError());
        return;
    }
    store::ModelContext& context = coordinator.modelContainer().mainContext();
    const qint64 first = fileDefaults.integer(QStringLiteral("savedBatches")) + 1;
    for (qint64 batch = first;; ++batch) {
        for (int item = 0; item < killBatchSize; ++item) {
            context.insert(Transcript::make({.audioRecording = nullptr,
                                                .transcriptionMode = nullptr,
                                                .text = QStringLiteral("batch %1 item %2").arg(batch).arg(item),
                                                .status = TranscriptionStatus::completed},
                settings));
        }
        killWorkerSay(QStringLiteral("saving %1").arg(batch));
        context.save();
        killWorkerSay(QStringLiteral("saved %1").arg(batch));
        fileDefaults.setObject(QStringLiteral("savedBatches"), batch);
        killWorkerSay(QStringLiteral("settings %1").arg(batch));
    }
}

struct KillWorkerReports final : CrashReporter {
    void capture(const CrashReportEvent&) override { }
};

// One second of the test tone: 440 Hz at half scale.
std::vector<float> killToneSecond()
{
    std::vector<float> tone(static_cast<size_t>(killSampleRate));
    for (int i = 0; i < killSampleRate; ++i)
        tone[size_t(i)] = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / killSampleRate));
    return tone;
}

// The worker's side: records the tone through the recorder for ever, saying after each second that has gone
// through the writer.
void runRecordingWorker(const QString& folder)
{
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    FakeAudioCaptureUnit unit;
    unit.format = {killSampleRate, 1};
    auto devices = std::make_shared<FakeAudioInputDeviceSource>();
    devices->setSnapshot({{AudioInputDevice{.id = 1, .name = "Mic", .deviceID = 1, .uid = "mic"}}, 1});
    InputDeviceSelection selection(devices, settings);
    FakeAudioDeviceMonitor monitor;
    KillWorkerReports reports;
    AudioRecordingService service(AudioRecordingService::Dependencies{
        .unit = unit,
        .recordingsDirectory = folder,
        .permissions = {.hasRecordPermission = [] { return true; },
            .requestRecordPermission = [] {},
            .hasSystemAudioPermission = [] { return true; },
            .requestSystemAudioPermission = {}},
        .inputDevices = selection,
        .deviceMonitor = monitor,
        .crashReporter = reports,
    });
    AudioRecordingFrameStream frames = service.makeFrameStream(
        AudioRecordingFrameSource::microphone, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    QCoro::waitFor(service.startRecording(false, QStringLiteral("killed.wav")));
    const std::vector<float> second = killToneSecond();
    qint64 received = 0;
    for (qint64 seconds = 1;; ++seconds) {
        for (int block = 0; block < 100; ++block)
            unit.render(second.data() + size_t(block * killSampleRate / 100), killSampleRate / 100);
        if (!QCoro::waitFor(test::takeRecordingFrames(frames, received, seconds * killSampleRate - 1))) {
            killWorkerSay(QStringLiteral("failed frames ended"));
            return;
        }
        killWorkerSay(QStringLiteral("written %1").arg(seconds));
    }
}

// The test's side: one worker process, read line by line and killed outright.
class KillWorker : public test::KillWorkerProcess {
public:
    KillWorker(const char* role, const QString& folder)
        : KillWorkerProcess(QStringLiteral("KillSurvivalWorker.DISABLED_Run"),
            {{QString::fromLatin1(killWorkerRole), QString::fromLatin1(role)},
                {QString::fromLatin1(killWorkerFolder), folder}})
    {
    }
};

QString killIntegrityCheck(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement check(db, "PRAGMA integrity_check");
    QStringList problems;
    while (check.executeStep())
        problems << QString::fromStdString(check.getColumn(0).getString());
    return problems.join(u'\n');
}

} // namespace

// Started only as the worker of the tests below, which name it in --gtest_filter; never returns.
TEST(KillSurvivalWorker, DISABLED_Run)
{
    const QString role = qEnvironmentVariable(killWorkerRole);
    const QString folder = qEnvironmentVariable(killWorkerFolder);
    ASSERT_FALSE(folder.isEmpty());
    if (role == QLatin1String("store"))
        runStoreWorker(folder);
    else if (role == QLatin1String("recording"))
        runRecordingWorker(folder);
    FAIL() << "the worker's work ended: " << qPrintable(role);
}

TEST(KillSurvivalTest, TheStoreAndTheSettingsSurviveKillsDuringSaves)
{
    test::TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("Orvix"));
    QDir().mkpath(folder);
    std::mt19937 points(38);
    qint64 lastSaved = 0;
    qint64 lastSetting = 0;
    for (int point = 0; point < 20; ++point) {
        SCOPED_TRACE(point);
        {
            KillWorker worker("store", folder);
            // Some whole batches, then the kill as soon as the worker says where it is: inside the next save,
            // between the save and the settings' write, or after both.
            const qint64 wholeBatches = qint64(points() % 3);
            for (qint64 i = 0; i < wholeBatches; ++i) {
                lastSaved = worker.waitFor(QStringLiteral("saved "));
                lastSetting = worker.waitFor(QStringLiteral("settings "));
            }
            static const char* const stops[] = {"saving ", "saved ", "settings "};
            const QString stop = QString::fromLatin1(stops[points() % 3]);
            const qint64 reached = worker.waitFor(stop);
            ASSERT_GE(reached, 0);
            if (stop == QLatin1String("saved "))
                lastSaved = reached;
            if (stop == QLatin1String("settings ")) {
                lastSaved = reached;
                lastSetting = reached;
            }
            worker.kill();
        }

        const QString storePath = QDir(folder).filePath(QStringLiteral("orvix.store"));
        EXPECT_EQ(killIntegrityCheck(storePath), QStringLiteral("ok"));

        QFile settingsFile(killSettingsPath(folder));
        if (lastSetting > 0) {
            ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
            const auto contents = FileUserDefaults::decode(settingsFile.readAll());
            ASSERT_TRUE(contents.has_value());
            EXPECT_GE(contents->values.value(QStringLiteral("savedBatches")).toLongLong(), lastSetting);
        }

        StoreCoordinator reopened(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), killStoreLocation(folder));
        ASSERT_FALSE(reopened.loadError());
        QSet<QString> texts;
        for (const auto& transcript : reopened.modelContainer().mainContext().fetch<Transcript>())
            texts.insert(transcript->text());
        for (qint64 batch = 1; batch <= lastSaved; ++batch) {
            for (int item = 0; item < killBatchSize; ++item)
                ASSERT_TRUE(texts.contains(QStringLiteral("batch %1 item %2").arg(batch).arg(item))) << batch;
        }
        // A batch is saved whole or not at all.
        EXPECT_EQ(texts.size() % killBatchSize, 0);
    }
    EXPECT_GT(lastSaved, 0);
}

TEST(KillSurvivalTest, ARecordingKilledMidWayIsAReadableWaveWithItsAudio)
{
    std::mt19937 points(38);
    for (int point = 0; point < 20; ++point) {
        SCOPED_TRACE(point);
        test::TempDir dir;
        qint64 written = 0;
        {
            KillWorker worker("recording", dir.path());
            const qint64 seconds = 1 + qint64(points() % 4);
            while (written < seconds) {
                written = worker.waitFor(QStringLiteral("written "));
                ASSERT_GT(written, 0);
            }
            worker.kill();
        }

        const QString path = dir.filePath(QStringLiteral("killed.wav"));
        ASSERT_TRUE(QFile::exists(path));
        AudioFileReader reader(path);
        EXPECT_EQ(reader.sampleRate(), killSampleRate);
        EXPECT_EQ(reader.channelCount(), 1);
        // The header counts what had been written: at most the second being written when the kill came is missing.
        EXPECT_GE(reader.length(), (written - 1) * killSampleRate);
        std::vector<float> samples(size_t(reader.length()));
        ASSERT_EQ(reader.read(samples.data(), reader.length()), reader.length());
        // The tone itself, not silence or noise: its RMS after the first tenth of a second.
        double sum = 0;
        const size_t from = size_t(killSampleRate / 10);
        for (size_t i = from; i < samples.size(); ++i)
            sum += double(samples[i]) * samples[i];
        if (samples.size() > from) {
            const double rms = std::sqrt(sum / double(samples.size() - from));
            EXPECT_NEAR(rms, 0.5 / std::numbers::sqrt2, 0.05);
        }
    }
}
