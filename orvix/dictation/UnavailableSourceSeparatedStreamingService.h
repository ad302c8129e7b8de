#pragma once

#include "Error.h"
#include "local/LocalStreamingTranscription.h"

#include <memory>

namespace orvix {

// Why speaker-separated on-device streaming does not start.
class SourceSeparatedStreamingUnavailableError : public Error {
public:
    QString errorDescription() const override
    {
        return QStringLiteral("Speaker-separated on-device streaming is not available yet.");
    }
};

// Stands where the on-device service that recognises microphone and system audio apart will be: every start
// fails, so a speaker-labelled local dictation streams nothing and is transcribed from its file.
class UnavailableSourceSeparatedStreamingService final : public LocalStreamingTranscriptionServicing {
public:
    QCoro::Task<void> start(LocalTranscriptionModelId, std::optional<QString>, bool, bool, EventHandler) override
    {
        throw SourceSeparatedStreamingUnavailableError();
        co_return;
    }
    QCoro::Task<void> prewarm(LocalTranscriptionModelId) override { co_return; }
    QCoro::Task<void> appendPCM16AudioChunk(QByteArray, int, LocalStreamingAudioSource) override { co_return; }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> resume() override { co_return; }
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stop() override { co_return std::nullopt; }
};

// The source-separated service the local coordinator streams speaker-labelled dictations through.
inline std::unique_ptr<LocalStreamingTranscriptionServicing> makeSourceSeparatedStreamingService()
{
    return std::make_unique<UnavailableSourceSeparatedStreamingService>();
}

} // namespace orvix
