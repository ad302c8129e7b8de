/*
 * Turns buffered dictation audio into transcript events by uploading one WAV for each commit and
 * reading the answer as it streams. Audio gathers in a shared state between start and stop; a
 * commit takes what is there, announces a new item and passes the streamed events to the handler.
 * The commit coroutines hold the state by shared pointer and compare session numbers before they
 * report or record anything, so a restart cuts off older work without cancelling it. The model,
 * language, WAV and upload helpers are free functions, and the upload and language helpers also
 * serve whole-file transcription.
 */
#include "speechtotext/OpenAICommittedStreamingTranscriptionClient.h"

#include "LineReader.h"
#include "MultipartFormWriter.h"
#include "providers/ProviderEndpointOverrides.h"
#include "providers/TranscriptionModelCapabilities.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"
#include "speechtotext/OpenAITranscriptionEventStream.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace orvix {

namespace committedEvent = DirectRealtimeTranscriptionEvent;

// What the client and its running commits share. A commit copies the key, model, language and rate
// when it begins, because stop() and start() rewrite them here while it may still be streaming.
struct OpenAICommittedStreamingTranscriptionClient::State {
    QByteArray bufferedAudio;
    int sampleRate = 16000;
    QString apiKey;
    QString model = QStringLiteral("gpt-4o-transcribe-diarize");
    std::optional<QString> language;
    DirectRealtimeTranscriptionEventHandler eventHandler;
    bool started = false;
    // Replaced at each start, so speaker numbering begins again with a session but carries on
    // across the commits within it.
    std::shared_ptr<DirectSpeakerIdentityMapper> speakerMapper = std::make_shared<DirectSpeakerIdentityMapper>();
    qint64 nextItemSequence = 0;
    // Set only when a commit has streamed to its end without failure, so a failed item is never
    // named as the previous one.
    std::optional<QString> lastCommittedItemID;
    // Every start and stop begins a new session: a commit of an earlier one still streaming reaches no handler
    // of a later one and does not become its last committed item.
    quint64 session = 0;
};

namespace {

using CommittedState = OpenAICommittedStreamingTranscriptionClient::State;
using CommittedConfiguration = OpenAICommittedStreamingTranscriptionClient::Configuration;

// The one way events reach the handler. An event whose session is no longer current is dropped
// silently, and so is one that finds no handler. Awaiting the handler keeps a commit's events in
// order, as the next is not delivered until this one has been dealt with.
QCoro::Task<> deliverCommittedEvent(std::shared_ptr<CommittedState> state, quint64 session, committedEvent::Event event)
{
    if (state->session != session)
        co_return;
    // A copy: stop() may forget the handler while it runs.
    const DirectRealtimeTranscriptionEventHandler handler = state->eventHandler;
    if (!handler)
        co_return;
    QCoro::Task<> handling = handler(std::move(event));
    co_await std::move(handling);
}

// The settings of one commit, detached from the state so that a later stop() cannot blank the key
// in the middle of an upload.
struct CommitRequest {
    QString apiKey;
    QString model;
    std::optional<QString> language;
    int sampleRate = 16000;
};

// Uploads one commit and reads its events; throws what ends it early.
QCoro::Task<> streamCommittedTranscription(QNetworkAccessManager& network, CommittedConfiguration configuration,
    CommitRequest commit, QByteArray audio, QString itemID, std::optional<QString> previousItemID,
    std::shared_ptr<CommittedState> state, quint64 session)
{
    // The audio is sent apart from these text fields, which keep the order given here. Language is
    // left out altogether when none was chosen.
    QList<std::pair<QString, QString>> fields{{QStringLiteral("model"), commit.model}};
    if (commit.language && !commit.language->isEmpty())
        fields.append({QStringLiteral("language"), *commit.language});
    fields.append({{QStringLiteral("response_format"), QStringLiteral("diarized_json")},
        {QStringLiteral("stream"), QStringLiteral("true")},
        {QStringLiteral("chunking_strategy"), QStringLiteral("auto")}});
    const QByteArray boundary = configuration.boundary ? configuration.boundary() : MultipartFormWriter::newBoundary();
    // Header and PCM go in as two pieces, so no joined WAV has to be built before the multipart
    // body is.
    OpenAIStreamingUpload upload = makeOpenAIStreamingUpload(configuration.baseURL, commit.apiKey,
        {makeWAVHeader(audio.size(), commit.sampleRate), audio}, fields, boundary);
    audio = QByteArray(); // the body holds the only copy now

    // Only an answer that is not HTTP becomes invalidResponse here; a status other than 200 comes
    // out as an API error carrying the server's text.
    QCoro::Task<HttpStreamingResponse> opening = OpenAITranscriptionEventStream::openTranscriptionStream(
        network, std::move(upload.request), std::move(upload.body), configuration.timeout, [] {
            return std::make_exception_ptr(OpenAICommittedStreamingTranscriptionClientError(
                OpenAICommittedStreamingTranscriptionClientError::invalidResponse));
        });
    HttpStreamingResponse response = co_await std::move(opening);
    // The mapper is handed over as a shared pointer, so it outlives a restart that puts another in
    // the state. The lambda captures the state and session number rather than the client, which
    // may be gone by the time an event arrives.
    QCoro::Task<> reading = OpenAITranscriptionEventStream::readCommittedChunk(readLines(std::move(response.body)),
        itemID, previousItemID, state->speakerMapper, [state, session](committedEvent::Event event) {
            return deliverCommittedEvent(state, session, std::move(event));
        });
    co_await std::move(reading);
}

// Runs one commit from taking the buffer to its last event. Everything is passed by value or
// shared pointer except the network manager, which must outlive the commits still streaming.
// Failures of the upload or of reading end as an Error event and are not thrown to the caller.
QCoro::Task<> commitBufferedAudio(
    QNetworkAccessManager& network, CommittedConfiguration configuration, std::shared_ptr<CommittedState> state)
{
    if (!state->started)
        co_return;
    // Taken at once: audio that arrives while this uploads belongs to the next commit.
    QByteArray audio = std::exchange(state->bufferedAudio, QByteArray());
    const quint64 session = state->session;
    // An empty commit reports an error and returns before the item number is raised, so it uses up
    // no ID.
    if (audio.isEmpty()) {
        QCoro::Task<> delivering = deliverCommittedEvent(
            state, session, committedEvent::Error{QStringLiteral("input_audio_buffer_commit_empty")});
        co_await std::move(delivering);
        co_return;
    }
    // The number is raised first, so the first item of a session is "openai-commit-1" and the next
    // "openai-commit-2".
    const QString itemID = QStringLiteral("openai-commit-%1").arg(++state->nextItemSequence);
    const std::optional<QString> previousItemID = state->lastCommittedItemID;
    // Copied before the first event goes out, since the handler may call stop() in reply and that
    // clears the key and language.
    const CommitRequest commit{state->apiKey, state->model, state->language, state->sampleRate};
    {
        QCoro::Task<> delivering
            = deliverCommittedEvent(state, session, committedEvent::Committed{itemID, previousItemID});
        co_await std::move(delivering);
    }
    {
        QCoro::Task<> delivering
            = deliverCommittedEvent(state, session, committedEvent::ItemCreated{itemID, previousItemID});
        co_await std::move(delivering);
    }

    // Kept outside the try because C++ does not allow co_await inside a catch block, and reporting
    // the failure has to await the handler.
    std::exception_ptr failure;
    try {
        QCoro::Task<> streaming = streamCommittedTranscription(
            network, configuration, commit, std::move(audio), itemID, previousItemID, state, session);
        co_await std::move(streaming);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The session may have changed during the upload; without this check an old item would
        // appear as the predecessor of a new session's first one.
        if (state->session == session)
            state->lastCommittedItemID = itemID;
        co_return;
    }
    QCoro::Task<> delivering = deliverCommittedEvent(state, session,
        committedEvent::Error{
            QStringLiteral("OpenAI committed streaming transcription failed: ") + describeError(failure)});
    co_await std::move(delivering);
}

// Matches the base name itself or the base followed by "-" and a suffix. For the base
// "gpt-4o-transcribe-diarize", an ID ending in "-diarize-x" matches but one ending in "-diarizer"
// does not.
bool isDiarizeModel(const QString& id, QLatin1StringView base)
{
    return id == base || id.startsWith(base + u'-');
}

} // namespace

QString OpenAICommittedStreamingTranscriptionClientError::errorDescription() const
{
    switch (kind) {
    case invalidURL:
        return QStringLiteral("The operation couldn't be completed. (invalid URL)");
    case invalidResponse:
        return QStringLiteral("The operation couldn't be completed. (invalid response)");
    case audioTooLarge:
        return QStringLiteral("The operation couldn't be completed. (audio too large for a WAV file)");
    }
    return {};
}

// One second at 16000 Hz is 32000 bytes of PCM: the RIFF size becomes 32036, the byte rate 32000
// and the data size 32000.
QByteArray makeWAVHeader(qint64 pcmByteCount, int sampleRate)
{
    // Held in 64 bits so that doubling a large rate below cannot overflow an int.
    const qint64 rate = sampleRate > 0 ? sampleRate : 16000;
    constexpr qint64 largest = std::numeric_limits<quint32>::max();
    // The RIFF size counts the 36 header bytes that follow it as well as the audio, so the longest
    // PCM that fits is 4294967259 bytes, not the full 32-bit range.
    if (pcmByteCount < 0 || pcmByteCount + 36 > largest || rate * 2 > largest)
        throw OpenAICommittedStreamingTranscriptionClientError(
            OpenAICommittedStreamingTranscriptionClientError::audioTooLarge);
    QByteArray header(44, Qt::Uninitialized);
    char* out = header.data();
    // WAV numbers are little-endian whatever the host, hence the explicit conversion in both
    // helpers.
    const auto put32 = [](char* at, qint64 value) { qToLittleEndian<quint32>(quint32(value), at); };
    const auto put16 = [](char* at, int value) { qToLittleEndian<quint16>(quint16(value), at); };
    memcpy(out, "RIFF", 4);
    put32(out + 4, pcmByteCount + 36);
    memcpy(out + 8, "WAVEfmt ", 8);
    // The format block is 16 bytes long: PCM, one channel, the rate, bytes per second, 2 bytes per
    // frame and 16 bits per sample. The doubled rate and the 2 both follow from mono 16-bit audio
    // and must change together with it.
    put32(out + 16, 16);
    put16(out + 20, 1);
    put16(out + 22, 1);
    put32(out + 24, rate);
    put32(out + 28, rate * 2);
    put16(out + 32, 2);
    put16(out + 34, 16);
    memcpy(out + 36, "data", 4);
    put32(out + 40, pcmByteCount);
    return header;
}

QByteArray makeWAVData(const QByteArray& pcm16, int sampleRate)
{
    return makeWAVHeader(pcm16.size(), sampleRate) + pcm16;
}

QString normalizedTranscriptionModelID(const QString& model)
{
    return TranscriptionModelCapabilities::normalizedModelId(model);
}

// The plain names must match exactly, while the diarizing ones may carry a suffix.
// "openai/GPT-4o-mini-transcribe" is normalised to "gpt-4o-mini-transcribe" and sent as
// "gpt-4o-transcribe-diarize"; an ID outside these families passes through normalised.
QString committedTranscriptionModel(const QString& model)
{
    const QString id = normalizedTranscriptionModelID(model);
    if (id == u"gpt-4o-transcribe" || id == u"gpt-4o-mini-transcribe"
        || isDiarizeModel(id, QLatin1StringView("gpt-4o-transcribe-diarize"))
        || isDiarizeModel(id, QLatin1StringView("gpt-4o-mini-transcribe-diarize")))
        return QStringLiteral("gpt-4o-transcribe-diarize");
    return id;
}

// Drops any suffix together with the diarizing part but keeps the size: a mini model stays mini,
// unlike in committedTranscriptionModel.
QString realtimeTranscriptionModel(const QString& model)
{
    const QString id = normalizedTranscriptionModelID(model);
    if (isDiarizeModel(id, QLatin1StringView("gpt-4o-transcribe-diarize")))
        return QStringLiteral("gpt-4o-transcribe");
    if (isDiarizeModel(id, QLatin1StringView("gpt-4o-mini-transcribe-diarize")))
        return QStringLiteral("gpt-4o-mini-transcribe");
    return id;
}

// " EN " becomes "en". An empty result makes the uploads omit the language field.
std::optional<QString> normalizedTranscriptionLanguage(const std::optional<QString>& language)
{
    if (!language)
        return std::nullopt;
    const QString code = language->trimmed().toLower();
    if (code.isEmpty() || code == u"auto")
        return std::nullopt;
    return code;
}

OpenAIStreamingUpload makeOpenAIStreamingUpload(const QUrl& baseURL, const QString& apiKey,
    const QList<QByteArray>& wavPieces, const QList<std::pair<QString, QString>>& fields, const QByteArray& boundary)
{
    QUrl address = baseURL;
    // Appended to the base's own path, so a base with the path "/proxy" leads to
    // "/proxy/v1/audio/transcriptions".
    address.setPath(address.path() + QStringLiteral("/v1/audio/transcriptions"));
    // The host is tested separately because QUrl accepts a relative address without one as valid.
    if (!address.isValid() || address.host().isEmpty())
        throw OpenAICommittedStreamingTranscriptionClientError(
            OpenAICommittedStreamingTranscriptionClientError::invalidURL);
    MultipartFormWriter form(boundary);
    form.addFile(QStringLiteral("file"), QStringLiteral("audio.wav"), "audio/wav", wavPieces);
    for (const auto& [name, value] : fields)
        form.addField(name, value);
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Content-Type", form.contentType());
    return {request, form.body()};
}

QUrl openAIStreamingBaseURL()
{
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::openai, QUrl(QStringLiteral("https://api.openai.com")));
}

QNetworkAccessManager& openAITranscriptionSession()
{
    // Created on the first call and bound to the thread that makes it, so that call has to come
    // from the main thread.
    static QNetworkAccessManager session;
    return session;
}

OpenAICommittedStreamingTranscriptionClient::OpenAICommittedStreamingTranscriptionClient()
    : OpenAICommittedStreamingTranscriptionClient(openAITranscriptionSession())
{
}

OpenAICommittedStreamingTranscriptionClient::OpenAICommittedStreamingTranscriptionClient(QNetworkAccessManager& session)
    : OpenAICommittedStreamingTranscriptionClient(session, Configuration())
{
}

OpenAICommittedStreamingTranscriptionClient::OpenAICommittedStreamingTranscriptionClient(
    QNetworkAccessManager& session, Configuration configuration)
    : m_session(session)
    , m_configuration(std::move(configuration))
    , m_state(std::make_shared<State>())
{
}

QCoro::Task<> OpenAICommittedStreamingTranscriptionClient::start(QString apiKey, QString model,
    std::optional<QString> language, int sampleRate, bool, DirectRealtimeTranscriptionEventHandler eventHandler)
{
    // Ends the running session first, which discards its buffer and handler before the new
    // settings are written.
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);
    State& state = *m_state;
    ++state.session;
    state.apiKey = apiKey;
    state.model = committedTranscriptionModel(model);
    state.language = normalizedTranscriptionLanguage(language);
    state.sampleRate = sampleRate > 0 ? sampleRate : 16000;
    state.eventHandler = std::move(eventHandler);
    state.started = true;
    state.speakerMapper = std::make_shared<DirectSpeakerIdentityMapper>();
    state.nextItemSequence = 0;
    state.lastCommittedItemID.reset();
    state.bufferedAudio.clear();
}

// Audio that arrives before start or after stop is ignored. A rate of 0 or below leaves the
// session's rate as it was.
QCoro::Task<> OpenAICommittedStreamingTranscriptionClient::appendAudioChunk(QByteArray audio, int sampleRate)
{
    State& state = *m_state;
    if (state.started && !audio.isEmpty()) {
        state.bufferedAudio.append(audio);
        if (sampleRate > 0)
            state.sampleRate = sampleRate;
    }
    co_return;
}

// Not a coroutine itself: the one it returns holds copies and the shared state, not this object,
// so the client may be destroyed while the commit streams.
QCoro::Task<> OpenAICommittedStreamingTranscriptionClient::commitAudioBuffer()
{
    return commitBufferedAudio(m_session, m_configuration, m_state);
}

QCoro::Task<> OpenAICommittedStreamingTranscriptionClient::stop()
{
    State& state = *m_state;
    // Raising the number is what silences commits still in flight; their uploads are not
    // cancelled, but their events no longer match.
    ++state.session;
    state.bufferedAudio.clear();
    state.eventHandler = nullptr;
    state.started = false;
    state.apiKey.clear();
    state.language.reset();
    state.lastCommittedItemID.reset();
    state.nextItemSequence = 0;
    co_return;
}

} // namespace orvix
