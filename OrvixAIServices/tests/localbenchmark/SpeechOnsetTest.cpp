/*
 * Checks the speech onset measurement on recordings made here, where the true onset is known, and
 * then on the LibriVox manifest written by the fixture code. The synthetic part generates samples,
 * writes them as a WAV file and measures that file, so writing and reading are covered together.
 * The manifest part reads the JSON back and checks the onset stored for each reading.
 */
#include "SpeechFixtures.h"
#include "SpokenTurns.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace orvix;

namespace {

// Faint noise throughout, with loud stretches of a 200 Hz tone laid over it: {start, seconds}.
QList<float> noiseWithTones(double seconds, const QList<std::pair<double, double>>& tones)
{
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.003f, 0.003f);
    QList<float> samples(qsizetype(seconds * 16000));
    for (qsizetype i = 0; i < samples.size(); ++i) {
        samples[i] = noise(random);
        const double t = double(i) / 16000;
        // The stretch includes its start and excludes its end. The tone peaks at 0.3 against noise
        // of at most 0.003, a hundred times as much, which leaves no doubt about where the loud
        // part begins.
        for (const auto& [start, length] : tones)
            if (t >= start && t < start + length)
                samples[i] += float(0.3 * std::sin(2 * M_PI * 200 * t));
    }
    return samples;
}

// A file that cannot be opened gives empty bytes. The callers catch this with their size checks,
// before they index into the data or loop over the items.
QByteArray recordingBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(SpeechOnsetTest, TheOnsetIsWhereSpeechLevelsHoldAboveTheNoiseFloor)
{
    const test::TempDir dir;
    struct Case {
        const char* name;
        QList<std::pair<double, double>> tones;
        std::optional<double> onset;
    };
    // An onset needs a level that holds: bursts of 20 and 30 ms are passed over, and with nothing
    // longer there is no onset at all.
    const Case cases[] = {
        {"speech after 0.4 s of room tone", {{0.4, 1.5}}, 0.4},
        {"a 20 ms click before it is not speech", {{0.1, 0.02}, {0.6, 1.5}}, 0.6},
        {"only clicks", {{0.3, 0.02}, {0.9, 0.03}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("case.wav"));
        ASSERT_TRUE(test::writeSpokenWav(path, noiseWithTones(3, c.tones))) << c.name;
        const std::optional<double> onset = test::measuredSpeechOnsetSeconds(path);
        // Both must agree on whether there is an onset before the value is read, since
        // dereferencing an empty optional is undefined.
        ASSERT_EQ(onset.has_value(), c.onset.has_value()) << c.name;
        if (c.onset) {
            // The measured onset may be up to 11 ms away from the true start of the tone.
            EXPECT_NEAR(*onset, *c.onset, 0.011) << c.name;
        }
    }

    // Not a 16-bit mono PCM recording: no onset rather than a wrong one.
    const QString stereo = dir.filePath(QStringLiteral("stereo.wav"));
    QByteArray wav = recordingBytes(dir.filePath(QStringLiteral("case.wav")));
    // A plain PCM WAV header takes 44 bytes, so this makes sure that the channel byte exists and
    // that audio follows it.
    ASSERT_GT(wav.size(), 44);
    wav[22] = 2; // channels
    QFile file(stereo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size());
    // Closing writes out what is still buffered, so the measurement reads a complete file.
    file.close();
    EXPECT_FALSE(test::measuredSpeechOnsetSeconds(stereo));
    EXPECT_FALSE(test::measuredSpeechOnsetSeconds(dir.filePath(QStringLiteral("missing.wav"))));
}

TEST(SpeechOnsetTest, TheLibriVoxManifestGivesEachReadingsOnset)
{
    const test::TempDir dir;
    const test::SpeechFixtureManifests sets = test::writeSpeechFixtureManifests(dir.path(), 0);
    // scripts/setup installs pocketsphinx-testdata: without it the benchmark loses its LibriVox set.
    ASSERT_FALSE(sets.libriVox.isEmpty()) << "no LibriVox manifest: is pocketsphinx-testdata installed?";
    const QJsonArray items = QJsonDocument::fromJson(recordingBytes(sets.libriVox)).object().value("items").toArray();
    // A manifest that is missing or does not parse ends up as an empty array and stops here;
    // otherwise the loop would pass without checking anything.
    ASSERT_EQ(items.size(), 5);
    for (const QJsonValue& item : items) {
        // Each reading starts after a quarter to a third of a second of room tone (by ear and by level).
        const double onset = item.toObject().value("speechOnsetSeconds").toDouble(-1);
        EXPECT_GE(onset, 0.2) << item.toObject().value("id").toString().toStdString();
        EXPECT_LE(onset, 0.4) << item.toObject().value("id").toString().toStdString();
    }
}
