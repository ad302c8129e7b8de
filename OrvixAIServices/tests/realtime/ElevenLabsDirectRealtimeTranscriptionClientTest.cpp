/*
 * Runs the ElevenLabs realtime client against a WebSocket server on the loopback interface and
 * checks both directions of the traffic. The fixture starts a client with a handler that appends
 * to a shared event list, and hands back the server's side of the connection. Tests then script
 * messages from that side, or read the frames that arrived there, and compare the events as plain
 * text lines. Since delivery runs through the event loop, a test waits for a count of events or
 * frames before it reads them. The overlap test at the end needs no server and calls the static
 * trimming function directly.
 */
#include "realtime/ElevenLabsDirectRealtimeTranscriptionClient.h"

#include "AwaitWithin.h"
#include "LoopbackTcpRelay.h"
#include "LoopbackWebSocketServer.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackWebSocketServer;
namespace elEvent = DirectRealtimeTranscriptionEvent;

namespace {

// Builds one server message. The text is pasted in without JSON escaping, so it must hold no
// quotes or backslashes, and extra must open with its own comma, as the words list below does. The
// three values are filled in by one arg call, so a percent sign in one of them is not taken for a
// placeholder.
QByteArray elevenLabsMessage(const char* type, const char* text, const char* extra = "")
{
    return QStringLiteral(R"({"message_type": "%1", "text": "%2"%3})")
        .arg(QString::fromUtf8(type), QString::fromUtf8(text), QString::fromUtf8(extra))
        .toUtf8();
}

// Turns an event into one line, so that a whole session can be compared as a single string. A
// missing previous item or close reason shows as "-", and the final mark and segment count appear
// just when present, as in "transcript elevenlabs-1 after -: we went (final) +2 segments". An
// event of another kind becomes "other" and so still breaks a comparison.
QString describeElevenLabsEvent(const elEvent::Event& event)
{
    if (const auto* t = std::get_if<elEvent::Transcript>(&event)) {
        return QStringLiteral("transcript %1 after %2: %3%4%5")
            .arg(t->itemID, t->previousItemID.value_or(QStringLiteral("-")), t->text,
                t->isFinal ? QStringLiteral(" (final)") : QString(),
                t->speakerSegments ? QStringLiteral(" +%1 segments").arg(t->speakerSegments->size()) : QString());
    }
    if (const auto* e = std::get_if<elEvent::Error>(&event))
        return QStringLiteral("error: ") + e->message;
    if (const auto* c = std::get_if<elEvent::SocketClosed>(&event))
        return QStringLiteral("closed %1 %2").arg(c->closeCode).arg(c->reason.value_or(QStringLiteral("-")));
    return QStringLiteral("other");
}

QString describeElevenLabsEvents(const QList<elEvent::Event>& events)
{
    QStringList lines;
    for (const elEvent::Event& event : events)
        lines.append(describeElevenLabsEvent(event));
    return lines.join(u'\n');
}

// The handler given to a client captures the fixture, so a client must be gone before the fixture
// is. Clients that are locals of a test body meet this, because the body ends first.
class ElevenLabsRealtimeFixture : public ::testing::Test {
protected:
    ElevenLabsDirectRealtimeTranscriptionClient::Configuration configuration() const
    {
        return {.realtimeURL = QUrl(server.url().toString() + QStringLiteral("/v1/speech-to-text/realtime"))};
    }
    // Waits for start to finish, then for the server's connection with the given index. Indexes
    // count from 0 over the life of the server, so a second start in the same test must pass 1 or
    // it would get the old connection back.
    std::shared_ptr<LoopbackWebSocketServer::Connection> startClient(
        ElevenLabsDirectRealtimeTranscriptionClient& client, bool speakerLabels = false, int index = 0)
    {
        test::awaitWithin(client.start(QStringLiteral("el-live-key"), QStringLiteral("scribe_v2_realtime"),
            QStringLiteral("en"), 48000, speakerLabels, [this](elEvent::Event event) -> QCoro::Task<> {
                events.append(std::move(event));
                co_return;
            }));
        return server.waitForConnection(index);
    }
    // Returns false if the count is not reached in time. It accepts more than count, so a test
    // that needs an exact number checks the size afterwards.
    bool waitForEvents(qsizetype count)
    {
        return test::waitUntil([&] { return events.size() >= count; });
    }
    static bool waitForFrames(const LoopbackWebSocketServer::Connection& connection, qsizetype count)
    {
        return test::waitUntil([&] { return connection.received.size() >= count; });
    }

    LoopbackWebSocketServer server;
    QList<elEvent::Event> events;
};

TEST_F(ElevenLabsRealtimeFixture, TheAddressFixesTheSessionAndAudioGoesOutAsBase64JsonAt16kHz)
{
    ElevenLabsDirectRealtimeTranscriptionClient client(configuration());
    // The provider prefix, capitals and trailing space are gone from model_id in the query
    // expected below.
    const QUrl address = client.realtimeURL(QStringLiteral("ElevenLabs/Scribe_V2_Realtime "), QStringLiteral("de"));
    EXPECT_EQ(address.path(), QStringLiteral("/v1/speech-to-text/realtime"));
    EXPECT_EQ(address.query(),
        QStringLiteral("model_id=scribe_v2_realtime&audio_format=pcm_16000&commit_strategy=vad"
                       "&include_timestamps=true&language_code=de"));
    // Just the part up to the first slash is dropped, so "a/b/c" becomes "b/c". Full decoding
    // makes the comparison independent of how the slash is escaped. An empty language leaves the
    // parameter out altogether.
    const QUrlQuery nested(client.realtimeURL(QStringLiteral("a/b/c"), QString()));
    EXPECT_EQ(nested.queryItemValue(QStringLiteral("model_id"), QUrl::FullyDecoded), QStringLiteral("b/c"));
    EXPECT_FALSE(nested.hasQueryItem(QStringLiteral("language_code")));
    // An address with a scheme but no host is refused with an exception when the session address
    // is built, before any connection is tried.
    EXPECT_THROW(ElevenLabsDirectRealtimeTranscriptionClient({.realtimeURL = QUrl(QStringLiteral("wss://"))})
                     .realtimeURL(QStringLiteral("m"), std::nullopt),
        ElevenLabsDirectRealtimeTranscriptionClientError);

    test::awaitWithin(client.appendAudioChunk(QByteArray("early"), 16000)); // before start: nothing to send to
    test::awaitWithin(client.commitAudioBuffer());
    const auto connection = startClient(client);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->request.rawHeader("xi-api-key"), "el-live-key");
    // An empty chunk must produce no frame. If it did, or if the chunk from before the start had
    // been kept, the first frame read below would not be the four-byte one.
    test::awaitWithin(client.appendAudioChunk(QByteArray(), 48000));
    test::awaitWithin(client.appendAudioChunk(QByteArray("\x01\x02\x03\x04", 4), 48000));
    test::awaitWithin(client.commitAudioBuffer());
    ASSERT_TRUE(waitForFrames(*connection, 2));
    const QJsonObject audio = QJsonDocument::fromJson(connection->received[0].data).object();
    EXPECT_EQ(audio,
        (QJsonObject{{"message_type", "input_audio_chunk"}, {"audio_base_64", "AQIDBA=="}, {"sample_rate", 16000}}));
    // A commit is an audio message with an empty payload and the commit flag set, so it has the
    // same message type as a chunk.
    const QJsonObject commit = QJsonDocument::fromJson(connection->received[1].data).object();
    EXPECT_EQ(commit,
        (QJsonObject{
            {"message_type", "input_audio_chunk"}, {"audio_base_64", ""}, {"sample_rate", 16000}, {"commit", true}}));
    EXPECT_FALSE(connection->received[0].binary);
    test::awaitWithin(client.stop());
}

TEST_F(ElevenLabsRealtimeFixture, AScriptedSessionNumbersItemsLinksThemAndCutsRepeatedRuns)
{
    ElevenLabsDirectRealtimeTranscriptionClient client(configuration());
    const auto connection = startClient(client, true);
    ASSERT_TRUE(connection);
    // Two words by different speakers with a spacing entry between them. The spacing adds to the
    // text, giving "we went", but forms no segment of its own, hence two segments.
    const char* words = R"(, "words": [
        {"text": "we", "start": 0, "end": 0.2, "type": "word", "logprob": 0, "speaker_id": "speaker_0"},
        {"text": " ", "start": 0.2, "end": 0.3, "type": "spacing", "speaker_id": "speaker_0"},
        {"text": "went", "start": 0.3, "end": 0.5, "type": "word", "logprob": 0, "speaker_id": "speaker_1"}])";
    // Sixteen messages give ten events. The session start, the blank partial, the fully repeated
    // commit, the audio event, the invalid JSON and the unknown type are silent. The three error
    // messages carry their text in different places: message, detail, and a message nested inside
    // error. The last commit is the tenth event, so once it has arrived the silent messages before
    // it have been handled too.
    for (const QByteArray& message : {
             QByteArray(R"({"message_type": "session_started", "session_id": "s"})"),
             elevenLabsMessage("partial_transcript", "we"),
             elevenLabsMessage("partial_transcript", "  "), // no text: no event
             elevenLabsMessage("partial_transcript", "we went to"),
             elevenLabsMessage("committed_transcript", "we went to the store."),
             // The same commit again with its word timings, before any new speech.
             elevenLabsMessage("committed_transcript_with_timestamps", "ignored", words),
             elevenLabsMessage("partial_transcript", "to the"),
             elevenLabsMessage("committed_transcript", "To the store, and then home"),
             elevenLabsMessage("committed_transcript", "and then home"), // only a repeat: no event, number used
             QByteArray(R"({"message_type": "audio_event"})"),
             QByteArray("not json"),
             QByteArray(R"({"message_type": "quota_exceeded", "message": "out of credit"})"),
             QByteArray(R"({"message_type": "auth_error", "detail": "bad key"})"),
             QByteArray(R"({"message_type": "input_error", "error": {"message": "bad audio"}})"),
             QByteArray(R"({"message_type": "unknown"})"),
             elevenLabsMessage("committed_transcript", "see you later"),
         })
        LoopbackWebSocketServer::sendText(*connection, message);
    // Partials share the number of the commit that ends them, and the timed repeat of a commit
    // keeps its number as well. Next, "and then home" repeats the end of the commit before it and
    // is cut to nothing, yet it uses up number 3. The following item is therefore 4, linked back
    // to 2, the last item that was reported.
    const QString expected
        = QStringLiteral("transcript elevenlabs-1 after -: we\n"
                         "transcript elevenlabs-1 after -: we went to\n"
                         "transcript elevenlabs-1 after -: we went to the store. (final)\n"
                         "transcript elevenlabs-1 after -: we went (final) +2 segments\n"
                         "transcript elevenlabs-2 after elevenlabs-1: to the\n"
                         "transcript elevenlabs-2 after elevenlabs-1: To the store, and then home (final)\n"
                         "error: out of credit\n"
                         "error: bad key\n"
                         "error: bad audio\n"
                         "transcript elevenlabs-4 after elevenlabs-2: see you later (final)");
    ASSERT_TRUE(waitForEvents(10)) << describeElevenLabsEvents(events).toStdString();
    EXPECT_EQ(describeElevenLabsEvents(events), expected);
    // The fourth event is the timed commit; its text comes from the words list, not from the
    // "ignored" text field.
    const auto& timed = std::get<elEvent::Transcript>(events[3]);
    ASSERT_TRUE(timed.speakerSegments);
    EXPECT_EQ(timed.speakerSegments->at(0).text, QStringLiteral("we"));
    EXPECT_EQ(timed.speakerSegments->at(1).text, QStringLiteral("went"));

    // Emptying the list makes the indexes below count from the close: 0 is the close itself, 1 the
    // failed chunk and 2 the failed commit.
    events.clear();
    LoopbackWebSocketServer::close(*connection, 4001, QStringLiteral("session over"));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events[0], elEvent::Event(elEvent::SocketClosed{4001, QStringLiteral("session over")}));
    // After the server has closed, sending reports an error event and does not throw. This differs
    // from sending before a start or after a stop, which is silent.
    test::awaitWithin(client.appendAudioChunk(QByteArray("pcm"), 16000));
    test::awaitWithin(client.commitAudioBuffer());
    ASSERT_EQ(events.size(), 3) << describeElevenLabsEvents(events).toStdString();
    const auto& sendFailure = std::get<elEvent::Error>(events[1]).message;
    EXPECT_TRUE(sendFailure.startsWith(QStringLiteral("Failed sending ElevenLabs audio chunk: ")));
    // The close code and reason are remembered and added to later send failures.
    EXPECT_TRUE(sendFailure.endsWith(QStringLiteral("(websocket closeCode=4001, reason=session over)")));
    EXPECT_TRUE(std::get<elEvent::Error>(events[2]).message.startsWith(
        QStringLiteral("Failed committing ElevenLabs audio buffer: ")));

    // A new start begins numbering again on a new connection.
    events.clear();
    const auto second = startClient(client, false, 1);
    ASSERT_TRUE(second);
    // The words again win over the text "fresh". Speaker labels are off this time, so the same
    // list gives no segments.
    LoopbackWebSocketServer::sendText(*second, elevenLabsMessage("committed_transcript", "fresh", words));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(describeElevenLabsEvents(events), QStringLiteral("transcript elevenlabs-1 after -: we went (final)"));
    test::awaitWithin(client.stop());
}

TEST_F(ElevenLabsRealtimeFixture, StopClosesNormallyAndAfterItNothingIsReported)
{
    ElevenLabsDirectRealtimeTranscriptionClient client(configuration());
    const auto connection = startClient(client);
    ASSERT_TRUE(connection);
    test::awaitWithin(client.stop());
    ASSERT_TRUE(test::waitUntil([&] { return connection->disconnected; }));
    // If the server's socket object is already gone there is no code to read, and the normal code
    // is used in its place.
    EXPECT_EQ(int(connection->socket ? connection->socket->closeCode() : QWebSocketProtocol::CloseCodeNormal), 1000);
    EXPECT_TRUE(connection->received.isEmpty());
    test::awaitWithin(client.appendAudioChunk(QByteArray("late"), 16000));
    test::awaitWithin(client.commitAudioBuffer());
    // Lets queued events run first, so that a late report would be in the list when it is checked.
    test::handlePostedEvents();
    EXPECT_TRUE(events.isEmpty());

    // A dropped connection without a close frame is a receive failure, not a closed socket.
    const auto dropped = startClient(client, false, 1);
    ASSERT_TRUE(dropped);
    LoopbackWebSocketServer::drop(*dropped);
    ASSERT_TRUE(waitForEvents(1));
    // Exactly one event: the error must not be followed or preceded by a closed event for the same
    // loss.
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(std::get<elEvent::Error>(events[0]).message.startsWith(
        QStringLiteral("ElevenLabs realtime websocket receive failed: ")));
    test::awaitWithin(client.stop());
}

TEST_F(ElevenLabsRealtimeFixture, AConnectionThatStopsAnsweringPingsIsReportedAsAReceiveFailure)
{
    // The relay sits between client and server, so the test can stall the traffic while both ends
    // keep their sockets open.
    test::LoopbackTcpRelay route(quint16(server.url().port()));
    // The test keeps a share of the heartbeat and emits the beats itself, so the loss is found
    // without waiting for a timer.
    const auto heartbeat = std::make_shared<RealtimeHeartbeat>();
    ElevenLabsDirectRealtimeTranscriptionClient client(
        {.realtimeURL = QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/speech-to-text/realtime").arg(route.port())),
            .liveness = {.heartbeat = heartbeat}});
    const auto connection = startClient(client);
    ASSERT_TRUE(connection);
    test::awaitWithin(client.appendAudioChunk(QByteArray(3200, '\0'), 16000)); // sent once the socket is open
    // A frame that reaches the server proves that the route works before it is frozen.
    ASSERT_TRUE(waitForFrames(*connection, 1));

    route.freeze();
    emit heartbeat->beat();
    emit heartbeat->beat();
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ(events.size(), 1) << describeElevenLabsEvents(events).toStdString();
    EXPECT_EQ(std::get<elEvent::Error>(events[0]).message,
        QStringLiteral("ElevenLabs realtime websocket receive failed: ") + RealtimeSocket::lostConnectionText());
    test::awaitWithin(client.stop());
}

TEST_F(ElevenLabsRealtimeFixture, AClientDroppedWithoutStopClosesItsConnection)
{
    // Held by pointer so that the client can be destroyed in the middle of the test, while the
    // fixture and its event list are still there to observe the result.
    auto client = std::make_unique<ElevenLabsDirectRealtimeTranscriptionClient>(configuration());
    const auto connection = startClient(*client);
    ASSERT_TRUE(connection);
    client.reset();
    EXPECT_TRUE(test::waitUntil([&] { return connection->disconnected; }));
    test::handlePostedEvents();
    EXPECT_TRUE(events.isEmpty());
}

// Compares the start of a new text with the end of the previous one, ignoring case and
// punctuation. "To the store," matches the tail of "we went to the store.", three words, so "and
// then home" is left. "see you" matches just two and stays.
TEST(ElevenLabsRealtimeOverlap, ALeadingRunOfThreeOrMoreRepeatedWordsIsCut)
{
    struct Case {
        QString text;
        std::optional<QString> previous;
        QString expected;
    };
    // Without a previous text, null or empty, nothing is cut and just the outer spaces go. Cutting
    // repeats until no run matches: "one two three one two three four" loses its first three
    // words, then the next three, and leaves "four". A text that is wholly a repeat becomes empty,
    // and spacing inside the kept part is left as it was.
    const QList<Case> cases = {
        {"To the store, and then home", "we went to the store.", "and then home"},
        {"see you later", "see you", "see you later"}, // two words are kept
        {"  a b c d  ", std::nullopt, "a b c d"},
        {"a b c d", "", "a b c d"},
        {"one two three one two three four", "x one two three", "four"}, // two copies in a row
        {"one two three", "one two three", ""},
        {"(Hello) there \"friend\"! next", "hello there friend", "next"},
        {"keep   inner  spacing", "nothing alike here", "keep   inner  spacing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElevenLabsDirectRealtimeTranscriptionClient::trimmedOverlap(c.text, c.previous), c.expected)
            << c.text.toStdString();
}

} // namespace
