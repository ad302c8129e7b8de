#pragma once

#include "local/OnDeviceSpeechToolkit.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Speaker separation as the streaming labeler and the batch service use it: an engine whose models live in a
// folder of their own below the Models folder, and a diarizer that keeps the speakers it has met across calls
// until it is told to forget them.

namespace orvix {

// A diarizer with a database of known speakers. Not safe from several threads at once: its holder serialises
// the calls.
class OnlineSpeakerDiarizer {
public:
    virtual ~OnlineSpeakerDiarizer() = default;
    // Who spoke when in 16 kHz mono samples; times come back in seconds on the caller's time line, which
    // starts at `startTime`. A speaker met before keeps its identifier. Throws OnDeviceEngineError.
    virtual QList<OnDeviceDiarizerSegment> diarize(const QList<float>& samples, int sampleRate, double startTime) = 0;
    // Forgets every known speaker; the next one met is the first again.
    virtual void resetSpeakers() = 0;
};

// Where a diarizer's models come from and how one is built over them.
class SpeakerDiarizationEngine {
public:
    virtual ~SpeakerDiarizationEngine() = default;
    // The folder, below the Models folder, that holds the engine's files.
    virtual QString repositoryFolderName() const = 0;
    // File names that must exist in that folder before the models count as installed.
    virtual QStringList requiredModelFiles() const = 0;
    // Fetches the models into `modelsDirectory`; blocks; throws OnDeviceEngineError.
    virtual void downloadModels(const QString& modelsDirectory) = 0;
    // Loads the models from `folder` and builds a diarizer with an empty database; blocks; throws
    // OnDeviceEngineError.
    virtual std::shared_ptr<OnlineSpeakerDiarizer> loadDiarizer(const QString& folder) = 0;
};

} // namespace orvix
