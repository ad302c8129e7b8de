/*
 * Runs the direct Deepgram client against a loopback WebSocket server and checks the listen
 * address, the frames sent and the events reported. The fixture injects the address, an empty
 * environment and a clock that the tests move by hand, so neither the machine's variables nor real
 * time decide a result. Audio, Finalize, KeepAlive and CloseStream frames are read on the server
 * side, while scripted JSON goes the other way and comes back as numbered transcript items. The
 * last test covers the grouping of words by speaker without a connection.
 */
#include "realtime/DeepgramDirectRealtimeTranscriptionClient.h"

#include "AwaitWithin.h"
#include "LoopbackWebSocketServer.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackWebSocketServer;
namespace dgEvent = DirectRealtimeTranscriptionEvent;

namespace {

// The arguments are pasted into the JSON without escaping, so a transcript must not contain quotes
// or backslashes, and words must itself be valid JSON. The three values go into one arg call,
// which replaces them in a single pass, so a percent sign followed by a digit in a transcript is
// left alone.
QByteArray deepgramResult(const char* transcript, bool isFinal, const char* words = "[]")
{
    return QStringLiteral(R"({"type": "Results", "is_final": %1, "channel": {"alternatives": [
        {"transcript": "%2", "words": %3}]}})")
        .arg(isFinal ? QStringLiteral("true") : QStringLiteral("false"), QString::fromUtf8(transcript),
            QString::fromUtf8(words))
        .toUtf8();
}

// Gives a readable line for failure output, such as "transcript deepgram-2 after deepgram-1: next
// (final)". It tells whether segments exist but not what they hold, and lumps the remaining event
// types together as "other", so it cannot replace comparing the events themselves.
QString describeDeepgramEvent(const dgEvent::Event& event)
{
    if (const auto* t = std::get_if<dgEvent::Transcript>(&event)) {
        return QStringLiteral("transcript %1 after %2: %3%4%5")
            .arg(t->itemID, t->previousItemID.value_or(QStringLiteral("-")), t->text,
                t->isFinal ? QStringLiteral(" (final)") : QString(),
                t->speakerSegments ? QStringLiteral(" +segments") : QString());
    }
    if (const auto* e = std::get_if<dgEvent::Error>(&event))
        return QStringLiteral("error: ") + e->message;
    if (const auto* c = std::get_if<dgEvent::SocketClosed>(&event))
        return QStringLiteral("closed %1 %2").arg(c->closeCode).arg(c->reason.value_or(QStringLiteral("-")));
    return QStringLiteral("other");
}

QStringList describeDeepgramEvents(const QList<dgEvent::Event>& events)
{
    QStringList result;
    for (const dgEvent::Event& event : events)
        result.append(describeDeepgramEvent(event));
    return result;
}

// The clock and the event handler capture the fixture, so a client has to be gone before the
// fixture is. The tests keep their clients as locals.
class DeepgramRealtimeFixture : public ::testing::Test {
protected:
    DeepgramDirectRealtimeTranscriptionClient::Configuration configuration()
    {
        DeepgramDirectRealtimeTranscriptionClient::Configuration c;
        c.listenURL = QUrl(server.url().toString() + QStringLiteral("/v1/listen"));
        // Default constructed, which means empty: overrides set on the machine running the tests
        // have no influence, and a test adds the ones it needs.
        c.environment = QProcessEnvironment();
        // Only the keep-alive test lets the check run often; elsewhere a KeepAlive would be one more frame.
        c.keepAlivePeriod = std::chrono::hours(1);
        // Reads the member on each call, so assigning to now moves the time for a client that is
        // already running.
        c.clock = [this] { return now; };
        return c;
    }
    // The returned handler stores the event without suspending, so the list grows in the order of
    // delivery.
    DirectRealtimeTranscriptionEventHandler recorder()
    {
        return [this](dgEvent::Event event) -> QCoro::Task<> {
            events.append(std::move(event));
            co_return;
        };
    }
    // The key given here must reappear in the handshake as "Token dg-live-key".
    void startClient(DeepgramDirectRealtimeTranscriptionClient& client, bool speakerLabels = false)
    {
        test::awaitWithin(client.start(QStringLiteral("dg-live-key"), QStringLiteral("nova-3"), QStringLiteral("en"),
            16000, speakerLabels, recorder()));
    }
    // Succeeds with at least this many events. A test that needs an exact number has to compare
    // the list or its size afterwards.
    bool waitForEvents(qsizetype count)
    {
        return test::waitUntil([&] { return events.size() >= count; });
    }
    static bool waitForFrames(const LoopbackWebSocketServer::Connection& connection, qsizetype count)
    {
        return test::waitUntil([&] { return connection.received.size() >= count; });
    }

    LoopbackWebSocketServer server;
    QList<dgEvent::Event> events;
    // Stands still unless a test sets it, so time that passes while waiting does not make a
    // KeepAlive due.
    std::chrono::milliseconds now{0};
};

TEST_F(DeepgramRealtimeFixture, TheListenAddressCarriesTheStreamSettingsAndTheEnvironmentsOverrides)
{
    struct Case {
        const char* endpointing;
        const char* utteranceEnd;
        QString expectedEndpointing;
        QString expectedUtteranceEnd;
    };
    // A null pointer leaves the variable unset, while "" sets it to an empty value; both give the
    // defaults 700 and 1600. "-5" is raised to 0, " 250 " is trimmed, "+40" is read as 40, and
    // "12ab" is rejected as a whole instead of being read as 12. A plain "0" is a valid value and
    // does not bring back the default.
    const Case cases[] = {
        {nullptr, nullptr, "700", "1600"},
        {"-5", " 250 ", "0", "250"},
        {"12ab", "", "700", "1600"},
        {"+40", "0", "40", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpointing ? c.endpointing : "unset");
        DeepgramDirectRealtimeTranscriptionClient::Configuration config = configuration();
        if (c.endpointing)
            config.environment.insert(QStringLiteral("ORVIX_DEEPGRAM_REALTIME_ENDPOINTING_MS"), c.endpointing);
        if (c.utteranceEnd)
            config.environment.insert(QStringLiteral("ORVIX_DEEPGRAM_REALTIME_UTTERANCE_END_MS"), c.utteranceEnd);
        DeepgramDirectRealtimeTranscriptionClient client(config);
        const QUrlQuery query(client.listenURL(QStringLiteral("nova-3"), std::nullopt, 16000, false));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("endpointing")), c.expectedEndpointing);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("utterance_end_ms")), c.expectedUtteranceEnd);
    }

    DeepgramDirectRealtimeTranscriptionClient client(configuration());
    // "Deepgram/Nova-3 " has to lose its prefix, its capital and its trailing space to become
    // nova-3.
    const QUrl full = client.listenURL(QStringLiteral("Deepgram/Nova-3 "), QStringLiteral("de"), 16000, true);
    EXPECT_EQ(full.path(), QStringLiteral("/v1/listen"));
    // Compared as one string, so the order of the parameters is fixed as well. The optional
    // language and diarize come last.
    EXPECT_EQ(full.query(),
        QStringLiteral(
            "model=nova-3&encoding=linear16&channels=1&sample_rate=16000&interim_results=true&vad_events=true"
            "&endpointing=700&utterance_end_ms=1600&smart_format=true&punctuate=true&language=de&diarize=true"));
    // An empty language counts as none: the parameter is left out, not sent without a value.
    const QUrlQuery plain(client.listenURL(QStringLiteral("nova-2"), QString(), 8000, false));
    EXPECT_FALSE(plain.hasQueryItem(QStringLiteral("language")));
    EXPECT_FALSE(plain.hasQueryItem(QStringLiteral("diarize")));
}

// Follows one client through a session, a close by the server, failed sends and a restart. The
// steps build on each other, so their order matters.
TEST_F(DeepgramRealtimeFixture, AScriptedSessionGivesItemsInOrderAndOneSocketClosedForAClose)
{
    DeepgramDirectRealtimeTranscriptionClient client(configuration());
    test::awaitWithin(client.appendAudioChunk(QByteArray("early"), 16000)); // before start: nothing to send to
    now = 0ms;
    startClient(client);
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->target.startsWith("/v1/listen?model=nova-3&encoding=linear16"));
    EXPECT_EQ(connection->request.rawHeader("Authorization"), "Token dg-live-key");

    test::awaitWithin(client.appendAudioChunk(QByteArray(3200, '\x01'), 16000));
    test::awaitWithin(client.appendAudioChunk(QByteArray(), 16000));
    test::awaitWithin(client.commitAudioBuffer());
    // Three calls but two frames: the empty chunk sends nothing, so the Finalize must directly
    // follow the 3200 bytes of audio.
    ASSERT_TRUE(waitForFrames(*connection, 2));
    EXPECT_TRUE(connection->received[0].binary);
    EXPECT_EQ(connection->received[0].data.size(), 3200);
    EXPECT_EQ(connection->received[1].data, R"({"type":"Finalize"})");

    // Interim results keep the current item: "hel" and "hello" both belong to deepgram-1, and the
    // final " hello world " is trimmed and ends it. "next" then opens deepgram-2, and the two
    // UtteranceEnd messages together give a single final "next", after which "again" gets
    // deepgram-3. The blank transcript, SpeechStarted and the text that is not JSON yield nothing,
    // so eleven messages make seven events.
    for (const QByteArray& message :
        {deepgramResult("hel", false), deepgramResult("   ", false), QByteArray(R"({"type": "SpeechStarted"})"),
            QByteArray("not json"), deepgramResult("hello", false), deepgramResult(" hello world ", true),
            deepgramResult("next", false), QByteArray(R"({"type": "UtteranceEnd", "last_word_end": -1})"),
            QByteArray(R"({"type": "UtteranceEnd", "last_word_end": 2.5})"),
            QByteArray(R"({"type": "Warning", "message": "slow down"})"), deepgramResult("again", false)})
        LoopbackWebSocketServer::sendText(*connection, message);
    ASSERT_TRUE(waitForEvents(6));
    const QList<dgEvent::Event> expected{
        dgEvent::Transcript{"deepgram-1", std::nullopt, "hel", false, std::nullopt},
        dgEvent::Transcript{"deepgram-1", std::nullopt, "hello", false, std::nullopt},
        dgEvent::Transcript{"deepgram-1", std::nullopt, "hello world", true, std::nullopt},
        dgEvent::Transcript{"deepgram-2", QStringLiteral("deepgram-1"), "next", false, std::nullopt},
        dgEvent::Transcript{"deepgram-2", QStringLiteral("deepgram-1"), "next", true, std::nullopt},
        dgEvent::Error{"slow down"},
        dgEvent::Transcript{"deepgram-3", QStringLiteral("deepgram-2"), "again", false, std::nullopt},
    };
    ASSERT_TRUE(waitForEvents(expected.size()));
    // The described lines come first because a difference is easy to read there. The comparison
    // after it covers the fields that the description leaves out.
    EXPECT_EQ(describeDeepgramEvents(events).join(u'\n').toStdString(),
        describeDeepgramEvents(expected).join(u'\n').toStdString());
    EXPECT_EQ(events, expected);

    // Emptied so that the close is at index 0 and the failed sends follow at 1 and 2.
    events.clear();
    LoopbackWebSocketServer::close(*connection, 4000, QStringLiteral("bye"));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events[0], dgEvent::Event(dgEvent::SocketClosed{4000, QStringLiteral("bye")}));
    test::awaitWithin(client.appendAudioChunk(QByteArray(320, '\x02'), 16000));
    test::awaitWithin(client.appendAudioChunk(QByteArray(320, '\x02'), 16000));
    ASSERT_EQ(events.size(), 3);
    // Both failed chunks must be reported, each with the close code and reason. The first error
    // does not silence the second.
    for (int i = 1; i < 3; ++i) {
        const auto* error = std::get_if<dgEvent::Error>(&events[i]);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->message.startsWith(QStringLiteral("Failed sending Deepgram audio chunk: ")));
        EXPECT_TRUE(error->message.endsWith(QStringLiteral("(websocket closeCode=4000, reason=bye)")));
    }

    events.clear();
    test::awaitWithin(client.stop());
    // A restart begins the numbering anew: the first item is deepgram-1 again and has no
    // predecessor, although the earlier session had reached deepgram-3.
    startClient(client);
    const auto second = server.waitForConnection(1);
    ASSERT_TRUE(second);
    LoopbackWebSocketServer::sendText(*second, deepgramResult("fresh", true));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events[0], dgEvent::Event(dgEvent::Transcript{"deepgram-1", std::nullopt, "fresh", true, std::nullopt}));
    test::awaitWithin(client.stop());
}

TEST_F(DeepgramRealtimeFixture, StopEndsTheStreamClosesNormallyAndReportsNothingMore)
{
    // Stopping a client that was never started must return normally. It also opens nothing, which
    // the single connection counted at the end confirms.
    DeepgramDirectRealtimeTranscriptionClient never(configuration());
    test::awaitWithin(never.stop());

    DeepgramDirectRealtimeTranscriptionClient client(configuration());
    startClient(client);
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    test::awaitWithin(client.appendAudioChunk(QByteArray("pcm"), 16000));
    // Waits until the audio has arrived before stopping, so the count of two frames at the end is
    // certain to include it.
    ASSERT_TRUE(waitForFrames(*connection, 1));
    test::awaitWithin(client.stop());
    ASSERT_TRUE(test::waitUntil([&] { return connection->disconnected; }));
    // The list of texts leaves out the binary audio frame. CloseStream is therefore the one text
    // sent, with no Finalize before it.
    EXPECT_EQ(connection->texts(), QList<QByteArray>{R"({"type":"CloseStream"})"});
    // The socket object may be gone by now; the normal close code then takes its place and the
    // check passes.
    EXPECT_EQ(int(connection->socket ? connection->socket->closeCode() : QWebSocketProtocol::CloseCodeNormal), 1000);
    test::awaitWithin(client.appendAudioChunk(QByteArray("late"), 16000));
    test::awaitWithin(client.commitAudioBuffer());
    test::handlePostedEvents();
    EXPECT_TRUE(events.isEmpty());
    // The audio and the CloseStream. The late chunk and the late commit have added no frame, and
    // the empty event list shows that they were not reported as errors either.
    EXPECT_EQ(connection->received.size(), 2);
    EXPECT_EQ(server.connections().size(), 1);
}

TEST_F(DeepgramRealtimeFixture, AClientDroppedWithoutStopClosesItsConnection)
{
    auto client = std::make_unique<DeepgramDirectRealtimeTranscriptionClient>(configuration());
    startClient(*client);
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    // Destroys the client while its connection is open. The server must see the connection end,
    // and the handler must not be called, although its list is still there to receive events.
    client.reset();
    EXPECT_TRUE(test::waitUntil([&] { return connection->disconnected; }));
    test::handlePostedEvents();
    EXPECT_TRUE(events.isEmpty());
}

// Unlike close, drop passes no code or reason. The client then has nothing to put into a
// SocketClosed event and reports an Error with the receive failure instead.
TEST_F(DeepgramRealtimeFixture, ADroppedConnectionIsAReceiveFailureWithoutAClosedSocket)
{
    DeepgramDirectRealtimeTranscriptionClient client(configuration());
    startClient(client);
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    LoopbackWebSocketServer::drop(*connection);
    ASSERT_TRUE(waitForEvents(1));
    const auto* error = std::get_if<dgEvent::Error>(&events[0]);
    ASSERT_TRUE(error) << describeDeepgramEvents(events).join(u'\n').toStdString();
    EXPECT_TRUE(error->message.startsWith(QStringLiteral("Deepgram realtime websocket receive failed: ")));
    test::awaitWithin(client.stop());
}

// Moves the clock by hand around the limit: audio goes out at 0 ms, a commit at 2999 ms, and at
// 3000 ms the KeepAlive is due. The commit does not count as audio, otherwise the wait would begin
// again at 2999 ms.
TEST_F(DeepgramRealtimeFixture, AKeepAliveGoesOutOnlyAfterThreeSecondsOfTheClockWithoutAudio)
{
    DeepgramDirectRealtimeTranscriptionClient::Configuration config = configuration();
    config.keepAlivePeriod = 10ms; // the injected clock decides when a KeepAlive is due
    DeepgramDirectRealtimeTranscriptionClient client(config);
    startClient(client);
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    // No audio yet: the connection counts as idle.
    ASSERT_TRUE(test::waitUntil([&] { return !connection->texts().isEmpty(); }));
    EXPECT_EQ(connection->texts().first(), R"({"type":"KeepAlive"})");

    test::awaitWithin(client.appendAudioChunk(QByteArray("pcm"), 16000));
    now = 2999ms;
    test::awaitWithin(client.commitAudioBuffer());
    now = 3000ms;
    // KeepAlives from the idle time before the audio are already in the list. Asking for the
    // Finalize as well makes sure that the last frame is a KeepAlive sent after the commit.
    ASSERT_TRUE(test::waitUntil([&] {
        return !connection->received.isEmpty() && !connection->received.last().binary
            && connection->received.last().data.contains("KeepAlive")
            && connection->texts().contains(R"({"type":"Finalize"})");
    }));
    // How many KeepAlives came before the audio depends on real time, so fixed positions cannot be
    // used. The index of the audio frame serves as the starting point, and -1 means that none was
    // found.
    qsizetype audio = -1;
    for (qsizetype i = 0; i < connection->received.size(); ++i) {
        if (connection->received[i].binary)
            audio = i;
    }
    ASSERT_GE(audio, 0);
    // Between the audio and the clock reaching three seconds nothing but the Finalize went out.
    EXPECT_EQ(connection->received.value(audio + 1).data, R"({"type":"Finalize"})");
    // value returns an empty frame when the index is past the end, so a missing frame fails the
    // comparison instead of reading outside the list.
    EXPECT_EQ(connection->received.value(audio + 2).data, R"({"type":"KeepAlive"})");
    test::awaitWithin(client.stop());
}

TEST(DeepgramRealtimeSpeakers, ConsecutiveWordsOfOneSpeakerFormASegmentNamedByDeepgramsNumber)
{
    // "a" and "b" share speaker 0 and form one segment with the text "a B.", because
    // punctuated_word is preferred over word. The word without a speaker is left out. Speaker 0
    // speaks again after speaker 1 and gets a new segment, so four words make three segments.
    const QJsonValue words = QJsonDocument::fromJson(R"([
        {"word": "a", "start": 0, "end": 1, "confidence": 0.5, "speaker": 0},
        {"word": "b", "punctuated_word": "B.", "start": 1, "end": 2, "confidence": 1.0, "speaker": 0},
        {"word": "skip", "start": 2, "end": 3, "confidence": 1.0},
        {"word": "c", "start": 3, "end": 4, "confidence": 0.8, "speaker": 1},
        {"word": "d", "start": 4, "end": 5, "confidence": 0.6, "speaker": 0}])")
                                 .array();
    const auto segments = DeepgramDirectRealtimeTranscriptionClient::speakerSegments(words);
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 3);
    EXPECT_EQ((*segments)[0].speakerName, QStringLiteral("Speaker 0"));
    EXPECT_EQ((*segments)[0].text, QStringLiteral("a B."));
    // The mean of the two words: (0.5 + 1.0) / 2 = 0.75. The end time 2.0 is that of the last word
    // in the segment.
    EXPECT_DOUBLE_EQ(*(*segments)[0].confidence, 0.75);
    EXPECT_EQ((*segments)[0].endTime, 2.0);
    EXPECT_EQ((*segments)[1].speakerName, QStringLiteral("Speaker 1"));
    // The id is the bare number as a string, while the name puts "Speaker" in front of it. The
    // first and third segment share the id but stay separate.
    EXPECT_EQ((*segments)[2].speakerId, QStringLiteral("0"));
    EXPECT_EQ((*segments)[2].text, QStringLiteral("d"));

    // A null value, an empty array and a value that is not an array give nullopt, not an empty
    // list, so a caller can tell that there is no speaker information at all.
    EXPECT_EQ(DeepgramDirectRealtimeTranscriptionClient::speakerSegments(QJsonValue()), std::nullopt);
    EXPECT_EQ(DeepgramDirectRealtimeTranscriptionClient::speakerSegments(QJsonArray{}), std::nullopt);
    EXPECT_EQ(
        DeepgramDirectRealtimeTranscriptionClient::speakerSegments(QJsonValue(QStringLiteral("x"))), std::nullopt);
}

} // namespace
