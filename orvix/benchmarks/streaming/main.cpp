// Live dictation streaming's own costs, for the README's development section (run by hand; not a test):
//  - appending a 100 ms chunk to the on-device append queue from an audio thread while the main thread is busy;
//  - 200 snapshots a second reaching the live preview, counted as applied updates, with the lag of the last one;
//  - a realtime session fed 50 chunks a second through a client whose every send takes 15 ms.

#include "FakeLocalStreamingService.h"
#include "ScriptedRealtimeClient.h"
#include "TestSupport.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationRealtimeStreamingCoordinator.h"
#include "dictation/LocalStreamingAudioAppendQueue.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

void measureAppend()
{
    test::FakeLocalStreamingService service;
    auto queue = LocalStreamingAudioAppendQueue::make();
    const QUuid session = QUuid::createUuid();
    queue->beginSession(session, &service);
    queue->markServiceReady(session);
    constexpr int chunks = 10000;
    std::vector<double> micros;
    micros.reserve(chunks);
    const QByteArray chunk(3200, '\1');
    std::thread audio([&] {
        for (int i = 0; i < chunks; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            queue->enqueue(chunk, 16000, LocalStreamingAudioSource::microphone, session);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        }
    });
    // The main thread is busy the whole time: it runs no event loop until the audio thread is done.
    audio.join();
    test::await(queue->waitUntilDrained(session));
    std::sort(micros.begin(), micros.end());
    std::printf("append of a 100 ms chunk (%d, main thread busy): median %.2f us, p99 %.2f us, max %.2f us; "
                "%lld handed over\n",
        chunks, micros[chunks / 2], micros[chunks * 99 / 100], micros.back(),
        static_cast<long long>(service.chunks.size()));
}

void measurePreview()
{
    DictationPreviewWindowManager preview{DictationPreviewWindowManager::Options{}};
    preview.configureHostedWindowActions([](OrvixWindow) {}, [](OrvixWindow) {});
    preview.beginSession(false);
    int applied = 0;
    QElapsedTimer clock;
    qint64 lastArrival = 0;
    qint64 lastApplied = 0;
    QObject::connect(&preview, &DictationPreviewWindowManager::previewChanged, &preview, [&] {
        ++applied;
        lastApplied = clock.elapsed();
    });
    constexpr int snapshots = 400; // two seconds at 200 a second
    int sent = 0;
    QTimer producer;
    producer.setTimerType(Qt::PreciseTimer);
    producer.setInterval(5);
    QObject::connect(&producer, &QTimer::timeout, &preview, [&] {
        preview.displayTranscriptSnapshot({QStringLiteral("word %1").arg(++sent), QString(), false, std::nullopt});
        lastArrival = clock.elapsed();
        if (sent == snapshots)
            producer.stop();
    });
    clock.start();
    producer.start();
    test::waitUntil([&] { return sent == snapshots && preview.queuedPreviewTexts().isEmpty(); }, 60s);
    const double arriving = double(lastArrival) / 1000.0;
    const double applying = double(lastApplied) / 1000.0;
    std::printf("preview: %d snapshots over %.2f s, %d applied over %.2f s (%.1f a second), the last %lld ms after "
                "its arrival\n",
        sent, arriving, applied, applying, double(applied) / std::max(applying, 0.001),
        static_cast<long long>(lastApplied - lastArrival));
}

// A client whose every send takes 15 ms, as a slow socket does.
class SlowSendClient final : public DirectRealtimeTranscriptionClient {
public:
    QList<char> order;
    int inFlight = 0;
    int maxInFlight = 0;
    QCoro::Task<> start(
        QString, QString, std::optional<QString>, int, bool, DirectRealtimeTranscriptionEventHandler) override
    {
        co_return;
    }
    QCoro::Task<> appendAudioChunk(QByteArray audio, int) override
    {
        maxInFlight = std::max(maxInFlight, ++inFlight);
        QCoro::Task<void> waiting = QCoro::sleepFor(15ms);
        co_await std::move(waiting);
        order.append(audio.at(0));
        --inFlight;
    }
    QCoro::Task<> commitAudioBuffer() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
};

void measureRealtimeOrder()
{
    auto client = std::make_shared<SlowSendClient>();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ORVIX_REALTIME_OUTBOUND_CHUNK_DURATION_MS"), QStringLiteral("20"));
    DictationRealtimeStreamingCoordinator coordinator(
        client, [] { return std::optional<QString>(QStringLiteral("key")); }, [] { return nullptr; },
        DictationRealtimeStreamingCoordinator::Options{.environment = environment});
    coordinator.start(QStringLiteral("nova-3"), std::nullopt, false);
    constexpr int chunks = 250; // five seconds at 50 a second
    int sent = 0;
    QElapsedTimer clock;
    qint64 lastAppend = 0;
    QTimer recorder;
    recorder.setTimerType(Qt::PreciseTimer);
    recorder.setInterval(20);
    QObject::connect(&recorder, &QTimer::timeout, &coordinator, [&] {
        coordinator.appendAudio(QByteArray(640, char(sent % 128)), 16000);
        lastAppend = clock.elapsed();
        if (++sent == chunks)
            recorder.stop();
    });
    clock.start();
    recorder.start();
    test::waitUntil([&] { return client->order.size() == chunks; }, 60s);
    const qint64 drained = clock.elapsed() - lastAppend;
    bool inOrder = client->order.size() == chunks;
    for (int i = 0; inOrder && i < chunks; ++i)
        inOrder = client->order.at(i) == char(i % 128);
    std::printf("realtime: %d chunks at 50 a second, sends of 15 ms: %s, at most %d in flight, the last sent %lld ms "
                "after its append\n",
        chunks, inOrder ? "in order" : "OUT OF ORDER", client->maxInFlight, static_cast<long long>(drained));
    coordinator.stop();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    measureAppend();
    measurePreview();
    measureRealtimeOrder();
    return 0;
}
