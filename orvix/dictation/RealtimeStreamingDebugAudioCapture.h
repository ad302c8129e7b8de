#pragma once

#include "Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// Why a sent-audio capture could not be written.
class RealtimeStreamingDebugAudioCaptureError : public Error {
public:
    enum Kind { folderNotCreated, folderOwnedByAnotherUser, tooLargeForWav, writeFailed };
    RealtimeStreamingDebugAudioCaptureError(Kind kind, QString path) : kind(kind), path(std::move(path)) { }
    Kind kind;
    QString path;
    QString errorDescription() const override;
};

// A developer aid: with "ORVIX_REALTIME_DUMP_SENT_AUDIO" on, a realtime session keeps a byte-exact copy of the
// PCM it queues for the provider and writes it as one WAV file when it stops. With the switch off nothing is
// captured and no folder is made. Used by its coordinator on the main thread only.
class RealtimeStreamingDebugAudioCapture {
public:
    // Where a capture is written when the environment names no folder: a folder of the user's own.
    struct Locations {
        QString currentDirectory;
        QString dataDirectory;
    };
    using Clock = std::function<QDateTime()>;

    RealtimeStreamingDebugAudioCapture(QString outputDirectory, QString fileName);

    // A capture when the switch is on in the process environment, else none.
    static std::unique_ptr<RealtimeStreamingDebugAudioCapture> makeIfEnabled();
    static std::unique_ptr<RealtimeStreamingDebugAudioCapture> makeIfEnabled(
        const QProcessEnvironment& environment, const Locations& locations, const Clock& now);

    static bool isEnabled(const QProcessEnvironment& environment);
    // The folder named by "ORVIX_REALTIME_DUMP_SENT_AUDIO_DIR"; else "output/RealtimeStreamingDebug" in a
    // checkout of this project; else "RealtimeStreamingDebug" in the application's data folder. Only resolved.
    static QString resolveOutputDirectory(const QProcessEnvironment& environment, const Locations& locations);
    // "RealtimeStreamingSentAudio_yyyy-MM-dd_HH-mm-ss-zzz.wav" in UTC: milliseconds keep two sessions of one
    // second apart.
    static QString makeFileName(const QDateTime& now);
    static QByteArray wavHeader(quint64 dataByteCount, quint32 sampleRate, quint16 channels, quint16 bitsPerSample);

    // Empty data is ignored; otherwise the rate becomes the chunk's.
    void append(const QByteArray& data, qint64 sampleRate);
    // Writes the WAV file and empties the capture; none when nothing was captured (no folder is made). Throws
    // RealtimeStreamingDebugAudioCaptureError, keeping the bytes, when the folder or the file cannot be written.
    std::optional<QString> persist();

    const QString& outputDirectory() const { return m_outputDirectory; }
    const QString& fileName() const { return m_fileName; }
    qint64 sampleRate() const { return m_sampleRate; }
    const QByteArray& pcm16Data() const { return m_pcm16Data; }

private:
    QString m_outputDirectory;
    QString m_fileName;
    qint64 m_sampleRate = 16000;
    QByteArray m_pcm16Data;
};

} // namespace orvix
