#include "localstreaming/StreamingSpeechGate.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvix;

namespace {

constexpr int kGateFrameSamples = 4;

// Frame `index` holds its index in every sample, so what comes out tells which frames reached the decoder.
StreamingSpeechGate::Frame gateFrame(int index)
{
    return StreamingSpeechGate::Frame(kGateFrameSamples, std::int16_t(index));
}

std::vector<std::int16_t> framesFrom(int first, int last)
{
    std::vector<std::int16_t> samples;
    for (int index = first; index <= last; ++index) {
        const StreamingSpeechGate::Frame frame = gateFrame(index);
        samples.insert(samples.end(), frame.begin(), frame.end());
    }
    return samples;
}

// Feeds frames `first`…`last` with one voice answer; the index of the frame that closed a stretch, or -1.
int feedGate(StreamingSpeechGate& gate, int first, int last, bool voiced)
{
    int closedAt = -1;
    for (int index = first; index <= last; ++index) {
        if (gate.takeFrame(gateFrame(index), voiced) && closedAt < 0)
            closedAt = index;
    }
    return closedAt;
}

} // namespace

TEST(StreamingSpeechGateTest, VoiceOpensAStretchWithTheHeldAudioAheadOfIt)
{
    // Ten voiced frames open; thirty frames are held, the opening ones among them.
    StreamingSpeechGate gate(10, 30, 64);
    feedGate(gate, 0, 49, false);
    EXPECT_EQ(gate.waitingSamples(), 0u) << "silence alone reaches nothing";
    // A run of voice that breaks before ten frames opens nothing.
    feedGate(gate, 50, 58, true);
    feedGate(gate, 59, 59, false);
    EXPECT_FALSE(gate.inSpeech());
    feedGate(gate, 60, 68, true);
    EXPECT_FALSE(gate.inSpeech());
    feedGate(gate, 69, 69, true);
    ASSERT_TRUE(gate.inSpeech());
    // The decoder gets the last thirty frames in order, then each frame as it comes.
    feedGate(gate, 70, 71, true);
    EXPECT_EQ(gate.releaseAll(), framesFrom(40, 71));

    // A short hold still keeps every frame of the voice that opened the stretch.
    StreamingSpeechGate shortHold(10, 3, 64);
    feedGate(shortHold, 0, 19, false);
    feedGate(shortHold, 20, 29, true);
    ASSERT_TRUE(shortHold.inSpeech());
    EXPECT_EQ(shortHold.releaseAll(), framesFrom(20, 29));
}

TEST(StreamingSpeechGateTest, TheDecoderTakesTheWaitingAudioInPiecesWithoutLosingAny)
{
    StreamingSpeechGate gate(10, 30, 64);
    feedGate(gate, 0, 29, false);
    feedGate(gate, 30, 39, true);
    ASSERT_EQ(gate.waitingSamples(), std::size_t(30 * kGateFrameSamples));
    std::vector<std::int16_t> decoded;
    int next = 40;
    // Each step brings two frames and lets the decoder take three: the backlog shrinks by one per step.
    while (gate.waitingSamples() > 0) {
        feedGate(gate, next, next + 1, true);
        next += 2;
        const std::vector<std::int16_t> piece = gate.release(3 * kGateFrameSamples);
        EXPECT_LE(piece.size(), std::size_t(3 * kGateFrameSamples));
        decoded.insert(decoded.end(), piece.begin(), piece.end());
        ASSERT_LT(next, 200) << "the backlog never shrank";
    }
    EXPECT_EQ(decoded, framesFrom(10, next - 1));
    EXPECT_TRUE(gate.release(100).empty());
}

TEST(StreamingSpeechGateTest, TheClosingSilenceEndsTheStretchOnItsLastFrameAndHandsOverEverything)
{
    StreamingSpeechGate gate(10, 30, 64);
    feedGate(gate, 0, 9, true);
    // Sixty-three silent frames keep it open; a voiced frame starts the count again.
    EXPECT_EQ(feedGate(gate, 10, 72, false), -1);
    feedGate(gate, 73, 73, true);
    EXPECT_EQ(feedGate(gate, 74, 136, false), -1);
    const std::vector<std::int16_t> paced = gate.release(5 * kGateFrameSamples);
    EXPECT_EQ(feedGate(gate, 137, 140, false), 137);
    EXPECT_FALSE(gate.inSpeech());
    // Everything up to the closing frame is waiting; what follows it is held for the next stretch.
    EXPECT_EQ(gate.waitingSamples(), std::size_t((138 - 5) * kGateFrameSamples));
    std::vector<std::int16_t> decoded = paced;
    const std::vector<std::int16_t> rest = gate.releaseAll();
    decoded.insert(decoded.end(), rest.begin(), rest.end());
    EXPECT_EQ(decoded, framesFrom(0, 137));

    // The next stretch opens with the frames held after the close.
    feedGate(gate, 141, 150, true);
    ASSERT_TRUE(gate.inSpeech());
    EXPECT_EQ(gate.releaseAll(), framesFrom(138, 150));
}

TEST(StreamingSpeechGateTest, AResetForgetsTheHoldTheBacklogAndTheOpenStretch)
{
    StreamingSpeechGate gate(10, 30, 64);
    feedGate(gate, 0, 5, false);
    feedGate(gate, 6, 20, true);
    ASSERT_TRUE(gate.inSpeech());
    gate.reset();
    EXPECT_FALSE(gate.inSpeech());
    EXPECT_EQ(gate.waitingSamples(), 0u);
    // Neither the earlier voice run nor the held frames count any more.
    feedGate(gate, 21, 29, true);
    EXPECT_FALSE(gate.inSpeech());
    feedGate(gate, 30, 30, true);
    EXPECT_EQ(gate.releaseAll(), framesFrom(21, 30));
}
