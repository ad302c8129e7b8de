#pragma once

#include <QString>

#include <optional>

namespace orvix {

// The application's data folder ("Orvix", or "Orvix (Dev)" in a development
// build) under the user's data location, and the fixed folders inside it.
// Nothing is cached: every call computes the location anew.
class LocalModelPaths {
public:
    // What the locations depend on; current() reads the running process.
    struct Environment {
        // The user's data location; absent → the temporary folder is used.
        std::optional<QString> applicationSupportDirectory;
        // The build's APP_ENVIRONMENT setting, if any.
        std::optional<QString> appEnvironment;
        static Environment current();
    };

    static bool isDevelopmentBuild(const std::optional<QString>& appEnvironment);

    static QString dataDirectory(const Environment& environment = Environment::current());
    static QString recordingsDirectory(const Environment& environment = Environment::current());
    static QString transcriptionsDirectory(const Environment& environment = Environment::current());
    static QString modelsDirectory(const Environment& environment = Environment::current());
    static QString searchIndexDirectory(const Environment& environment = Environment::current());
    static QString embeddingModelsDirectory(const Environment& environment = Environment::current());

    // Create the folder with its parents and return it; a failure is logged and
    // the location returned all the same.
    static QString ensureTranscriptionsDirectory(const Environment& environment = Environment::current());
    static QString ensureModelsDirectory(const Environment& environment = Environment::current());
    static QString ensureSearchIndexDirectory(const Environment& environment = Environment::current());
    static QString ensureEmbeddingModelsDirectory(const Environment& environment = Environment::current());
};

// Whether this machine can run the on-device speech models and diarization.
// The names are the design's; on Linux the answer is whether the processor is
// 64-bit x86 or ARM, the architectures the on-device engines are built for.
class PlatformHardware {
public:
    static bool isAppleSiliconMac();
    static bool supportsOnDeviceSpeechModels() { return isAppleSiliconMac(); }
    // Speakers are separated wherever the speech models run (by a heuristic of our own).
    static bool supportsOnDeviceDiarization() { return supportsOnDeviceSpeechModels(); }
    // The answer for a machine name as the kernel reports it ("x86_64", "aarch64").
    static bool canRunOnDeviceModels(const QString& machine);

    static QString onDeviceSpeechRequirementDescription()
    {
        return QStringLiteral("Local transcription is not supported on this computer's processor.");
    }
    static QString onDeviceDiarizationRequirementDescription()
    {
        return QStringLiteral("Local diarization is not supported on this computer's processor.");
    }
};

} // namespace orvix
