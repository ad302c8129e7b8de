/*
 * Transcribes a recording by sending its audio straight to the mode's speech provider.
 * transcribeDirectly prepares the transcript, has the audio compressed if it is too large for
 * OpenAI, uploads it, and passes the result on to finalizeTranscription. Each step adds to a set
 * of diagnostics, which is logged and may be stored if the job fails. The service can be destroyed
 * while a step is awaited, so its lifetime is checked after each wait before its members are used
 * again. A compressed copy is temporary and is deleted on every way out.
 */
#include "transcription/TranscriptionService.h"

#include "UploadBody.h"
#include "common/BackgroundWork.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "speechtotext/DirectTranscriptionService.h"
#include "transcription/TranscriptionErrorMapping.h"
#include "transcription/VocabularyService.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace orvix {

namespace {

QString directBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Adds the entries whose keys are not there yet: an earlier stage is never overwritten.
void addDirectDiagnostics(QMap<QString, QString>& diagnostics, const QHash<QString, QString>& entries)
{
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!diagnostics.contains(it.key()))
            diagnostics.insert(it.key(), it.value());
    }
}

// The upload's audio as its file, which the provider reads as it sends it: the recording is never whole in
// memory. A file that does not open or that fails its first read fails here, before anything is sent.
UploadBody preparedDirectAudio(const QString& path)
{
    // This handle is closed again at once. The trial open separates a file that cannot be opened,
    // reported as not found, from one that opens but fails its first read, which is reported as
    // unreadable.
    if (QFile file(path); !file.open(QIODevice::ReadOnly))
        throw TranscriptionError::fileNotFound(path);
    try {
        return UploadBody::file(path);
    } catch (const UploadFileError&) {
        throw TranscriptionError::invalidConfiguration(QStringLiteral("The audio file could not be read."));
    }
}

} // namespace

// Returns the finished transcript, or throws after marking it as failed. The work sits in one try
// block that only records its failure; the three endings, service gone, success and failure, are
// handled one after another below it. With the service gone, the caller gets CancellationError and
// the transcript is not marked as failed here.
QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::transcribeDirectly(RouteRequest request)
{
    // Put before "transcription" in the log texts, so a repeat run reads "retranscription".
    const QString re = request.isRetranscription ? QStringLiteral("re") : QString();
    const QUuid recordingId = request.recording->id();
    // Drops what an earlier attempt on this recording left, so old diagnostics are not taken for
    // this run's.
    clearDirectFailureDiagnostics(recordingId);
    std::shared_ptr<Transcript> transcript = transcriptFor(request);
    applyContext(request.context, *transcript);
    applyMeetingContext(*request.mode, request.context, *transcript);
    announceJobState(
        firstState(*transcript, request.isRetranscription), *transcript, request.progressHandler, request.scope);

    // These three live outside the try block because the endings below need them: the temporary
    // file to delete, the failure to report, and the diagnostics gathered up to that point.
    QMap<QString, QString> diagnostics;
    std::optional<PreparedDirectAudioInput> prepared;
    std::exception_ptr failure;
    const Lifetime lifetime = m_lifetime;
    try {
        const QString path = request.recording->filePath();
        if (!QFileInfo(path).isFile())
            throw TranscriptionError::fileNotFound(path);
        request.mode->setLastUsed(m_collaborators.clock());
        const ModelConfig speechModel = request.mode->effectiveSTTModelConfig(m_collaborators.settings);
        const QString language = request.mode->effectiveLanguage(m_collaborators.settings);
        const bool identifySpeakers = request.mode->identifySpeakers();
        // Model, language and tools are settled before the first co_await, so a settings change
        // made during the upload does not mix into this job.
        const ToolList tools = resolvedToolDefinitions(*request.mode, *transcript, request.context);
        // With speaker identification on, the model may be swapped for another one. The mode's
        // choice and the routed one are both recorded, and the routed one is sent.
        const QString routedModelId = effectiveModelId(speechModel.providerId, speechModel.modelId, identifySpeakers);
        if (routedModelId != speechModel.modelId)
            m_logger.info(QStringLiteral("Routing diarization model from ") + speechModel.modelId
                + QStringLiteral(" to ") + routedModelId);
        diagnostics.insert(QStringLiteral("provider"), speechModel.providerId);
        diagnostics.insert(QStringLiteral("mode_model_id"), speechModel.modelId);
        diagnostics.insert(QStringLiteral("routed_model_id"), routedModelId);
        diagnostics.insert(QStringLiteral("language"), language);
        diagnostics.insert(QStringLiteral("enable_diarization"), directBool(identifySpeakers));
        diagnostics.insert(QStringLiteral("include_timestamps"), directBool(identifySpeakers));
        diagnostics.insert(QStringLiteral("is_retranscription"), directBool(request.isRetranscription));
        diagnostics.insert(QStringLiteral("recording_file_extension"), QFileInfo(path).suffix().toLower());
        m_logger.info(QStringLiteral("Starting direct ") + re + QStringLiteral("transcription - Provider: ")
            + speechModel.providerId + QStringLiteral(", Model: ") + routedModelId + QStringLiteral(", Language: ")
            + language);

        const std::optional<AIProvider::Configurable> provider
            = AIProvider::Configurable::fromRawValue(speechModel.providerId);
        // An unknown provider stops the job here, before any audio is compressed or read.
        if (!provider)
            throw TranscriptionError::invalidConfiguration(
                QStringLiteral("Invalid provider: ") + speechModel.providerId);

        QCoro::Task<PreparedDirectAudioInput> preparing = prepareAudioForDirectTranscription(path, *provider);
        prepared = co_await std::move(preparing);
        // If the service is gone, this leaves through the catch block to the lifetime check below,
        // which still deletes a prepared file.
        stopIfGone(lifetime);
        const QString uploadPath = prepared->audioPath;
        // The lambda holds its own copy of the path and nothing of the service, which may be gone
        // while the background thread is still reading.
        QCoro::Task<UploadBody> reading
            = runInBackground<UploadBody>([uploadPath] { return preparedDirectAudio(uploadPath); });
        UploadBody audio = co_await std::move(reading);
        stopIfGone(lifetime);
        diagnostics.insert(QStringLiteral("prepared_audio_extension"), QFileInfo(uploadPath).suffix().toLower());
        diagnostics.insert(QStringLiteral("prepared_audio_size_bytes"), QString::number(audio.size()));
        m_logger.info(QStringLiteral("Loaded audio data: %1 bytes (source: %2)")
                          .arg(audio.size())
                          .arg(QFileInfo(uploadPath).fileName()));

        const QStringList keywords = m_collaborators.vocabulary.enabledKeywords();
        if (!keywords.isEmpty())
            m_logger.info(QStringLiteral("Direct transcription using %1 vocabulary keywords").arg(keywords.size()));
        DirectTranscriptionOptions options;
        options.language = language;
        options.enableDiarization = identifySpeakers;
        options.enableTimestamps = identifySpeakers;
        options.model = routedModelId;
        // Taken from the file being uploaded, not from the recording: a large .wav that was
        // compressed goes out as "m4a".
        options.audioFormat = QFileInfo(uploadPath).suffix().toLower();
        // The keywords are given twice, as a comma-joined prompt such as "alpha,beta" and as a
        // list. With no keywords, both options keep their defaults.
        if (!keywords.isEmpty()) {
            options.prompt = keywords.join(QLatin1Char(','));
            options.keywords = keywords;
        }

        transcript->updateStatus(TranscriptionStatus::processing);
        m_logger.info(QStringLiteral("Calling DirectTranscriptionService.transcribe"));
        // Started after the audio is ready and read once the result is back, so the stored
        // duration covers the provider call and not the preparation.
        QElapsedTimer providerTime;
        providerTime.start();
        QCoro::Task<DirectTranscriptionResult> transcribing
            = m_collaborators.directTranscription.transcribe(std::move(audio), *provider, std::move(options));
        DirectTranscriptionResult result = co_await std::move(transcribing);
        stopIfGone(lifetime);
        transcript->setTranscriptionDurationMs(providerTime.elapsed());

        QCoro::Task<void> finalizing = finalizeTranscription(std::move(result), transcript, request.mode,
            request.context, tools, QStringLiteral("Direct"), statusFor(*transcript, request.isRetranscription),
            request.progressHandler, request.scope);
        co_await std::move(finalizing);
        stopIfGone(lifetime);
    } catch (...) {
        failure = std::current_exception();
    }
    // This has to come first, because both endings below use the service's members. The temporary
    // file is still deleted, and whatever failure was caught gives way to the cancellation.
    if (lifetime.expired()) {
        if (prepared)
            cleanUp(*prepared);
        throw CancellationError();
    }

    if (!failure) {
        finishJob(*transcript, TranscriberState::ready(), request.progressHandler, request.scope);
        m_logger.info(QStringLiteral("Direct ") + re + QStringLiteral("transcription completed successfully"));
        clearDirectFailureDiagnostics(recordingId);
        // No check is needed here: without a failure the try block ran to its end, so prepared was
        // set.
        cleanUp(*prepared);
        co_return transcript;
    }

    if (prepared)
        cleanUp(*prepared);
    const TranscriptionError converted = transcriptionError(failure);
    const QString message = converted.errorDescription();
    // Added after this function's own entries, so if the error's context also has "provider", the
    // value set above stays.
    addDirectDiagnostics(diagnostics, DirectTranscriptionErrorDiagnostics::context(failure));
    if (request.scope == TranscriptionStateScope::caller)
        storeDirectFailureDiagnostics(diagnostics, recordingId);
    QHash<QString, QString> logContext;
    for (auto it = diagnostics.constBegin(); it != diagnostics.constEnd(); ++it)
        logContext.insert(it.key(), it.value());
    // A dictation's failure is the dictation's to report.
    if (request.scope == TranscriptionStateScope::caller)
        logContext.insert(QString::fromLatin1(AppLogger::suppressSentryContextKey), QStringLiteral("true"));
    m_logger.error(QStringLiteral("Direct ") + re + QStringLiteral("transcription failed: ") + message,
        DirectTranscriptionErrorDiagnostics::reportableError(failure), logContext);
    // The failure is put on the transcript and persisted before finishJob announces the error
    // state, so whoever reacts to that state finds the transcript already marked.
    transcript->markAsFailed(message);
    persistTranscriptStateIfNeeded(
        *transcript, QStringLiteral("direct ") + re + QStringLiteral("transcription failure"));
    finishJob(*transcript, TranscriberState::error(message), request.progressHandler, request.scope);
    throw converted;
}

// MARK: - Audio preparation

QCoro::Task<TranscriptionService::PreparedDirectAudioInput> TranscriptionService::prepareAudioForDirectTranscription(
    QString audioPath, AIProvider::Configurable provider)
{
    // Only OpenAI limits the upload's size; every other provider gets the recording as it is.
    if (provider != AIProvider::Configurable::openai)
        co_return PreparedDirectAudioInput{audioPath, std::nullopt};
    // A size that cannot be read, or one exactly at the threshold, also leaves the recording as it
    // is. The empty second field tells cleanUp that there is nothing to delete.
    const std::optional<qint64> size = fileSizeInBytes(audioPath);
    if (!size || *size <= directUploadCompressionThreshold)
        co_return PreparedDirectAudioInput{audioPath, std::nullopt};
    m_logger.info(QStringLiteral("OpenAI direct upload exceeds 25MB (%1 bytes); attempting m4a compression before "
                                 "transcription")
                      .arg(*size));
    // Compression is an attempt, not a condition: if it fails with an Error, this stays empty and
    // the original file is uploaded.
    std::optional<QString> compressed;
    const Lifetime lifetime = m_lifetime;
    try {
        QCoro::Task<QString> transcoding = transcodeAudioToM4A(audioPath);
        compressed = co_await std::move(transcoding);
    } catch (const Error& error) {
        // Comes before the warning, since the logger belongs to the service, which may be gone by
        // now.
        stopIfGone(lifetime);
        m_logger.warning(
            QStringLiteral("Audio compression failed, continuing with original file: ") + error.errorDescription());
    }
    // The compressed file has not been handed to the caller yet, so nobody else would delete it
    // once this throws.
    if (lifetime.expired()) {
        if (compressed)
            QFile::remove(*compressed);
        throw CancellationError();
    }
    if (!compressed)
        co_return PreparedDirectAudioInput{audioPath, std::nullopt};
    // The size is read only for the log; if it cannot be had, the compressed file is used all the
    // same.
    if (const std::optional<qint64> compressedSize = fileSizeInBytes(*compressed))
        m_logger.info(QStringLiteral("Prepared compressed audio: %1 bytes").arg(*compressedSize));
    else
        m_logger.info(QStringLiteral("Prepared compressed audio file for direct transcription"));
    // The same path is both the file to upload and the file to delete afterwards. Where the
    // recording itself is uploaded, the second field is empty, which keeps cleanUp from deleting
    // the user's audio.
    co_return PreparedDirectAudioInput{*compressed, *compressed};
}

// A missing file gives no value, while an existing empty one gives 0; the caller compresses in
// neither case.
std::optional<qint64> TranscriptionService::fileSizeInBytes(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

// Removes the temporary copy if there is one and ignores whether that worked, so it cannot change
// the job's outcome.
void TranscriptionService::cleanUp(const PreparedDirectAudioInput& input)
{
    if (input.cleanupPath)
        QFile::remove(*input.cleanupPath);
}

} // namespace orvix
