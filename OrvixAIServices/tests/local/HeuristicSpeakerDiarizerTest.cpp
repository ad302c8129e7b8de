#include "local/HeuristicSpeakerDiarizer.h"

#include "SpokenTurns.h"
#include "TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvix;
using namespace orvix::HeuristicDiarization;

namespace {

// The share of pieces whose group's most common true voice is their own.
double heuristicPurity(const QList<int>& groups, const QList<int>& voices)
{
    QHash<int, QHash<int, int>> counts;
    for (qsizetype i = 0; i < groups.size(); ++i)
        counts[groups[i]][voices[i]] += 1;
    int pure = 0;
    for (const QHash<int, int>& byVoice : std::as_const(counts)) {
        int best = 0;
        for (const int count : byVoice)
            best = std::max(best, count);
        pure += best;
    }
    return groups.isEmpty() ? 0.0 : double(pure) / double(groups.size());
}

// The true voice of a stretch: the turn it overlaps most.
int heuristicVoiceAt(const test::SpokenTurns& spoken, qint64 start, qint64 end)
{
    int voice = -1;
    qint64 best = 0;
    for (const test::SpokenTurns::Turn& turn : spoken.turns) {
        const qint64 overlap = std::min(end, turn.end) - std::max(start, turn.start);
        if (overlap > best) {
            best = overlap;
            voice = turn.voice;
        }
    }
    return voice;
}

// The ten test turns spoken by the voices in rotation.
std::optional<test::SpokenTurns> heuristicTenTurnsInRotation(const test::TempDir& dir, const QStringList& voices)
{
    QList<std::pair<int, QString>> script;
    for (qsizetype i = 0; i < test::tenTestTurns().size(); ++i)
        script.append({int(i % voices.size()), test::tenTestTurns()[i].second});
    return test::speakTurns(dir, voices, script);
}

// The speaker of each piece the batch diarizer finds.
QStringList heuristicBatchLabels(const QList<float>& samples)
{
    QStringList labels;
    for (const OnDeviceDiarizerSegment& segment : diarizeRecording(samples).segments)
        labels.append(segment.speakerLabel);
    return labels;
}

} // namespace

// These voices differ mostly in pitch: the figures say the plumbing works, not that real speakers come apart.
TEST(HeuristicSpeakerDiarizerTest, ThreeSynthesizedVoicesFormThreeGroups)
{
    test::TempDir dir;
    const std::optional<test::SpokenTurns> spoken
        = test::speakTurns(dir, test::threeTestVoices(), test::tenTestTurns());
    ASSERT_TRUE(spoken) << "espeak-ng or sox failed";

    // With the true turns as pieces.
    QList<Features> features;
    QList<int> voices;
    for (const test::SpokenTurns::Turn& turn : spoken->turns) {
        features.append(pieceFeatures(spoken->samples, {turn.start, turn.end}));
        voices.append(turn.voice);
    }
    const QList<int> groups = clusterAverageLinkage(features, distanceThreshold);
    EXPECT_EQ(QSet<int>(groups.begin(), groups.end()).size(), 3);
    EXPECT_GE(heuristicPurity(groups, voices), 0.9);
    EXPECT_EQ(groups.first(), 0); // numbered in order of appearance

    // With the pieces the voice detection cuts: each turn is found once, near its true bounds.
    const QList<SpeechPiece> pieces = speechPieces(spoken->samples);
    EXPECT_EQ(pieces.size(), spoken->turns.size());
    for (const SpeechPiece& piece : pieces)
        EXPECT_GE(piece.end - piece.start, minimumPieceSamples);

    const OnDeviceDiarization diarized = diarizeRecording(spoken->samples);
    QList<int> found;
    QList<int> truth;
    QSet<QString> ids;
    for (const OnDeviceDiarizerSegment& segment : diarized.segments) {
        found.append(segment.speakerLabel.toInt());
        ids.insert(segment.speakerLabel);
        truth.append(heuristicVoiceAt(*spoken, qint64(segment.startTime * 16000), qint64(segment.endTime * 16000)));
    }
    ASSERT_FALSE(diarized.segments.isEmpty());
    EXPECT_EQ(diarized.segments.first().speakerLabel, "0");
    EXPECT_EQ(ids.size(), 3);
    EXPECT_GE(heuristicPurity(found, truth), 0.8);
}

TEST(HeuristicSpeakerDiarizerTest, TheOnlineDiarizerKeepsSpeakersAcrossSlicesUntilReset)
{
    test::TempDir dir;
    const QList<std::pair<int, QString>> script{
        {0, "good morning and welcome to the weekly call"},
        {1, "thanks for having me this morning"},
        {0, "let us start with the sales numbers"},
        {1, "they went up a little in march"},
    };
    const std::optional<test::SpokenTurns> spoken = test::speakTurns(dir, {"en-us+m3", "en-us+f3"}, script);
    ASSERT_TRUE(spoken) << "espeak-ng or sox failed";

    HeuristicSpeakerDiarizer diarizer;
    QStringList speakers;
    for (const test::SpokenTurns::Turn& turn : spoken->turns) {
        // Each slice runs to the next turn, on the session's time line.
        const qint64 end = std::min<qint64>(turn.end + 8000, spoken->samples.size());
        const QList<OnDeviceDiarizerSegment> segments
            = diarizer.diarize(spoken->samples.mid(turn.start, end - turn.start), 16000, double(turn.start) / 16000);
        ASSERT_EQ(segments.size(), 1);
        EXPECT_NEAR(segments.first().startTime, double(turn.start) / 16000, 0.2);
        speakers.append(segments.first().speakerLabel);
    }
    EXPECT_EQ(speakers, (QStringList{"0", "1", "0", "1"}));
    EXPECT_EQ(diarizer.knownSpeakerCount(), 2);

    diarizer.resetSpeakers();
    const test::SpokenTurns::Turn second = spoken->turns[1];
    const QList<OnDeviceDiarizerSegment> again
        = diarizer.diarize(spoken->samples.mid(second.start, second.end - second.start), 16000, 0);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first().speakerLabel, "0");

    // Silence has no speaker; audio at another rate is refused.
    EXPECT_TRUE(diarizer.diarize(QList<float>(32000, 0.0f), 16000, 0).isEmpty());
    EXPECT_THROW(diarizer.diarize(QList<float>(32000, 0.0f), 8000, 0), OnDeviceEngineError);
    EXPECT_TRUE(diarizeRecording(QList<float>(32000, 0.0f)).segments.isEmpty());
}

// Samples that are not numbers are silence and those past full scale are clipped, as every on-device engine
// hears them: half a second of a ±infinity square wave before two speakers' turns, NaN scattered through them
// and samples far past full scale give the pieces and speakers of silence there and clipped speech.
TEST(HeuristicSpeakerDiarizerTest, NonFiniteSamplesAreSilenceAndHugeOnesClipped)
{
    test::TempDir dir;
    const std::optional<test::SpokenTurns> spoken = test::speakTurns(dir, {"en-us+m3", "en-us+f3"},
        {{0, "good morning and welcome to the weekly call"}, {1, "thanks for having me this morning"}});
    ASSERT_TRUE(spoken) << "espeak-ng or sox failed";
    constexpr float infinity = std::numeric_limits<float>::infinity();
    QList<float> broken;
    QList<float> heardAs;
    for (int i = 0; i < 8000; ++i) {
        broken.append((i / 20) % 2 ? infinity : -infinity);
        heardAs.append(0.0f);
    }
    for (qsizetype i = 0; i < spoken->samples.size(); ++i) {
        const float sample = spoken->samples[i];
        if (i % 97 == 0) {
            broken.append(std::numeric_limits<float>::quiet_NaN());
            heardAs.append(0.0f);
        } else if (i % 89 == 0) {
            broken.append(std::copysign(1e30f, sample));
            heardAs.append(std::copysign(1.0f, sample));
        } else {
            broken.append(sample);
            heardAs.append(sample);
        }
    }
    const QList<SpeechPiece> pieces = speechPieces(heardAs);
    ASSERT_FALSE(pieces.isEmpty());
    EXPECT_EQ(speechPieces(broken), pieces);
    const OnDeviceDiarization expected = diarizeRecording(heardAs);
    const OnDeviceDiarization diarized = diarizeRecording(broken);
    ASSERT_EQ(diarized.segments.size(), expected.segments.size());
    for (qsizetype i = 0; i < expected.segments.size(); ++i) {
        EXPECT_EQ(diarized.segments[i].speakerLabel, expected.segments[i].speakerLabel);
        EXPECT_EQ(diarized.segments[i].startTime, expected.segments[i].startTime);
        EXPECT_EQ(diarized.segments[i].endTime, expected.segments[i].endTime);
    }
    EXPECT_EQ(HeuristicSpeakerDiarizer().diarize(broken, 16000, 0).size(), expected.segments.size());
}

// A meeting's system audio: two people on the other side take turns; where the user speaks into the
// microphone, the system audio holds only a faint floor. A voice must not be torn into two speakers by one turn
// that sits a little off its others (the third turn once became a third speaker), and the floor is no speaker:
// once a piece of it was a speaker of its own, and its distance from both voices made them look alike. Either
// way a meeting showed four people for three.
TEST(HeuristicSpeakerDiarizerTest, TheSystemAudioOfAMeetingHasAsManySpeakersAsVoices)
{
    const QStringList alternating{"0", "1", "0", "1", "0", "1", "0", "1", "0", "1"};
    const QStringList withTheUser{"0", "1", "0", "1", "0", "1"};
    const struct {
        QStringList voices;
        QSet<int> system; // the voices on the system audio; the others speak into the microphone
        QStringList expected;
    } cases[] = {
        {{"en-us+m3", "en-us+f3"}, {0, 1}, alternating},
        {{"en-us", "en-us+f3"}, {0, 1}, alternating},
        {{"en-gb", "en-us+f3"}, {0, 1}, alternating},
        {{"en-us", "en-us+m3", "en-us+f3"}, {1, 2}, withTheUser},
        {{"en-us+m3", "en-gb", "en-us+f3"}, {1, 2}, withTheUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voices.join(", ").toStdString());
        test::TempDir dir;
        const std::optional<test::SpokenTurns> spoken = heuristicTenTurnsInRotation(dir, c.voices);
        ASSERT_TRUE(spoken) << "espeak-ng or sox failed";
        EXPECT_EQ(heuristicBatchLabels(test::spokenSourceAudio(*spoken, c.system)), c.expected);
    }
}

// How many speakers there are is read on a fixed yardstick, not on the spread of the one recording: one voice
// over ten turns was two speakers in the batch and up to five live, since its own wander was all the spread
// there was; two voices of one pitch came apart into three to five, the higher cepstra that tell their spectra
// apart being left out. The live diarizer, which labels a meeting's system audio as it is spoken, keeps the
// batch's rules, fed each turn as the labeler's committed slices come.
TEST(HeuristicSpeakerDiarizerTest, OneVoiceIsOneSpeakerAndTwoOfOnePitchAreTwo)
{
    const QStringList alone{"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
    const QStringList alternating{"0", "1", "0", "1", "0", "1", "0", "1", "0", "1"};
    const struct {
        QStringList voices;
        QStringList expected;
    } cases[] = {
        {{"en-us"}, alone},
        {{"en-gb+m3"}, alone},
        {{"en-us+f3"}, alone},
        // Median pitches within a tenth of each other.
        {{"en-us", "en-us+m3"}, alternating},
        {{"en-us+m1", "en-us+m6"}, alternating},
        {{"en-us+f2", "en-us+f3"}, alternating},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voices.join(", ").toStdString());
        test::TempDir dir;
        const std::optional<test::SpokenTurns> spoken = heuristicTenTurnsInRotation(dir, c.voices);
        ASSERT_TRUE(spoken) << "espeak-ng or sox failed";
        EXPECT_EQ(heuristicBatchLabels(spoken->samples), c.expected);

        HeuristicSpeakerDiarizer diarizer;
        QStringList live;
        for (qsizetype t = 0; t < spoken->turns.size(); ++t) {
            const qint64 start = spoken->turns[t].start;
            const qint64 end = t + 1 < spoken->turns.size() ? spoken->turns[t + 1].start : spoken->samples.size();
            for (const OnDeviceDiarizerSegment& segment :
                diarizer.diarize(spoken->samples.mid(start, end - start), 16000, double(start) / 16000))
                live.append(segment.speakerLabel);
        }
        EXPECT_EQ(live, c.expected);
        EXPECT_EQ(diarizer.knownSpeakerCount(), c.voices.size());
    }
}

// Two pieces' distance is a divergence: none from itself, the same either way round, and pitch apart by less
// than one voice spans adds nothing, while an octave apart separates voices whose spectra agree.
TEST(HeuristicSpeakerDiarizerTest, TheDistanceIsADivergenceThatPitchRaisesOnlyPastOneVoicesRange)
{
    Features a{};
    for (int c = 0; c < cepstrumCount; ++c) {
        a[std::size_t(c)] = 0.5 * c;
        a[std::size_t(cepstrumCount + c)] = 1.0 + 0.1 * c;
    }
    a[featureCount - 1] = std::log(110.0);
    Features b = a;
    b[3] += 0.8;
    b[std::size_t(cepstrumCount + 5)] *= 1.5;
    EXPECT_EQ(distance(a, a), 0.0);
    EXPECT_GT(distance(a, b), 0.0);
    EXPECT_DOUBLE_EQ(distance(a, b), distance(b, a));
    Features higher = b;
    higher[featureCount - 1] = std::log(120.0);
    EXPECT_DOUBLE_EQ(distance(a, higher), distance(a, b));
    Features octave = a;
    octave[featureCount - 1] = std::log(220.0);
    EXPECT_GT(distance(a, octave), distanceThreshold);
    // A piece of steady frames, its deviations zero, is still at a finite distance.
    Features steady = a;
    for (int c = 0; c < cepstrumCount; ++c)
        steady[std::size_t(cepstrumCount + c)] = 0.0;
    EXPECT_TRUE(std::isfinite(distance(a, steady)));
    EXPECT_GT(distance(a, steady), distanceThreshold);
}
