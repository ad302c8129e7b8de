// Measures AsyncStream across threads: a producer thread yields 100,000 small text deltas as fast as it
// can while the main thread awaits each one. Prints the wall time from the first yield to the consumer
// seeing the end, and the consumer's CPU time, for each of 20 rounds, then the rounds' median and 95th
// percentile; the development notes quote them.

#include "AsyncStream.h"
#include "RunStatistics.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <ctime>
#include <memory>
#include <vector>

namespace {

struct BenchmarkDelta {
    QString content;
    int index = 0;
};

qint64 threadCpuNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QCoro::Task<int> consumeAll(orvix::AsyncStream<BenchmarkDelta>& stream)
{
    int count = 0;
    while (true) {
        QCoro::Task<std::optional<BenchmarkDelta>> pending = stream.next();
        std::optional<BenchmarkDelta> delta = co_await std::move(pending);
        if (!delta)
            co_return count;
        if (delta->index != count)
            co_return -1;
        ++count;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int deltaCount = 100'000;
    QTextStream out(stdout);

    std::vector<double> walls;
    for (int round = 1; round <= 20; ++round) {
        auto [stream, continuation] = orvix::AsyncStream<BenchmarkDelta>::makeStream();
        QElapsedTimer wall;
        wall.start();
        const qint64 cpuStart = threadCpuNanoseconds();
        std::unique_ptr<QThread> producer(QThread::create([continuation = continuation] {
            for (int i = 0; i < deltaCount; ++i)
                continuation.yield(BenchmarkDelta{QStringLiteral(" word"), i});
            continuation.finish();
        }));
        producer->start();
        const int received = QCoro::waitFor(consumeAll(stream));
        const double wallMs = wall.nsecsElapsed() / 1e6;
        const double cpuMs = (threadCpuNanoseconds() - cpuStart) / 1e6;
        producer->wait();
        walls.push_back(wallMs);
        out << QStringLiteral("round %1: %2 deltas across threads in %3 ms (consumer CPU %4 ms)\n")
                   .arg(round)
                   .arg(received)
                   .arg(wallMs, 0, 'f', 1)
                   .arg(cpuMs, 0, 'f', 1);
        out.flush();
        if (received != deltaCount)
            return 1;
    }
    const auto rounds = orvix::benchmarks::runStatistics(walls);
    out << QStringLiteral("%1 deltas across threads: p50 %2 ms, p95 %3 ms of %4 rounds\n")
               .arg(deltaCount)
               .arg(rounds.p50, 0, 'f', 1)
               .arg(rounds.p95, 0, 'f', 1)
               .arg(rounds.runs);
    return 0;
}
