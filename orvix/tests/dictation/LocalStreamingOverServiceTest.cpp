#include "TestSupport.h"
#include "dictation/DictationLocalStreamingCoordinator.h"
#include "dictation/FakeLocalStreamingService.h"
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"
#include "tests/FakeStreamingEngine.h"

#include <gtest/gtest.h>

using namespace orvix;

// The coordinator over the on-device streaming service itself (with a scripted recogniser): the service's start
// and its thread hops come back to the coordinator, and every chunk reaches the recogniser before the stop.
TEST(LocalStreamingOverServiceTest, TheCoordinatorDrivesTheOnDeviceServiceFromStartToStop)
{
    OnDeviceStreamingTranscriptionService::Configuration c;
    auto engine = std::make_shared<test::ScriptedStreamingEngine>();
    c.engineFactory = [engine](EouChunkSize, qint64) -> std::shared_ptr<OnDeviceStreamingEngine> { return engine; };
    c.modelDirectoryResolver
        = [](EouChunkSize size) -> QCoro::Task<QString> { co_return QStringLiteral("/models/") + size.rawValue(); };
    c.hardware = {true, false};
    OnDeviceStreamingTranscriptionService service(c);
    test::FakeLocalStreamingService separated;
    DictationLocalStreamingCoordinator coordinator(service, separated, {});
    const QUuid session = QUuid::createUuid();
    ASSERT_TRUE(coordinator.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false, session));
    for (int i = 0; i < 20; ++i)
        coordinator.appendAudio(QByteArray(3200, '\x40'), 16000, LocalStreamingAudioSource::microphone, session);
    ASSERT_TRUE(test::waitUntil([&] { return coordinator.isStreamingServiceReady(); }));
    test::await(coordinator.stop());
    EXPECT_FALSE(coordinator.isSessionActive());
    EXPECT_EQ(engine->fed, 20 * 1600) << "every chunk reached the recogniser";
}
