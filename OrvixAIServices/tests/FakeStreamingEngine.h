/*
 * Lets a test drive a streaming transcription session step by step: the engine replays cues as
 * audio arrives, the batch recogniser answers from a callback, the clock ends sleeps on demand and
 * the log gathers the events. The recogniser and the clock hold a caller back in the same way: the
 * coroutine awaits the next element of an AsyncStream, and the test ends the wait through the
 * stored continuation. The clock and the log guard their state with a mutex; the engine and the
 * recogniser have none, so their fields are to be read once the awaited call is done.
 */
#pragma once

#include "AsyncStream.h"
#include "Cancellation.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"

#include <QMutex>
#include <QMutexLocker>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix::test {

// A streaming recogniser that says what its script says once it has been fed so many samples in all:
// partial hypotheses and ends of speech. Runs on the service's thread; tests read it after an awaited call.
class ScriptedStreamingEngine : public OnDeviceStreamingEngine {
public:
    struct Cue {
        qint64 atSample = 0; // fed samples, counted over the engine's life
        bool endOfSpeech = false;
        QString text;
    };

    QCoro::Task<void> setHandlers(Handler onPartial, Handler onEndOfSpeech) override
    {
        m_onPartial = std::move(onPartial);
        m_onEndOfSpeech = std::move(onEndOfSpeech);
        ++handlerInstallations;
        co_return;
    }
    QCoro::Task<void> loadModels(QString directory) override
    {
        if (failLoad)
            throw OnDeviceEngineError(QStringLiteral("load failed"));
        // Counts changes of directory, not calls: loading "a", "a" and then "b" gives 2. A load
        // that fails above is not counted and leaves the directory as it was.
        if (loadedModelDirectory != directory)
            ++loads;
        loadedModelDirectory = directory;
        co_return;
    }
    QCoro::Task<void> process(QList<float> samples, int sampleRate) override
    {
        // Thrown before the counters move, so a failed call adds nothing to the samples fed and
        // plays no cue.
        if (failProcess)
            throw OnDeviceEngineError(QStringLiteral("decoder failed"));
        lastSampleRate = sampleRate;
        fed += samples.size();
        processCalls += 1;
        // One call can play several cues, and a cue waits for those listed before it, so they
        // belong in ascending order. With cues at 100 and 300 and feeds of 160 samples, the first
        // feed plays the one at 100 and the second, at 320 in all, the other.
        while (!cues.isEmpty() && cues.first().atSample <= fed) {
            const Cue cue = cues.takeFirst();
            QCoro::Task<void> handled = (cue.endOfSpeech ? m_onEndOfSpeech : m_onPartial)(cue.text, {});
            // The next cue is not looked at until the handler for this one has completed.
            co_await std::move(handled);
        }
    }
    QCoro::Task<QString> finish() override
    {
        // Counted before the failure check, so failed flushes are included.
        ++finishes;
        if (failFinish)
            throw OnDeviceEngineError(QStringLiteral("flush failed"));
        co_return finalText;
    }
    // Leaves the fed count and the remaining cues alone, so cue positions keep counting across
    // resets.
    QCoro::Task<void> reset() override
    {
        ++resets;
        co_return;
    }

    QList<Cue> cues;
    QString finalText;
    bool failLoad = false;
    bool failProcess = false;
    bool failFinish = false;
    std::optional<QString> loadedModelDirectory;
    qint64 fed = 0;
    int processCalls = 0;
    int lastSampleRate = 0;
    int loads = 0;
    int resets = 0;
    int finishes = 0;
    int handlerInstallations = 0;

private:
    // Does nothing, so that a cue played before setHandlers still has something to call.
    Handler m_onPartial = [](QString, QList<LocalStreamingTokenTiming>) -> QCoro::Task<void> { co_return; };
    // Copies the member above, which therefore has to be declared first.
    Handler m_onEndOfSpeech = m_onPartial;
};

// A batch recogniser whose answers the test writes: a text per call, a failure, or an answer held back until
// the test releases it. Called on the thread that built the service.
class ScriptedBatchTranscriber : public LocalStreamingSegmentBatchTranscribing {
public:
    struct Request {
        qsizetype sampleCount = 0;
        QList<float> samples;
        int sampleRate = 0;
        bool enableDiarization = false;
    };

    QCoro::Task<DirectTranscriptionResult> transcribe(
        QList<float> audioSamples, int sampleRate, LocalTranscriptionModelId, bool enableDiarization) override
    {
        // Recorded before any waiting, so a test can see the request while its answer is still
        // held back.
        requests.append({audioSamples.size(), audioSamples, sampleRate, enableDiarization});
        // Fixed before the wait, so calls held at the same time keep their own zero-based numbers
        // whatever arrives meanwhile.
        const int call = int(requests.size()) - 1;
        if (holdAnswers) {
            auto [stream, continuation] = AsyncStream<bool>::makeStream();
            held.append(continuation);
            QCoro::Task<std::optional<bool>> waiting = stream.next();
            co_await std::move(waiting);
        }
        // Looked up after the release, so a test can set the answer while the call is held. To
        // make the call fail, the callback throws.
        if (answer)
            co_return answer(call, audioSamples);
        co_return DirectTranscriptionResult{};
    }

    // Leaves holdAnswers as it is, so calls made afterwards are held again while it stays true.
    void releaseAll()
    {
        for (const AsyncStream<bool>::Continuation& continuation : held) {
            continuation.yield(true);
            continuation.finish();
        }
        held.clear();
    }

    static DirectTranscriptionResult text(const QString& text)
    {
        DirectTranscriptionResult result;
        result.text = text;
        return result;
    }

    std::function<DirectTranscriptionResult(int call, const QList<float>& samples)> answer;
    bool holdAnswers = false;
    QList<AsyncStream<bool>::Continuation> held;
    QList<Request> requests;
};

// Sleeps that end only when the test moves the clock past them (or cancels them).
class ManualStreamingClock {
public:
    // The returned function keeps a pointer to this clock, so the clock must outlive whatever
    // sleeps on it.
    OnDeviceStreamingTranscriptionService::Sleep sleep()
    {
        return [this](std::chrono::milliseconds duration, CancellationToken token) -> QCoro::Task<void> {
            auto [stream, continuation] = AsyncStream<bool>::makeStream();
            quint64 id = 0;
            {
                // The lock covers just the registration: the cancel callback below takes the same
                // non-recursive mutex and would deadlock if it ran while this one was held.
                QMutexLocker lock(&m_mutex);
                id = ++m_nextId;
                m_sleepers.append({id, duration, continuation});
            }
            token.onCancel([this, id, continuation = continuation] {
                QMutexLocker lock(&m_mutex);
                // Found by id because two sleepers may share a duration.
                m_sleepers.removeIf([id](const Sleeper& sleeper) { return sleeper.id == id; });
                // Finishing without a value ends the wait too. The sleep then returns normally
                // instead of throwing, so the caller has to ask its token whether it was
                // cancelled.
                continuation.finish();
            });
            QCoro::Task<std::optional<bool>> waiting = stream.next();
            co_await std::move(waiting);
        };
    }
    int sleeperCount()
    {
        QMutexLocker lock(&m_mutex);
        return int(m_sleepers.size());
    }
    // The duration of the newest sleep still pending, not the longest; zero when nothing sleeps.
    std::chrono::milliseconds lastDuration()
    {
        QMutexLocker lock(&m_mutex);
        return m_sleepers.isEmpty() ? std::chrono::milliseconds(0) : m_sleepers.last().duration;
    }
    // Durations are not compared: one call ends a pending sleep of 10 ms and one of 10 s alike.
    void elapseAll()
    {
        QMutexLocker lock(&m_mutex);
        for (const Sleeper& sleeper : m_sleepers) {
            sleeper.continuation.yield(true);
            sleeper.continuation.finish();
        }
        m_sleepers.clear();
    }

private:
    struct Sleeper {
        quint64 id = 0;
        std::chrono::milliseconds duration;
        AsyncStream<bool>::Continuation continuation;
    };
    QMutex m_mutex;
    quint64 m_nextId = 0;
    QList<Sleeper> m_sleepers;
};

// Collects a session's events; the service calls it on its own thread.
class StreamingEventLog {
public:
    // The handler writes into this object through a captured pointer, so the log must outlive the
    // session that calls it.
    LocalStreamingTranscriptionServicing::EventHandler handler()
    {
        return [this](LocalStreamingTranscriptionEvent event) -> QCoro::Task<void> {
            QMutexLocker lock(&m_mutex);
            m_events.append(event);
            co_return;
        };
    }
    QList<LocalStreamingTranscriptionEvent> events()
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    QList<LocalStreamingTranscriptSnapshot> snapshots()
    {
        QList<LocalStreamingTranscriptSnapshot> result;
        // Loops over the copy that events() returns, so the mutex is free while the snapshots are
        // picked out in order of arrival.
        for (const LocalStreamingTranscriptionEvent& event : events()) {
            if (const auto* partial = std::get_if<LocalStreamingTranscriptionEvent::Partial>(&event.value))
                result.append(partial->snapshot);
        }
        return result;
    }
    QStringList errors()
    {
        QStringList result;
        for (const LocalStreamingTranscriptionEvent& event : events()) {
            // Gives null for any other kind of event, which is then skipped.
            if (const auto* failure = std::get_if<LocalStreamingTranscriptionEvent::Failure>(&event.value))
                result.append(failure->message);
        }
        return result;
    }

private:
    QMutex m_mutex;
    QList<LocalStreamingTranscriptionEvent> m_events;
};

} // namespace orvix::test
