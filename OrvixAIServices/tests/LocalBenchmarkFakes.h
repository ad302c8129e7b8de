#pragma once

#include "localbenchmark/LocalStreamingBenchmarkRunner.h"

#include "FakeStreamingEngine.h"

#include <QList>

#include <chrono>
#include <functional>
#include <memory>

namespace orvix::test {

// Benchmark time the test moves: every sleep is recorded and passes at once by moving the clock, and the
// fakes below spend time by moving it too.
class ManualBenchmarkClock {
public:
    using Instant = LocalStreamingBenchmarkClock::Instant;

    void advance(std::chrono::nanoseconds by) { m_state->now += by; }
    const QList<std::chrono::nanoseconds>& sleeps() const { return m_state->sleeps; }
    double secondsSinceStart() const { return LocalStreamingBenchmarkClock::seconds(m_state->now - Instant{}); }

    LocalStreamingBenchmarkClock clock() const
    {
        LocalStreamingBenchmarkClock clock;
        clock.now = [state = m_state] { return state->now; };
        clock.sleep
            = [state = m_state](std::chrono::nanoseconds duration, CancellationToken token) -> QCoro::Task<void> {
            state->sleeps.append(duration);
            if (state->cancelOnSleep)
                token.cancel();
            state->now += duration;
            co_return;
        };
        return clock;
    }
    // The next sleep is interrupted, as when the surrounding work is cancelled.
    void cancelOnSleep() { m_state->cancelOnSleep = true; }

private:
    struct State {
        Instant now{};
        QList<std::chrono::nanoseconds> sleeps;
        bool cancelOnSleep = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

inline LocalStreamingTranscriptSnapshot benchmarkSnapshot(const QString& text, bool stable = false)
{
    return {text, stable ? text : QString(), stable ? QString() : text, stable, std::nullopt, std::nullopt};
}

// A streaming service whose events the test scripts: the snapshots sent after each appended chunk (by the
// chunk's index), those sent while stopping, and the finalization it returns. It records the chunks and the
// configuration its case chose, and spends the time the test gives each call.
class ScriptedBenchmarkStreamingService : public LocalStreamingTranscriptionServicing {
public:
    struct Script {
        QHash<int, QList<LocalStreamingTranscriptSnapshot>> afterChunk;
        QList<LocalStreamingTranscriptSnapshot> whileStopping;
        std::optional<LocalStreamingFinalizationResult> finalization;
        std::chrono::nanoseconds startTime{};
        std::chrono::nanoseconds appendTime{};
        std::chrono::nanoseconds stopTime{};
        std::optional<QString> startFailure;
        // Stop returns while a batch recognition it started is still running, as a refinement can.
        bool leaveRecognitionRunning = false;
        // Filled by the service.
        QList<QByteArray> chunks;
        QList<int> sampleRates;
        QStringList calls; // "prewarm" and "start", in order
        bool speakerLabelsRequested = false;
        bool stopped = false;
        bool leftRecognitionFinished = false;
        QList<OnDeviceStreamingTranscriptionService::Configuration> configurations;
        std::optional<QCoro::Task<void>> leftRunning;
    };

    ScriptedBenchmarkStreamingService(std::shared_ptr<Script> script, ManualBenchmarkClock clock)
        : m_script(std::move(script))
        , m_clock(std::move(clock))
    {
    }

    // A factory for the runner's configuration that builds services over one shared script.
    static LocalStreamingBenchmarkRunner::StreamingServiceFactory factory(
        std::shared_ptr<Script> script, ManualBenchmarkClock clock)
    {
        return [script, clock](OnDeviceStreamingTranscriptionService::Configuration configuration) {
            script->configurations.append(std::move(configuration));
            return std::make_unique<ScriptedBenchmarkStreamingService>(script, clock);
        };
    }

    QCoro::Task<void> start(LocalTranscriptionModelId, std::optional<QString>, bool enableSpeakerLabels, bool,
        EventHandler eventHandler) override
    {
        m_clock.advance(m_script->startTime);
        m_script->calls.append(QStringLiteral("start"));
        if (m_script->startFailure)
            throw OnDeviceEngineError(*m_script->startFailure);
        m_script->speakerLabelsRequested = enableSpeakerLabels;
        m_handler = std::move(eventHandler);
        co_return;
    }
    QCoro::Task<void> prewarm(LocalTranscriptionModelId) override
    {
        m_script->calls.append(QStringLiteral("prewarm"));
        co_return;
    }
    QCoro::Task<void> appendPCM16AudioChunk(QByteArray chunk, int sampleRate, LocalStreamingAudioSource) override
    {
        m_clock.advance(m_script->appendTime);
        const int index = int(m_script->chunks.size());
        m_script->chunks.append(chunk);
        m_script->sampleRates.append(sampleRate);
        for (const LocalStreamingTranscriptSnapshot& snapshot : m_script->afterChunk.value(index)) {
            QCoro::Task<void> sending = m_handler(LocalStreamingTranscriptionEvent::partial(snapshot));
            co_await std::move(sending);
        }
    }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> resume() override { co_return; }
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stop() override
    {
        m_clock.advance(m_script->stopTime);
        QCoro::Task<void> failing = m_handler(LocalStreamingTranscriptionEvent::error(QStringLiteral("ignored")));
        co_await std::move(failing);
        for (const LocalStreamingTranscriptSnapshot& snapshot : m_script->whileStopping) {
            QCoro::Task<void> sending = m_handler(LocalStreamingTranscriptionEvent::partial(snapshot));
            co_await std::move(sending);
        }
        m_script->stopped = true;
        if (m_script->leaveRecognitionRunning)
            m_script->leftRunning.emplace(
                recogniseAfterStop(m_script->configurations.last().batchTranscriber, m_script));
        co_return m_script->finalization;
    }

private:
    static QCoro::Task<void> recogniseAfterStop(
        std::shared_ptr<LocalStreamingSegmentBatchTranscribing> recogniser, std::shared_ptr<Script> script)
    {
        QCoro::Task<DirectTranscriptionResult> recognizing
            = recogniser->transcribe({0.5f}, 16000, LocalTranscriptionModelId::pocketSphinxEnglish, false);
        co_await std::move(recognizing);
        script->leftRecognitionFinished = true;
    }

    std::shared_ptr<Script> m_script;
    ManualBenchmarkClock m_clock;
    EventHandler m_handler;
};

// Counts the preparations of the batch model.
class CountingBenchmarkBatchModel : public LocalStreamingBenchmarkBatchModel {
public:
    QCoro::Task<void> prepare(LocalTranscriptionModelId modelId) override
    {
        prepared.append(modelId);
        if (failure)
            throw OnDeviceEngineError(*failure);
        co_return;
    }
    QList<LocalTranscriptionModelId> prepared;
    std::optional<QString> failure;
};

} // namespace orvix::test
