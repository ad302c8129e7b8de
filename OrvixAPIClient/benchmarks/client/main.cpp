// The backend client's own cost on loopback. Polls a job 1,000 times against a server on 127.0.0.1 that
// answers a 2 KB job record, and prints the median, 95th and 99th percentile of the wall time of one call (the
// server's work on the same thread included). Then builds a synchronous upload of a 20 MiB recording and
// prints how much the process's peak memory grew while the body was made: the body refers to the file, which is
// read only as the request is sent, so no copy of the audio. Figures for the development notes.

#include "APIs/JobsAPI.h"
#include "APIs/TranscriptionAPI.h"
#include "LoopbackHttpServer.h"
#include "RunStatistics.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

QByteArray jobAnswer()
{
    QString text;
    while (text.size() < 1700)
        text += QStringLiteral("so the plan for this quarter is to ship the recorder first ");
    const QJsonObject job{{"job_id", "job-1"}, {"status", "processing"}, {"progress", 40},
        {"created_at", "2026-01-01T10:00:00Z"}, {"updated_at", "2026-01-01T10:00:05Z"},
        {"transcript", QJsonObject{{"text", text}, {"language", "en"}, {"word_count", 300}}}};
    return QJsonDocument(job).toJson(QJsonDocument::Compact);
}

// Awaited in one event loop, with nothing between the polls.
QCoro::Task<std::vector<double>> pollJob(const JobsAPI& jobs, int count)
{
    std::vector<double> polls;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsJobResponse> poll
            = jobs.apiV1JobsJobIdGet(QStringLiteral("job-1"));
        co_await std::move(poll);
        polls.push_back(timer.nsecsElapsed() / 1e6);
    }
    co_return polls;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::LoopbackHttpServer server;
    const QByteArray answer = jobAnswer();
    server.setHandler([&](const auto&) { return test::LoopbackHttpServer::Response{200, answer}; });
    QNetworkAccessManager session;
    OrvixAPIClientAPI client(session);
    client.setBasePath(server.url().toString());
    const JobsAPI jobs(client);

    std::vector<double> polls = QCoro::waitFor(pollJob(jobs, 1000));
    std::sort(polls.begin(), polls.end());
    std::printf("job poll, %lld-byte answer: median %.3f ms, p99 %.3f ms of 1000\n", qint64(answer.size()),
        polls[polls.size() / 2], polls[polls.size() * 99 / 100]);
    const auto statistics = benchmarks::runStatistics(polls);
    std::printf("job poll: p50 %.3f ms, p95 %.3f ms of %zu\n", statistics.p50, statistics.p95, statistics.runs);

    QTemporaryDir dir;
    QFile audio(dir.filePath(QStringLiteral("take.wav")));
    if (!audio.open(QIODevice::WriteOnly))
        return 1;
    const qint64 size = 20 * 1024 * 1024;
    // Written in small pieces, so that the peak before the measurement holds no copy of the audio.
    const QByteArray piece(64 * 1024, 'a');
    for (qint64 written = 0; written < size; written += piece.size())
        audio.write(piece);
    audio.close();
    const TranscriptionAPI transcription(client);
    const auto builder = transcription.apiV1TranscribeSyncPostWithRequestBuilder(
        {.audio = QUrl::fromLocalFile(audio.fileName()), .keywords = QStringLiteral("alpha")});
    URLRequest request;
    request.url = QUrl(builder.URLString());
    request.method = "POST";
    request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data"));
    const FormDataEncoding encoding([](const QUrl&) { return std::optional<QString>(); });
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    request = encoding.encode(std::move(request), builder.parameters());
    const double elapsed = timer.nsecsElapsed() / 1e6;
    const long grown = peakKilobytes() - before;
    std::printf("20 MiB upload body (%lld bytes) built in %.1f ms; peak memory grew %.1f MiB (%.2f times the audio)\n",
        qint64(request.body->size()), elapsed, grown / 1024.0, grown * 1024.0 / double(size));
    return 0;
}
