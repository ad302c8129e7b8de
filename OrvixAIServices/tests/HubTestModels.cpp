/*
 * Keeps a disk copy of model-hub files for the tests and gives out the folder that holds them. A
 * request compares file lengths with a JSON manifest in that folder; on a mismatch it takes a lock
 * file beside the folder, compares again, downloads and only then updates the manifest. Files from
 * a first download that was cut short are therefore not listed. The whisper-tiny helpers take the
 * same path with a fixed list.
 */
#include "HubTestModels.h"

#include "AwaitWithin.h"
#include "local/HuggingFaceRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QNetworkAccessManager>

#include <algorithm>
#include <stdexcept>

#ifndef ORVIX_TEST_MODEL_CACHE
#error "ORVIX_TEST_MODEL_CACHE names the tests' model folder (set when the build is configured)"
#endif

namespace orvix::test {

namespace {

// The lengths of the files fetched and checked, written once they all are: a later run trusts a file of that
// length without asking the hub.
QString hubTestManifestPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral(".orvix-test-files.json"));
}

QJsonObject readHubTestManifest(const QString& folder)
{
    QFile file(hubTestManifestPath(folder));
    // A manifest that is absent or not a JSON object reads as empty, which leads to a new fetch
    // and not to a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool hubTestFilesInPlace(const QString& folder, const QStringList& files)
{
    const QJsonObject manifest = readHubTestManifest(folder);
    for (const QString& name : files) {
        const QFileInfo info(QDir(folder).filePath(name));
        // An entry that is not a number reads as -1, which no file length equals.
        if (!manifest.contains(name) || !info.isFile() || info.size() != manifest.value(name).toInteger(-1))
            return false;
    }
    return true;
}

[[noreturn]] void failHubTestModel(const QString& repo, const QString& reason)
{
    throw std::runtime_error(
        QStringLiteral("The test model %1 could not be fetched from the model hub (%2) into %3: "
                       "%4")
            .arg(repo, HuggingFaceRepository::defaultHubBase().toString(), hubTestModelCache(), reason)
            .toStdString());
}

} // namespace

QString hubTestModelCache()
{
    return QStringLiteral(ORVIX_TEST_MODEL_CACHE);
}

QString hubTestModelFolder(const QString& repo, const QStringList& files)
{
    const QString folder = QDir(hubTestModelCache()).filePath(repo);
    if (hubTestFilesInPlace(folder, files))
        return folder;
    if (!QDir().mkpath(folder))
        failHubTestModel(repo, QStringLiteral("the folder could not be created"));
    // Test binaries run side by side: one fetches while the others wait, then find the files in place.
    QLockFile lock(folder + QStringLiteral(".lock"));
    // Zero keeps the lock from going stale by age: a download may hold it for up to 30 minutes,
    // far beyond QLockFile's default of 30 seconds.
    lock.setStaleLockTime(0);
    if (!lock.lock())
        failHubTestModel(repo, QStringLiteral("the folder's lock could not be taken"));
    if (hubTestFilesInPlace(folder, files))
        return folder;

    QNetworkAccessManager session;
    HuggingFaceRepository repository(session, HuggingFaceRepository::defaultHubBase(), repo);
    HuggingFaceFileDownloader downloader(session, {});
    try {
        const QList<HuggingFaceRepositoryFile> listing = awaitWithin(repository.listFiles(), std::chrono::minutes(2));
        QList<HuggingFaceRepositoryFile> wanted;
        for (const QString& name : files) {
            const auto found = std::find_if(listing.begin(), listing.end(),
                [&name](const HuggingFaceRepositoryFile& file) { return file.path == name; });
            // Names are all looked up before the download starts, so a missing one ends the call
            // with nothing fetched. The runtime_error thrown here passes the handler below, which
            // takes only Error.
            if (found == listing.end())
                failHubTestModel(repo, QStringLiteral("the hub lists no %1").arg(name));
            wanted.append(*found);
        }
        // Large checkpoints take a while through a slow link; the hang guard is for hangs, not for this.
        awaitWithin(repository.download(downloader, wanted, folder, {}), std::chrono::minutes(30));
        // Starting from the present entries keeps files listed that an earlier call fetched with
        // another list for this repository.
        QJsonObject manifest = readHubTestManifest(folder);
        for (const HuggingFaceRepositoryFile& file : wanted)
            manifest.insert(file.path, file.size);
        QFile out(hubTestManifestPath(folder));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(QJsonDocument(manifest).toJson()) < 0)
            failHubTestModel(repo, QStringLiteral("the list of fetched files could not be written"));
    } catch (const Error& error) {
        failHubTestModel(repo, error.errorDescription());
    }
    return folder;
}

const QStringList& whisperTinyFiles()
{
    static const QStringList files{QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
        QStringLiteral("tokenizer.json"), QStringLiteral("vocab.json"), QStringLiteral("merges.txt"),
        QStringLiteral("added_tokens.json"), QStringLiteral("model.safetensors")};
    return files;
}

QString whisperTinyFolder()
{
    // Resolved once per process; if the fetch throws, the static stays uninitialised and the next
    // call tries again.
    static const QString folder = hubTestModelFolder(QStringLiteral("openai/whisper-tiny"), whisperTinyFiles());
    return folder;
}

bool installWhisperTiny(const QString& modelsFolder)
{
    const QDir cached(whisperTinyFolder());
    const QString installed = QDir(modelsFolder).filePath(QStringLiteral("whisper-tiny"));
    if (!QDir().mkpath(installed))
        return false;
    for (const QString& file : whisperTinyFiles()) {
        // QFile::link does not replace an existing name, so a second install into the same folder
        // gives false. The links lead to the shared cache: writing through one changes the copy
        // other tests read.
        if (!QFile::link(cached.filePath(file), QDir(installed).filePath(file)))
            return false;
    }
    return true;
}

} // namespace orvix::test
