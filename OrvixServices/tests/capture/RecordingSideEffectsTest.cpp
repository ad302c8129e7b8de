#include "PulseAudioDeviceVolumes.h"
#include "capture/AudioFeedbackService.h"
#include "capture/InputVolumeBoost.h"
#include "capture/MediaControlManager.h"
#include "capture/RecordingAudioSideEffectsCoordinator.h"

#include "AsyncStream.h"
#include "PulseAudioTestServer.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <vector>

using namespace orvix;
using Direction = AudioDeviceVolumes::Direction;

namespace {

bool writeSideEffectsWav(const QString& path, double seconds)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const std::vector<short> silence(size_t(seconds * 16000), 0);
    sf_write_short(file, silence.data(), qint64(silence.size()));
    sf_close(file);
    return true;
}

using SideEffectsGate = AsyncStream<int>;

QCoro::Task<void> sideEffectsGatedSleep(SideEffectsGate* gate)
{
    if (!gate)
        co_return;
    QCoro::Task<std::optional<int>> waiting = gate->next();
    co_await std::move(waiting);
}

// Sounds of 0.2 s in a folder of their own, a player that keeps what it played, fake players and devices, and
// a sleep that notes each wait and, with a gate, holds the first until the test lets it go.
struct SideEffectsFixture {
    test::TempDir sounds;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    RecordingSoundPlayer player;
    FakeNowPlayingMedia media;
    FakeAudioDeviceVolumes volumes;
    AudioFeedbackService feedback{settings, player, sounds.path()};
    MediaControlManager control{settings, media, volumes};
    QList<std::chrono::nanoseconds> waits;
    std::optional<SideEffectsGate> gate;
    RecordingAudioSideEffectsCoordinator coordinator{feedback, control, [this](std::chrono::nanoseconds duration) {
                                                         waits << duration;
                                                         // Only the first wait is held.
                                                         return sideEffectsGatedSleep(
                                                             gate && waits.size() == 1 ? &*gate : nullptr);
                                                     }};
    const NowPlayingMedia::Player music{QStringLiteral("org.mpris.MediaPlayer2.music"), QStringLiteral(":1.7")};

    SideEffectsFixture()
    {
        writeSideEffectsWav(sounds.filePath(QStringLiteral("dictation-start.wav")), 0.2);
        writeSideEffectsWav(sounds.filePath(QStringLiteral("dictation-stop.wav")), 1.5);
        volumes.setDevice(Direction::output, 0, {.volumes = {0.8f, 0.6f}});
        volumes.setDefault(Direction::output, 0);
        media.setPlaying({music});
    }
    QStringList played() const
    {
        QStringList names;
        for (const QString& path : player.played)
            names << QFileInfo(path).completeBaseName();
        return names;
    }
};

} // namespace

TEST(AudioFeedbackService, PlaysTheNamedSoundWhenEnabledAndTellsItsLength)
{
    SideEffectsFixture f;
    ASSERT_TRUE(f.feedback.isEnabled());
    const std::optional<double> start = f.feedback.playStartSound();
    ASSERT_TRUE(start);
    EXPECT_NEAR(*start, 0.2, 1e-6) << "the whole sound, from its header";
    EXPECT_EQ(f.played(), QStringList{QStringLiteral("dictation-start")}) << "the .wav when there is no .mp3";
    EXPECT_EQ(f.player.volumes, QList<float>{0.5f});

    f.feedback.setVolume(1.5);
    EXPECT_TRUE(f.feedback.playStopSound());
    EXPECT_EQ(f.player.volumes.last(), 1.5f) << "handed on unchanged";

    QSignalSpy changed(&f.feedback, &AudioFeedbackService::isEnabledChanged);
    f.settings.setValue(SettingsKeys::enableAudioFeedback, false);
    EXPECT_EQ(changed.count(), 1) << "a change of the setting anywhere is a change of the property";
    EXPECT_FALSE(f.feedback.playStartSound());
    EXPECT_EQ(f.player.played.size(), 2);

    f.feedback.setIsEnabled(true);
    QFile::remove(f.sounds.filePath(QStringLiteral("dictation-stop.wav")));
    EXPECT_FALSE(f.feedback.playStopSound()) << "not found";
    QFile broken(f.sounds.filePath(QStringLiteral("dictation-stop.mp3")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("ID3 not a wav");
    broken.close();
    EXPECT_FALSE(f.feedback.playStopSound()) << "a file that cannot be played";
    f.player.fails = true;
    EXPECT_FALSE(f.feedback.playStartSound());
    EXPECT_EQ(f.player.played.size(), 2);
}

TEST(RecordingAudioSideEffectsCoordinator, PlaysTheStartSoundThenPausesAndUndoesBeforeTheStopSound)
{
    SideEffectsFixture f;
    f.settings.setValue(SettingsKeys::playbackDuckingMode, PlaybackDuckingMode(PlaybackDuckingMode::pause));
    const QUuid session = QUuid::createUuid();
    test::await(f.coordinator.startSession(session));
    EXPECT_EQ(f.played(), QStringList{QStringLiteral("dictation-start")});
    EXPECT_EQ(f.media.paused(), QList<NowPlayingMedia::Player>{f.music});
    ASSERT_EQ(f.waits.size(), 1);
    EXPECT_EQ(f.waits[0], std::chrono::milliseconds(200)) << "as long as the sound";

    test::await(f.coordinator.endSession(session));
    EXPECT_EQ(f.played(), (QStringList{QStringLiteral("dictation-start"), QStringLiteral("dictation-stop")}));
    ASSERT_EQ(f.waits.size(), 2);
    EXPECT_EQ(f.waits[1], std::chrono::milliseconds(350)) << "a long sound is waited for 0.35 s at most";
    f.control.resumeInProgress().waitForFinished();
    EXPECT_EQ(f.media.resumed(), QList<NowPlayingMedia::Player>{f.music}) << "exactly the player paused";
    EXPECT_FALSE(f.coordinator.activeSessionID());
}

TEST(RecordingAudioSideEffectsCoordinator, EndsThatComeEarlyOrDuringTheStartLeaveNothingBehind)
{
    {
        // The end first: the start does nothing at all.
        SideEffectsFixture f;
        f.settings.setValue(SettingsKeys::playbackDuckingMode, PlaybackDuckingMode(PlaybackDuckingMode::mute));
        f.volumes.setDevice(Direction::output, 0, {.volumes = {0.8f, 0.6f}});
        const QUuid session = QUuid::createUuid();
        test::await(f.coordinator.endSession(session));
        EXPECT_TRUE(f.coordinator.stoppedSessionIDs().contains(session));
        EXPECT_TRUE(f.played().isEmpty()) << "an end for another session changes nothing";
        test::await(f.coordinator.startSession(session));
        EXPECT_TRUE(f.played().isEmpty());
        EXPECT_FALSE(f.volumes.device(Direction::output, 0)->muted);
        EXPECT_FALSE(f.coordinator.stoppedSessionIDs().contains(session));
    }
    {
        // The end while the start sound is waited for: the start stops after the wait without touching media.
        SideEffectsFixture f;
        f.settings.setValue(SettingsKeys::playbackDuckingMode, PlaybackDuckingMode(PlaybackDuckingMode::lowerVolume));
        auto [gate, continuation] = SideEffectsGate::makeStream();
        f.gate.emplace(std::move(gate));
        const QUuid session = QUuid::createUuid();
        QCoro::Task<void> starting = f.coordinator.startSession(session);
        test::await(f.coordinator.endSession(session));
        continuation.yield(1);
        test::await(std::move(starting));
        EXPECT_EQ(f.played(), (QStringList{QStringLiteral("dictation-start"), QStringLiteral("dictation-stop")}));
        EXPECT_EQ(f.volumes.device(Direction::output, 0)->volumes, (QList<float>{0.8f, 0.6f}));
        EXPECT_EQ(f.volumes.writes(), 0);
    }
}

TEST(RecordingAudioSideEffectsCoordinator, ADeferredStartSoundWaitsForItsCueAndASilentEndPlaysNone)
{
    SideEffectsFixture f;
    const QUuid session = QUuid::createUuid();
    test::await(f.coordinator.startSession(session, true));
    EXPECT_TRUE(f.played().isEmpty());
    EXPECT_TRUE(f.waits.isEmpty()) << "no sound, no wait";
    f.coordinator.playDeferredStartSound(QUuid::createUuid());
    EXPECT_TRUE(f.played().isEmpty()) << "only the session's own cue";
    f.coordinator.playDeferredStartSound(session);
    f.coordinator.playDeferredStartSound(session);
    EXPECT_EQ(f.played(), QStringList{QStringLiteral("dictation-start")}) << "once";

    test::await(f.coordinator.endSession(session, true));
    EXPECT_EQ(f.played(), QStringList{QStringLiteral("dictation-start")});

    const QUuid cancelled = QUuid::createUuid();
    test::await(f.coordinator.startSession(cancelled, true));
    test::await(f.coordinator.endSession(cancelled, true));
    f.coordinator.playDeferredStartSound(cancelled);
    EXPECT_EQ(f.played().size(), 1) << "a silently cancelled deferred start plays neither sound";
}

TEST(MediaControlManager, MutesAndLowersOnlyWhatItChangesAndRestoresExactlyThat)
{
    SideEffectsFixture f;
    EXPECT_FALSE(test::await(f.control.muteMediaIfNeeded())) << "disabled";
    EXPECT_FALSE(test::await(f.control.lowerOutputVolumeIfNeeded()));
    EXPECT_FALSE(test::await(f.control.pauseMediaIfNeeded()));
    EXPECT_TRUE(f.media.paused().isEmpty());

    f.control.setPlaybackDuckingMode(PlaybackDuckingMode::mute);
    EXPECT_TRUE(test::await(f.control.muteMediaIfNeeded()));
    EXPECT_TRUE(f.volumes.device(Direction::output, 0)->muted);
    f.control.unmuteMediaIfNeeded().waitForFinished();
    EXPECT_FALSE(f.volumes.device(Direction::output, 0)->muted);

    // An output the user muted stays muted after the recording.
    f.volumes.setDevice(Direction::output, 0, {.volumes = {0.8f, 0.6f}, .muted = true});
    EXPECT_FALSE(test::await(f.control.muteMediaIfNeeded()));
    f.control.unmuteMediaIfNeeded().waitForFinished();
    EXPECT_TRUE(f.volumes.device(Direction::output, 0)->muted);

    f.control.setPlaybackDuckingMode(PlaybackDuckingMode::lowerVolume);
    f.volumes.setDevice(Direction::output, 0, {.volumes = {0.8f, 0.1f, 0.15f}});
    EXPECT_TRUE(test::await(f.control.lowerOutputVolumeIfNeeded()));
    EXPECT_EQ(f.volumes.device(Direction::output, 0)->volumes, (QList<float>{0.15f, 0.1f, 0.15f}));
    // The user turns the quiet channel up meanwhile: that stays theirs.
    f.volumes.setDevice(Direction::output, 0, {.volumes = {0.15f, 0.5f, 0.15f}});
    f.control.restoreOutputVolumeIfNeeded().waitForFinished();
    EXPECT_EQ(f.volumes.device(Direction::output, 0)->volumes, (QList<float>{0.8f, 0.5f, 0.15f}));

    f.volumes.setDevice(Direction::output, 0, {.volumes = {0.1f, 0.15f}});
    EXPECT_FALSE(test::await(f.control.lowerOutputVolumeIfNeeded())) << "already at or below the target";
    EXPECT_FALSE(f.control.outputVolumeRestoreState());
}

TEST(InputVolumeBoost, RaisesOnlyTheDefaultMicrophoneAndPutsBackWhatItReplaced)
{
    FakeAudioDeviceVolumes volumes;
    volumes.setDevice(Direction::input, 3, {.volumes = {0.4f, 1.2f}});
    volumes.setDevice(Direction::input, 4, {.volumes = {0.3f}});
    volumes.setDefault(Direction::input, 3);
    bool enabled = false;
    InputVolumeBoost boost(volumes, [&] { return enabled; });

    EXPECT_FALSE(boost.boostInputVolumeIfNeeded(3)) << "the setting is off";
    enabled = true;
    EXPECT_FALSE(boost.boostInputVolumeIfNeeded(4)) << "not the default";
    EXPECT_EQ(volumes.device(Direction::input, 4)->volumes, QList<float>{0.3f});

    boost.scheduleInputVolumeBoost(3);
    boost.waitForQueue();
    EXPECT_EQ(volumes.device(Direction::input, 3)->volumes, (QList<float>{1.0f, 1.2f})) << "never lowered";
    ASSERT_TRUE(boost.inputVolumeBoostState());
    EXPECT_EQ(boost.inputVolumeBoostState()->volumes, (QMap<quint32, float>{{1, 0.4f}, {2, 1.2f}}));
    EXPECT_FALSE(boost.boostInputVolumeIfNeeded(3)) << "a second boost keeps the first values";

    boost.scheduleInputVolumeRestore();
    boost.waitForQueue();
    EXPECT_EQ(volumes.device(Direction::input, 3)->volumes, (QList<float>{0.4f, 1.2f}));
    EXPECT_FALSE(boost.inputVolumeBoostState());

    volumes.setDevice(Direction::input, 3, {.volumes = {0.5f}, .settable = false});
    EXPECT_FALSE(boost.boostInputVolumeIfNeeded(3)) << "nothing settable, nothing kept";
    EXPECT_FALSE(boost.inputVolumeBoostState());
}

TEST(PulseAudioDeviceVolumes, BoostDuckAndMuteOnARealServerAndRestoreWhatTheyChanged)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    test::PulseAudioTestServer server{QStringLiteral("virtmic")};
    ASSERT_TRUE(server.ready());
    PulseAudioDeviceVolumes volumes{server.address(), int(test::hangGuard.count())};
    auto percent = [&](const char* kind, const char* device) {
        const QString text = server.output(
            QStringLiteral("pactl"), {QStringLiteral("get-%1-volume").arg(QLatin1String(kind)), QLatin1String(device)});
        QList<int> found;
        QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("(\\d+)%")).globalMatch(text);
        while (it.hasNext())
            found << it.next().captured(1).toInt();
        return found;
    };
    auto muted = [&] {
        return server.output(QStringLiteral("pactl"), {QStringLiteral("get-sink-mute"), QStringLiteral("speakers")})
            .contains(QLatin1String("yes"));
    };

    // The virtual microphone at 40 %: raised to 100 % for the recording and back after.
    ASSERT_EQ(server.run(QStringLiteral("pactl"),
                  {QStringLiteral("set-source-volume"), QStringLiteral("virtmic"), QStringLiteral("40%")}),
        0);
    const std::optional<quint32> microphone = volumes.defaultDevice(Direction::input);
    ASSERT_TRUE(microphone);
    InputVolumeBoost boost(volumes, [] { return true; });
    EXPECT_TRUE(boost.boostInputVolumeIfNeeded(*microphone));
    EXPECT_EQ(percent("source", "virtmic"), (QList<int>{100, 100}));
    boost.restoreInputVolumeIfNeeded();
    EXPECT_EQ(percent("source", "virtmic"), (QList<int>{40, 40}));

    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    FakeNowPlayingMedia media;
    MediaControlManager control(settings, media, volumes);

    control.setPlaybackDuckingMode(PlaybackDuckingMode::lowerVolume);
    ASSERT_EQ(server.run(QStringLiteral("pactl"),
                  {QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("80%"),
                      QStringLiteral("60%")}),
        0);
    EXPECT_TRUE(test::await(control.lowerOutputVolumeIfNeeded()));
    EXPECT_EQ(percent("sink", "speakers"), (QList<int>{15, 15}));
    control.restoreOutputVolumeIfNeeded().waitForFinished();
    EXPECT_EQ(percent("sink", "speakers"), (QList<int>{80, 60}));

    control.setPlaybackDuckingMode(PlaybackDuckingMode::mute);
    EXPECT_TRUE(test::await(control.muteMediaIfNeeded()));
    EXPECT_TRUE(muted());
    control.unmuteMediaIfNeeded().waitForFinished();
    EXPECT_FALSE(muted());
    ASSERT_EQ(server.run(QStringLiteral("pactl"),
                  {QStringLiteral("set-sink-mute"), QStringLiteral("speakers"), QStringLiteral("1")}),
        0);
    EXPECT_FALSE(test::await(control.muteMediaIfNeeded()));
    control.unmuteMediaIfNeeded().waitForFinished();
    EXPECT_TRUE(muted()) << "the user's own mute outlasts the recording";
}

// The application may go while an end waits for the stop sound (nothing awaits it): the wait's end then touches
// nothing of the coordinator's.
TEST(RecordingAudioSideEffectsCoordinator, AnEndWaitingForTheStopSoundWhenTheCoordinatorGoesTouchesNothing)
{
    SideEffectsFixture f;
    f.settings.setValue(SettingsKeys::playbackDuckingMode, PlaybackDuckingMode(PlaybackDuckingMode::pause));
    auto [gate, continuation] = SideEffectsGate::makeStream();
    QList<std::chrono::nanoseconds> waits;
    auto coordinator = std::make_unique<RecordingAudioSideEffectsCoordinator>(
        f.feedback, f.control, [&waits, held = &gate](std::chrono::nanoseconds duration) {
            waits << duration;
            // The start's wait passes; the end's is held.
            return sideEffectsGatedSleep(waits.size() == 2 ? held : nullptr);
        });
    const QUuid session = QUuid::createUuid();
    test::await(coordinator->startSession(session));
    ASSERT_EQ(f.media.paused(), QList<NowPlayingMedia::Player>{f.music});
    QCoro::Task<void> ending = coordinator->endSession(session);
    ASSERT_EQ(waits.size(), 2) << "the end waits for the stop sound";
    coordinator.reset();
    continuation.yield(1);
    test::await(std::move(ending));
    f.control.resumeInProgress().waitForFinished();
    EXPECT_TRUE(f.media.resumed().isEmpty()) << "nothing done for a coordinator that is gone";
}
