/*
 * Runs convertForPlayback on real files in a temporary directory, so ffmpeg must be on the PATH.
 * One clip is generated, converted and opened with libsndfile; then three bad sources must each
 * give a message and leave no output file. The conversion returns an optional string, where no
 * value means success.
 */
#include "ingestion/PlaybackConversion.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <sndfile.h>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Makes a media file with the real ffmpeg: `input` as its lavfi source, `codec` as its audio codec.
bool makePlaybackConversionMedia(const QString& path, const QString& input, const QStringList& codec)
{
    // Arguments go to the process as a list, without a shell, so the odd file name reaches ffmpeg
    // intact.
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), input}
            + codec + QStringList{path});
    // waitForFinished is also false when ffmpeg could not be started, and the exit code is read
    // only after a normal exit.
    return ffmpeg.waitForFinished(int(test::hangGuard.count())) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

} // namespace

TEST(PlaybackConversionTest, MediaBecomesAWavThatLibsndfileReadsAndWhatHoldsNoSoundIsSaid)
{
    test::TempDir dir;
    // A name a shell would take apart, and what it would run.
    const QString clip = dir.filePath(QStringLiteral("it's a $(touch ran) clip.m4a"));
    ASSERT_TRUE(makePlaybackConversionMedia(clip, QStringLiteral("sine=frequency=440:duration=1:sample_rate=44100"),
        {QStringLiteral("-c:a"), QStringLiteral("aac")}));
    const QString wav = dir.filePath(QStringLiteral("clip.wav"));
    const std::optional<QString> failure = test::awaitWithin(convertForPlayback(clip, wav));
    ASSERT_FALSE(failure) << failure->toStdString();
    // A relative touch would land in the directory the command runs in, so both likely places are
    // checked.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("ran"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ran"))));
    // libsndfile wants the format field zeroed before it opens a file for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
    ASSERT_TRUE(file);
    sf_close(file);
    EXPECT_EQ(info.samplerate, 44100);
    // AAC works in blocks of 1024 samples, about 23 ms at 44100 Hz, so the length may be off by up
    // to 0.05 s.
    EXPECT_NEAR(double(info.frames) / info.samplerate, 1.0, 0.05);

    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString png = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(png));
    const QString notes = dir.filePath(QStringLiteral("notes.webm"));
    {
        QFile text(notes);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("These are notes, not sound.\n").repeated(50));
    }
    // Only the start of each message is compared, which leaves room for details after it. A
    // picture is readable media without audio, so it gets its own wording.
    const struct {
        QString source;
        const char* says;
    } failures[] = {{png, "It holds no sound."}, {notes, "ffmpeg could not convert it"},
        {dir.filePath(QStringLiteral("gone.m4a")), "ffmpeg could not convert it"}};
    for (const auto& bad : failures) {
        const QString output = dir.filePath(QStringLiteral("out.wav"));
        const std::optional<QString> said = test::awaitWithin(convertForPlayback(bad.source, output));
        ASSERT_TRUE(said) << bad.source.toStdString();
        EXPECT_TRUE(said->startsWith(QString::fromUtf8(bad.says))) << said->toStdString();
        EXPECT_FALSE(QFile::exists(output)) << "nothing half-written stays";
    }
}
