// Live dictation streaming's own costs, for the development notes (run by hand; not a test):
//  - appending a 100 ms chunk to the on-device append queue from an audio thread while the main thread is busy;
//  - 200 snapshots a second reaching the live preview: applied updates a second and the time from a snapshot's
//    arrival to its display;
//  - a realtime session fed 50 chunks a second through a client whose every send takes 15 ms.

#include "TestSupport.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationRealtimeStreamingCoordinator.h"
#include "dictation/FakeLocalStreamingService.h"
#include "dictation/LocalStreamingAudioAppendQueue.h"
#include "dictation/ScriptedRealtimeClient.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// One thread times its own enqueue calls while the main thread sits in join, so a call that needed
// the main event loop to make progress would show up as a long append or a hang.
void measureAppend()
{
    test::FakeLocalStreamingService service;
    auto queue = LocalStreamingAudioAppendQueue::make();
    const QUuid session = QUuid::createUuid();
    queue->beginSession(session, &service);
    // Marked ready before the first chunk, so the figures are for a session whose service is
    // already up.
    queue->markServiceReady(session);
    constexpr int chunks = 10000;
    std::vector<double> micros;
    // Room for all 10,000 figures, so the audio thread does not reallocate between appends.
    micros.reserve(chunks);
    // 100 ms of 16-bit mono at 16 kHz: 1,600 samples of 2 bytes are 3,200 bytes.
    const QByteArray chunk(3200, '\1');
    // Only this thread touches micros until the join, after which the main thread may read it
    // without a lock.
    std::thread audio([&] {
        for (int i = 0; i < chunks; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            queue->enqueue(chunk, 16000, LocalStreamingAudioSource::microphone, session);
            // The second clock reading is taken before push_back runs, so storing the figure is
            // not timed.
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        }
    });
    // The main thread is busy the whole time: it runs no event loop until the audio thread is done.
    audio.join();
    // Runs the event loop until the queue is empty. It has to come before the count of chunks is
    // read and before the service, a local the queue was given by pointer, goes away.
    test::await(queue->waitUntilDrained(session));
    std::sort(micros.begin(), micros.end());
    std::printf("append of a 100 ms chunk (%d, main thread busy): median %.2f us, p95 %.2f us, p99 %.2f us, "
                "max %.2f us; %lld handed over\n",
        chunks, micros[chunks / 2], micros[chunks * 95 / 100], micros[chunks * 99 / 100], micros.back(),
        static_cast<long long>(service.chunks.size()));
}

void measurePreview()
{
    DictationPreviewWindowManager preview{DictationPreviewWindowManager::Options{}};
    // The window actions do nothing, so what is timed is the preview's text changing, not a frame
    // being drawn.
    preview.configureHostedWindowActions([](OrvixWindow) {}, [](OrvixWindow) {});
    preview.beginSession(false);
    constexpr int snapshots = 400; // two seconds at 200 a second
    QElapsedTimer clock;
    // One slot more than the snapshots, so a snapshot's number is its index; slot 0 stays unused.
    std::vector<qint64> arrivedAt(snapshots + 1, -1); // µs, by snapshot number
    struct Applied {
        qint64 at;
        int number;
    };
    std::vector<Applied> applied;
    QObject::connect(&preview, &DictationPreviewWindowManager::previewChanged, &preview, [&] {
        // The number is read back from the text: "word 17" gives 17. A text without a number gives
        // 0, which the matching below skips.
        applied.push_back({clock.nsecsElapsed() / 1000, preview.previewText().section(u' ', 1).toInt()});
    });
    int sent = 0;
    QTimer producer;
    producer.setTimerType(Qt::PreciseTimer);
    producer.setInterval(5);
    QObject::connect(&producer, &QTimer::timeout, &preview, [&] {
        // Numbers start at 1 because sent is raised first. The arrival is noted before the call,
        // since the preview may apply the text within it.
        arrivedAt.at(++sent) = clock.nsecsElapsed() / 1000;
        preview.displayTranscriptSnapshot({QStringLiteral("word %1").arg(sent), QString(), false, std::nullopt});
        if (sent == snapshots)
            producer.stop();
    });
    clock.start();
    producer.start();
    // Both conditions are needed: the queue can be empty between two snapshots, and the last one
    // can still be queued after the producer stops.
    test::waitUntil([&] { return sent == snapshots && preview.queuedPreviewTexts().isEmpty(); }, 60s);
    if (applied.empty()) {
        std::printf("preview: nothing applied\n");
        return;
    }
    // How long each snapshot waited until the window showed it or a newer one.
    std::vector<qint64> waits;
    qint64 shortestGap = std::numeric_limits<qint64>::max();
    std::size_t next = 0;
    // Both lists run forward, so next never goes back. If only snapshots 3 and 7 were applied, 1
    // to 3 are measured to the display of 3, and 4 to 7 to that of 7.
    for (int number = 1; number <= snapshots; ++number) {
        while (next < applied.size() && applied[next].number < number)
            ++next;
        // Nothing as new as this snapshot was shown, so it and the later ones add no wait; the
        // "NOT APPLIED" in the printed line tells of it.
        if (next == applied.size())
            break;
        waits.push_back(applied[next].at - arrivedAt.at(number));
    }
    for (std::size_t i = 1; i < applied.size(); ++i)
        shortestGap = std::min(shortestGap, applied[i].at - applied[i - 1].at);
    const bool lastShown = applied.back().number == snapshots;
    // Times are in microseconds, so this is in seconds. It spans 399 intervals of 5 ms, about 2 s.
    const double arriving = double(arrivedAt.at(snapshots) - arrivedAt.at(1)) / 1e6;
    const double applying = double(applied.back().at - applied.front().at) / 1e6;
    std::sort(waits.begin(), waits.end());
    // The rate counts the gaps between updates: 41 updates over 2 s are 20 a second. The floor of
    // 0.001 avoids dividing by zero when a single update was applied.
    std::printf("preview: %d snapshots over %.2f s, %zu applied over %.2f s (%.1f a second, at least %.1f ms apart); "
                "a snapshot's arrival to the window showing it or a newer one: median %.1f ms, worst %.1f ms; "
                "the last %s %.1f ms after its arrival\n",
        sent, arriving, applied.size(), applying, double(applied.size() - 1) / std::max(applying, 0.001),
        double(shortestGap) / 1e3, double(waits.at(waits.size() / 2)) / 1e3, double(waits.back()) / 1e3,
        lastShown ? "applied" : "NOT APPLIED", double(applied.back().at - arrivedAt.at(snapshots)) / 1e3);
}

// A client whose every send takes 15 ms, as a slow socket does.
class SlowSendClient final : public DirectRealtimeTranscriptionClient {
public:
    // The first byte of each chunk, added when its send ends, so it records the order of
    // completion rather than of the calls.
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
        // Raised before the coroutine suspends: if a second send begins while the first is still
        // sleeping, the maximum becomes 2.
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
    // Matches the recorder below: 640 bytes are 320 samples, 20 ms at 16 kHz. The wait and the
    // order check count on one send for each append.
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
        // The chunk's number is its fill byte. Modulo 128 it fits a char whether or not that type
        // is signed.
        coordinator.appendAudio(QByteArray(640, char(sent % 128)), 16000);
        lastAppend = clock.elapsed();
        if (++sent == chunks)
            recorder.stop();
    });
    clock.start();
    recorder.start();
    // Sends of 15 ms fit in the 20 ms between appends even one at a time, so the backlog should
    // stay small; the 60 s limit ends the wait if chunks go missing.
    test::waitUntil([&] { return client->order.size() == chunks; }, 60s);
    const qint64 drained = clock.elapsed() - lastAppend;
    // The count is compared first, which also keeps at(i) in range. Tags repeat every 128 chunks,
    // so chunk 130 is expected to carry 2.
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
    // Must exist before the measurements, whose timers and waits need its event loop.
    QGuiApplication app(argc, argv);
    measureAppend();
    measurePreview();
    measureRealtimeOrder();
    return 0;
}
