// Reading a streamed chat answer and sending live audio: the lines of a 1 MB answer of 10,000 events turned
// into deltas, and 100 ms chunks of 16 kHz PCM turned into the realtime socket's append messages. Prints the
// wall time of each, best, median and 95th percentile of 20 runs. Figures for the development notes.

#include "RunStatistics.h"
#include "languagemodels/ServerChatStream.h"
#include "realtime/OpenAIRealtimeSocketTranscriptionClient.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

QList<QByteArray> chatStreamLines(int events)
{
    QList<QByteArray> lines;
    const QByteArray piece(12, 'x');
    for (int i = 0; i < events; ++i) {
        lines.append(R"(data: {"id":"chatcmpl-1","model":"gpt-4o","choices":[{"delta":{"content":")" + piece
            + R"("},"finish_reason":null}]})");
        lines.append(QByteArray());
    }
    lines.append("data: [DONE]");
    return lines;
}

template <class Work>
void report(const char* what, Work work)
{
    std::vector<double> runs;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    std::printf("%s: best %.2f ms, median %.2f ms\n", what, runs.front(), runs[runs.size() / 2]);
    const auto statistics = benchmarks::runStatistics(runs);
    std::printf("%s: p50 %.2f ms, p95 %.2f ms of %zu runs\n", what, statistics.p50, statistics.p95, statistics.runs);
}

} // namespace

int main()
{
    const QList<QByteArray> lines = chatStreamLines(10000);
    qsizetype bytes = 0;
    for (const QByteArray& line : lines)
        bytes += line.size() + 1;
    std::printf("chat answer: %lld lines, %lld bytes\n", qlonglong(lines.size()), qlonglong(bytes));
    report("read 10,000 events", [&lines] {
        qsizetype deltas = 0;
        for (const QByteArray& line : lines)
            deltas += ServerChatStream::readLine(line).kind == ServerChatStream::LineOutcome::Kind::delta ? 1 : 0;
        if (deltas != 10000)
            std::abort();
    });

    const QByteArray chunk(3200, '\x11'); // 100 ms of 16 kHz 16-bit mono
    report("1,000 append messages of 100 ms", [&chunk] {
        qsizetype size = 0;
        for (int i = 0; i < 1000; ++i)
            size += OpenAIRealtimeSocketTranscriptionClient::audioAppendMessage(chunk).size();
        if (size == 0)
            std::abort();
    });
    return 0;
}
