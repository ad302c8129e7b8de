/*
 * Builds a data folder with loose permissions in a temporary directory, runs restrictToOwner on it
 * once and compares the modes on disk with a table. Entries inside the folder must keep only their
 * owner bits, while files and folders reached through links must keep their modes. An empty result
 * means that there was nothing to report.
 */
#include "common/PrivateDataFolder.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvix;

namespace {

mode_t privateFolderModeOf(const QString& path)
{
    // lstat describes a link itself and does not follow it. A failed call gives 0, which equals no
    // mode expected below, so a missing entry fails its check.
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type bits and keeps the permissions: 0100644 becomes 0644.
    return info.st_mode & 07777;
}

void makePrivateFolderEntry(const QString& path, mode_t mode, bool folder)
{
    if (folder) {
        ASSERT_TRUE(QDir().mkpath(path));
    } else {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The mode is set explicitly because the one given at creation depends on the process's umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

TEST(PrivateDataFolderTest, OwnEntriesLoseGroupAndOtherAccessLinkedOnesAreLeftAlone)
{
    test::TempDir dir;
    const QDir base(dir.path());
    const QString data = base.filePath("Orvix");
    const struct {
        QString path;
        mode_t before;
        bool folder;
        mode_t after;
    } entries[] = {
        {data, 0755, true, 0700},
        {data + "/orvix.store", 0644, false, 0600},
        {data + "/orvix.store-wal", 0664, false, 0600},
        {data + "/orvix.store-shm", 0600, false, 0600},
        {data + "/Recordings", 0775, true, 0700},
        {data + "/Recordings/2024/take.wav", 0644, false, 0600},
        {data + "/CrashReports", 0711, true, 0700},
        {data + "/Models/runner", 0755, false, 0700},
        {base.filePath("elsewhere.txt"), 0644, false, 0644},
        {base.filePath("elsewhere"), 0755, true, 0755},
    };
    // Order matters: a folder gets its mode before later entries are made in it, which works
    // because its owner bits still allow writing.
    for (const auto& e : entries)
        makePrivateFolderEntry(e.path, e.before, e.folder);
    // These two folders came into being only as parents of table entries, so they get a known open
    // mode here.
    for (const QString& folder : {data + "/Recordings/2024", data + "/Models"})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // Links inside the data folder to what lies outside it must not open or close the targets.
    ASSERT_TRUE(QFile::link(base.filePath("elsewhere.txt"), data + "/linked.txt"));
    ASSERT_TRUE(QFile::link(base.filePath("elsewhere"), data + "/Models/linked"));

    EXPECT_TRUE(PrivateDataFolder::restrictToOwner(data).isEmpty());

    for (const auto& e : entries)
        EXPECT_EQ(privateFolderModeOf(e.path), e.after) << e.path.toStdString();
    for (const QString& folder : {data + "/Recordings/2024", data + "/Models"})
        EXPECT_EQ(privateFolderModeOf(folder), 0700u) << folder.toStdString();

    // A data folder that does not exist yet is left to be made.
    EXPECT_TRUE(PrivateDataFolder::restrictToOwner(base.filePath("none")).isEmpty());
    EXPECT_FALSE(QFile::exists(base.filePath("none")));
}
