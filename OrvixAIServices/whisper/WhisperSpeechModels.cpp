#include "WhisperSpeechModels.h"

#include "whisper/WhisperWordTimes.h"

#include <QElapsedTimer>

#include <cmath>

namespace orvix {

std::shared_ptr<WhisperSpeechModels> WhisperSpeechModels::load(
    const QString& folder, WhisperDecodingOptions options, WhisperModel::Options modelOptions)
{
    try {
        return std::make_shared<WhisperSpeechModels>(WhisperModel::load(folder, modelOptions), std::move(options));
    } catch (const WhisperModelError& error) {
        throw OnDeviceEngineError(error.errorDescription());
    }
}

WhisperSpeechModels::WhisperSpeechModels(std::shared_ptr<const WhisperModel> model, WhisperDecodingOptions options)
    : m_transcriber(std::move(model))
    , m_options(std::move(options))
{
}

OnDeviceRecognition WhisperSpeechModels::recognize(const QList<float>& samples)
{
    QElapsedTimer timer;
    timer.start();
    WhisperTranscript transcript;
    try {
        transcript = m_transcriber.transcribe(samples, m_options);
    } catch (const WhisperModelError& error) {
        throw OnDeviceEngineError(error.errorDescription());
    }
    OnDeviceRecognition recognition;
    recognition.text = transcript.text;
    recognition.confidence = transcript.segments.isEmpty() ? 0.0f : float(std::exp(transcript.averageLogProbability));
    recognition.duration = double(samples.size()) / WhisperLogMel::sampleRate;
    recognition.processingTime = double(timer.nsecsElapsed()) / 1e9;
    if (QList<LocalStreamingTokenTiming> words
        = whisperWordTimings(transcript, samples.constData(), samples.size(), recognition.confidence);
        !words.isEmpty())
        recognition.tokenTimings = std::move(words);
    return recognition;
}

OnDeviceWhisperModels whisperToolkitEngine()
{
    OnDeviceWhisperModels engine;
    engine.load = [](LocalTranscriptionModelId, const QString& folder) -> std::shared_ptr<OnDeviceSpeechModels> {
        return WhisperSpeechModels::load(folder);
    };
    return engine;
}

} // namespace orvix
