#pragma once

#include "SpeechFixtures.h"
#include "local/PocketSphinxToolkit.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <random>

namespace orvix::test {

// The recordings the Whisper tests and benchmark hear: the five LibriVox utterances with their transcripts,
// and noise of a fixed seed.
struct WhisperUtterance {
    QString file;
    QList<float> samples; // 16 kHz mono
    QString reference;
};

inline QList<WhisperUtterance> whisperLibriVoxUtterances()
{
    QList<WhisperUtterance> result;
    QFile transcription(QDir(libriVoxFolder()).filePath("transcription"));
    if (!transcription.open(QIODevice::ReadOnly))
        return result;
    static const QRegularExpression line(QStringLiteral("^<s> (.*) </s> \\((.*)\\)$"));
    for (const QByteArray& raw : transcription.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw).trimmed());
        if (!match.hasMatch())
            continue;
        const QString file = match.captured(2) + ".wav";
        result.append({file, readAudioFileAs16kMono(QDir(libriVoxFolder()).filePath(file)), match.captured(1)});
    }
    return result;
}

// Gaussian noise of the given level, white or (brown) run through a leaky integrator: a rumble.
inline QList<float> whisperTestNoise(float level, qsizetype count, bool brown, quint32 seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> gaussian(0.0f, 1.0f);
    QList<float> samples(count);
    float running = 0;
    for (float& sample : samples) {
        running = brown ? 0.98f * running + 0.2f * gaussian(random) : gaussian(random);
        sample = std::clamp(level * running, -1.0f, 1.0f);
    }
    return samples;
}

} // namespace orvix::test
