#pragma once

#include "WhisperIncrementalRecognition.h"
#include "WhisperTranscriber.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "local/PocketSphinxToolkit.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace orvix {

// A loaded Whisper checkpoint as the on-device toolkit hands recognisers out: 16 kHz mono samples to text,
// whole recordings or fed as they arrive (WhisperIncrementalRecognition), any number at once (each keeps its
// own decoder state over the shared weights). The request's Vocabulary becomes the decoder's prompt and its
// language is fixed or detected among the request's languages; an English-only checkpoint is always English,
// and nothing is ever translated. Whisper times segments only; their words get times from
// `whisperWordTimings`.
class WhisperSpeechModels : public OnDeviceSpeechModels {
public:
    // Throws OnDeviceEngineError with the reason the folder cannot be used.
    static std::shared_ptr<WhisperSpeechModels> load(
        const QString& folder, WhisperDecodingOptions options = {}, WhisperModel::Options modelOptions = {});
    WhisperSpeechModels(std::shared_ptr<const WhisperModel> model, WhisperDecodingOptions options);

    const WhisperModel& model() const { return m_transcriber.model(); }
    const WhisperDecodingOptions& options() const { return m_options; }

    // Throws OnDeviceEngineError.
    OnDeviceRecognition recognize(const QList<float>& samples, const OnDeviceRecognitionOptions& options = {}) override;
    std::unique_ptr<OnDeviceIncrementalRecognition> beginRecognition(
        const OnDeviceRecognitionOptions& options = {}) override;
    // Once for these models (later calls return at once): the front end, the encoder over the longest window and
    // a decoder pass over its first `warmUpDecoderPositions`, so that the kernels' threads exist and every product's
    // path has run before the first dictation. Otherwise the first long dictation pays for them while it is spoken,
    // its recognition falls behind the audio and its release waits. What it allocated is given back after it.
    // Throws OnDeviceEngineError.
    void warmUp() override;
    static constexpr int warmUpDecoderPositions = 256;
    // The warm-up above has run.
    bool warmedUp() const { return m_warmedUp.load(); }
    std::unique_ptr<WhisperIncrementalRecognition> beginWhisperRecognition(
        const OnDeviceRecognitionOptions& options = {}, WhisperIncrementalRecognition::Pacing pacing = {}) const;

    // This checkpoint's decoding options for a request, without its prompt: a language the request fixes (its
    // base code, "pt" for "pt-BR") when the checkpoint knows it, else detection among the request's languages
    // that the checkpoint knows (all of them when it knows none).
    WhisperDecodingOptions decodingOptions(const OnDeviceRecognitionOptions& options) const;

private:
    WhisperTranscriber m_transcriber;
    WhisperDecodingOptions m_options;
    std::once_flag m_warmUp;
    std::atomic<bool> m_warmedUp = false;
};

// The decoding options the application runs a checkpoint with: the defaults, with a shorter floor for the
// encoder's window on an English-only checkpoint.
WhisperDecodingOptions whisperApplicationOptions(const WhisperGenerationRules& rules);

// The toolkit's Whisper engine: each Whisper checkpoint folder loads as WhisperSpeechModels, with
// `whisperApplicationOptions`.
OnDeviceWhisperModels whisperToolkitEngine();

} // namespace orvix
