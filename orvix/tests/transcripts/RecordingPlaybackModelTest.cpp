/*
 * Drives RecordingPlaybackModel with a fake player, so position, volume and rate can be checked
 * without sound. The fixture writes a small file, gives the fake a length of 40 seconds for it and
 * hands the recording to the model. Opening the model builds the player, and the tests then
 * compare the state of both.
 */
#include "transcripts/RecordingPlaybackModel.h"

#include "AudioPlayer.h"
#include "TestSupport.h"
#include "transcripts/AudioRecording.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::TempDir;

namespace {

// The card over a fake player and a recording file that is there.
struct RecordingPlaybackFixture {
    TempDir dir;
    std::shared_ptr<FakeAudioFiles> files = std::make_shared<FakeAudioFiles>();
    FakeAudioPlayer* player = nullptr;
    // The model takes ownership of the player; the raw pointer just lets a test look at it. It
    // stays null until the factory runs, so a test opens the model first.
    RecordingPlaybackModel model{[this] {
        auto made = std::make_unique<FakeAudioPlayer>(files);
        player = made.get();
        return made;
    }};
    std::shared_ptr<AudioRecording> recording = std::make_shared<AudioRecording>();

    RecordingPlaybackFixture()
    {
        const QString path = dir.filePath(QStringLiteral("talk.wav"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF");
        file.close();
        files->durations.insert(path, 40.0);
        recording->setFilename(QStringLiteral("talk.wav"));
        recording->setFilePath(path);
        recording->setDuration(40);
        model.setRecording(recording);
    }
    bool open()
    {
        QCoro::Task<bool> opening = model.open();
        return test::await(std::move(opening));
    }
};

} // namespace

TEST(RecordingPlaybackModelTest, SkipsStayWithinTheRecordingAndTheEndGoesBackToTheStart)
{
    RecordingPlaybackFixture f;
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.player->isRateEnabled());
    // From 30 the forward skip stops at the end, 40, and from 10 the backward one stops at 0.
    f.model.seek(30);
    f.model.skipForward();
    EXPECT_DOUBLE_EQ(f.model.currentTime(), 40.0);
    EXPECT_EQ(f.model.remainingText(), "-0:00");
    f.model.seek(10);
    f.model.skipBackward();
    EXPECT_DOUBLE_EQ(f.model.currentTime(), 0.0);

    f.model.seek(25);
    f.model.togglePlayback();
    EXPECT_TRUE(f.model.isPlaying());
    EXPECT_EQ(f.model.elapsedText(), "0:25");
    emit f.player->finished();
    EXPECT_FALSE(f.model.isPlaying());
    EXPECT_DOUBLE_EQ(f.model.currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(f.player->currentTime(), 0.0);

    f.model.togglePlayback();
    f.model.disappear();
    EXPECT_FALSE(f.player->isPlaying());
    EXPECT_DOUBLE_EQ(f.model.currentTime(), 0.0);
}

TEST(RecordingPlaybackModelTest, VolumeAndSpeedReachThePlayer)
{
    RecordingPlaybackFixture f;
    ASSERT_TRUE(f.open());
    // The symbol changes at 0.1 and at 0.5, and the bound itself belongs to the louder group: 0.09
    // still shows the slash.
    const QList<std::pair<double, QString>> symbols{
        {0.0, "speaker.slash"}, {0.09, "speaker.slash"}, {0.1, "speaker.1"}, {0.49, "speaker.1"}, {0.5, "speaker.3"}};
    for (const auto& [volume, symbol] : symbols) {
        f.model.setVolume(volume);
        EXPECT_EQ(f.model.volumeSymbol(), symbol) << volume;
        EXPECT_FLOAT_EQ(f.player->volume(), float(volume));
    }
    f.model.setVolume(3);
    EXPECT_DOUBLE_EQ(f.model.volume(), 1.0);

    QStringList labels;
    for (const QVariant& speed : f.model.speeds())
        labels << speed.toMap().value("label").toString();
    // Labels carry one decimal, so 1.25 reads 1.3x while the player gets the exact rate.
    EXPECT_EQ(labels, (QStringList{"0.5x", "0.8x", "1.0x", "1.3x", "1.5x", "2.0x"}));
    f.model.selectSpeed(1.25);
    EXPECT_FLOAT_EQ(f.player->rate(), 1.25f);
    EXPECT_EQ(f.model.speedText(), "1.3x");
    // 3725.9 seconds are 62 full minutes and 5.9 seconds; the fraction is cut and no hour part
    // appears.
    EXPECT_EQ(RecordingPlaybackModel::formatTime(3725.9), "62:05");
}

TEST(RecordingPlaybackModelTest, AMissingFileOpensNoPlayerAndTheControlsDoNothing)
{
    RecordingPlaybackFixture f;
    // The file goes after the recording was set, so the model has to look at the disk when asked.
    QFile::remove(f.recording->filePath());
    EXPECT_FALSE(f.model.canPlay());
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.player, nullptr);
    f.model.togglePlayback();
    f.model.seek(12);
    EXPECT_FALSE(f.model.isPlaying());
    EXPECT_DOUBLE_EQ(f.model.currentTime(), 0.0);
}
