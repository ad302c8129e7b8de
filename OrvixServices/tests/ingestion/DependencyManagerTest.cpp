/*
 * Checks how tools are found, downloaded, verified and installed, with a loopback HTTP server as
 * the download site and a temporary folder as the whole file system in play. A test puts bytes
 * into the fixture's path table, sets the pinned SHA-256 digests in a configuration, and only then
 * builds a manager from it and awaits one of its tasks. A changed configuration is tried with a
 * newly built manager, while the folder and the server carry over, so files and request counts
 * from earlier steps still matter. Refusals arrive as MediaIngestionError exceptions, which a
 * helper turns into values that can be compared.
 */
#include "ingestion/DependencyManager.h"
#include "ingestion/MediaIngestionError.h"

#include "AwaitWithin.h"
#include "IngestionTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "ToolArchiveFixture.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvix;
using ArchiveEntry = test::ToolArchiveEntry;

namespace {

// Gives the digest in small letters, because toHex writes a to f that way. The tests on letter
// case depend on it: they call toUpper to get the other spelling of the same digest.
QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

const QByteArray converterScript = "#!/bin/sh\necho converted\n";

// Holds what a manager needs to outlive it. Tests declare the fixture before the manager, so the
// manager is destroyed while the network session, the server and the folder still exist. The
// server's handler keeps a pointer to this object, so the fixture has to stay where it was built.
struct ToolManagerFixture {
    test::TempDir temp;
    test::LoopbackHttpServer server;
    QNetworkAccessManager session;
    // Keys are the request target with its leading slash, such as "/yt-dlp_linux". The table is
    // read when a request arrives, so an entry may be added or replaced after the server is
    // running.
    QHash<QByteArray, QByteArray> files; // served by path

    ToolManagerFixture()
    {
        server.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            // Looked up before reading, because value() on an absent key would give an empty body
            // with status 200 and hide a failed download.
            if (!files.contains(request.target))
                return test::LoopbackHttpServer::Response{404, "missing"};
            return test::LoopbackHttpServer::Response{200, files.value(request.target)};
        });
    }
    QUrl url(const char* path) const { return server.url().resolved(QUrl(QString::fromLatin1(path))); }

    // Leaves the digests unset, which counts as not pinned: a test must set the pin of the tool it
    // wants installed. The tests take a copy and alter single fields.
    DependencyManager::Configuration configuration() const
    {
        DependencyManager::Configuration configuration;
        configuration.rootDirectory = temp.filePath(QStringLiteral("root"));
        configuration.resourcesDirectory = temp.filePath(QStringLiteral("app"));
        // Points the search at a folder inside the temporary one, so tools that are installed on
        // the machine running the tests cannot be found by accident.
        configuration.systemDirectories = {temp.filePath(QStringLiteral("usr-local-bin"))};
        // The loopback server speaks plain http, which is refused when this is false.
        configuration.developmentBuild = true;
        configuration.ytDlpURL = url("/yt-dlp_linux");
        configuration.ffmpegArchiveURL = url("/ffmpeg.tar.gz");
        // This is a path inside the archive, not on disk. It has to agree with the file entry the
        // ffmpeg tests pack.
        configuration.ffmpegArchiveExecutablePath = QStringLiteral("ffmpeg-static/ffmpeg");
        configuration.defaultMarkitdownManifestURL = url("/manifest.json");
        return configuration;
    }

    // A converter archive and its manifest on the server; returns the archive's digest.
    QString serveConverter(const QList<ArchiveEntry>& entries, std::optional<QString> manifestDigest = std::nullopt,
        const QString& executablePath = {})
    {
        const QByteArray archive = test::toolArchive(entries);
        files.insert("/markitdown.tar.gz", archive);
        // Without a given digest the manifest states the archive's real one. A given value is
        // written as it is, which lets a test make the manifest disagree with the archive or use
        // another letter case.
        QJsonObject artifact{{"archiveURL", url("/markitdown.tar.gz").toString()},
            {"sha256", manifestDigest.value_or(sha256Of(archive))}};
        // The key is left out of the manifest altogether when no path is given, rather than
        // written as an empty string.
        if (!executablePath.isEmpty())
            artifact.insert("executablePath", executablePath);
        // insert replaces an earlier entry, so calling this function again swaps both the archive
        // and the manifest for later requests.
        files.insert("/manifest.json",
            QJsonDocument(QJsonObject{{"name", "markitdown_cli"}, {"version", "1.2.3"},
                              {"architectures", QJsonObject{{"x86_64", artifact}}}})
                .toJson());
        // The digest is computed from the served bytes even when the manifest was told to name
        // another one, so callers can pin the real archive.
        return sha256Of(archive);
    }
};

// Turns an expected exception into a value for EXPECT_EQ. Only MediaIngestionError is caught;
// another exception type passes through and fails the test by itself.
MediaIngestionError installFailure(const std::function<void()>& install)
{
    try {
        install();
    } catch (const MediaIngestionError& error) {
        return error;
    }
    ADD_FAILURE() << "the installation succeeded";
    // Reached only after the failure has been recorded. Something must be returned, and this error
    // is one that no caller here expects, so the caller's own comparison fails as well.
    return MediaIngestionError::noPodcastEnclosure();
}

TEST(DependencyManagerTest, LooksInItsOwnBinThenTheSystemFoldersAndNamesTheSource)
{
    ToolManagerFixture f;
    DependencyManager manager(f.session, f.configuration());
    EXPECT_FALSE(manager.locateTool(QStringLiteral("yt-dlp")));

    const QString system = test::writeIngestionFile(f.temp.filePath(QStringLiteral("usr-local-bin/yt-dlp")), "x", true);
    // Compares path and source together. The source string tells callers which kind of place the
    // tool came from.
    EXPECT_EQ(manager.locateTool(QStringLiteral("yt-dlp")), (DependencyManager::ToolLocation{system, "system"}));

    // A file there that cannot run is passed over.
    test::writeIngestionFile(manager.binDirectory() + QStringLiteral("/yt-dlp"), "x", false);
    EXPECT_EQ(manager.locateTool(QStringLiteral("yt-dlp"))->source, QStringLiteral("system"));
    // Writes the same path again, now executable. The system copy is still there, so the changed
    // answer shows the order of the search and not just the presence of a file.
    const QString own = test::writeIngestionFile(manager.binDirectory() + QStringLiteral("/yt-dlp"), "x", true);
    EXPECT_EQ(manager.locateTool(QStringLiteral("yt-dlp")), (DependencyManager::ToolLocation{own, "app-support"}));

    // The converter installed with the application comes first of all.
    test::writeIngestionFile(f.temp.filePath(QStringLiteral("usr-local-bin/markitdown_cli")), "x", true);
    // The converter falls back to the system folder as long as no copy belonging to the
    // application exists.
    EXPECT_EQ(manager.locateMarkitdown()->source, QStringLiteral("system"));
    // As installed: the program in bin/, its helper in libexec/orvix/ beside it.
    const QString installed
        = test::writeIngestionFile(f.temp.filePath(QStringLiteral("libexec/orvix/markitdown_cli")), "x", true);
    // The libexec folder lies beside the resources folder "app", and this copy now wins over the
    // system one.
    EXPECT_EQ(manager.locateMarkitdown(), (DependencyManager::ToolLocation{installed, "bundled"}));
    const QString bundled = test::writeIngestionFile(
        f.temp.filePath(QStringLiteral("app/Tools/markitdown_cli/x86_64/markitdown_cli")), "x", true);
    // Both application copies report "bundled", so only the path shows that the one in the
    // resources folder is preferred to the one in libexec.
    EXPECT_EQ(manager.locateMarkitdown(), (DependencyManager::ToolLocation{bundled, "bundled"}));

    // An accepted name ends like ffmpeg-2024-01-31T10-05-09Z-abc123.log. Dashes stand where a time
    // would have colons, and six more characters follow the time. The pattern is anchored only at
    // its end because the folder before it is temporary and differs on each run.
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("/MediaIngestionLogs/ffmpeg-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ-.{6}\\.log$"))
                    .match(manager.logFilePath(QStringLiteral("ffmpeg")))
                    .hasMatch());
}

TEST(DependencyManagerTest, InstallsYtDlpOnlyWhenItMatchesThePinnedDigest)
{
    ToolManagerFixture f;
    const QByteArray tool = "#!/bin/sh\necho yt-dlp\n";
    f.files.insert("/yt-dlp_linux", tool);
    DependencyManager::Configuration configuration = f.configuration();

    // Not pinned: nothing is fetched.
    {
        // With no pin the refusal has to come before the download, which the empty request list
        // confirms. This step therefore adds nothing to the request count checked at the end.
        DependencyManager manager(f.session, configuration);
        EXPECT_EQ(installFailure([&] { test::awaitWithin(manager.ytDlpExecutablePath()); }),
            MediaIngestionError::dependencyInstallFailed(QStringLiteral("Unable to verify yt-dlp checksum")));
        EXPECT_TRUE(f.server.requests().isEmpty());
    }
    // Another digest: refused, and the file already there is left as it was.
    configuration.ytDlpSHA256 = sha256Of("something else");
    {
        DependencyManager manager(f.session, configuration);
        // The old file is not executable, so the search passes over it and an installation is
        // attempted. An executable one would have been found and returned without a download.
        const QString old = test::writeIngestionFile(manager.binDirectory() + QStringLiteral("/yt-dlp"), "old", false);
        EXPECT_EQ(installFailure([&] { test::awaitWithin(manager.ytDlpExecutablePath()); }),
            MediaIngestionError::dependencyInstallFailed(QStringLiteral("yt-dlp checksum mismatch")));
        EXPECT_EQ(test::readIngestionFile(old), QByteArray("old"));
        // Lists the folder as well as reading the old file, so a rejected download left there
        // under another visible name would be noticed.
        EXPECT_EQ(QDir(manager.binDirectory()).entryList(QDir::Files), QStringList{QStringLiteral("yt-dlp")});
    }
    // The pinned digest: installed over the unusable file, executable, and found from then on.
    configuration.ytDlpSHA256 = sha256Of(tool);
    DependencyManager manager(f.session, configuration);
    // Both tasks are started before either is awaited, since a QCoro task begins running when it
    // is created. The second call thus arrives while the first installation is under way and has
    // to join it.
    QCoro::Task<QString> first = manager.ytDlpExecutablePath();
    QCoro::Task<QString> second = manager.ytDlpExecutablePath();
    // A QCoro task can be moved but not copied, so each one is handed over with std::move.
    const QString installed = test::awaitWithin(std::move(first));
    EXPECT_EQ(test::awaitWithin(std::move(second)), installed);
    EXPECT_EQ(installed, manager.binDirectory() + QStringLiteral("/yt-dlp"));
    EXPECT_EQ(test::readIngestionFile(installed), tool);
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    EXPECT_EQ(f.server.requests().size(), 2); // the refused one, then one shared by both requests
}

TEST(DependencyManagerTest, RefusesPlainHttpOutsideDevelopmentBuildsAndReportsFailedDownloads)
{
    ToolManagerFixture f;
    DependencyManager::Configuration configuration = f.configuration();
    // A pin has to be present here. Without one the manager would stop at the checksum message and
    // never get as far as judging the address.
    configuration.ytDlpSHA256 = sha256Of("x");
    configuration.developmentBuild = false;
    {
        DependencyManager manager(f.session, configuration);
        const MediaIngestionError error = installFailure([&] { test::awaitWithin(manager.ytDlpExecutablePath()); });
        // Only the start of the message is compared; the text after it is left open.
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("Refusing a download that is not https: ")))
            << error.message.toStdString();
        EXPECT_TRUE(f.server.requests().isEmpty());
    }
    // The scheme is now allowed, but the path table is still empty, so the server answers 404 and
    // the failure names the address that was tried.
    configuration.developmentBuild = true;
    DependencyManager manager(f.session, configuration);
    EXPECT_EQ(installFailure([&] { test::awaitWithin(manager.ytDlpExecutablePath()); }),
        MediaIngestionError::dependencyInstallFailed(
            QStringLiteral("Download failed for ") + f.url("/yt-dlp_linux").toString()));
}

TEST(DependencyManagerTest, InstallsFfmpegFromAPinnedArchive)
{
    ToolManagerFixture f;
    // Mode 04755 is 0755 plus the set-user-ID bit. The check further down masks out two execute
    // bits, for owner and for others, and leaves the remaining bits unexamined.
    const QByteArray archive = test::toolArchive({{ArchiveEntry::Kind::folder, "ffmpeg-static"},
        {ArchiveEntry::Kind::file, "ffmpeg-static/ffmpeg", "#!/bin/sh\n", 04755}});
    f.files.insert("/ffmpeg.tar.gz", archive);
    DependencyManager::Configuration configuration = f.configuration();
    // The pin covers the archive as downloaded, not the program inside it.
    configuration.ffmpegSHA256 = sha256Of(archive);
    DependencyManager manager(f.session, configuration);
    // An older file that cannot run makes the search fail, so the installation goes ahead and has
    // to replace it.
    test::writeIngestionFile(manager.binDirectory() + QStringLiteral("/ffmpeg"), "old", false);
    const QString installed = test::awaitWithin(manager.ffmpegExecutablePath());
    EXPECT_EQ(test::readIngestionFile(installed), QByteArray("#!/bin/sh\n"));
    EXPECT_EQ(QFileInfo(installed).permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeOther),
        QFileDevice::ExeOwner | QFileDevice::ExeOther);
    EXPECT_EQ(manager.locateTool(QStringLiteral("ffmpeg"))->source, QStringLiteral("app-support"));
    // Nothing of the installation is left beside the tools.
    const QStringList left
        = QDir(configuration.rootDirectory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The listing includes hidden entries, so a work folder with a leading dot would show up too.
    // Comparing sets keeps the order of the listing out of the check, and the match is exact: a
    // fourth entry fails it.
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()), (QSet<QString>{"MediaIngestionLogs", "Tools", "bin"}));
}

TEST(DependencyManagerTest, InstallsTheConverterFromAManifestThatCannotChangeTheDigest)
{
    ToolManagerFixture f;
    // The program is packed with mode 0644, so the execute permission found after installing
    // cannot come from the archive; the installer has to add it.
    const QList<ArchiveEntry> entries{{ArchiveEntry::Kind::folder, "markitdown_cli"},
        {ArchiveEntry::Kind::file, "markitdown_cli/markitdown_cli", converterScript, 0644}};
    DependencyManager::Configuration configuration = f.configuration();
    // Only the returned digest is used from this call, as the next one replaces the manifest
    // before anything is fetched. The pin stays valid for the later archives because equal entries
    // give equal archive bytes.
    configuration.markitdownArchiveSHA256 = f.serveConverter(entries, QString());
    // The manifest names a digest of its own: refused even though the archive is the pinned one.
    f.serveConverter(entries, sha256Of("another archive"));
    {
        DependencyManager manager(f.session, configuration);
        EXPECT_EQ(installFailure([&] { test::awaitWithin(manager.markitdownExecutable()); }),
            MediaIngestionError::dependencyInstallFailed(QStringLiteral("markitdown archive checksum mismatch")));
    }
    // The manifest now names the pinned digest in capitals while the pin is in small letters, and
    // the two must be taken as equal.
    f.serveConverter(entries, configuration.markitdownArchiveSHA256.toUpper());
    DependencyManager manager(f.session, configuration);
    const DependencyManager::ToolLocation installed = test::awaitWithin(manager.markitdownExecutable());
    // The path is built from the tools folder, then the architecture, then the folder and file
    // name packed in the archive.
    EXPECT_EQ(installed,
        (DependencyManager::ToolLocation{
            manager.markitdownToolsDirectory() + QStringLiteral("/x86_64/markitdown_cli/markitdown_cli"),
            "downloaded"}));
    EXPECT_TRUE(QFileInfo(installed.path).isExecutable());
    // A plain search has to give the same path and the same "downloaded" source as the
    // installation did.
    EXPECT_EQ(manager.locateMarkitdown(), installed);

    manager.removeDownloadedTools();
    // Empty because this test put no bundled or system copy in place, so nothing is left to fall
    // back on.
    EXPECT_FALSE(manager.locateMarkitdown());
    EXPECT_FALSE(QFileInfo::exists(manager.markitdownToolsDirectory()));
    manager.removeDownloadedTools(); // nothing left: still no complaint
}

TEST(DependencyManagerTest, APinWrittenInCapitalsAcceptsTheGoodDownloadOfEachTool)
{
    ToolManagerFixture f;
    const QByteArray tool = "#!/bin/sh\necho yt-dlp\n";
    f.files.insert("/yt-dlp_linux", tool);
    const QByteArray ffmpeg = test::toolArchive({{ArchiveEntry::Kind::folder, "ffmpeg-static"},
        {ArchiveEntry::Kind::file, "ffmpeg-static/ffmpeg", "#!/bin/sh\n", 04755}});
    f.files.insert("/ffmpeg.tar.gz", ffmpeg);
    DependencyManager::Configuration configuration = f.configuration();
    configuration.ytDlpSHA256 = sha256Of(tool).toUpper();
    configuration.ffmpegSHA256 = sha256Of(ffmpeg).toUpper();
    // The manifest names the digest in small letters, as the download's own is computed.
    configuration.markitdownArchiveSHA256
        = f.serveConverter({{ArchiveEntry::Kind::folder, "markitdown_cli"},
                               {ArchiveEntry::Kind::file, "markitdown_cli/markitdown_cli", converterScript, 0644}})
              .toUpper();
    // Guards the test itself. A digest made up of digits alone would look the same in capitals,
    // and the comparison would then prove nothing about letter case.
    ASSERT_NE(configuration.ytDlpSHA256, sha256Of(tool));
    DependencyManager manager(f.session, configuration);

    EXPECT_EQ(test::readIngestionFile(test::awaitWithin(manager.ytDlpExecutablePath())), tool);
    EXPECT_EQ(test::readIngestionFile(test::awaitWithin(manager.ffmpegExecutablePath())), QByteArray("#!/bin/sh\n"));
    EXPECT_EQ(test::awaitWithin(manager.markitdownExecutable()).source, QStringLiteral("downloaded"));
}

TEST(DependencyManagerTest, RefusesArchivesThatReachOutsideAndKeepsThePreviousConverter)
{
    ToolManagerFixture f;
    DependencyManager::Configuration configuration = f.configuration();
    // Packs the file without an entry for its folder, so unpacking has to create markitdown_cli by
    // itself.
    const QList<ArchiveEntry> good{{ArchiveEntry::Kind::file, "markitdown_cli/markitdown_cli", converterScript}};
    configuration.markitdownArchiveSHA256 = f.serveConverter(good);
    // Declared outside the block so that the installed path remains known after the manager that
    // installed it is gone.
    DependencyManager::ToolLocation previous;
    {
        DependencyManager manager(f.session, configuration);
        previous = test::awaitWithin(manager.markitdownExecutable());
    }
    // Each row adds one unwanted entry to a good archive. In "markitdown_cli/../../evil" the first
    // ".." returns to the folder being unpacked into and the second leaves it. The relative link
    // starts inside markitdown_cli, so its three steps up end two levels above that folder.
    const struct {
        const char* name;
        QList<ArchiveEntry> entries;
    } cases[] = {
        {"a parent component", {{ArchiveEntry::Kind::file, "markitdown_cli/../../evil", "x"}}},
        {"an absolute path", {{ArchiveEntry::Kind::file, "/tmp/orvix-evil", "x"}}},
        {"a link out of the folder",
            {{ArchiveEntry::Kind::symlink, "markitdown_cli/escape", {}, 0777, "../../../outside"}}},
        {"an absolute link", {{ArchiveEntry::Kind::symlink, "markitdown_cli/escape", {}, 0777, "/etc/passwd"}}},
        {"a device", {{ArchiveEntry::Kind::device, "markitdown_cli/null"}}},
    };
    for (const auto& row : cases) {
        // The valid program comes first in the archive, so a refusal at a later entry must still
        // not disturb the installed copy.
        QList<ArchiveEntry> entries = good;
        entries.append(row.entries);
        // The pin is set to the digest of the unwanted archive, so the checksum passes and the
        // refusal can only come from looking at the entries.
        configuration.markitdownArchiveSHA256 = f.serveConverter(entries);
        DependencyManager manager(f.session, configuration);
        // An installation whose executable went missing is reinstalled; a refused archive leaves it as it was.
        QFile::setPermissions(previous.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const MediaIngestionError error = installFailure([&] { test::awaitWithin(manager.markitdownExecutable()); });
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("Refused archive: ")))
            << row.name << error.message.toStdString();
        // Reads the earlier program back after the refusal; its contents must be as installed.
        EXPECT_EQ(test::readIngestionFile(previous.path), converterScript) << row.name;
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/orvix-evil"))) << row.name;
        EXPECT_FALSE(QFileInfo::exists(f.temp.filePath(QStringLiteral("root/Tools/evil")))) << row.name;
    }
}

TEST(DependencyManagerTest, ResolvesTheManifestFromDeveloperVariablesThenSettingsThenTheBundle)
{
    ToolManagerFixture f;
    DependencyManager::Configuration configuration = f.configuration();
    configuration.defaultMarkitdownManifestURL = QUrl(QStringLiteral("https://default.example/manifest.json"));
    // Builds a new manager for each call and reads the configuration by reference, so every
    // assignment below takes effect at the next call. These calls only work out an address.
    auto resolved = [&] { return DependencyManager(f.session, configuration).resolveMarkitdownManifestURL(); };

    EXPECT_EQ(resolved(), QUrl(QStringLiteral("https://default.example/manifest.json")));
    test::writeIngestionFile(f.temp.filePath(QStringLiteral("app/Tools/markitdown_cli/manifest.json")),
        R"({"remoteManifestURL": " https://bundle.example/m.json "})");
    // The value in the bundled file has spaces around it, and they have to be trimmed before it
    // becomes an address.
    EXPECT_EQ(resolved(), QUrl(QStringLiteral("https://bundle.example/m.json")));
    configuration.markitdownManifestSetting = QStringLiteral("$(MARKITDOWN_MANIFEST_URL)");
    // A setting that still holds an unexpanded $(...) placeholder counts as not set, so the
    // bundled address stays in force.
    EXPECT_EQ(resolved(), QUrl(QStringLiteral("https://bundle.example/m.json")));
    configuration.markitdownManifestSetting = QStringLiteral("https://setting.example/m.json");
    EXPECT_EQ(resolved(), QUrl(QStringLiteral("https://setting.example/m.json")));
    // One variable is blank and must be passed over in favour of the other, whose file address
    // outranks the setting.
    configuration.environment = {{QStringLiteral("MARKITDOWN_MANIFEST_URL"), QStringLiteral("   ")},
        {QStringLiteral("ORVIX_MARKITDOWN_MANIFEST_URL"), QStringLiteral("file:///tmp/m.json")}};
    EXPECT_EQ(resolved(), QUrl(QStringLiteral("file:///tmp/m.json")));
    configuration.developmentBuild = false;
    // Outside a development build the variables are ignored although they are still set, and the
    // setting applies again.
    EXPECT_EQ(resolved(), QUrl(QStringLiteral("https://setting.example/m.json")));

    // The second row lacks both a version and an artifact, and the version is what gets reported.
    // So the shape of the manifest is checked before the architecture is looked up.
    const struct {
        const char* name;
        QByteArray manifest;
        const char* message;
    } broken[] = {
        {"no x86_64", R"({"name": "m", "version": "1", "architectures": {}})",
            "No markitdown artifact for architecture x86_64"},
        {"no version", R"({"name": "m", "architectures": {}})",
            "Invalid markitdown manifest payload: \"version\" is missing or not a string"},
        {"a bad address",
            R"({"name": "m", "version": "1", "architectures": {"x86_64": {"archiveURL": "::", "sha256": "a"}}})",
            "Invalid markitdown artifact URL"},
    };
    // Starting again from the fixture's configuration drops the variables and turns the
    // development build back on, which the plain http manifest address needs. The bundled file is
    // still on disk, but the setting below outranks it.
    configuration = f.configuration();
    configuration.markitdownManifestSetting = f.url("/manifest.json").toString();
    // The value does not matter, as every row is expected to fail on its manifest before an
    // archive is compared.
    configuration.markitdownArchiveSHA256 = sha256Of("x");
    for (const auto& row : broken) {
        f.files.insert("/manifest.json", row.manifest);
        DependencyManager manager(f.session, configuration);
        EXPECT_EQ(installFailure([&] { test::awaitWithin(manager.markitdownExecutable()); }),
            MediaIngestionError::dependencyInstallFailed(QString::fromUtf8(row.message)))
            << row.name;
    }
}

TEST(DependencyManagerTest, ReadsChecksumEntriesExactly)
{
    const QByteArray sums = "abc  other\nDEF\tyt-dlp_linux\n\none\n123 *yt-dlp_linux\n";
    // The first line names another file. The second is split at its tab and its name matches, so
    // "DEF" is returned with its capitals kept.
    EXPECT_EQ(DependencyManager::expectedChecksum(sums, QStringLiteral("yt-dlp_linux")), QStringLiteral("DEF"));
    // The star belongs to the name as far as the comparison goes, so "*yt-dlp_linux" is not the
    // file asked for.
    EXPECT_FALSE(DependencyManager::expectedChecksum("123 *yt-dlp_linux\n", QStringLiteral("yt-dlp_linux")));
    // These two bytes are not valid UTF-8, and the result is empty instead of an error.
    EXPECT_FALSE(DependencyManager::expectedChecksum("\xff\xfe", QStringLiteral("yt-dlp_linux")));
}

} // namespace
