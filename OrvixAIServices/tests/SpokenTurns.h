#pragma once

#include "TestSupport.h"
#include "local/PocketSphinxToolkit.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvix::test {

// A conversation of synthesized voices: each turn spoken by one espeak-ng voice, turns apart by a pause,
// over a faint pink-noise floor of fixed seed. espeak-ng's output is the same on every run.
struct SpokenTurns {
    struct Turn {
        int voice = 0;
        qint64 start = 0; // samples at 16 kHz
        qint64 end = 0;
    };
    QList<float> samples; // 16 kHz mono
    QList<Turn> turns;
};

inline bool runSpokenTurnsTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// `voices` are espeak-ng voice names; each turn names one of them by index. Empty on a tool failure.
inline std::optional<SpokenTurns> speakTurns(const TempDir& dir, const QStringList& voices,
    const QList<std::pair<int, QString>>& script, double pauseSeconds = 0.8)
{
    SpokenTurns spoken;
    QStringList parts;
    qint64 at = 0;
    const auto pause = qint64(pauseSeconds * 16000);
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QString raw = dir.filePath(QStringLiteral("turn%1.wav").arg(i));
        const QString resampled = dir.filePath(QStringLiteral("turn%1-16k.wav").arg(i));
        const QString padded = dir.filePath(QStringLiteral("turn%1-padded.wav").arg(i));
        if (!runSpokenTurnsTool("espeak-ng", {"-v", voices[script[i].first], "-s", "150", "-w", raw, script[i].second})
            || !runSpokenTurnsTool("sox", {"-R", raw, "-r", "16000", resampled})
            || !runSpokenTurnsTool("sox", {"-R", resampled, padded, "pad", "0", QString::number(pauseSeconds)}))
            return std::nullopt;
        const qint64 length = readAudioFileAs16kMono(resampled).size();
        spoken.turns.append({script[i].first, at, at + length});
        at += length + pause;
        parts.append(padded);
    }
    const QString speech = dir.filePath("speech.wav");
    const QString noise = dir.filePath("noise.wav");
    const QString mixed = dir.filePath("turns.wav");
    QStringList joining{QStringLiteral("-R")};
    joining += parts;
    joining.append(speech);
    const QString seconds = QString::number(double(at) / 16000.0, 'f', 3);
    if (!runSpokenTurnsTool("sox", joining)
        || !runSpokenTurnsTool("sox",
            {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", noise, "synth", seconds, "pinknoise", "vol", "0.01"})
        || !runSpokenTurnsTool("sox", {"-R", "-m", speech, noise, mixed}))
        return std::nullopt;
    spoken.samples = readAudioFileAs16kMono(mixed);
    return spoken;
}

// Samples as signed 16-bit little-endian PCM, the form the streaming services take.
inline QByteArray spokenPcm16(const QList<float>& samples, qsizetype from, qsizetype count)
{
    QByteArray bytes;
    bytes.reserve(count * 2);
    for (qsizetype i = from; i < from + count; ++i) {
        const auto value = qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        bytes.append(char(value & 0xff));
        bytes.append(char((value >> 8) & 0xff));
    }
    return bytes;
}

// One source's audio of a conversation: the turns of its voices kept, the others' replaced by a faint fixed
// noise floor.
inline QList<float> spokenSourceAudio(const SpokenTurns& spoken, const QSet<int>& voices)
{
    QList<float> audio = spoken.samples;
    quint32 state = 12345;
    for (const SpokenTurns::Turn& turn : spoken.turns) {
        if (voices.contains(turn.voice))
            continue;
        for (qint64 i = turn.start; i < turn.end && i < audio.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            audio[i] = (float(state >> 8) / float(1 << 24) - 0.5f) * 0.004f;
        }
    }
    return audio;
}

// 16 kHz mono samples as a 16-bit PCM WAV file; false when it could not be written.
inline bool writeSpokenWav(const QString& path, const QList<float>& samples)
{
    const QByteArray pcm = spokenPcm16(samples, 0, samples.size());
    QByteArray header;
    const auto append32 = [&header](quint32 v) {
        for (int i = 0; i < 4; ++i)
            header.append(char((v >> (8 * i)) & 0xff));
    };
    const auto append16 = [&header](quint16 v) {
        header.append(char(v & 0xff));
        header.append(char((v >> 8) & 0xff));
    };
    header.append("RIFF");
    append32(quint32(36 + pcm.size()));
    header.append("WAVEfmt ");
    append32(16);
    append16(1);
    append16(1);
    append32(16000);
    append32(32000);
    append16(2);
    append16(16);
    header.append("data");
    append32(quint32(pcm.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + pcm) == header.size() + pcm.size();
}

// Ten turns of three voices that differ mostly in pitch.
inline const QStringList& threeTestVoices()
{
    static const QStringList voices{"en-us", "en-us+m3", "en-us+f3"};
    return voices;
}

inline const QList<std::pair<int, QString>>& tenTestTurns()
{
    static const QList<std::pair<int, QString>> turns{
        {0, "the weather is nice today and we should go outside"},
        {1, "i think the report needs another look before friday"},
        {2, "can we move the meeting to the afternoon please"},
        {0, "sure that works for me and the team"},
        {1, "let us review the numbers from last quarter first"},
        {2, "i will send the slides after lunch today"},
        {0, "thank you everyone for joining so early"},
        {2, "the budget looks fine but the timeline is tight"},
        {1, "we can hire one more person next month"},
        {0, "great then we are done for today"},
    };
    return turns;
}

} // namespace orvix::test
