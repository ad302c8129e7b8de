#pragma once

#include "realtime/DirectRealtimeTranscription.h"
#include "realtime/OpenAIRealtimeSocketTranscriptionClient.h"

#include <functional>
#include <memory>

namespace orvix {

// The OpenAI realtime client the rest of the application sees. Each session gets a fresh inner client: the
// realtime socket without speaker labels (it receives the debug-frame handler), committed uploads whose answers
// stream back when speakers are to be labelled. The calls pass through unchanged, each awaited in order; the
// inner client reports to the caller's handler itself.
class OpenAIDirectRealtimeTranscriptionClient : public DirectRealtimeTranscriptionClient {
public:
    using ClientFactory = std::function<std::unique_ptr<DirectRealtimeTranscriptionClient>()>;
    struct Configuration {
        OpenAIRealtimeSocketTranscriptionClient::Configuration socket;
        // The client of a session with speaker labels; OpenAI's committed-upload client when empty.
        ClientFactory makeSpeakerLabelClient;
    };

    explicit OpenAIDirectRealtimeTranscriptionClient(OpenAIRealtimeDebugFrameHandler debugFrameHandler = {});
    OpenAIDirectRealtimeTranscriptionClient(
        OpenAIRealtimeDebugFrameHandler debugFrameHandler, Configuration configuration);
    ~OpenAIDirectRealtimeTranscriptionClient() override;

    // Stops any earlier session's client to its end first; a start that fails leaves no client.
    QCoro::Task<> start(QString apiKey, QString model, std::optional<QString> language, int sampleRate,
        bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler) override;
    QCoro::Task<> appendAudioChunk(QByteArray audio, int sampleRate) override;
    QCoro::Task<> commitAudioBuffer() override;
    QCoro::Task<> stop() override;

    // The current session's client; none before a start, after a failed one and after stop.
    DirectRealtimeTranscriptionClient* activeClient() const { return m_activeClient.get(); }

private:
    std::unique_ptr<DirectRealtimeTranscriptionClient> makeClient(bool enableSpeakerLabels) const;

    OpenAIRealtimeDebugFrameHandler m_debugFrameHandler;
    Configuration m_configuration;
    // Shared with a call under way, so that a stop meanwhile cannot destroy the client beneath it.
    std::shared_ptr<DirectRealtimeTranscriptionClient> m_activeClient;
};

} // namespace orvix
