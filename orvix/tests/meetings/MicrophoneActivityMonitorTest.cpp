#include "meetings/MicrophoneActivityMonitor.h"

#include "MicrophoneUsage.h"
#include "PulseAudioCaptureUnit.h"
#include "PulseAudioMicrophoneUsage.h"
#include "PulseAudioTestServer.h"
#include "TestSupport.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

QList<bool> publishedMicrophoneValues(const QSignalSpy& spy)
{
    QList<bool> values;
    for (const QList<QVariant>& arguments : spy)
        values.append(arguments.at(0).toBool());
    return values;
}

// A recording client of the test server, reading one source into a file until it is stopped.
struct MicrophoneRecordingClient {
    QProcess process;

    MicrophoneRecordingClient(test::PulseAudioTestServer& server, const QString& source, const QString& file)
    {
        process.setProcessEnvironment(server.environment());
        process.start(QStringLiteral("parecord"), {QStringLiteral("--device=") + source, file});
    }
    ~MicrophoneRecordingClient() { stop(); }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(int(test::hangGuard.count())))
            process.kill();
        process.waitForFinished();
    }
};

int recordingStreamCount(test::PulseAudioTestServer& server)
{
    const QString listing = server.output(QStringLiteral("pactl"), {"list", "short", "source-outputs"});
    return int(listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

// A private sound server with a virtual microphone, and a monitor watching it.
struct MicrophoneServerFixture {
    test::PulseAudioTestServer server{QStringLiteral("virtmic")};
    // Up before the monitor first asks it.
    bool serverReady = server.ready();
    test::TempDir dir;
    PulseAudioMicrophoneUsage usage{server.address(), int(test::hangGuard.count())};
    MicrophoneActivityMonitor monitor{usage};
    QSignalSpy spy{&monitor, &MeetingMicrophoneSignalSource::microphoneSignal};
};

// The index of a source of the test server.
std::optional<quint32> sourceIndex(test::PulseAudioTestServer& server, const QString& name)
{
    const QString listing = server.output(QStringLiteral("pactl"), {"list", "short", "sources"});
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1 && fields.at(1) == name)
            return fields.at(0).toUInt();
    }
    return std::nullopt;
}

} // namespace

TEST(MicrophoneActivityMonitorTest, PublishesOnlyChangesAndNeverTheStateFoundAtCreation)
{
    struct Case {
        bool initial;
        QList<bool> notifications;
        QList<bool> published;
    };
    const QList<Case> cases{
        {false, {true, true, false, false, true}, {true, false, true}},
        // Already in use: quiet until the state changes; two inputs in use, one stopping, publish nothing.
        {true, {true, true, false}, {false}},
        {false, {false, false}, {}},
    };
    for (const Case& c : cases) {
        FakeMicrophoneUsageSource source;
        source.setInUse(c.initial);
        MicrophoneActivityMonitor monitor(source);
        QSignalSpy spy(&monitor, &MeetingMicrophoneSignalSource::microphoneSignal);
        EXPECT_EQ(monitor.isMicrophoneInUse(), c.initial);
        for (bool value : c.notifications)
            source.change(value);
        test::handlePostedEvents();
        EXPECT_EQ(publishedMicrophoneValues(spy), c.published) << "initial " << c.initial;
    }
}

TEST(MicrophoneActivityMonitorTest, ANotificationQueuedForAMonitorThatIsGoneIsDropped)
{
    FakeMicrophoneUsageSource source;
    QList<bool> received;
    {
        MicrophoneActivityMonitor monitor(source);
        QObject::connect(&monitor, &MeetingMicrophoneSignalSource::microphoneSignal,
            [&received](bool inUse) { received.append(inUse); });
        EXPECT_TRUE(source.isWatched());
        source.change(true);
    }
    EXPECT_FALSE(source.isWatched()) << "the monitor stops watching when it goes";
    test::handlePostedEvents();
    EXPECT_TRUE(received.isEmpty());
}

TEST(MicrophoneActivityMonitorTest, FollowsRecordingStreamsOnTheSoundServer)
{
    MicrophoneServerFixture f;
    ASSERT_TRUE(f.serverReady);
    EXPECT_FALSE(f.monitor.isMicrophoneInUse());
    const int streamsAtRest = recordingStreamCount(f.server);

    // Recording what an output plays is not using a microphone.
    MicrophoneRecordingClient output(f.server, QStringLiteral("speakers.monitor"), f.dir.filePath("output.wav"));
    ASSERT_TRUE(waitUntil([&] { return recordingStreamCount(f.server) == streamsAtRest + 1; }));
    EXPECT_FALSE(f.monitor.isMicrophoneInUse());

    MicrophoneRecordingClient microphone(f.server, QStringLiteral("virtmic"), f.dir.filePath("mic.wav"));
    ASSERT_TRUE(waitUntil([&] { return f.spy.size() >= 1; }));
    EXPECT_EQ(publishedMicrophoneValues(f.spy), QList<bool>{true}) << "the output's recording published nothing";
    EXPECT_TRUE(f.monitor.isMicrophoneInUse());

    microphone.stop();
    ASSERT_TRUE(waitUntil([&] { return f.spy.size() >= 2; }));
    EXPECT_EQ(publishedMicrophoneValues(f.spy), (QList<bool>{true, false}));
    EXPECT_FALSE(f.monitor.isMicrophoneInUse());

    // Stopping the output's recording changes nothing; the next microphone recording is the next value.
    output.stop();
    MicrophoneRecordingClient again(f.server, QStringLiteral("virtmic"), f.dir.filePath("again.wav"));
    ASSERT_TRUE(waitUntil([&] { return f.spy.size() >= 3; }));
    EXPECT_EQ(publishedMicrophoneValues(f.spy), (QList<bool>{true, false, true}));
}

TEST(MicrophoneActivityMonitorTest, TheApplicationsOwnRecordingCountsOnlyWhileItRuns)
{
    MicrophoneServerFixture f;
    ASSERT_TRUE(f.serverReady);
    const std::optional<quint32> virtmic = sourceIndex(f.server, QStringLiteral("virtmic"));
    ASSERT_TRUE(virtmic);
    const int streamsAtRest = recordingStreamCount(f.server);

    // The recorder keeps its stream prepared and paused between recordings: that is not use.
    PulseAudioCaptureUnit capture(f.server.address(), int(test::hangGuard.count()));
    capture.prepare(*virtmic, [](const float*, qint64, AudioCaptureTime) {});
    ASSERT_EQ(recordingStreamCount(f.server), streamsAtRest + 1);
    EXPECT_FALSE(f.monitor.isMicrophoneInUse());

    capture.start();
    ASSERT_TRUE(waitUntil([&] { return f.spy.size() >= 1; }));
    EXPECT_EQ(publishedMicrophoneValues(f.spy), QList<bool>{true}) << "the paused stream published nothing";
    capture.stop();
    ASSERT_TRUE(waitUntil([&] { return f.spy.size() >= 2; }));
    EXPECT_EQ(publishedMicrophoneValues(f.spy), (QList<bool>{true, false}));
    capture.dispose();
}

TEST(MicrophoneActivityMonitorTest, AServerThatRestartsEndsTheUseAndIsWatchedAgain)
{
    MicrophoneServerFixture f;
    ASSERT_TRUE(f.serverReady);
    MicrophoneRecordingClient before(f.server, QStringLiteral("virtmic"), f.dir.filePath("before.wav"));
    ASSERT_TRUE(waitUntil([&] { return f.spy.size() >= 1; }));

    // The recording goes with the server; once it is back, a new recording is seen without asking.
    ASSERT_TRUE(f.server.restart());
    ASSERT_TRUE(waitUntil([&] { return f.spy.size() >= 2; }));
    MicrophoneRecordingClient after(f.server, QStringLiteral("virtmic"), f.dir.filePath("after.wav"));
    ASSERT_TRUE(waitUntil([&] { return f.spy.size() >= 3; }));
    EXPECT_EQ(publishedMicrophoneValues(f.spy), (QList<bool>{true, false, true}));
}

TEST(MicrophoneActivityMonitorTest, WithoutASoundServerNothingIsInUse)
{
    test::TempDir dir;
    PulseAudioMicrophoneUsage usage(QStringLiteral("unix:") + dir.filePath("no-server"), 2000);
    MicrophoneActivityMonitor monitor(usage);
    EXPECT_FALSE(monitor.isMicrophoneInUse());
    EXPECT_FALSE(monitor.lastEmittedValue());
}
