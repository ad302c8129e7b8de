#pragma once

#include "TestSupport.h"
#include "realtime/DirectRealtimeTranscription.h"

#include <QCoroTimer>
#include <QStringList>

#include <stdexcept>

namespace orvix::test {

// A realtime client that records what it is asked and lets the test play the provider's events. Its sends can
// be made slow (each takes a few turns of the event loop) to show that only one is ever in flight.
class ScriptedRealtimeClient final : public DirectRealtimeTranscriptionClient {
public:
    QStringList calls;
    QList<QByteArray> chunks;
    QList<int> chunkRates;
    DirectRealtimeTranscriptionEventHandler handler;
    bool failStart = false;
    bool slowSends = false;
    bool holdStart = false;
    bool startReleased = false;
    int sendsInFlight = 0;
    int maxSendsInFlight = 0;

    QCoro::Task<> start(QString apiKey, QString model, std::optional<QString> language, int sampleRate,
        bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler) override
    {
        calls.append(QStringLiteral("start %1 %2 %3 %4%5")
                         .arg(apiKey, model, language.value_or(QStringLiteral("-")))
                         .arg(sampleRate)
                         .arg(enableSpeakerLabels ? QStringLiteral(" labels") : QString()));
        handler = std::move(eventHandler);
        while (holdStart && !startReleased) {
            QCoro::Task<void> waiting = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await std::move(waiting);
        }
        if (failStart)
            throw std::runtime_error("handshake refused");
    }
    QCoro::Task<> appendAudioChunk(QByteArray audio, int sampleRate) override
    {
        maxSendsInFlight = std::max(maxSendsInFlight, ++sendsInFlight);
        if (slowSends) {
            for (int turn = 0; turn < 3; ++turn) {
                QCoro::Task<void> waiting = QCoro::sleepFor(std::chrono::milliseconds(0));
                co_await std::move(waiting);
            }
        }
        chunks.append(audio);
        chunkRates.append(sampleRate);
        --sendsInFlight;
    }
    QCoro::Task<> commitAudioBuffer() override
    {
        calls.append(QStringLiteral("commit after %1 bytes").arg(sentBytes()));
        co_return;
    }
    QCoro::Task<> stop() override
    {
        calls.append(QStringLiteral("stop"));
        co_return;
    }

    qsizetype sentBytes() const
    {
        qsizetype total = 0;
        for (const QByteArray& chunk : chunks)
            total += chunk.size();
        return total;
    }
    // Delivers one provider event as the client would, and waits until the handler is done with it.
    void play(DirectRealtimeTranscriptionEvent::Event event)
    {
        if (handler)
            test::await(handler(std::move(event)));
    }
};

} // namespace orvix::test
