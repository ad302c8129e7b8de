/*
 * Owns one libsndfile handle from open to close. The constructor caches the format and length,
 * while seek and read both update m_position, which position() returns without asking the library.
 */
#include "audio/AudioFileReader.h"

#include <QFile>

#include <sndfile.h>

namespace orvix {

AudioFileReader::AudioFileReader(const QString& path) : m_path(path)
{
    // libsndfile wants the format field zeroed before a file is opened for reading.
    SF_INFO info{};
    m_file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    // Without a handle, sf_strerror(nullptr) describes the last failed open.
    if (!m_file)
        throw AudioFileError(path,
            QStringLiteral("The audio file could not be opened: %1").arg(QString::fromUtf8(sf_strerror(nullptr))));
    m_channels = info.channels;
    m_sampleRate = info.samplerate;
    m_frames = info.frames;
}

AudioFileReader::~AudioFileReader()
{
    if (m_file)
        sf_close(m_file);
}

void AudioFileReader::seek(qint64 frame)
{
    if (sf_seek(m_file, frame, SEEK_SET) < 0)
        throw AudioFileError(
            m_path, QStringLiteral("The audio file could not be read: %1").arg(QString::fromUtf8(sf_strerror(m_file))));
    m_position = frame;
}

qint64 AudioFileReader::read(float* buffer, qint64 frames)
{
    const sf_count_t count = sf_readf_float(m_file, buffer, frames);
    // A count of 0 alone is the end of the file, so the handle's error state decides whether it is
    // a failure.
    if (count < 0 || (count == 0 && sf_error(m_file) != SF_ERR_NO_ERROR))
        throw AudioFileError(
            m_path, QStringLiteral("The audio file could not be read: %1").arg(QString::fromUtf8(sf_strerror(m_file))));
    m_position += count;
    return count;
}

} // namespace orvix
