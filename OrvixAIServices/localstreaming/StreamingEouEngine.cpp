#include "localstreaming/StreamingEouEngine.h"

#include "local/OnDeviceSample.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localstreaming/StreamingSpeechGate.h"
#include "localstreaming/StreamingVoiceDetector.h"
#include "providers/LocalModelPaths.h"

#include <pocketsphinx.h>
#include <samplerate.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvix {

namespace {

constexpr int kEouSampleRate = 16000;
std::atomic<qint64> decoderLoads = 0;
using Frame = StreamingSpeechGate::Frame;

OnDeviceEngineError eouDecodeError()
{
    return OnDeviceEngineError(QStringLiteral("The speech recogniser failed to decode the audio."));
}

// The decoder's words without fillers, silences and the "(2)" of alternative pronunciations.
QString eouHypothesisText(const char* raw)
{
    if (!raw)
        return {};
    QStringList words;
    for (QString word : QString::fromUtf8(raw).split(u' ', Qt::SkipEmptyParts)) {
        if (word.startsWith(u'<') || word.startsWith(u'[') || word.startsWith(u"++"))
            continue;
        const qsizetype paren = word.indexOf(u'(');
        if (paren > 0 && word.endsWith(u')'))
            word.truncate(paren);
        words.append(word);
    }
    return words.join(u' ');
}

// A decoder with its model loaded, and the channel estimate it was loaded with.
struct LoadedEouDecoder {
    QString directory;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    std::vector<mfcc_t> initialCepstralMean;
};

void freeLoadedDecoder(LoadedEouDecoder& loaded)
{
    if (loaded.decoder) {
        const std::lock_guard hold(pocketSphinxSetupMutex());
        ps_free(loaded.decoder);
    }
    if (loaded.config)
        cmd_ln_free_r(loaded.config);
    loaded.decoder = nullptr;
    loaded.config = nullptr;
}

// Loaded decoders that have heard nothing yet, for the next engine of the same model: the prewarm at launch
// loads one in an engine of its own that goes once warmed (its silence never opens a stretch), and the first
// session's engine takes it instead of reading the model again, the slowest part of starting a session.
// A decoder that has decoded audio is never shelved: part of its state outlives a new utterance and the
// restored channel estimate, so a decoder that heard one sentence hears the next differently from one just
// loaded.
class EouDecoderShelf {
public:
    static EouDecoderShelf& shared()
    {
        // Kept past the end of the process's static objects, which the pocketsphinx mutex is one of.
        static auto* shelf = new EouDecoderShelf;
        return *shelf;
    }

    std::optional<LoadedEouDecoder> take(const QString& directory)
    {
        const std::lock_guard hold(m_lock);
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if (it->directory == directory) {
                LoadedEouDecoder loaded = std::move(*it);
                m_idle.erase(it);
                return loaded;
            }
        }
        return std::nullopt;
    }

    // Keeps the decoder, and frees the oldest kept once more than two are (a microphone's and the system
    // audio's sessions take one each).
    void put(LoadedEouDecoder loaded)
    {
        std::optional<LoadedEouDecoder> evicted;
        {
            const std::lock_guard hold(m_lock);
            m_idle.push_back(std::move(loaded));
            if (m_idle.size() > kKeptDecoders) {
                evicted = std::move(m_idle.front());
                m_idle.erase(m_idle.begin());
            }
        }
        if (evicted)
            freeLoadedDecoder(*evicted);
    }

private:
    static constexpr std::size_t kKeptDecoders = 2;
    std::mutex m_lock;
    std::vector<LoadedEouDecoder> m_idle;
};

class PocketSphinxEouEngine : public OnDeviceStreamingEngine {
public:
    explicit PocketSphinxEouEngine(qint64 debounceMilliseconds)
        : m_gate(StreamingEndOfSpeechTiming::openingVoiceFrames, StreamingEndOfSpeechTiming::prerollFrames,
            int(std::max<qint64>(1, (debounceMilliseconds + 9) / 10)))
    {
    }
    ~PocketSphinxEouEngine() override
    {
        shelveDecoder();
        if (m_resampler)
            src_delete(m_resampler);
    }

    QCoro::Task<void> setHandlers(Handler onPartial, Handler onEndOfSpeech) override
    {
        m_onPartial = std::move(onPartial);
        m_onEndOfSpeech = std::move(onEndOfSpeech);
        co_return;
    }

    QCoro::Task<void> loadModels(QString directory) override
    {
        if (m_loadedModelDirectory != directory || !m_decoder) {
            loadDecoder(directory);
            m_loadedModelDirectory = directory;
        }
        resetStream(true);
        co_return;
    }

    QCoro::Task<void> process(QList<float> samples, int sampleRate) override
    {
        if (!m_decoder)
            throw OnDeviceEngineError(QStringLiteral("The speech recogniser has no model loaded."));
        // Heard as every on-device engine hears them before the rate conversion, whose filter would spread a
        // NaN or an infinity over the samples around it; its output is clipped again, since filtering clipped
        // audio overshoots full scale a little.
        for (float& sample : samples)
            sample = onDeviceSample(sample);
        const std::vector<float> converted = to16k(samples, sampleRate);
        auto budget = std::size_t(double(converted.size()) * StreamingEndOfSpeechTiming::catchUpRate);
        for (float sample : converted) {
            m_frame.push_back(onDeviceDecoderSample(sample));
            if (int(m_frame.size()) < StreamingEndOfSpeechTiming::frameSamples)
                continue;
            const bool ended = m_gate.takeFrame(m_frame, isVoiced(m_frame));
            m_frame.clear();
            if (ended) {
                // The stretch ends on the frame that completes the debounce; what follows opens the next.
                const std::vector<int16> rest = m_gate.releaseAll();
                feedDecoder(rest);
                budget -= std::min(budget, rest.size());
                const QString text = endUtterance();
                if (!text.isEmpty() && m_onEndOfSpeech) {
                    QCoro::Task<void> handled = m_onEndOfSpeech(text, {});
                    co_await std::move(handled);
                }
            }
        }
        const std::vector<int16> paced = m_gate.release(budget);
        feedDecoder(paced);
        if (!paced.empty()) {
            int32 score = 0;
            const QString hypothesis = eouHypothesisText(ps_get_hyp(m_decoder, &score));
            if (hypothesis != m_lastPartial) {
                m_lastPartial = hypothesis;
                if (!hypothesis.isEmpty() && m_onPartial) {
                    QCoro::Task<void> handled = m_onPartial(hypothesis, {});
                    co_await std::move(handled);
                }
            }
        }
    }

    QCoro::Task<QString> finish() override
    {
        if (!m_decoder)
            throw OnDeviceEngineError(QStringLiteral("The speech recogniser has no model loaded."));
        // A stretch still open is decoded as it is, with the partial frame after it.
        const bool inSpeech = m_gate.inSpeech();
        feedDecoder(m_gate.releaseAll());
        if (inSpeech)
            feedDecoder(m_frame);
        m_frame.clear();
        m_gate.reset();
        const QString text = inSpeech ? endUtterance() : QString();
        co_return text;
    }

    QCoro::Task<void> reset() override
    {
        resetStream(false);
        co_return;
    }

private:
    void loadDecoder(const QString& directory)
    {
        if (std::optional<LoadedEouDecoder> shelved = EouDecoderShelf::shared().take(directory)) {
            freeDecoder();
            m_config = shelved->config;
            m_decoder = shelved->decoder;
            m_initialCepstralMean = std::move(shelved->initialCepstralMean);
            m_utteranceOpen = false;
            m_decoderHeardAudio = false;
            return;
        }
        silencePocketSphinxLogging();
        const QByteArray hmm = QDir(directory).filePath("en-us").toLocal8Bit();
        const QByteArray lm = QDir(directory).filePath("en-us.lm.bin").toLocal8Bit();
        const QByteArray dict = QDir(directory).filePath("cmudict-en-us.dict").toLocal8Bit();
        // Our own voice detection decides what the decoder hears, so its own is off. The second and third search
        // passes would make the end of each stretch wait for a re-search of all of it; the batch re-run at stop
        // gives the final text instead. Capping the active states and word exits per frame keeps a step of
        // speech well inside real time on one core at about the same word error rate of the live text.
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
            "-dict", dict.constData(), "-remove_silence", "no", "-fwdflat", "no", "-bestpath", "no", "-maxhmmpf",
            "3000", "-maxwpf", "10", nullptr);
        ps_decoder_t* decoder = nullptr;
        if (config) {
            const std::lock_guard hold(pocketSphinxSetupMutex());
            decoder = ps_init(config);
            decoderLoads.fetch_add(1);
        }
        if (!decoder) {
            if (config)
                cmd_ln_free_r(config);
            throw OnDeviceEngineError(QStringLiteral("The speech recogniser could not read its model files."));
        }
        freeDecoder();
        m_config = config;
        m_decoder = decoder;
        cmn_t* normalization = ps_get_feat(m_decoder)->cmn_struct;
        m_initialCepstralMean.resize(size_t(normalization->veclen));
        cmn_live_get(normalization, m_initialCepstralMean.data());
        m_utteranceOpen = false;
        m_decoderHeardAudio = false;
    }

    // The decoder and its model, out of this engine.
    LoadedEouDecoder releaseDecoder()
    {
        if (m_decoder && m_utteranceOpen)
            ps_end_utt(m_decoder);
        m_utteranceOpen = false;
        LoadedEouDecoder loaded{
            m_loadedModelDirectory.value_or(QString()), m_config, m_decoder, std::move(m_initialCepstralMean)};
        m_config = nullptr;
        m_decoder = nullptr;
        m_initialCepstralMean.clear();
        m_loadedModelDirectory.reset();
        return loaded;
    }

    void freeDecoder()
    {
        LoadedEouDecoder loaded = releaseDecoder();
        freeLoadedDecoder(loaded);
    }

    void shelveDecoder()
    {
        const bool loaded = m_decoder && m_loadedModelDirectory && !m_decoderHeardAudio;
        LoadedEouDecoder released = releaseDecoder();
        if (loaded)
            EouDecoderShelf::shared().put(std::move(released));
        else
            freeLoadedDecoder(released);
    }

    void makeVoiceDetector()
    {
        // The least likely voice still counts: higher settings merge a sentence with the next.
        m_voiceDetector.emplace(StreamingVoiceDetector::Likelihood::veryLow);
    }

    // A new stretch of audio: the decoder starts an empty utterance and the voice detection starts over.
    void resetStream(bool restartChannelEstimate)
    {
        if (m_decoder) {
            if (m_utteranceOpen)
                ps_end_utt(m_decoder);
            if (restartChannelEstimate)
                cmn_live_set(ps_get_feat(m_decoder)->cmn_struct, m_initialCepstralMean.data());
            if (ps_start_utt(m_decoder) < 0)
                throw eouDecodeError();
            m_utteranceOpen = true;
        }
        makeVoiceDetector();
        if (m_resampler)
            src_reset(m_resampler);
        m_frame.clear();
        m_gate.reset();
        m_lastPartial.clear();
    }

    std::vector<float> to16k(const QList<float>& samples, int sampleRate)
    {
        if (sampleRate == kEouSampleRate)
            return std::vector<float>(samples.begin(), samples.end());
        if (sampleRate <= 0)
            throw OnDeviceEngineError(QStringLiteral("The audio has no sample rate."));
        if (!m_resampler || m_resamplerRate != sampleRate) {
            if (m_resampler)
                src_delete(m_resampler);
            int status = 0;
            m_resampler = src_new(SRC_SINC_FASTEST, 1, &status);
            m_resamplerRate = sampleRate;
            if (!m_resampler)
                throw OnDeviceEngineError(QStringLiteral("The audio could not be converted to 16 kHz."));
        }
        const double ratio = double(kEouSampleRate) / sampleRate;
        std::vector<float> output(size_t(std::ceil(double(samples.size()) * ratio)) + 64);
        SRC_DATA data{};
        data.data_in = samples.constData();
        data.input_frames = long(samples.size());
        data.data_out = output.data();
        data.output_frames = long(output.size());
        data.src_ratio = ratio;
        if (src_process(m_resampler, &data) != 0)
            throw OnDeviceEngineError(QStringLiteral("The audio could not be converted to 16 kHz."));
        output.resize(size_t(data.output_frames_gen));
        return output;
    }

    // Whether the voice detection hears voice in one 10 ms frame.
    bool isVoiced(const Frame& samples) { return m_voiceDetector->isVoiced(samples.data()); }

    void feedDecoder(const std::vector<int16>& samples)
    {
        if (samples.empty())
            return;
        m_decoderHeardAudio = true;
        if (ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE) < 0)
            throw eouDecodeError();
    }

    // Closes the decoder's utterance, returns its words, and opens the next one.
    QString endUtterance()
    {
        if (ps_end_utt(m_decoder) < 0)
            throw eouDecodeError();
        int32 score = 0;
        const QString text = eouHypothesisText(ps_get_hyp(m_decoder, &score));
        m_utteranceOpen = false;
        if (ps_start_utt(m_decoder) < 0)
            throw eouDecodeError();
        m_utteranceOpen = true;
        m_lastPartial.clear();
        return text;
    }

    StreamingSpeechGate m_gate;
    Handler m_onPartial;
    Handler m_onEndOfSpeech;
    std::optional<QString> m_loadedModelDirectory;
    cmd_ln_t* m_config = nullptr;
    ps_decoder_t* m_decoder = nullptr;
    bool m_utteranceOpen = false;
    bool m_decoderHeardAudio = false;
    std::vector<mfcc_t> m_initialCepstralMean;
    std::optional<StreamingVoiceDetector> m_voiceDetector;
    SRC_STATE* m_resampler = nullptr;
    int m_resamplerRate = 0;
    Frame m_frame;
    QString m_lastPartial;
};

} // namespace

std::shared_ptr<OnDeviceStreamingEngine> makeStreamingEngine(EouChunkSize, qint64 eouDebounceMilliseconds)
{
    return std::make_shared<PocketSphinxEouEngine>(eouDebounceMilliseconds);
}

qint64 streamingDecoderLoadCount()
{
    return decoderLoads.load();
}

QString resolveStreamingModelDirectory(const QString& modelsDirectory, const QString& packageModelDirectory)
{
    const PocketSphinxToolkit toolkit(packageModelDirectory);
    const QString ownFolder
        = QDir(modelsDirectory)
              .filePath(OnDeviceTranscriptionService::modelFolderName(LocalTranscriptionModelId::pocketSphinxEnglish));
    if (const std::optional<QString> resolved = toolkit.resolvedModelDirectory(ownFolder))
        return *resolved;
    throw OnDeviceEngineError(
        QStringLiteral("The English speech model is missing: install the Debian package pocketsphinx-en-us."));
}

QCoro::Task<QString> resolveStreamingModelDirectory(EouChunkSize)
{
    co_return resolveStreamingModelDirectory(
        LocalModelPaths::ensureModelsDirectory(), PocketSphinxToolkit::defaultPackageModelDirectory());
}

} // namespace orvix
