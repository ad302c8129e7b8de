#pragma once

#include "Cancellation.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "local/WhisperCheckpointFiles.h"

#include <QHash>

#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace orvix {

// The Whisper checkpoints' side of the speech engines: where they come from and what loads a checkpoint's folder.
struct OnDeviceWhisperModels {
    WhisperCheckpointSource source{};
    // The Whisper engine's loading of a checkpoint folder (which isWhisperCheckpointFolder accepts); without
    // it, loading a Whisper model fails with a text that says the engine is missing.
    std::function<std::shared_ptr<OnDeviceSpeechModels>(LocalTranscriptionModelId, const QString& folder)> load{};
};

// The speech engines of this computer: PocketSphinx with its US English model recognises speech for the
// built-in English model, and the Whisper engine the Whisper checkpoints, which are fetched from the model hub
// (or imported from a folder) into each model's folder. Speakers are separated by the heuristic of
// HeuristicSpeakerDiarizer.h, which needs no model files. The English
// model's files come with a Debian package; a copy in the model's own folder takes precedence.
class PocketSphinxToolkit : public OnDeviceSpeechToolkit {
public:
    using WhisperModels = OnDeviceWhisperModels;

    static QString defaultPackageModelDirectory() { return QStringLiteral("/usr/share/pocketsphinx/model/en-us"); }
    static constexpr int maximumDecodersPerModel = 2;
    // The files of the English model, relative to its folder.
    static QStringList requiredModelFiles();

    explicit PocketSphinxToolkit(
        QString packageModelDirectory = defaultPackageModelDirectory(), WhisperModels whisper = WhisperModels())
        : m_packageModelDirectory(std::move(packageModelDirectory))
        , m_whisper(std::move(whisper))
    {
    }

    // Stops the running downloads and waits for them to end: they use this object to the last.
    ~PocketSphinxToolkit() override;

    bool canRun(LocalTranscriptionModelId modelId) const override;
    QString unavailableReason(LocalTranscriptionModelId modelId) const override;
    bool hasModelFiles(LocalTranscriptionModelId modelId, const QString& filesDirectory) const override;
    std::shared_ptr<OnDeviceSpeechModels> loadModels(
        LocalTranscriptionModelId modelId, const QString& filesDirectory) override;
    QList<float> readAudio(const QString& path) const override;
    OnDeviceDiarization diarize(const QList<float>& samples) override;
    void downloadModels(
        LocalTranscriptionModelId modelId, const QString& filesDirectory, ProgressCallback progress) override;
    void downloadDiarizationModels(const QString& modelsDirectory, ProgressCallback progress) override;
    void cancelDownload(LocalTranscriptionModelId modelId) override;
    void importModelFiles(
        LocalTranscriptionModelId modelId, const QString& sourceFolder, const QString& filesDirectory) override;

    // The folder whose files are used: the model's own when complete, else the package's; none when neither is.
    std::optional<QString> resolvedModelDirectory(const QString& filesDirectory) const;

private:
    void downloadWhisperModel(
        LocalTranscriptionModelId modelId, const QString& filesDirectory, ProgressCallback progress);

    QString m_packageModelDirectory;
    WhisperModels m_whisper;
    // The running downloads' tokens, which cancelDownload may reach from another thread.
    std::mutex m_downloadsLock;
    std::condition_variable m_downloadEnded;
    QHash<LocalTranscriptionModelId, CancellationToken> m_downloads;
};

// An audio file as 16 kHz mono floats: channels averaged, other rates converted. Throws AudioFileError.
QList<float> readAudioFileAs16kMono(const QString& path);

// Held while a PocketSphinx decoder is built or freed: the library keeps process-wide state (its log stream among
// it) that two decoders built at once on two threads would corrupt.
std::mutex& pocketSphinxSetupMutex();

// Switches the library's own logging off for the process, once; every user of the library calls it first.
void silencePocketSphinxLogging();

} // namespace orvix
