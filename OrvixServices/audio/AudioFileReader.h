#pragma once

#include "capture/RecordingStemFiles.h"

#include <QString>

struct sf_private_tag;

namespace orvix {

// The audio file reader's own failure (a file that is missing, unreadable or
// of a format it does not know), with the reader's description.
class AudioFileError : public FileSystemError {
public:
    using FileSystemError::FileSystemError;
};

// Reads an audio file in blocks of 32-bit float frames (channels
// interleaved), from any read position. One reader belongs to one thread.
class AudioFileReader {
public:
    // Opens the file; throws AudioFileError.
    explicit AudioFileReader(const QString& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int channelCount() const { return m_channels; }
    double sampleRate() const { return m_sampleRate; }
    qint64 length() const { return m_frames; }
    qint64 position() const { return m_position; }
    double durationSeconds() const { return m_sampleRate > 0 ? double(m_frames) / m_sampleRate : 0; }

    // Moves the read position; throws AudioFileError.
    void seek(qint64 frame);
    // Reads up to `frames` frames into `buffer`, which holds at least
    // frames × channels floats, and returns how many were read (0 at the
    // end). Throws AudioFileError on a read error.
    qint64 read(float* buffer, qint64 frames);

private:
    QString m_path;
    sf_private_tag* m_file = nullptr;
    int m_channels = 0;
    double m_sampleRate = 0;
    qint64 m_frames = 0;
    qint64 m_position = 0;
};

} // namespace orvix
