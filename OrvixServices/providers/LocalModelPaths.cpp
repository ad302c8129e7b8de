/*
 * Computes where the application keeps its data and, on request, creates those folders. Each
 * location starts from an Environment value: dataDirectory picks the base and the application
 * folder, subfolder appends a fixed relative path, and the ensure functions hand that result to
 * one helper that creates it on disk. The plain getters create nothing, so code about to write has
 * to go through the matching ensure function or make the folder itself. The last part decides from
 * the kernel's machine name whether on-device models can run.
 */
#include "providers/LocalModelPaths.h"

#include "logging/AppLogger.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/utsname.h>

#include <filesystem>

#ifndef ORVIX_APP_ENVIRONMENT
#define ORVIX_APP_ENVIRONMENT ""
#endif

namespace orvix {

namespace {

QString subfolder(const LocalModelPaths::Environment& environment, const QString& relative)
{
    return QDir(LocalModelPaths::dataDirectory(environment)).filePath(relative);
}

QString ensure(const QString& path, const char* what)
{
    std::error_code error;
    // This overload reports failure through the error code instead of throwing. A folder that
    // already exists is not an error, so calling an ensure function repeatedly does no harm.
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error) {
        Logger(QStringLiteral("LocalModelPaths"))
            .error(QStringLiteral("Failed to create %1 directory: %2")
                       .arg(QString::fromLatin1(what), QString::fromStdString(error.message())));
    }
    return path;
}

} // namespace

LocalModelPaths::Environment LocalModelPaths::Environment::current()
{
    Environment environment;
    const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt gives an empty string when it cannot determine the location. Leaving the field absent
    // lets dataDirectory fall back to the temporary folder; an empty base would make the result
    // relative to the working directory.
    if (!support.isEmpty())
        environment.applicationSupportDirectory = support;
    if (const QString configured = QString::fromUtf8(ORVIX_APP_ENVIRONMENT); !configured.isEmpty())
        environment.appEnvironment = configured;
    return environment;
}

bool LocalModelPaths::isDevelopmentBuild(const std::optional<QString>& appEnvironment)
{
    // Substring match without regard to case: "Development" and "development-local" both count,
    // while an absent setting does not.
    return appEnvironment && appEnvironment->toLower().contains(QStringLiteral("development"));
}

QString LocalModelPaths::dataDirectory(const Environment& environment)
{
    const QString base = environment.applicationSupportDirectory.value_or(QDir::tempPath());
    // The two folder names keep a development build's data apart from a release's: with base
    // "/data" the result is "/data/Orvix (Dev)" or "/data/Orvix".
    return QDir(base).filePath(
        isDevelopmentBuild(environment.appEnvironment) ? QStringLiteral("Orvix (Dev)") : QStringLiteral("Orvix"));
}

QString LocalModelPaths::recordingsDirectory(const Environment& environment)
{
    return subfolder(environment, QStringLiteral("Recordings"));
}

QString LocalModelPaths::transcriptionsDirectory(const Environment& environment)
{
    return subfolder(environment, QStringLiteral("Transcriptions"));
}

QString LocalModelPaths::modelsDirectory(const Environment& environment)
{
    return subfolder(environment, QStringLiteral("Models"));
}

QString LocalModelPaths::searchIndexDirectory(const Environment& environment)
{
    return subfolder(environment, QStringLiteral("SearchIndex"));
}

QString LocalModelPaths::embeddingModelsDirectory(const Environment& environment)
{
    // Lies inside modelsDirectory, so creating this folder creates that one too, and anything done
    // to the whole models folder also reaches the embeddings.
    return subfolder(environment, QStringLiteral("Models/Embeddings"));
}

QString LocalModelPaths::ensureTranscriptionsDirectory(const Environment& environment)
{
    return ensure(transcriptionsDirectory(environment), "transcriptions");
}

QString LocalModelPaths::ensureModelsDirectory(const Environment& environment)
{
    return ensure(modelsDirectory(environment), "models");
}

QString LocalModelPaths::ensureSearchIndexDirectory(const Environment& environment)
{
    return ensure(searchIndexDirectory(environment), "search index");
}

QString LocalModelPaths::ensureEmbeddingModelsDirectory(const Environment& environment)
{
    return ensure(embeddingModelsDirectory(environment), "embedding models");
}

bool PlatformHardware::canRunOnDeviceModels(const QString& machine)
{
    // Exact, case-sensitive comparison: "aarch64" passes, while 32-bit names such as "i686" or
    // "armv7l" do not.
    return machine == u"x86_64" || machine == u"amd64" || machine == u"aarch64" || machine == u"arm64";
}

bool PlatformHardware::isAppleSiliconMac()
{
    utsname info{};
    // A failed query counts as an unsupported machine.
    if (uname(&info) != 0)
        return false;
    return canRunOnDeviceModels(QString::fromUtf8(info.machine, qstrnlen(info.machine, sizeof(info.machine))));
}

} // namespace orvix
