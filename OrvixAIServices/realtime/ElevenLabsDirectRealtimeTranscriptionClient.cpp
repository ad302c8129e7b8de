/*
 * Turns audio into JSON messages for the socket and turns the service's answers into transcript
 * and error events. start runs stop and then clears the item state, so no session inherits the
 * chain of the one before; audio and commits are dropped while m_started is false. Inbound text
 * reaches map, which reads words or plain text through the helpers below and keeps three members
 * in step: the open item's ID, the last committed item with its predecessor, and the last
 * committed text. A send that fails goes to reportFailure instead of being thrown to the caller.
 */
#include "realtime/ElevenLabsDirectRealtimeTranscriptionClient.h"

#include "providers/ProviderEndpointOverrides.h"
#include "speechtotext/ElevenLabsResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace orvix {

namespace elevenLabsEvent = DirectRealtimeTranscriptionEvent;

namespace {

// Used in the address (as pcm_16000) and in both audio messages, so they agree. The rates passed
// to start and appendAudioChunk are not read and nothing is resampled: the caller must deliver
// audio at this rate.
constexpr int elevenLabsRealtimeSampleRate = 16000;
// Matches of one or two words stay in the text, because speech repeats so few words naturally; a
// lower value would cut genuine ones.
constexpr qsizetype elevenLabsShortestCutRun = 3;

QStringList elevenLabsWordsOf(const QString& text)
{
    return text.simplified().split(u' ', Qt::SkipEmptyParts);
}

// Edge punctuation and case do not make a word different when looking for a repeated run.
QString elevenLabsComparable(const QString& word)
{
    // Stripping stops at the first other character: "(Hello," becomes "hello", while "don't" keeps
    // its apostrophe. A word made up of these characters alone, such as "--", becomes empty.
    static const QString edges = QStringLiteral(".,!?;:'\"-()[]{}");
    qsizetype start = 0;
    qsizetype end = word.size();
    while (start < end && edges.contains(word[start]))
        ++start;
    while (end > start && edges.contains(word[end - 1]))
        --end;
    return word.mid(start, end - start).toLower();
}

// The "words" member as a list of word tokens: an array, or a text holding one; none when it is neither.
std::optional<QList<ElevenLabsWord>> elevenLabsRealtimeWords(const QJsonObject& object)
{
    QJsonValue value = object.value(QStringLiteral("words"));
    if (value.isString()) {
        const QJsonDocument held = QJsonDocument::fromJson(value.toString().toUtf8());
        if (!held.isArray())
            return std::nullopt;
        value = held.array();
    }
    if (!value.isArray())
        return std::nullopt;
    // One token that fails to decode discards the whole list, and the caller falls back to the
    // plain text members.
    try {
        return fromJson<QList<ElevenLabsWord>>(value);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Decoded words take precedence over the plain members. Among those the first that is a string
// decides, even an empty one: "text" is read only when "transcript" is missing or not a string.
QString elevenLabsRealtimeText(const QJsonObject& object, const std::optional<QList<ElevenLabsWord>>& words)
{
    if (words)
        return ElevenLabsTranscriptCleaner::text(*words);
    for (const QString& key : {QStringLiteral("transcript"), QStringLiteral("text")}) {
        const QJsonValue value = object.value(key);
        if (value.isString())
            return ElevenLabsTranscriptCleaner::clean(value.toString().trimmed());
    }
    return {};
}

std::optional<QString> elevenLabsErrorMessage(const QJsonObject& object)
{
    for (const QString& key : {QStringLiteral("message"), QStringLiteral("detail")}) {
        const QJsonValue value = object.value(key);
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    // toObject gives an empty object when "error" is missing or of another type, so the lookup
    // then simply finds no string.
    const QJsonValue nested = object.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    if (nested.isString() && !nested.toString().isEmpty())
        return nested.toString();
    return std::nullopt;
}

} // namespace

// Runs whenever a Configuration is made without its own address, so a client keeps the address
// resolved at that moment.
QUrl ElevenLabsDirectRealtimeTranscriptionClient::defaultRealtimeURL()
{
    return ProviderEndpointOverrides::current().resolve(AIProvider::Configurable::elevenlabs,
        QUrl(QStringLiteral("wss://api.elevenlabs.io/v1/speech-to-text/realtime")));
}

ElevenLabsDirectRealtimeTranscriptionClient::ElevenLabsDirectRealtimeTranscriptionClient()
    : ElevenLabsDirectRealtimeTranscriptionClient(Configuration())
{
}

// The base is initialised before the members, so liveness is read before configuration is moved
// from.
ElevenLabsDirectRealtimeTranscriptionClient::ElevenLabsDirectRealtimeTranscriptionClient(Configuration configuration)
    : RealtimeSocketClient(configuration.liveness)
    , m_configuration(std::move(configuration))
{
}

QUrl ElevenLabsDirectRealtimeTranscriptionClient::realtimeURL(
    const QString& model, const std::optional<QString>& language) const
{
    // Drops a provider prefix up to the first slash: " Vendor/Model_A " becomes "model_a", and a
    // name without a slash is only trimmed and lowered.
    QString modelValue = model.trimmed().toLower();
    const qsizetype slash = modelValue.indexOf(u'/');
    if (slash >= 0)
        modelValue = modelValue.mid(slash + 1);
    QUrlQuery query;
    const auto add = [&query](const QString& name, const QString& value) {
        // QUrlQuery expects values already encoded; a raw "&" or "+" in a model or language would
        // otherwise change the query's meaning.
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("model_id"), modelValue);
    add(QStringLiteral("audio_format"), QStringLiteral("pcm_%1").arg(elevenLabsRealtimeSampleRate));
    add(QStringLiteral("commit_strategy"), QStringLiteral("vad"));
    add(QStringLiteral("include_timestamps"), QStringLiteral("true"));
    if (language && !language->isEmpty())
        add(QStringLiteral("language_code"), *language);
    QUrl address = m_configuration.realtimeURL;
    // Replaces any query the configured address already had.
    address.setQuery(query);
    if (!address.isValid() || address.host().isEmpty())
        throw ElevenLabsDirectRealtimeTranscriptionClientError(
            ElevenLabsDirectRealtimeTranscriptionClientError::invalidURL);
    return address;
}

QCoro::Task<> ElevenLabsDirectRealtimeTranscriptionClient::start(QString apiKey, QString model,
    std::optional<QString> language, int, bool enableSpeakerLabels,
    DirectRealtimeTranscriptionEventHandler eventHandler)
{
    // The earlier session has to end before the handler and item state are replaced, or its late
    // messages could land in the new one.
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);

    beginSession(std::move(eventHandler));
    m_currentItemID.reset();
    m_lastCommittedChain.reset();
    m_lastCommittedTranscriptText.reset();
    // Numbering restarts with each session, so item IDs are unique only within one.
    m_nextItemSequence = 0;
    m_enableSpeakerLabels = enableSpeakerLabels;

    QNetworkRequest request(realtimeURL(model, language));
    request.setTransferTimeout(60'000);
    request.setRawHeader("xi-api-key", apiKey.toUtf8());
    openConnection(request, QStringLiteral("ElevenLabs realtime websocket receive failed: "));
}

QCoro::Task<> ElevenLabsDirectRealtimeTranscriptionClient::sendMessage(const QJsonObject& message)
{
    return sendText(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QCoro::Task<> ElevenLabsDirectRealtimeTranscriptionClient::appendAudioChunk(QByteArray audio, int)
{
    if (!m_started || audio.isEmpty())
        co_return;
    // C++ forbids co_await inside a catch block, so the exception is kept and reported after it.
    // The call and its await both stand in the try, which catches a failure from either.
    std::exception_ptr failure;
    try {
        QCoro::Task<> sending = sendMessage(QJsonObject{{QStringLiteral("message_type"), "input_audio_chunk"},
            {QStringLiteral("audio_base_64"), QString::fromLatin1(audio.toBase64())},
            {QStringLiteral("sample_rate"), elevenLabsRealtimeSampleRate}});
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    QCoro::Task<> reporting = reportFailure(QStringLiteral("Failed sending ElevenLabs audio chunk: "), failure);
    co_await std::move(reporting);
}

QCoro::Task<> ElevenLabsDirectRealtimeTranscriptionClient::commitAudioBuffer()
{
    if (!m_started)
        co_return;
    std::exception_ptr failure;
    try {
        // A commit is an ordinary chunk message with the commit flag set; it adds no audio of its
        // own.
        QCoro::Task<> sending = sendMessage(QJsonObject{{QStringLiteral("message_type"), "input_audio_chunk"},
            {QStringLiteral("audio_base_64"), QString()}, {QStringLiteral("sample_rate"), elevenLabsRealtimeSampleRate},
            {QStringLiteral("commit"), true}});
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    QCoro::Task<> reporting = reportFailure(QStringLiteral("Failed committing ElevenLabs audio buffer: "), failure);
    co_await std::move(reporting);
}

QCoro::Task<> ElevenLabsDirectRealtimeTranscriptionClient::stop()
{
    // Cleared first, so appends and commits return early from here on. The body awaits nothing and
    // so runs through without suspending.
    m_started = false;
    m_isStopping = true;
    endReceiving();
    endSession();
    m_currentItemID.reset();
    m_lastCommittedChain.reset();
    m_lastCommittedTranscriptText.reset();
    m_enableSpeakerLabels = false;
    co_return;
}

QString ElevenLabsDirectRealtimeTranscriptionClient::nextItemID()
{
    return QStringLiteral("elevenlabs-%1").arg(++m_nextItemSequence);
}

// Finds the longest end of the previous text that also begins the new one, cuts it, and tries
// again on the rest. With "we went to the store" before, "To the store, and back" matches at run 3
// and leaves "and back"; two words are too few for another cut.
QString ElevenLabsDirectRealtimeTranscriptionClient::trimmedOverlap(
    const QString& text, const std::optional<QString>& previous)
{
    QString current = text.trimmed();
    if (!previous || previous->isEmpty() || current.isEmpty())
        return current;
    QStringList before = elevenLabsWordsOf(*previous);
    for (QString& word : before)
        word = elevenLabsComparable(word);
    while (true) {
        QStringList words = elevenLabsWordsOf(current);
        if (words.isEmpty())
            return current;
        bool cut = false;
        // Longest run first: after "no no no no", the text "no no no no yes" loses four words at
        // once. Starting at three would leave "no yes", too short to cut further.
        for (qsizetype run = std::min(words.size(), before.size()); run >= elevenLabsShortestCutRun; --run) {
            bool same = true;
            for (qsizetype i = 0; i < run && same; ++i)
                same = before[before.size() - run + i] == elevenLabsComparable(words[i]);
            if (same) {
                // The cut is taken from the original words, so the remainder keeps its case and
                // punctuation. Each cut removes at least three words, which guarantees that the
                // outer loop ends.
                current = words.mid(run).join(u' ');
                cut = true;
                break;
            }
        }
        if (!cut)
            return current;
    }
}

// Partials open an item and a commit closes it under the same ID. A partial gives elevenlabs-1,
// its commit is final for elevenlabs-1, timestamps that follow update elevenlabs-1 again, and the
// next partial gives elevenlabs-2 with elevenlabs-1 as its previous item.
std::optional<elevenLabsEvent::Event> ElevenLabsDirectRealtimeTranscriptionClient::map(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue typeValue = object.value(QStringLiteral("message_type"));
    if (!typeValue.isString())
        return std::nullopt;
    const QString type = typeValue.toString();

    if (type == u"partial_transcript") {
        const QString transcript = elevenLabsRealtimeText(object, elevenLabsRealtimeWords(object));
        if (transcript.isEmpty())
            return std::nullopt;
        // Later partials of the same utterance reuse this ID, so each replaces the text before it
        // instead of adding an item.
        if (!m_currentItemID)
            m_currentItemID = nextItemID();
        const std::optional<QString> previous
            = m_lastCommittedChain ? std::optional(m_lastCommittedChain->itemID) : std::nullopt;
        return elevenLabsEvent::Transcript{*m_currentItemID, previous, transcript, false, std::nullopt};
    }
    if (type == u"committed_transcript" || type == u"committed_transcript_with_timestamps") {
        const std::optional<QList<ElevenLabsWord>> words = elevenLabsRealtimeWords(object);
        const QString transcript = elevenLabsRealtimeText(object, words);
        if (transcript.isEmpty())
            return std::nullopt;
        // Timestamps that follow a commit with no speech in between are a new version of that commit.
        const bool repeat = type == u"committed_transcript_with_timestamps" && !m_currentItemID && m_lastCommittedChain;
        QString itemID;
        std::optional<QString> previous;
        QString committed;
        // A repeat keeps the item's ID and predecessor. Its text is not trimmed, because the
        // stored previous text belongs to this same commit and would cut it down to nothing.
        if (repeat) {
            itemID = m_lastCommittedChain->itemID;
            previous = m_lastCommittedChain->previousItemID;
            committed = transcript;
        } else {
            previous = m_lastCommittedChain ? std::optional(m_lastCommittedChain->itemID) : std::nullopt;
            // A commit can arrive without any partial before it and then takes a fresh number.
            itemID = m_currentItemID ? *m_currentItemID : nextItemID();
            committed = trimmedOverlap(transcript, m_lastCommittedTranscriptText);
        }
        // The whole text was a repetition of the previous commit: the item is closed without an
        // event, and the chain still ends at the earlier commit.
        if (committed.isEmpty()) {
            m_currentItemID.reset();
            return std::nullopt;
        }
        std::optional<QList<DirectSpeakerSegment>> segments;
        if (m_enableSpeakerLabels && words)
            segments = ElevenLabsSpeakerSegmentBuilder::segments(*words);
        m_currentItemID.reset();
        // On a repeat the chain already names this item; storing it is needed only for a new one.
        if (!repeat)
            m_lastCommittedChain = CommittedChain{itemID, previous};
        m_lastCommittedTranscriptText = committed;
        return elevenLabsEvent::Transcript{itemID, previous, committed, true, segments};
    }
    // Filtered out before the error check, so a message member in these is not taken for a
    // failure.
    if (type == u"session_started" || type == u"audio_event")
        return std::nullopt;
    // Errors are recognised by their content, not their type: an unlisted type with a readable
    // message becomes an Error, one without is ignored.
    if (std::optional<QString> message = elevenLabsErrorMessage(object))
        return elevenLabsEvent::Error{*message};
    return std::nullopt;
}

} // namespace orvix
