// One realtime dictation session through a real provider client on a loopback WebSocket server: spoken words
// (espeak-ng) go out as 100 ms chunks in order, the server's scripted transcripts come back, the preview shows
// the live text, and the stop's final commit brings the final transcript.
#include "LoopbackWebSocketServer.h"
#include "SpokenAudio.h"
#include "TestSupport.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationStreamingSessions.h"
#include "realtime/DeepgramDirectRealtimeTranscriptionClient.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackWebSocketServer;

namespace {

// The transcript goes into the JSON as it stands, with no escaping, so a quote or backslash in it
// would break the message. Both placeholders are filled by one arg call, so a "%1" inside the
// transcript would not be replaced in turn.
QByteArray loopbackResult(const char* transcript, bool isFinal)
{
    return QStringLiteral(R"({"type": "Results", "is_final": %1, "channel": {"alternatives": [
        {"transcript": "%2", "words": []}]}})")
        .arg(isFinal ? QStringLiteral("true") : QStringLiteral("false"), QString::fromUtf8(transcript))
        .toUtf8();
}

// The spoken sentence as the recorder delivers it: 16 kHz mono signed 16-bit samples.
QByteArray spokenPCM(const test::TempDir& dir, const QString& sentence)
{
    const QString speech = dir.filePath("speech.wav");
    const QString raw = dir.filePath("speech.raw");
    // The raw output has no header, so the file's bytes are the samples themselves. If either tool
    // fails, the result is empty, as it is when the file cannot be opened, and the caller's size
    // check stops the test.
    if (!test::runSoundTool("espeak-ng", {"-v", "en-us", "-s", "160", "-w", speech, sentence})
        || !test::runSoundTool(
            "sox", {"-R", speech, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw}))
        return {};
    QFile file(raw);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(RealtimeDictationLoopbackTest, SpokenChunksGoOutInOrderAndTheScriptedTranscriptsReachThePreviewAndTheResult)
{
    test::TempDir dir;
    const QByteArray pcm = spokenPCM(dir, QStringLiteral("hello world from the loopback server"));
    // At 32000 bytes a second this asks for more than half a second of speech, enough for several
    // 3200-byte chunks.
    ASSERT_GT(pcm.size(), 16000) << "espeak-ng and sox make the speech";
    LoopbackWebSocketServer server;
    DeepgramDirectRealtimeTranscriptionClient::Configuration configuration;
    configuration.listenURL = QUrl(server.url().toString() + QStringLiteral("/v1/listen"));
    // An empty environment, so that variables set on the machine running the test are not passed
    // to the client.
    configuration.environment = QProcessEnvironment();
    // Far longer than the test runs, so no periodic keep-alive falls among the frames checked
    // below.
    configuration.keepAlivePeriod = std::chrono::hours(1);
    auto client = std::make_shared<DeepgramDirectRealtimeTranscriptionClient>(configuration);
    auto coordinator = std::make_unique<DictationRealtimeStreamingCoordinator>(
        client, [] { return std::optional<QString>(QStringLiteral("dg-loopback-key")); }, [] { return nullptr; },
        DictationRealtimeStreamingCoordinator::Options{.environment = QProcessEnvironment()});
    DirectRealtimeDictationStreamingSession session(
        std::move(coordinator), QStringLiteral("nova-3"), QStringLiteral("en"), false, nullptr);
    DictationPreviewWindowManager preview{DictationPreviewWindowManager::Options{}};
    preview.configureHostedWindowActions([](OrvixWindow) {}, [](OrvixWindow) {});
    int failures = 0;
    // Set before the start, so that an early event is not missed. An event without a snapshot
    // counts as a failure.
    session.onStreamingEvent = [&](const DictationStreamingEvent& event) {
        if (const auto* snapshot = event.snapshot())
            preview.displayTranscriptSnapshot(*snapshot);
        else
            ++failures;
    };
    ASSERT_TRUE(session.start());
    preview.beginSession(false);
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->request.rawHeader("Authorization"), "Token dg-loopback-key");

    // The recorder's frames: 1/30 s each, so that chunks straddle them.
    constexpr qsizetype frameBytes = 1066;
    // A frame is 533 whole samples. Three frames make 3198 bytes, so the first 3200-byte chunk
    // ends two bytes into the fourth. Each append is awaited before the next, and the last frame
    // may be shorter.
    for (qsizetype offset = 0; offset < pcm.size(); offset += frameBytes)
        test::await(
            session.appendPCM16AudioChunk(pcm.mid(offset, frameBytes), 16000, AudioRecordingFrameSource::microphone));
    LoopbackWebSocketServer::sendText(*connection, loopbackResult("hello world", false));
    ASSERT_TRUE(test::waitUntil([&] { return preview.previewText() == "hello world"; }));

    const QDateTime recordingEndedAt = QDateTime::currentDateTimeUtc();
    // Not awaited yet: the final transcript is sent only further down, once the commit has been
    // seen.
    QCoro::Task<std::optional<DictationStreamingFinalizationResult>> stopping = session.stop(recordingEndedAt);
    ASSERT_TRUE(test::waitUntil([&] { return connection->texts().contains(R"({"type":"Finalize"})"); }))
        << "the final commit asks the provider to finish";
    LoopbackWebSocketServer::sendText(*connection, loopbackResult("Hello world from the loopback server.", true));
    const auto result = test::await(std::move(stopping));

    QByteArray received;
    qsizetype binaryFrames = 0;
    for (const LoopbackWebSocketServer::Frame& frame : connection->received) {
        // Audio travels in binary frames; control messages such as the Finalize are text and would
        // spoil the comparison.
        if (!frame.binary)
            continue;
        received.append(frame.data);
        ++binaryFrames;
    }
    EXPECT_EQ(received, pcm) << "every byte, in order";
    // Division rounded up, 3200 bytes being 1600 samples: 70000 bytes give 21 full chunks and one
    // of 2800, so 22, while 64000 give exactly 20.
    EXPECT_EQ(binaryFrames, (pcm.size() + 3199) / 3200) << "100 ms chunks and the rest";
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->authoritativeTranscript, "Hello world from the loopback server.");
    ASSERT_TRUE(result->completedAt.has_value());
    EXPECT_GE(*result->completedAt, recordingEndedAt);
    // A missing duration becomes 0 and fails here too.
    EXPECT_GE(result->transcriptionDurationMs.value_or(0), 1);
    EXPECT_EQ(failures, 0);
    // The final text must replace the interim "hello world", not follow it.
    ASSERT_TRUE(test::waitUntil([&] { return preview.previewText() == "Hello world from the loopback server."; }));
}
