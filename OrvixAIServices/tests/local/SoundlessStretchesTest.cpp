#include "local/SoundlessStretches.h"

#include <gtest/gtest.h>

#include <random>

using namespace orvix;

namespace {

// Noise at a quiet room's level (-40 dBFS), digital silence, and a 16-bit capture's last bit of rounding.
enum class Piece { noise, zeros, lastBit };

QList<float> soundlessTestAudio(const QList<std::pair<Piece, qsizetype>>& pieces)
{
    std::minstd_rand random(7);
    std::uniform_real_distribution<float> noise(-0.017f, 0.017f);
    std::uniform_int_distribution<int> bit(-1, 1);
    QList<float> audio;
    for (const auto& [piece, count] : pieces)
        for (qsizetype i = 0; i < count; ++i)
            audio.append(piece == Piece::noise ? noise(random) : piece == Piece::zeros ? 0.0f : bit(random) / 32768.0f);
    return audio;
}

// A second of sound, half a second without, a fifth of sound, a fifth without (too short to count), half a
// second of sound, and the rest, 0.4 s and a part of a frame, with no more than the last bit.
const QList<std::pair<Piece, qsizetype>> soundlessTestPieces{{Piece::noise, 16000}, {Piece::zeros, 8000},
    {Piece::noise, 3200}, {Piece::zeros, 3200}, {Piece::noise, 8000}, {Piece::lastBit, 6437}};

} // namespace

TEST(SoundlessStretchesTest, FindsTheStretchesWithoutSoundHoweverTheAudioComes)
{
    const QList<float> audio = soundlessTestAudio(soundlessTestPieces);
    for (const qsizetype piece : {qsizetype(1), qsizetype(333), qsizetype(160), audio.size()}) {
        SoundlessStretches soundless(16000);
        for (qsizetype at = 0; at < audio.size(); at += piece)
            soundless.append(audio.constData() + at, std::min(piece, audio.size() - at));
        soundless.finish();
        const QList<std::pair<double, double>> expected{{1.0, 1.5}, {2.4, 2.4 + 6437 / 16000.0}};
        ASSERT_EQ(soundless.stretches().size(), expected.size()) << "in pieces of " << piece;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(soundless.stretches()[i].first, expected[i].first) << "in pieces of " << piece;
            EXPECT_DOUBLE_EQ(soundless.stretches()[i].second, expected[i].second) << "in pieces of " << piece;
        }
    }
}

TEST(SoundlessStretchesTest, AWordIsKeptOutOfTheStretchesWithoutSound)
{
    const QList<float> audio = soundlessTestAudio(soundlessTestPieces);
    SoundlessStretches soundless(16000);
    soundless.append(audio.constData(), audio.size());
    soundless.finish();
    const struct {
        const char* what;
        double start, end;
        double keptStart, keptEnd;
    } cases[] = {
        {"said in sound", 0.5, 0.9, 0.5, 0.9},
        {"running on into silence", 0.9, 1.4, 0.9, 1.0},
        {"running on through silence to the end", 2.1, 2.8, 2.1, 2.4},
        {"across a silence into sound", 0.8, 2.0, 0.8, 1.0},
        {"beginning in silence", 1.3, 1.7, 1.5, 1.7},
        {"beginning in one silence, running into the next", 1.2, 2.6, 1.5, 2.4},
        {"inside a silence", 1.1, 1.4, 1.1, 1.4},
        {"across the silence too short to count", 1.6, 2.0, 1.6, 2.0},
    };
    for (const auto& c : cases) {
        double start = c.start;
        double end = c.end;
        soundless.keepOut(start, end);
        EXPECT_DOUBLE_EQ(start, c.keptStart) << c.what;
        EXPECT_DOUBLE_EQ(end, c.keptEnd) << c.what;
    }
}
