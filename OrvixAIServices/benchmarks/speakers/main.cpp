// Figures for the development notes: the heuristic speaker separation's cost, labelling one
// committed slice, a source-separated dictation against a single-stream one, and how long a stop with speaker
// labels takes beyond its full batch. With "count": how many speakers the batch and the live diarizer find in
// generated conversations against the voices that spoke. Not a test.

#include "AwaitWithin.h"
#include "RunStatistics.h"
#include "local/HeuristicSpeakerDiarizer.h"
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localstreaming/OnDeviceStreamingSpeakerLabeler.h"
#include "localstreaming/SourceSeparatedLocalStreamingTranscriptionService.h"
#include "localstreaming/StreamingEouEngine.h"
#include "tests/SpokenTurns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace orvix;

namespace {

// Counts the CPU time of all threads in the process, so work handed to worker threads is included
// while sleeping and waiting are not. Only the difference between two readings has a meaning.
double speakersCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The batch recogniser, timing its longest request: the full batch at stop.
class TimedBatch : public LocalStreamingSegmentBatchTranscribing {
public:
    // The inner service is shared, so several wrappers and unwrapped users can run on the same
    // recogniser.
    explicit TimedBatch(std::shared_ptr<OnDeviceTranscriptionService> inner) : m_inner(std::move(inner)) { }
    QCoro::Task<DirectTranscriptionResult> transcribe(
        QList<float> audioSamples, int sampleRate, LocalTranscriptionModelId modelId, bool enableDiarization) override
    {
        // The count is taken before the samples are moved into the inner call, because the
        // moved-from list can no longer be relied on for its size.
        const qsizetype count = audioSamples.size();
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<DirectTranscriptionResult> running
            = m_inner->transcribe(std::move(audioSamples), sampleRate, modelId, enableDiarization);
        DirectTranscriptionResult result = co_await std::move(running);
        // With >=, the later of two equally long requests wins, and even an empty first request is
        // recorded. The record is never reset, so it spans every session this object serves. The
        // time is wall time and includes any waiting inside the inner call.
        if (count >= longestCount) {
            longestCount = count;
            longestSeconds = double(timer.nsecsElapsed()) / 1e9;
        }
        co_return result;
    }
    qsizetype longestCount = 0;
    double longestSeconds = 0;

private:
    std::shared_ptr<OnDeviceTranscriptionService> m_inner;
};

// Zeroes the turns of every voice outside the set but keeps the length, so streams made from the
// same recording stay aligned sample by sample. It works on a copy and leaves the original samples
// as they were. The min() guards against a turn that ends past the last sample.
QList<float> speakersSilenceWhereOthersSpeak(const test::SpokenTurns& spoken, const QSet<int>& voices)
{
    QList<float> audio = spoken.samples;
    for (const test::SpokenTurns::Turn& turn : spoken.turns) {
        if (!voices.contains(turn.voice))
            std::fill(audio.begin() + turn.start, audio.begin() + std::min<qint64>(turn.end, audio.size()), 0.0f);
    }
    return audio;
}

// Builds what the single and the separated sessions have in common. It sets no speaker labeler;
// the caller adds one where it is wanted.
OnDeviceStreamingTranscriptionService::Configuration speakersBase(
    std::shared_ptr<LocalStreamingSegmentBatchTranscribing> batch, const QString& models)
{
    OnDeviceStreamingTranscriptionService::Configuration base;
    base.batchTranscriber = std::move(batch);
    base.hardware = {true, true};
    // The path is captured by value because the resolver is called after this function has
    // returned. The chunk size is ignored, so every size resolves to the same directory.
    base.modelDirectoryResolver = [models](EouChunkSize) -> QCoro::Task<QString> {
        co_return resolveStreamingModelDirectory(models, PocketSphinxToolkit::defaultPackageModelDirectory());
    };
    return base;
}

// Feeds the streams in 100 ms chunks and stops; CPU seconds of the whole.
// Fed as fast as the service takes it, or at the pace of speech when `stopSeconds` is asked for.
double speakersSession(LocalStreamingTranscriptionServicing& service,
    const QList<std::pair<LocalStreamingAudioSource, QList<float>>>& streams, double* stopSeconds = nullptr)
{
    QElapsedTimer pace;
    pace.start();
    // Read before start(), so the CPU cost of starting and stopping the service counts as well as
    // that of the audio.
    const double before = speakersCpuSeconds();
    test::awaitWithin(service.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, true, true,
                          [](LocalStreamingTranscriptionEvent) -> QCoro::Task<void> { co_return; }),
        std::chrono::seconds(60));
    // The first stream sets the length for all of them, so the list must not be empty and the
    // streams should be equally long. Samples of a longer one beyond this length would not be
    // sent.
    const qsizetype length = streams.first().second.size();
    for (qsizetype at = 0; at < length; at += 1600) {
        const qsizetype count = std::min<qsizetype>(1600, length - at);
        if (stopSeconds) {
            // At 16 samples per millisecond, the chunk starting at sample 16000 is due 1000 ms
            // after the clock started. Due times are counted from that one start, so a slow chunk
            // is caught up with instead of delaying all the later ones. The clock also covers
            // start(), so the first chunks may go out without a wait.
            const qint64 due = at / 16;
            if (pace.elapsed() < due)
                QThread::msleep(quint64(due - pace.elapsed()));
        }
        // Each source gets its piece of the same 100 ms before either moves on, so the two advance
        // together as they would live.
        for (const auto& [source, samples] : streams)
            test::awaitWithin(service.appendPCM16AudioChunk(test::spokenPcm16(samples, at, count), 16000, source));
    }
    // A separate wall clock for stop() alone; the function's return value is CPU time for the
    // whole session.
    QElapsedTimer timer;
    timer.start();
    test::awaitWithin(service.stop(), std::chrono::seconds(300));
    if (stopSeconds)
        *stopSeconds = double(timer.nsecsElapsed()) / 1e9;
    return speakersCpuSeconds() - before;
}

// Speakers found in conversations of synthesized voices taking ten turns in rotation: the batch diarizer over the
// whole, and the live one fed each turn (to the next one's start) as the labeler gives it committed slices; with
// the label of each piece found. One voice alone, pairs of one pitch (the first four differ in accent or
// spectrum only), pairs of different pitch, three voices.
int speakersCount()
{
    const QList<QStringList> sets{
        {"en-us"},
        {"en-us+f3"},
        {"en-gb+m3"},
        {"en-us", "en-gb"},
        {"en-us", "en-us+m3"},
        {"en-us+m1", "en-us+m6"},
        {"en-us+m2", "en-us+m4"},
        {"en-us+f1", "en-us+f4"},
        {"en-us+f2", "en-us+f3"},
        {"en-us", "en-us+max"},
        {"en-us+m3", "en-us+m5"},
        {"en-us", "en-us+klatt"},
        {"en-us+m3", "en-us+f3"},
        {"en-us", "en-us+f3"},
        {"en-gb", "en-us+f3"},
        {"en-us", "en-us+m3", "en-us+f3"},
        {"en-us+m1", "en-gb", "en-us+f4"},
    };
    // The first pair counts sets where the number of speakers matches; the second asks for the
    // whole label sequence. The second is stricter: labels 0011 for two alternating voices have
    // the right number of speakers but the wrong order.
    int exact = 0;
    int liveExact = 0;
    int right = 0;
    int liveRight = 0;
    for (const QStringList& voices : sets) {
        QList<std::pair<int, QString>> script;
        // The voice index wraps around: with three voices, the turns go 0, 1, 2, 0, 1, 2 and so
        // on, ending with voice 0 on the tenth.
        for (qsizetype i = 0; i < test::tenTestTurns().size(); ++i)
            script.append({int(i % voices.size()), test::tenTestTurns()[i].second});
        test::TempDir dir;
        const std::optional<test::SpokenTurns> spoken = test::speakTurns(dir, voices, script);
        if (!spoken) {
            std::fprintf(stderr, "espeak-ng or sox failed\n");
            return 1;
        }
        QSet<QString> batch;
        QStringList batchLabels;
        for (const OnDeviceDiarizerSegment& segment :
            HeuristicDiarization::diarizeRecording(spoken->samples).segments) {
            batch.insert(segment.speakerLabel);
            batchLabels.append(segment.speakerLabel);
        }
        // A fresh diarizer for each set, since it keeps the speakers it has met from slice to
        // slice and voices of the previous conversation must not carry over.
        HeuristicSpeakerDiarizer live;
        QSet<QString> online;
        QStringList liveLabels;
        for (qsizetype t = 0; t < spoken->turns.size(); ++t) {
            const qint64 start = spoken->turns[t].start;
            // The pause after a turn belongs to that turn's slice, and the last slice runs to the
            // end of the recording, so no audio is dropped between slices. The offset passed along
            // is in seconds: a slice starting at sample 32000 begins at 2.0.
            const qint64 end = t + 1 < spoken->turns.size() ? spoken->turns[t + 1].start : spoken->samples.size();
            for (const OnDeviceDiarizerSegment& segment :
                live.diarize(spoken->samples.mid(start, end - start), 16000, double(start) / 16000)) {
                online.insert(segment.speakerLabel);
                liveLabels.append(segment.speakerLabel);
            }
        }
        // Speakers are numbered in order of appearance, so a right labelling is the rotation itself.
        QStringList rotation;
        for (const auto& [voice, words] : script)
            rotation.append(QString::number(voice));
        exact += batch.size() == voices.size() ? 1 : 0;
        liveExact += online.size() == voices.size() ? 1 : 0;
        // Equality also demands one segment per turn. With two voices the expected sequence is
        // 0101010101, and a turn split in two adds a label and fails the set even if both halves
        // name the right speaker.
        right += batchLabels == rotation ? 1 : 0;
        liveRight += liveLabels == rotation ? 1 : 0;
        // The casts match %lld whatever the width of qsizetype. The byte arrays behind constData()
        // are temporaries that live until the end of this statement, so the pointers must not be
        // kept beyond it.
        std::printf("%-28s voices %lld, batch %lld (%s), live %lld (%s)\n", voices.join(" ").toUtf8().constData(),
            qlonglong(voices.size()), qlonglong(batch.size()), batchLabels.join("").toUtf8().constData(),
            qlonglong(online.size()), liveLabels.join("").toUtf8().constData());
    }
    std::printf("as many speakers as voices: batch %d of %lld, live %d of %lld\n", exact, qlonglong(sets.size()),
        liveExact, qlonglong(sets.size()));
    std::printf("every piece labelled right: batch %d of %lld, live %d of %lld\n", right, qlonglong(sets.size()),
        liveRight, qlonglong(sets.size()));
    return 0;
}

} // namespace

// Without an argument, all measurements run. "count" does only the speaker counts and returns
// their exit code, while "stop" skips ahead to the paced dictation at the end.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "count")
        return speakersCount();
    // Declared ahead of the services that are given its path, so the directory is removed only
    // after they are gone.
    QTemporaryDir models;
    test::TempDir dir;
    const std::optional<test::SpokenTurns> spoken
        = test::speakTurns(dir, test::threeTestVoices(), test::tenTestTurns());
    if (!spoken) {
        std::fprintf(stderr, "espeak-ng or sox failed\n");
        return 1;
    }
    const double seconds = double(spoken->samples.size()) / 16000.0;
    const bool onlyStop = argc > 1 && QByteArray(argv[1]) == "stop";

    // The diarizer over the whole conversation: voice detection, features and clustering.
    double before = speakersCpuSeconds();
    if (!onlyStop) {
        std::vector<double> factors;
        for (int i = 0; i < 20; ++i) {
            const double runStart = speakersCpuSeconds();
            HeuristicDiarization::diarizeRecording(spoken->samples);
            // CPU seconds divided by audio seconds: 0.6 s of work on a 60 s recording gives 0.01,
            // and anything below 1 is faster than speech.
            factors.push_back((speakersCpuSeconds() - runStart) / seconds);
        }
        // This figure is the mean over the 20 runs, taken from the CPU clock around the whole
        // loop; the line after it gives percentiles of the separate runs.
        std::printf("diarizer: %.1f s of audio, real-time factor %.4f (CPU)\n", seconds,
            (speakersCpuSeconds() - before) / double(factors.size()) / seconds);
        const auto diarizations = benchmarks::runStatistics(factors);
        std::printf("diarizer: real-time factor (CPU) p50 %.4f, p95 %.4f of %zu runs\n", diarizations.p50,
            diarizations.p95, diarizations.runs);

        // Labelling each turn as one committed slice.
        OnDeviceStreamingSpeakerLabeler labeler(
            std::make_shared<HeuristicDiarizationEngine>(), [path = models.path()] { return path; });
        // Awaited before the first slice and before the CPU reading below, so preparation is not
        // counted as labelling.
        test::awaitWithin(labeler.prepare());
        double sliceSeconds = 0;
        std::vector<double> perSlice;
        before = speakersCpuSeconds();
        for (const test::SpokenTurns::Turn& turn : spoken->turns) {
            const double sliceStart = speakersCpuSeconds();
            // The position is passed as a sample offset here, unlike the seconds that
            // HeuristicSpeakerDiarizer::diarize() takes above.
            test::awaitWithin(labeler.labelSpeaker(spoken->samples.mid(turn.start, turn.end - turn.start), turn.start));
            const double turnSeconds = double(turn.end - turn.start) / 16000.0;
            // Normalised by the length of the turn so that short and long slices compare: 0.02 s
            // of CPU on a 4 s turn is 5 ms per second.
            perSlice.push_back((speakersCpuSeconds() - sliceStart) * 1000.0 / turnSeconds);
            sliceSeconds += turnSeconds;
        }
        // The total divided by the total duration, so long turns weigh more; in the percentiles
        // below, each slice counts once.
        std::printf("labelling: %.2f ms of CPU per second of a committed slice\n",
            (speakersCpuSeconds() - before) * 1000.0 / sliceSeconds);
        const auto slices = benchmarks::runStatistics(perSlice);
        std::printf("labelling: ms of CPU per second of a slice, p50 %.2f, p95 %.2f of %zu slices\n", slices.p50,
            slices.p95, slices.runs);
    }

    PocketSphinxToolkit toolkit;
    auto recogniser = std::make_shared<OnDeviceTranscriptionService>(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [path = models.path()] { return path; },
        OnDeviceTranscriptionService::Hardware{true, true});

    // One stream with speaker labels against the two sources apart.
    auto singleBatch = std::make_shared<TimedBatch>(recogniser);
    // Only this service goes through the timing wrapper. The separated session below uses the
    // recogniser directly, so its batches never enter singleBatch's record.
    OnDeviceStreamingTranscriptionService::Configuration single = speakersBase(singleBatch, models.path());
    single.speakerLabeler = std::make_shared<OnDeviceStreamingSpeakerLabeler>(
        std::make_shared<HeuristicDiarizationEngine>(), [path = models.path()] { return path; });
    // The same service object serves two sessions, the comparison below and the paced dictation at
    // the end, so it has to accept a start() after a stop().
    OnDeviceStreamingTranscriptionService singleService(single);
    if (!onlyStop) {
        const double singleCpu
            = speakersSession(singleService, {{LocalStreamingAudioSource::microphone, spoken->samples}});
        SourceSeparatedLocalStreamingTranscriptionService separated(
            SourceSeparatedLocalStreamingTranscriptionService::makeMicrophoneService(
                speakersBase(recogniser, models.path())),
            SourceSeparatedLocalStreamingTranscriptionService::makeSystemService(
                speakersBase(recogniser, models.path()), std::make_shared<HeuristicDiarizationEngine>(),
                [path = models.path()] { return path; }));
        // The voices are split as {0} and {1, 2}, so each turn is audible in exactly one of the
        // two streams and the other carries silence there.
        const double separatedCpu = speakersSession(separated,
            {{LocalStreamingAudioSource::microphone, speakersSilenceWhereOthersSpeak(*spoken, {0})},
                {LocalStreamingAudioSource::system, speakersSilenceWhereOthersSpeak(*spoken, {1, 2})}});
        // A ratio above 1 means that separating the sources cost more CPU than the single stream
        // with labels.
        std::printf("session of %.1f s: single %.1f s CPU, source-separated %.1f s CPU, ratio %.2f\n", seconds,
            singleCpu, separatedCpu, separatedCpu / singleCpu);
    }

    // A 60 s dictation with speaker labels, spoken at its pace: the stop against its full batch.
    QList<float> minute;
    // Repeats the conversation until there are at least 960,000 samples, then cuts to exactly 60
    // s. The loop relies on the recording not being empty, as it would otherwise never end.
    while (minute.size() < 60 * 16000)
        minute.append(spoken->samples);
    minute.resize(60 * 16000);
    double stopSeconds = 0;
    // Passing the pointer is what turns pacing on. The last chunk starts at sample 958,400 and is
    // due at 59.9 s, so this step takes about a minute of real time.
    speakersSession(singleService, {{LocalStreamingAudioSource::microphone, minute}}, &stopSeconds);
    // The longest request is read after the session has ended. Subtracting it from the stop time
    // leaves what stop() spends on everything else, such as the speaker labels.
    std::printf("stop of a 60 s dictation: %.2f s, its full batch %.2f s, beyond it %.2f s\n", stopSeconds,
        singleBatch->longestSeconds, stopSeconds - singleBatch->longestSeconds);
    return 0;
}
