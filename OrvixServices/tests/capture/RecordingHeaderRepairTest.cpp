#include "capture/RecordingHeaderRepair.h"

#include "TestSupport.h"
#include "audio/AudioFileReader.h"
#include "capture/AudioCaptureWriter.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

using namespace orvix;

namespace {

QByteArray headerRepairWord(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray headerRepairHalf(quint16 value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A 16 kHz mono 16-bit WAV whose two lengths say what the case says, with `samples` samples 1, 2, 3… after it,
// then `tail` (a torn frame, or a chunk of its own).
QByteArray headerRepairFile(quint32 riffLength, quint32 dataLength, int samples, const QByteArray& tail = {})
{
    QByteArray bytes = "RIFF" + headerRepairWord(riffLength) + "WAVE";
    bytes += "fmt " + headerRepairWord(16) + headerRepairHalf(1) + headerRepairHalf(1) + headerRepairWord(16000)
        + headerRepairWord(32000) + headerRepairHalf(2) + headerRepairHalf(16);
    bytes += "data" + headerRepairWord(dataLength);
    for (int i = 0; i < samples; ++i)
        bytes += headerRepairHalf(quint16(i + 1));
    return bytes + tail;
}

QByteArray headerRepairRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void headerRepairWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// What a process killed in its first write, between a write and its header update, or while writing a frame
// leaves; and files that are sound already or are no recording at all.
TEST(RecordingHeaderRepairTest, LengthsFollowTheDataOnDisk)
{
    using Outcome = RecordingHeaderRepair::Outcome;
    const QByteArray listChunk = "LIST" + headerRepairWord(4) + "INFO";
    const struct {
        const char* name;
        QByteArray before;
        Outcome outcome;
        QByteArray after; // empty: as before
    } cases[] = {
        {"lengths never written", headerRepairFile(36, 0, 800), Outcome::repaired,
            headerRepairFile(36 + 1600, 1600, 800)},
        {"lengths behind the data", headerRepairFile(36 + 400, 400, 800), Outcome::repaired,
            headerRepairFile(36 + 1600, 1600, 800)},
        {"lengths beyond the data", headerRepairFile(36 + 4000, 4000, 800), Outcome::repaired,
            headerRepairFile(36 + 1600, 1600, 800)},
        {"a torn last frame is cut off", headerRepairFile(36, 0, 800, QByteArray(1, '\x7f')), Outcome::repaired,
            headerRepairFile(36 + 1600, 1600, 800)},
        {"only the riff length wrong", headerRepairFile(0, 1600, 800), Outcome::repaired,
            headerRepairFile(36 + 1600, 1600, 800)},
        {"sound", headerRepairFile(36 + 1600, 1600, 800), Outcome::intact, {}},
        {"a chunk after the data is kept", headerRepairFile(36 + 1600 + 12, 1600, 800, listChunk), Outcome::intact, {}},
        {"a header and no samples", headerRepairFile(36, 0, 0), Outcome::intact, {}},
        {"cut inside the header", headerRepairFile(36, 0, 0).left(30), Outcome::unreadable, {}},
        {"no format chunk", "RIFF" + headerRepairWord(12) + "WAVE" + "data" + headerRepairWord(0) + "abcd",
            Outcome::unreadable, {}},
        {"not a wave", QByteArray("ID3\x03 some other file"), Outcome::unreadable, {}},
        {"empty", QByteArray(), Outcome::unreadable, {}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("case.wav"));
        headerRepairWrite(path, c.before);
        const RecordingHeaderRepair::Result result = RecordingHeaderRepair::repair(path);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(headerRepairRead(path), c.after.isEmpty() ? c.before : c.after);
        if (c.outcome == Outcome::repaired) {
            EXPECT_EQ(RecordingHeaderRepair::repair(path).outcome, Outcome::intact) << "a repair holds";
        }
    }
    EXPECT_EQ(RecordingHeaderRepair::repair(dir.filePath(QStringLiteral("missing.wav"))).outcome, Outcome::unreadable);
}

// The recorder's own file, its header put back to what it says before the first update: once repaired, a reader
// gets every sample written.
TEST(RecordingHeaderRepairTest, TheRecordersFileReadsWholeAgain)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("Recording.wav"));
    std::vector<qint16> samples(16000 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16((i * 37) % 20000 - 10000);
    {
        std::unique_ptr<RecordingAudioFile> file = RecordingAudioFile::create(path, 16000);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(samples.data(), qint64(samples.size())));
    }
    QByteArray bytes = headerRepairRead(path);
    const qsizetype data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    bytes.replace(4, 4, headerRepairWord(36));
    bytes.replace(data + 4, 4, headerRepairWord(0));
    headerRepairWrite(path, bytes);

    const RecordingHeaderRepair::Result result = RecordingHeaderRepair::repair(path);
    ASSERT_EQ(result.outcome, RecordingHeaderRepair::Outcome::repaired);
    EXPECT_EQ(result.dataBytes, qint64(samples.size() * 2));
    EXPECT_DOUBLE_EQ(result.duration(), 2.0);
    EXPECT_EQ(result.sampleRate, 16000);
    AudioFileReader reader(path);
    ASSERT_EQ(reader.length(), qint64(samples.size()));
    std::vector<float> read(samples.size());
    ASSERT_EQ(reader.read(read.data(), reader.length()), reader.length());
    EXPECT_NEAR(read.back() * 32768, samples.back(), 1.0);
}
