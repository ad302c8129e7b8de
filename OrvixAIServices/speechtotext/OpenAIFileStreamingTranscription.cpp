/*
 * Uploads one complete WAV to OpenAI and gathers the streamed answer into a single text. Raw PCM
 * is given a header first, finished WAV data goes in untouched, and both then take the same path:
 * build the form, open the stream, read it to the end. The request and header come from the
 * committed streaming client's helpers and the event reading from the shared event stream
 * functions. Nothing is shared between calls except the network manager passed in, which must live
 * until the task ends.
 */
#include "speechtotext/OpenAIFileStreamingTranscription.h"

#include "LineReader.h"
#include "MultipartFormWriter.h"
#include "speechtotext/OpenAICommittedStreamingTranscriptionClient.h"
#include "speechtotext/OpenAITranscriptionEventStream.h"

namespace orvix {

namespace {

// The WAV in pieces, so that a header made for raw PCM is joined to it only in the body.
QCoro::Task<QString> transcribeWAVPieces(QNetworkAccessManager& session, QString apiKey, QString model,
    std::optional<QString> language, QList<QByteArray> wavPieces,
    OpenAIFileStreamingTranscription::Configuration configuration)
{
    QList<std::pair<QString, QString>> fields{{QStringLiteral("model"), model}};
    // Blank and "auto" count as no language, and the field is then left out.
    if (const std::optional<QString> code = normalizedTranscriptionLanguage(language))
        fields.append({QStringLiteral("language"), *code});
    fields.append({{QStringLiteral("response_format"), QStringLiteral("text")},
        {QStringLiteral("stream"), QStringLiteral("true")}});
    const QByteArray boundary = configuration.boundary ? configuration.boundary() : MultipartFormWriter::newBoundary();
    OpenAIStreamingUpload upload;
    try {
        upload = makeOpenAIStreamingUpload(configuration.baseURL, apiKey, wavPieces, fields, boundary);
    } catch (const OpenAICommittedStreamingTranscriptionClientError&) {
        // The upload helper reports a bad address with the other client's error type; callers of
        // this unit expect its own.
        throw OpenAIFileStreamingTranscriptionError(OpenAIFileStreamingTranscriptionError::invalidURL);
    }
    // The form body already holds the audio, so the pieces are released before the wait for the
    // network.
    wavPieces.clear();

    // The factory is called only for an answer that is not HTTP. Timeouts and refusals leave with
    // the errors they were raised with.
    QCoro::Task<HttpStreamingResponse> opening = OpenAITranscriptionEventStream::openTranscriptionStream(
        session, std::move(upload.request), std::move(upload.body), configuration.timeout, [] {
            return std::make_exception_ptr(
                OpenAIFileStreamingTranscriptionError(OpenAIFileStreamingTranscriptionError::invalidResponse));
        });
    HttpStreamingResponse response = co_await std::move(opening);
    // The second factory supplies the error for a stream that ends without any text, so the reader
    // needs no knowledge of this unit's error type.
    QCoro::Task<QString> reading
        = OpenAITranscriptionEventStream::readWholeFile(readLines(std::move(response.body)), response.statusCode, [] {
              return std::make_exception_ptr(
                  OpenAIFileStreamingTranscriptionError(OpenAIFileStreamingTranscriptionError::missingTranscriptText));
          });
    co_return co_await std::move(reading);
}

} // namespace

QString OpenAIFileStreamingTranscriptionError::errorDescription() const
{
    switch (kind) {
    case invalidURL:
        return QStringLiteral("The operation couldn't be completed. (invalid URL)");
    case invalidResponse:
        return QStringLiteral("The operation couldn't be completed. (invalid response)");
    case missingTranscriptText:
        return QStringLiteral("The operation couldn't be completed. (no transcript text)");
    }
    return {};
}

QCoro::Task<QString> OpenAIFileStreamingTranscription::transcribePCM16Mono(QNetworkAccessManager& session,
    QString apiKey, QString model, std::optional<QString> language, QByteArray pcmAudio, int sampleRate,
    Configuration configuration)
{
    // Made before the audio is moved into the list, since it needs its size. PCM too long for a
    // WAV header throws from here, outside the translation of upload errors.
    QByteArray header = makeWAVHeader(pcmAudio.size(), sampleRate);
    QList<QByteArray> pieces{std::move(header), std::move(pcmAudio)};
    QCoro::Task<QString> transcribing = transcribeWAVPieces(
        session, std::move(apiKey), std::move(model), std::move(language), std::move(pieces), std::move(configuration));
    co_return co_await std::move(transcribing);
}

// Hands all arguments on to the coroutine, which owns them from then on; the bytes form a single
// piece and are not checked for being a WAV.
QCoro::Task<QString> OpenAIFileStreamingTranscription::transcribeWAVData(QNetworkAccessManager& session, QString apiKey,
    QString model, std::optional<QString> language, QByteArray wavData, Configuration configuration)
{
    return transcribeWAVPieces(session, std::move(apiKey), std::move(model), std::move(language), {std::move(wavData)},
        std::move(configuration));
}

} // namespace orvix
