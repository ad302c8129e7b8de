/*
 * Transcribes audio files, sample buffers and two-stem meetings with on-device models. Its
 * coroutines hand the blocking toolkit calls to background work and resume to build the result.
 * Models come from loadModels, which keeps them in m_loadedModels for later requests, and
 * beginEarlyRecognition works only with a model already there. transcribeFile is the common body
 * for a plain file, a recording heard early and both stems of a meeting. As the service can be
 * destroyed while a request waits, a Use counts the request and tells it after a wait whether the
 * members may still be touched.
 */
#include "OnDeviceTranscriptionService.h"

#include "Cancellation.h"
#include "common/BackgroundWork.h"
#include "local/OfflineDiarizationMerge.h"
#include "local/RecognisedTextFormatting.h"
#include "logging/AppLogger.h"
#include "providers/LocalModelPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>
#include <exception>
#include <numeric>

namespace orvix {

// Values that cross the thread pool inside coroutine frames, which need names with linkage.
namespace localbatch {

// What one recognition of a file gives, with the samples when a diarizer will read them.
struct BatchRecognition {
    OnDeviceRecognition recognition;
    QList<float> samples;
    // What became of the recognition that heard the recording, when there was one, and how long its outcome took:
    // the decoding of what it had been fed that was still running, then its finish.
    std::optional<EarlyOnDeviceRecognition::Outcome> early = std::nullopt;
    double earlySeconds = 0;
};

// Holds either the diarization or the text of what went wrong. applyDiarizationOutcome decides by
// whether `diarization` is set, not by whether the text is empty.
struct BatchDiarizationOutcome {
    std::optional<OnDeviceDiarization> diarization;
    QString error;
};

} // namespace localbatch

using localbatch::BatchDiarizationOutcome;
using localbatch::BatchRecognition;

namespace {

// Built on the first call and shared by all later ones.
const Logger& batchLog()
{
    static const Logger logger{QString(onDeviceTranscriptionLogCategory)};
    return logger;
}

// For the log: the language the text is in, and whether the model chose it from what it heard.
QString batchLanguage(const OnDeviceRecognition& recognition)
{
    if (!recognition.language)
        return QStringLiteral("no language heard");
    const QString language = QStringLiteral("language %1 (%2)")
                                 .arg(*recognition.language,
                                     recognition.languageDetected ? QStringLiteral("detected") : QStringLiteral("set"));
    if (!recognition.unsureOutsideLanguage)
        return language;
    return language
        + QStringLiteral(", written in %1, outside the languages spoken").arg(*recognition.unsureOutsideLanguage);
}

// A text written in a language outside the user's says so with the result, for the dictation to tell them.
void addBatchUnsureLanguage(QJsonObject& metadata, const OnDeviceRecognition& recognition)
{
    if (recognition.unsureOutsideLanguage)
        metadata.insert(onDeviceUnsureOutsideLanguageKey.toString(), *recognition.unsureOutsideLanguage);
}

void addBatchTimings(QJsonObject& metadata, const OnDeviceRecognition& recognition)
{
    // The speed is seconds of audio per second of work: 60 s recognised in 4 s give an rtfx of 15.
    // The test below is made on the same float value that divides, so a time that rounds to zero
    // as a float is left out too.
    metadata.insert("processingTime", recognition.processingTime);
    // A recognition too quick to time has no meaningful speed.
    if (float(recognition.processingTime) > 0)
        metadata.insert("rtfx", double(float(recognition.duration) / float(recognition.processingTime)));
}

// Runs the diarizer off this thread; a failure becomes the outcome's text, never the request's.
QCoro::Task<BatchDiarizationOutcome> diarizeInBackground(OnDeviceSpeechToolkit* toolkit, QList<float> samples)
{
    // The samples move into the work itself, so they do not depend on the caller's frame. The
    // toolkit goes along as a plain pointer and has to outlive the work.
    return runInBackground<BatchDiarizationOutcome>([toolkit, samples = std::move(samples)] {
        try {
            return BatchDiarizationOutcome{toolkit->diarize(samples), {}};
        } catch (...) {
            // Turned into text on the worker, so the waiting coroutine gets an ordinary value and
            // keeps the recognition it already has.
            return BatchDiarizationOutcome{std::nullopt, describeError(std::current_exception())};
        }
    });
}

} // namespace

QString LocalModelLoadError::errorDescription() const
{
    switch (kind) {
    case Kind::modelNotDownloaded:
        return QStringLiteral("Local model '%1' is not downloaded.").arg(modelId.displayName());
    case Kind::loadFailed:
        return QStringLiteral("Failed to load local model '%1': %2").arg(modelId.displayName(), underlyingDescription);
    }
    // Reached only for a kind the switch does not handle.
    return {};
}

OnDeviceHardware OnDeviceHardware::current()
{
    // Filled by position: models first, diarization second. Both are plain bools, so swapping them
    // would still compile.
    return {PlatformHardware::supportsOnDeviceSpeechModels(), PlatformHardware::supportsOnDeviceDiarization()};
}

OnDeviceTranscriptionService::OnDeviceTranscriptionService(OnDeviceSpeechToolkit& toolkit,
    std::shared_ptr<const LocalTranscriptTextProcessing> textProcessor, std::function<QString()> modelsDirectory,
    Hardware hardware)
    : m_toolkit(toolkit)
    , m_textProcessor(std::move(textProcessor))
    , m_modelsDirectory(std::move(modelsDirectory))
    , m_hardware(hardware)
{
}

QString OnDeviceTranscriptionService::modelFolderName(LocalTranscriptionModelId modelId)
{
    // Takes the part after the last slash and drops a "-coreml" ending, whose length is the 7
    // below: "owner/some-model-coreml" becomes "some-model". An id without a slash is kept whole.
    QString name = modelId.rawValue().section(u'/', -1);
    if (name.endsWith(u"-coreml"))
        name.chop(7);
    return name;
}

QString OnDeviceTranscriptionService::modelDirectory(LocalTranscriptionModelId modelId) const
{
    // The directory function is asked on each call, so a changed location counts from the next
    // load on.
    return QDir(m_modelsDirectory()).filePath(modelFolderName(modelId));
}

// Marks one running request. The weak copy of the service's lifetime lets the destructor and
// checkService tell whether the service behind the reference still exists.
OnDeviceTranscriptionService::Use::Use(OnDeviceTranscriptionService& service)
    : m_service(service)
    , m_lifetime(service.m_lifetime)
{
    ++m_service.m_uses;
}

OnDeviceTranscriptionService::Use::~Use()
{
    // A coroutine frame can outlive the service; its counter and observer are then gone and must
    // not be touched.
    if (m_lifetime.expired())
        return;
    // Lowered before the observer is told, so an observer that asks isInUse no longer finds this
    // request counted.
    --m_service.m_uses;
    m_service.notifyUse();
}

// To be called after a wait and before any member is used. A request whose service has gone ends
// as a cancellation, not as a failed recognition.
void OnDeviceTranscriptionService::Use::checkService() const
{
    if (m_lifetime.expired())
        throw CancellationError();
}

// Told when a request ends and when a model has been loaded, not when a request starts.
void OnDeviceTranscriptionService::notifyUse() const
{
    if (m_useObserver)
        m_useObserver();
}

bool OnDeviceTranscriptionService::isInUse() const
{
    // Early recognitions are not counted in m_uses, because they live in the caller's hands
    // between two requests. Their weak pointers show whether one is still active, and expired ones
    // left in the list do not count.
    return m_uses > 0
        || std::any_of(m_earlyUses.begin(), m_earlyUses.end(),
            [](const std::weak_ptr<const void>& early) { return !early.expired(); });
}

// Gives up only the service's own references and does not ask isInUse. A running request or early
// recognition holds its own shared pointer, so its models stay alive until it is done.
void OnDeviceTranscriptionService::unloadModels()
{
    if (m_loadedModels.isEmpty())
        return;
    batchLog().info(QStringLiteral("Unloading %1 on-device model(s)").arg(m_loadedModels.size()));
    m_loadedModels.clear();
}

void OnDeviceTranscriptionService::checkHardware() const
{
    if (!m_hardware.supportsModels)
        throw LocalRecognitionError(PlatformHardware::onDeviceSpeechRequirementDescription());
}

// Looks in the cache first, then asks for an engine, then for the files, and only then loads on a
// background thread.
QCoro::Task<std::shared_ptr<OnDeviceSpeechModels>> OnDeviceTranscriptionService::loadModels(
    LocalTranscriptionModelId modelId)
{
    // A hit returns without looking at the folder again, so the checks below apply only to models
    // not in memory.
    if (const auto loaded = m_loadedModels.constFind(modelId); loaded != m_loadedModels.constEnd())
        co_return *loaded;
    // Asked before the files, so a model this computer has no engine for is reported as such and
    // not as missing a download.
    if (!m_toolkit.canRun(modelId))
        throw LocalModelLoadError::loadFailed(modelId, m_toolkit.unavailableReason(modelId));
    const QString folder = modelDirectory(modelId);
    if (!m_toolkit.hasModelFiles(modelId, folder))
        throw LocalModelLoadError::modelNotDownloaded(modelId);
    // The work captures this pointer and copies of the id and folder, never `this`, so it does not
    // read the service's members from another thread.
    OnDeviceSpeechToolkit* toolkit = &m_toolkit;
    QCoro::Task<std::shared_ptr<OnDeviceSpeechModels>> loading
        = runInBackground<std::shared_ptr<OnDeviceSpeechModels>>([toolkit, modelId, folder] {
              try {
                  return toolkit->loadModels(modelId, folder);
              } catch (...) {
                  // Whatever the engine throws becomes one error kind that names the model and
                  // keeps the reason.
                  throw LocalModelLoadError::loadFailed(modelId, describeError(std::current_exception()));
              }
          });
    // Copied before the wait, because afterwards m_lifetime itself may belong to a destroyed
    // service.
    const std::weak_ptr<int> lifetime = m_lifetime;
    std::shared_ptr<OnDeviceSpeechModels> models = co_await std::move(loading);
    // A service gone meanwhile (the application quit during a warm-up) keeps nothing.
    if (lifetime.expired())
        throw CancellationError();
    m_loadedModels.insert(modelId, models);
    notifyUse();
    co_return models;
}

QCoro::Task<DirectTranscriptionResult> OnDeviceTranscriptionService::transcribe(
    QString audioPath, LocalTranscriptionModelId modelId, bool enableDiarization, OnDeviceRecognitionOptions options)
{
    // The hardware is checked in the public entry points and not in transcribeFile, because a
    // meeting with speakers skips this check.
    checkHardware();
    // The `true` labels a plain file's audio source as "system" in the metadata.
    QCoro::Task<DirectTranscriptionResult> recognizing
        = transcribeFile(std::move(audioPath), modelId, true, enableDiarization, std::move(options));
    co_return co_await std::move(recognizing);
}

// Never loads a model and never throws for a missing one: a null result means that the recording
// is simply decoded from its file later.
std::shared_ptr<EarlyOnDeviceRecognition> OnDeviceTranscriptionService::beginEarlyRecognition(
    LocalTranscriptionModelId modelId, OnDeviceRecognitionOptions options)
{
    if (!m_hardware.supportsModels)
        return nullptr;
    const auto loaded = m_loadedModels.constFind(modelId);
    if (loaded == m_loadedModels.constEnd()) {
        batchLog().info(QStringLiteral("No early on-device recognition: the model is not loaded yet"));
        return nullptr;
    }
    std::shared_ptr<OnDeviceSpeechModels> models = *loaded;
    // The work holds the models by shared pointer, so unloadModels during a recording does not
    // take them away from it.
    auto early = std::make_shared<EarlyOnDeviceRecognition>(
        [models, options = std::move(options)] { return models->beginRecognition(options); });
    // Clears out finished recognitions, so the list does not grow with every dictation.
    m_earlyUses.removeIf([](const std::weak_ptr<const void>& use) { return use.expired(); });
    // Kept as a weak pointer: the service can see the activity without prolonging it.
    m_earlyUses.append(early->activity());
    return early;
}

// Goes the way of a plain file without diarization. With a null `early` it does exactly what that
// does.
QCoro::Task<DirectTranscriptionResult> OnDeviceTranscriptionService::transcribeHeard(QString audioPath,
    LocalTranscriptionModelId modelId, std::shared_ptr<EarlyOnDeviceRecognition> early,
    OnDeviceRecognitionOptions options)
{
    checkHardware();
    QCoro::Task<DirectTranscriptionResult> recognizing
        = transcribeFile(std::move(audioPath), modelId, true, false, std::move(options), std::move(early));
    co_return co_await std::move(recognizing);
}

QCoro::Task<void> OnDeviceTranscriptionService::prewarm(LocalTranscriptionModelId modelId)
{
    checkHardware();
    // Held until the warm-up ends, so the service counts as in use for loading and warming alike.
    const Use use(*this);
    QCoro::Task<std::shared_ptr<OnDeviceSpeechModels>> loading = loadModels(modelId);
    std::shared_ptr<OnDeviceSpeechModels> models = co_await std::move(loading);
    use.checkService();
    // The bool means nothing; it only gives the background work a value to return.
    QCoro::Task<bool> warming = runInBackground<bool>([models] {
        models->warmUp();
        return true;
    });
    co_await std::move(warming);
    use.checkService();
}

// Loads the model, recognises in the background, then diarizes if wanted, and last formats the
// text. `isSystemAudio` changes only the audio source named in the metadata.
QCoro::Task<DirectTranscriptionResult> OnDeviceTranscriptionService::transcribeFile(QString audioPath,
    LocalTranscriptionModelId modelId, bool isSystemAudio, bool enableDiarization, OnDeviceRecognitionOptions options,
    std::shared_ptr<EarlyOnDeviceRecognition> early)
{
    const Use use(*this);
    QCoro::Task<std::shared_ptr<OnDeviceSpeechModels>> loading = loadModels(modelId);
    std::shared_ptr<OnDeviceSpeechModels> models = co_await std::move(loading);
    use.checkService();
    // On hardware without diarization the request still succeeds, only without speakers. The stage
    // name given to the text processor further down follows what was asked for, not this value.
    const bool diarize = enableDiarization && m_hardware.supportsDiarization;
    OnDeviceSpeechToolkit* toolkit = &m_toolkit;
    QCoro::Task<BatchRecognition> recognizing
        = runInBackground<BatchRecognition>([toolkit, models, audioPath, diarize, options, early]() mutable {
              // Read even when the recording was already heard: finishIfHeard is given the file's
              // samples, and they are there to decode if its outcome is not used.
              QList<float> samples = toolkit->readAudio(audioPath);
              BatchRecognition batch;
              if (early) {
                  QElapsedTimer waited;
                  waited.start();
                  batch.early = early->finishIfHeard(samples);
                  batch.earlySeconds = double(waited.nsecsElapsed()) / 1e9;
                  // Its thread has stopped and its decoder is back before the file is decoded.
                  early.reset();
              }
              // An outcome without a recognition leaves the file to be decoded as if nothing had
              // been heard, and its reason goes to the log.
              if (batch.early && batch.early->recognition)
                  batch.recognition = *batch.early->recognition;
              else
                  batch.recognition = models->recognize(samples, options);
              // Moved only now, since the recogniser reads the samples above. Without a diarizer
              // they are freed when the work ends.
              if (diarize)
                  batch.samples = std::move(samples);
              return batch;
          });
    // The work has its own copy by now. A reference kept in this frame would hold the early
    // recognition alive through the wait, and the reset inside the work would not end it.
    early.reset();
    BatchRecognition batch = co_await std::move(recognizing);
    use.checkService();
    // The placeholders stand out of order in the text but are filled by number: %1 is the wait for
    // the outcome, %2 the finish, %3 the engine's timings, %4 the delay before the finish began
    // and %5 the queued pieces.
    if (batch.early && batch.early->recognition)
        batchLog().info(
            QStringLiteral("Early on-device recognition adopted after %1 s: its finish began %4 s after the audio "
                           "ended (%5 pieces of audio queued then) and took %2 s%3")
                .arg(batch.earlySeconds, 0, 'f', 3)
                .arg(batch.early->finishSeconds, 0, 'f', 3)
                .arg(batch.recognition.timings.isEmpty() ? QString()
                                                         : QStringLiteral(" (") + batch.recognition.timings + u')')
                .arg(batch.early->finishWaitSeconds, 0, 'f', 3)
                .arg(batch.early->queuedAtEnd));
    else if (batch.early)
        batchLog().info(
            QStringLiteral("Early on-device recognition not adopted, decoding the file: ") + batch.early->reason);
    // Refers into `batch`, which therefore has to live to the end. Moving `batch.samples` out
    // later does not affect it.
    const OnDeviceRecognition& recognition = batch.recognition;
    // Empty when the engine gave no token timings. The text is still returned then, but no speaker
    // segments can be built.
    std::optional<QList<DirectTranscriptionWord>> words = OfflineDiarizationMerge::makeWords(recognition.tokenTimings);

    QJsonObject metadata;
    addBatchTimings(metadata, recognition);
    addBatchUnsureLanguage(metadata, recognition);
    metadata.insert("audioSource", isSystemAudio ? "system" : "microphone");
    batchLog().info(QStringLiteral("On-device recognition of a file: %1 s of audio, %2 words, %3 s, %4")
                        .arg(recognition.duration)
                        .arg(words ? words->size() : 0)
                        .arg(recognition.processingTime)
                        .arg(batchLanguage(recognition)));

    std::optional<QList<DirectSpeakerSegment>> segments;
    if (diarize) {
        // Started only once the recognition is over, so one request does not run both engines at
        // the same time.
        QCoro::Task<BatchDiarizationOutcome> diarizing = diarizeInBackground(toolkit, std::move(batch.samples));
        const BatchDiarizationOutcome outcome = co_await std::move(diarizing);
        use.checkService();
        segments
            = applyDiarizationOutcome(outcome, words, metadata, QStringLiteral("batch.file.diarized.speakerSegment"));
    }
    // The recording's text as a dictation pastes it: the Vocabulary's compounds in one word, keys and codes in
    // digits. The words' times keep the words as heard.
    const QString text = recognisedtext::formattedRecognisedText(
        m_textProcessor->process(
            recognition.text, enableDiarization ? "batch.file.final.diarized" : "batch.file.final"),
        options.vocabulary, recognition.language);
    co_return DirectTranscriptionResult::make(text, double(recognition.confidence), recognition.duration, std::nullopt,
        recognition.language, words, segments, metadata);
}

// Takes no options, so the recogniser runs with its defaults: no vocabulary and no fixed language.
QCoro::Task<DirectTranscriptionResult> OnDeviceTranscriptionService::transcribe(
    QList<float> audioSamples, int sampleRate, LocalTranscriptionModelId modelId, bool enableDiarization)
{
    checkHardware();
    if (sampleRate <= 0)
        throw LocalRecognitionError(LocalRecognitionError::invalidAudioDescription());
    const Use use(*this);
    QCoro::Task<std::shared_ptr<OnDeviceSpeechModels>> loading = loadModels(modelId);
    std::shared_ptr<OnDeviceSpeechModels> models = co_await std::move(loading);
    use.checkService();
    // Taken before the padding, so half a second at 16 kHz is reported as 8000 samples although
    // 16000 are recognised.
    const qsizetype inputCount = audioSamples.size();
    // The recogniser wants at least one second; shorter 16 kHz audio is padded with silence.
    if (sampleRate == 16000 && audioSamples.size() < 16000)
        audioSamples.resize(16000, 0.0f);
    const bool diarize = enableDiarization && m_hardware.supportsDiarization;
    OnDeviceSpeechToolkit* toolkit = &m_toolkit;
    // The samples are copied, not moved, because the diarizer needs them afterwards. QList shares
    // its data until one side writes, so the copy costs little.
    QCoro::Task<OnDeviceRecognition> recognizing
        = runInBackground<OnDeviceRecognition>([models, audioSamples] { return models->recognize(audioSamples); });
    const OnDeviceRecognition recognition = co_await std::move(recognizing);
    use.checkService();
    std::optional<QList<DirectTranscriptionWord>> words = OfflineDiarizationMerge::makeWords(recognition.tokenTimings);

    QJsonObject metadata;
    addBatchTimings(metadata, recognition);
    addBatchUnsureLanguage(metadata, recognition);
    metadata.insert("inputSampleRate", sampleRate);
    metadata.insert("inputSampleCount", inputCount);
    batchLog().info(QStringLiteral("On-device recognition of %1 samples: %2 words, %3 s, %4")
                        .arg(inputCount)
                        .arg(words ? words->size() : 0)
                        .arg(recognition.processingTime)
                        .arg(batchLanguage(recognition)));

    std::optional<QList<DirectSpeakerSegment>> segments;
    if (diarize) {
        QCoro::Task<BatchDiarizationOutcome> diarizing = diarizeInBackground(toolkit, audioSamples);
        const BatchDiarizationOutcome outcome = co_await std::move(diarizing);
        use.checkService();
        segments = applyDiarizationOutcome(
            outcome, words, metadata, QStringLiteral("batch.samples.diarized.speakerSegment"));
    }
    const QString text = m_textProcessor->process(
        recognition.text, enableDiarization ? "batch.samples.final.diarized" : "batch.samples.final");
    co_return DirectTranscriptionResult::make(text, double(recognition.confidence), recognition.duration, std::nullopt,
        recognition.language, words, segments, metadata);
}

// Returns the speaker segments and also changes its arguments: `metadata` gets the counts, timings
// or error, and `words` get their speakers.
std::optional<QList<DirectSpeakerSegment>> OnDeviceTranscriptionService::applyDiarizationOutcome(
    const localbatch::BatchDiarizationOutcome& outcome, std::optional<QList<DirectTranscriptionWord>>& words,
    QJsonObject& metadata, const QString& segmentStage) const
{
    if (!outcome.diarization) {
        // A failed diarization shows only here; the words stay as they were, without speakers.
        metadata.insert("diarizationError", outcome.error);
        return std::nullopt;
    }
    metadata.insert("diarizationSegmentCount", outcome.diarization->segments.size());
    if (outcome.diarization->timings) {
        metadata.insert("diarizationTotalProcessingTime", outcome.diarization->timings->totalProcessingTime);
        metadata.insert("diarizationModelCompilationTime", outcome.diarization->timings->modelCompilationTime);
    }
    // Without words there is nothing to assign, but the segment count and timings above are
    // reported all the same.
    if (!words)
        return std::nullopt;
    OfflineDiarizationMerge::DiarizedWords diarized
        = OfflineDiarizationMerge::applyDiarization(outcome.diarization->segments, *words);
    // Replaced before the segments are looked at, so the words keep the speakers they were given
    // even when no segments are returned.
    words = diarized.words;
    if (!diarized.speakerSegments)
        return std::nullopt;
    QList<DirectSpeakerSegment> segments;
    for (DirectSpeakerSegment segment : *diarized.speakerSegments) {
        // Only the segment's joined text is processed; the words inside it stay as heard.
        segment.text = m_textProcessor->process(segment.text, segmentStage);
        segments.append(segment);
    }
    return segments;
}

// Recognises the two stems separately, then interleaves their words by time and builds speakers,
// text and confidence from the joint list. An error in either stem fails the whole meeting.
QCoro::Task<DirectTranscriptionResult> OnDeviceTranscriptionService::transcribeMeetingRecording(
    QString microphoneAudioPath, QString systemAudioPath, LocalTranscriptionModelId modelId, bool enableDiarization,
    OnDeviceRecognitionOptions options)
{
    // Callers asking for speakers checked the hardware before choosing the device.
    if (!enableDiarization)
        checkHardware();
    // Waited for before the microphone's task is created. A QCoro task starts running when it is
    // created, so making both first would run two recognitions at once.
    QCoro::Task<DirectTranscriptionResult> systemTask
        = transcribeFile(systemAudioPath, modelId, true, enableDiarization, options);
    const DirectTranscriptionResult system = co_await std::move(systemTask);
    QCoro::Task<DirectTranscriptionResult> microphoneTask
        = transcribeFile(microphoneAudioPath, modelId, false, false, options);
    const DirectTranscriptionResult microphone = co_await std::move(microphoneTask);

    QList<DirectTranscriptionWord> combined = system.words.value_or(QList<DirectTranscriptionWord>{});
    for (DirectTranscriptionWord word : microphone.words.value_or(QList<DirectTranscriptionWord>{})) {
        // The id under which meetingSpeakerNames enters "Me". The microphone stem is not diarized,
        // so all its words belong to this one speaker.
        word.speakerId = QStringLiteral("microphone");
        combined.append(word);
    }
    // Sorted through their indexes: stable, and without moving the records themselves around.
    QList<qsizetype> order(combined.size());
    std::iota(order.begin(), order.end(), 0);
    // Orders by start, then by end. System words at 1.0 and 2.0 and a microphone word at 1.5 give
    // the indexes 0, 2, 1. On a full tie the system's word comes first, because it was put into
    // the list first.
    std::stable_sort(order.begin(), order.end(), [&combined](qsizetype a, qsizetype b) {
        const DirectTranscriptionWord& x = combined[a];
        const DirectTranscriptionWord& y = combined[b];
        return x.startTime < y.startTime || (x.startTime == y.startTime && x.endTime < y.endTime);
    });
    QList<DirectTranscriptionWord> sorted;
    sorted.reserve(combined.size());
    for (qsizetype index : order)
        sorted.append(combined[index]);
    combined = sorted;

    // Must see the system stem's segments as they were diarized, since they link its speaker ids
    // to names.
    const QHash<QString, QString> names = OfflineDiarizationMerge::meetingSpeakerNames(system.speakerSegments);
    std::optional<QList<DirectSpeakerSegment>> segments;
    for (DirectSpeakerSegment segment : OfflineDiarizationMerge::meetingSpeakerSegments(combined, names)) {
        segment.text = m_textProcessor->process(segment.text, "batch.meeting.speakerSegment");
        // Created with the first segment, so a meeting without any returns none instead of an
        // empty list.
        if (!segments)
            segments = QList<DirectSpeakerSegment>{};
        segments->append(segment);
    }

    // The text is rebuilt from the interleaved words, so it follows the order of the conversation
    // instead of giving one stem after the other.
    QStringList texts;
    for (const DirectTranscriptionWord& word : combined)
        texts.append(word.text);
    const QString text = m_textProcessor->process(texts.join(u' ').trimmed(), "batch.meeting.final");

    const qsizetype systemWords = system.words ? system.words->size() : 0;
    const qsizetype microphoneWords = microphone.words ? microphone.words->size() : 0;
    std::optional<double> confidence;
    // Each stem weighs as much as it has words: 0.9 over 30 words and 0.6 over 10 give (27 + 6) /
    // 40 = 0.825. With no words at all the weights would add up to zero, so the system's value is
    // taken, or else the microphone's.
    if (systemWords + microphoneWords > 0)
        confidence = (system.confidence.value_or(0) * double(systemWords)
                         + microphone.confidence.value_or(0) * double(microphoneWords))
            / double(systemWords + microphoneWords);
    else
        confidence = system.confidence ? system.confidence : microphone.confidence;

    // Starts from the system stem's metadata, so the processing time, speed and any diarization
    // entries describe that stem alone.
    QJsonObject metadata = system.metadata.value_or(QJsonObject{});
    metadata.insert("meetingTranscriptionUsesSplitStems", true);
    metadata.insert("microphoneWordCount", microphoneWords);
    metadata.insert("systemSpeakerSegmentCount", system.speakerSegments ? system.speakerSegments->size() : 0);

    // The stems are placed on one time line, so the meeting lasts as long as the longer one, not
    // their sum: 600 s and 598 s give 600 s. The microphone's language counts only when the system
    // stem has none.
    co_return DirectTranscriptionResult::make(text, confidence,
        std::max(system.duration.value_or(0), microphone.duration.value_or(0)), std::nullopt,
        system.language ? system.language : microphone.language,
        combined.isEmpty() ? std::nullopt : std::optional(combined), segments, metadata);
}

} // namespace orvix
