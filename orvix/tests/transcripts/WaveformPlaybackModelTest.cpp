/*
 * Checks WaveformPlaybackModel as the layer between an AudioRecording, an audio player and a
 * waveform generator. Most tests inject a fake player and a waveform held back until released, so
 * time moves when the test calls advance and results arrive when it calls fire. The last two run
 * PulseAudioPlayer against a private sound server with a generated tone, where playback is
 * asynchronous and states must be waited for. The model makes its player through a factory when
 * playback is first asked for, so position and speed set earlier live in the model and are handed
 * over then.
 */
#include "transcripts/WaveformPlaybackModel.h"

#include "AudioPlayer.h"
#include "AwaitWithin.h"
#include "PulseAudioPlayer.h"
#include "PulseAudioTestServer.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"
#include "WakeUp.h"
#include "audio/WaveformGenerator.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"

#include <QFile>
#include <QStandardPaths>

#include <cmath>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Both parameters are taken by value because the coroutine suspends at once and reads the samples
// after resuming. References could outlive the caller's objects by then.
QCoro::Task<QList<float>> playbackHeldWaveform(WakeUp wake, QList<float> samples)
{
    co_await wake;
    co_return samples;
}

// A recording of `duration` seconds that the fake players find, and the players the model made.
struct PlaybackFixture {
    std::shared_ptr<FakeAudioFiles> files = std::make_shared<FakeAudioFiles>();
    std::shared_ptr<AudioRecording> recording = std::make_shared<AudioRecording>();
    // Borrowed pointers: the factory gives ownership to the model, so an entry is valid as long as
    // the model keeps that player.
    QList<FakeAudioPlayer*> players;
    int waveformRequests = 0;
    // The coroutine awaits its own copy of this, while the test fires the fixture's one to let a
    // pending waveform finish.
    WakeUp waveformReady;
    QList<float> generated{0.1F, 0.5F, 0.9F};

    explicit PlaybackFixture(double duration = 40)
    {
        // Path and duration are entered twice: the recording tells the model its length before a
        // player exists, and the shared file table lets a fake player find the file. Clearing the
        // table alone therefore simulates a missing file while the length stays known.
        recording->setFilePath(QStringLiteral("/recordings/meeting.wav"));
        recording->setDuration(duration);
        files->durations.insert(recording->filePath(), duration);
    }
    std::unique_ptr<WaveformPlaybackModel> make(QList<std::shared_ptr<SpeakerSegment>> segments = {})
    {
        // Both callbacks capture the fixture, so it must outlive the model. The tests declare the
        // fixture first, which makes it the last to be destroyed.
        return std::make_unique<WaveformPlaybackModel>(recording, std::move(segments),
            WaveformPlaybackModel::Dependencies{.makeAudioPlayer =
                                                    [this] {
                                                        auto player = std::make_unique<FakeAudioPlayer>(files);
                                                        players << player.get();
                                                        return player;
                                                    },
                .generateWaveform =
                    [this](QUrl) {
                        ++waveformRequests;
                        return playbackHeldWaveform(waveformReady, generated);
                    }});
    }
};

} // namespace

TEST(WaveformPlaybackModelTest, TimeLabelsArePaddedToTheTotalsWidth)
{
    struct Case {
        double time;
        double reference;
        const char* text;
    };
    // The reference picks the width and the time fills it: 720 s is 12:00, so 5 becomes 00:05, and
    // 36000 s is ten hours, so 3725.9 becomes 01:02:05 with the fraction dropped. A time that is
    // not a number shows as zero; an infinite or negative reference falls back to the narrowest
    // form.
    const Case cases[] = {
        {5, 30, "0:05"},
        {5, 720, "00:05"},
        {5, 7200, "0:00:05"},
        {3725.9, 36000, "01:02:05"},
        {0.7, 30, "0:00"},
        {std::nan(""), 30, "0:00"},
        {5, std::numeric_limits<double>::infinity(), "0:05"},
        {5, -3, "0:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaveformPlaybackModel::formatTime(c.time, c.reference), QString::fromLatin1(c.text)) << c.text;
}

TEST(WaveformPlaybackModelTest, SpeedsCycleWithTheirLabels)
{
    QStringList labels;
    float speed = 1.0F;
    // Seven steps from 1x go once round the whole cycle: up to 3x, then wrapping to 0.5x and back
    // to 1x.
    for (int i = 0; i < 7; ++i) {
        speed = WaveformPlaybackModel::nextSpeed(speed);
        labels << WaveformPlaybackModel::speedLabel(speed);
    }
    EXPECT_EQ(labels,
        (QStringList{QStringLiteral("1.5x"), QStringLiteral("2x"), QStringLiteral("2.5x"), QStringLiteral("3x"),
            QStringLiteral("0.5x"), QStringLiteral("0.8x"), QStringLiteral("1x")}));
    // A speed outside the cycle, such as 1.25, has no successor and resets to normal speed.
    EXPECT_EQ(WaveformPlaybackModel::nextSpeed(1.25F), 1.0F);
}

TEST(WaveformPlaybackModelTest, SkipsBeforeTheFirstPlayMoveOnlyThePositionWhereItThenStarts)
{
    PlaybackFixture f;
    auto model = f.make();
    // A skip is 15 seconds, clamped to the recording: 30 + 15 stops at 40, and three skips back
    // give 25, 10 and then 0 instead of -5.
    model->seek(30);
    model->skipForward();
    EXPECT_EQ(model->currentTime(), 40);
    model->skipBackward();
    model->skipBackward();
    model->skipBackward();
    EXPECT_EQ(model->currentTime(), 0);
    model->seek(12);
    EXPECT_TRUE(f.players.isEmpty());

    // Changed while there is no player, so the rate asserted below proves that play passes the
    // stored speed on to the player it makes.
    model->cyclePlaybackSpeed();
    test::awaitWithin(model->play());
    ASSERT_EQ(f.players.size(), 1);
    FakeAudioPlayer& player = *f.players[0];
    EXPECT_TRUE(model->isPlaying());
    EXPECT_EQ(player.currentTime(), 12);
    EXPECT_FLOAT_EQ(float(player.effectiveRate()), 1.5F);
    player.advance(2); // three seconds at 1.5x
    EXPECT_EQ(model->currentTime(), 15);
    EXPECT_EQ(model->elapsedText(), QStringLiteral("0:15"));
    EXPECT_EQ(model->totalText(), QStringLiteral("0:40"));

    // A drag on the waveform freezes the player's updates until released.
    model->setUserScrubbing(true);
    // The player itself moves on by 1.5 seconds to 16.5, yet the model stays at 15, so the handle
    // under the user's finger does not jump.
    player.advance(1);
    EXPECT_EQ(model->currentTime(), 15);
    model->setUserScrubbing(false);
    model->pause();
    EXPECT_FALSE(model->isPlaying());
    EXPECT_FALSE(player.isPlaying());
}

TEST(WaveformPlaybackModelTest, TheEndOfMediaReturnsToTheStartAndAnExternalSeekPlays)
{
    PlaybackFixture f;
    auto model = f.make();
    // With nothing playing, an external seek also starts playback. That start is asynchronous, so
    // the player can be looked up after the wait but not before.
    model->externalSeek(35);
    ASSERT_TRUE(test::waitUntil([&] { return model->isPlaying(); }));
    FakeAudioPlayer& player = *f.players[0];
    EXPECT_EQ(player.currentTime(), 35);
    // 35 + 10 runs past the 40 second end, which makes the fake player report the end of the
    // media.
    player.advance(10);
    EXPECT_FALSE(model->isPlaying());
    EXPECT_EQ(model->currentTime(), 0);
    EXPECT_EQ(player.currentTime(), 0);

    // While playing, an external seek only moves.
    test::awaitWithin(model->play());
    model->externalSeek(20);
    EXPECT_TRUE(model->isPlaying());
    // The reference taken before the end still names the player in use: the model rewinds and
    // reuses it for the second play instead of making another.
    EXPECT_EQ(player.currentTime(), 20);
    model->cleanup();
    EXPECT_FALSE(model->isPlaying());
}

TEST(WaveformPlaybackModelTest, AMissingFileIsReportedAndTheControlsStillMove)
{
    PlaybackFixture f;
    // Done before play, so loading fails. The limits for seeking and skipping then come from the
    // recording's own duration, and 10 + 15 gives 25.
    f.files->durations.clear();
    auto model = f.make();
    test::awaitWithin(model->play());
    EXPECT_FALSE(model->isPlaying());
    EXPECT_FALSE(model->errorText().isEmpty());
    model->seek(10);
    model->skipForward();
    EXPECT_EQ(model->currentTime(), 25);
}

TEST(WaveformPlaybackModelTest, AMissingWaveformIsComputedOnceAndSamplesFromElsewhereWin)
{
    PlaybackFixture f;
    auto model = f.make();
    model->generateWaveformIfNeeded();
    EXPECT_TRUE(model->isGeneratingWaveform());
    // The first request is still held at this point, so this call must notice the work in flight;
    // the recording has no samples yet that could stop it.
    model->generateWaveformIfNeeded();
    EXPECT_EQ(f.waveformRequests, 1);
    f.waveformReady.fire();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isGeneratingWaveform(); }));
    EXPECT_EQ(f.recording->waveformSamples(), f.generated);
    // A second model shares no state with the first but the recording, so it is the stored samples
    // that keep the request count at 1.
    auto again = f.make();
    again->generateWaveformIfNeeded();
    EXPECT_EQ(f.waveformRequests, 1);

    PlaybackFixture raced;
    auto racing = raced.make();
    racing->generateWaveformIfNeeded();
    // Samples arrive while the generation is suspended. When it resumes, the model must look at
    // the recording again and drop its own result, or 0.3 would be overwritten by the three
    // generated values.
    raced.recording->setWaveformSamples({0.3F});
    raced.waveformReady.fire();
    ASSERT_TRUE(test::waitUntil([&] { return !racing->isGeneratingWaveform(); }));
    EXPECT_EQ(raced.recording->waveformSamples(), QList<float>{0.3F});
}

TEST(WaveformPlaybackModelTest, SpeakerSpansSkipEmptySegmentsAndChangeWithTheSpeakersColour)
{
    auto speaker = std::make_shared<Speaker>();
    speaker->setColorHex(QStringLiteral("#FF0000"));
    auto spoken = std::make_shared<SpeakerSegment>();
    spoken->setStartTime(1);
    spoken->setEndTime(3.5);
    spoken->setSpeaker(speaker);
    auto empty = std::make_shared<SpeakerSegment>();
    // Start and end are equal, so the segment covers no time and gives no region.
    empty->setStartTime(4);
    empty->setEndTime(4);
    const QVariantList regions = WaveformPlaybackModel::regionsFor({spoken, empty});
    ASSERT_EQ(regions.size(), 1);
    const QString id = regions[0].toMap().value(QStringLiteral("id")).toString();
    // The id ends in colour, start and end, so a change to one of these yields a new id. That is
    // how the recoloured speaker below is told apart from the earlier region.
    EXPECT_TRUE(id.endsWith(QStringLiteral("-#FF0000-1-3.5"))) << id.toStdString();
    speaker->setColorHex(QStringLiteral("#00FF00"));
    EXPECT_NE(WaveformPlaybackModel::regionsFor({spoken})[0].toMap().value(QStringLiteral("id")).toString(), id);
}

namespace {

// A mono 16-bit WAV of a 440 Hz tone.
bool playbackToneWav(const QString& path, double seconds)
{
    constexpr int rate = 16000;
    const int count = int(seconds * rate);
    QByteArray data;
    data.reserve(count * 2);
    for (int i = 0; i < count; ++i) {
        // The factor 0.4 puts the peak near 13107, well inside the 16-bit range, so the conversion
        // cannot overflow.
        const auto sample = qint16(std::lround(0.4 * 32767 * std::sin(2 * M_PI * 440 * i / double(rate))));
        // WAV samples are little-endian: low byte first, then high byte, whatever the byte order
        // of the host.
        data.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
    }
    // Writes the lowest `bytes` bytes of a number in little-endian order, for the 2 and 4 byte
    // header fields.
    auto word = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
        return b;
    };
    // The RIFF size counts what follows it: 36 header bytes plus the data. One second is 16000
    // samples or 32000 bytes, giving 32036. The byte rate is rate * 2 because a mono frame takes
    // two bytes.
    QByteArray wav = "RIFF" + word(36 + quint32(data.size()), 4) + "WAVEfmt " + word(16, 4) + word(1, 2) + word(1, 2)
        + word(rate, 4) + word(rate * 2, 4) + word(2, 2) + word(16, 2) + "data" + word(quint32(data.size()), 4) + data;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

// A generated tone of `seconds` as a recording, played on a private sound server's null sink: the server of this
// test alone, as the environment was again afterwards.
struct RealPlayback {
    // Members are destroyed in reverse order, so the environment is put back before the server and
    // the directory go away.
    test::TempDir dir;
    test::PulseAudioTestServer server{QStringLiteral("playback")};
    test::ScopedEnvironment environment;
    std::shared_ptr<AudioRecording> recording = std::make_shared<AudioRecording>();

    ::testing::AssertionResult start(double seconds)
    {
        // Must be set before a player connects, as the PulseAudio client library takes its server
        // from this variable; otherwise the sound would go to the user's own server.
        environment.set("PULSE_SERVER", server.address().toUtf8());
        if (!server.ready())
            return ::testing::AssertionFailure() << "the private sound server did not start";
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        if (!playbackToneWav(path, seconds))
            return ::testing::AssertionFailure() << "the tone was not written";
        recording->setFilePath(path);
        recording->setDuration(seconds);
        return ::testing::AssertionSuccess();
    }
};

} // namespace

// The real player on the private sound server's null sink: a generated recording plays to its end, and the
// view returns to the start; its waveform is computed from the file.
TEST(WaveformPlaybackModelTest, AGeneratedRecordingPlaysToItsEndOnTheRealPlayer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_SKIP() << "pulseaudio is missing: run scripts/setup";
    RealPlayback playback;
    ASSERT_TRUE(playback.start(1.0));
    const std::shared_ptr<AudioRecording>& recording = playback.recording;
    WaveformPlaybackModel model(recording, {},
        {.makeAudioPlayer = [] { return std::make_unique<PulseAudioPlayer>(); },
            .generateWaveform = [](QUrl file) { return WaveformGenerator::generateWaveform(std::move(file)); }});
    model.generateWaveformIfNeeded();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isGeneratingWaveform(); }));
    EXPECT_FALSE(recording->waveformSamples().isEmpty());

    // The position is back at 0 when playback has ended, so the final value cannot show that it
    // ever moved. This flag records it on the way.
    bool sawPosition = false;
    QObject::connect(&model, &WaveformPlaybackModel::positionChanged, [&] {
        if (model.currentTime() > 0)
            sawPosition = true;
    });
    model.togglePlayback();
    // Starting takes a moment, so this wait has to come first: the wait for the end would
    // otherwise succeed at once, before any sound was played.
    ASSERT_TRUE(test::waitUntil([&] { return model.isPlaying(); })) << model.errorText().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isPlaying(); }));
    EXPECT_TRUE(sawPosition);
    EXPECT_EQ(model.currentTime(), 0);
    EXPECT_NEAR(model.duration(), 1.0, 0.05);
    EXPECT_TRUE(model.errorText().isEmpty());
}

// A pause is settled where the sound server stopped the stream, a moment after the call; the player says so with a
// position, which the view takes although it is no longer playing, so the elapsed time and the next play agree.
TEST(WaveformPlaybackModelTest, APauseShowsWhereTheSoundServerStoppedTheSound)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_SKIP() << "pulseaudio is missing: run scripts/setup";
    RealPlayback playback;
    ASSERT_TRUE(playback.start(3.0));
    const std::shared_ptr<AudioRecording>& recording = playback.recording;
    // Filled in by the factory when the model makes its player, which the model then owns; used to
    // compare the two positions directly.
    PulseAudioPlayer* player = nullptr;
    WaveformPlaybackModel model(recording, {},
        {.makeAudioPlayer =
                [&player] {
                    auto made = std::make_unique<PulseAudioPlayer>();
                    player = made.get();
                    return made;
                },
            .generateWaveform = [](QUrl file) { return WaveformGenerator::generateWaveform(std::move(file)); }});
    model.togglePlayback();
    // Waiting past 0.2 seconds puts the pause in the middle of the sound, and the three second
    // tone leaves ample room before the end would reset the position.
    ASSERT_TRUE(test::waitUntil([&] { return model.isPlaying() && model.currentTime() > 0.2; }))
        << model.errorText().toStdString();
    ASSERT_NE(player, nullptr);
    int positionsAfterPause = 0;
    // Connected directly before the pause, with no waiting in between, so ticks from the playing
    // phase are not counted.
    QObject::connect(player, &AudioPlayer::positionChanged, [&] { ++positionsAfterPause; });
    model.togglePlayback();
    EXPECT_FALSE(model.isPlaying());
    ASSERT_TRUE(test::waitUntil([&] { return positionsAfterPause > 0; }));
    // Exact equality is intended, since the model should hold the very value the player reported,
    // not one close to it.
    EXPECT_EQ(model.currentTime(), player->currentTime())
        << "the view kept a tick from before the pause instead of where the server stopped the sound";
    EXPECT_GT(model.currentTime(), 0.2);
}
