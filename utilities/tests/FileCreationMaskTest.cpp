/*
 * Checks that files this process creates are closed to group and others, while a program it starts
 * gets the earlier mask back. A shell script reports its own mask and its argument through a file,
 * which the test waits for and reads.
 */
#include "FileCreationMask.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvix;

namespace {

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(FileCreationMask, OurFilesArePrivateAndStartedProgramsGetTheStartingMaskAndTheirArgumentsAsGiven)
{
    // Sets a known starting mask and keeps the old one, which the last line puts back.
    const mode_t before = ::umask(022);
    restrictFileCreationMask();
    // A second call keeps the mask the process really started with.
    restrictFileCreationMask();
    EXPECT_EQ(startingFileCreationMask(), mode_t(022));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile own(folder.filePath(QStringLiteral("own")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    EXPECT_EQ(QFileInfo(own).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});

    const QString report = folder.filePath(QStringLiteral("report"));
    const QString awkward = QStringLiteral("it's \"quoted\"; $HOME `id` *");
    // After the script, sh becomes $0, awkward $1 and report $2. Writing to a .part file and
    // renaming it means the report is complete once it exists.
    ASSERT_TRUE(startDetachedWithStartingMask(QStringLiteral("sh"),
        {QStringLiteral("-c"),
            QStringLiteral("printf '%s\\n' \"$(umask)\" \"$1\" > \"$2.part\" && mv \"$2.part\" \"$2\""),
            QStringLiteral("sh"), awkward, report}));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(report); }));
    EXPECT_EQ(linesOf(report), (QStringList{QStringLiteral("0022"), awkward}));

    ::umask(before);
}
