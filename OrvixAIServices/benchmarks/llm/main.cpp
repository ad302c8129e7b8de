// Measures the language-model clients' answer reading: 10,000 streamed events of Gemini and of Anthropic
// decoded into deltas, and an OpenRouter catalogue of 400 models sorted, filtered and described. Prints the
// best of 20 runs of each, and the median and 95th percentile of their wall times; the development notes
// quote them.

#include "RunStatistics.h"
#include "providers/AnthropicStreamParser.h"
#include "providers/GoogleService.h"
#include "providers/OpenRouterService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int benchmarkEvents = 10'000;
constexpr int benchmarkModels = 400;
constexpr int benchmarkRuns = 20;

// The clock counts processor time of the calling thread only, so work handed to other threads
// would not show in it. A single reading means nothing by itself; bestOf uses the difference of
// two.
qint64 threadCpuNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The best wall time and the best CPU time of the runs, in milliseconds; a loaded machine stretches the first.
struct BenchmarkTimes {
    double wall = 0;
    double cpu = 0;
    // Summarises the wall times of all the runs, while wall and cpu above keep just the smallest.
    orvix::benchmarks::RunStatistics walls;
};

// Runs the callable benchmarkRuns times and keeps the two minima separately, so the best wall time
// and the best CPU time may come from different runs. checksum is overwritten by each run and ends
// as the last run's count, which is the figure main prints.
BenchmarkTimes bestOf(const std::function<int()>& run, int& checksum)
{
    // Starting from the largest value lets the first run replace both minima without a special
    // case.
    qint64 bestWall = std::numeric_limits<qint64>::max();
    qint64 bestCpu = std::numeric_limits<qint64>::max();
    std::vector<double> walls;
    for (int i = 0; i < benchmarkRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The CPU clock is read after the wall timer starts and again before the timer is read, so
        // the CPU interval lies within the wall interval.
        const qint64 cpuStart = threadCpuNanoseconds();
        checksum = run();
        bestCpu = std::min(bestCpu, threadCpuNanoseconds() - cpuStart);
        bestWall = std::min(bestWall, timer.nsecsElapsed());
        walls.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return {double(bestWall) / 1e6, double(bestCpu) / 1e6, orvix::benchmarks::runStatistics(walls)};
}

// Each event takes two entries, the data and the blank line that ends it, so 10,000 events make
// 20,000 calls of streamDelta. The raw literal runs over two source lines, so every data entry
// carries a line break between JSON members, where JSON allows white space.
QByteArrayList geminiLines()
{
    QByteArrayList lines;
    for (int i = 0; i < benchmarkEvents; ++i) {
        lines.append(R"(data: {"candidates": [{"content": {"role": "model", "parts": [{"text": "piece )"
            + QByteArray::number(i) + R"( of the answer "}]}, "index": 0}], "modelVersion": "gemini-2.5-flash",
            "responseId": "resp-42", "usageMetadata": {"promptTokenCount": 12, "totalTokenCount": 40}})");
        lines.append(QByteArray());
    }
    return lines;
}

QByteArrayList anthropicLines()
{
    QByteArrayList lines{"event: message_start",
        R"(data: {"type": "message_start", "message": {"id": "msg_1", "model": "claude-sonnet-4-5", "usage": {"input_tokens": 25}}})",
        ""};
    // The opening message_start and the closing message_delta count as events too: 1 + 9,998 + 1
    // gives 10,000. With three entries each (event, data, blank) the list holds 30,000 lines.
    for (int i = 0; i < benchmarkEvents - 2; ++i) {
        lines.append("event: content_block_delta");
        lines.append(
            R"(data: {"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": "piece )"
            + QByteArray::number(i) + R"( of the answer "}})");
        lines.append(QByteArray());
    }
    lines.append("event: message_delta");
    lines.append(
        R"(data: {"type": "message_delta", "delta": {"stop_reason": "end_turn"}, "usage": {"output_tokens": 9000}})");
    lines.append(QByteArray());
    return lines;
}

// The names count down while the ids count up, so sortModels gets entries that are not already in
// name order: i = 0 gives openai/gpt-4.1-v0 named Model 400, i = 1 gives
// anthropic/claude-3-5-sonnet-v1 named Model 399.
QList<orvix::OpenRouterService::OpenRouterModel> openRouterCatalogue()
{
    static const char* const vendors[]
        = {"openai", "anthropic", "google", "meta", "mistral", "mistralai", "cohere", "qwen", "deepseek", "nvidia"};
    QByteArray json = R"({"data": [)";
    for (int i = 0; i < benchmarkModels; ++i) {
        if (i > 0)
            json += ',';
        // The 10 must equal the number of vendors. As 10 and 3 share no factor, every vendor is
        // paired with every model family within 30 entries.
        const QByteArray vendor = vendors[i % 10];
        const QByteArray model = i % 3 == 0 ? "gpt-4.1-v" : i % 3 == 1 ? "claude-3-5-sonnet-v" : "gemini-2.5-flash-v";
        json += R"({"id": ")" + vendor + "/" + model + QByteArray::number(i) + R"(", "name": "Model )"
            + QByteArray::number(benchmarkModels - i) + R"(", "context_length": 128000,
            "architecture": {"modality": "text+image->text", "tokenizer": "Other", "input_modalities": ["text", "image"],
                "output_modalities": ["text"]},
            "pricing": {"prompt": "0.000003", "completion": "0.000015"},
            "top_provider": {"is_moderated": false, "max_completion_tokens": 16384},
            "supported_parameters": ["tools", "tool_choice", "response_format", "structured_outputs"]})";
    }
    json += "]}";
    // The catalogue is decoded here, before any timing, so the OpenRouter figure covers sorting,
    // filtering and describing but not JSON.
    return orvix::decodeJson<orvix::OpenRouterService::ModelsResponse>(json).data;
}

void printWalls(const char* what, const orvix::benchmarks::RunStatistics& walls, QTextStream& out)
{
    out << what << ": wall p50 " << walls.p50 << " ms, p95 " << walls.p95 << " ms of " << walls.runs << " runs\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    orvix::ChatCompletionOptions options;
    options.model = QStringLiteral("benchmark-model");

    const QByteArrayList geminiEvents = geminiLines();
    int geminiDeltas = 0;
    // The input lines are built beforehand and only read inside the run. has_value() adds 0 or 1,
    // so the count is the number of lines that gave a delta.
    const BenchmarkTimes gemini = bestOf(
        [&] {
            int count = 0;
            for (const QByteArray& line : geminiEvents)
                count += orvix::GoogleService::streamDelta(line, options).has_value();
            return count;
        },
        geminiDeltas);
    out << "Gemini: " << benchmarkEvents << " events, " << geminiDeltas << " deltas in " << gemini.wall << " ms (CPU "
        << gemini.cpu << " ms)\n";
    printWalls("Gemini", gemini.walls, out);

    const QByteArrayList anthropicEvents = anthropicLines();
    int anthropicDeltas = 0;
    const BenchmarkTimes anthropic = bestOf(
        [&] {
            // Each run gets a new parser and so reads the stream from its beginning. finishBody()
            // comes after the last line, and a delta it returns is counted as well.
            orvix::AnthropicStreamParser parser(options.model);
            int count = 0;
            for (const QByteArray& line : anthropicEvents)
                count += parser.feed(line).has_value();
            count += parser.finishBody().has_value();
            return count;
        },
        anthropicDeltas);
    out << "Anthropic: " << benchmarkEvents << " events, " << anthropicDeltas << " deltas in " << anthropic.wall
        << " ms (CPU " << anthropic.cpu << " ms)\n";
    printWalls("Anthropic", anthropic.walls, out);

    const QList<orvix::OpenRouterService::OpenRouterModel> catalogue = openRouterCatalogue();
    int kept = 0;
    const BenchmarkTimes openRouter = bestOf(
        [&] {
            // The sort works in place, so it needs its own list; otherwise later runs would be
            // handed sorted input. Qt lists share their data until one is written to, so the real
            // copying happens inside the timed run.
            QList<orvix::OpenRouterService::OpenRouterModel> models = catalogue;
            orvix::OpenRouterService::sortModels(models);
            QList<orvix::DirectLLMModel> listed;
            for (const auto& model : models) {
                if (orvix::OpenRouterService::isSupportedChatModel(model))
                    listed.append(orvix::OpenRouterService::directModel(model));
            }
            return int(listed.size());
        },
        kept);
    out << "OpenRouter: " << benchmarkModels << " models sorted, " << kept << " kept and described in "
        << openRouter.wall << " ms (CPU " << openRouter.cpu << " ms)\n";
    printWalls("OpenRouter", openRouter.walls, out);
    return 0;
}
