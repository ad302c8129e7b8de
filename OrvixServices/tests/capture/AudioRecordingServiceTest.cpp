/*
 * Drives an AudioRecordingService over fakes: a capture unit that takes a generated tone, a device
 * list the test sets, a system audio tap and a clock that moves by hand. The recordings are real
 * files in a temporary folder, so lengths, sizes and leftovers are checked on disk. Audio and time
 * are separate: render() pushes frames and advance() moves the timer, and a test that needs both
 * calls both. A start is a coroutine, which a test awaits at once or holds at a gate, a semaphore
 * or a unit callback while it stops, cancels or destroys the service. Effects that arrive through
 * posted events or from other threads are polled with waitUntil.
 */
#include "capture/AudioRecordingService.h"
#include "capture/RecordingStemFiles.h"
#include "transcripts/AudioRecording.h"

#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <numbers>
#include <vector>

#include <sys/resource.h>

using namespace orvix;
using Kind = AudioRecordingServiceError::Kind;

namespace {

using RecorderGate = AsyncStream<int>;

// Answers the permission request with the next number put into the gate: nonzero grants, zero
// refuses, and a stream that ends without a number counts as zero. The gate is dereferenced here,
// so a test that starts with system audio has to fill systemAudioGate first.
QCoro::Task<bool> recorderAskSystemAudio(RecorderGate* gate)
{
    QCoro::Task<std::optional<int>> answering = gate->next();
    const std::optional<int> answer = co_await std::move(answering);
    co_return answer.value_or(0) != 0;
}

// One number serves as both id and deviceID, so a test can compare the service's currentDeviceID
// and the unit's preparedDeviceID with the number it passed in.
AudioInputDevice recorderDevice(quint32 id, const char* uid)
{
    return {.id = id, .name = QString::fromUtf8(uid), .deviceID = id, .uid = QString::fromUtf8(uid)};
}

// Keeps each event in order of arrival, so a test can count the reports as well as read them.
struct RecorderCrashReports final : CrashReporter {
    QList<CrashReportEvent> events;
    void capture(const CrashReportEvent& event) override { events.append(event); }
};

// A service over the fake capture unit and device list (device 7, the default), a temporary recordings folder
// and a clock the test moves.
struct RecorderFixture {
    test::TempDir dir;
    FakeAudioCaptureUnit unit;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    // Built from the two stores above it, so it has to stay declared after them. The same holds
    // for selection, which takes devices and settings.
    Settings settings{defaults, cloud};
    std::shared_ptr<FakeAudioInputDeviceSource> devices = std::make_shared<FakeAudioInputDeviceSource>();
    InputDeviceSelection selection{devices, settings};
    FakeAudioDeviceMonitor monitor;
    FakeSystemAudioTap tap;
    RecorderCrashReports crashReports;
    // Starts at one second and moves only through advance(), so timer durations come out exact and
    // can be compared without a tolerance.
    qint64 clockNanoseconds = 1'000'000'000;
    // Stands still unless a test sets it, so each unnamed recording of a fixture gets the same
    // base name, Recording_2026-03-14_09-05-07.
    QDateTime localTime = QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7));
    bool micPermission = true;
    int permissionRequests = 0;
    // Empty unless a test starts with system audio. The permission coroutine receives a pointer to
    // the value inside, so the gate must stay in place while a start is waiting on it.
    std::optional<RecorderGate> systemAudioGate;
    // A pointer rather than a plain member, so that a test can destroy the service in the middle
    // of a start while the fakes live on.
    std::unique_ptr<AudioRecordingService> service;

    RecorderFixture()
    {
        // The trailing 7 names the default device. The list is filled before the service is built,
        // so the service finds a device from its first moment.
        devices->setSnapshot({{recorderDevice(7, "mic")}, 7});
        // The callbacks capture the fixture and read its fields when called, so changing
        // micPermission or localTime takes effect on a service that already exists. System audio
        // permission always reads as not granted, which sends each start with system audio through
        // the request and therefore through the gate.
        service = std::make_unique<AudioRecordingService>(AudioRecordingService::Dependencies{
            .unit = unit,
            .recordingsDirectory = dir.filePath(QStringLiteral("Recordings")),
            .permissions = {.hasRecordPermission = [this] { return micPermission; },
                .requestRecordPermission = [this] { ++permissionRequests; },
                .hasSystemAudioPermission = [] { return false; },
                .requestSystemAudioPermission
                = [this] { return recorderAskSystemAudio(systemAudioGate ? &*systemAudioGate : nullptr); }},
            .inputDevices = selection,
            .deviceMonitor = monitor,
            .crashReporter = crashReports,
            .clock = [this] { return clockNanoseconds; },
            .localTime = [this] { return localTime; },
            .systemAudioTap = &tap,
        });
    }
    // Ends the service while the fakes it was given are still whole. After a test that has already
    // destroyed the service the pointer is null and the reset does nothing.
    ~RecorderFixture() { service.reset(); }

    // The folder name has to match the recordingsDirectory given to the service in the
    // constructor.
    QString recordingPath(const QString& name) const { return dir.filePath(QStringLiteral("Recordings/") + name); }
    // Lists directories as well as files, so a stems folder left behind shows up too. A folder
    // that does not exist gives an empty list, the same as an empty one.
    QStringList recordingsFolder() const
    {
        return QDir(dir.filePath(QStringLiteral("Recordings"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    // Moves the timer alone and gives the unit no audio.
    void advance(double seconds) { clockNanoseconds += qint64(seconds * 1e9); }
    // Seconds of a 440 Hz tone in the unit's format, in 10 ms blocks; how many blocks the unit took.
    int render(double seconds)
    {
        // The format is read on each call. At 48000 Hz a block is 480 frames, so render(0.5)
        // offers 50 blocks. The block count is cut to a whole number, so lengths should be
        // multiples of 0.01 seconds.
        const int rate = unit.format.sampleRate;
        const int channels = unit.format.channels;
        const int block = rate / 100;
        std::vector<float> samples(size_t(block * channels));
        int taken = 0;
        for (int b = 0; b < int(seconds * 100); ++b) {
            for (int i = 0; i < block; ++i) {
                // Time runs on from the frames of earlier calls, so the sine keeps its phase from
                // one block, and one render() call, to the next.
                const double t = double(m_rendered + i) / rate;
                for (int c = 0; c < channels; ++c)
                    samples[size_t(i * channels + c)] = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * t));
            }
            // The tone moves on even when the unit refuses the block, as it does while paused. The
            // return value, by contrast, sums only what the unit reports as taken.
            m_rendered += block;
            taken += unit.render(samples.data(), block);
        }
        return taken;
    }

private:
    // Position in the tone, in frames since the fixture was made.
    qint64 m_rendered = 0;
};

// Runs the task to its end and demands an AudioRecordingServiceError of the given kind. An
// exception of another type is not caught here and fails the test by leaving it.
void expectRecorderServiceError(QCoro::Task<void> task, Kind kind)
{
    try {
        test::await(std::move(task));
        // Reached only when the task finished without throwing.
        ADD_FAILURE() << "no error";
    } catch (const AudioRecordingServiceError& error) {
        // The kinds are compared as integers so that a mismatch prints as numbers, next to the
        // error's own description.
        EXPECT_EQ(int(error.kind()), int(kind)) << error.errorDescription().toStdString();
    }
}

} // namespace

// Follows one recording through two seconds of audio with a pause between them, then checks the
// same length from four sides: the returned recording, the timer, the diagnostics and the
// published frames.
TEST(AudioRecordingService, RecordsPausesAndResumesIntoOneFileAndKeepsTheFilesDuration)
{
    RecorderFixture f;
    // The stream is made before the start and has no bound, because it is read only after the
    // stop: a bounded buffer could drop frames and spoil the count at the end.
    AudioRecordingFrameStream frames = f.service->makeFrameStream(
        AudioRecordingFrameSource::microphone, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    test::await(f.service->startRecording(false, QStringLiteral("take.wav")));
    EXPECT_EQ(f.service->state(), AudioRecorderState::recording);
    EXPECT_TRUE(f.service->isRecording());
    EXPECT_EQ(f.service->currentDeviceID(), 7u);

    EXPECT_EQ(f.render(1.0), 100);
    f.advance(1.0);
    EXPECT_DOUBLE_EQ(f.service->currentRecordingDuration(), 1.0);
    // The writer meters what it writes: the 440 Hz tone lights a low band while it records.
    EXPECT_TRUE(test::waitUntil([&] {
        // The spectrum changes through posted events, so they have to be handled between two looks
        // at it.
        test::handlePostedEvents();
        const QList<float> spectrum = f.service->frequencySpectrum();
        return *std::max_element(spectrum.begin(), spectrum.end()) > 0.3f;
    }));

    f.service->pauseRecording();
    f.service->pauseRecording(); // a second pause counts nothing twice
    EXPECT_EQ(f.service->state(), AudioRecorderState::paused);
    EXPECT_EQ(f.render(0.5), 0) << "a paused unit takes nothing";
    // Five seconds pass on the clock during the pause. The duration must still read 1.0, which
    // shows that paused time is left out and that the second pause did not disturb the first.
    f.advance(5.0);
    EXPECT_DOUBLE_EQ(f.service->currentRecordingDuration(), 1.0);

    f.service->resumeRecording();
    EXPECT_EQ(f.service->state(), AudioRecorderState::recording);
    EXPECT_EQ(f.render(1.0), 100);
    f.advance(1.0);

    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);
    EXPECT_EQ(f.service->state(), AudioRecorderState::idle);
    // The meter's reset arrives as a posted event as well; without this call the last spectrum
    // could still be showing.
    test::handlePostedEvents();
    EXPECT_EQ(f.service->frequencySpectrum(), QList<float>(20, 0.0f)) << "the stop resets the meter";
    EXPECT_EQ(recording->filename(), QStringLiteral("take.wav"));
    EXPECT_EQ(recording->filePath(), f.recordingPath(QStringLiteral("take.wav")));
    // The tolerance is one frame at 16000 Hz, room for rounding when the audio is converted to the
    // file's rate.
    EXPECT_NEAR(recording->duration(), 2.0, 1.0 / 16000) << "the file's length, without the pause";
    EXPECT_EQ(recording->sampleRate(), 16000);
    EXPECT_EQ(recording->numberOfChannels(), 1);
    EXPECT_EQ(recording->fileSize(), QFileInfo(recording->filePath()).size());
    EXPECT_EQ(f.service->currentRecordingDuration(), 0) << "a kept recording clears the timing";
    EXPECT_FALSE(f.service->currentRecording());
    const QVariantMap diagnostics = f.service->recordingDiagnosticsSnapshot();
    EXPECT_EQ(diagnostics.value(QStringLiteral("finalizationInspection")), QStringLiteral("success"));
    // The timer's figure is the two advances of 1.0 around the pause. It is independent of the
    // frame count below, which comes from the audio: 2 seconds at 16000 Hz are 32000 frames.
    EXPECT_EQ(diagnostics.value(QStringLiteral("finalizationTimerDuration")).toDouble(), 2.0);
    EXPECT_NEAR(diagnostics.value(QStringLiteral("finalizationFrameCount")).toDouble(), 32000, 1);
    EXPECT_EQ(diagnostics.value(QStringLiteral("finalizationSampleRate")), QVariant(16000.0)) << "read from the file";
    EXPECT_EQ(diagnostics.value(QStringLiteral("finalizationChannelCount")), QVariant(1));
    EXPECT_FALSE(diagnostics.value(QStringLiteral("finalizationDeletedDuringCleanup")).toBool());

    qint64 published = 0;
    // The loop ends only when next() yields nothing, so it also depends on the stop having closed
    // the stream. Samples are mono and two bytes each, hence the division by 2.
    while (std::optional<AudioRecordingFrame> frame = test::await(frames.next()))
        published += frame->pcm16Data.size() / 2;
    EXPECT_NEAR(double(published), 32000, 1) << "the stop ends the stream after every frame";
}

// Walks through the ways a recording can end without being kept: too short, file gone, file
// unreadable, cancelled. One service is used throughout, so each case also shows that the one
// before left it able to start again.
TEST(AudioRecordingService, FinalizingDeletesARecordingUnderHalfASecondAndCancelDeletesEverything)
{
    RecorderFixture f;
    test::await(f.service->startRecording(false, QStringLiteral("short.wav")));
    // The stems folder is made by hand, since this start records no system audio. The cleanup has
    // to remove it along with the file.
    QDir().mkpath(RecordingStemFiles::directoryPath(f.recordingPath(QStringLiteral("short.wav"))));
    f.render(0.4);
    f.advance(0.4);
    EXPECT_FALSE(f.service->stopRecording());
    EXPECT_TRUE(f.recordingsFolder().isEmpty()) << f.recordingsFolder().join(u' ').toStdString();
    QVariantMap diagnostics = f.service->recordingDiagnosticsSnapshot();
    EXPECT_EQ(diagnostics.value(QStringLiteral("finalizationInspection")), QStringLiteral("success"));
    EXPECT_TRUE(diagnostics.value(QStringLiteral("finalizationDeletedDuringCleanup")).toBool());

    // The clock is not advanced here, so the timer reads 0 and only the file's own length can
    // justify keeping the recording. The limit itself counts as long enough.
    test::await(f.service->startRecording(false, QStringLiteral("exact.wav")));
    f.render(0.5);
    EXPECT_TRUE(f.service->stopRecording()) << "half a second by the file's own length is kept";

    test::await(f.service->startRecording(false, QStringLiteral("gone.wav")));
    f.render(1.0);
    // Removing an open file on a Unix system takes away its name only. The writer carries on
    // undisturbed, and the loss shows when the stop looks the file up by path.
    QFile::remove(f.recordingPath(QStringLiteral("gone.wav")));
    EXPECT_FALSE(f.service->stopRecording());
    diagnostics = f.service->recordingDiagnosticsSnapshot();
    EXPECT_EQ(diagnostics.value(QStringLiteral("finalizationInspection")), QStringLiteral("file_missing"));
    // The keys must be absent rather than zero, which sets a missing file apart from the
    // unreadable one below.
    for (const char* key :
        {"finalizationDuration", "finalizationFrameCount", "finalizationSampleRate", "finalizationChannelCount"})
        EXPECT_FALSE(diagnostics.contains(QLatin1String(key))) << key << ": nothing was read of a missing file";

    // The name comes to hold something that is no audio while the recording runs: the file's figures read 0.
    test::await(f.service->startRecording(false, QStringLiteral("garbled.wav")));
    f.render(1.0);
    QFile::remove(f.recordingPath(QStringLiteral("garbled.wav")));
    {
        // This is a new file under the old name. The writer still holds the removed one, so the
        // stop finds these bytes and not the rendered second.
        QFile garbled(f.recordingPath(QStringLiteral("garbled.wav")));
        ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
        garbled.write("this is not a sound file");
    }
    EXPECT_FALSE(f.service->stopRecording());
    diagnostics = f.service->recordingDiagnosticsSnapshot();
    EXPECT_EQ(diagnostics.value(QStringLiteral("finalizationInspection")), QStringLiteral("audio_data_unreadable"));
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("finalizationErrorDescription")));
    for (const char* key :
        {"finalizationDuration", "finalizationFrameCount", "finalizationSampleRate", "finalizationChannelCount"})
        EXPECT_EQ(diagnostics.value(QLatin1String(key)).toDouble(), 0.0) << key;
    // value() of an absent key also converts to 0.0, so the loop above would pass without the key.
    // This line shows that a zero was really stored.
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("finalizationChannelCount")));

    test::await(f.service->startRecording(false, QStringLiteral("cancelled.wav")));
    QDir().mkpath(RecordingStemFiles::directoryPath(f.recordingPath(QStringLiteral("cancelled.wav"))));
    f.render(1.0);
    f.service->cancelRecording();
    EXPECT_EQ(f.service->state(), AudioRecorderState::idle);
    // Only the half-second recording is left: the short, the garbled and the cancelled file are
    // all gone, and so are both stems folders.
    EXPECT_EQ(f.recordingsFolder(), QStringList{QStringLiteral("exact.wav")});
}

// Interrupts a start at four points, each in a fresh fixture. Whichever point is hit, awaiting the
// start must not throw, and nothing may be left running or on disk.
TEST(AudioRecordingService, AStopOrCancelDuringTheStartLeavesNoFileAndReturnsNormally)
{
    // The points in the order a start passes them. Each needs its own way to hold or catch the
    // start: a gate, a blocked device read, and the unit's prepare and start callbacks.
    enum class Moment { systemAudioPermission, deviceResolution, fileOpening, unitStart };
    const struct {
        const char* name;
        Moment moment;
        bool cancel;
    } cases[] = {
        {"stop in the permission wait", Moment::systemAudioPermission, false},
        {"cancel in the device resolution", Moment::deviceResolution, true},
        {"stop while the unit is prepared", Moment::fileOpening, false},
        {"cancel between unit start and the last check", Moment::unitStart, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderFixture f;
        // A stop during a start has no recording to hand over and so returns null; a cancel
        // returns nothing at all.
        auto interrupt = [&] {
            if (c.cancel)
                f.service->cancelRecording();
            else
                EXPECT_FALSE(f.service->stopRecording());
        };
        // The sending end of the permission gate. It is set only in the permission case, and below
        // it also tells whether the start is waiting there.
        std::optional<RecorderGate::Continuation> open;
        if (c.moment == Moment::systemAudioPermission) {
            auto [gate, continuation] = RecorderGate::makeStream();
            f.systemAudioGate.emplace(std::move(gate));
            open = continuation;
        }
        // The first start reads the device list: the read is held until the interruption has happened. The
        // cancel's warm-up reads the list again on a pool thread, which may get to it only after this case has
        // ended; so the hold is shared with the device list and lives as long as it does, never on this stack.
        struct DeviceReadHold {
            QSemaphore release;
            std::atomic<bool> begun = false;
        };
        const auto deviceRead = std::make_shared<DeviceReadHold>();
        if (c.moment == Moment::deviceResolution) {
            // The lambda holds its own reference to the semaphore and flag. It runs away from the
            // test's thread, which is why the flag is atomic.
            f.devices->beforeRead = [deviceRead] {
                // Set before blocking, so once the test sees it, the start has reached its device
                // read and cannot get past it.
                deviceRead->begun = true;
                deviceRead->release.acquire();
            };
        }
        // These two callbacks interrupt from inside the start's own call to the unit, so the
        // service is re-entered while that call is still on the stack.
        if (c.moment == Moment::fileOpening)
            f.unit.onPrepare = [&](quint32) { interrupt(); };
        if (c.moment == Moment::unitStart)
            f.unit.onStart = [&] { interrupt(); };

        QCoro::Task<void> start
            = f.service->startRecording(c.moment == Moment::systemAudioPermission, QStringLiteral("raced.wav"));
        if (open) {
            interrupt();
            // Permission is granted only after the interruption. The start therefore wakes to a
            // yes and must still notice that it was called off.
            open->yield(1);
        }
        if (c.moment == Moment::deviceResolution) {
            ASSERT_TRUE(test::waitUntil([&] { return deviceRead->begun.load(); }));
            interrupt();
            deviceRead->release.release(1000); // this read and the warm-up's after the cancel
        }
        // Rethrows whatever the start threw, so this line alone checks that an interrupted start
        // returns normally.
        test::await(std::move(start));
        EXPECT_EQ(f.service->state(), AudioRecorderState::idle);
        EXPECT_FALSE(f.service->isRecording());
        EXPECT_FALSE(f.service->currentRecording());
        EXPECT_FALSE(f.unit.isStarted());
        EXPECT_TRUE(f.recordingsFolder().isEmpty()) << f.recordingsFolder().join(u' ').toStdString();
    }
}

// Two starts overlap: the first is stopped while its device read hangs, the second runs to a full
// recording, and only then does the first wake. Its late clean-up must not touch the state, the
// unit or the file that now belong to the second.
TEST(AudioRecordingService, AStoppedStartWhoseDeviceReadEndsLateLeavesTheNextRecordingAlone)
{
    RecorderFixture f;
    // Only the first read (the stopped start's) is held; the next start's and any warm-up's go through.
    struct DeviceReadHold {
        QSemaphore release;
        std::atomic<int> reads = 0;
        std::atomic<bool> firstBegun = false;
    };
    const auto hold = std::make_shared<DeviceReadHold>();
    f.devices->beforeRead = [hold] {
        // fetch_add returns the old value, so exactly one caller sees 0 and waits, even if several
        // reads come at the same time.
        if (hold->reads.fetch_add(1) == 0) {
            hold->firstBegun = true;
            hold->release.acquire();
        }
    };
    QCoro::Task<void> stale = f.service->startRecording(false, QStringLiteral("stopped.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return hold->firstBegun.load(); }));
    EXPECT_FALSE(f.service->stopRecording());

    // This start completes while the first one is still blocked, so its own device read must not
    // wait for the old one.
    test::await(f.service->startRecording(false, QStringLiteral("meeting.wav")));
    ASSERT_EQ(f.service->state(), AudioRecorderState::recording);
    f.render(1.0);
    hold->release.release(1000);
    // The stopped start runs to its end here, in the middle of the second recording. The checks
    // that follow would catch it resetting the shared state.
    test::await(std::move(stale));

    EXPECT_EQ(f.service->state(), AudioRecorderState::recording);
    EXPECT_TRUE(f.service->isRecording());
    EXPECT_TRUE(f.unit.isStarted());
    EXPECT_EQ(f.render(1.0), 100) << "the running capture still takes audio";
    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->filename(), QStringLiteral("meeting.wav"));
    EXPECT_NEAR(recording->duration(), 2.0, 0.001) << "both seconds are in the running recording's file";
    // The stopped start left no file of its own either.
    EXPECT_EQ(f.recordingsFolder(), QStringList{QStringLiteral("meeting.wav")});
}

// The application quits while a start waits for its device: the start wakes to find the service gone and ends
// without touching it.
TEST(AudioRecordingService, AStartWhoseServiceIsDestroyedWhileItWaitsForTheDeviceEndsQuietly)
{
    RecorderFixture f;
    struct DeviceReadHold {
        QSemaphore release;
        std::atomic<bool> begun = false;
    };
    const auto hold = std::make_shared<DeviceReadHold>();
    f.devices->beforeRead = [hold] {
        // Tells the test that the read is under way, so the service is destroyed during the wait
        // and not before it.
        hold->begun = true;
        hold->release.acquire();
    };
    QCoro::Task<void> start = f.service->startRecording(false, QStringLiteral("left.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return hold->begun.load(); }));
    // From here on the coroutine is all that remains of the start. It is released and awaited
    // afterwards to show that it can finish without the service.
    f.service.reset();
    hold->release.release(1000);
    test::await(std::move(start));
    EXPECT_TRUE(f.recordingsFolder().isEmpty());
    EXPECT_FALSE(f.unit.isStarted());
}

// Each block fails the start at a later or different step and checks that everything done before
// that step is undone. The fixtures are separate, so no prepared unit or file carries over.
TEST(AudioRecordingService, AFailedStartThrowsAndUndoesWhatItBegan)
{
    {
        RecorderFixture f;
        f.micPermission = false;
        // The refusal still asks the system for permission once, but it fails this start without
        // waiting for an answer, and the unit is never prepared.
        expectRecorderServiceError(f.service->startRecording(false, std::nullopt), Kind::microphonePermissionDenied);
        EXPECT_EQ(f.permissionRequests, 1);
        EXPECT_EQ(f.unit.prepareCount, 0);
    }
    {
        RecorderFixture f;
        auto [gate, continuation] = RecorderGate::makeStream();
        f.systemAudioGate.emplace(std::move(gate));
        QCoro::Task<void> start = f.service->startRecording(true, std::nullopt);
        // The start is already waiting at the gate when the zero arrives, which the permission
        // coroutine turns into a refusal.
        continuation.yield(0);
        expectRecorderServiceError(std::move(start), Kind::systemAudioPermissionDenied);
        EXPECT_EQ(f.permissionRequests, 0);
    }
    {
        // A tap that cannot be made fails the start after it opened its files, and they go.
        RecorderFixture f;
        auto [gate, continuation] = RecorderGate::makeStream();
        f.systemAudioGate.emplace(std::move(gate));
        // The answer is put in before the start asks; the stream keeps it until then, so the start
        // passes the permission step and goes on to the tap.
        continuation.yield(1);
        f.tap.createTapFailure = SystemAudioTapError(SystemAudioTapError::Step::createTap, -5);
        expectRecorderServiceError(
            f.service->startRecording(true, QStringLiteral("meeting.wav")), Kind::failedToCreateProcessTap);
        EXPECT_TRUE(f.recordingsFolder().isEmpty());
        EXPECT_EQ(f.service->state(), AudioRecorderState::idle);
        EXPECT_FALSE(f.tap.listening);
    }
    {
        RecorderFixture f;
        // Here the unit prepares well and fails only when started, so there is both a file and a
        // prepared unit to undo.
        f.unit.startFailure = AudioCaptureUnitError(AudioCaptureUnitError::Step::start, -3);
        expectRecorderServiceError(f.service->startRecording(false, QStringLiteral("a.wav")), Kind::failedToStart);
        EXPECT_TRUE(f.recordingsFolder().isEmpty());
        EXPECT_EQ(f.service->state(), AudioRecorderState::idle);
        EXPECT_FALSE(f.unit.preparedDeviceID()) << "the failed start lets the unit go";
    }
    // Names that lead out of the recordings folder or into a subfolder, or that name no file. They
    // must be refused before the unit is touched, hence the prepare count of 0.
    for (const QString& name :
        {QStringLiteral("../outside.wav"), QStringLiteral("sub/dir.wav"), QStringLiteral(".."), QStringLiteral("")}) {
        SCOPED_TRACE(name.toStdString());
        RecorderFixture f;
        expectRecorderServiceError(f.service->startRecording(false, name), Kind::failedToCreateFile);
        // This is where "../outside.wav" would land: beside the recordings folder, still inside
        // the temporary directory.
        EXPECT_FALSE(QFile::exists(f.dir.filePath(QStringLiteral("outside.wav"))));
        EXPECT_EQ(f.unit.prepareCount, 0);
    }
}

TEST(AudioRecordingService, AStartReusesThePreparedUnitAndReplacesAFileOfTheSameName)
{
    RecorderFixture f;
    QDir().mkpath(f.dir.filePath(QStringLiteral("Recordings")));
    // Something that is not audio already sits under the name, so the first start has to replace
    // it rather than open it and append.
    QFile old(f.recordingPath(QStringLiteral("same.wav")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not audio");
    old.close();

    test::await(f.service->startRecording(false, QStringLiteral("same.wav")));
    f.render(1.0);
    ASSERT_TRUE(f.service->stopRecording());
    test::await(f.service->startRecording(false, QStringLiteral("same.wav")));
    f.render(0.6);
    const std::shared_ptr<AudioRecording> second = f.service->stopRecording();
    ASSERT_TRUE(second);
    // 0.6 rather than 1.6 seconds shows that the second recording replaced the first one's audio
    // instead of adding to it.
    EXPECT_NEAR(second->duration(), 0.6, 0.001);
    EXPECT_EQ(f.unit.prepareCount, 1) << "the second start reused the prepared unit";
}

// Names go by the local time to the second: a second recording in that second, or after the clock went back,
// must not overwrite the first one's audio.
TEST(AudioRecordingService, ARecordingNamedLikeAnEarlierOneTakesTheNextFreeName)
{
    RecorderFixture f;
    test::await(f.service->startRecording(false, std::nullopt));
    f.render(1.0);
    const std::shared_ptr<AudioRecording> first = f.service->stopRecording();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), QStringLiteral("Recording_2026-03-14_09-05-07.wav"));
    const qint64 firstSize = QFileInfo(first->filePath()).size();

    // Occupies the suffix _2 with a stems folder alone, without a .wav file of that name.
    QDir().mkpath(f.recordingPath(QStringLiteral("Recording_2026-03-14_09-05-07_2.stems")));
    QStringList names;
    // The local time never moves, so both recordings want the first one's name. The first pass
    // takes _1; the second finds _1 used and _2 blocked by the folder, and takes _3. The different
    // lengths show that each name holds its own audio.
    for (double seconds : {0.6, 0.7}) {
        test::await(f.service->startRecording(false, std::nullopt));
        f.render(seconds);
        const std::shared_ptr<AudioRecording> next = f.service->stopRecording();
        ASSERT_TRUE(next);
        EXPECT_NEAR(next->duration(), seconds, 0.001);
        names << next->filename();
    }
    EXPECT_EQ(names, (QStringList{"Recording_2026-03-14_09-05-07_1.wav", "Recording_2026-03-14_09-05-07_3.wav"}))
        << "a name whose stems folder is taken is not free either";
    EXPECT_EQ(QFileInfo(first->filePath()).size(), firstSize) << "the first recording is untouched";

    // A name the caller gives is used as it stands.
    test::await(f.service->startRecording(false, QStringLiteral("Recording_2026-03-14_09-05-07.wav")));
    f.render(0.6);
    const std::shared_ptr<AudioRecording> named = f.service->stopRecording();
    ASSERT_TRUE(named);
    EXPECT_EQ(named->filename(), QStringLiteral("Recording_2026-03-14_09-05-07.wav"));
}

TEST(AudioRecordingService, WarmsUpOnceForTheDeviceTheNextStartWouldRecord)
{
    RecorderFixture f;
    f.micPermission = false;
    // A warm-up happens without the user asking to record, so a missing permission has to make it
    // do nothing instead of raising a prompt.
    test::await(f.service->warmUpLowLatencyCapture(QStringLiteral("app-launch")));
    EXPECT_EQ(f.unit.prepareCount, 0) << "no permission, no preparation and no prompt";
    EXPECT_EQ(f.permissionRequests, 0);

    f.micPermission = true;
    test::await(f.service->warmUpLowLatencyCapture(QStringLiteral("app-launch")));
    // The second warm-up finds the unit already prepared for device 7 and leaves the count at 1.
    test::await(f.service->warmUpLowLatencyCapture(QStringLiteral("app-launch")));
    EXPECT_EQ(f.unit.prepareCount, 1);
    EXPECT_EQ(f.unit.preparedDeviceID(), 7u);
    test::await(f.service->startRecording(false, QStringLiteral("warm.wav")));
    EXPECT_EQ(f.unit.prepareCount, 1) << "the start used the warmed unit";

    // Choosing a microphone while idle prepares it for the next start.
    f.service->cancelRecording();
    f.devices->setSnapshot({{recorderDevice(7, "mic"), recorderDevice(8, "usb")}, 7});
    // The selection has to read the new list before device 8 is chosen from it.
    test::await(f.selection.refreshInputDevices());
    f.selection.selectInputDevice(recorderDevice(8, "usb"));
    EXPECT_FALSE(f.unit.preparedDeviceID()) << "the unit of the old device is let go at once";
    // Letting go of the old device happens within the choice itself, but preparing the new one
    // comes later and has to be waited for.
    EXPECT_TRUE(test::waitUntil([&] { return f.unit.preparedDeviceID() == 8u; }));
}

// Moves one recording through four devices: 7, then 9, back to 7 and on to 8, with half a second
// of audio on each. The final length of 2.0 seconds shows that no switch lost audio or began a new
// file.
TEST(AudioRecordingService, ARunningCaptureMovesToTheDeviceNamedLastAndKeepsItsFile)
{
    RecorderFixture f;
    f.devices->setSnapshot({{recorderDevice(7, "mic"), recorderDevice(8, "usb"), recorderDevice(9, "headset")}, 7});
    QList<quint32> prepared;
    // Records the order of the devices prepared, which is the only trace a wrongly executed switch
    // to device 8 would leave.
    f.unit.onPrepare = [&](quint32 device) { prepared.append(device); };
    test::await(f.service->startRecording(false, QStringLiteral("moved.wav")));
    f.render(0.5);

    // Two choices in a row: the first switch is stale by the time it runs.
    f.selection.selectInputDevice(recorderDevice(8, "usb"));
    f.selection.selectInputDevice(recorderDevice(9, "headset"));
    ASSERT_TRUE(test::waitUntil([&] { return f.service->currentDeviceID() == 9u; }));
    // Gives a leftover switch the chance to run before the list is checked; otherwise the check
    // could pass merely by being early.
    test::handlePostedEvents(3);
    EXPECT_EQ(prepared, (QList<quint32>{7, 9}));
    EXPECT_TRUE(f.unit.isStarted());
    EXPECT_EQ(f.render(0.5), 50);

    // While paused the unit is prepared for the new device and resumes on it.
    f.service->pauseRecording();
    // No choice means following the default, which is device 7 at this point. It also sets up the
    // default change further down, which must move only a capture that follows the default.
    f.selection.selectInputDevice(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return f.service->currentDeviceID() == 7u; }));
    // Changing device must not end the pause: the unit is prepared for the new device but not
    // started until the resume.
    EXPECT_FALSE(f.unit.isStarted());
    f.service->resumeRecording();
    EXPECT_EQ(f.render(0.5), 50);

    // A default change moves a capture that follows the default.
    f.devices->setSnapshot({{recorderDevice(7, "mic"), recorderDevice(8, "usb"), recorderDevice(9, "headset")}, 8});
    // The new list alone does not move the capture. The monitor's signal makes the service look at
    // the default again.
    f.monitor.fireDefaultInputChanged();
    ASSERT_TRUE(test::waitUntil([&] { return f.service->currentDeviceID() == 8u; }));
    EXPECT_EQ(f.render(0.5), 50);

    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);
    EXPECT_NEAR(recording->duration(), 2.0, 0.001) << "every device's audio is in the one file";
}

// A switch that fails is tried once more on the default device. Only when that fails too is the
// failure written to the diagnostics, and the recording itself goes on in both cases.
TEST(AudioRecordingService, AFailedSwitchFallsBackToTheDefaultOnceAndNotesWhatFailed)
{
    RecorderFixture f;
    f.devices->setSnapshot({{recorderDevice(7, "mic"), recorderDevice(8, "usb")}, 7});
    test::await(f.service->startRecording(false, QStringLiteral("fallback.wav")));

    // The device is set but its stream does not come up: the unit is left with nothing, and the default takes over.
    f.unit.onPrepare = [&](quint32 device) {
        // Only device 8 fails, so the fallback to device 7 can succeed.
        if (device == 8)
            throw AudioCaptureUnitError(AudioCaptureUnitError::Step::initialize, -5);
    };
    f.selection.selectInputDevice(recorderDevice(8, "usb"));
    ASSERT_TRUE(test::waitUntil([&] { return f.unit.isStarted() && f.unit.preparedDeviceID() == 7u; }));
    EXPECT_EQ(f.service->state(), AudioRecorderState::recording);
    EXPECT_FALSE(f.service->recordingDiagnosticsSnapshot().contains(QStringLiteral("inputSwitchFailureDescription")));

    // Nothing comes up at all: the recording is silent, and the diagnostics say why.
    f.unit.onPrepare = [&](quint32) { throw AudioCaptureUnitError(AudioCaptureUnitError::Step::initialize, -6); };
    f.selection.selectInputDevice(recorderDevice(8, "usb"));
    ASSERT_TRUE(test::waitUntil([&] {
        return f.service->recordingDiagnosticsSnapshot().contains(QStringLiteral("inputSwitchFailureDescription"));
    }));
    const QVariantMap diagnostics = f.service->recordingDiagnosticsSnapshot();
    EXPECT_EQ(diagnostics.value(QStringLiteral("inputSwitchFailureDescription")).toString(),
        QStringLiteral("Failed to initialize AudioUnit: -6"));
    // The chosen device is noted, 8, and not the default 7, which failed after it.
    EXPECT_EQ(diagnostics.value(QStringLiteral("inputSwitchFailureDeviceID")).toLongLong(), 8);
    // The callback is cleared before the cancel, because a cancel warms the unit up again and
    // would run into the throwing callback.
    f.unit.onPrepare = {};
    f.service->cancelRecording();
}

namespace {

// Files of this process may grow no further than `bytes` while it lives; a write beyond fails (EFBIG).
class RecorderFileSizeLimit {
public:
    explicit RecorderFileSizeLimit(rlim_t bytes)
    {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write return an error, which is what the test needs.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~RecorderFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

} // namespace

// Fills the disk artificially in the middle of a recording and checks both records of it: the
// diagnostics, which follow every failure, and the crash report, which is sent once.
TEST(AudioRecordingService, WriteFailuresAreRecordedAndReportedOncePerRecording)
{
    RecorderFixture f;
    test::await(f.service->startRecording(false, QStringLiteral("full.wav")));
    f.render(0.5);
    const QString path = f.recordingPath(QStringLiteral("full.wav"));
    // Half a second is 8000 samples of two bytes after a 44-byte WAV header. Waiting until nearly
    // all of it is written fixes what the file holds before the limit is set to its size.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(path).size() >= 44 + 2 * 7900; }));
    for (const QString& key : f.service->recordingDiagnosticsSnapshot().keys()) {
        EXPECT_FALSE(key.endsWith(QStringLiteral("AtWriteFailure")) || key.startsWith(QStringLiteral("lastFailed"))
            || key.startsWith(QStringLiteral("firstWriteFailure"))
            || key.startsWith(QStringLiteral("lastWriteFailure")))
            << key.toStdString() << " without a failure";
    }

    {
        // The disk is full as far as the file can tell: each chunk of another second fails to go in.
        RecorderFileSizeLimit limit(rlim_t(QFileInfo(path).size()));
        f.render(1.0);
        ASSERT_TRUE(test::waitUntil([&] {
            // At least two failures are awaited, so that a single report at the end really means
            // once per recording and not once per failure.
            return f.service->recordingDiagnosticsSnapshot().value(QStringLiteral("writeFailureCount")).toInt() >= 2;
        }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return !f.crashReports.events.isEmpty(); }));
    // Taken before the cancel, since the status in this copy is compared with the fingerprint of
    // the report further down.
    const QVariantMap diagnostics = f.service->recordingDiagnosticsSnapshot();
    EXPECT_TRUE(diagnostics.value(QStringLiteral("lastObservedFileExistsAtWriteFailure")).toBool());
    EXPECT_EQ(diagnostics.value(QStringLiteral("lastFailedInputSampleRate")).toDouble(), 48000);
    EXPECT_EQ(diagnostics.value(QStringLiteral("lastFailedOutputSampleRate")).toDouble(), 16000);
    // What the file held when the latest write failed: at least what went in before the limit, at most all.
    const double durationAtFailure
        = diagnostics.value(QStringLiteral("lastObservedRecordingDurationAtWriteFailure")).toDouble();
    // The lower bound is just under the half second written before the limit, the upper one that
    // half second plus the whole second rendered under it.
    EXPECT_GE(durationAtFailure, 0.49);
    EXPECT_LE(durationAtFailure, 1.5);
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("firstWriteFailureStatusHex")));

    // With the limit lifted, more audio and then the end of the recording must not produce a
    // second report.
    f.render(0.1);
    f.service->cancelRecording();
    test::handlePostedEvents(3);
    ASSERT_EQ(f.crashReports.events.size(), 1) << "one event per recording";
    const CrashReportEvent& event = f.crashReports.events.first();
    EXPECT_EQ(event.message, "Audio file write failed during recording");
    EXPECT_EQ(event.level, CrashReportEvent::Level::error);
    EXPECT_EQ(event.tags.value(QStringLiteral("client_error_stage")), "audio_file_write");
    // The last part is the status of the first failure, so reports with different causes carry
    // different fingerprints.
    EXPECT_EQ(event.fingerprint,
        (QStringList{"macos-client", "audio_file_write",
            diagnostics.value(QStringLiteral("firstWriteFailureStatus")).toString()}));
    EXPECT_EQ(
        event.contexts.value(QStringLiteral("audio_file_write_failure")).value(QStringLiteral("recordingFilename")),
        "full.wav");
}

TEST(AudioRecordingService, ThePreferredDeviceSettingsAreObservableAndWritableHere)
{
    RecorderFixture f;
    // The spies are attached before the first change, so the counts below are totals over the
    // whole test and not per step.
    QSignalSpy idChanged(f.service.get(), &AudioRecordingService::preferredAudioInputDeviceIDChanged);
    QSignalSpy uidChanged(f.service.get(), &AudioRecordingService::preferredAudioInputDeviceUIDChanged);
    EXPECT_FALSE(f.service->preferredAudioInputDeviceID());
    EXPECT_FALSE(f.service->preferredAudioInputDeviceUID());

    // Choosing a microphone writes both settings; each is announced once.
    f.selection.selectInputDevice(recorderDevice(7, "mic"));
    EXPECT_EQ(f.service->preferredAudioInputDeviceID(), 7u);
    EXPECT_EQ(f.service->preferredAudioInputDeviceUID(), "mic");
    EXPECT_EQ(idChanged.count(), 1);
    EXPECT_EQ(uidChanged.count(), 1);

    // A change made elsewhere reaches the property; writing the same value again announces nothing.
    f.settings.setValue(SettingsKeys::preferredAudioInputDeviceUID, std::optional<QString>("usb"));
    f.settings.setValue(SettingsKeys::preferredAudioInputDeviceUID, std::optional<QString>("usb"));
    EXPECT_EQ(f.service->preferredAudioInputDeviceUID(), "usb");
    // The UID has now changed twice, to "mic" and to "usb"; the repeated write of "usb" did not
    // count.
    EXPECT_EQ(uidChanged.count(), 2);

    // Writing the property stores the setting; the system default clears both.
    f.service->setPreferredAudioInputDeviceID(12);
    EXPECT_EQ(f.settings.value(SettingsKeys::preferredAudioInputDeviceID), 12u);
    f.selection.selectInputDevice(std::nullopt);
    EXPECT_FALSE(f.settings.value(SettingsKeys::preferredAudioInputDeviceID));
    EXPECT_FALSE(f.settings.value(SettingsKeys::preferredAudioInputDeviceUID));
    // The ID changed to 7, to 12 and to nothing; the UID to "mic", to "usb" and to nothing. That
    // makes three announcements each.
    EXPECT_EQ(idChanged.count(), 3);
    EXPECT_EQ(uidChanged.count(), 3);
}

TEST(AudioRecordingService, StatusFieldsGiveHexAndPrintableFourCharacterCodes)
{
    // The second argument becomes the start of each key. As an unsigned 32-bit number -50 is
    // 0xFFFFFFCE; its leading bytes are not printable characters, so no four-character code is
    // given.
    const QVariantMap negative = AudioRecordingService::statusDiagnosticFields(-50, QStringLiteral("first"));
    EXPECT_EQ(negative.value(QStringLiteral("firstStatus")).toInt(), -50);
    EXPECT_EQ(negative.value(QStringLiteral("firstStatusHex")).toString(), "0xFFFFFFCE");
    EXPECT_FALSE(negative.contains(QStringLiteral("firstFourCC")));
    // The bytes 66, 6D, 74 and 3F are read from the highest down as f, m, t and a question mark.
    // That last character is part of the code itself and does not stand in for an unprintable
    // byte.
    const QVariantMap code = AudioRecordingService::statusDiagnosticFields(0x666d743f, QStringLiteral("last"));
    EXPECT_EQ(code.value(QStringLiteral("lastStatusHex")).toString(), "0x666D743F");
    EXPECT_EQ(code.value(QStringLiteral("lastFourCC")).toString(), "fmt?");
}
