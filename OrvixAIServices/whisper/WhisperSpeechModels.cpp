#include "WhisperSpeechModels.h"

#include "whisper/WhisperWordTimes.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <malloc.h>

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

namespace {

// The language part of a code, as Whisper's language tokens name languages: "pt" for "pt-BR" or "pt_BR".
QString whisperBaseLanguage(const QString& code)
{
    return code.trimmed().toLower().section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
}

} // namespace

WhisperDecodingOptions WhisperSpeechModels::decodingOptions(const OnDeviceRecognitionOptions& request) const
{
    WhisperDecodingOptions options = m_options;
    options.translate = false;
    const WhisperGenerationRules& rules = model().rules();
    if (!rules.multilingual)
        return options;
    if (request.language) {
        const QString fixed = whisperBaseLanguage(*request.language);
        if (rules.languageTokens.contains(fixed)) {
            options.language = fixed;
            return options;
        }
    }
    QStringList allowed;
    for (const QString& code : request.detectableLanguages) {
        const QString language = whisperBaseLanguage(code);
        if (rules.languageTokens.contains(language) && !allowed.contains(language))
            allowed.append(language);
    }
    if (!allowed.isEmpty() || request.language || !request.detectableLanguages.isEmpty()) {
        options.language.reset();
        options.allowedLanguages = allowed;
    }
    return options;
}

OnDeviceRecognition WhisperSpeechModels::recognize(
    const QList<float>& samples, const OnDeviceRecognitionOptions& request)
{
    freeReleasedWhisperMemory();
    QElapsedTimer timer;
    timer.start();
    WhisperDecodingOptions options = decodingOptions(request);
    options.prompt = whisperPrompt(model(), request.vocabulary);
    WhisperTranscript transcript;
    try {
        transcript = m_transcriber.transcribe(samples, options);
    } catch (const WhisperModelError& error) {
        throw OnDeviceEngineError(error.errorDescription());
    }
    // Nothing of the recording's windows is kept for the next: an idle application holds the model alone.
    releaseWhisperMemoryInBackground({model().takeEncoderBuffers()});
    OnDeviceRecognition recognition;
    recognition.text = transcript.text;
    recognition.confidence = transcript.segments.isEmpty() ? 0.0f : float(std::exp(transcript.averageLogProbability));
    recognition.duration = double(samples.size()) / WhisperLogMel::sampleRate;
    recognition.processingTime = double(timer.nsecsElapsed()) / 1e9;
    // The language of windows that gave no text (noise, silence) says nothing.
    setWhisperRecognitionLanguage(recognition, transcript.text.isEmpty() ? QString() : transcript.language,
        options.language, model().rules().multilingual);
    setWhisperUnsureLanguage(recognition, transcript, options.allowedLanguages);
    if (QList<LocalStreamingTokenTiming> words
        = whisperWordTimings(transcript, samples.constData(), samples.size(), recognition.confidence);
        !words.isEmpty())
        recognition.tokenTimings = std::move(words);
    return recognition;
}

void WhisperSpeechModels::warmUp()
{
    // A failed warm-up is tried again by the next one: call_once lets an exception through without marking it done.
    std::call_once(m_warmUp, [this] {
        const WhisperModel& whisper = model();
        const WhisperDimensions& d = whisper.dimensions();
        // The longest window, as a dictation of 30 s reaches it: silence is enough, the products' cost and paths do
        // not depend on what they multiply.
        const int frames = 2 * d.sourcePositions;
        try {
            std::vector<float> mel;
            {
                // Freed before the encoder's buffers are made: the warm-up's peak is the idle application's.
                const std::vector<float> silence(size_t(frames) * WhisperLogMel::hopLength, 0.0f);
                mel = whisper.frontEnd().compute(silence.data(), qsizetype(silence.size()), frames, whisper.threads());
            }
            std::vector<float> encoded = whisper.encode(mel, frames);
            mel = {};
            // The decoder over the window's first positions: the same products and attention as over all of them,
            // without a whole window's keys and values (18 MB with Base) to raise the idle application's peak.
            encoded.resize(std::min(encoded.size(), size_t(warmUpDecoderPositions) * size_t(d.modelWidth)));
            const std::unique_ptr<WhisperModel::DecoderState> state = whisper.startDecoding(encoded);
            // A pass of several tokens (a prompt's, a draft's) and one step after it, as every window decodes.
            const int start = whisper.rules().startOfTranscriptToken;
            const std::vector<int> tokens(4, start);
            std::vector<float> logits(tokens.size() * size_t(d.vocabularySize));
            whisper.steps(*state, tokens.data(), int(tokens.size()), logits.data(), int(tokens.size()) - 1);
            whisper.step(*state, start);
        } catch (const WhisperModelError& error) {
            throw OnDeviceEngineError(error.errorDescription());
        }
        // The warm-up's decoder state and temporaries are freed by now, and the encoder's buffers too: given back
        // to the system, so that the idle application keeps nothing of it (a dictation's first window makes them
        // again, in the few milliseconds its pages take).
        whisper.takeEncoderBuffers().reset();
        malloc_trim(0);
        m_warmedUp = true;
    });
}

std::unique_ptr<OnDeviceIncrementalRecognition> WhisperSpeechModels::beginRecognition(
    const OnDeviceRecognitionOptions& options)
{
    return beginWhisperRecognition(options);
}

std::unique_ptr<WhisperIncrementalRecognition> WhisperSpeechModels::beginWhisperRecognition(
    const OnDeviceRecognitionOptions& options, WhisperIncrementalRecognition::Pacing pacing) const
{
    return std::make_unique<WhisperIncrementalRecognition>(
        m_transcriber, decodingOptions(options), options.vocabulary, pacing);
}

WhisperDecodingOptions whisperApplicationOptions(const WhisperGenerationRules& rules)
{
    WhisperDecodingOptions options;
    // The English-only checkpoints made the same words over a 10 s window as over 15 s (base.en and tiny.en, the
    // LibriVox utterances and the ten spoken test sentences, 141 words), and base.en fewer errors than over
    // the full 30 s; the multilingual ones lost words below 15 s. A dictation's encoder then costs about a
    // third less.
    if (!rules.multilingual)
        options.minimumWindowSeconds = 10.0;
    return options;
}

OnDeviceWhisperModels whisperToolkitEngine()
{
    OnDeviceWhisperModels engine;
    engine.load = [](LocalTranscriptionModelId, const QString& folder) -> std::shared_ptr<OnDeviceSpeechModels> {
        std::shared_ptr<const WhisperModel> model;
        try {
            model = WhisperModel::load(folder);
        } catch (const WhisperModelError& error) {
            throw OnDeviceEngineError(error.errorDescription());
        }
        WhisperDecodingOptions options = whisperApplicationOptions(model->rules());
        return std::make_shared<WhisperSpeechModels>(std::move(model), std::move(options));
    };
    return engine;
}

} // namespace orvix
