#pragma once

#include "Error.h"
#include "logging/AppLogger.h"
#include "transcription/TranscriptionContext.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class AudioRecording;
class Transcript;
class TranscriptionMode;
namespace store {
class ModelContext;
} // namespace store

class FileTranscriptionServiceError : public Error {
public:
    enum class Kind {
        fileNotFound,
        copyFailed,
        metadataExtractionFailed,
        videoAudioExtractionFailed,
        missingAudioTrack
    };
    static FileTranscriptionServiceError fileNotFound(QString path) { return {Kind::fileNotFound, std::move(path)}; }
    static FileTranscriptionServiceError copyFailed(QString message) { return {Kind::copyFailed, std::move(message)}; }
    static FileTranscriptionServiceError metadataExtractionFailed(QString message)
    {
        return {Kind::metadataExtractionFailed, std::move(message)};
    }
    static FileTranscriptionServiceError videoAudioExtractionFailed(QString message)
    {
        return {Kind::videoAudioExtractionFailed, std::move(message)};
    }
    static FileTranscriptionServiceError missingAudioTrack() { return {Kind::missingAudioTrack, {}}; }

    Kind kind() const { return m_kind; }
    // The path looked for, or the message.
    QString detail() const { return m_detail; }
    QString errorDescription() const override;

private:
    FileTranscriptionServiceError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) { }
    Kind m_kind;
    QString m_detail;
};

// The technical facts of an imported audio file.
struct ImportedAudioMetadata {
    double duration = 0;
    double sampleRate = 0;
    qint64 bitRate = 0;
    quint32 channelCount = 0;
    qint64 fileSize = 0;
    bool operator==(const ImportedAudioMetadata&) const = default;
};

// The audio one import works on: the caller's file, or for a video a temporary M4A to remove at the end.
struct PreparedAudioFile {
    QString audioPath;
    QString originalFilename;
    // The private temporary folder holding a video's extracted sound; removed with everything in it.
    std::optional<QString> cleanupPath;
};

// Turns one audio or video file into a saved recording and a finished transcript: the sound of a video is
// extracted first, the audio is copied into the recordings folder, the transcription service transcribes it
// with the caller's mode, the user's text replacements are applied, the mode's completion command runs and
// the transcript's files are written when transcript storage is on. Used from the main thread; any number of
// imports may run at once.
class FileTranscriptionService : public QObject {
    Q_OBJECT
public:
    using Recording = std::shared_ptr<AudioRecording>;
    using Mode = std::shared_ptr<TranscriptionMode>;
    using ProgressHandler = Transcriber::ProgressHandler;
    using Transcribe = std::function<QCoro::Task<std::shared_ptr<Transcript>>(
        Recording, Mode, std::optional<TranscriptionContext>, ProgressHandler)>;

    struct Dependencies {
        QString recordingDirectory;
        Transcribe transcribe;
        std::function<QString(const QString&, store::ModelContext&)> applyReplacements;
        std::function<void(const std::shared_ptr<Transcript>&, const Mode&)> runCompletionCommand;
        std::function<bool()> transcriptionStorageEnabled;
        std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<Transcript>)> saveTranscriptionFiles;
        // Where a finished waveform is saved; none: the waveform is not generated.
        store::ModelContext* waveformContext = nullptr;
        std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc;
        // Where the private folders of extracted sound are made; empty: the system's temporary folder.
        QString temporaryDirectory = {};
        // Switches the mode's tools off, and on again, for the transcription of one recording.
        std::function<void(const QUuid& recordingId, bool skipped)> skipPostProcessing = {};
    };

    explicit FileTranscriptionService(Dependencies dependencies, QObject* parent = nullptr);

    // Without `postProcess`, the mode's tools do not run on this transcription (the mode keeps them).
    QCoro::Task<std::shared_ptr<Transcript>> transcribeFile(QString path, Mode mode, store::ModelContext& context,
        std::optional<TranscriptionContext> transcriptionContext = std::nullopt, ProgressHandler progress = {},
        bool postProcess = true);

    // A video by the MIME type of its extension; anything else (and anything unknown) is audio.
    static bool isVideoFile(const QString& path);
    // The copy's name: "Imported_", the base name with spaces as underscores, "_", the UTC time with
    // hyphens for colons, and the extension; a counter before the extension keeps names apart.
    static QString importedFileName(const QString& sourcePath, const QDateTime& now, int counter = 0);
    // Bits per second of the file as stored, else of plain 16-bit samples.
    static qint64 bitRate(qint64 fileSize, double duration, quint32 channelCount, double sampleRate);
    // Sample rate, channels and length read by ffprobe, which runs while the caller's thread goes on; throws
    // metadataExtractionFailed.
    static QCoro::Task<ImportedAudioMetadata> readAudioMetadata(QString path);

    QCoro::Task<PreparedAudioFile> prepareAudio(QString path);
    QCoro::Task<Recording> importAudioFile(PreparedAudioFile prepared, QString originalFilename);

private:
    QCoro::Task<QString> extractAudio(QString videoPath);
    QString copyIntoRecordings(const QString& source);
    void startWaveform(const Recording& recording);
    static QCoro::Task<void> runWaveform(
        QPointer<FileTranscriptionService> self, QUuid id, QUrl url, store::ModelContext* context);

    Dependencies m_dependencies;
    Logger m_log{QStringLiteral("FileTranscriptionService")};
};

} // namespace orvix
