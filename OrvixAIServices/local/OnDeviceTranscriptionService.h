#pragma once

#include "Error.h"
#include "local/EarlyOnDeviceRecognition.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "localstreaming/LocalStreamingTranscription.h"
#include "providers/LocalTranscriptionModelId.h"
#include "speechtotext/DirectTranscription.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace orvix {

// A stored value: the log category of this service's lines, which log readers filter by.
inline constexpr QLatin1StringView onDeviceTranscriptionLogCategory{"FluidAudioTranscriptionService"};

namespace localbatch {
struct BatchDiarizationOutcome;
}

// A model that is not on disk, or whose files the engine could not load.
class LocalModelLoadError : public Error {
public:
    enum class Kind { modelNotDownloaded, loadFailed };

    static LocalModelLoadError modelNotDownloaded(LocalTranscriptionModelId modelId)
    {
        return {Kind::modelNotDownloaded, modelId, {}};
    }
    static LocalModelLoadError loadFailed(LocalTranscriptionModelId modelId, QString underlyingDescription)
    {
        return {Kind::loadFailed, modelId, std::move(underlyingDescription)};
    }

    Kind kind;
    LocalTranscriptionModelId modelId;
    QString underlyingDescription; // loadFailed

    QString errorDescription() const override;

private:
    LocalModelLoadError(Kind kind, LocalTranscriptionModelId modelId, QString underlying)
        : kind(kind)
        , modelId(modelId)
        , underlyingDescription(std::move(underlying))
    {
    }
};

// A recognition the service refuses before it starts, with the text the user sees.
class LocalRecognitionError : public Error {
public:
    explicit LocalRecognitionError(QString message) : m_message(std::move(message)) { }
    QString errorDescription() const override { return m_message; }

    static QString invalidAudioDescription()
    {
        return QStringLiteral("Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
    }

private:
    QString m_message;
};

// The on-device recogniser of finished recordings, as the transcription service uses it. `options` carry the
// user's Vocabulary and languages to the engine.
class LocalBatchTranscribing {
public:
    virtual ~LocalBatchTranscribing() = default;
    virtual QCoro::Task<DirectTranscriptionResult> transcribe(QString audioPath, LocalTranscriptionModelId modelId,
        bool enableDiarization, OnDeviceRecognitionOptions options = {})
        = 0;
    virtual QCoro::Task<DirectTranscriptionResult> transcribeMeetingRecording(QString microphoneAudioPath,
        QString systemAudioPath, LocalTranscriptionModelId modelId, bool enableDiarization,
        OnDeviceRecognitionOptions options = {})
        = 0;
    // A recognition of a dictation fed while it is recorded, on the model's loaded engine; none when the
    // model is not loaded yet or its engine decodes whole recordings only.
    virtual std::shared_ptr<EarlyOnDeviceRecognition> beginEarlyRecognition(
        LocalTranscriptionModelId modelId, OnDeviceRecognitionOptions options = {})
    {
        Q_UNUSED(modelId);
        Q_UNUSED(options);
        return nullptr;
    }
    // A recording without speakers that `early` heard being recorded: its result when it heard exactly the
    // file's samples, the file recognised otherwise.
    virtual QCoro::Task<DirectTranscriptionResult> transcribeHeard(QString audioPath, LocalTranscriptionModelId modelId,
        std::shared_ptr<EarlyOnDeviceRecognition> early, OnDeviceRecognitionOptions options = {})
    {
        early.reset();
        return transcribe(std::move(audioPath), modelId, false, std::move(options));
    }
};

// Recognises finished audio on this computer: a file, a meeting's two stems, or 16 kHz samples. Models are
// loaded once per model and kept; the blocking work runs on the thread pool while the service, on the
// thread that owns it, takes further requests.
class OnDeviceTranscriptionService : public LocalBatchTranscribing, public LocalStreamingSegmentBatchTranscribing {
public:
    using Hardware = OnDeviceHardware;

    // `modelsDirectory` gives the Models folder, created when missing.
    OnDeviceTranscriptionService(OnDeviceSpeechToolkit& toolkit,
        std::shared_ptr<const LocalTranscriptTextProcessing> textProcessor, std::function<QString()> modelsDirectory,
        Hardware hardware = Hardware::current());

    QCoro::Task<DirectTranscriptionResult> transcribe(QString audioPath, LocalTranscriptionModelId modelId,
        bool enableDiarization, OnDeviceRecognitionOptions options = {}) override;
    QCoro::Task<DirectTranscriptionResult> transcribeMeetingRecording(QString microphoneAudioPath,
        QString systemAudioPath, LocalTranscriptionModelId modelId, bool enableDiarization,
        OnDeviceRecognitionOptions options = {}) override;
    std::shared_ptr<EarlyOnDeviceRecognition> beginEarlyRecognition(
        LocalTranscriptionModelId modelId, OnDeviceRecognitionOptions options = {}) override;
    QCoro::Task<DirectTranscriptionResult> transcribeHeard(QString audioPath, LocalTranscriptionModelId modelId,
        std::shared_ptr<EarlyOnDeviceRecognition> early, OnDeviceRecognitionOptions options = {}) override;
    QCoro::Task<void> prewarm(LocalTranscriptionModelId modelId);
    QCoro::Task<DirectTranscriptionResult> transcribe(
        QList<float> audioSamples, int sampleRate, LocalTranscriptionModelId modelId, bool enableDiarization) override;

    // Where a model's files are: the Models folder and the repository's name without its "-coreml".
    QString modelDirectory(LocalTranscriptionModelId modelId) const;
    static QString modelFolderName(LocalTranscriptionModelId modelId);

    // The models loaded and kept; a model being loaded is not among them yet.
    QList<LocalTranscriptionModelId> loadedModels() const { return m_loadedModels.keys(); }
    // Whether a recognition or a warm-up is running, or an early recognition is fed or decodes.
    bool isInUse() const;
    // Drops every loaded model: its memory goes back once the last recognition holding it ends. The next
    // recognition or warm-up loads it again.
    void unloadModels();
    // Called on the service's thread when a model has been loaded and when a recognition or warm-up ends.
    void setUseObserver(std::function<void()> observer) { m_useObserver = std::move(observer); }

private:
    // Counts a recognition or warm-up while it runs, and tells the observer when it ends. Its coroutine may outlive
    // the service (a warm-up left running when the application quits): after each wait it stops, with a
    // CancellationError, once the service is gone.
    class Use {
    public:
        explicit Use(OnDeviceTranscriptionService& service);
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use();
        void checkService() const;

    private:
        OnDeviceTranscriptionService& m_service;
        std::weak_ptr<int> m_lifetime;
    };
    void notifyUse() const;

    QCoro::Task<DirectTranscriptionResult> transcribeFile(QString audioPath, LocalTranscriptionModelId modelId,
        bool isSystemAudio, bool enableDiarization, OnDeviceRecognitionOptions options,
        std::shared_ptr<EarlyOnDeviceRecognition> early = nullptr);
    QCoro::Task<std::shared_ptr<OnDeviceSpeechModels>> loadModels(LocalTranscriptionModelId modelId);
    // Records the diarizer's outcome in the measurements and gives the words their speakers; returns the
    // processed speaker segments, if any.
    std::optional<QList<DirectSpeakerSegment>> applyDiarizationOutcome(
        const localbatch::BatchDiarizationOutcome& outcome, std::optional<QList<DirectTranscriptionWord>>& words,
        QJsonObject& metadata, const QString& segmentStage) const;
    void checkHardware() const;

    OnDeviceSpeechToolkit& m_toolkit;
    std::shared_ptr<const LocalTranscriptTextProcessing> m_textProcessor;
    std::function<QString()> m_modelsDirectory;
    Hardware m_hardware;
    QHash<LocalTranscriptionModelId, std::shared_ptr<OnDeviceSpeechModels>> m_loadedModels;
    int m_uses = 0;
    // The early recognitions begun, until each is dropped and its thread has ended: uses of their models
    // too, so that a long recording's model is not unloaded under it and loaded a second time at its end.
    QList<std::weak_ptr<const void>> m_earlyUses;
    std::function<void()> m_useObserver;
    // Expires with the service: what its coroutines check after each wait.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace orvix
