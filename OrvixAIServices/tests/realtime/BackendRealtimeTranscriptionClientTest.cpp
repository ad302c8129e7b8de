/*
 * Runs the backend realtime client against loopback servers and checks the requests it sends and
 * the events it hands back. A start asks for a session, gets a socket address in the answer, has
 * that address checked against the configured base path, and then opens the socket with the
 * backend's headers. The fixture replaces the session request and the header lookup with lambdas
 * that record their input, while one plain test goes over real HTTP. Audio and commits travel to
 * the socket server, and its scripted messages return through the event handler into a list that
 * the tests compare.
 */
#include "realtime/BackendRealtimeTranscriptionClient.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "LoopbackWebSocketServer.h"
#include "OrvixAPIClientAPI.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackWebSocketServer;
namespace backendTestEvent = DirectRealtimeTranscriptionEvent;

namespace {

using BackendSession = BackendRealtimeTranscriptionClient::SessionResponse;
using BackendSessionRequest = BackendRealtimeTranscriptionClient::SessionRequest;

// Just the address varies. The speaker label flag stays false even when a test starts with labels
// on, so that setting is checked on the recorded request and not on this answer.
BackendSession backendSessionAt(const QString& websocketURL)
{
    return {.enableSpeakerLabels = false,
        .expiresAt = QStringLiteral("2026-12-17T10:00:00Z"),
        .model = QStringLiteral("nova-3"),
        .provider = QStringLiteral("deepgram"),
        .sampleRate = 16000,
        .sessionId = QStringLiteral("S1"),
        .websocketUrl = websocketURL};
}

// Wraps a finished value in a task. The session is taken by value, so the coroutine frame holds
// its own copy and does not depend on the temporary the caller passes in.
QCoro::Task<BackendSession> backendAnswer(BackendSession session)
{
    co_return session;
}

// Clients made here keep lambdas that capture the fixture, so a client must not outlive the test
// body that made it. The tests hold them in local pointers, which are gone before the members
// below are destroyed.
class BackendRealtimeFixture : public ::testing::Test {
protected:
    BackendRealtimeFixture()
    {
        // The socket server stands for the backend: the base path is its address.
        api.setBasePath(QStringLiteral("http://127.0.0.1:%1").arg(sockets.url().port()));
        // These two values must come back as raw headers of the socket handshake. The scripted
        // session test reads them there.
        api.setCustomHeaders({{QStringLiteral("X-Client-Secret"), QStringLiteral("install-secret")},
            {QStringLiteral("Authorization"), QStringLiteral("Bearer session-token")}});
        // The server sees the path part as the connection's target, so a test can tell that the
        // address from the session answer was used unchanged.
        websocketURL = sockets.url().toString() + QStringLiteral("/api/v1/transcribe/realtime/sessions/S1/ws");
    }

    // Both lambdas read the fixture when they are called, not when the client is built. A test can
    // therefore change websocketURL up to the moment of start, and a second start on the same
    // client asks again.
    std::unique_ptr<BackendRealtimeTranscriptionClient> makeClient(std::optional<QString> providerID = std::nullopt)
    {
        return std::make_unique<BackendRealtimeTranscriptionClient>(api, std::move(providerID),
            BackendRealtimeTranscriptionClient::Collaborators{.sessionCreator =
                                                                  [this](BackendSessionRequest request) {
                                                                      // Recorded before the answer is made, so a request
                                                                      // counts even if its address is refused afterwards.
                                                                      sessionRequests.append(request);
                                                                      return backendAnswer(
                                                                          backendSessionAt(websocketURL));
                                                                  },
                .headerProvider =
                    [this](const QUrl& url) {
                        // Recorded before the headers are built. An empty list therefore proves
                        // that the client never got as far as asking for them.
                        headerRequests.append(url);
                        return api.backendHeaders(url);
                    }});
    }

    // The arguments are chosen to be changed on the way: "deepgram/nova-3" must be split into
    // provider and model, and " en " must arrive as "en". An exception from the client's start
    // comes out of this helper, which the refused address test relies on.
    void start(BackendRealtimeTranscriptionClient& client, bool speakerLabels = false)
    {
        test::awaitWithin(client.start(QStringLiteral("unused"), QStringLiteral("deepgram/nova-3"),
            QStringLiteral(" en "), 48000, speakerLabels, [this](backendTestEvent::Event event) -> QCoro::Task<> {
                events.append(std::move(event));
                co_return;
            }));
    }

    LoopbackWebSocketServer sockets;
    QNetworkAccessManager session;
    // Built from the network manager, so it has to be declared after it: members are constructed
    // in this order and destroyed in reverse.
    OrvixAPIClientAPI api{session};
    QString websocketURL;
    QList<BackendSessionRequest> sessionRequests;
    QList<QUrl> headerRequests;
    // Holds the events in the order the handler received them. Tests index into it, so the order
    // is part of what they check.
    QList<backendTestEvent::Event> events;
};

// Calls the static request builder directly, with no server involved. A provider that is not blank
// wins over the prefix of the model; otherwise the part before the first slash is used, and with
// neither the provider stays unset.
TEST(BackendRealtimeSessionRequest, SplitsTheModelAndPrefersTheGivenProvider)
{
    // The second row shows that the prefix is cut off even when it loses: " openai " with "
    // deepgram/nova-3 " gives provider openai and model nova-3. "a/b/c" is split at the first
    // slash into "a" and "b/c". Blank providers and languages become nullopt, not empty strings,
    // and "Nova-3" keeps its capital.
    const struct {
        std::optional<QString> providerID;
        const char* model;
        std::optional<QString> language;
        std::optional<QString> provider;
        const char* expectedModel;
        std::optional<QString> expectedLanguage;
    } cases[] = {
        {std::nullopt, "deepgram/nova-3", std::nullopt, QStringLiteral("deepgram"), "nova-3", std::nullopt},
        {QStringLiteral(" openai "), " deepgram/nova-3 ", QStringLiteral(" de "), QStringLiteral("openai"), "nova-3",
            QStringLiteral("de")},
        {std::nullopt, "nova-3", QStringLiteral("  "), std::nullopt, "nova-3", std::nullopt},
        {QStringLiteral(" "), "Nova-3", std::nullopt, std::nullopt, "Nova-3", std::nullopt},
        {std::nullopt, "a/b/c", std::nullopt, QStringLiteral("a"), "b/c", std::nullopt},
    };
    for (const auto& c : cases) {
        const BackendSessionRequest request = BackendRealtimeTranscriptionClient::sessionRequest(
            c.providerID, QString::fromUtf8(c.model), c.language, true);
        EXPECT_EQ(request.provider, c.provider) << c.model;
        EXPECT_EQ(request.model, QString::fromUtf8(c.expectedModel)) << c.model;
        EXPECT_EQ(request.language, c.expectedLanguage) << c.model;
        EXPECT_EQ(request.enableSpeakerLabels, true);
    }
}

// Builds the client without collaborators, so its own session request goes over HTTP. The answer
// names a socket server on a different port than the base path, which must make the start throw.
TEST(BackendRealtimeSessionRequest, TheSessionIsAskedOfTheBackendAndAForeignSocketIsRefused)
{
    test::LoopbackHttpServer backend;
    LoopbackWebSocketServer elsewhere;
    backend.setHandler([&](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{
            200, encodeJson(backendSessionAt(elsewhere.url().toString() + QStringLiteral("/ws")))};
    });
    QNetworkAccessManager session;
    OrvixAPIClientAPI api(session, {test::hangGuard, test::hangGuard});
    api.setBasePath(backend.url().toString());
    api.setCustomHeader(QStringLiteral("X-Device-ID"), QStringLiteral("device-1"));
    BackendRealtimeTranscriptionClient client(api, QStringLiteral("deepgram"));
    EXPECT_THROW(test::awaitWithin(client.start(QString(), QStringLiteral("nova-3"), QStringLiteral("de"), 16000, true,
                     [](backendTestEvent::Event) -> QCoro::Task<> { co_return; })),
        BackendRealtimeTranscriptionClientError);

    // An assertion that ends the test, because taking the first element of an empty list is not
    // allowed.
    ASSERT_EQ(backend.requests().size(), 1);
    const test::LoopbackHttpServer::Request& request = backend.requests().constFirst();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/transcribe/realtime/sessions");
    EXPECT_EQ(request.headers.value("x-device-id"), "device-1");
    // Compares the whole object, so an additional key would fail too. The sample rate given to
    // start is not part of the body.
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
        (QJsonObject{
            {"enable_speaker_labels", true}, {"language", "de"}, {"model", "nova-3"}, {"provider", "deepgram"}}));
    // The socket on another port is not the backend: nothing was opened there.
    test::handlePostedEvents(3);
    EXPECT_TRUE(elsewhere.connections().isEmpty());

    // A failed session request fails the start with the backend client's error.
    backend.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{503, R"({"code":503,"message":"busy"})"};
    });
    // Starts the same client again after its first start failed. The check accepts any type
    // derived from std::exception, so it does not pin down the error class.
    EXPECT_THROW(test::awaitWithin(client.start(QString(), QStringLiteral("nova-3"), std::nullopt, 16000, false,
                     [](backendTestEvent::Event) -> QCoro::Task<> { co_return; })),
        std::exception);
}

// A refused address must fail before headers are requested and before a connection is opened. The
// second half asks the address check directly, since the loopback server covers just the plain
// case.
TEST_F(BackendRealtimeFixture, OnlyTheConfiguredBackendsSocketGetsTheHeaders)
{
    const QString port = QString::number(sockets.url().port());
    const QString refused[] = {
        QString(),
        QStringLiteral("not a url"),
        QStringLiteral("wss://evil.example/ws"),
        QStringLiteral("http://127.0.0.1:%1/ws").arg(port),
        QStringLiteral("ws://localhost:%1/ws").arg(port),
        QStringLiteral("ws://127.0.0.1:%1/ws").arg(sockets.url().port() == 1 ? 2 : 1),
    };
    for (const QString& address : refused) {
        websocketURL = address;
        auto client = makeClient();
        // Written as try and catch because the kind of the error matters as well as its type.
        // ADD_FAILURE does not end the test, so the remaining addresses are still tried.
        try {
            start(*client);
            ADD_FAILURE() << "accepted " << address.toStdString();
        } catch (const BackendRealtimeTranscriptionClientError& error) {
            EXPECT_EQ(error.kind, BackendRealtimeTranscriptionClientError::invalidWebSocketURL);
        }
    }
    EXPECT_TRUE(headerRequests.isEmpty());
    // Gives a connection opened by mistake the chance to show up before the list is checked.
    test::handlePostedEvents(3);
    EXPECT_TRUE(sockets.connections().isEmpty());

    // Over HTTPS only wss:// of the same host and port.
    OrvixAPIClientAPI secure(session);
    secure.setBasePath(QStringLiteral("https://api.example.test"));
    EXPECT_TRUE(secure.isConfiguredBackendSocket(QUrl(QStringLiteral("wss://api.example.test/ws"))));
    // Port 443 is the default for wss, so writing it out must compare equal to leaving it away,
    // while 8443 must not.
    EXPECT_TRUE(secure.isConfiguredBackendSocket(QUrl(QStringLiteral("wss://api.example.test:443/ws"))));
    EXPECT_FALSE(secure.isConfiguredBackendSocket(QUrl(QStringLiteral("ws://api.example.test/ws"))));
    EXPECT_FALSE(secure.isConfiguredBackendSocket(QUrl(QStringLiteral("wss://api.example.test:8443/ws"))));
    EXPECT_FALSE(secure.isConfiguredBackendSocket(QUrl(QStringLiteral("https://api.example.test/ws"))));
    secure.setBasePath(QStringLiteral("http://api.example.test"));
    EXPECT_FALSE(secure.isConfiguredBackendSocket(QUrl(QStringLiteral("ws://api.example.test/ws"))));
}

TEST_F(BackendRealtimeFixture, AScriptedSessionStreamsAudioAndMapsEachMessageToAtMostOneEvent)
{
    auto client = makeClient();
    test::awaitWithin(client->appendAudioChunk(QByteArray("early"), 16000)); // before start: nothing to send to
    test::awaitWithin(client->commitAudioBuffer());
    start(*client, true);
    ASSERT_EQ(sessionRequests.size(), 1);
    EXPECT_EQ(sessionRequests[0].provider, QStringLiteral("deepgram"));
    EXPECT_EQ(sessionRequests[0].model, QStringLiteral("nova-3"));
    EXPECT_EQ(sessionRequests[0].language, QStringLiteral("en"));
    EXPECT_EQ(sessionRequests[0].enableSpeakerLabels, true);
    const auto connection = sockets.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->target, "/api/v1/transcribe/realtime/sessions/S1/ws");
    EXPECT_EQ(connection->request.rawHeader("X-Client-Secret"), "install-secret");
    EXPECT_EQ(connection->request.rawHeader("Authorization"), "Bearer session-token");

    // An empty chunk sends no frame. If it did, the first received frame below would be empty
    // instead of holding the four bytes.
    test::awaitWithin(client->appendAudioChunk(QByteArray(), 16000));
    test::awaitWithin(client->appendAudioChunk(QByteArray("\x01\x02\x03\x04", 4), 16000));
    test::awaitWithin(client->commitAudioBuffer());
    // The frames arrive through the event loop, so the test waits for both before it indexes into
    // the list.
    ASSERT_TRUE(test::waitUntil([&] { return connection->received.size() >= 2; }));
    EXPECT_TRUE(connection->received[0].binary);
    EXPECT_EQ(connection->received[0].data, QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_FALSE(connection->received[1].binary);
    EXPECT_EQ(connection->received[1].data, R"({"type":"commit"})");

    // A marker for messages that must yield nothing. It is never expected as a real event: rows
    // carrying it are left out of the expected list.
    const backendTestEvent::Event noEvent = backendTestEvent::Error{QStringLiteral("(none)")};
    const DirectSpeakerSegment segment{
        .speakerId = "S0", .speakerName = "Ann", .text = "hi", .startTime = 0, .endTime = 1.5, .confidence = 0.9};
    // Item ids, reasons and error messages are trimmed, but transcript text is not. Fields of the
    // wrong type fall back: "yes" as is_final gives false, "1006" as close_code gives 0, and 3 as
    // a completed text gives nullopt. An empty segment array stays an empty list, whereas one
    // incomplete segment makes the whole list nullopt. An empty transcript text is an event, a
    // missing one is not.
    const struct {
        QByteArray message;
        backendTestEvent::Event expected;
    } script[] = {
        {R"({"type":"transcript","item_id":" i1 ","text":"hello","is_final":true,"previous_item_id":"i0",
            "speaker_segments":[{"speaker_id":"S0","speaker_name":"Ann","text":"hi","start_time":0,"end_time":1.5,
            "confidence":0.9}]})",
            backendTestEvent::Transcript{"i1", "i0", "hello", true, QList<DirectSpeakerSegment>{segment}}},
        {R"({"type":"transcript","item_id":"i2","text":"","is_final":"yes","speaker_segments":[]})",
            backendTestEvent::Transcript{"i2", std::nullopt, "", false, QList<DirectSpeakerSegment>{}}},
        {R"({"type":"transcript","item_id":"i3","text":"x","speaker_segments":[{"speaker_id":"S0","text":"x",
            "start_time":0}]})",
            backendTestEvent::Transcript{"i3", std::nullopt, "x", false, std::nullopt}},
        {R"({"type":"transcript","item_id":"   ","text":"lost"})", noEvent},
        {R"({"type":"transcript","item_id":"i4"})", noEvent},
        {R"({"type":"delta","item_id":"i1","text_delta":" there"})", backendTestEvent::Delta{"i1", " there"}},
        {R"({"type":"delta","item_id":"i1","text_delta":""})", noEvent},
        {R"({"type":"committed"})", backendTestEvent::Committed{}},
        {R"({"type":"committed","item_id":"i5","previous_item_id":"i4"})", backendTestEvent::Committed{"i5", "i4"}},
        {R"({"type":"item_created","item_id":"i6"})", backendTestEvent::ItemCreated{"i6", std::nullopt}},
        {R"({"type":"item_created"})", noEvent},
        {R"({"type":"completed","item_id":"i6","text":" done "})", backendTestEvent::Completed{"i6", " done "}},
        {R"({"type":"completed","item_id":"i7","text":3})", backendTestEvent::Completed{"i7", std::nullopt}},
        {R"({"type":"socket_closed","close_code":"1006","reason":" gone "})",
            backendTestEvent::SocketClosed{0, "gone"}},
        {R"({"type":"socket_closed","close_code":4000})", backendTestEvent::SocketClosed{4000, std::nullopt}},
        {R"({"type":"error","message":" quota "})", backendTestEvent::Error{"quota"}},
        {R"({"type":"error","message":"  "})", noEvent},
        {R"({"type":"pong"})", noEvent},
        {R"({"type":"mystery","item_id":"i1"})", noEvent},
        {R"({"item_id":"i1","text":"no type"})", noEvent},
        {R"(["transcript"])", noEvent},
        {"not json", noEvent},
    };
    QList<backendTestEvent::Event> expected;
    for (const auto& step : script) {
        LoopbackWebSocketServer::sendText(*connection, step.message);
        if (!(step.expected == noEvent))
            expected.append(step.expected);
    }
    // A binary frame carrying JSON text counts like a text frame; the marker closes the script.
    LoopbackWebSocketServer::sendBinary(*connection, R"({"type":"error","message":"end of script"})");
    expected.append(backendTestEvent::Error{"end of script"});
    // Twelve of the 22 messages yield an event, so 13 are awaited with the marker. Messages keep
    // their order on the socket, so once the marker's event is there the earlier ones have been
    // handled. The wait accepts more than 13, and the full comparison then catches a surplus.
    ASSERT_TRUE(test::waitUntil([&] { return events.size() >= expected.size(); }));
    test::handlePostedEvents(3);
    EXPECT_EQ(events, expected);
    test::awaitWithin(client->stop());
}

TEST_F(BackendRealtimeFixture, AClosedSocketIsReportedOnceAndLaterSendsSayWhy)
{
    auto client = makeClient();
    start(*client);
    const auto connection = sockets.waitForConnection();
    ASSERT_TRUE(connection);
    LoopbackWebSocketServer::close(*connection, 4001, QStringLiteral(" expired "));
    ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
    // The server closes with " expired ", and the reason arrives trimmed.
    EXPECT_EQ(events[0], (backendTestEvent::Event{backendTestEvent::SocketClosed{4001, "expired"}}));

    // Sending on the closed socket does not throw. Each call reports an Error event before it
    // returns, which is why the count is checked without waiting: one close and two errors make
    // three.
    test::awaitWithin(client->appendAudioChunk(QByteArray("pcm"), 16000));
    test::awaitWithin(client->commitAudioBuffer());
    ASSERT_EQ(events.size(), 3);
    const auto* audioError = std::get_if<backendTestEvent::Error>(&events[1]);
    ASSERT_TRUE(audioError);
    EXPECT_TRUE(audioError->message.startsWith(QStringLiteral("Failed sending backend realtime audio chunk: ")));
    // The stored close code and trimmed reason are appended to the message. The text between
    // prefix and suffix is left open.
    EXPECT_TRUE(audioError->message.endsWith(QStringLiteral(" (websocket closeCode=4001, reason=expired)")))
        << audioError->message.toStdString();
    const auto* commitError = std::get_if<backendTestEvent::Error>(&events[2]);
    ASSERT_TRUE(commitError);
    EXPECT_TRUE(commitError->message.startsWith(QStringLiteral("Failed committing backend realtime audio buffer: ")));
    test::awaitWithin(client->stop());
    // After stop the same call is silent, so the count stays at three. The error belongs to a
    // socket that closed during a session, not to a stopped client.
    test::awaitWithin(client->appendAudioChunk(QByteArray("pcm"), 16000));
    EXPECT_EQ(events.size(), 3);
}

// Replacing a connection and stopping are both the client's own doing, so neither may show up as a
// SocketClosed event.
TEST_F(BackendRealtimeFixture, StartingAgainClosesTheOldSocketNormallyWithoutAnEvent)
{
    auto client = makeClient();
    start(*client);
    const auto first = sockets.waitForConnection(0);
    ASSERT_TRUE(first);
    start(*client);
    const auto second = sockets.waitForConnection(1);
    ASSERT_TRUE(second);
    // The second start asks for a new session instead of using the first answer again.
    EXPECT_EQ(sessionRequests.size(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return first->disconnected; }));
    // The socket object may already be gone once the connection is marked as disconnected. In that
    // case 1000 is put in its place and the check passes.
    EXPECT_EQ(first->socket ? int(first->socket->closeCode()) : 1000, 1000);
    // Stopping sends nothing before closing.
    test::awaitWithin(client->stop());
    ASSERT_TRUE(test::waitUntil([&] { return second->disconnected; }));
    EXPECT_TRUE(first->received.isEmpty());
    EXPECT_TRUE(second->received.isEmpty());
    test::handlePostedEvents(3);
    EXPECT_TRUE(events.isEmpty());
}

} // namespace
