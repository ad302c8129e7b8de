// A live dictation with the user's OpenAI key through the whole application: the virtual microphone hears spoken
// words, the recorder streams them to the realtime socket (a scripted one on loopback), the provider's live text
// shows in the preview while the user speaks, and at the stop the streamed transcript is what arrives in another
// application's field; the transcription endpoint is never asked. Runs in a desktop session of its own (see the
// test "RealtimeDictationEndToEndTest.InAPrivateDesktop").
#include "app/DictationEndToEndFixture.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "modes/TranscriptionMode.h"
#include "transcripts/Transcript.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::LoopbackWebSocketServer;
using orvix::test::waitUntil;

namespace {

QByteArray realtimeEvent(const QJsonObject& event)
{
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

QByteArray realtimeDelta(const char* itemId, const char* delta)
{
    return realtimeEvent({{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", itemId},
        {"content_index", 0}, {"delta", delta}});
}

QByteArray realtimeCompleted(const char* itemId, const char* transcript)
{
    return realtimeEvent({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", itemId},
        {"content_index", 0}, {"transcript", transcript}});
}

QByteArray realtimeCommitted(const char* itemId, const QJsonValue& previousItemId)
{
    return realtimeEvent(
        {{"type", "input_audio_buffer.committed"}, {"item_id", itemId}, {"previous_item_id", previousItemId}});
}

// The provider's side of the exchange, as OpenAI's voice detection would have it: once half a second of audio has
// come, it cuts a first turn and streams its words; the stop's commit closes a second turn, and both transcripts
// complete.
struct ScriptedRealtimeProvider {
    std::shared_ptr<LoopbackWebSocketServer::Connection> connection;
    bool liveTextSent = false;
    bool finalTextSent = false;

    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> result;
        for (const QByteArray& text : connection->texts())
            result.append(QJsonDocument::fromJson(text).object());
        return result;
    }
    QByteArray audio() const
    {
        QByteArray result;
        for (const QJsonObject& message : messages()) {
            if (message.value("type").toString() == u"input_audio_buffer.append")
                result.append(QByteArray::fromBase64(message.value("audio").toString().toLatin1()));
        }
        return result;
    }
    // Runs after every message the client sends, once the server has recorded it.
    void answer()
    {
        qsizetype appends = 0;
        bool committed = false;
        for (const QJsonObject& message : messages()) {
            const QString type = message.value("type").toString();
            if (type == u"input_audio_buffer.append")
                ++appends;
            committed = committed || type == u"input_audio_buffer.commit";
        }
        if (!liveTextSent && appends >= 5) {
            liveTextSent = true;
            for (const QByteArray& event : {realtimeCommitted("item_a", QJsonValue::Null),
                     realtimeDelta("item_a", "Hello"), realtimeDelta("item_a", " from the")})
                LoopbackWebSocketServer::sendText(*connection, event);
        }
        if (!finalTextSent && committed) {
            finalTextSent = true;
            for (const QByteArray& event : {realtimeCommitted("item_b", "item_a"),
                     realtimeCompleted("item_a", "Hello from the realtime provider."),
                     realtimeCompleted("item_b", "It streamed every word.")})
                LoopbackWebSocketServer::sendText(*connection, event);
        }
    }
};

} // namespace

TEST(RealtimeDictationEndToEndTest, LiveTextShowsInThePreviewAndTheStreamedTranscriptIsPastedWithNoBatchRequest)
{
    if (!test::inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (RealtimeDictationEndToEndTest.InAPrivateDesktop)";
    test::enableAssistiveAccess();
    EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    ASSERT_TRUE(f.keys.isAvailable()) << "XTest is missing";
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("hello from the realtime provider"));
    ASSERT_FALSE(dictation.isEmpty());
    f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{200, R"({"text": "from the transcription endpoint"})"};
    });
    f.makeApp();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    ASSERT_TRUE(f.target.start());

    ModelConfig realtime;
    realtime.modelId = QStringLiteral("whisper-1");
    realtime.providerId = QStringLiteral("openai");
    realtime.accessTypeRaw = QStringLiteral("direct");
    auto mode = TranscriptionMode::make(
        {.name = QStringLiteral("Realtime"), .sttModelConfig = realtime, .enableStreaming = true});
    f.storeFile.mainContext().insert(mode);
    f.storeFile.mainContext().save();
    f.orchestrator().setActiveTranscriptionMode(mode, true);

    // What the preview showed while the dictation was still recording.
    DictationPreviewWindowManager* preview = f.app->previewDisplay();
    QString liveText;
    bool previewWindowShown = false;
    QObject::connect(preview, &DictationPreviewWindowManager::previewChanged, f.app.get(), [&] {
        if (f.orchestrator().state() != DictationState::recording || preview->previewText().isEmpty())
            return;
        liveText = preview->previewText();
        previewWindowShown = previewWindowShown || preview->isWindowVisible();
    });

    ScriptedRealtimeProvider provider;
    const auto start = [&] {
        f.openLink(QStringLiteral("orvix://dictation/start"));
        provider.connection = f.realtime.waitForConnection();
        if (!provider.connection)
            return false;
        QObject::connect(provider.connection->socket.data(), &QWebSocket::textMessageReceived, f.app.get(),
            [&provider] { provider.answer(); });
        return true;
    };
    // The user stops once the words have shown.
    const auto stop = [&] {
        if (!waitUntil([&] { return liveText == "Hello from the"; }))
            return false;
        return f.openLink(QStringLiteral("orvix://dictation/stop"));
    };
    const std::shared_ptr<Transcript> transcript = f.dictate(dictation, start, stop);
    ASSERT_TRUE(transcript) << "live text: " << liveText.toStdString();

    EXPECT_EQ(liveText, "Hello from the") << "the provider's words while the user spoke";
    EXPECT_TRUE(previewWindowShown);
    EXPECT_EQ(transcript->finalText(), "Hello from the realtime provider. It streamed every word.");
    EXPECT_TRUE(f.target.waitForText("fixtureHello from the realtime provider. It streamed every word."))
        << f.target.text.toStdString();
    ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's clipboard"; }));
    EXPECT_TRUE(f.provider.requests().isEmpty()) << "no batch transcription";
    f.expectSaved(transcript);
    EXPECT_FALSE(preview->isSessionActive());

    // What went over the socket: the user's key, the model, the recorded audio, and the stop's final commit.
    ASSERT_EQ(f.realtime.connections().size(), 1);
    EXPECT_EQ(provider.connection->target, "/v1/realtime?intent=transcription");
    EXPECT_EQ(provider.connection->request.rawHeader("Authorization"), "Bearer sk-test");
    const QList<QJsonObject> sent = provider.messages();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first().value("type").toString(), "transcription_session.update");
    EXPECT_EQ(sent.first()["session"]["input_audio_transcription"]["model"].toString(), "whisper-1");
    EXPECT_EQ(sent.last().value("type").toString(), "input_audio_buffer.commit");
    EXPECT_GE(provider.audio().size(), 2 * 16000) << "at least a second of audio was streamed";
}
