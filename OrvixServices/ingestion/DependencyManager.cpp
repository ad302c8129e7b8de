/*
 * Finds the helper programs yt-dlp, ffmpeg and markitdown_cli on this machine and, when one is not
 * found, downloads and installs it. A request first walks a fixed list of places; only if nothing
 * usable is there does it go through sharedInstall(), which lets callers asking for the same tool
 * at the same time share one installation. An installation checks the source URL, streams the
 * download to a temporary file while hashing it, compares the digest with the one pinned in the
 * configuration, and only then renames the result into place. Failures travel as exceptions, after
 * the temporary files have been removed.
 */
#include "DependencyManager.h"

#include "ArchiveExtraction.h"
#include "HttpStreamRequest.h"
#include "MediaIngestionError.h"
#include "capture/RecordingStemFiles.h"
#include "common/BackgroundWork.h"
#include "common/SharedOutcome.h"
#include "providers/LocalModelPaths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

#include <chrono>
#include <cstdio>

namespace orvix {

using namespace std::chrono_literals;

namespace {

// Serves as the folder name in the search list, the key looked up in the manifest's
// "architectures" and the name of the install folder. The search finds a downloaded markitdown_cli
// only while these agree.
const QString architecture = QStringLiteral("x86_64");

// An absolute name comes back unchanged, because QDir::filePath() does not put it under the
// folder. Dot segments are kept as well, so "/usr/bin" with "../libexec" gives
// "/usr/bin/../libexec".
QString joinedPath(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

// Trimmed; empty, or an unexpanded build setting ("$(…)"), counts as absent, and so does a value that is no URL.
std::optional<QUrl> configuredURL(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u"$("))
        return std::nullopt;
    // Strict parsing rejects malformed text instead of repairing it. A relative reference such as
    // "tools/manifest.json" still parses as valid, which is why the scheme is tested too.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// The first group of a UUID has eight hexadecimal digits, so the six taken here contain no hyphen.
// They keep names apart that would otherwise be equal, such as two logs started in the same
// second.
QString shortUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(6);
}

// The result is dropped: this runs during cleanup, where a leftover folder must not replace the
// error already on its way or turn a finished installation into a failure.
void removeFolderQuietly(const QString& folder)
{
    QDir(folder).removeRecursively();
}

// A digest is hexadecimal, so a pin written in capitals names the same file as one in small letters; nothing
// matches a missing pin.
bool matchesPinnedDigest(const QString& digest, const QString& pinned)
{
    return !pinned.isEmpty() && digest.compare(pinned, Qt::CaseInsensitive) == 0;
}

MediaIngestionError invalidMarkitdownManifest(const QString& why)
{
    return MediaIngestionError::dependencyInstallFailed(QStringLiteral("Invalid markitdown manifest payload: ") + why);
}

} // namespace

// The record of one running installation, shared between the call that performs it and the calls
// that wait for it. Either path or error is filled in before outcome is finished, so a waiter that
// wakes up can read both without further checks.
struct DependencyManager::Installation {
    std::shared_ptr<SharedOutcome> outcome = std::make_shared<SharedOutcome>();
    QString path;
    std::exception_ptr error;
};

// The settings of a normal run. The download digests are not set here, and installYtDlp(),
// installFFmpeg() and installMarkitdown() each refuse to install while their digest is empty.
DependencyManager::Configuration DependencyManager::Configuration::standard()
{
    Configuration configuration;
    const LocalModelPaths::Environment paths = LocalModelPaths::Environment::current();
    configuration.rootDirectory = LocalModelPaths::dataDirectory(paths);
    // applicationDirPath() needs an application object. Without one the resources folder is left
    // unset, and the bundled tools and the bundled manifest are then skipped.
    if (QCoreApplication::instance())
        configuration.resourcesDirectory = QCoreApplication::applicationDirPath();
    configuration.developmentBuild = LocalModelPaths::isDevelopmentBuild(paths.appEnvironment);
    // The process environment is copied for development builds only, since
    // resolveMarkitdownManifestURL() consults it in no other case.
    if (configuration.developmentBuild) {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& key : environment.keys())
            configuration.environment.insert(key, environment.value(key));
    }
    // Fixed releases only. Their digests are pinned here once a release is vetted; until then the digests
    // stay empty and these tools come from the system's packages.
    configuration.ytDlpURL
        = QUrl(QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases/download/2023.03.04/yt-dlp_linux"));
    configuration.ffmpegArchiveURL
        = QUrl(QStringLiteral("https://johnvansickle.com/ffmpeg/releases/ffmpeg-8.0.1-amd64-static.tar.xz"));
    // The path inside the archive starts with the archive's own top folder, which carries the
    // release number. It has to change together with the URL above, or installFFmpeg() finds no
    // binary after extraction.
    configuration.ffmpegArchiveExecutablePath = QStringLiteral("ffmpeg-8.0.1-amd64-static/ffmpeg");
    configuration.defaultMarkitdownManifestURL
        = QUrl(QStringLiteral("https://orvix.brentavox.com/tools/markitdown_cli/manifest.json"));
    return configuration;
}

// The network session is held by reference, so it must outlive this object. The object in turn
// must outlive its running installations, whose coroutines use its members.
DependencyManager::DependencyManager(QNetworkAccessManager& session, Configuration configuration)
    : m_session(session)
    , m_configuration(std::move(configuration))
    , m_logger(QStringLiteral("MediaIngestion.DependencyManager"))
{
}

DependencyManager::~DependencyManager() = default;

QString DependencyManager::binDirectory() const
{
    return joinedPath(m_configuration.rootDirectory, QStringLiteral("bin"));
}

QString DependencyManager::markitdownToolsDirectory() const
{
    return joinedPath(m_configuration.rootDirectory, QStringLiteral("Tools/markitdown_cli"));
}

QString DependencyManager::logsDirectory() const
{
    return joinedPath(m_configuration.rootDirectory, QStringLiteral("MediaIngestionLogs"));
}

// Only builds a name; the folder is made by ensureDirectories(). Colons in the UTC time become
// hyphens, so 10:20:30Z is written as 10-20-30Z.
QString DependencyManager::logFilePath(const QString& prefix) const
{
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).replace(u':', u'-');
    return joinedPath(logsDirectory(), QStringLiteral("%1-%2-%3.log").arg(prefix, time, shortUuid()));
}

// mkpath() also succeeds for a folder that already exists, so this can run before every
// installation. It stops with an exception at the first folder that cannot be made.
void DependencyManager::ensureDirectories() const
{
    for (const QString& folder : {binDirectory(), markitdownToolsDirectory(), logsDirectory()}) {
        if (!QDir().mkpath(folder))
            throw FileSystemError(folder, QStringLiteral("The folder \"%1\" could not be created.").arg(folder));
    }
}

// Folders are excluded explicitly because a searchable folder also counts as executable. This
// matters for markitdown_cli, which can be the name of a folder as well as of the program inside
// it. A link is judged by its target, so a dangling one is not usable.
bool DependencyManager::isUsableExecutable(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir() && info.isExecutable();
}

std::optional<DependencyManager::ToolLocation> DependencyManager::locateTool(const QString& name) const
{
    return locateTool(name, m_configuration);
}

// The application's own bin folder comes before the system folders, so an installed copy wins over
// a packaged one. System folders are tried in their configured order, and the first usable file
// ends the search.
std::optional<DependencyManager::ToolLocation> DependencyManager::locateTool(
    const QString& name, const Configuration& configuration)
{
    const QString bin = joinedPath(configuration.rootDirectory, QStringLiteral("bin"));
    QStringList candidates{joinedPath(bin, name)};
    for (const QString& folder : configuration.systemDirectories)
        candidates.append(joinedPath(folder, name));
    for (const QString& candidate : candidates) {
        if (isUsableExecutable(candidate))
            return ToolLocation{
                candidate, candidate.startsWith(bin) ? QStringLiteral("app-support") : QStringLiteral("system")};
    }
    return std::nullopt;
}

// The order is the priority: bundled copies, then the application's bin folder, then the
// downloaded installation, then the system folders. Nothing is checked here; locateMarkitdown()
// takes the first entry that is a usable program.
QList<DependencyManager::ToolLocation> DependencyManager::markitdownCandidates() const
{
    QList<ToolLocation> candidates;
    if (const auto& resources = m_configuration.resourcesDirectory) {
        const QString tools = joinedPath(*resources, QStringLiteral("Tools/markitdown_cli"));
        // The archive may hold the program directly or inside a folder of the same name, so both
        // layouts are listed. If this path turns out to be the folder, isUsableExecutable()
        // rejects it and the next entry finds the program within.
        candidates.append({joinedPath(tools, architecture + QStringLiteral("/markitdown_cli")), "bundled"});
        candidates.append(
            {joinedPath(tools, architecture + QStringLiteral("/markitdown_cli/markitdown_cli")), "bundled"});
        candidates.append({joinedPath(tools, QStringLiteral("markitdown_cli")), "bundled"});
        // An installed Orvix keeps its helper programs off the PATH, in libexec/orvix beside bin/.
        candidates.append(
            {QDir::cleanPath(joinedPath(*resources, QStringLiteral("../libexec/orvix/markitdown_cli"))), "bundled"});
    }
    candidates.append({joinedPath(binDirectory(), QStringLiteral("markitdown_cli")), "app-support"});
    candidates.append({joinedPath(binDirectory(), QStringLiteral("markitdown_cli-") + architecture), "app-support"});
    // installMarkitdown() renames its extracted folder to this architecture folder. With the
    // manifest's default executable path the program ends up at the second of these two entries.
    candidates.append(
        {joinedPath(markitdownToolsDirectory(), architecture + QStringLiteral("/markitdown_cli")), "downloaded"});
    candidates.append(
        {joinedPath(markitdownToolsDirectory(), architecture + QStringLiteral("/markitdown_cli/markitdown_cli")),
            "downloaded"});
    for (const QString& folder : m_configuration.systemDirectories)
        candidates.append({joinedPath(folder, QStringLiteral("markitdown_cli")), "system"});
    return candidates;
}

std::optional<DependencyManager::ToolLocation> DependencyManager::locateMarkitdown() const
{
    for (const ToolLocation& candidate : markitdownCandidates()) {
        if (isUsableExecutable(candidate.path))
            return candidate;
    }
    return std::nullopt;
}

// Leaves the bundled and system copies alone, so a later search can still find those. Files that
// cannot be removed are passed over without an error.
void DependencyManager::removeDownloadedTools() const
{
    for (const char* name : {"yt-dlp", "ffmpeg", "markitdown_cli", "markitdown_cli-x86_64"}) {
        const QString path = joinedPath(binDirectory(), QString::fromLatin1(name));
        if (QFileInfo(path).isFile())
            QFile::remove(path);
    }
    if (QFileInfo::exists(markitdownToolsDirectory()))
        removeFolderQuietly(markitdownToolsDirectory());
}

// Sources are tried from the most specific to the most general: developer variables, the
// configured setting, the bundled manifest's pointer, the built-in default. A value that
// configuredURL() turns down does not end the search but lets the next source decide.
std::optional<QUrl> DependencyManager::resolveMarkitdownManifestURL() const
{
    // The variables are for developers pointing a build at a test manifest; a release build ignores them.
    if (m_configuration.developmentBuild) {
        for (const char* name : {"MARKITDOWN_MANIFEST_URL", "ORVIX_MARKITDOWN_MANIFEST_URL"}) {
            const QString key = QString::fromLatin1(name);
            if (!m_configuration.environment.contains(key))
                continue;
            if (std::optional<QUrl> url = configuredURL(m_configuration.environment.value(key)))
                return url;
        }
    }
    if (std::optional<QUrl> url = configuredURL(m_configuration.markitdownManifestSetting))
        return url;
    if (m_configuration.resourcesDirectory) {
        QFile bundled(
            joinedPath(*m_configuration.resourcesDirectory, QStringLiteral("Tools/markitdown_cli/manifest.json")));
        if (bundled.open(QIODevice::ReadOnly)) {
            // Unreadable JSON gives an empty document, whose object has no members. It therefore
            // falls through to the default URL just as a manifest without "remoteManifestURL"
            // does.
            const QJsonDocument document = QJsonDocument::fromJson(bundled.readAll());
            const QJsonValue remote = document.object().value(QStringLiteral("remoteManifestURL"));
            if (document.isObject() && remote.isString()) {
                if (std::optional<QUrl> url = configuredURL(remote.toString()))
                    return url;
            }
        }
    }
    if (m_configuration.defaultMarkitdownManifestURL.isValid())
        return m_configuration.defaultMarkitdownManifestURL;
    return std::nullopt;
}

// Looks up a file in a checksum list whose lines hold the digest first and the name last. For the
// line "ab12  tool" and the name "tool" the result is "ab12". The first matching line wins, and
// lines with fewer than two fields are ignored.
std::optional<QString> DependencyManager::expectedChecksum(const QByteArray& checksums, const QString& fileName)
{
    // Stateless decoding reports a character cut off at the end of the input as an error instead
    // of keeping it for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when its result is turned into a string, so hasError() has to be
    // asked after this line.
    const QString text = utf8.decode(checksums);
    if (utf8.hasError())
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[ \\t]+"));
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(separators, Qt::SkipEmptyParts);
        if (fields.size() >= 2 && fields.last() == fileName)
            return fields.first();
    }
    return std::nullopt;
}

void DependencyManager::checkSource(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return;
    // Development builds and tests install from files and from servers on this machine.
    if (m_configuration.developmentBuild) {
        if (scheme == u"file")
            return;
        if (scheme == u"http" && (url.host() == u"localhost" || QHostAddress(url.host()).isLoopback()))
            return;
    }
    // User info and query are left out of the message because they can carry credentials.
    throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("Refusing a download that is not https: ")
        + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
}

// Takes a file that has already been verified. Permissions are set before the rename, so the tool
// never appears under its final name without being executable. The rename works only within one
// file system, which is why callers prepare the file below the same root folder as the
// destination.
void DependencyManager::installBinary(const QString& downloadedPath, const QString& destinationPath)
{
    QFile downloaded(downloadedPath);
    if (!downloaded.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther))
        throw FileSystemError(downloadedPath, downloaded.errorString());
    // rename(2) replaces the destination in one step: a process starting the tool meanwhile finds the old or
    // the new file, never none.
    if (std::rename(QFile::encodeName(downloadedPath).constData(), QFile::encodeName(destinationPath).constData()) != 0)
        throw FileSystemError(destinationPath, QStringLiteral("The tool could not be moved into place."));
}

// Holds the whole payload in memory, which suits the small manifest; archives and programs go
// through fetchToFile().
QCoro::Task<QByteArray> DependencyManager::fetchData(QUrl url)
{
    checkSource(url);
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            throw MediaIngestionError::dependencyInstallFailed(
                QStringLiteral("Failed to read local dependency payload: ") + file.errorString());
        co_return file.readAll();
    }
    QCoro::Task<HttpStreamingResponse> opening
        = openHttpStream(m_session, QNetworkRequest(url), "GET", {}, HttpRequestOptions{.timeout = 60s});
    HttpStreamingResponse response = co_await std::move(opening);
    // Any status outside 200 to 299 is a failure, so an error page is never taken for the payload.
    // The unread body is cancelled before the exception leaves.
    if (response.statusCode < 200 || response.statusCode > 299) {
        response.body.cancel();
        throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("Download failed for ") + url.toString());
    }
    QCoro::Task<QByteArray> reading = readAll(response.body);
    co_return co_await std::move(reading);
}

// Returns the SHA-256 of what was written, as 64 small hexadecimal digits. The hash is fed from
// the same blocks that go to the file, so the file need not be read again. On failure a partial
// file stays behind at the destination, and removing it is up to the caller.
QCoro::Task<QString> DependencyManager::fetchToFile(QUrl url, QString destinationPath)
{
    checkSource(url);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile output(destinationPath);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemError(destinationPath, output.errorString());
    if (url.isLocalFile()) {
        QFile input(url.toLocalFile());
        if (!input.open(QIODevice::ReadOnly))
            throw MediaIngestionError::dependencyInstallFailed(
                QStringLiteral("Failed to read local dependency payload: ") + input.errorString());
        while (!input.atEnd()) {
            // Blocks of 1 << 20 bytes, which is 1 MiB, keep memory use level whatever the size of
            // the file.
            const QByteArray block = input.read(1 << 20);
            hash.addData(block);
            if (output.write(block) != block.size())
                throw FileSystemError(destinationPath, output.errorString());
        }
    } else {
        QCoro::Task<HttpStreamingResponse> opening
            = openHttpStream(m_session, QNetworkRequest(url), "GET", {}, HttpRequestOptions{.timeout = 60s});
        HttpStreamingResponse response = co_await std::move(opening);
        if (response.statusCode < 200 || response.statusCode > 299) {
            response.body.cancel();
            throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("Download failed for ") + url.toString());
        }
        // An empty optional marks the end of the body; an empty chunk would not stop the loop.
        while (true) {
            QCoro::Task<std::optional<QByteArray>> next = response.body.next();
            const std::optional<QByteArray> chunk = co_await std::move(next);
            if (!chunk)
                break;
            hash.addData(*chunk);
            if (output.write(*chunk) != chunk->size())
                throw FileSystemError(destinationPath, output.errorString());
        }
    }
    // Writes are buffered, so a full disk may show only here. Without this check the digest could
    // match while the file on disk is incomplete.
    if (!output.flush())
        throw FileSystemError(destinationPath, output.errorString());
    output.close();
    co_return QString::fromLatin1(hash.result().toHex());
}

// The first caller for a key runs the installation; callers arriving meanwhile wait and receive
// the same path or the same exception. The map is used without a lock, so calls must come from one
// thread. The key and the function are taken by value because they have to survive the
// suspensions.
QCoro::Task<QString> DependencyManager::sharedInstall(QString key, std::function<QCoro::Task<QString>()> install)
{
    // The copied pointer keeps the record alive for this waiter after the installing call has
    // taken it out of the map. A key that is absent gives a null pointer.
    const std::shared_ptr<Installation> running = m_installations.value(key);
    if (running) {
        QCoro::Task<bool> waiting = SharedOutcome::wait(running->outcome);
        co_await std::move(waiting);
        if (running->error)
            std::rethrow_exception(running->error);
        const QString path = running->path;
        co_return path;
    }
    auto installation = std::make_shared<Installation>();
    // Entered before the first suspension. If it came later, a second caller could slip in and
    // start the same installation again.
    m_installations.insert(key, installation);
    try {
        QCoro::Task<QString> installing = install();
        const QString installed = co_await std::move(installing);
        installation->path = installed;
    } catch (...) {
        // Kept rather than thrown at once, because the entry must leave the map and the waiters
        // must be woken after a failure too.
        installation->error = std::current_exception();
    }
    // Removed before the waiters wake, so one that asks again after a failure starts a fresh
    // attempt instead of joining the finished one. Path and error are already set at this point,
    // as the waiters read them straight after finish().
    m_installations.remove(key);
    installation->outcome->finish(!installation->error);
    if (installation->error)
        std::rethrow_exception(installation->error);
    // Returned through a local copy: GCC 12 moves from a member named in a co_return, and the waiters read
    // this record after this call has returned.
    const QString path = installation->path;
    co_return path;
}

// A copy found on disk is returned without touching the network. Only a missing tool leads to an
// installation, which simultaneous callers share under the key "yt-dlp".
QCoro::Task<QString> DependencyManager::ytDlpExecutablePath()
{
    if (const std::optional<ToolLocation> found = locateTool(QStringLiteral("yt-dlp")))
        co_return found->path;
    QCoro::Task<QString> installing = sharedInstall(QStringLiteral("yt-dlp"), [this] { return installYtDlp(); });
    co_return co_await std::move(installing);
}

QCoro::Task<QString> DependencyManager::ffmpegExecutablePath()
{
    if (const std::optional<ToolLocation> found = locateTool(QStringLiteral("ffmpeg")))
        co_return found->path;
    QCoro::Task<QString> installing = sharedInstall(QStringLiteral("ffmpeg"), [this] { return installFFmpeg(); });
    co_return co_await std::move(installing);
}

QCoro::Task<DependencyManager::ToolLocation> DependencyManager::markitdownExecutable()
{
    if (const std::optional<ToolLocation> found = locateMarkitdown())
        co_return *found;
    QCoro::Task<QString> installing
        = sharedInstall(QStringLiteral("markitdown_cli"), [this] { return installMarkitdown(); });
    const QString path = co_await std::move(installing);
    // installMarkitdown() does not test whether setting the permissions worked, so the result is
    // checked here before it is handed out.
    if (!isUsableExecutable(path))
        throw MediaIngestionError::dependencyInstallFailed(
            QStringLiteral("Installed markitdown_cli is not executable"));
    co_return ToolLocation{path, QStringLiteral("downloaded")};
}

// The URL and the presence of a pin are checked before anything is created or fetched, so a
// configuration without a digest fails at once and leaves no trace.
QCoro::Task<QString> DependencyManager::installYtDlp()
{
    const QUrl url = m_configuration.ytDlpURL;
    if (!url.isValid() || url.scheme().isEmpty())
        throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("Invalid yt-dlp download URLs"));
    if (m_configuration.ytDlpSHA256.isEmpty())
        throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("Unable to verify yt-dlp checksum"));
    ensureDirectories();
    const QString destination = joinedPath(binDirectory(), QStringLiteral("yt-dlp"));
    // The download lies beside its destination, under a name like "yt-dlp.3f9a1c.download", so the
    // final step is a rename within one folder. After that rename the temporary name is gone, and
    // success needs no cleanup.
    const QString download = destination + QStringLiteral(".") + shortUuid() + QStringLiteral(".download");
    try {
        QCoro::Task<QString> fetching = fetchToFile(url, download);
        const QString digest = co_await std::move(fetching);
        if (!matchesPinnedDigest(digest, m_configuration.ytDlpSHA256))
            throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("yt-dlp checksum mismatch"));
        installBinary(download, destination);
    } catch (...) {
        // Covers a broken transfer, a wrong digest and a failed move alike; a yt-dlp already in
        // place is not touched by any of them.
        QFile::remove(download);
        throw;
    }
    m_logger.info(QStringLiteral("Installed yt-dlp at %1").arg(destination));
    co_return destination;
}

// Works like installYtDlp(), with an extraction between the check and the move. Only the one
// executable is taken out of the archive; the rest goes away with the work folder.
QCoro::Task<QString> DependencyManager::installFFmpeg()
{
    const QUrl url = m_configuration.ffmpegArchiveURL;
    if (!url.isValid() || url.scheme().isEmpty())
        throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("Invalid ffmpeg download URL"));
    if (m_configuration.ffmpegSHA256.isEmpty())
        throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("Unable to verify ffmpeg checksum"));
    ensureDirectories();
    // Beside the tools, so that the final move is a rename on one file system.
    const QString work = joinedPath(m_configuration.rootDirectory,
        QStringLiteral(".install-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString destination = joinedPath(binDirectory(), QStringLiteral("ffmpeg"));
    try {
        if (!QDir().mkpath(work))
            throw FileSystemError(work, QStringLiteral("The install folder could not be created."));
        const QString archive = joinedPath(work, QStringLiteral("ffmpeg-archive"));
        QCoro::Task<QString> fetching = fetchToFile(url, archive);
        const QString digest = co_await std::move(fetching);
        // Compared before extraction, so an archive with the wrong content is never unpacked.
        if (!matchesPinnedDigest(digest, m_configuration.ffmpegSHA256))
            throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("ffmpeg checksum mismatch"));
        const QString extracted = joinedPath(work, QStringLiteral("extracted"));
        // Unpacking runs in the background so that it does not hold up the calling thread. The
        // paths are captured by value, and the returned true only gives the task a result.
        QCoro::Task<bool> extracting = runInBackground<bool>([archive, extracted] {
            extractArchiveSafely(archive, extracted);
            return true;
        });
        co_await std::move(extracting);
        const QString executable = joinedPath(extracted, m_configuration.ffmpegArchiveExecutablePath);
        // The configured path is tested before the move, so an archive with another layout gives a
        // clear error and leaves an existing ffmpeg as it was.
        if (!QFileInfo(executable).isFile())
            throw MediaIngestionError::dependencyInstallFailed(
                QStringLiteral("ffmpeg binary missing after extraction"));
        installBinary(executable, destination);
    } catch (...) {
        removeFolderQuietly(work);
        throw;
    }
    removeFolderQuietly(work);
    m_logger.info(QStringLiteral("Installed ffmpeg at %1").arg(destination));
    co_return destination;
}

// Unlike the other two tools, the archive's address comes from a manifest fetched first. That
// manifest is validated field by field before the archive is requested, and the whole extracted
// folder is installed, not a single file.
QCoro::Task<QString> DependencyManager::installMarkitdown()
{
    ensureDirectories();
    const std::optional<QUrl> manifestURL = resolveMarkitdownManifestURL();
    if (!manifestURL)
        throw MediaIngestionError::dependencyMissing(QStringLiteral("markitdown_cli"));
    QCoro::Task<QByteArray> fetchingManifest = fetchData(*manifestURL);
    const QByteArray manifestBytes = co_await std::move(fetchingManifest);

    QJsonParseError parseError;
    const QJsonDocument manifest = QJsonDocument::fromJson(manifestBytes, &parseError);
    // Safe to take before the error test, since a failed parse only yields an empty object. A
    // document that is valid JSON but no object is also empty here and is reported as lacking
    // "name".
    const QJsonObject root = manifest.object();
    if (parseError.error != QJsonParseError::NoError)
        throw invalidMarkitdownManifest(parseError.errorString());
    for (const char* key : {"name", "version"}) {
        if (!root.value(QLatin1String(key)).isString())
            throw invalidMarkitdownManifest(
                QStringLiteral("\"%1\" is missing or not a string").arg(QLatin1String(key)));
    }
    if (!root.value(QStringLiteral("architectures")).isObject())
        throw invalidMarkitdownManifest(QStringLiteral("\"architectures\" is missing or not an object"));
    const QJsonValue artifactValue = root.value(QStringLiteral("architectures")).toObject().value(architecture);
    // A manifest that does not offer this architecture gets its own message, apart from one whose
    // entry for it is malformed.
    if (artifactValue.isUndefined())
        throw MediaIngestionError::dependencyInstallFailed(
            QStringLiteral("No markitdown artifact for architecture x86_64"));
    const QJsonObject artifact = artifactValue.toObject();
    if (!artifactValue.isObject() || !artifact.value(QStringLiteral("archiveURL")).isString()
        || !artifact.value(QStringLiteral("sha256")).isString())
        throw invalidMarkitdownManifest(QStringLiteral("the x86_64 artifact needs \"archiveURL\" and \"sha256\""));
    const QUrl archiveURL(artifact.value(QStringLiteral("archiveURL")).toString(), QUrl::StrictMode);
    if (!archiveURL.isValid() || archiveURL.scheme().isEmpty())
        throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("Invalid markitdown artifact URL"));
    // The default applies when the field is missing and also when it is not a string.
    const QString executablePath
        = artifact.value(QStringLiteral("executablePath")).toString(QStringLiteral("markitdown_cli/markitdown_cli"));
    // joinedPath() would return an absolute path unchanged, and a ".." part could climb out of the
    // folder. Whole path parts are compared, so "bin/../tool" is refused while "tool..v2/run" is
    // allowed.
    if (executablePath.startsWith(u'/') || executablePath.split(u'/').contains(QStringLiteral("..")))
        throw invalidMarkitdownManifest(QStringLiteral("\"executablePath\" leaves the install folder"));

    // The manifest may move the archive, never change what it must be: its digest must be the pinned one.
    const QString pinned = m_configuration.markitdownArchiveSHA256;
    // This first comparison needs only the manifest, so a wrong or missing pin ends the
    // installation before the archive is downloaded. The second one below tests the bytes that
    // actually arrived.
    if (!matchesPinnedDigest(artifact.value(QStringLiteral("sha256")).toString(), pinned))
        throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("markitdown archive checksum mismatch"));

    // The work folder lies under the same root as the tools, which lets the extracted tree be
    // moved by renaming. Its unique name keeps it apart from leftovers of an earlier run.
    const QString work = joinedPath(m_configuration.rootDirectory,
        QStringLiteral(".install-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString installFolder = joinedPath(markitdownToolsDirectory(), architecture);
    try {
        if (!QDir().mkpath(work))
            throw FileSystemError(work, QStringLiteral("The install folder could not be created."));
        const QString archive = joinedPath(work, QStringLiteral("markitdown_cli.tar.gz"));
        QCoro::Task<QString> fetching = fetchToFile(archiveURL, archive);
        const QString digest = co_await std::move(fetching);
        if (!matchesPinnedDigest(digest, pinned))
            throw MediaIngestionError::dependencyInstallFailed(QStringLiteral("markitdown archive checksum mismatch"));

        const QString extracted = joinedPath(work, architecture);
        QCoro::Task<bool> extracting = runInBackground<bool>([archive, extracted] {
            extractArchiveSafely(archive, extracted);
            return true;
        });
        co_await std::move(extracting);
        if (!QFileInfo::exists(joinedPath(extracted, executablePath)))
            throw MediaIngestionError::dependencyInstallFailed(
                QStringLiteral("markitdown executable missing after extraction"));
        // Done while the tree is still in the work folder, so the program is not put in place
        // before its permissions have been handled.
        QFile::setPermissions(joinedPath(extracted, executablePath),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        // The old installation is moved aside only once the new one is complete, and goes once it is in place.
        const QString previous = joinedPath(work, QStringLiteral("previous"));
        // A folder cannot be renamed onto an existing installation, so the old one has to make way
        // first. It moves into the work folder and is deleted along with it at the end.
        if (QFileInfo::exists(installFolder) && !QDir().rename(installFolder, previous))
            throw FileSystemError(installFolder, QStringLiteral("The previous installation could not be moved aside."));
        if (!QDir().rename(extracted, installFolder)) {
            // Puts the old installation back when the new one could not take its place. If there
            // was none, this rename finds nothing to move and its failure is ignored.
            QDir().rename(previous, installFolder);
            throw FileSystemError(installFolder, QStringLiteral("The new installation could not be moved into place."));
        }
    } catch (const MediaIngestionError&) {
        // Errors of this type already say what went wrong and pass through unchanged.
        removeFolderQuietly(work);
        throw;
    } catch (...) {
        removeFolderQuietly(work);
        // Other exceptions, such as a file system error, are turned into an install failure that
        // keeps their description, so callers see one kind of error from this step.
        throw MediaIngestionError::dependencyInstallFailed(
            QStringLiteral("markitdown installation failed: ") + describeError(std::current_exception()));
    }
    removeFolderQuietly(work);
    // Built from the final folder, because the path used for the checks above pointed into the
    // work folder, which no longer exists.
    const QString executable = joinedPath(installFolder, executablePath);
    m_logger.info(QStringLiteral("Installed markitdown_cli (%1) at %2")
                      .arg(root.value(QStringLiteral("version")).toString(), executable));
    co_return executable;
}

} // namespace orvix
