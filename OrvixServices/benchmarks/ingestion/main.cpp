// Media ingestion's memory and reading costs: a 200 MB direct-audio body and a 60 MB document are streamed
// from a loopback server to files, and the growth of the peak resident memory is printed for each; then a
// two-hour caption file of 20,000 cues is read, and the median and 95th percentile of 20 reads are printed.
// Figures for the development notes.

#include "RunStatistics.h"
#include "ingestion/MediaDownloader.h"
#include "ingestion/YouTubeTranscriptService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace orvix;

namespace {

// Kilobytes of a /proc/self/status line ("VmHWM", "VmRSS").
long statusKilobytes(const char* key)
{
    // A key matches as a prefix of the line, and the first match wins. For "VmHWM:   12345 kB" the
    // text after the colon goes to stol, which skips the blanks and stops at the unit: 12345.
    // Without a matching line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

// Writing 5 to clear_refs makes the kernel set the process's peak resident size (VmHWM) back to
// its current one. The write reaches the kernel at the latest when the stream is destroyed on
// return.
void resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// A server on its own thread that answers every request with `bytes` zero bytes, written in small blocks as
// the socket takes them, so that the server itself holds no body.
class StreamingServer {
public:
    // The port stays 0 in the zeroed address, so the kernel picks a free one and getsockname reads
    // it back. The thread starts last, once the socket and the port are set.
    explicit StreamingServer(qint64 bytes) : m_bytes(bytes)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 4);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The flag is set before the shutdown, which on Linux wakes an accept that is blocked on the
    // listening socket; serve then returns and the join can finish. A reply still being written is
    // finished or broken off first.
    ~StreamingServer()
    {
        m_stopping = true;
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        m_thread.join();
    }
    QUrl url(const char* path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)));
    }

private:
    // Serves one connection at a time. The request is read once and not looked at, so both paths
    // used below get the same head, content type included.
    void serve()
    {
        while (!m_stopping) {
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            char request[4096];
            (void)!read(client, request, sizeof request);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: "
                + std::to_string(m_bytes) + "\r\nConnection: close\r\n\r\n";
            (void)!write(client, head.data(), head.size());
            std::vector<char> block(64 * 1024, '\0');
            // A write may take less than it was offered, so the count advances by what was taken.
            // If each write takes its whole block, 200,000,000 bytes go out as 3,051 full blocks
            // and a last one of 49,664 bytes.
            for (qint64 sent = 0; sent < m_bytes;) {
                const ssize_t written
                    = write(client, block.data(), size_t(std::min<qint64>(block.size(), m_bytes - sent)));
                if (written <= 0)
                    break;
                sent += written;
            }
            close(client);
        }
    }

    qint64 m_bytes;
    int m_socket = -1;
    int m_port = 0;
    // Atomic because the destructor sets it on one thread while serve reads it on another.
    std::atomic_bool m_stopping = false;
    std::thread m_thread;
};

// Runs the event loop on the calling thread until the task has delivered its value, so that
// network replies can progress meanwhile. A task that is already finished skips the loop.
template <class T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    // The inner task is a by-value parameter, so it lives in the coroutine's frame across
    // suspensions. The lambda captures nothing, and the result it refers to outlives the wait
    // below.
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<> { out = co_await std::move(inner); };
    QCoro::Task<> running = runner(std::move(task), result);
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::move(*result);
}

void measureDownload(const char* what, qint64 bytes, bool document)
{
    // Declared first and so destroyed last, after the downloader and its session. It runs in this
    // process, so its 64 KiB block counts towards the measured memory.
    StreamingServer server(bytes);
    QTemporaryDir folder;
    QNetworkAccessManager session;
    MediaDownloader downloader(session);
    const long before = statusKilobytes("VmRSS");
    // Without the reset, the second download would be given the first one's peak if that was
    // higher. The baseline is the resident size just before: 40,960 KB then and a peak of 46,080
    // KB print as 5.0 MB.
    resetPeakMemory();
    const QString destination = folder.filePath(QStringLiteral("download"));
    if (document)
        awaitTask(downloader.downloadDocument(server.url("/doc.pdf"), destination, bytes));
    else
        awaitTask(downloader.downloadDirectAudio(server.url("/a.mp3"), destination));
    const long peak = statusKilobytes("VmHWM");
    // The size is read back from the file, so a short body shows as fewer MB. It is counted in
    // millions of bytes, the memory growth in units of 1,024 KB.
    std::printf("%s: %lld MB written, peak resident memory grew by %.1f MB\n", what,
        QFile(destination).size() / 1000000, (peak - before) / 1024.0);
}

void measureCaptions()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("captions.en.vtt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("WEBVTT\nKind: captions\nLanguage: en\n\n");
    for (int cue = 0; cue < 20000; ++cue) {
        const int start = cue * 360; // two hours in 20,000 cues of 0.36 s
        // Cue 10,000 starts at 3,600,000 ms, written as 01:00:00.000. The cue number fills all
        // three %1 places, so no two cues have the same text.
        file.write(
            QStringLiteral("%1\n%2:%3:%4.%5 --> %2:%3:%4.%6\n<c>line</c> number %1 of the talk\nsecond line %1\n\n")
                .arg(cue + 1)
                .arg(start / 3600000, 2, 10, QLatin1Char('0'))
                .arg(start / 60000 % 60, 2, 10, QLatin1Char('0'))
                .arg(start / 1000 % 60, 2, 10, QLatin1Char('0'))
                .arg(start % 1000, 3, 10, QLatin1Char('0'))
                .arg((start + 300) % 1000, 3, 10, QLatin1Char('0'))
                .toUtf8());
    }
    // Closed before the reads, because transcriptText opens the file by its path and buffered cues
    // might not be on disk yet.
    file.close();
    std::vector<double> runs;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QString text = YouTubeTranscriptService::transcriptText(path);
        runs.push_back(timer.nsecsElapsed() / 1e6);
        if (text.isEmpty())
            std::fprintf(stderr, "no text read\n");
    }
    // The median and the slowest read are taken by position, so the order matters: elements 10 and
    // 19 of the 20.
    std::sort(runs.begin(), runs.end());
    std::printf("caption file of 20,000 cues (%lld KB): median %.1f ms, slowest %.1f ms\n", QFile(path).size() / 1000,
        runs[runs.size() / 2], runs.back());
    const auto statistics = benchmarks::runStatistics(runs);
    std::printf("caption file of 20,000 cues: p50 %.1f ms, p95 %.1f ms of %zu reads\n", statistics.p50, statistics.p95,
        statistics.runs);
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the downloads, whose network access and waiting loop depend on it.
    QCoreApplication application(argc, argv);
    measureDownload("direct audio, 200 MB", 200'000'000, false);
    measureDownload("document, 60 MB", 60'000'000, true);
    measureCaptions();
    return 0;
}
