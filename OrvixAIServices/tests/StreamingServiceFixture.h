#pragma once

#include "AsyncStream.h"
#include "AwaitWithin.h"
#include "FakeStreamingEngine.h"
#include "local/OnDeviceTranscriptionService.h"
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"

#include <QMutex>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

// The streaming service over a scripted recogniser, batch recogniser and speaker labeler, for the tests of
// its behaviour.
namespace orvix::test {

using Service = OnDeviceStreamingTranscriptionService;

inline QByteArray streamingPcm(const QList<float>& samples)
{
    QByteArray bytes;
    for (float sample : samples) {
        const auto value = qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        bytes.append(char(value & 0xff));
        bytes.append(char((value >> 8) & 0xff));
    }
    return bytes;
}

inline QByteArray speechChunk(qsizetype samples = 1600)
{
    return streamingPcm(QList<float>(samples, 0.1f));
}

inline QByteArray silenceChunk(qsizetype samples = 1600)
{
    return streamingPcm(QList<float>(samples, 0.0f));
}

// A speaker labeler whose answers the test writes per call: a label, none, a failure, or an answer held back
// until the test releases it. Called on the service's thread.
class FakeSpeakerLabeler : public LocalStreamingSpeakerLabeling {
public:
    struct Request {
        qint64 startSampleOffset = 0;
        qsizetype sampleCount = 0;
    };
    using Answer = std::function<std::optional<LocalStreamingSpeakerLabel>(int call, const Request& request)>;

    QCoro::Task<void> prepare() override
    {
        ++prepares;
        if (failPrepare)
            throw OnDeviceEngineError(QStringLiteral("labeler unavailable"));
        co_return;
    }
    QCoro::Task<std::optional<LocalStreamingSpeakerLabel>> labelSpeaker(
        QList<float> samples, qint64 startSampleOffset) override
    {
        const Request request{startSampleOffset, samples.size()};
        Answer current;
        int call = 0;
        std::optional<AsyncStream<bool>> waiting;
        {
            QMutexLocker lock(&m_mutex);
            call = int(m_requests.size());
            m_requests.append(request);
            current = m_answer;
            if (m_hold) {
                auto [stream, continuation] = AsyncStream<bool>::makeStream();
                m_held.append(continuation);
                waiting.emplace(std::move(stream));
            }
        }
        if (waiting) {
            QCoro::Task<std::optional<bool>> released = waiting->next();
            co_await std::move(released);
        }
        if (!current)
            co_return std::nullopt;
        co_return current(call, request);
    }
    QCoro::Task<void> reset() override
    {
        ++resets;
        co_return;
    }

    void setAnswer(Answer answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = std::move(answer);
    }
    void hold(bool held)
    {
        QMutexLocker lock(&m_mutex);
        m_hold = held;
    }
    int heldCount()
    {
        QMutexLocker lock(&m_mutex);
        return int(m_held.size());
    }
    void releaseAll()
    {
        QList<AsyncStream<bool>::Continuation> held;
        {
            QMutexLocker lock(&m_mutex);
            held.swap(m_held);
        }
        for (const AsyncStream<bool>::Continuation& continuation : held) {
            continuation.yield(true);
            continuation.finish();
        }
    }
    QList<Request> requests()
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    bool failPrepare = false;
    int prepares = 0;
    int resets = 0;

private:
    QMutex m_mutex;
    Answer m_answer;
    bool m_hold = false;
    QList<AsyncStream<bool>::Continuation> m_held;
    QList<Request> m_requests;
};

struct StreamingServiceFixture {
    std::deque<std::shared_ptr<test::ScriptedStreamingEngine>> preparedEngines;
    QList<std::shared_ptr<test::ScriptedStreamingEngine>> engines;
    QList<EouChunkSize> factoryCalls;
    std::shared_ptr<test::ScriptedBatchTranscriber> batch = std::make_shared<test::ScriptedBatchTranscriber>();
    std::shared_ptr<FakeSpeakerLabeler> labeler = std::make_shared<FakeSpeakerLabeler>();
    test::ManualStreamingClock clock;
    test::StreamingEventLog events;
    QMutex observationMutex; // the observer runs on the service's thread, the batch answers on this one
    QList<LocalStreamingBatchRefinementObservation> observations;
    QList<qsizetype> committedAudio;
    bool failResolve = false;

    // The engine the next factory call returns, scripted by the test.
    std::shared_ptr<test::ScriptedStreamingEngine> nextEngine()
    {
        preparedEngines.push_back(std::make_shared<test::ScriptedStreamingEngine>());
        return preparedEngines.back();
    }

    Service::Configuration configuration(OnDeviceHardware hardware = {true, false})
    {
        Service::Configuration c;
        c.engineFactory = [this](EouChunkSize size, qint64 debounce) -> std::shared_ptr<OnDeviceStreamingEngine> {
            EXPECT_EQ(debounce, 640);
            factoryCalls.append(size);
            std::shared_ptr<test::ScriptedStreamingEngine> engine;
            if (!preparedEngines.empty()) {
                engine = preparedEngines.front();
                preparedEngines.pop_front();
            } else {
                engine = std::make_shared<test::ScriptedStreamingEngine>();
            }
            engines.append(engine);
            return engine;
        };
        c.modelDirectoryResolver = [this](EouChunkSize size) -> QCoro::Task<QString> {
            if (failResolve)
                throw OnDeviceEngineError(QStringLiteral("no model"));
            co_return QStringLiteral("/models/") + size.rawValue();
        };
        c.batchTranscriber = batch;
        c.batchRefinementObserver = [this](LocalStreamingBatchRefinementObservation o) -> QCoro::Task<void> {
            QMutexLocker lock(&observationMutex);
            observations.append(o);
            co_return;
        };
        c.committedSegmentObserver = [this](QList<float> samples) -> QCoro::Task<void> {
            committedAudio.append(samples.size());
            co_return;
        };
        c.speakerLabeler = labeler;
        c.hardware = hardware;
        c.sleep = clock.sleep();
        c.now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC); };
        return c;
    }

    void start(Service& service, bool speakerLabels = false)
    {
        test::awaitWithin(service.start(
            LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, speakerLabels, false, events.handler()));
    }
    void append(Service& service, const QByteArray& chunk, int rate = 16000)
    {
        test::awaitWithin(service.appendPCM16AudioChunk(chunk, rate, LocalStreamingAudioSource::microphone));
    }
    Service::SessionInspection inspect(Service& service) { return test::awaitWithin(service.inspect()); }
    // Queued refinements reach the batch recogniser in the order they were observed.
    bool isDictationBlockRequest(int call)
    {
        QMutexLocker lock(&observationMutex);
        return call < observations.size()
            && std::holds_alternative<LocalStreamingBatchRefinementObservation::DictationBlock>(
                observations[call].target);
    }
    QList<LocalStreamingBatchRefinementObservation> segmentObservations()
    {
        QMutexLocker lock(&observationMutex);
        QList<LocalStreamingBatchRefinementObservation> segments;
        for (const LocalStreamingBatchRefinementObservation& o : std::as_const(observations)) {
            if (std::holds_alternative<LocalStreamingBatchRefinementObservation::Segment>(o.target))
                segments.append(o);
        }
        return segments;
    }
};

} // namespace orvix::test
