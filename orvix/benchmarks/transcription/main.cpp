// The transcription service's own cost around a provider: a 10-second and a 10-minute recording sent through
// the direct route to a loopback OpenAI that answers at once, with no post-processing tool. The overhead is
// the whole call less the provider call it measures itself (the upload on loopback). Prints best and median
// of several runs and the process's peak memory growth, which includes the loopback server's copy of each
// upload. Figures for the README's development section; not a
// test.

#include "AwaitWithin.h"
#include "tests/TranscriptionServiceFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1e3;
}

void measureRecording(test::TranscriptionServiceFixture& f, const char* label, int seconds, int runs)
{
    const QByteArray wav = test::generatedWav(seconds * 16000);
    const std::shared_ptr<TranscriptionMode> mode = f.mode(QStringLiteral("direct"));
    const double before = peakResidentMegabytes();
    std::vector<double> overheads;
    std::vector<double> totals;
    for (int i = 0; i < runs; ++i) {
        const std::shared_ptr<AudioRecording> recording
            = f.recording(wav, QStringLiteral("bench-%1-%2.wav").arg(seconds).arg(i));
        QElapsedTimer timer;
        timer.start();
        const std::shared_ptr<Transcript> transcript
            = test::awaitWithin(f.service->transcribeAudio(recording, mode, std::nullopt));
        const double total = double(timer.nsecsElapsed()) / 1e6;
        totals.push_back(total);
        overheads.push_back(total - double(transcript->transcriptionDurationMs()));
    }
    std::sort(overheads.begin(), overheads.end());
    std::sort(totals.begin(), totals.end());
    const double growth = peakResidentMegabytes() - before;
    qint64 received = 0;
    for (const test::LoopbackHttpServer::Request& request : f.provider.requests())
        received += request.body.size();
    std::printf("%s (%.1f MB): overhead best %.2f ms, median %.2f ms; whole call best %.1f ms; peak memory "
                "growth %.1f MB, of which the loopback server keeps %.1f MB of requests\n",
        label, double(wav.size()) / 1e6, overheads.front(), overheads[overheads.size() / 2], totals.front(), growth,
        double(received) / 1e6);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    test::TranscriptionServiceFixture f;
    f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{200, R"({"text": "benchmark words"})"};
    });
    // The long recording first, in one run, so that the peak memory is that of one job.
    measureRecording(f, "10 min recording, one run", 600, 1);
    measureRecording(f, "10 min recording", 600, 5);
    measureRecording(f, "10 s recording", 10, 20);
    return 0;
}
