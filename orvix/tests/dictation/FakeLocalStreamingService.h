#pragma once

#include "TestSupport.h"
#include "localstreaming/LocalStreamingTranscription.h"

#include <QCoroTimer>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace orvix::test {

// An on-device streaming service that records what it is given; its start can be held until the test releases
// it, or fail with a message.
class FakeLocalStreamingService final : public LocalStreamingTranscriptionServicing {
public:
    QStringList calls;
    QList<QByteArray> chunks;
    QList<LocalStreamingAudioSource> sources;
    EventHandler handler;
    bool holdStart = false;
    bool startReleased = false;
    QString startFailure;
    std::optional<LocalStreamingFinalizationResult> result;
    // Called at every append, before the chunk is recorded.
    std::function<void()> onAppend;

    QCoro::Task<void> start(LocalTranscriptionModelId modelId, std::optional<QString> language,
        bool enableSpeakerLabels, bool enableSourceSeparation, EventHandler eventHandler) override
    {
        calls.append(QStringLiteral("start %1 %2%3%4")
                         .arg(modelId.rawValue(), language.value_or(QStringLiteral("-")),
                             enableSpeakerLabels ? QStringLiteral(" labels") : QString(),
                             enableSourceSeparation ? QStringLiteral(" separated") : QString()));
        handler = std::move(eventHandler);
        while (holdStart && !startReleased) {
            QCoro::Task<void> waiting = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await std::move(waiting);
        }
        if (!startFailure.isEmpty())
            throw std::runtime_error(startFailure.toStdString());
    }
    QCoro::Task<void> prewarm(LocalTranscriptionModelId) override { co_return; }
    QCoro::Task<void> appendPCM16AudioChunk(QByteArray chunk, int, LocalStreamingAudioSource source) override
    {
        if (onAppend)
            onAppend();
        chunks.append(chunk);
        sources.append(source);
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        calls.append(QStringLiteral("pause"));
        co_return;
    }
    QCoro::Task<void> resume() override
    {
        calls.append(QStringLiteral("resume"));
        co_return;
    }
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stop() override
    {
        calls.append(QStringLiteral("stop after %1 chunks").arg(chunks.size()));
        co_return result;
    }
    // Sends an event from the service's side, as its own thread would.
    void send(LocalStreamingTranscriptionEvent event)
    {
        if (handler)
            test::await(handler(std::move(event)));
    }
};

} // namespace orvix::test
