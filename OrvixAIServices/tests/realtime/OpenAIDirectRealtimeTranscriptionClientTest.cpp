/*
 * Checks that the OpenAI client is a facade that picks an inner client at start and passes later
 * calls on to it. With speaker labels it uses a client from a replaceable factory, and without
 * them a realtime socket client. The fixture supplies a factory whose scripted clients write their
 * calls into one shared log, so the order of creation, calls and stops can be compared as a list.
 * Socket sessions run against a loopback server and are observed through its frames and through
 * recorded debug frames. A client exists between a successful start and the next stop, and calls
 * outside that span do nothing.
 */
#include "realtime/OpenAIDirectRealtimeTranscriptionClient.h"

#include "speechtotext/OpenAICommittedStreamingTranscriptionClient.h"

#include "AwaitWithin.h"
#include "LoopbackWebSocketServer.h"
#include "TestSupport.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackWebSocketServer;

namespace {

// An inner client that writes every call it gets into a log the test shares.
class ScriptedRealtimeClient : public DirectRealtimeTranscriptionClient {
public:
    // The log is shared, so its entries remain readable after the facade has destroyed this
    // client.
    ScriptedRealtimeClient(QString name, std::shared_ptr<QStringList> log, bool failStart)
        : m_name(std::move(name))
        , m_log(std::move(log))
        , m_failStart(failStart)
    {
    }
    // Writes the arguments in order, with "-" for a missing language and 1 or 0 for the flags. For
    // example, "labels2.start sk whisper-1 - 16000 1 1" has no language, labels on and a handler
    // set.
    QCoro::Task<> start(QString apiKey, QString model, std::optional<QString> language, int sampleRate,
        bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler) override
    {
        m_log->append(QStringLiteral("%1.start %2 %3 %4 %5 %6 %7")
                          .arg(m_name, apiKey, model, language.value_or(QStringLiteral("-")))
                          .arg(sampleRate)
                          .arg(enableSpeakerLabels)
                          .arg(bool(eventHandler)));
        // Throws after logging, so that a failed start still leaves its entry. As this is a
        // coroutine, the caller sees the exception when it awaits the task.
        if (m_failStart)
            throw DirectTranscriptionError(DirectTranscriptionError::Kind::invalidResponse);
        m_handler = std::move(eventHandler);
        co_return;
    }
    QCoro::Task<> appendAudioChunk(QByteArray audio, int sampleRate) override
    {
        m_log->append(QStringLiteral("%1.append %2 %3").arg(m_name).arg(audio.size()).arg(sampleRate));
        co_return;
    }
    QCoro::Task<> commitAudioBuffer() override
    {
        m_log->append(m_name + QStringLiteral(".commit"));
        co_return;
    }
    QCoro::Task<> stop() override
    {
        // Stopping takes a turn of the event loop, so that a caller that did not wait would be seen.
        const std::chrono::milliseconds noDelay(0);
        QCoro::Task<> turning = QCoro::sleepFor(noDelay);
        co_await std::move(turning);
        m_handler = nullptr;
        // Written after the wait, so the place of this entry in the log shows when stop really
        // ended, not when it was called.
        m_log->append(m_name + QStringLiteral(".stopped"));
    }

private:
    QString m_name;
    std::shared_ptr<QStringList> m_log;
    bool m_failStart;
    DirectRealtimeTranscriptionEventHandler m_handler;
};

} // namespace

class OpenAIRealtimeFacadeFixture : public ::testing::Test {
protected:
    OpenAIDirectRealtimeTranscriptionClient::Configuration configuration(bool failStart = false)
    {
        OpenAIDirectRealtimeTranscriptionClient::Configuration c;
        c.socket.realtimeURL = QUrl(server.url().toString() + QStringLiteral("/v1/realtime?intent=transcription"));
        // An empty process environment keeps variables of the machine running the tests out of the
        // socket's configuration.
        c.socket.environment = QProcessEnvironment();
        // Names the clients labels1, labels2 and so on, and logs each creation before the client
        // can log anything. The lambda captures the fixture, so a facade using it must not outlive
        // the fixture.
        c.makeSpeakerLabelClient = [this, failStart]() -> std::unique_ptr<DirectRealtimeTranscriptionClient> {
            const QString name = QStringLiteral("labels%1").arg(++made);
            log->append(QStringLiteral("made ") + name);
            return std::make_unique<ScriptedRealtimeClient>(name, log, failStart);
        };
        return c;
    }
    // Collects the debug frames in the order they are reported; the handler writes into the
    // fixture's list.
    OpenAIRealtimeDebugFrameHandler frameRecorder()
    {
        return [this](OpenAIRealtimeDebugFrame frame) -> QCoro::Task<> {
            frames.append(std::move(frame));
            co_return;
        };
    }
    static DirectRealtimeTranscriptionEventHandler ignoring()
    {
        return [](DirectRealtimeTranscriptionEvent::Event) -> QCoro::Task<> { co_return; };
    }

    LoopbackWebSocketServer server;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    QList<OpenAIRealtimeDebugFrame> frames;
    // Counts the factory calls and numbers the client names.
    int made = 0;
};

TEST_F(OpenAIRealtimeFacadeFixture, SpeakerLabelsChooseCommittedUploadsAndEveryCallPassesThrough)
{
    OpenAIDirectRealtimeTranscriptionClient facade(frameRecorder(), configuration());
    // Nothing to pass on before a start.
    test::awaitWithin(facade.appendAudioChunk(QByteArray(10, 'a'), 16000));
    test::awaitWithin(facade.commitAudioBuffer());
    test::awaitWithin(facade.stop());
    EXPECT_TRUE(log->isEmpty());

    test::awaitWithin(facade.start(
        QStringLiteral("sk"), QStringLiteral("gpt-4o-transcribe"), QStringLiteral("de"), 24000, true, ignoring()));
    // 320 bytes at 24000 must reach the inner client with both numbers unchanged.
    test::awaitWithin(facade.appendAudioChunk(QByteArray(320, 'a'), 24000));
    test::awaitWithin(facade.commitAudioBuffer());
    // A second start runs the first client's stop to its end before the next client is made.
    test::awaitWithin(
        facade.start(QStringLiteral("sk"), QStringLiteral("whisper-1"), std::nullopt, 16000, true, ignoring()));
    test::awaitWithin(facade.stop());
    // The first stop has already released the client, so this one adds no entry.
    test::awaitWithin(facade.stop());
    // "labels1.stopped" has to stand before "made labels2". If the second start did not wait for
    // the first client's stop, the delayed entry would come later.
    EXPECT_EQ(*log,
        (QStringList{"made labels1", "labels1.start sk gpt-4o-transcribe de 24000 1 1", "labels1.append 320 24000",
            "labels1.commit", "labels1.stopped", "made labels2", "labels2.start sk whisper-1 - 16000 1 1",
            "labels2.stopped"}));
    // The debug handler was given to the facade, but a session with speaker labels reports no
    // frames to it.
    EXPECT_TRUE(frames.isEmpty());
    EXPECT_FALSE(facade.activeClient());
}

TEST_F(OpenAIRealtimeFacadeFixture, WithoutSpeakerLabelsTheSocketGetsTheDebugFrames)
{
    OpenAIDirectRealtimeTranscriptionClient facade(frameRecorder(), configuration());
    test::awaitWithin(facade.start(
        QStringLiteral("sk"), QStringLiteral("gpt-4o-transcribe"), std::nullopt, 16000, false, ignoring()));
    EXPECT_TRUE(dynamic_cast<OpenAIRealtimeSocketTranscriptionClient*>(facade.activeClient()));
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    test::awaitWithin(facade.appendAudioChunk(QByteArray(320, 'a'), 16000));
    // Two frames are needed because one goes out ahead of the audio. The append is therefore at
    // index 1 of the debug frames checked below.
    ASSERT_TRUE(test::waitUntil([&] { return connection->received.size() >= 2; }));
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1].type, u"input_audio_buffer.append");
    test::awaitWithin(facade.stop());
    ASSERT_TRUE(test::waitUntil([&] { return connection->disconnected; }));
    // An empty log shows that the factory was not called for a session without labels.
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(OpenAIRealtimeFacadeFixture, AFailedStartLeavesNoClient)
{
    OpenAIDirectRealtimeTranscriptionClient facade({}, configuration(true));
    EXPECT_THROW(test::awaitWithin(facade.start(
                     QStringLiteral("sk"), QStringLiteral("gpt-4o-transcribe"), std::nullopt, 16000, true, ignoring())),
        DirectTranscriptionError);
    // The inner client is dropped when its start throws, so the append and stop that follow have
    // nothing to reach and add nothing to the log.
    EXPECT_FALSE(facade.activeClient());
    test::awaitWithin(facade.appendAudioChunk(QByteArray(10, 'a'), 16000));
    test::awaitWithin(facade.stop());
    EXPECT_EQ(log->size(), 2); // made and started, nothing after

    // By default a labelled session uploads each commit.
    OpenAIDirectRealtimeTranscriptionClient::Configuration bare = configuration();
    // A null factory makes the facade fall back to its own choice for labelled sessions, the
    // committed upload client.
    bare.makeSpeakerLabelClient = nullptr;
    OpenAIDirectRealtimeTranscriptionClient labelled({}, bare);
    test::awaitWithin(labelled.start(
        QStringLiteral("sk"), QStringLiteral("gpt-4o-transcribe"), std::nullopt, 16000, true, ignoring()));
    EXPECT_TRUE(dynamic_cast<OpenAICommittedStreamingTranscriptionClient*>(labelled.activeClient()));
    test::awaitWithin(labelled.stop());
    EXPECT_FALSE(labelled.activeClient());
}
