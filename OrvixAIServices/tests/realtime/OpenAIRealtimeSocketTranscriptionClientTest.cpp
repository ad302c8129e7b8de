#include "realtime/OpenAIRealtimeSocketTranscriptionClient.h"

#include "AwaitWithin.h"
#include "LoopbackWebSocketServer.h"
#include "TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackWebSocketServer;
namespace oaEvent = DirectRealtimeTranscriptionEvent;

class OpenAIRealtimeSocketFixture : public ::testing::Test {
protected:
    OpenAIRealtimeSocketTranscriptionClient::Configuration configuration(QProcessEnvironment environment = {}) const
    {
        return {.realtimeURL = QUrl(server.url().toString() + QStringLiteral("/v1/realtime?intent=transcription")),
            .environment = std::move(environment)};
    }
    DirectRealtimeTranscriptionEventHandler recorder()
    {
        return [this](oaEvent::Event event) -> QCoro::Task<> {
            events.append(std::move(event));
            co_return;
        };
    }
    OpenAIRealtimeDebugFrameHandler frameRecorder()
    {
        return [this](OpenAIRealtimeDebugFrame frame) -> QCoro::Task<> {
            frames.append(std::move(frame));
            co_return;
        };
    }
    void startClient(OpenAIRealtimeSocketTranscriptionClient& client)
    {
        test::awaitWithin(client.start(QStringLiteral("sk-live"), QStringLiteral("openai/GPT-4o-Transcribe"),
            QStringLiteral("EN"), 16000, false, recorder()));
    }
    bool waitForEvents(qsizetype count)
    {
        return test::waitUntil([&] { return events.size() >= count; });
    }

    LoopbackWebSocketServer server;
    QList<oaEvent::Event> events;
    QList<OpenAIRealtimeDebugFrame> frames;
};

namespace {

QJsonObject openAISessionTurnDetection(const QJsonObject& update)
{
    return update.value("session").toObject().value("turn_detection").toObject();
}

} // namespace

TEST_F(OpenAIRealtimeSocketFixture, TheSessionUpdateCarriesTheModelLanguageAndVoiceActivitySettings)
{
    const struct {
        const char* threshold;
        const char* padding;
        const char* silence;
        const char* thresholdText; // as written in the JSON text
        qint64 expectedPadding;
        qint64 expectedSilence;
    } cases[] = {
        {nullptr, nullptr, nullptr, "0.45", 350, 900},
        {" 0.6 ", "-20", " 1200\n", "0.6", 0, 1200},
        {"abc", "12.5", "", "0.45", 350, 900},
        {"0.123", "+40", "0", "0.123", 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold ? c.threshold : "unset");
        QProcessEnvironment environment;
        if (c.threshold)
            environment.insert(QStringLiteral("ORVIX_REALTIME_VAD_THRESHOLD"), c.threshold);
        if (c.padding)
            environment.insert(QStringLiteral("ORVIX_REALTIME_VAD_PREFIX_PADDING_MS"), c.padding);
        if (c.silence)
            environment.insert(QStringLiteral("ORVIX_REALTIME_VAD_SILENCE_DURATION_MS"), c.silence);
        OpenAIRealtimeSocketTranscriptionClient client({}, configuration(environment));
        const QJsonObject update = client.sessionUpdate(QStringLiteral("whisper-1"), std::nullopt);
        const QByteArray text = QJsonDocument(update).toJson(QJsonDocument::Compact);
        EXPECT_TRUE(text.contains(QByteArray("\"threshold\":") + c.thresholdText + ",")) << text.toStdString();
        const QJsonObject turn = openAISessionTurnDetection(update);
        EXPECT_EQ(turn.value("prefix_padding_ms").toInteger(), c.expectedPadding);
        EXPECT_EQ(turn.value("silence_duration_ms").toInteger(), c.expectedSilence);
    }

    OpenAIRealtimeSocketTranscriptionClient client({}, configuration());
    EXPECT_EQ(QJsonDocument(client.sessionUpdate(QStringLiteral("whisper-1"), QStringLiteral("EN"))).object(),
        QJsonDocument::fromJson(R"({"type": "transcription_session.update", "session": {
            "input_audio_format": "pcm16",
            "input_audio_transcription": {"model": "whisper-1", "language": "EN"},
            "turn_detection": {"type": "server_vad", "threshold": 0.45, "prefix_padding_ms": 350,
                               "silence_duration_ms": 900},
            "input_audio_noise_reduction": {"type": "near_field"}}})")
            .object());
    EXPECT_FALSE(client.sessionUpdate(QStringLiteral("whisper-1"), QString())
                     .value("session")
                     .toObject()
                     .value("input_audio_transcription")
                     .toObject()
                     .contains("language"));

    for (const auto& [model, session] : {std::pair{"OpenAI/GPT-4o-Transcribe-Diarize ", "gpt-4o-transcribe"},
             std::pair{"gpt-4o-mini-transcribe-diarize-2025", "gpt-4o-mini-transcribe"},
             std::pair{"whisper-1", "whisper-1"}}) {
        const QJsonObject update = client.sessionUpdate(QString::fromUtf8(model), std::nullopt);
        EXPECT_EQ(update.value("session").toObject().value("input_audio_transcription").toObject().value("model"),
            QJsonValue(QString::fromUtf8(session)));
    }
}

TEST_F(OpenAIRealtimeSocketFixture, AScriptedSessionSendsAudioAndMapsOpenAIsEventsWithTheirFrames)
{
    OpenAIRealtimeSocketTranscriptionClient client(frameRecorder(), configuration());
    test::awaitWithin(client.appendAudioChunk(QByteArray("early"), 16000)); // before start: nothing is sent
    test::awaitWithin(client.commitAudioBuffer());
    EXPECT_TRUE(frames.isEmpty());

    startClient(client);
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->target, "/v1/realtime?intent=transcription");
    EXPECT_EQ(connection->request.rawHeader("Authorization"), "Bearer sk-live");
    EXPECT_EQ(connection->request.rawHeader("OpenAI-Beta"), "realtime=v1");
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].type, u"transcription_session.update");
    EXPECT_EQ(frames[0].direction, OpenAIRealtimeDebugFrame::Direction::outbound);

    const QByteArray pcm(3200, '\x05');
    test::awaitWithin(client.appendAudioChunk(pcm, 16000));
    test::awaitWithin(client.appendAudioChunk(QByteArray(), 16000));
    test::awaitWithin(client.commitAudioBuffer());
    ASSERT_TRUE(test::waitUntil([&] { return connection->received.size() >= 3; }));
    const QList<QByteArray> texts = connection->texts();
    EXPECT_EQ(frames[0].rawText, QString::fromUtf8(texts[0]));
    EXPECT_EQ(QJsonDocument::fromJson(texts[0]).object().value("session").toObject().value("input_audio_transcription"),
        QJsonDocument::fromJson(R"({"model": "gpt-4o-transcribe", "language": "EN"})").object());
    const QJsonObject append = QJsonDocument::fromJson(texts[1]).object();
    EXPECT_EQ(append.value("type"), QJsonValue("input_audio_buffer.append"));
    EXPECT_EQ(QByteArray::fromBase64(append.value("audio").toString().toLatin1()), pcm);
    EXPECT_EQ(texts[2], R"({"type":"input_audio_buffer.commit"})");
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[1].audioByteCount, 3200);
    EXPECT_FALSE(frames[1].rawText);
    EXPECT_EQ(frames[2].type, u"input_audio_buffer.commit");

    frames.clear();
    for (const char* message : {
             R"({"type": "input_audio_buffer.committed", "item_id": "item_2", "previous_item_id": "item_1"})",
             R"({"type": "conversation.item.created", "previous_item_id": "item_1", "item": {"id": "item_2"}})",
             R"({"type": "conversation.item.input_audio_transcription.delta", "item_id": "item_2", "delta": " Hel"})",
             R"({"type": "conversation.item.input_audio_transcription.delta", "item_id": "item_2", "delta": ""})",
             R"({"type": "conversation.item.input_audio_transcription.completed", "item_id": "item_2",
                 "transcript": null, "text": "Hello"})",
             R"({"type": "conversation.item.input_audio_transcription.completed", "item_id": "item_3"})",
             R"({"type": "session.updated", "session": {}})",
             "not json",
             R"({"type": "error", "error": {"code": "c1", "message": "m1"}})",
             R"({"type": "error", "error": {"code": 5, "message": "m1"}})",
             R"({"type": "error", "message": "top"})",
             R"({"type": "error"})",
         })
        LoopbackWebSocketServer::sendText(*connection, message);
    const QList<oaEvent::Event> expected{
        oaEvent::Committed{QStringLiteral("item_2"), QStringLiteral("item_1")},
        oaEvent::ItemCreated{QStringLiteral("item_2"), QStringLiteral("item_1")},
        oaEvent::Delta{QStringLiteral("item_2"), QStringLiteral(" Hel")},
        oaEvent::Completed{QStringLiteral("item_2"), QStringLiteral("Hello")},
        oaEvent::Completed{QStringLiteral("item_3"), std::nullopt},
        oaEvent::Error{QStringLiteral("c1: m1")},
        oaEvent::Error{QStringLiteral("m1")},
        oaEvent::Error{QStringLiteral("top")},
        oaEvent::Error{QStringLiteral("Unknown realtime transcription error")},
    };
    ASSERT_TRUE(waitForEvents(expected.size()));
    EXPECT_EQ(events, expected);
    ASSERT_EQ(frames.size(), 12); // every message, the silent ones included
    EXPECT_EQ(frames[1].itemID, u"item_2");
    EXPECT_EQ(frames[3].delta, u"");
    EXPECT_EQ(frames[4].transcript, u"Hello");
    EXPECT_EQ(frames[7].type, u"unparsed");
    EXPECT_EQ(frames[7].rawText, u"not json");
    EXPECT_EQ(frames[7].direction, OpenAIRealtimeDebugFrame::Direction::inbound);
    test::awaitWithin(client.stop());
}

TEST_F(OpenAIRealtimeSocketFixture, AServersCloseIsReportedOnceAndStopClosesNormally)
{
    OpenAIRealtimeSocketTranscriptionClient client({}, configuration());
    startClient(client);
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    LoopbackWebSocketServer::close(*connection, 4001, QStringLiteral("session expired"));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events[0], oaEvent::Event(oaEvent::SocketClosed{4001, QStringLiteral("session expired")}));
    test::awaitWithin(client.appendAudioChunk(QByteArray(320, '\x02'), 16000));
    test::awaitWithin(client.commitAudioBuffer());
    ASSERT_EQ(events.size(), 3);
    const auto* audioError = std::get_if<oaEvent::Error>(&events[1]);
    const auto* commitError = std::get_if<oaEvent::Error>(&events[2]);
    ASSERT_TRUE(audioError && commitError);
    EXPECT_TRUE(audioError->message.startsWith(u"Failed sending audio chunk: "));
    EXPECT_TRUE(audioError->message.endsWith(u"(websocket closeCode=4001, reason=session expired)"));
    EXPECT_TRUE(commitError->message.startsWith(u"Failed committing audio buffer: "));

    // A new session on the same client; stop closes it with 1000 and nothing is reported after.
    events.clear();
    startClient(client);
    const auto second = server.waitForConnection(1);
    ASSERT_TRUE(second);
    ASSERT_TRUE(test::waitUntil([&] { return !second->received.isEmpty(); }));
    test::awaitWithin(client.stop());
    ASSERT_TRUE(test::waitUntil([&] { return second->disconnected; }));
    EXPECT_EQ(second->texts().size(), 1); // the session update only
    test::awaitWithin(client.appendAudioChunk(QByteArray("late"), 16000));
    test::handlePostedEvents();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(OpenAIRealtimeSocketFixture, ADroppedConnectionIsAReceiveFailureAndAnUnreachableServerFailsTheStart)
{
    OpenAIRealtimeSocketTranscriptionClient client({}, configuration());
    startClient(client);
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    LoopbackWebSocketServer::drop(*connection);
    ASSERT_TRUE(waitForEvents(1));
    const auto* error = std::get_if<oaEvent::Error>(&events[0]);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.startsWith(u"Realtime websocket receive failed: "));
    test::awaitWithin(client.stop());

    OpenAIRealtimeSocketTranscriptionClient invalid(
        {}, {.realtimeURL = QUrl(QStringLiteral("no host")), .environment = {}});
    try {
        startClient(invalid);
        ADD_FAILURE() << "started";
    } catch (const RealtimeSocketClientError& failure) {
        EXPECT_EQ(failure.kind, RealtimeSocketClientError::invalidURL);
    }
}
