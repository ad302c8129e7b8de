// The transcription service's own cost around a provider: a 10-second and a 10-minute recording sent through
// the direct route to a loopback OpenAI that answers at once, with no post-processing tool. The overhead is
// the whole call less the provider call it measures itself (the upload on loopback). Prints best and median
// of several runs and the peak memory of the runs: the process's peak resident set while they ran (VmHWM,
// reset just before them) less its resident set just before them (VmRSS, after freed memory went back to the
// system), so the benchmark's own copy of the recording, made earlier, is not counted. The loopback server
// runs in the same process but counts each upload's bytes and drops them as they arrive, so what the figure
// counts is the service, the OpenAI client and Qt's network stack, plus the server's socket reads. Figures for
// the development notes; not a test.

#include "AwaitWithin.h"
#include "tests/transcription/TranscriptionServiceFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QFile>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

// A "Vm…:  <n> kB" line of /proc/self/status, in MB.
double statusMegabytes(QByteArrayView field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1e3;
    }
    return -1;
}

// The resident set now, with the peak (VmHWM) brought down to it.
double residentMegabytesResettingPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "the peak resident set could not be reset; the figure is the process's whole peak\n");
    clear.close();
    return statusMegabytes("VmRSS:");
}

void measureRecording(test::TranscriptionServiceFixture& f, const char* label, int seconds, int runs)
{
    const QByteArray wav = test::generatedWav(seconds * 16000);
    const std::shared_ptr<TranscriptionMode> mode = f.mode(QStringLiteral("direct"));
    const qsizetype requestsBefore = f.provider.requests().size();
    const double before = residentMegabytesResettingPeak();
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
    const double growth = statusMegabytes("VmHWM:") - before;
    qint64 received = 0;
    for (const test::LoopbackHttpServer::Request& request : f.provider.requests().mid(requestsBefore))
        received += request.bodySize;
    std::printf("%s (%.1f MB): overhead best %.2f ms, median %.2f ms; whole call best %.1f ms; peak memory above "
                "the start %.1f MB (%.2f times the file) while the loopback server received %.1f MB of uploads and "
                "kept none\n",
        label, double(wav.size()) / 1e6, overheads.front(), overheads[overheads.size() / 2], totals.front(), growth,
        growth / (double(wav.size()) / 1e6), double(received) / 1e6);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    test::TranscriptionServiceFixture f;
    f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{200, R"({"text": "benchmark words"})"};
    });
    // Counted (in each request's bodySize) and dropped as they arrive: the server holds no upload.
    f.provider.setBodyObserver([](const test::LoopbackHttpServer::Request&, QByteArrayView) {});
    // The long recording first, in one run, so that the peak memory is that of one job.
    measureRecording(f, "10 min recording, one run", 600, 1);
    measureRecording(f, "10 min recording", 600, 5);
    measureRecording(f, "10 s recording", 10, 20);
    return 0;
}
