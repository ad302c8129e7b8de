#pragma once

#include "Error.h"
#include "local/OnDeviceSample.h"
#include "localstreaming/LocalStreamingTranscription.h"
#include "providers/LocalTranscriptionModelId.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

// The on-device speech engines as the batch service and the model manager use them: a files check,
// loading, recognition of 16 kHz mono samples, reading audio files into such samples, speaker separation
// and the model downloads with progress. Every operation blocks; callers run them off the main thread.

namespace orvix {

// Whether this computer runs on-device speech models and speaker separation at all.
struct OnDeviceHardware {
    bool supportsModels = false;
    bool supportsDiarization = false;
    static OnDeviceHardware current();
};

// An engine's own failure, with the text the user sees.
class OnDeviceEngineError : public Error {
public:
    explicit OnDeviceEngineError(QString message) : m_message(std::move(message)) { }
    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

// A recognition stopped from another thread (`OnDeviceIncrementalRecognition::interrupt`): no text, no failure.
class OnDeviceRecognitionCancelled : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("The recognition was stopped."); }
};

struct OnDeviceRecognition {
    QString text;
    float confidence = 0;
    double duration = 0; // seconds of audio
    double processingTime = 0; // seconds
    std::optional<QList<LocalStreamingTokenTiming>> tokenTimings{};
    // The language the text is in, as a code ("en", "fr"): the one the request fixed, the one the engine
    // heard, or its only one; none when nothing was decoded that would tell.
    std::optional<QString> language{};
    // Whether the engine chose `language` itself from what it heard.
    bool languageDetected = false;
    // A language outside the request's detectable languages that the text is written in (`language` is then this
    // one): the user is told, and where to name the languages they speak. The key keeps the name it was stored
    // under when only unsure detections set it.
    std::optional<QString> unsureOutsideLanguage{};
    // Where the engine's time went in the call that gave it, for the log; empty when the engine does not say.
    QString timings{};
};

// The key of a result's metadata that carries `OnDeviceRecognition::unsureOutsideLanguage`.
inline constexpr QStringView onDeviceUnsureOutsideLanguageKey = u"unsureOutsideLanguage";

struct OnDeviceDiarizerSegment {
    QString speakerLabel{};
    float startTime = 0;
    float endTime = 0;
    float qualityScore = 0;
};

struct OnDeviceDiarization {
    QList<OnDeviceDiarizerSegment> segments;
    struct Timings {
        double totalProcessingTime = 0;
        double modelCompilationTime = 0;
    };
    std::optional<Timings> timings{};
};

// What a download is doing when it reports progress.
struct OnDeviceDownloadProgress {
    enum class Kind { listingFiles, downloadingFiles, compiling };
    double fraction = 0;
    Kind kind = Kind::listingFiles;
    int completedFiles = 0;
    int totalFiles = 0;
    QString modelName{}; // compiling
};

// What a recognition is told beyond the audio. Engines that cannot use a field ignore it.
struct OnDeviceRecognitionOptions {
    // Words to expect (the user's Vocabulary: names, terms), most important first; an engine keeps as many as
    // its context holds.
    QStringList vocabulary{};
    // The language spoken, as a code ("en", "pt-BR"); none to detect it.
    std::optional<QString> language{};
    // The languages detection may choose from when none is fixed; empty for any the engine knows.
    QStringList detectableLanguages{};
    bool operator==(const OnDeviceRecognitionOptions&) const = default;
};

// One recognition fed as the audio arrives, on one decoder of its models, used by one thread at a time.
// Finishing or cancelling gives the decoder back; so does dropping it unfinished.
class OnDeviceIncrementalRecognition {
public:
    virtual ~OnDeviceIncrementalRecognition() = default;
    // 16 kHz mono samples following those appended before; throws OnDeviceEngineError.
    virtual void append(const float* samples, qsizetype count) = 0;
    // Ends the last utterance: the recognition of all the samples appended, as good as what `recognize` gives
    // for them (PocketSphinx's is the same; Whisper's was decoded at the pauses, in windows of its own).
    // Throws OnDeviceEngineError; either way the recognition is over.
    virtual OnDeviceRecognition finish() = 0;
    virtual void cancel() = 0;
    // From any thread, while `append` or `finish` may be decoding on another: that decoding stops soon, at its
    // next step, and throws OnDeviceRecognitionCancelled; so does every later call but `cancel`. Returns at
    // once. An engine that cannot stop within a decoding finishes it as before.
    virtual void interrupt() { }
    // From any thread, once `finish` is coming (the key was let go): work that only prepares it stops at its next
    // step and none starts, so that `finish` never waits behind it; the recognition goes on as before. Returns at
    // once.
    virtual void finishing() { }
};

// The loaded models of one recogniser; recognition is safe from several threads at once.
class OnDeviceSpeechModels {
public:
    virtual ~OnDeviceSpeechModels() = default;
    virtual OnDeviceRecognition recognize(const QList<float>& samples, const OnDeviceRecognitionOptions& options = {})
        = 0;
    // Takes a decoder (waiting for one when all are busy) for a recognition fed piece by piece; none when
    // the engine decodes whole recordings only. Throws OnDeviceEngineError.
    virtual std::unique_ptr<OnDeviceIncrementalRecognition> beginRecognition(
        const OnDeviceRecognitionOptions& options = {})
    {
        Q_UNUSED(options);
        return nullptr;
    }
    // Once the models are loaded, off the interface's thread: readies what the first dictation would otherwise
    // prepare while the user speaks, so that its recognition keeps up from the start. A second of silence
    // recognised unless the engine knows better. Throws OnDeviceEngineError.
    virtual void warmUp() { recognize(QList<float>(16000, 0.0f)); }
};

class OnDeviceSpeechToolkit {
public:
    using ProgressCallback = std::function<void(const OnDeviceDownloadProgress&)>;
    virtual ~OnDeviceSpeechToolkit() = default;

    // Whether this computer has an engine for the model, and why not when it has none.
    virtual bool canRun(LocalTranscriptionModelId modelId) const = 0;
    virtual QString unavailableReason(LocalTranscriptionModelId modelId) const = 0;
    // Whether every file the model needs is in `filesDirectory` (or wherever the engine keeps it).
    virtual bool hasModelFiles(LocalTranscriptionModelId modelId, const QString& filesDirectory) const = 0;
    // Throws OnDeviceEngineError.
    virtual std::shared_ptr<OnDeviceSpeechModels> loadModels(
        LocalTranscriptionModelId modelId, const QString& filesDirectory)
        = 0;
    // 16 kHz mono samples of an audio file; throws AudioFileError or OnDeviceEngineError.
    virtual QList<float> readAudio(const QString& path) const = 0;
    // Throws OnDeviceEngineError.
    virtual OnDeviceDiarization diarize(const QList<float>& samples) = 0;
    // Fetch what the model needs into `filesDirectory`; throws OnDeviceEngineError.
    virtual void downloadModels(
        LocalTranscriptionModelId modelId, const QString& filesDirectory, ProgressCallback progress)
        = 0;
    // Ends the model's running downloadModels from any thread: it then throws CancellationError. Nothing when
    // none runs, or when the engine's downloads cannot be stopped.
    virtual void cancelDownload(LocalTranscriptionModelId) { }
    // Puts a copy of the model's files, fetched by hand into `sourceFolder`, in `filesDirectory`, after checking
    // that they are this model's; throws OnDeviceEngineError with the reason when they are not.
    virtual void importModelFiles(
        LocalTranscriptionModelId modelId, const QString& sourceFolder, const QString& filesDirectory)
    {
        Q_UNUSED(sourceFolder);
        Q_UNUSED(filesDirectory);
        throw OnDeviceEngineError(QStringLiteral("%1 cannot be imported from a folder.").arg(modelId.displayName()));
    }
    virtual void downloadDiarizationModels(const QString& modelsDirectory, ProgressCallback progress) = 0;
};

} // namespace orvix
