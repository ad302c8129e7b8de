#pragma once

#include <sndfile.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryFile>

#include <cmath>
#include <vector>

namespace orvix::test {

// Writes a file (and its folders), optionally executable: the fake tools of the ingestion tests are shell
// scripts that follow the argument lists the real tools are given.
inline QString writeIngestionFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return path;
}

inline QByteArray readIngestionFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A sine tone as 16-bit PCM WAV, at the rate and channel count given. It is written through a file of its own:
// the tests of this folder run as parallel processes, and one that wrote a shared name could truncate the
// file another one was reading.
inline QByteArray generatedToneWav(int sampleRate, int channels, double seconds)
{
    QTemporaryFile scratch(QDir::temp().filePath(QStringLiteral("orvix-tone-XXXXXX.wav")));
    if (!scratch.open())
        return {};
    const QString path = scratch.fileName();
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    const sf_count_t frames = sf_count_t(sampleRate * seconds);
    std::vector<float> samples(size_t(frames * channels));
    for (sf_count_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel)
            samples[size_t(frame * channels + channel)] = float(0.3 * std::sin(2 * M_PI * 440 * frame / sampleRate));
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return readIngestionFile(path);
}

} // namespace orvix::test
