#pragma once

#include "local/OnDeviceSpeechToolkit.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace orvix::test {

// Speech engines set by hand: which models run and are on disk, what each recognition returns (by the
// audio's file name, or for any samples), what the diarizer gives, and what every call was asked (the options too).
class FakeSpeechToolkit : public OnDeviceSpeechToolkit {
public:
    struct FakeModels : OnDeviceSpeechModels {
        FakeSpeechToolkit* owner;
        explicit FakeModels(FakeSpeechToolkit* owner) : owner(owner) { }
        OnDeviceRecognition recognize(
            const QList<float>& samples, const OnDeviceRecognitionOptions& options = {}) override
        {
            std::lock_guard lock(owner->mutex);
            owner->recognized.append(samples);
            owner->recognizedOptions.append(options);
            if (owner->recognizeHook)
                owner->recognizeHook();
            const QString key = samples.isEmpty() ? QString() : owner->audioKeys.value(samples.first());
            return owner->recognitions.value(key, owner->defaultRecognition);
        }
    };

    QSet<LocalTranscriptionModelId> runnable{LocalTranscriptionModelId::pocketSphinxEnglish};
    QSet<LocalTranscriptionModelId> installed{LocalTranscriptionModelId::pocketSphinxEnglish};
    std::atomic<int> loads = 0;
    // The models the last load made, as long as anything holds them.
    std::weak_ptr<OnDeviceSpeechModels> lastLoaded;
    std::optional<QString> loadFailure;
    OnDeviceRecognition defaultRecognition;
    // Files are read as one sample whose value picks the recognition.
    QHash<QString, float> fileKeys;
    QHash<float, QString> audioKeys;
    QHash<QString, OnDeviceRecognition> recognitions;
    std::optional<OnDeviceDiarization> diarization;
    QString diarizationFailure = QStringLiteral("The diarizer failed.");
    int diarizations = 0;
    std::function<void()> recognizeHook;
    QList<QList<float>> recognized;
    QList<OnDeviceRecognitionOptions> recognizedOptions;
    QList<std::function<void(const ProgressCallback&)>> downloadSteps;
    std::optional<QString> downloadFailure;
    QList<LocalTranscriptionModelId> downloads;
    QList<std::function<void(const ProgressCallback&)>> diarizationSteps;
    std::optional<QString> diarizationDownloadFailure;
    // Runs as the import of a folder, on the manager's pool thread; a throw is its refusal. None: the
    // engine's own answer (no import).
    std::function<void(LocalTranscriptionModelId, const QString& source)> importHook;
    std::mutex mutex;

    // The recognition of the audio file named `name`.
    void setRecognition(const QString& name, OnDeviceRecognition recognition)
    {
        const float key = float(fileKeys.size() + 1) / 100.0f;
        fileKeys.insert(name, key);
        audioKeys.insert(key, name);
        recognitions.insert(name, std::move(recognition));
    }

    bool canRun(LocalTranscriptionModelId modelId) const override { return runnable.contains(modelId); }
    QString unavailableReason(LocalTranscriptionModelId) const override
    {
        return QStringLiteral("No multilingual on-device recogniser is available on this computer.");
    }
    bool hasModelFiles(LocalTranscriptionModelId modelId, const QString&) const override
    {
        return installed.contains(modelId);
    }
    std::shared_ptr<OnDeviceSpeechModels> loadModels(LocalTranscriptionModelId, const QString&) override
    {
        ++loads;
        if (loadFailure)
            throw OnDeviceEngineError(*loadFailure);
        auto models = std::make_shared<FakeModels>(this);
        std::lock_guard lock(mutex);
        lastLoaded = models;
        return models;
    }
    QList<float> readAudio(const QString& path) const override
    {
        const QString name = path.section(u'/', -1);
        if (!fileKeys.contains(name))
            throw OnDeviceEngineError(QStringLiteral("Unreadable audio."));
        return {fileKeys.value(name)};
    }
    OnDeviceDiarization diarize(const QList<float>&) override
    {
        ++diarizations;
        if (!diarization)
            throw OnDeviceEngineError(diarizationFailure);
        return *diarization;
    }
    void downloadModels(LocalTranscriptionModelId modelId, const QString&, ProgressCallback progress) override
    {
        downloads.append(modelId);
        for (const auto& step : downloadSteps)
            step(progress);
        if (downloadFailure)
            throw OnDeviceEngineError(*downloadFailure);
    }
    void importModelFiles(
        LocalTranscriptionModelId modelId, const QString& sourceFolder, const QString& filesDirectory) override
    {
        if (!importHook) {
            OnDeviceSpeechToolkit::importModelFiles(modelId, sourceFolder, filesDirectory);
            return;
        }
        importHook(modelId, sourceFolder);
    }
    void downloadDiarizationModels(const QString&, ProgressCallback progress) override
    {
        for (const auto& step : diarizationSteps)
            step(progress);
        if (diarizationDownloadFailure)
            throw OnDeviceEngineError(*diarizationDownloadFailure);
    }
};

} // namespace orvix::test
