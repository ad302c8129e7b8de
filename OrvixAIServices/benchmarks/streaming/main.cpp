// Figures for the development notes: on-device streaming dictation. Run it on one core
// (`taskset -c 0 build/OrvixAIServices/orvix_streaming_benchmark`): the recogniser's latencies with the audio
// fed at real-time pace in the recorder's 10 ms frames and in 100 ms chunks, the service's own cost per chunk
// and per snapshot, the stop of a one-minute dictation against the batch recogniser's speed, and the memory a
// session holds. Not a test.

#include "RunStatistics.h"
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"
#include "localstreaming/StreamingEouEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace orvix;
using Service = OnDeviceStreamingTranscriptionService;
using Clock = std::chrono::steady_clock;
using benchmarks::percentile;

namespace {

// Serves twice: as the text spoken into the test audio and, joined in order, as the reference for
// the word error rate, so an edited sentence changes both.
const QStringList kSentences{"the weather is nice today", "we will go for a walk in the park",
    "please send me the report by friday", "i would like a cup of coffee", "the meeting starts at ten in the morning",
    "can you call me back this afternoon", "our team finished the project last week",
    "the train was late again this morning", "let us have dinner together tonight",
    "thank you very much for your help"};

// Blocks until the program ends. A program that can't be started, runs past 60 s or exits with a
// non-zero code gives false; the arguments go over as a list with no shell between, so paths need
// no quoting.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Ten sentences with two-second pauses over a fixed-seed noise floor, `seconds` long, as 16 kHz samples.
QList<float> dictationAudio(double seconds)
{
    QTemporaryDir dir;
    QStringList parts;
    for (int i = 0; i < kSentences.size(); ++i) {
        const QString spoken = dir.filePath(QStringLiteral("s%1.wav").arg(i));
        const QString padded = dir.filePath(QStringLiteral("p%1.wav").arg(i));
        run("espeak-ng", {"-v", "en-us", "-s", "140", "-w", spoken, kSentences[i]});
        // Two seconds of quiet after each sentence are longer than both the 0.5 s that splits runs
        // in speechRuns and the 640 ms wait for the end of a stretch, so each pause can close one.
        // Only the first sentence gets a second of lead-in.
        run("sox", {"-R", spoken, padded, "pad", i == 0 ? "1" : "0", "2"});
        parts.append(padded);
    }
    const QString speech = dir.filePath("speech.wav");
    const QString noise = dir.filePath("noise.wav");
    const QString mixed = dir.filePath("mixed.wav");
    parts.prepend(QStringLiteral("-R"));
    parts.append(speech);
    run("sox", parts);
    // The -R fixes sox's random seed, so the noise is the same from run to run. The noise also
    // sets the least length: the mix lasts as long as its longer input, and the trim below cuts
    // speech that runs over.
    run("sox",
        {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", noise, "synth", QString::number(seconds), "pinknoise", "vol",
            "0.01"});
    run("sox", {"-R", "-m", speech, noise, mixed, "trim", "0", QString::number(seconds)});
    return readAudioFileAs16kMono(mixed);
}

// Where speech starts and ends: 10 ms frames well above the noise floor, runs split by 0.5 s of quiet.
QList<std::pair<double, double>> speechRuns(const QList<float>& audio)
{
    QList<std::pair<double, double>> runs;
    // Starting far above 50 makes the first loud frame open a run even at time zero, which also
    // guarantees that runs.last() has an element whenever a loud frame reaches it.
    int quiet = 1000;
    for (qsizetype frame = 0; frame * 160 + 160 <= audio.size(); ++frame) {
        double sum = 0;
        for (qsizetype i = frame * 160; i < frame * 160 + 160; ++i)
            sum += double(audio[i]) * audio[i];
        const bool loud = std::sqrt(sum / 160) > 0.02;
        const double at = double(frame) / 100.0;
        // Fifty quiet frames are the 0.5 s. Loud frames at 1.00 s and 1.31 s with 30 quiet ones
        // between stay in one run; with 60 between, the second opens a new one.
        if (loud && quiet >= 50)
            runs.append({at, at + 0.01});
        if (loud) {
            runs.last().second = at + 0.01;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return runs;
}

// Packs samples as little-endian signed 16-bit PCM. The range from `from` to `from + count` has to
// lie inside the list, since nothing here shortens it.
QByteArray pcm(const QList<float>& samples, qsizetype from, qsizetype count)
{
    QByteArray bytes;
    bytes.reserve(count * 2);
    for (qsizetype i = from; i < from + count; ++i) {
        // Clamping first keeps the product within 16 bits: 1.5 becomes 32767 (bytes ff 7f) and
        // -1.0 becomes -32767 (bytes 01 80).
        const auto value = qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        bytes.append(char(value & 0xff));
        bytes.append(char((value >> 8) & 0xff));
    }
    return bytes;
}

double msSince(Clock::time_point origin, Clock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at - origin).count();
}

double residentMegabytes()
{
    QFile status("/proc/self/statm");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages, counted here as 4096 bytes each:
    // 25,000 pages read as 102.4 MB. Too few fields give 0, as does a file that can't be opened.
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / 1e6 : 0;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The engine runs on the service's thread; its CPU time there is its cost, whatever else shares the core.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void waitUntil(Clock::time_point moment)
{
    // The cast drops fractions of a millisecond, so a wait may end just under 1 ms early, and 0.9
    // ms left means no wait at all. A moment already past returns at once, which lets late audio
    // catch up.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(moment - Clock::now());
    if (remaining.count() <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(remaining, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The real recogniser, with the moments of its steps written down.
class TimedEngine : public OnDeviceStreamingEngine {
public:
    // Held by shared_ptr from both the engine and the benchmark, so the lists can be read even
    // after the service has let its engine go. Entries of endsOfSpeech and endingChunkArrivals
    // with the same index describe the same event; the mutex covers the appends.
    struct Moments {
        QMutex mutex;
        QList<Clock::time_point> partials;
        QList<Clock::time_point> endsOfSpeech;
        QList<Clock::time_point> endingChunkArrivals; // when the chunk that ended a stretch reached the engine
        QList<double> stepMs;
    };
    TimedEngine(std::shared_ptr<OnDeviceStreamingEngine> inner, std::shared_ptr<Moments> moments)
        : m_inner(std::move(inner))
        , m_moments(std::move(moments))
    {
    }
    QCoro::Task<void> setHandlers(Handler onPartial, Handler onEndOfSpeech) override
    {
        // The partial handler holds its own reference to the lists; the other one also captures
        // `this` for m_processStart, so this engine has to live as long as the inner one may call
        // it.
        auto moments = m_moments;
        Handler partial = [moments, onPartial](QString text, QList<LocalStreamingTokenTiming> timings) {
            // The lock lasts until the handler has returned its task, so code running inside
            // onPartial up to then must not lock this mutex again: it isn't recursive.
            QMutexLocker lock(&moments->mutex);
            moments->partials.append(Clock::now());
            return onPartial(text, timings);
        };
        Handler ended = [this, moments, onEndOfSpeech](QString text, QList<LocalStreamingTokenTiming> timings) {
            QMutexLocker lock(&moments->mutex);
            moments->endsOfSpeech.append(Clock::now());
            moments->endingChunkArrivals.append(m_processStart);
            return onEndOfSpeech(text, timings);
        };
        return m_inner->setHandlers(partial, ended);
    }
    QCoro::Task<void> loadModels(QString directory) override { return m_inner->loadModels(directory); }
    QCoro::Task<void> process(QList<float> samples, int sampleRate) override
    {
        // Set before the inner call because the end-of-speech handler reads it as the arrival of
        // the chunk being processed.
        m_processStart = Clock::now();
        const double cpuStart = threadCpuMs();
        QCoro::Task<void> processing = m_inner->process(std::move(samples), sampleRate);
        co_await std::move(processing);
        // The engine's time summed over each 100 ms of audio.
        m_windowMs += threadCpuMs() - cpuStart;
        // The samples were moved into the inner engine above, so the count comes from m_lastCount.
        // With 160 per call ten calls fill a window; with 1600 every call closes one. A
        // part-filled window at the end isn't recorded.
        m_windowSamples += m_lastCount;
        if (m_windowSamples >= 1600) {
            QMutexLocker lock(&m_moments->mutex);
            m_moments->stepMs.append(m_windowMs);
            m_windowMs = 0;
            m_windowSamples = 0;
        }
    }
    QCoro::Task<QString> finish() override { return m_inner->finish(); }
    QCoro::Task<void> reset() override { return m_inner->reset(); }
    // Samples per process() call, set by the benchmark from outside; it has to match the chunk
    // size being fed or the windows no longer stand for 100 ms.
    qsizetype m_lastCount = 1600;

private:
    std::shared_ptr<OnDeviceStreamingEngine> m_inner;
    std::shared_ptr<Moments> m_moments;
    Clock::time_point m_processStart;
    double m_windowMs = 0;
    qsizetype m_windowSamples = 0;
};

Service::Configuration realConfiguration(const std::shared_ptr<OnDeviceTranscriptionService>& batch,
    const QString& models, std::function<std::shared_ptr<OnDeviceStreamingEngine>(EouChunkSize, qint64)> factory)
{
    Service::Configuration configuration;
    configuration.batchTranscriber = batch;
    configuration.hardware = {true, false};
    configuration.engineFactory = std::move(factory);
    configuration.modelDirectoryResolver = [models](EouChunkSize) -> QCoro::Task<QString> {
        co_return resolveStreamingModelDirectory(models, PocketSphinxToolkit::defaultPackageModelDirectory());
    };
    return configuration;
}

LocalStreamingTranscriptionServicing::EventHandler ignoreEvents()
{
    return [](LocalStreamingTranscriptionEvent) -> QCoro::Task<void> { co_return; };
}

// One paced dictation in chunks of `chunkSamples`; prints the latencies of ending a stretch and of the first
// partial text.
void pacedLatencies(const QList<float>& audio, qsizetype chunkSamples,
    const std::shared_ptr<OnDeviceTranscriptionService>& batch, const QString& models)
{
    auto moments = std::make_shared<TimedEngine::Moments>();
    // The lambdas below capture these by reference, so they are declared before the service and
    // are destroyed after it.
    QList<Clock::time_point> commits;
    QMutex commitMutex;
    // Filled in when the service calls the factory, which has to happen by the time start() has
    // finished: the pointer is used right after. It owns nothing.
    TimedEngine* timed = nullptr;
    Service::Configuration configuration = realConfiguration(batch, models, [&](EouChunkSize size, qint64 debounce) {
        auto engine = std::make_shared<TimedEngine>(makeStreamingEngine(size, debounce), moments);
        timed = engine.get();
        return engine;
    });
    configuration.committedSegmentObserver = [&](QList<float>) -> QCoro::Task<void> {
        QMutexLocker lock(&commitMutex);
        commits.append(Clock::now());
        co_return;
    };
    Service service(configuration);
    QCoro::waitFor(
        service.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false, ignoreEvents()));
    timed->m_lastCount = chunkSamples;

    // Taken after start(), so loading the models isn't in the timeline. From here sample n belongs
    // to the origin plus n / 16 ms.
    const Clock::time_point origin = Clock::now();
    for (qsizetype at = 0; at < audio.size(); at += chunkSamples) {
        const qsizetype count = std::min(chunkSamples, audio.size() - at);
        // A chunk arrives when its last sample has been spoken.
        waitUntil(origin + std::chrono::microseconds(qint64(double(at + count) / 16.0 * 1000.0)));
        QCoro::waitFor(
            service.appendPCM16AudioChunk(pcm(audio, at, count), 16000, LocalStreamingAudioSource::microphone));
    }
    // Inspected before stop(), so that only stretches committed while the audio was running are
    // counted.
    const Service::SessionInspection live = QCoro::waitFor(service.inspect());
    const double liveEnd = msSince(origin, Clock::now());
    QStringList liveTexts;
    for (const auto& segment : live.displaySegments)
        liveTexts.append(segment.draftText);
    // The reference is all ten sentences, so a sentence not yet committed counts as missing words
    // and raises the rate.
    const double liveErrorRate = TranscriptAccuracy::wordErrorRate(liveTexts.join(u' '), kSentences.join(u' '));
    // The loops below read the lists without a lock, so they have to come after the session has
    // ended.
    QCoro::waitFor(service.stop());

    const QList<std::pair<double, double>> runs = speechRuns(audio);
    QList<double> detection, endUtterance, commit, firstPartial;
    for (const auto& [onset, end] : runs) {
        const auto at = [&](double seconds) { return origin + std::chrono::microseconds(qint64(seconds * 1e6)); };
        for (qsizetype i = 0; i < moments->endsOfSpeech.size(); ++i) {
            // Takes the first end reported in the 2.5 s after the run: speech ending at 3.20 s
            // accepts one from 3.20 s up to, but not including, 5.70 s. A run with none adds
            // nothing to detection, endUtterance or commit.
            if (moments->endsOfSpeech[i] < at(end) || moments->endsOfSpeech[i] >= at(end + 2.5))
                continue;
            // The chunk that completed the 640 ms of silence arrived then; the voice detection's own hangover is
            // how long after the speech's last loud frame (plus 640 ms) that was.
            const Clock::time_point arrival = moments->endingChunkArrivals[i];
            // With speech ending at 3.20 s the wait is due to complete at 3.84 s; a chunk arriving
            // at 3.94 s gives +100 ms, one arriving before 3.84 s a negative value.
            detection.append(msSince(at(end + 0.64), arrival));
            endUtterance.append(msSince(arrival, moments->endsOfSpeech[i]));
            for (const Clock::time_point& committed : commits) {
                // Commits are in time order, so the first one at or after the end of speech is
                // taken as its own. The delay counts from the chunk's arrival, so it includes the
                // time in endUtterance.
                if (committed >= moments->endsOfSpeech[i]) {
                    commit.append(msSince(arrival, committed));
                    break;
                }
            }
            break;
        }
        for (const Clock::time_point& partial : moments->partials) {
            if (partial >= at(onset)) {
                firstPartial.append(msSince(at(onset), partial));
                break;
            }
        }
    }
    std::printf("chunks of %lld samples: %lld stretches spoken, %lld committed live (%.1f s fed)\n",
        static_cast<long long>(chunkSamples), static_cast<long long>(runs.size()),
        static_cast<long long>(live.displaySegments.size()), liveEnd / 1000.0);
    std::printf("  from the chunk that completes the 640 ms wait: last frames and ps_end_utt %.0f ms median (worst "
                "%.0f), commit %.0f ms (worst %.0f); that chunk comes %+.0f ms (worst %+.0f) after the loud speech "
                "ended plus 640 ms\n",
        percentile(endUtterance, 0.5), percentile(endUtterance, 1), percentile(commit, 0.5), percentile(commit, 1),
        percentile(detection, 0.5), percentile(detection, 1));
    std::printf("  commit after the chunk that completes the 640 ms wait: p50 %.0f ms, p95 %.0f ms of %lld stretches\n",
        percentile(commit, 0.5), percentile(commit, 0.95), static_cast<long long>(commit.size()));
    std::printf("  streamed text of the committed stretches: word error rate %.0f %%\n", liveErrorRate * 100);
    std::printf("  first partial after speech onset: p50 %.0f ms, p95 %.0f ms; engine CPU per 100 ms of audio: median "
                "%.1f ms, p95 %.1f ms, worst %.1f ms\n",
        percentile(firstPartial, 0.5), percentile(firstPartial, 0.95), percentile(moments->stepMs, 0.5),
        percentile(moments->stepMs, 0.95), percentile(moments->stepMs, 1));
}

// A recogniser that costs nothing: ends a stretch at every chunk for the first `commits` chunks, then says
// one partial hypothesis.
class InstantEngine : public OnDeviceStreamingEngine {
public:
    // With 0 every call gives a partial; with 200, calls 1 to 200 each end a stretch and call 201
    // is the first partial.
    explicit InstantEngine(int commits) : m_commits(commits) { }
    QCoro::Task<void> setHandlers(Handler onPartial, Handler onEndOfSpeech) override
    {
        m_onPartial = std::move(onPartial);
        m_onEnd = std::move(onEndOfSpeech);
        co_return;
    }
    QCoro::Task<void> loadModels(QString) override { co_return; }
    QCoro::Task<void> process(QList<float>, int) override
    {
        ++m_calls;
        // The end handler is called without a check, so with commits above 0 setHandlers() has to
        // come before process().
        if (m_calls <= m_commits) {
            QCoro::Task<void> handled = m_onEnd(QStringLiteral("stretch %1 of the dictation").arg(m_calls), {});
            co_await std::move(handled);
        } else if (m_onPartial) {
            QCoro::Task<void> handled = m_onPartial(QStringLiteral("and more words %1").arg(m_calls), {});
            co_await std::move(handled);
        }
    }
    QCoro::Task<QString> finish() override { co_return QString(); }
    QCoro::Task<void> reset() override { co_return; }

private:
    int m_commits;
    int m_calls = 0;
    Handler m_onPartial;
    Handler m_onEnd;
};

void serviceOverhead()
{
    Service::Configuration configuration;
    configuration.hardware = {true, false};
    configuration.refinementStrategy = LocalStreamingRefinementStrategy::streamingOnly;
    configuration.engineFactory = [](EouChunkSize, qint64) { return std::make_shared<InstantEngine>(0); };
    configuration.modelDirectoryResolver = [](EouChunkSize) -> QCoro::Task<QString> { co_return QString("/"); };
    Service service(configuration);
    QCoro::waitFor(
        service.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false, ignoreEvents()));
    QList<float> speech(1600);
    for (qsizetype i = 0; i < speech.size(); ++i)
        speech[i] = float(0.1 * std::sin(double(i) * 0.07));
    const QByteArray chunk = pcm(speech, 0, speech.size());
    QList<double> wall;
    QList<double> chunkCpu;
    const double cpuBefore = processCpuMs();
    for (int i = 0; i < 600; ++i) {
        const Clock::time_point start = Clock::now();
        const double cpuStart = processCpuMs();
        QCoro::waitFor(service.appendPCM16AudioChunk(chunk, 16000, LocalStreamingAudioSource::microphone));
        chunkCpu.append(processCpuMs() - cpuStart);
        wall.append(msSince(start, Clock::now()));
    }
    const double cpu = (processCpuMs() - cpuBefore) / 600.0;
    std::printf("service alone, per 100 ms chunk with a partial snapshot (a minute of audio): %.3f ms median, %.3f ms "
                "p95 wall, %.3f ms CPU\n",
        percentile(wall, 0.5), percentile(wall, 0.95), cpu);
    std::printf("service alone, CPU per 100 ms chunk: p50 %.3f ms, p95 %.3f ms of %lld chunks\n",
        percentile(chunkCpu, 0.5), percentile(chunkCpu, 0.95), static_cast<long long>(chunkCpu.size()));

    // A snapshot over 200 committed stretches.
    Service::Configuration many = configuration;
    // Only the factory differs from the run above: the first 200 chunks each end a stretch, so the
    // partials measured afterwards come with 200 behind them.
    many.engineFactory = [](EouChunkSize, qint64) { return std::make_shared<InstantEngine>(200); };
    Service segmented(many);
    QList<Clock::time_point> received;
    QMutex mutex;
    QCoro::waitFor(segmented.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false,
        [&](LocalStreamingTranscriptionEvent) -> QCoro::Task<void> {
            QMutexLocker lock(&mutex);
            received.append(Clock::now());
            co_return;
        }));
    for (int i = 0; i < 200; ++i)
        QCoro::waitFor(segmented.appendPCM16AudioChunk(chunk, 16000, LocalStreamingAudioSource::microphone));
    QList<double> snapshot;
    for (int i = 0; i < 20; ++i) {
        QCoro::waitFor(segmented.inspect());
        const qsizetype before = received.size();
        const Clock::time_point start = Clock::now();
        QCoro::waitFor(segmented.appendPCM16AudioChunk(chunk, 16000, LocalStreamingAudioSource::microphone));
        QCoro::waitFor(segmented.inspect());
        QMutexLocker lock(&mutex);
        // The newest event gives the time, so if a chunk brings several the last one counts. A
        // chunk with no event adds nothing, and the printed count shows how many of the 20 were
        // measured.
        if (received.size() > before)
            snapshot.append(msSince(start, received.last()));
    }
    std::printf("a partial snapshot over 200 committed stretches, chunk to handler: %.2f ms median, %.2f ms worst\n",
        percentile(snapshot, 0.5), percentile(snapshot, 1));
    std::printf("a partial snapshot over 200 committed stretches, chunk to handler: p50 %.2f ms, p95 %.2f ms of %lld\n",
        percentile(snapshot, 0.5), percentile(snapshot, 0.95), static_cast<long long>(snapshot.size()));
}

void stopAndMemory(
    const QList<float>& minute, const std::shared_ptr<OnDeviceTranscriptionService>& batch, const QString& models)
{
    // The batch recogniser's speed on the same minute, warm.
    QList<float> copy = minute;
    QCoro::waitFor(batch->transcribe(copy, 16000, LocalTranscriptionModelId::pocketSphinxEnglish, false));
    Clock::time_point start = Clock::now();
    QCoro::waitFor(batch->transcribe(copy, 16000, LocalTranscriptionModelId::pocketSphinxEnglish, false));
    const double batchSeconds = msSince(start, Clock::now()) / 1000.0;
    // Real-time factor: 6 s of recognition for 60 s of audio gives 0.1.
    const double rtf = batchSeconds / (double(minute.size()) / 16000.0);

    Service service(realConfiguration(batch, models, makeStreamingEngine));
    QCoro::waitFor(
        service.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false, ignoreEvents()));
    // Stands only for audio that ends by 15 s; otherwise the loop replaces it. The replacement
    // needs the step to land on sample 240,000 exactly, which 150 steps of 1600 do.
    double before = residentMegabytes();
    for (qsizetype at = 0; at < minute.size(); at += 1600) {
        // The decoder's search tables grow to their size in the first sentences; what grows after that is the
        // session's own.
        if (at == 15 * 16000)
            before = residentMegabytes();
        QCoro::waitFor(service.appendPCM16AudioChunk(pcm(minute, at, std::min<qsizetype>(1600, minute.size() - at)),
            16000, LocalStreamingAudioSource::microphone));
    }
    // At real-time pace the refinements keep up with the speech; fed faster, they are let finish first. This is
    // a poll between two measurements, not a measurement; a refinement still running after the hang guard
    // means the service is stuck, and the figures would be meaningless. Each refinement is a batch recognition
    // on the benchmark's one core, which a busy machine slows several times over: a minute fed at once can take
    // minutes to refine.
    const Clock::time_point hangGuard = Clock::now() + std::chrono::minutes(5);
    while (QCoro::waitFor(service.inspect()).refinementProcessorRunning) {
        if (Clock::now() > hangGuard) {
            std::fprintf(stderr, "the refinements did not finish within 5 minutes\n");
            std::exit(1);
        }
        waitUntil(Clock::now() + std::chrono::milliseconds(50));
    }
    // Read after the refinements and before stop(), while the session is still open.
    const double grown = residentMegabytes() - before;
    start = Clock::now();
    QCoro::waitFor(service.stop());
    const double stopSeconds = msSince(start, Clock::now()) / 1000.0;
    const double minutes = double(minute.size()) / 16000.0 / 60.0;
    // Growth was counted from 15 s on, so a 60 s dictation divides by 0.75 minutes: 3 MB grown is
    // 4 MB per minute. The audio has to be longer than 15 s.
    const double measuredMinutes = minutes - 15.0 / 60.0;
    // The bar is printed for comparison and not enforced: a factor of 0.1 over 60 s gives 0.1 x 60
    // + 0.3 = 6.3 s.
    std::printf("stop of a %.0f s dictation: %.2f s (bar: batch RTF %.3f x %.0f s + 0.3 s = %.2f s); the session grew "
                "the process by %.1f MB from 15 s on, %.1f MB per minute\n",
        minutes * 60, stopSeconds, rtf, minutes * 60, rtf * minutes * 60 + 0.3, grown, grown / measuredMinutes);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QList<float> dictation = dictationAudio(51);
    PocketSphinxToolkit toolkit;
    QTemporaryDir models;
    auto batch = std::make_shared<OnDeviceTranscriptionService>(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [path = models.path()] { return path; },
        OnDeviceTranscriptionService::Hardware{true, false});
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // No argument runs every section; a word that names none of them runs nothing and still
    // returns 0.
    if (which.isEmpty() || which == "latency") {
        pacedLatencies(dictation, 160, batch, models.path());
        pacedLatencies(dictation, 1600, batch, models.path());
    }
    if (which.isEmpty() || which == "service")
        serviceOverhead();
    if (which.isEmpty() || which == "stop")
        stopAndMemory(dictationAudio(60), batch, models.path());
    return 0;
}
