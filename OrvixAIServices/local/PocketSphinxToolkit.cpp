#include "PocketSphinxToolkit.h"

#include "audio/AudioFileReader.h"
#include "local/HeuristicSpeakerDiarizer.h"
#include "local/SoundlessStretches.h"

#include <pocketsphinx.h>
#include <samplerate.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/logmath.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvix {

std::mutex& pocketSphinxSetupMutex()
{
    static std::mutex mutex;
    return mutex;
}

void silencePocketSphinxLogging()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
}

namespace {

constexpr int kSphinxSampleRate = 16000;
constexpr double kSphinxFramesPerSecond = 100;
// The decoder's voice detection is asked after each tenth of a second of audio.
constexpr qsizetype kSphinxChunkSamples = 1600;
// The channel estimate (cepstral mean) follows the speech every second and a half instead of only at the end
// of an utterance: a dictation is often one utterance, and the model's initial estimate fits few microphones.
// More often, it chases the sounds of each word and recognises worse.
constexpr qsizetype kChunksPerNormalisationUpdate = 15;

QString sphinxUnavailableText()
{
    return QStringLiteral("No multilingual on-device recogniser is available on this computer.");
}

// A word of the dictionary, or nothing for silence, fillers and sentence marks; an alternative
// pronunciation's "(2)" is not part of the word.
QString sphinxDictionaryWord(const char* raw)
{
    QString word = QString::fromUtf8(raw);
    if (word.isEmpty() || word.startsWith(u'<') || word.startsWith(u'[') || word.startsWith(u"++"))
        return {};
    const qsizetype paren = word.indexOf(u'(');
    if (paren > 0 && word.endsWith(u')'))
        word.truncate(paren);
    return word;
}

// One decoder: about 100 MB and a third of a second to build, used by one thread at a time.
class SphinxDecoder {
public:
    explicit SphinxDecoder(const QString& root)
    {
        silencePocketSphinxLogging();
        const QByteArray hmm = QDir(root).filePath("en-us").toLocal8Bit();
        const QByteArray lm = QDir(root).filePath("en-us.lm.bin").toLocal8Bit();
        const QByteArray dict = QDir(root).filePath("cmudict-en-us.dict").toLocal8Bit();
        // Every frame is kept, so that word times count from the start of the audio. The second, flat-lexicon
        // pass is off: it runs over the whole utterance once the audio ends, which costs a dictation most of
        // its wait after the key's release, and with the channel estimate kept current it recognises no better.
        m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
            dict.constData(), "-remove_silence", "no", "-fwdflat", "no", nullptr);
        if (m_config) {
            const std::lock_guard hold(pocketSphinxSetupMutex());
            m_decoder = ps_init(m_config);
        }
        if (!m_decoder) {
            if (m_config)
                cmd_ln_free_r(m_config);
            throw OnDeviceEngineError(QStringLiteral("The speech recogniser could not read its model files."));
        }
        cmn_t* normalization = ps_get_feat(m_decoder)->cmn_struct;
        m_initialCepstralMean.resize(size_t(normalization->veclen));
        cmn_live_get(normalization, m_initialCepstralMean.data());
    }
    ~SphinxDecoder()
    {
        const std::lock_guard hold(pocketSphinxSetupMutex());
        ps_free(m_decoder);
        cmd_ln_free_r(m_config);
    }
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    // Long audio is decoded as utterances that end where the decoder's voice detection ends speech.
    OnDeviceRecognition recognize(const QList<float>& samples)
    {
        begin();
        append(samples.constData(), samples.size());
        return finish();
    }

    // A recognition fed piece by piece: the audio is decoded a tenth of a second at a time whatever the
    // pieces' sizes, so that it ends as the recognition of the whole audio at once would.
    void begin()
    {
        QElapsedTimer timer;
        timer.start();
        m_run = Run{};
        // Every recognition starts as on a new decoder: the channel estimate adapts within the audio
        // only, and times count from its start.
        cmn_live_set(ps_get_feat(m_decoder)->cmn_struct, m_initialCepstralMean.data());
        check(ps_start_stream(m_decoder));
        check(ps_start_utt(m_decoder));
        m_run.inUtterance = true;
        m_run.elapsedNanoseconds += timer.nsecsElapsed();
    }

    void append(const float* samples, qsizetype count)
    {
        QElapsedTimer timer;
        timer.start();
        m_run.sampleCount += count;
        m_run.soundless.append(samples, count);
        for (qsizetype at = 0; at < count; ++at) {
            m_run.pending[size_t(m_run.pendingCount++)] = int16(onDeviceDecoderSample(samples[at]));
            if (m_run.pendingCount == kSphinxChunkSamples)
                decodePending();
        }
        m_run.elapsedNanoseconds += timer.nsecsElapsed();
    }

    OnDeviceRecognition finish()
    {
        QElapsedTimer timer;
        timer.start();
        if (m_run.pendingCount > 0)
            decodePending();
        m_run.inUtterance = false;
        check(ps_end_utt(m_decoder));
        collect(m_run.tokens, m_run.words, m_run.confidenceSum);

        OnDeviceRecognition recognition;
        recognition.duration = double(m_run.sampleCount) / kSphinxSampleRate;
        m_run.soundless.finish();
        // The last frame may reach a little past the final sample; no word lasts through a stretch without any
        // sound (the decoder can hold a word's last state there to the end of the audio).
        for (LocalStreamingTokenTiming& token : m_run.tokens) {
            token.endTime = std::min(token.endTime, std::max(token.startTime, recognition.duration));
            m_run.soundless.keepOut(token.startTime, token.endTime);
        }
        recognition.text = m_run.words.join(u' ');
        recognition.confidence = m_run.words.isEmpty() ? 0.0f : float(m_run.confidenceSum / double(m_run.words.size()));
        if (!m_run.tokens.isEmpty())
            recognition.tokenTimings = m_run.tokens;
        recognition.processingTime = double(m_run.elapsedNanoseconds + timer.nsecsElapsed()) / 1e9;
        // The model of US English is the only one this engine runs.
        recognition.language = QStringLiteral("en");
        m_run = Run{};
        return recognition;
    }

    // Closes an utterance left open, so that the decoder can begin again.
    void abandon()
    {
        if (std::exchange(m_run.inUtterance, false))
            ps_end_utt(m_decoder);
        m_run = Run{};
    }

private:
    static void check(int status)
    {
        if (status < 0)
            throw OnDeviceEngineError(QStringLiteral("The speech recogniser failed to decode the audio."));
    }

    // Segment frames count from the start of the stream, across utterances.
    void collect(QList<LocalStreamingTokenTiming>& tokens, QStringList& words, double& confidenceSum)
    {
        int32 score = 0;
        if (!ps_get_hyp(m_decoder, &score))
            return;
        logmath_t* logmath = ps_get_logmath(m_decoder);
        for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
            const QString word = sphinxDictionaryWord(ps_seg_word(seg));
            if (word.isEmpty())
                continue;
            int startFrame = 0;
            int endFrame = 0;
            ps_seg_frames(seg, &startFrame, &endFrame);
            int32 acoustic = 0;
            int32 language = 0;
            int32 backoff = 0;
            const int32 posterior = ps_seg_prob(seg, &acoustic, &language, &backoff);
            const double confidence = std::clamp(logmath_exp(logmath, posterior), 0.0, 1.0);
            tokens.append({QStringLiteral("▁") + word, int(tokens.size()), startFrame / kSphinxFramesPerSecond,
                (endFrame + 1) / kSphinxFramesPerSecond, float(confidence)});
            words.append(word);
            confidenceSum += confidence;
        }
    }

    void decodePending()
    {
        const qsizetype count = std::exchange(m_run.pendingCount, 0);
        if (ps_process_raw(m_decoder, m_run.pending.data(), size_t(count), FALSE, FALSE) < 0)
            throw OnDeviceEngineError(QStringLiteral("The speech recogniser failed to decode the audio."));
        if (++m_run.chunkCount % kChunksPerNormalisationUpdate == 0)
            cmn_live_update(ps_get_feat(m_decoder)->cmn_struct);
        const bool speaking = ps_get_in_speech(m_decoder) != 0;
        if (m_run.inSpeech && !speaking) {
            m_run.inUtterance = false;
            check(ps_end_utt(m_decoder));
            collect(m_run.tokens, m_run.words, m_run.confidenceSum);
            check(ps_start_utt(m_decoder));
            m_run.inUtterance = true;
        }
        m_run.inSpeech = speaking;
    }

    // What one recognition has gathered so far.
    struct Run {
        std::array<int16, kSphinxChunkSamples> pending{};
        qsizetype pendingCount = 0;
        qsizetype sampleCount = 0;
        qsizetype chunkCount = 0;
        bool inSpeech = false;
        bool inUtterance = false;
        SoundlessStretches soundless{kSphinxSampleRate};
        QList<LocalStreamingTokenTiming> tokens;
        QStringList words;
        double confidenceSum = 0;
        qint64 elapsedNanoseconds = 0;
    };

    cmd_ln_t* m_config = nullptr;
    ps_decoder_t* m_decoder = nullptr;
    std::vector<mfcc_t> m_initialCepstralMean;
    Run m_run;
};

// The decoders of one model: up to two, built as recognitions need them. Shared by the models and every
// recognition begun on them, so that a recognition outliving its models still has somewhere to give its
// decoder back.
class SphinxDecoderPool {
public:
    explicit SphinxDecoderPool(QString root) : m_root(std::move(root))
    {
        m_idle.push_back(std::make_unique<SphinxDecoder>(m_root));
        m_created = 1;
    }

    std::unique_ptr<SphinxDecoder> take()
    {
        std::unique_lock lock(m_mutex);
        m_available.wait(
            lock, [this] { return !m_idle.empty() || m_created < PocketSphinxToolkit::maximumDecodersPerModel; });
        if (!m_idle.empty()) {
            std::unique_ptr<SphinxDecoder> decoder = std::move(m_idle.back());
            m_idle.pop_back();
            return decoder;
        }
        ++m_created;
        lock.unlock();
        try {
            return std::make_unique<SphinxDecoder>(m_root);
        } catch (...) {
            discard(nullptr);
            throw;
        }
    }

    void give(std::unique_ptr<SphinxDecoder> decoder)
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(decoder));
        m_available.notify_one();
    }

    // A decoder that failed midway may hold a half utterance: it is freed and another may be built.
    void discard(std::unique_ptr<SphinxDecoder> decoder)
    {
        decoder.reset();
        std::lock_guard lock(m_mutex);
        --m_created;
        m_available.notify_one();
    }

private:
    QString m_root;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<SphinxDecoder>> m_idle;
    int m_created = 0;
};

class SphinxIncrementalRecognition : public OnDeviceIncrementalRecognition {
public:
    SphinxIncrementalRecognition(std::shared_ptr<SphinxDecoderPool> pool, std::unique_ptr<SphinxDecoder> decoder)
        : m_pool(std::move(pool))
        , m_decoder(std::move(decoder))
    {
    }
    ~SphinxIncrementalRecognition() override { cancel(); }

    void begin()
    {
        try {
            m_decoder->begin();
        } catch (...) {
            m_pool->discard(std::move(m_decoder));
            throw;
        }
    }

    void append(const float* samples, qsizetype count) override
    {
        if (!m_decoder)
            throw OnDeviceEngineError(QStringLiteral("The recognition has already ended."));
        try {
            m_decoder->append(samples, count);
        } catch (...) {
            m_pool->discard(std::move(m_decoder));
            throw;
        }
    }

    OnDeviceRecognition finish() override
    {
        if (!m_decoder)
            throw OnDeviceEngineError(QStringLiteral("The recognition has already ended."));
        try {
            OnDeviceRecognition recognition = m_decoder->finish();
            m_pool->give(std::move(m_decoder));
            return recognition;
        } catch (...) {
            m_pool->discard(std::move(m_decoder));
            throw;
        }
    }

    void cancel() override
    {
        if (!m_decoder)
            return;
        m_decoder->abandon();
        m_pool->give(std::move(m_decoder));
    }

private:
    std::shared_ptr<SphinxDecoderPool> m_pool;
    std::unique_ptr<SphinxDecoder> m_decoder;
};

class SphinxModels : public OnDeviceSpeechModels {
public:
    explicit SphinxModels(QString root) : m_pool(std::make_shared<SphinxDecoderPool>(std::move(root))) { }

    // English only, and without a way to weigh words: the options change nothing.
    OnDeviceRecognition recognize(const QList<float>& samples, const OnDeviceRecognitionOptions& = {}) override
    {
        std::unique_ptr<SphinxDecoder> decoder = m_pool->take();
        try {
            OnDeviceRecognition recognition = decoder->recognize(samples);
            m_pool->give(std::move(decoder));
            return recognition;
        } catch (...) {
            m_pool->discard(std::move(decoder));
            throw;
        }
    }

    std::unique_ptr<OnDeviceIncrementalRecognition> beginRecognition(const OnDeviceRecognitionOptions& = {}) override
    {
        auto recognition = std::make_unique<SphinxIncrementalRecognition>(m_pool, m_pool->take());
        recognition->begin();
        return recognition;
    }

private:
    std::shared_ptr<SphinxDecoderPool> m_pool;
};

bool sphinxFolderIsComplete(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& file : PocketSphinxToolkit::requiredModelFiles()) {
        if (!QFileInfo(dir.filePath(file)).isFile())
            return false;
    }
    return true;
}

} // namespace

QStringList PocketSphinxToolkit::requiredModelFiles()
{
    return {"en-us/mdef", "en-us/means", "en-us/variances", "en-us/transition_matrices", "en-us/sendump",
        "en-us/feat.params", "en-us/noisedict", "en-us.lm.bin", "cmudict-en-us.dict"};
}

bool PocketSphinxToolkit::canRun(LocalTranscriptionModelId modelId) const
{
    // The Whisper runtime is part of every build: a toolkit made without it (some tests) says so when it loads.
    return modelId == LocalTranscriptionModelId::pocketSphinxEnglish || modelId.isWhisper();
}

QString PocketSphinxToolkit::unavailableReason(LocalTranscriptionModelId modelId) const
{
    return canRun(modelId) ? QString() : sphinxUnavailableText();
}

std::optional<QString> PocketSphinxToolkit::resolvedModelDirectory(const QString& filesDirectory) const
{
    if (sphinxFolderIsComplete(filesDirectory))
        return filesDirectory;
    if (sphinxFolderIsComplete(m_packageModelDirectory))
        return m_packageModelDirectory;
    return std::nullopt;
}

bool PocketSphinxToolkit::hasModelFiles(LocalTranscriptionModelId modelId, const QString& filesDirectory) const
{
    if (modelId.isWhisper())
        return isWhisperCheckpointFolder(filesDirectory);
    return canRun(modelId) && resolvedModelDirectory(filesDirectory).has_value();
}

std::shared_ptr<OnDeviceSpeechModels> PocketSphinxToolkit::loadModels(
    LocalTranscriptionModelId modelId, const QString& filesDirectory)
{
    if (!canRun(modelId))
        throw OnDeviceEngineError(sphinxUnavailableText());
    if (modelId.isWhisper()) {
        if (!isWhisperCheckpointFolder(filesDirectory))
            throw OnDeviceEngineError(QStringLiteral("The speech model's files are missing."));
        if (!m_whisper.load)
            throw OnDeviceEngineError(
                QStringLiteral("This build of Orvix has no Whisper engine to run %1.").arg(modelId.displayName()));
        return m_whisper.load(modelId, filesDirectory);
    }
    const std::optional<QString> root = resolvedModelDirectory(filesDirectory);
    if (!root)
        throw OnDeviceEngineError(QStringLiteral("The speech model's files are missing."));
    return std::make_shared<SphinxModels>(*root);
}

QList<float> PocketSphinxToolkit::readAudio(const QString& path) const
{
    return readAudioFileAs16kMono(path);
}

OnDeviceDiarization PocketSphinxToolkit::diarize(const QList<float>& samples)
{
    QElapsedTimer timer;
    timer.start();
    OnDeviceDiarization diarization = HeuristicDiarization::diarizeRecording(samples);
    diarization.timings = OnDeviceDiarization::Timings{double(timer.nsecsElapsed()) / 1e9, 0};
    return diarization;
}

void PocketSphinxToolkit::downloadModels(
    LocalTranscriptionModelId modelId, const QString& filesDirectory, ProgressCallback progress)
{
    if (!canRun(modelId))
        throw OnDeviceEngineError(sphinxUnavailableText());
    if (modelId.isWhisper()) {
        downloadWhisperModel(modelId, filesDirectory, std::move(progress));
        return;
    }
    progress({0, OnDeviceDownloadProgress::Kind::listingFiles, 0, 0, {}});
    // The English model has nothing to fetch: its files come with the Debian package.
    if (!resolvedModelDirectory(filesDirectory))
        throw OnDeviceEngineError(
            QStringLiteral("The English speech model is missing: install the Debian package pocketsphinx-en-us."));
    progress({1, OnDeviceDownloadProgress::Kind::downloadingFiles, 0, 0, {}});
}

void PocketSphinxToolkit::downloadWhisperModel(
    LocalTranscriptionModelId modelId, const QString& filesDirectory, ProgressCallback progress)
{
    CancellationToken cancellation;
    {
        std::lock_guard lock(m_downloadsLock);
        // The manager runs one download per model; a second caller would only fight over its ".part" files.
        if (m_downloads.contains(modelId))
            throw OnDeviceEngineError(QStringLiteral("%1 is already downloading.").arg(modelId.displayName()));
        m_downloads.insert(modelId, cancellation);
    }
    const auto forget = qScopeGuard([this, modelId] {
        std::lock_guard lock(m_downloadsLock);
        m_downloads.remove(modelId);
        m_downloadEnded.notify_all();
    });
    progress({0, OnDeviceDownloadProgress::Kind::listingFiles, 0, 0, {}});
    downloadWhisperCheckpoint(
        m_whisper.source, modelId, filesDirectory,
        [&progress](const HuggingFaceRepository::Progress& done) {
            progress({done.fraction(), OnDeviceDownloadProgress::Kind::downloadingFiles, done.completedFiles,
                done.totalFiles, {}});
        },
        cancellation);
}

PocketSphinxToolkit::~PocketSphinxToolkit()
{
    std::unique_lock lock(m_downloadsLock);
    for (const CancellationToken& running : std::as_const(m_downloads))
        running.cancel();
    m_downloadEnded.wait(lock, [this] { return m_downloads.isEmpty(); });
}

void PocketSphinxToolkit::cancelDownload(LocalTranscriptionModelId modelId)
{
    std::lock_guard lock(m_downloadsLock);
    if (const auto running = m_downloads.constFind(modelId); running != m_downloads.constEnd())
        running->cancel();
}

void PocketSphinxToolkit::importModelFiles(
    LocalTranscriptionModelId modelId, const QString& sourceFolder, const QString& filesDirectory)
{
    if (!modelId.isWhisper())
        throw OnDeviceEngineError(
            QStringLiteral("%1 comes with the system and is not imported.").arg(modelId.displayName()));
    importWhisperCheckpointFolder(sourceFolder, filesDirectory, modelId);
}

// The heuristic speaker separation has no model files: there is nothing to fetch.
void PocketSphinxToolkit::downloadDiarizationModels(const QString&, ProgressCallback progress)
{
    progress({1, OnDeviceDownloadProgress::Kind::downloadingFiles, 0, 0, {}});
}

QList<float> readAudioFileAs16kMono(const QString& path)
{
    AudioFileReader reader(path);
    const int channels = std::max(1, reader.channelCount());
    const double rate = reader.sampleRate();
    if (rate <= 0)
        throw AudioFileError(path, QStringLiteral("The audio file has no sample rate."));
    const double ratio = kSphinxSampleRate / rate;
    const bool convert = std::abs(ratio - 1.0) > 1e-9;

    int status = 0;
    SRC_STATE* resampler = convert ? src_new(SRC_SINC_MEDIUM_QUALITY, 1, &status) : nullptr;
    if (convert && !resampler)
        throw AudioFileError(path, QStringLiteral("The audio could not be converted to 16 kHz."));
    const auto freeResampler = qScopeGuard([resampler] {
        if (resampler)
            src_delete(resampler);
    });

    QList<float> output;
    output.reserve(qsizetype(double(reader.length()) * ratio) + 16);
    constexpr qint64 block = 16384;
    std::vector<float> frames(size_t(block * channels));
    std::vector<float> mono(block);
    std::vector<float> converted(size_t(double(block) * ratio) + 64);
    bool finished = false;
    while (!finished) {
        const qint64 read = reader.read(frames.data(), block);
        finished = read == 0;
        for (qint64 i = 0; i < read; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += frames[size_t(i * channels + c)];
            mono[size_t(i)] = sum / float(channels);
        }
        if (!convert) {
            output.append(QList<float>(mono.begin(), mono.begin() + read));
            continue;
        }
        SRC_DATA data{};
        data.data_in = mono.data();
        data.input_frames = long(read);
        data.src_ratio = ratio;
        data.end_of_input = finished ? 1 : 0;
        // The converter may hold input back; it is drained until it takes no more and gives no more.
        do {
            data.data_out = converted.data();
            data.output_frames = long(converted.size());
            if (src_process(resampler, &data) != 0)
                throw AudioFileError(path, QStringLiteral("The audio could not be converted to 16 kHz."));
            output.append(QList<float>(converted.begin(), converted.begin() + data.output_frames_gen));
            data.data_in += data.input_frames_used;
            data.input_frames -= data.input_frames_used;
        } while (data.input_frames > 0 || (finished && data.output_frames_gen > 0));
    }
    return output;
}

} // namespace orvix
