/*
 * Brings an audio or video file into the recordings folder and produces its transcript.
 * transcribeFile drives the steps in order: prepareAudio extracts the sound of a video into a
 * temporary folder, importAudioFile copies the sound and measures it with ffprobe, and the
 * injected transcribe function does the recognition. Text replacements, the completion command and
 * the saving of transcript files follow, each of them optional. A waveform is computed alongside
 * and stored by recording id, without holding up the transcript. Failures on the main path reach
 * the caller as exceptions; those of the waveform are logged.
 */
#include "files/FileTranscriptionService.h"

#include "audio/AudioProbeOutput.h"
#include "audio/WaveformGenerator.h"
#include "common/ChildProcess.h"
#include "ingestion/DependencyManager.h"
#include "store/ModelContext.h"
#include "transcription/TranscriptionService.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QUuid>

#include <chrono>

namespace orvix {

namespace {

// How many numbered names a copy may try when the plain one is taken.
constexpr int maximumCopyAttempts = 1000;

// Awaited, never waited for: an import starts on the main thread, and ffprobe may take up to its time-out.
QCoro::Task<ChildProcess::Result> probe(const QString& path, const QString& entries)
{
    // The same search as media ingestion's and the export's ffmpeg: the application's own copy first, then
    // /usr/local/bin, then the system's; the caller's PATH plays no part.
    const std::optional<DependencyManager::ToolLocation> program
        = DependencyManager::locateTool(QStringLiteral("ffprobe"), DependencyManager::Configuration::standard());
    // Not a coroutine itself: a missing ffprobe throws from this call, before there is a task to
    // await.
    if (!program)
        throw FileTranscriptionServiceError::metadataExtractionFailed(QStringLiteral("ffprobe is not installed"));
    // The log level leaves just errors on standard error, which the callers quote, and the double
    // dash ends the options, so a path that starts with a dash is read as a file.
    ChildProcess::Request request;
    request.program = program->path;
    // An argument list, never a shell: the path is passed as it is.
    request.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), entries,
        QStringLiteral("-of"), QStringLiteral("json"), QStringLiteral("--"), path};
    request.timeout = std::chrono::seconds(60);
    return ChildProcess::run(std::move(request));
}

void removeTemporaryAudio(const PreparedAudioFile& prepared)
{
    // Audio that was given directly has no cleanup path. Setting one there would delete the user's
    // own folder with all it holds.
    if (prepared.cleanupPath)
        QDir(*prepared.cleanupPath).removeRecursively();
}

} // namespace

QString FileTranscriptionServiceError::errorDescription() const
{
    switch (m_kind) {
    case Kind::fileNotFound:
        return QStringLiteral("Audio file not found at ") + m_detail;
    case Kind::copyFailed:
        return QStringLiteral("Failed to copy audio file: ") + m_detail;
    case Kind::metadataExtractionFailed:
        return QStringLiteral("Failed to extract audio metadata: ") + m_detail;
    case Kind::videoAudioExtractionFailed:
        return QStringLiteral("Failed to extract audio from video: ") + m_detail;
    case Kind::missingAudioTrack:
        return QStringLiteral("Video file has no audio track.");
    }
    return {};
}

FileTranscriptionService::FileTranscriptionService(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    QDir().mkpath(m_dependencies.recordingDirectory);
}

bool FileTranscriptionService::isVideoFile(const QString& path)
{
    // Goes by the name alone: a video with an audio extension skips extraction and goes on to the
    // import as it is.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QLatin1String("video/"));
}

// My Talk.v2.mp3 with counter 2 becomes Imported_My_Talk.v2_, the stamp and _2.mp3: spaces turn
// into underscores and only the last dot starts the extension.
QString FileTranscriptionService::importedFileName(const QString& sourcePath, const QDateTime& now, int counter)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start, as in .notes, belongs to the name.
    const bool hasExtension = dot > 0;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    QString base = hasExtension ? name.left(dot) : name;
    base.replace(QLatin1Char(' '), QLatin1Char('_'));
    // In UTC, so the stamp does not depend on the local time zone. The colons go, since some file
    // systems forbid them: 09:30:05 becomes 09-30-05.
    QString stamp = now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    QString result = QStringLiteral("Imported_") + base + QLatin1Char('_') + stamp;
    if (counter > 0)
        result += QLatin1Char('_') + QString::number(counter);
    return result + QLatin1Char('.') + extension;
}

qint64 FileTranscriptionService::bitRate(qint64 fileSize, double duration, quint32 channelCount, double sampleRate)
{
    return AudioProbeOutput::bitRate(fileSize, duration, channelCount, sampleRate);
}

QCoro::Task<ImportedAudioMetadata> FileTranscriptionService::readAudioMetadata(QString path)
{
    // Asks for the duration of the stream and of the container, as some formats state it in one
    // place only.
    QCoro::Task<ChildProcess::Result> probing
        = probe(path, QStringLiteral("stream=codec_type,sample_rate,channels,duration:format=duration"));
    const ChildProcess::Result run = co_await std::move(probing);
    if (!run.succeeded()) {
        const QString errors = QString::fromUtf8(run.standardError).trimmed();
        throw FileTranscriptionServiceError::metadataExtractionFailed(errors.isEmpty()
                ? QStringLiteral("The file is not readable audio")
                : errors.split(QLatin1Char('\n')).last());
    }
    // ffprobe also succeeds on a file without sound, so its success alone does not prove that
    // there is audio.
    const std::optional<ProbedAudioStream> stream = AudioProbeOutput::firstAudioStream(run.standardOutput);
    if (!stream)
        throw FileTranscriptionServiceError::metadataExtractionFailed(QStringLiteral("The file has no audio stream"));
    ImportedAudioMetadata metadata;
    metadata.sampleRate = stream->sampleRate;
    metadata.channelCount = stream->channelCount;
    metadata.duration = stream->duration;
    const QFileInfo info(path);
    // The file may have vanished during the probe, and QFileInfo gives size 0 for a missing file,
    // which would spoil the bit rate.
    if (!info.exists())
        throw FileTranscriptionServiceError::metadataExtractionFailed(QStringLiteral("The file is gone"));
    metadata.fileSize = info.size();
    metadata.bitRate = bitRate(metadata.fileSize, metadata.duration, metadata.channelCount, metadata.sampleRate);
    co_return metadata;
}

QCoro::Task<QString> FileTranscriptionService::extractAudio(QString videoPath)
{
    if (!QFileInfo(videoPath).isReadable())
        throw FileTranscriptionServiceError::fileNotFound(videoPath);
    // The streams are listed first so that a silent video gets its own error and not a failed
    // conversion.
    QCoro::Task<ChildProcess::Result> probing = probe(videoPath, QStringLiteral("stream=codec_type"));
    const ChildProcess::Result listing = co_await std::move(probing);
    if (!listing.succeeded()) {
        const QString errors = QString::fromUtf8(listing.standardError).trimmed();
        throw FileTranscriptionServiceError::videoAudioExtractionFailed(
            errors.isEmpty() ? QStringLiteral("Unknown failure") : errors.split(QLatin1Char('\n')).last());
    }
    if (!AudioProbeOutput::hasAudioStream(listing.standardOutput))
        throw FileTranscriptionServiceError::missingAudioTrack();
    // A folder of our own, so no other user of the temporary folder can see or replace the sound.
    const QString base
        = m_dependencies.temporaryDirectory.isEmpty() ? QDir::tempPath() : m_dependencies.temporaryDirectory;
    const QString folder
        = QDir(base).filePath(QStringLiteral("orvix-import-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw FileTranscriptionServiceError::videoAudioExtractionFailed(QStringLiteral("Export session unavailable"));
    // On success the folder passes to the caller, who removes it through cleanupPath. On failure
    // no path gets out, so it is removed here; the await has to stay inside the try for that.
    try {
        QCoro::Task<QString> exporting = TranscriptionService::transcodeAudioToM4A(videoPath, folder);
        co_return co_await std::move(exporting);
    } catch (const Error& error) {
        QDir(folder).removeRecursively();
        throw FileTranscriptionServiceError::videoAudioExtractionFailed(error.errorDescription());
    }
}

QCoro::Task<PreparedAudioFile> FileTranscriptionService::prepareAudio(QString path)
{
    const QString originalFilename = QFileInfo(path).fileName();
    if (!isVideoFile(path))
        co_return PreparedAudioFile{path, originalFilename, std::nullopt};
    QCoro::Task<QString> extracting = extractAudio(path);
    const QString audio = co_await std::move(extracting);
    // The folder to delete is taken from the path of the sound, which is right only while the
    // converter writes straight into the folder it was given.
    co_return PreparedAudioFile{audio, originalFilename, QFileInfo(audio).absolutePath()};
}

QString FileTranscriptionService::copyIntoRecordings(const QString& source)
{
    const QDir folder(m_dependencies.recordingDirectory);
    // Read once, so that the attempts share one stamp and differ by the counter alone.
    const QDateTime now = m_dependencies.clock();
    QFile file(source);
    // Two imports of one name in one second would meet at one name: the second takes the next number.
    for (int counter = 0; counter < maximumCopyAttempts; ++counter) {
        const QString destination = folder.filePath(importedFileName(source, now, counter));
        if (QFileInfo::exists(destination))
            continue;
        // QFile::copy never overwrites, so it fails if another import took the name after the
        // check above. The test below tells that race, which tries the next number, from a real
        // failure such as a full disk, which ends the loop.
        if (file.copy(destination)) {
            m_log.info(QStringLiteral("Copied file to: %1").arg(destination));
            return destination;
        }
        if (QFileInfo::exists(destination))
            continue;
        break;
    }
    const QString message = file.errorString();
    m_log.error(QStringLiteral("Failed to copy file: %1").arg(message));
    throw FileTranscriptionServiceError::copyFailed(message);
}

QCoro::Task<FileTranscriptionService::Recording> FileTranscriptionService::importAudioFile(
    PreparedAudioFile prepared, QString originalFilename)
{
    m_log.info(QStringLiteral("Importing audio file from: %1").arg(prepared.audioPath));
    if (!QFileInfo(prepared.audioPath).isFile())
        throw FileTranscriptionServiceError::fileNotFound(prepared.audioPath);
    // The copy is what gets measured and recorded, so the record does not depend on the source or
    // on the temporary folder, which is removed later.
    const QString copy = copyIntoRecordings(prepared.audioPath);
    ImportedAudioMetadata metadata;
    try {
        QCoro::Task<ImportedAudioMetadata> reading = readAudioMetadata(copy);
        metadata = co_await std::move(reading);
    } catch (const FileTranscriptionServiceError& error) {
        m_log.error(QStringLiteral("Failed to extract metadata: %1").arg(error.detail()));
        throw;
    }
    const QFileInfo info(copy);
    // For a video, originalFilename still names the video while audioFormat is the suffix of the
    // extracted sound.
    co_return AudioRecording::make({.filename = info.fileName(),
        .originalFilename = originalFilename,
        .filePath = info.absoluteFilePath(),
        .duration = metadata.duration,
        .fileSize = metadata.fileSize,
        .sampleRate = metadata.sampleRate,
        .bitRate = metadata.bitRate,
        .numberOfChannels = metadata.channelCount,
        .audioFormat = info.suffix().toLower()});
}

// The context is held by reference across the awaits and must outlive the task. Once prepareAudio
// has returned, success and failure both remove the temporary sound.
QCoro::Task<std::shared_ptr<Transcript>> FileTranscriptionService::transcribeFile(QString path, Mode mode,
    store::ModelContext& context, std::optional<TranscriptionContext> transcriptionContext, ProgressHandler progress,
    bool postProcess)
{
    QCoro::Task<PreparedAudioFile> preparing = prepareAudio(path);
    const PreparedAudioFile prepared = co_await std::move(preparing);
    std::shared_ptr<Transcript> transcript;
    try {
        QCoro::Task<Recording> importing = importAudioFile(prepared, prepared.originalFilename);
        Recording recording = co_await std::move(importing);
        context.insert(recording);
        // Saved before the transcription starts: the recording survives a failed transcription,
        // and the waveform task can look it up by id in the context it is given.
        context.save();
        startWaveform(recording);
        const bool skipping = !postProcess && m_dependencies.skipPostProcessing;
        // Set before the transcribe call and withdrawn after the await, whether that returned or
        // threw, so the mark does not carry over to a later run of the same recording.
        if (skipping)
            m_dependencies.skipPostProcessing(recording->id(), true);
        QCoro::Task<std::shared_ptr<Transcript>> transcribing
            = m_dependencies.transcribe(recording, mode, std::move(transcriptionContext), std::move(progress));
        try {
            transcript = co_await std::move(transcribing);
        } catch (...) {
            if (skipping)
                m_dependencies.skipPostProcessing(recording->id(), false);
            throw;
        }
        if (skipping)
            m_dependencies.skipPostProcessing(recording->id(), false);
        transcript->setTranscriptionSource(TranscriptionSourceType::file);
        // Chooses the field that takes the result. With processed text present, the replaced text
        // goes there and the plain text stays as it was; otherwise the plain text itself is
        // replaced.
        const bool hadProcessedText = transcript->processedText().has_value();
        const QString replaced = m_dependencies.applyReplacements
            ? m_dependencies.applyReplacements(transcript->finalText(), context)
            : transcript->finalText();
        if (hadProcessedText)
            transcript->setProcessedText(replaced);
        else
            transcript->setText(replaced);
        context.insert(transcript);
        if (context.hasChanges())
            context.save();
        if (m_dependencies.runCompletionCommand)
            m_dependencies.runCompletionCommand(transcript, mode);
        if (m_dependencies.transcriptionStorageEnabled && m_dependencies.transcriptionStorageEnabled()
            && m_dependencies.saveTranscriptionFiles) {
            QCoro::Task<std::optional<QString>> saving = m_dependencies.saveTranscriptionFiles(transcript);
            if (const std::optional<QString> written = co_await std::move(saving)) {
                m_log.info(QStringLiteral("Transcription saved to file: %1").arg(*written));
                // Saving the files may have changed the transcript, so whatever is pending then is
                // stored as well.
                if (context.hasChanges())
                    context.save();
            }
        }
    } catch (...) {
        removeTemporaryAudio(prepared);
        throw;
    }
    removeTemporaryAudio(prepared);
    co_return transcript;
}

void FileTranscriptionService::startWaveform(const Recording& recording)
{
    if (!m_dependencies.waveformContext)
        return;
    // Started and not awaited. The id and URL are passed instead of the recording, so the task
    // looks up the stored object when the samples are ready.
    runWaveform(QPointer<FileTranscriptionService>(this), recording->id(), recording->fileURL(),
        m_dependencies.waveformContext);
}

// Static with a QPointer because the service may go while the samples are computed. With nobody
// awaiting the task, a failure ends in the log or, if the service is gone, unreported.
QCoro::Task<void> FileTranscriptionService::runWaveform(
    QPointer<FileTranscriptionService> self, QUuid id, QUrl url, store::ModelContext* context)
{
    QList<float> samples;
    try {
        QCoro::Task<QList<float>> generating = WaveformGenerator::generateWaveform(url);
        samples = co_await std::move(generating);
    } catch (...) {
        if (self)
            self->m_log.error(
                QStringLiteral("Waveform generation failed: %1").arg(describeError(std::current_exception())));
        co_return;
    }
    // Tested before the context is touched as well: the pointer is not owned here and is used only
    // while the service lives.
    if (!self)
        co_return;
    std::shared_ptr<AudioRecording> target;
    try {
        const QList<std::shared_ptr<AudioRecording>> found
            = context->fetch(store::FetchDescriptor<AudioRecording>{AudioRecording::idKey == id, {}, 1});
        if (!found.isEmpty())
            target = found.first();
    } catch (...) {
    }
    // A fetch that threw ends here too, like a recording deleted in the meantime.
    if (!target) {
        self->m_log.error(QStringLiteral("Failed to resolve recording for waveform update"));
        co_return;
    }
    if (!target->waveformSamples().isEmpty()) {
        self->m_log.debug(
            QStringLiteral("Waveform already present for %1; skipping duplicate save").arg(target->filename()));
        co_return;
    }
    target->setWaveformSamples(samples);
    try {
        context->save();
        self->m_log.info(QStringLiteral("Waveform generated for %1").arg(target->filename()));
    } catch (...) {
        self->m_log.error(QStringLiteral("Failed to save waveform: %1").arg(describeError(std::current_exception())));
    }
}

} // namespace orvix
