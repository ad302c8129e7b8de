#include "dictation/DictationStreamingSessions.h"
#include "TestSupport.h"
#include "dictation/FakeLocalStreamingService.h"
#include "dictation/ScriptedRealtimeClient.h"
#include "localstreaming/LocalStreamingTranscription.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
namespace rtEvent = DirectRealtimeTranscriptionEvent;

namespace {

const QDateTime sessionsEpoch = QDateTime(QDate(2026, 4, 2), QTime(8, 30), Qt::UTC);

struct RealtimeSessionFixture {
    std::shared_ptr<test::ScriptedRealtimeClient> client = std::make_shared<test::ScriptedRealtimeClient>();
    QDateTime now = sessionsEpoch;
    DirectRealtimeDictationStreamingSession::AuthoritativeFinalizer finalizer;

    std::unique_ptr<DirectRealtimeDictationStreamingSession> make(bool labels = false)
    {
        auto coordinator = std::make_unique<DictationRealtimeStreamingCoordinator>(
            client, [] { return std::optional<QString>(QStringLiteral("key")); }, [] { return nullptr; },
            DictationRealtimeStreamingCoordinator::Options{.environment = QProcessEnvironment(),
                .now = [this] { return now; },
                .sleep = [this](std::chrono::milliseconds d) -> QCoro::Task<void> {
                    now = now.addMSecs(d.count());
                    QCoro::Task<void> turning = QCoro::sleepFor(0ms);
                    co_await std::move(turning);
                }});
        return std::make_unique<DirectRealtimeDictationStreamingSession>(
            std::move(coordinator), QStringLiteral("nova-3"), std::nullopt, labels, finalizer);
    }
    void startAndConnect(DirectRealtimeDictationStreamingSession& session)
    {
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(test::waitUntil([this] { return client->handler != nullptr; }));
        test::handlePostedEvents();
    }
};

} // namespace

TEST(DictationStreamingContractTest, EqualityOfSegmentsSnapshotsAndEvents)
{
    const QUuid id = QUuid::createUuid();
    const DictationStreamingSpeakerSegment base{
        id, QStringLiteral("0"), std::nullopt, QStringLiteral("café"), 0, 1, 0.5};
    struct Case {
        const char* name;
        DictationStreamingSpeakerSegment other;
        bool equal;
    };
    DictationStreamingSpeakerSegment decomposed = base;
    decomposed.text = QStringLiteral("cafe\u0301");
    DictationStreamingSpeakerSegment noConfidence = base;
    noConfidence.confidence.reset();
    DictationStreamingSpeakerSegment zeroConfidence = noConfidence;
    zeroConfidence.confidence = 0.0;
    DictationStreamingSpeakerSegment nan = base;
    nan.startTime = std::nan("");
    DictationStreamingSpeakerSegment noSpeaker = base;
    noSpeaker.speakerId.reset();
    DictationStreamingSpeakerSegment emptySpeaker = base;
    emptySpeaker.speakerId = QString();
    const QList<Case> cases = {
        {"same", base, true},
        {"decomposed text", decomposed, true},
        {"absent and present confidence", noConfidence, false},
        {"absent speaker and empty speaker", noSpeaker, false},
        {"empty speaker", emptySpeaker, false},
        {"other id",
            DictationStreamingSpeakerSegment{QUuid::createUuid(), base.speakerId, std::nullopt, "café", 0, 1, 0.5},
            false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base == c.other, c.equal) << c.name;
    EXPECT_FALSE(noConfidence == zeroConfidence);
    EXPECT_FALSE(nan == nan) << "a NaN time is never equal";

    const DictationStreamingTranscriptSnapshot absent{"Hello", "wor", false, std::nullopt};
    DictationStreamingTranscriptSnapshot empty = absent;
    empty.speakerSegments = QList<DictationStreamingSpeakerSegment>{};
    EXPECT_FALSE(absent == empty);
    DictationStreamingTranscriptSnapshot canonical{QStringLiteral("cafe\u0301"), "wor", false, std::nullopt};
    EXPECT_EQ((DictationStreamingTranscriptSnapshot{QStringLiteral("café"), "wor", false, std::nullopt}), canonical);

    EXPECT_EQ(DictationStreamingEvent::failed("x"), DictationStreamingEvent::failed("x"));
    EXPECT_FALSE(DictationStreamingEvent::failed("x") == DictationStreamingEvent::transcriptUpdated(absent));
}

TEST(DictationStreamingSessionsTest, DurationsAndJoinedTranscripts)
{
    EXPECT_EQ(streamingTranscriptionDurationMs(sessionsEpoch, sessionsEpoch), 1);
    EXPECT_EQ(streamingTranscriptionDurationMs(sessionsEpoch, sessionsEpoch.addSecs(3)), 1);
    EXPECT_EQ(streamingTranscriptionDurationMs(sessionsEpoch.addMSecs(1500), sessionsEpoch), 1500);
    EXPECT_EQ(streamingTranscriptionDurationMs(sessionsEpoch, std::nullopt), 1);
    EXPECT_EQ(joinedLiveTranscript("  Hello ", "\n wor "), "Hello wor");
    EXPECT_EQ(joinedLiveTranscript(" ", "wor"), "wor");
    EXPECT_EQ(joinedLiveTranscript(" ", "\n"), "");
}

// A segment without a speaker is the other side's: it takes the nearest labelled neighbour's speaker that is not
// the microphone's, before it first. Once it took "0", joining it to the first voice of the other side whoever
// spoke it.
TEST(DictationStreamingSessionsTest, TheLocalResultKeepsItsTextAndGivesABlankSpeakerItsNeighbours)
{
    EXPECT_FALSE(LocalOnDeviceDictationStreamingSession::finalizationResult(std::nullopt, sessionsEpoch).completedAt);
    LocalStreamingFinalizationResult local;
    local.completedAt = sessionsEpoch.addMSecs(1500);
    local.snapshot.fullText = QStringLiteral("  spoken words \n");
    local.snapshot.speakerSegments = QList<LocalStreamingSpeakerSegment>{
        {QUuid::createUuid(), QStringLiteral("  "), QStringLiteral("Ana"), "spoken", 0, 1, std::nullopt},
        {QUuid::createUuid(), std::nullopt, std::nullopt, "words", 1, 2, 0.7},
        {QUuid::createUuid(), QStringLiteral(" 2 "), QStringLiteral("Speaker 3"), "more", 2, 3, std::nullopt}};
    const auto result = LocalOnDeviceDictationStreamingSession::finalizationResult(local, sessionsEpoch);
    EXPECT_EQ(result.transcriptionDurationMs, 1500);
    EXPECT_EQ(result.authoritativeTranscript, "spoken words");
    ASSERT_TRUE(result.authoritativeResult.has_value());
    EXPECT_EQ(result.authoritativeResult->text, "spoken words");
    EXPECT_EQ(result.authoritativeResult->wordCount, 2);
    QStringList speakers;
    QStringList names;
    for (const DirectSpeakerSegment& segment : *result.authoritativeResult->speakerSegments) {
        speakers.append(segment.speakerId);
        names.append(segment.speakerName.value_or("-"));
    }
    // No speaker before them: they take the next one's, and its name where they have none.
    EXPECT_EQ(speakers, (QStringList{"2", "2", "2"}));
    EXPECT_EQ(names, (QStringList{"Ana", "Speaker 3", "Speaker 3"}));

    // The microphone stream's speaker, as its labeler names it.
    const QString me = localStreamingMicrophoneSpeakerId.toString();
    const struct {
        QStringList ids; // "" for none
        QStringList expected;
    } cases[] = {
        // The other side's second voice keeps its blank turn rather than lending it to the first.
        {{"0", "1", ""}, {"0", "1", "1"}},
        // The microphone's speaker lends no one its id.
        {{me, "", "0", me, "1", ""}, {me, "0", "0", me, "1", "1"}},
        {{me, "", me}, {me, "unknown", me}},
        {{"", ""}, {"unknown", "unknown"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids.join(",").toStdString());
        LocalStreamingFinalizationResult meeting;
        meeting.snapshot.fullText = QStringLiteral("words");
        meeting.snapshot.speakerSegments.emplace();
        for (const QString& id : c.ids)
            meeting.snapshot.speakerSegments->append({QUuid::createUuid(),
                id.isEmpty() ? std::nullopt : std::optional<QString>(id), std::nullopt, "words", 0, 1, std::nullopt});
        const auto resolved = LocalOnDeviceDictationStreamingSession::finalizationResult(meeting, sessionsEpoch);
        ASSERT_TRUE(resolved.authoritativeResult && resolved.authoritativeResult->speakerSegments);
        QStringList ids;
        for (const DirectSpeakerSegment& segment : *resolved.authoritativeResult->speakerSegments)
            ids.append(segment.speakerId);
        EXPECT_EQ(ids, c.expected);
    }

    local.snapshot.fullText = QStringLiteral("   ");
    const auto silent = LocalOnDeviceDictationStreamingSession::finalizationResult(local, std::nullopt);
    EXPECT_EQ(silent.transcriptionDurationMs, 1);
    EXPECT_FALSE(silent.authoritativeTranscript.has_value());
    EXPECT_FALSE(silent.authoritativeResult.has_value());
}

TEST(DictationStreamingSessionsTest, ALocalSessionStreamsThroughTheSharedCoordinatorAndAlwaysReturnsAResult)
{
    test::FakeLocalStreamingService single;
    test::FakeLocalStreamingService separated;
    DictationLocalStreamingCoordinator coordinator{single, separated, {}};
    auto session = std::make_shared<LocalOnDeviceDictationStreamingSession>(
        coordinator, LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false, QUuid::createUuid());
    QList<DictationStreamingEvent> events;
    session->onStreamingEvent = [&](const DictationStreamingEvent& e) { events.append(e); };
    ASSERT_TRUE(session->start());
    auto other = std::make_shared<LocalOnDeviceDictationStreamingSession>(
        coordinator, LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false, QUuid::createUuid());
    EXPECT_FALSE(other->start()) << "another session's start is refused";
    test::await(session->appendPCM16AudioChunk(QByteArray(640, '\1'), 16000, AudioRecordingFrameSource::mixed));
    test::await(session->appendPCM16AudioChunk(QByteArray(), 16000, AudioRecordingFrameSource::mixed));
    ASSERT_TRUE(test::waitUntil([&] { return coordinator.isStreamingServiceReady(); }));
    LocalStreamingTranscriptSnapshot snapshot;
    snapshot.pendingText = QStringLiteral("hi");
    single.send(LocalStreamingTranscriptionEvent::partial(snapshot));
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1; })) << "the refused session left the callbacks";
    const auto result = test::await(session->stop(sessionsEpoch));
    ASSERT_TRUE(result.has_value()) << "the service had no result: all four fields absent, but a result";
    EXPECT_FALSE(result->completedAt.has_value());
    EXPECT_EQ(single.sources, QList<LocalStreamingAudioSource>{LocalStreamingAudioSource::mixed});
    EXPECT_EQ(coordinator.onStreamingEvent, nullptr);
}

TEST(DictationStreamingSessionsTest, ARealtimeStopCommitsWaitsAndReturnsTheLiveTranscript)
{
    RealtimeSessionFixture f;
    auto session = f.make(true);
    f.startAndConnect(*session);
    test::await(session->appendPCM16AudioChunk(QByteArray(4000, '\2'), 16000, AudioRecordingFrameSource::microphone));
    f.client->play(rtEvent::Transcript{"A", std::nullopt, "Hello there", true,
        QList<DirectSpeakerSegment>{{.speakerId = "", .text = "Hello", .startTime = 0, .endTime = 1},
            {.speakerId = "1", .text = "there", .startTime = 30, .endTime = 31}}});
    // Audio after the final transcript is still pending: the stop commits it.
    test::await(session->appendPCM16AudioChunk(QByteArray(), 0, AudioRecordingFrameSource::microphone));
    test::await(session->appendPCM16AudioChunk(QByteArray(10, '\2'), 0, AudioRecordingFrameSource::microphone));
    EXPECT_EQ(session->capturedPCM16Audio().size(), 4010);
    EXPECT_EQ(session->capturedSampleRate(), 16000) << "a chunk without a rate keeps the last one";
    const QDateTime end = f.now.addMSecs(-1500);
    const auto result = test::await(session->stop(end));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->completedAt, sessionsEpoch);
    EXPECT_EQ(result->transcriptionDurationMs, 1500);
    EXPECT_EQ(result->authoritativeTranscript, "Hello there");
    QStringList speakers;
    for (const DirectSpeakerSegment& segment : *result->authoritativeResult->speakerSegments)
        speakers.append(segment.speakerId);
    EXPECT_EQ(speakers, (QStringList{"", "1"})) << "an empty id stays empty on this path";
    EXPECT_TRUE(f.client->calls.contains("commit after 4010 bytes"));
    EXPECT_TRUE(session->capturedPCM16Audio().isEmpty());
    EXPECT_FALSE(session->coordinator().isSessionActive());
}

TEST(DictationStreamingSessionsTest, RealtimeStopsWithoutAnEndWithoutTextOrWithAFinalizer)
{
    {
        SCOPED_TRACE("no recording end");
        RealtimeSessionFixture f;
        auto session = f.make();
        f.startAndConnect(*session);
        test::await(
            session->appendPCM16AudioChunk(QByteArray(100, '\1'), 16000, AudioRecordingFrameSource::microphone));
        const auto result = test::await(session->stop(std::nullopt));
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->completedAt || result->transcriptionDurationMs || result->authoritativeResult
            || result->authoritativeTranscript);
        EXPECT_TRUE(session->capturedPCM16Audio().isEmpty());
        EXPECT_TRUE(f.client->calls.filter("commit").isEmpty());
    }
    {
        SCOPED_TRACE("no text, and nothing completed in time");
        RealtimeSessionFixture f;
        auto session = f.make();
        f.startAndConnect(*session);
        const auto result = test::await(session->stop(sessionsEpoch));
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->completedAt.has_value());
        EXPECT_FALSE(result->authoritativeTranscript.has_value());
        EXPECT_GE(f.now, sessionsEpoch.addSecs(6));
    }
    struct Case {
        const char* name;
        std::function<QCoro::Task<QString>(QByteArray, int)> finalizer;
        QString expected;
    };
    const QList<Case> cases = {
        {"a finalizer's text wins",
            [](QByteArray audio, int rate) -> QCoro::Task<QString> {
                co_return QStringLiteral(" file of %1 bytes at %2 ").arg(audio.size()).arg(rate);
            },
            "file of 200 bytes at 16000"},
        {"blanks keep the live text", [](QByteArray, int) -> QCoro::Task<QString> { co_return QStringLiteral("  "); },
            "live words"},
        {"a failure keeps the live text",
            [](QByteArray, int) -> QCoro::Task<QString> {
                throw std::runtime_error("upload failed");
                co_return QString();
            },
            "live words"},
    };
    for (const Case& c : cases) {
        RealtimeSessionFixture f;
        f.finalizer = c.finalizer;
        auto session = f.make();
        f.startAndConnect(*session);
        test::await(
            session->appendPCM16AudioChunk(QByteArray(200, '\1'), 16000, AudioRecordingFrameSource::microphone));
        f.client->play(rtEvent::Delta{"A", "live words"});
        const auto result = test::await(session->stop(sessionsEpoch));
        EXPECT_EQ(result->authoritativeTranscript, c.expected) << c.name;
    }
}

TEST(DictationStreamingSessionsTest, PauseCancelAndTheCallbacksOfARealtimeSession)
{
    RealtimeSessionFixture f;
    auto session = f.make();
    session->pause();
    EXPECT_FALSE(session->coordinator().isPaused()) << "not active yet";
    QList<DictationStreamingEvent> events;
    session->onStreamingEvent = [&](const DictationStreamingEvent& e) { events.append(e); };
    f.startAndConnect(*session);
    session->pause();
    EXPECT_TRUE(session->coordinator().isPaused());
    session->resume();
    EXPECT_FALSE(session->coordinator().isPaused());
    f.client->play(rtEvent::Delta{"A", "hi"});
    EXPECT_EQ(events.size(), 1);
    test::await(session->appendPCM16AudioChunk(QByteArray(100, '\1'), 16000, AudioRecordingFrameSource::microphone));
    session->cancel();
    EXPECT_TRUE(session->capturedPCM16Audio().isEmpty());
    EXPECT_FALSE(session->coordinator().isSessionActive());
    f.client->play(rtEvent::Delta{"A", "more"});
    EXPECT_EQ(events.size(), 1);
}

TEST(RealtimeStreamingDebugAudioCaptureTest, SwitchFolderAndFileName)
{
    for (const auto& [value, on] : QList<std::pair<QString, bool>>{
             {" TRUE ", true}, {"yes", true}, {"1", true}, {"on", false}, {"0", false}, {"", false}}) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ORVIX_REALTIME_DUMP_SENT_AUDIO"), value);
        EXPECT_EQ(RealtimeStreamingDebugAudioCapture::isEnabled(environment), on) << value.toStdString();
    }
    EXPECT_FALSE(RealtimeStreamingDebugAudioCapture::isEnabled(QProcessEnvironment()));
    test::TempDir checkout;
    test::TempDir elsewhere;
    QFile lists(QDir(checkout.path()).filePath("CMakeLists.txt"));
    ASSERT_TRUE(lists.open(QIODevice::WriteOnly));
    lists.write("cmake_minimum_required(VERSION 3.25)\nproject(Orvix VERSION 0.1.0 LANGUAGES CXX)\n");
    lists.close();
    const RealtimeStreamingDebugAudioCapture::Locations inCheckout{checkout.path(), "/data"};
    const RealtimeStreamingDebugAudioCapture::Locations outside{elsewhere.path(), "/data"};
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ORVIX_REALTIME_DUMP_SENT_AUDIO_DIR"), QStringLiteral("   "));
    EXPECT_EQ(RealtimeStreamingDebugAudioCapture::resolveOutputDirectory(environment, inCheckout),
        QDir(checkout.path()).filePath("output/RealtimeStreamingDebug"));
    EXPECT_EQ(RealtimeStreamingDebugAudioCapture::resolveOutputDirectory(environment, outside),
        "/data/RealtimeStreamingDebug");
    environment.insert(QStringLiteral("ORVIX_REALTIME_DUMP_SENT_AUDIO_DIR"), QStringLiteral(" /tmp/dumps "));
    EXPECT_EQ(RealtimeStreamingDebugAudioCapture::resolveOutputDirectory(environment, outside), "/tmp/dumps");
    EXPECT_EQ(
        RealtimeStreamingDebugAudioCapture::makeFileName(QDateTime(QDate(2026, 12, 15), QTime(18, 25, 21, 7), Qt::UTC)),
        "RealtimeStreamingSentAudio_2026-12-15_18-25-21-007.wav");
}

TEST(RealtimeStreamingDebugAudioCaptureTest, TheWavFileHoldsTheCapturedBytesBehindACanonicalHeader)
{
    test::TempDir data;
    const QString folder = QDir(data.path()).filePath("nested/RealtimeStreamingDebug");
    RealtimeStreamingDebugAudioCapture capture(folder, "capture.wav");
    EXPECT_EQ(capture.persist(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing captured: no folder";
    capture.append(QByteArray(16000, '\3'), 24000);
    capture.append(QByteArray(), 8000);
    capture.append(QByteArray(16000, '\4'), 16000);
    const std::optional<QString> path = capture.persist();
    ASSERT_TRUE(path.has_value());
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 32044);
    const auto u32 = [&](int offset) { return qFromLittleEndian<quint32>(bytes.constData() + offset); };
    const auto u16 = [&](int offset) { return qFromLittleEndian<quint16>(bytes.constData() + offset); };
    EXPECT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(u32(4), 32036u);
    EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1);
    EXPECT_EQ(u16(22), 1);
    EXPECT_EQ(u32(24), 16000u) << "the rate of the last non-empty chunk";
    EXPECT_EQ(u32(28), 32000u);
    EXPECT_EQ(u16(32), 2);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(bytes.mid(36, 4), "data");
    EXPECT_EQ(u32(40), 32000u);
    EXPECT_EQ(bytes.mid(44, 16000), QByteArray(16000, '\3'));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "a folder of the user's own";
    EXPECT_EQ(capture.persist(), std::nullopt) << "the data was emptied";
}

TEST(RealtimeStreamingDebugAudioCaptureTest, AFolderThatCannotBeUsedKeepsTheCapture)
{
    test::TempDir data;
    const QString blocker = QDir(data.path()).filePath("file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    RealtimeStreamingDebugAudioCapture capture(QDir(blocker).filePath("sub"), "capture.wav");
    capture.append(QByteArray(10, '\1'), 16000);
    EXPECT_THROW(capture.persist(), RealtimeStreamingDebugAudioCaptureError);
    EXPECT_EQ(capture.pcm16Data().size(), 10);
    // A folder that belongs to another user (root's, when the tests run as someone else) is refused.
    if (QFileInfo(QStringLiteral("/")).ownerId() != QFileInfo(data.path()).ownerId()) {
        RealtimeStreamingDebugAudioCapture foreign(QStringLiteral("/"), "capture.wav");
        foreign.append(QByteArray(10, '\1'), 16000);
        EXPECT_THROW(foreign.persist(), RealtimeStreamingDebugAudioCaptureError);
    }
}
