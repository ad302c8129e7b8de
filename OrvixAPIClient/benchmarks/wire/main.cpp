// Decoding a large synchronous transcription answer: 10,000 words with their speakers, the diarized
// transcript and a few action results, about 1 MB of JSON. Prints the text's size and the wall time of
// parsing and decoding it, best, median and 95th percentile of 20 runs. Figures for the development notes.

#include "Models/GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse.h"
#include "RunStatistics.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;
using SyncTranscriptionResponse = GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse;

namespace {

// Builds the answer from the word index alone, so the same count gives the same content. Words go
// into one flat list and, in blocks of 40, into segments, and both follow one running clock.
QByteArray largeSyncAnswer(int wordCount)
{
    const QStringList vocabulary = QStringLiteral("so the plan for this quarter is to ship the recorder first and "
                                                  "then look at what people say about their transcripts")
                                       .split(u' ');
    QJsonArray words;
    QJsonArray segments;
    QStringList segmentText;
    double time = 0;
    double segmentStart = 0;
    for (int i = 0; i < wordCount; ++i) {
        const QString text = vocabulary[i % vocabulary.size()];
        // Durations cycle from 0.21 to 0.39 seconds, the longest at i % 7 == 6 (0.21 + 0.18).
        const double end = time + 0.21 + (i % 7) * 0.03;
        // The speaker changes every 40 words and comes round after 160: word 39 has speaker 0,
        // word 40 speaker 1, word 160 speaker 0 again.
        const int speaker = (i / 40) % 4;
        QJsonObject word{{"confidence", 0.8 + (i % 19) / 100.0}, {"end", end}, {"speaker", QString::number(speaker)},
            {"start", time}, {"text", text}};
        // Only the word that closes a full block carries this key, so the decoder meets it both
        // present and absent.
        if (i % 40 == 39)
            word["punctuated_text"] = text + u'.';
        words.append(word);
        segmentText.append(text);
        // The second condition flushes a short last block: 50 words would give segments of 40 and
        // 10. With 10,000 words the last index, 9,999, meets both conditions, and there are 250
        // segments.
        if (i % 40 == 39 || i == wordCount - 1) {
            segments.append(QJsonObject{{"avg_confidence", 0.9}, {"end_formatted", QString::number(end, 'f', 3)},
                {"end_time", end}, {"speaker_id", QStringLiteral("speaker_%1").arg(speaker)},
                {"speaker_name", QStringLiteral("Speaker %1").arg(speaker + 1)},
                {"start_formatted", QString::number(segmentStart, 'f', 3)}, {"start_time", segmentStart},
                {"text", segmentText.join(u' ')}, {"word_count", segmentText.size()}});
            segmentText.clear();
            // The next segment starts where this one ends, while its first word starts 0.04
            // seconds later, after the gap added below.
            segmentStart = end;
        }
        time = end + 0.04;
    }
    QJsonArray actions;
    for (int i = 0; i < 3; ++i) {
        actions.append(QJsonObject{{"content", "A title"}, {"model", "m"}, {"processed_at", "2026-12-17T09:41:02Z"},
            {"prompt", "Give this a title."}, {"success", true}, {"tokens_used", 900}});
    }
    const QJsonObject transcript{{"confidence", 0.93},
        {"diarized_transcript",
            QJsonObject{
                {"segments", segments}, {"speaker_count", 4}, {"total_duration", time}, {"total_words", wordCount}}},
        {"duration_seconds", qint64(time)}, {"language", "en"}, {"text", "…"}, {"word_count", wordCount},
        {"words", words}};
    return serializeJson(
        QJsonObject{{"action_results", actions}, {"audio_format", "m4a"}, {"audio_size_bytes", 48000000},
            {"model", "nova-3"}, {"processing_time_ms", 9000}, {"provider", "deepgram"}, {"transcript", transcript}});
}

} // namespace

int main()
{
    const QByteArray text = largeSyncAnswer(10000);
    std::vector<double> runs;
    qsizetype decodedWords = 0;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The text is built before the loop, so the timer covers only turning its bytes into a
        // record, afresh on each run.
        const auto answer = decodeJson<SyncTranscriptionResponse>(text);
        runs.push_back(timer.nsecsElapsed() / 1e6);
        // The generator always writes the words key, so there is a list to dereference.
        decodedWords = answer.transcript.words->size();
    }
    // The line below needs ascending order: front() is then the fastest run, and index 10 of 20 is
    // the upper of the two middle values.
    std::sort(runs.begin(), runs.end());
    std::printf("sync answer of %lld words, %.2f MB: parse and decode best %.1f ms, median %.1f ms\n",
        static_cast<long long>(decodedWords), text.size() / 1e6, runs.front(), runs[runs.size() / 2]);
    const auto statistics = benchmarks::runStatistics(runs);
    std::printf("sync answer: parse and decode p50 %.1f ms, p95 %.1f ms of %zu runs\n", statistics.p50, statistics.p95,
        statistics.runs);
    return 0;
}
