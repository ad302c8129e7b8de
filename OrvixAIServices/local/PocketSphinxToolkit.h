#pragma once

#include "local/OnDeviceSpeechToolkit.h"

#include <QStringList>

#include <mutex>

namespace orvix {

// The speech engines of this computer: PocketSphinx with its US English model recognises speech for the
// English model; no engine serves the multilingual one. Speakers are separated by the heuristic of
// HeuristicSpeakerDiarizer.h, which needs no model files. The English
// model's files come with a Debian package; a copy in the model's own folder takes precedence.
class PocketSphinxToolkit : public OnDeviceSpeechToolkit {
public:
    static QString defaultPackageModelDirectory() { return QStringLiteral("/usr/share/pocketsphinx/model/en-us"); }
    static constexpr int maximumDecodersPerModel = 2;
    // The files of the English model, relative to its folder.
    static QStringList requiredModelFiles();

    explicit PocketSphinxToolkit(QString packageModelDirectory = defaultPackageModelDirectory())
        : m_packageModelDirectory(std::move(packageModelDirectory))
    {
    }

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

    // The folder whose files are used: the model's own when complete, else the package's; none when neither is.
    std::optional<QString> resolvedModelDirectory(const QString& filesDirectory) const;

private:
    QString m_packageModelDirectory;
};

// An audio file as 16 kHz mono floats: channels averaged, other rates converted. Throws AudioFileError.
QList<float> readAudioFileAs16kMono(const QString& path);

// Held while a PocketSphinx decoder is built or freed: the library keeps process-wide state (its log stream among
// it) that two decoders built at once on two threads would corrupt.
std::mutex& pocketSphinxSetupMutex();

// Switches the library's own logging off for the process, once; every user of the library calls it first.
void silencePocketSphinxLogging();

} // namespace orvix
