/*
 * Checks how AudioProbeOutput reads the JSON that ffprobe prints and how it works out a bit rate.
 * The parsing tests feed in small documents and compare the sample rate, channel count and
 * duration that come back. The bit rate test goes through a table of ordinary and extreme numbers.
 */
#include "audio/AudioProbeOutput.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;

namespace {

// The video stream comes first and is skipped, and the second audio stream is ignored although it
// has a usable length of its own. As "N/A" is no number, the 12.512 seconds come from the format
// object.
TEST(AudioProbeOutputTest, ReadsTheFirstAudioStreamWithTheContainersLengthWhenTheStreamHasNone)
{
    const QByteArray json = R"({"streams":[{"codec_type":"video","duration":"99.0"},
        {"codec_type":"audio","sample_rate":"48000","channels":6,"duration":"N/A"},
        {"codec_type":"audio","sample_rate":"8000","channels":1,"duration":"1.0"}],
        "format":{"duration":"12.512000"}})";
    EXPECT_EQ(AudioProbeOutput::firstAudioStream(json), (ProbedAudioStream{48000, 6, 12.512}));
    EXPECT_TRUE(AudioProbeOutput::hasAudioStream(json));

    // Without an audio stream, and for text that is no JSON at all, the result is nullopt rather
    // than a stream of zeros.
    for (const QByteArray& none : {QByteArray(R"({"streams":[{"codec_type":"video"}]})"), QByteArray("{}"),
             QByteArray("not json"), QByteArray()}) {
        EXPECT_EQ(AudioProbeOutput::firstAudioStream(none), std::nullopt) << none.constData();
        EXPECT_FALSE(AudioProbeOutput::hasAudioStream(none)) << none.constData();
    }
}

// ffprobe describes whatever file the user picked: a value that is no usable number reads as unknown, never as
// a negative count wrapped to four billion channels or an infinite rate.
TEST(AudioProbeOutputTest, ValuesThatAreNoUsableNumberReadAsUnknown)
{
    struct Case {
        const char* stream;
        ProbedAudioStream expected;
    };
    // The rate is accepted only as a string and the channel count only as a number; the other form
    // reads as 0. An unusable rate also sets the duration to 0, even where the stream gives 3.5.
    // With a usable rate, a bad or absent duration falls back to the container's.
    const Case cases[] = {
        {R"("sample_rate":"44100","channels":2,"duration":"3.5")", {44100, 2, 3.5}},
        {R"("sample_rate":"44100","channels":-2,"duration":"3.5")", {44100, 0, 3.5}},
        {R"("sample_rate":"44100","channels":"2","duration":"3.5")", {44100, 0, 3.5}},
        {R"("sample_rate":"nan","channels":1,"duration":"3.5")", {0, 1, 0}},
        {R"("sample_rate":"1e400","channels":1,"duration":"3.5")", {0, 1, 0}},
        {R"("sample_rate":"-16000","channels":1,"duration":"3.5")", {0, 1, 0}},
        {R"("sample_rate":16000,"channels":1,"duration":"3.5")", {0, 1, 0}},
        {R"("sample_rate":"16000","channels":1,"duration":"inf")", {16000, 1, 7}},
        {R"("sample_rate":"16000","channels":1,"duration":"-1")", {16000, 1, 7}},
        {R"("sample_rate":"16000","channels":1)", {16000, 1, 7}},
    };
    for (const Case& c : cases) {
        // The container length is always 7, a value no stream has, so a 7 in the result proves the
        // fallback.
        const QByteArray json
            = QByteArray(R"({"streams":[{"codec_type":"audio",)") + c.stream + R"(}],"format":{"duration":"7"}})";
        EXPECT_EQ(AudioProbeOutput::firstAudioStream(json), c.expected) << c.stream;
    }
}

// With a usable duration the rate is file size × 8 ÷ duration: 160000 × 8 ÷ 10 = 128000. Otherwise
// it is channels × sample rate × 16, as for uncompressed 16-bit audio: 2 × 44100 × 16 = 1411200.
TEST(AudioProbeOutputTest, TheBitRateStaysWithinRangeForAnyLengthAndRate)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        qint64 fileSize;
        double duration;
        quint32 channels;
        double sampleRate;
        qint64 expected;
    };
    // Results above the qint64 range are held at its maximum, because converting such a double to
    // an integer is undefined. The case with 4 billion channels even exceeds what a double can
    // hold. A rate that is not a number gives 0, while a duration that is not a number selects the
    // second formula.
    const Case cases[] = {
        {160000, 10.0, 1, 16000, 128000},
        {160000, 0.0, 2, 44100, 2 * 44100 * 16},
        {1001, 1.0, 1, 8000, 8008},
        {largest, 1e-300, 1, 16000, largest},
        {1, 0.0, 4'000'000'000u, 1e300, largest},
        {1, 0.0, 1, infinity, largest},
        {1, 0.0, 1, nan, 0},
        {1, nan, 1, 16000, 16000 * 16},
        {0, 0.0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioProbeOutput::bitRate(c.fileSize, c.duration, c.channels, c.sampleRate), c.expected)
            << c.fileSize << " " << c.duration << " " << c.channels << " " << c.sampleRate;
}

} // namespace
