#pragma once

#include "WhisperTranscriber.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "local/PocketSphinxToolkit.h"

#include <memory>

namespace orvix {

// A loaded Whisper checkpoint as the on-device toolkit hands recognisers out: whole recordings of 16 kHz mono
// samples to text, any number at once (each keeps its own decoder state over the shared weights). No timing
// per token: Whisper gives times per segment only, without a further alignment pass.
class WhisperSpeechModels : public OnDeviceSpeechModels {
public:
    // Throws OnDeviceEngineError with the reason the folder cannot be used.
    static std::shared_ptr<WhisperSpeechModels> load(
        const QString& folder, WhisperDecodingOptions options = {}, WhisperModel::Options modelOptions = {});
    WhisperSpeechModels(std::shared_ptr<const WhisperModel> model, WhisperDecodingOptions options);

    const WhisperModel& model() const { return m_transcriber.model(); }
    const WhisperDecodingOptions& options() const { return m_options; }

    // Throws OnDeviceEngineError.
    OnDeviceRecognition recognize(const QList<float>& samples) override;

private:
    WhisperTranscriber m_transcriber;
    WhisperDecodingOptions m_options;
};

// The toolkit's Whisper engine: each Whisper checkpoint folder loads as WhisperSpeechModels.
OnDeviceWhisperModels whisperToolkitEngine();

} // namespace orvix
