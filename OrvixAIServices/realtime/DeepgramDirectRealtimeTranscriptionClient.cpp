/*
 * Opens a Deepgram listen socket, sends audio and control messages over it and maps each JSON
 * reply to at most one event. start() clears the session fields, opens the connection from
 * listenURL() and starts a keep-alive timer; stop() undoes this in the opposite direction. Between
 * them, map() carries the state from one reply to the next: the open interim item, its latest text
 * and segments, and the last committed item. The timer lives in a shared LoopState, so a
 * keep-alive send still suspended when the connection ends can find out that it was cancelled.
 */
#include "realtime/DeepgramDirectRealtimeTranscriptionClient.h"

#include "providers/ProviderEndpointOverrides.h"
#include "realtime/RealtimeSocket.h"
#include "speechtotext/DeepgramResponse.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace orvix {

namespace deepgramEvent = DirectRealtimeTranscriptionEvent;

// Shared between the client and a keep-alive send in flight. The send holds its own reference, so
// cancelled stays readable after the client has dropped m_loop.
struct DeepgramDirectRealtimeTranscriptionClient::LoopState {
    bool cancelled = false;
    QTimer keepAlive;
};

namespace {

constexpr qint64 deepgramDefaultEndpointingMs = 700;
constexpr qint64 deepgramDefaultUtteranceEndMs = 1600;
constexpr std::chrono::milliseconds deepgramKeepAliveIdle{3000};

// An empty punctuated_word still wins over word, since value_or falls back only when the field is
// absent; the result may therefore be empty.
QString deepgramWordText(const DeepgramWord& word)
{
    return word.punctuated_word.value_or(word.word).trimmed();
}

} // namespace

QUrl DeepgramDirectRealtimeTranscriptionClient::defaultListenURL()
{
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::deepgram, QUrl(QStringLiteral("wss://api.deepgram.com/v1/listen")));
}

DeepgramDirectRealtimeTranscriptionClient::DeepgramDirectRealtimeTranscriptionClient()
    : DeepgramDirectRealtimeTranscriptionClient(Configuration())
{
}

// The base is built before m_configuration, so liveness is read before the configuration is moved
// from.
DeepgramDirectRealtimeTranscriptionClient::DeepgramDirectRealtimeTranscriptionClient(Configuration configuration)
    : RealtimeSocketClient(configuration.liveness)
    , m_configuration(std::move(configuration))
{
}

// A destructor cannot await, so no CloseStream is sent here; cancelling the loop is what keeps a
// suspended keep-alive send from touching this object when it resumes.
DeepgramDirectRealtimeTranscriptionClient::~DeepgramDirectRealtimeTranscriptionClient()
{
    endConnection();
}

QUrl DeepgramDirectRealtimeTranscriptionClient::listenURL(
    const QString& model, const std::optional<QString>& language, int sampleRate, bool enableSpeakerLabels) const
{
    QString modelValue = model.trimmed().toLower();
    // Only a prefix up to the first slash is dropped: "Deepgram/Nova-3" becomes "nova-3", and
    // "a/b/c" becomes "b/c".
    const qsizetype slash = modelValue.indexOf(u'/');
    if (slash >= 0)
        modelValue = modelValue.mid(slash + 1);
    const QProcessEnvironment& environment = m_configuration.environment;
    QUrlQuery query;
    // Values are percent-encoded before they are added, so an "&" or "+" inside one is not read as
    // query syntax.
    const auto add = [&query](const QString& name, const QString& value) {
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("model"), modelValue);
    add(QStringLiteral("encoding"), QStringLiteral("linear16"));
    add(QStringLiteral("channels"), QStringLiteral("1"));
    add(QStringLiteral("sample_rate"), QString::number(sampleRate));
    add(QStringLiteral("interim_results"), QStringLiteral("true"));
    add(QStringLiteral("vad_events"), QStringLiteral("true"));
    add(QStringLiteral("endpointing"),
        QString::number(realtimeEnvironmentMilliseconds(
            environment, QStringLiteral("ORVIX_DEEPGRAM_REALTIME_ENDPOINTING_MS"), deepgramDefaultEndpointingMs)));
    add(QStringLiteral("utterance_end_ms"),
        QString::number(realtimeEnvironmentMilliseconds(
            environment, QStringLiteral("ORVIX_DEEPGRAM_REALTIME_UTTERANCE_END_MS"), deepgramDefaultUtteranceEndMs)));
    add(QStringLiteral("smart_format"), QStringLiteral("true"));
    add(QStringLiteral("punctuate"), QStringLiteral("true"));
    if (language && !language->isEmpty())
        add(QStringLiteral("language"), *language);
    if (enableSpeakerLabels)
        add(QStringLiteral("diarize"), QStringLiteral("true"));
    QUrl address = m_configuration.listenURL;
    // setQuery replaces the whole query, so parameters already present in the configured listenURL
    // are dropped.
    address.setQuery(query);
    // The host needs its own check: an empty listenURL with a query attached can still count as a
    // valid relative address.
    if (!address.isValid() || address.host().isEmpty())
        throw DeepgramDirectRealtimeTranscriptionClientError(
            DeepgramDirectRealtimeTranscriptionClientError::invalidURL);
    return address;
}

QCoro::Task<> DeepgramDirectRealtimeTranscriptionClient::start(QString apiKey, QString model,
    std::optional<QString> language, int sampleRate, bool enableSpeakerLabels,
    DirectRealtimeTranscriptionEventHandler eventHandler)
{
    // Runs before any new state is set, because stop() clears the same fields and would wipe the
    // new session.
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);

    beginSession(std::move(eventHandler));
    m_currentInterimItemID.reset();
    m_currentInterimTranscript.reset();
    m_currentInterimSpeakerSegments.reset();
    m_lastCommittedItemID.reset();
    // Numbering restarts with each session, so item IDs are unique only within one: the first item
    // is "deepgram-1" again.
    m_nextItemSequence = 0;
    m_lastAudioAppendAt.reset();
    m_enableSpeakerLabels = enableSpeakerLabels;

    // A throw for a bad address happens before the socket is opened and before the timer exists,
    // so neither is left running.
    const QUrl address = listenURL(model, language, sampleRate, enableSpeakerLabels);
    QNetworkRequest request(address);
    request.setTransferTimeout(60'000);
    request.setRawHeader("Authorization", "Token " + apiKey.toUtf8());
    openConnection(request, QStringLiteral("Deepgram realtime websocket receive failed: "));

    m_loop = std::make_shared<LoopState>();
    // The handler belongs to a timer inside LoopState; capturing a shared pointer there would form
    // a cycle that keeps the state alive for good.
    std::weak_ptr<LoopState> weakLoop = m_loop;
    QObject::connect(&m_loop->keepAlive, &QTimer::timeout, &m_loop->keepAlive, [this, weakLoop] {
        const std::shared_ptr<LoopState> loop = weakLoop.lock();
        if (loop && !loop->cancelled)
            keepAliveTick();
    });
    m_loop->keepAlive.start(m_configuration.keepAlivePeriod);
}

// Failures reach whoever awaits the task: keepAliveTick() reports them, while stop() swallows
// them.
QCoro::Task<> DeepgramDirectRealtimeTranscriptionClient::sendControl(const QString& type)
{
    return sendText(QJsonDocument(QJsonObject{{QStringLiteral("type"), type}}).toJson(QJsonDocument::Compact));
}

// The per-chunk sample rate is ignored, since the rate was fixed in the address when the session
// started.
QCoro::Task<> DeepgramDirectRealtimeTranscriptionClient::appendAudioChunk(QByteArray audio, int)
{
    if (!m_started || audio.isEmpty())
        co_return;
    QCoro::Task<bool> sending
        = sendBinaryOrReport(std::move(audio), QStringLiteral("Failed sending Deepgram audio chunk: "));
    // Only a successful send counts as activity, so a failed chunk does not postpone the next
    // KeepAlive.
    if (co_await std::move(sending))
        m_lastAudioAppendAt = m_configuration.clock();
}

// Returns once the Finalize message has been handled by the socket, without waiting for a
// transcript; any resulting text arrives later through map().
QCoro::Task<> DeepgramDirectRealtimeTranscriptionClient::commitAudioBuffer()
{
    if (!m_started)
        co_return;
    QCoro::Task<bool> sending
        = sendTextOrReport(R"({"type":"Finalize"})", QStringLiteral("Failed finalizing Deepgram stream: "));
    co_await std::move(sending);
}

void DeepgramDirectRealtimeTranscriptionClient::keepAliveTick()
{
    if (!m_started)
        return;
    // With audio sent at 10,000 ms, a check at 12,999 ms skips and one at 13,000 ms sends. If no
    // audio was sent yet, the connection counts as idle. Checks run only once per period, so with
    // the default 3 s the silence can approach 6 s before a KeepAlive goes out.
    if (m_lastAudioAppendAt && m_configuration.clock() - *m_lastAudioAppendAt < deepgramKeepAliveIdle)
        return;
    // One KeepAlive at a time; the timer resumes once it is sent.
    const std::shared_ptr<LoopState> loop = m_loop;
    loop->keepAlive.stop();
    // The client and state are parameters, not captures: parameters are copied into the coroutine
    // frame, while captures would die with this local lambda at the first suspension.
    auto sendKeepAlive
        = [](DeepgramDirectRealtimeTranscriptionClient* client, std::shared_ptr<LoopState> state) -> QCoro::Task<> {
        // Kept for later because co_await is not allowed inside a catch block.
        std::exception_ptr failure;
        try {
            QCoro::Task<> sending = client->sendControl(QStringLiteral("KeepAlive"));
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        // Must come before any further use of client, which may have been destroyed while the send
        // was suspended.
        if (state->cancelled)
            co_return;
        if (!failure) {
            // start() without an argument reuses the interval set in start(). After a failure the
            // timer stays stopped, so the error is reported once and not on every tick.
            state->keepAlive.start();
            co_return;
        }
        QCoro::Task<> reporting = client->reportFailure(QStringLiteral("Failed sending Deepgram keepalive: "), failure);
        co_await std::move(reporting);
    };
    sendKeepAlive(this, loop);
}

// Repeated calls are harmless to the loop, as m_loop is null after the first. cancelled is set
// before the reset because a suspended send may keep the state alive beyond it.
void DeepgramDirectRealtimeTranscriptionClient::endConnection()
{
    endReceiving();
    if (m_loop) {
        m_loop->cancelled = true;
        m_loop->keepAlive.stop();
        m_loop.reset();
    }
}

QCoro::Task<> DeepgramDirectRealtimeTranscriptionClient::stop()
{
    // Cleared before the first await, so that audio or commits arriving while CloseStream is being
    // sent return early.
    m_started = false;
    m_isStopping = true;
    endConnection();
    // The local copy keeps the socket alive across the await, even if m_socket changes meanwhile.
    if (const std::shared_ptr<RealtimeSocket> socket = m_socket) {
        try {
            QCoro::Task<> closing = sendControl(QStringLiteral("CloseStream"));
            co_await std::move(closing);
        } catch (...) {
            // The connection is going anyway.
        }
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
    endSession();
    m_currentInterimItemID.reset();
    m_currentInterimTranscript.reset();
    m_currentInterimSpeakerSegments.reset();
    m_lastCommittedItemID.reset();
    m_enableSpeakerLabels = false;
}

// Groups words into runs, closing one whenever the speaker number changes. Speakers 0, 0, 1, 0
// saying "Hi", "there", "Yes", "ok" give three segments: "Hi there", "Yes" and "ok". Missing or
// undecodable words, or no segment at all, give nullopt and never an empty list.
std::optional<QList<DirectSpeakerSegment>> DeepgramDirectRealtimeTranscriptionClient::speakerSegments(
    const QJsonValue& wordsValue)
{
    if (wordsValue.isUndefined())
        return std::nullopt;
    QList<DeepgramWord> words;
    try {
        words = fromJson<QList<DeepgramWord>>(wordsValue);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    QList<DirectSpeakerSegment> segments;
    std::optional<QString> current;
    QStringList runTexts;
    QList<DirectTranscriptionWord> timed;
    const auto close = [&] {
        if (!current)
            return;
        QStringList texts;
        for (const QString& text : runTexts) {
            if (!text.isEmpty())
                texts.append(text);
        }
        const QString text = texts.join(u' ').trimmed();
        if (!text.isEmpty()) {
            double sum = 0;
            // A word without a confidence counts as 0 but still adds to the divisor: 0.9 and a
            // missing value average to 0.45.
            for (const DirectTranscriptionWord& word : timed)
                sum += word.confidence.value_or(0);
            DirectSpeakerSegment segment{.speakerId = *current,
                .speakerName = DirectSpeakerIdentityMapper::speakerDisplayName(*current),
                .text = text,
                .startTime = timed.isEmpty() ? 0 : timed.first().startTime,
                .endTime = timed.isEmpty() ? 0 : timed.last().endTime,
                .confidence = timed.isEmpty() ? 0 : sum / double(timed.size()),
                .words = timed};
            segments.append(std::move(segment));
        }
        runTexts.clear();
        timed.clear();
    };
    for (const DeepgramWord& word : words) {
        // A word with no speaker is left out of the text and does not end the current run.
        if (!word.speaker)
            continue;
        const QString id = QString::number(*word.speaker);
        if (!current || *current != id) {
            // The finished run must be closed under the old speaker, before current is
            // overwritten.
            close();
            current = id;
        }
        const QString text = deepgramWordText(word);
        runTexts.append(text);
        if (!text.isEmpty())
            timed.append({text, word.start, word.end, word.confidence, id});
    }
    // No speaker change follows the last run, so it is closed here.
    close();
    if (segments.isEmpty())
        return std::nullopt;
    return segments;
}

// Returning nullopt means there is nothing to report, which covers malformed JSON as well as
// messages that carry no text. Interim texts "hel" and "hello" both become "deepgram-1"; the final
// result closes that item, and the next text opens "deepgram-2" with "deepgram-1" as its
// predecessor.
std::optional<deepgramEvent::Event> DeepgramDirectRealtimeTranscriptionClient::map(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(QStringLiteral("type")).isString())
        return std::nullopt;
    const QString type = object.value(QStringLiteral("type")).toString();

    if (type == u"Results") {
        const QJsonValue channel = object.value(QStringLiteral("channel"));
        const QJsonValue alternatives = channel.toObject().value(QStringLiteral("alternatives"));
        if (!channel.isObject() || !alternatives.isArray() || alternatives.toArray().isEmpty())
            return std::nullopt;
        const QJsonValue first = alternatives.toArray().first();
        const QJsonValue transcript = first.toObject().value(QStringLiteral("transcript"));
        if (!first.isObject() || !transcript.isString())
            return std::nullopt;
        const QString trimmed = transcript.toString().trimmed();
        // Leaves before any state changes, so an empty result, even a final one, keeps the open
        // interim item as it was.
        if (trimmed.isEmpty())
            return std::nullopt;
        const QJsonValue finalFlag = object.value(QStringLiteral("is_final"));
        const bool isFinal = finalFlag.isBool() && finalFlag.toBool();
        // Read before the final branch overwrites it; otherwise a final item would name itself as
        // its predecessor.
        const std::optional<QString> previous = m_lastCommittedItemID;
        std::optional<QList<DirectSpeakerSegment>> segments;
        if (m_enableSpeakerLabels)
            segments = speakerSegments(first.toObject().value(QStringLiteral("words")));
        const QString itemID = m_currentInterimItemID ? *m_currentInterimItemID
                                                      : QStringLiteral("deepgram-%1").arg(++m_nextItemSequence);
        if (isFinal) {
            m_currentInterimItemID.reset();
            m_currentInterimTranscript.reset();
            m_currentInterimSpeakerSegments.reset();
            m_lastCommittedItemID = itemID;
        } else {
            m_currentInterimItemID = itemID;
            m_currentInterimTranscript = trimmed;
            m_currentInterimSpeakerSegments = segments;
        }
        return deepgramEvent::Transcript{itemID, previous, trimmed, isFinal, segments};
    }
    // Promotes the open interim text to final when speech ends without a final result. With
    // "deepgram-1" committed and "see you" open as "deepgram-2", this emits "deepgram-2" as final,
    // following "deepgram-1". If a final result already closed the item, nothing is emitted.
    if (type == u"UtteranceEnd") {
        const QJsonValue lastWordEnd = object.value(QStringLiteral("last_word_end"));
        // Only a negative number is rejected; a missing last_word_end still lets the promotion go
        // ahead.
        if (lastWordEnd.isDouble() && lastWordEnd.toDouble() < 0)
            return std::nullopt;
        if (!m_currentInterimItemID || !m_currentInterimTranscript || m_currentInterimTranscript->trimmed().isEmpty())
            return std::nullopt;
        deepgramEvent::Transcript promoted{*m_currentInterimItemID, m_lastCommittedItemID,
            m_currentInterimTranscript->trimmed(), true, m_currentInterimSpeakerSegments};
        m_lastCommittedItemID = m_currentInterimItemID;
        m_currentInterimItemID.reset();
        m_currentInterimTranscript.reset();
        m_currentInterimSpeakerSegments.reset();
        return promoted;
    }
    // Returns early so that a message or error field in these types is not reported as an error.
    if (type == u"SpeechStarted" || type == u"Metadata")
        return std::nullopt;
    // For any other type, a non-empty "message" takes precedence over "error".
    for (const QString& key : {QStringLiteral("message"), QStringLiteral("error")}) {
        const QJsonValue value = object.value(key);
        if (value.isString() && !value.toString().isEmpty())
            return deepgramEvent::Error{value.toString()};
    }
    return std::nullopt;
}

} // namespace orvix
