/*
 * Picks an inner client for each session and forwards calls to it through m_activeClient, the one
 * piece of state that changes between calls. start ends the old client, then creates and stores
 * the new one; the other calls return quietly when none is stored. Each works on its own local
 * copy of the pointer, because m_activeClient may change while it is suspended.
 */
#include "realtime/OpenAIDirectRealtimeTranscriptionClient.h"

#include "speechtotext/OpenAICommittedStreamingTranscriptionClient.h"

namespace orvix {

OpenAIDirectRealtimeTranscriptionClient::OpenAIDirectRealtimeTranscriptionClient(
    OpenAIRealtimeDebugFrameHandler debugFrameHandler)
    : OpenAIDirectRealtimeTranscriptionClient(std::move(debugFrameHandler), Configuration())
{
}

OpenAIDirectRealtimeTranscriptionClient::OpenAIDirectRealtimeTranscriptionClient(
    OpenAIRealtimeDebugFrameHandler debugFrameHandler, Configuration configuration)
    : m_debugFrameHandler(std::move(debugFrameHandler))
    , m_configuration(std::move(configuration))
{
}

OpenAIDirectRealtimeTranscriptionClient::~OpenAIDirectRealtimeTranscriptionClient() = default;

std::unique_ptr<DirectRealtimeTranscriptionClient> OpenAIDirectRealtimeTranscriptionClient::makeClient(
    bool enableSpeakerLabels) const
{
    // Speaker labels decide first; the configured factory is consulted only for a session that
    // wants them, and must return a client because start uses it at once.
    if (!enableSpeakerLabels)
        return std::make_unique<OpenAIRealtimeSocketTranscriptionClient>(m_debugFrameHandler, m_configuration.socket);
    if (m_configuration.makeSpeakerLabelClient)
        return m_configuration.makeSpeakerLabelClient();
    return std::make_unique<OpenAICommittedStreamingTranscriptionClient>();
}

QCoro::Task<> OpenAIDirectRealtimeTranscriptionClient::start(QString apiKey, QString model,
    std::optional<QString> language, int sampleRate, bool enableSpeakerLabels,
    DirectRealtimeTranscriptionEventHandler eventHandler)
{
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);
    const std::shared_ptr<DirectRealtimeTranscriptionClient> client = makeClient(enableSpeakerLabels);
    // Stored before the start is awaited, so a stop that arrives while it is still connecting
    // reaches this client.
    m_activeClient = client;
    try {
        QCoro::Task<> starting = client->start(std::move(apiKey), std::move(model), std::move(language), sampleRate,
            enableSpeakerLabels, std::move(eventHandler));
        co_await std::move(starting);
    } catch (...) {
        // Another start or stop may have run during the await; only this call's own client is
        // removed, not a successor.
        if (m_activeClient == client)
            m_activeClient.reset();
        throw;
    }
}

QCoro::Task<> OpenAIDirectRealtimeTranscriptionClient::appendAudioChunk(QByteArray audio, int sampleRate)
{
    const std::shared_ptr<DirectRealtimeTranscriptionClient> client = m_activeClient;
    if (!client)
        co_return;
    QCoro::Task<> appending = client->appendAudioChunk(std::move(audio), sampleRate);
    co_await std::move(appending);
}

QCoro::Task<> OpenAIDirectRealtimeTranscriptionClient::commitAudioBuffer()
{
    const std::shared_ptr<DirectRealtimeTranscriptionClient> client = m_activeClient;
    if (!client)
        co_return;
    QCoro::Task<> committing = client->commitAudioBuffer();
    co_await std::move(committing);
}

QCoro::Task<> OpenAIDirectRealtimeTranscriptionClient::stop()
{
    const std::shared_ptr<DirectRealtimeTranscriptionClient> client = m_activeClient;
    if (!client)
        co_return;
    QCoro::Task<> stopping = client->stop();
    co_await std::move(stopping);
    // The same check as in start: a client stored while this one was stopping stays in place.
    if (m_activeClient == client)
        m_activeClient.reset();
}

} // namespace orvix
