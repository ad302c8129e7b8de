// The speech-to-text clients' costs that a user could feel: building the upload of a 10-minute recording,
// decoding a long Deepgram answer, cleaning an hour of ElevenLabs text, and the realtime path (the client's
// time to send 100 ms of audio, and a server message's way to the event handler on loopback). Prints best,
// median and 95th percentile of at least 20 runs. Figures for the development notes; not a test.

#include "realtime/DeepgramDirectRealtimeTranscriptionClient.h"
#include "realtime/ElevenLabsDirectRealtimeTranscriptionClient.h"
#include "speechtotext/DeepgramResponse.h"
#include "speechtotext/ElevenLabsResponse.h"
#include "speechtotext/ElevenLabsService.h"
#include "speechtotext/OpenAICommittedStreamingTranscriptionClient.h"

#include "LoopbackWebSocketServer.h"
#include "RunStatistics.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace orvix;

namespace {

// best and median come straight from the sorted samples; runs holds p50 and p95 worked out
// separately, so the two middle figures needn't be equal.
struct Figures {
    double best = 0;
    double median = 0;
    benchmarks::RunStatistics runs;
};

// Takes its own copy to sort, so the caller's order is kept. There has to be at least one sample,
// because front() and the median both read an element.
Figures figuresOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // Index size / 2 is the upper middle of an even count: of 20 samples it is the eleventh
    // smallest.
    return {samples.front(), samples[samples.size() / 2], benchmarks::runStatistics(samples)};
}

template <class Work>
Figures timeRuns(int runs, Work work)
{
    // Each run has its own timer, and the sample is stored after the reading, so growth of the
    // vector isn't timed. Whatever `work` builds and destroys inside the call is.
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return figuresOf(samples);
}

double threadCpuMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The bar is text for the reader: nothing here compares it with the figures.
void print(const char* what, const Figures& figures, const char* bar)
{
    std::printf("%-62s best %8.3f ms, median %8.3f ms  (bar %s)\n", what, figures.best, figures.median, bar);
    std::printf(
        "%-62s p50 %8.3f ms, p95 %8.3f ms  of %zu runs\n", what, figures.runs.p50, figures.runs.p95, figures.runs.runs);
}

QByteArray deepgramAnswer(int wordCount)
{
    const QStringList vocabulary = QStringLiteral("so the plan for this quarter is to ship the recorder first and "
                                                  "then look at what people say about their transcripts")
                                       .split(u' ');
    QJsonArray words;
    QJsonArray paragraphs;
    QJsonArray sentences;
    QStringList sentence;
    double time = 0;
    double paragraphStart = 0;
    // Words start every 0.3 s (0.25 s long, 0.05 s apart), so 2,000 of them make a recording of
    // 600 s.
    for (int i = 0; i < wordCount; ++i) {
        const QString text = vocabulary[i % vocabulary.size()];
        const double end = time + 0.25;
        // The speaker changes every 50 words, in step with the paragraphs: words 0 to 49 are
        // speaker 0, 100 to 149 speaker 2, and 150 starts again at 0.
        const int speaker = (i / 50) % 3;
        words.append(QJsonObject{{"word", text}, {"start", time}, {"end", end}, {"confidence", 0.9},
            {"speaker", speaker}, {"punctuated_word", i % 10 == 9 ? text + u'.' : text}});
        sentence.append(text);
        // Ten words close a sentence and fifty a paragraph. As 50 is a multiple of 10, a paragraph
        // holds five whole sentences; a word count that isn't a multiple of 50 would leave its
        // last words outside any paragraph.
        if (i % 10 == 9) {
            sentences.append(QJsonObject{{"text", sentence.join(u' ') + u'.'}, {"start", end - 2.5}, {"end", end}});
            sentence.clear();
        }
        if (i % 50 == 49) {
            paragraphs.append(QJsonObject{{"sentences", sentences}, {"start", paragraphStart}, {"end", end},
                {"num_words", 50}, {"speaker", speaker}});
            sentences = QJsonArray();
            paragraphStart = end;
        }
        time = end + 0.05;
    }
    const QJsonObject alternative{{"transcript", "…"}, {"confidence", 0.93}, {"words", words},
        {"paragraphs", QJsonObject{{"transcript", "…"}, {"paragraphs", paragraphs}}}};
    const QJsonObject answer{{"metadata",
                                 QJsonObject{{"transaction_key", "t"}, {"request_id", "r"}, {"sha256", "s"},
                                     {"created", "2026-12-17T09:41:02Z"}, {"duration", time}, {"channels", 1}}},
        {"results", QJsonObject{{"channels", QJsonArray{QJsonObject{{"alternatives", QJsonArray{alternative}}}}}}}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QString hourOfElevenLabsText()
{
    // About 150 words a minute, with the annotations and spacing the clean-up removes.
    QString text;
    // An hour holds 900 copies of the phrase, each with stray spaces around its comma and a
    // "(laughter)", and 60 bracketed notes, so the clean-up has work from start to end.
    for (int minute = 0; minute < 60; ++minute) {
        for (int i = 0; i < 15; ++i)
            text += QStringLiteral("and so we went over the numbers again ,  then  (laughter) we agreed ");
        text += QStringLiteral("[background noise] ");
    }
    return text;
}

void runRealtime(int rounds)
{
    // The server and the variables the handler captures by reference are declared before the
    // client, so they outlive it.
    test::LoopbackWebSocketServer server;
    int handled = 0;
    qint64 arrivedAt = 0;
    QElapsedTimer clock;
    clock.start();
    ElevenLabsDirectRealtimeTranscriptionClient client(
        {.realtimeURL = QUrl(server.url().toString() + QStringLiteral("/v1/speech-to-text/realtime"))});
    test::await(client.start(QStringLiteral("key"), QStringLiteral("scribe_v2_realtime"), std::nullopt, 16000, false,
        [&](DirectRealtimeTranscriptionEvent::Event) -> QCoro::Task<> {
            arrivedAt = clock.nsecsElapsed();
            ++handled;
            co_return;
        }));
    const auto connection = server.waitForConnection();
    if (!connection) {
        std::printf("no realtime connection\n");
        return;
    }
    const QByteArray chunk(3200, '\x11'); // 100 ms of 16 kHz 16-bit mono
    std::vector<double> appendCpu;
    for (int i = 0; i < rounds; ++i) {
        // CPU time of this thread, not elapsed time: idle waiting costs nothing here, while
        // anything else this thread does during the await is counted.
        const double before = threadCpuMilliseconds();
        test::await(client.appendAudioChunk(chunk, 16000));
        appendCpu.push_back(threadCpuMilliseconds() - before);
    }
    print("ElevenLabs: append a 100 ms chunk (client CPU)", figuresOf(appendCpu), "< 0.5 ms");

    std::vector<double> latency;
    for (int i = 0; i < rounds; ++i) {
        // One message is in flight at a time, since arrivedAt keeps only the newest arrival. The
        // expected count is fixed before sending, so an early arrival can't be missed.
        const int expected = handled + 1;
        // Sent and arrival times come from the same clock, so they can be subtracted. Building the
        // small JSON text falls inside the measured span.
        const qint64 sentAt = clock.nsecsElapsed();
        test::LoopbackWebSocketServer::sendText(*connection,
            QStringLiteral(R"({"message_type": "partial_transcript", "text": "word %1"})").arg(i).toUtf8());
        test::waitUntil([&] { return handled >= expected; });
        latency.push_back(double(arrivedAt - sentAt) / 1e6);
    }
    print("ElevenLabs: server message to event handler on loopback", figuresOf(latency), "< 2 ms");
    test::await(client.stop());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Line buffering shows each figure as soon as it is printed, even when the output goes to a
    // file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const QByteArray pcm(16000 * 2 * 600, '\x05'); // 10 minutes of 16 kHz 16-bit mono
    const QByteArray wav = makeWAVData(pcm, 16000);
    std::printf("10-minute WAV: %lld bytes\n", qlonglong(wav.size()));
    DirectTranscriptionOptions options;
    options.audioFormat = QStringLiteral("wav");
    options.enableDiarization = true;
    print("ElevenLabs: multipart upload of the 10-minute WAV",
        timeRuns(20,
            [&] {
                const QByteArray body = ElevenLabsService::transcriptionBody(wav, options, "BOUNDARY").toByteArray();
                // The body has to contain the whole file, so a smaller one means the upload is
                // incomplete; the check also puts the result to use, so the work can't be
                // optimised away.
                if (body.size() < wav.size())
                    std::printf("short body\n");
            }),
        "< 20 ms");
    print("OpenAI: WAV header and multipart upload of 10 minutes of PCM",
        timeRuns(20,
            [&] {
                // The header and the samples go in as two parts, so the caller builds no joined
                // WAV first; making the header is inside the timed code.
                const OpenAIStreamingUpload upload
                    = makeOpenAIStreamingUpload(QUrl(QStringLiteral("https://api.openai.com")), QStringLiteral("key"),
                        {makeWAVHeader(pcm.size(), 16000), pcm},
                        {{QStringLiteral("model"), QStringLiteral("gpt-4o-transcribe-diarize")}}, "BOUNDARY");
                if (upload.body.size() < pcm.size())
                    std::printf("short body\n");
            }),
        "< 20 ms");

    const QByteArray answer = deepgramAnswer(2000);
    std::printf("Deepgram answer of 2,000 words: %lld bytes\n", qlonglong(answer.size()));
    DirectTranscriptionOptions diarized;
    diarized.enableDiarization = true;
    print("Deepgram: decode a 2,000-word answer into the result",
        timeRuns(20,
            [&] {
                const DirectTranscriptionResult result
                    = makeTranscriptionResult(decodeJson<DeepgramResponse>(answer), diarized);
                if (result.text.isEmpty())
                    std::printf("empty result\n");
            }),
        "< 10 ms");

    const QString hour = hourOfElevenLabsText();
    std::printf("ElevenLabs text of an hour: %lld characters\n", qlonglong(hour.size()));
    print("ElevenLabs: clean an hour of transcript text",
        timeRuns(20,
            [&] {
                if (ElevenLabsTranscriptCleaner::clean(hour).isEmpty())
                    std::printf("empty text\n");
            }),
        "< 20 ms");

    // 200 appends, then 200 messages over one connection. The exit code is 0 whatever the figures
    // say.
    runRealtime(200);
    return 0;
}
