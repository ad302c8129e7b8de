/*
 * Checks where a recording's separate microphone and system tracks live on disk, how a path is
 * recognised as one of them, and what is deleted along with them. The layout test uses made-up
 * paths and touches no disk, while the others build small trees in a temporary folder through
 * touch(). Two layouts are covered: a .stems folder beside the recording, and legacy files that
 * carry .mic or .system before their extension.
 */
#include "capture/RecordingStemFiles.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::RecordingStemFiles;

namespace {
// Creates the missing parent folders first, since QFile does not, and leaves a four-byte file that
// the destructor closes. The ASSERT returns from this helper alone, so after a failure the calling
// test runs on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
}
} // namespace

TEST(RecordingStemFilesTest, LayoutOfStemsBesideARecording)
{
    const QString recording = QStringLiteral("/r/Recording_2025-01-31_09-15-00.wav");
    EXPECT_EQ(directoryPath(recording), QStringLiteral("/r/Recording_2025-01-31_09-15-00.stems"));
    EXPECT_EQ(path(recording, RecordingStemKind::microphone),
        QStringLiteral("/r/Recording_2025-01-31_09-15-00.stems/mic.wav"));
    EXPECT_EQ(paths(recording).value(RecordingStemKind::system),
        QStringLiteral("/r/Recording_2025-01-31_09-15-00.stems/system.wav"));
    EXPECT_EQ(legacyPaths(recording).value(RecordingStemKind::microphone),
        QStringLiteral("/r/Recording_2025-01-31_09-15-00.mic.wav"));
    // Just the last extension is replaced, so a dot inside the name survives.
    EXPECT_EQ(directoryPath(QStringLiteral("/r/a.b.wav")), QStringLiteral("/r/a.b.stems"));
    // The raw value is the short word used in the file names; an unknown word gives nullopt, not a
    // default kind.
    EXPECT_EQ(RecordingStemKind::fromRawValue(u"mic"), RecordingStemKind::microphone);
    EXPECT_EQ(RecordingStemKind::fromRawValue(u"microphone"), std::nullopt);

    // A trailing separator names the same item ("/d/a.stems/" is the stems folder).
    const struct {
        // The text of the path decides, as none of these files exist. Whatever lies in a .stems
        // folder counts, even notes.txt, but the case must match. In the legacy layout the kind
        // must be followed by an extension, so a.mic is no stem.
        const char* path;
        bool isStem;
    } cases[] = {
        {"/r/a.stems/mic.wav", true},
        {"/r/a.stems/notes.txt", true},
        {"/r/a.stems", false},
        {"/r/a.mic.wav", true},
        {"/r/a.system.flac", true},
        {"/r/a.mic", false},
        {"/r/a.wav", false},
        {"/r/a.STEMS/mic.wav", false},
        {"/d/a.stems/", false},
        {"/d/a.stems//", false},
        {"/d/a.stems/mic.wav/", true},
        {"/d/a.mic.wav/", true},
        {"/d/a.wav/", false},
        {"a.stems/", false},
        {"a.stems/mic.wav", true},
        {"/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isStemPath(QString::fromLatin1(c.path)), c.isStem) << c.path;
}

TEST(RecordingStemFilesTest, ExistingPathPrefersTheStemsFolder)
{
    test::TempDir dir;
    const QString recording = dir.filePath(QStringLiteral("take.wav"));
    EXPECT_EQ(existingPath(recording, RecordingStemKind::microphone), std::nullopt);
    // With the legacy file alone on disk it is the answer; once the folder's file exists too, the
    // folder wins although the legacy file is still there.
    touch(legacyPath(recording, RecordingStemKind::microphone));
    EXPECT_EQ(
        existingPath(recording, RecordingStemKind::microphone), legacyPath(recording, RecordingStemKind::microphone));
    touch(path(recording, RecordingStemKind::microphone));
    EXPECT_EQ(existingPath(recording, RecordingStemKind::microphone), path(recording, RecordingStemKind::microphone));
    EXPECT_EQ(existingPath(recording, RecordingStemKind::system), std::nullopt);
}

TEST(RecordingStemFilesTest, RemoveSidecarsCountsStemsItRemoved)
{
    test::TempDir dir;
    const QString recording = dir.filePath(QStringLiteral("take.wav"));
    touch(recording);
    EXPECT_EQ(removeSidecars(recording), 0);

    // A file that is no known stem adds nothing to the count, yet the folder goes with it, so a
    // count of 0 does not mean that nothing was deleted.
    touch(QDir(directoryPath(recording)).filePath(QStringLiteral("unrelated.txt")));
    EXPECT_EQ(removeSidecars(recording), 0);
    EXPECT_FALSE(QFileInfo::exists(directoryPath(recording)));

    for (const QString& p : paths(recording))
        touch(p);
    for (const QString& p : legacyPaths(recording))
        touch(p);
    // Two kinds in two layouts make four files; the folder itself is not counted.
    EXPECT_EQ(removeSidecars(recording), 4);
    EXPECT_TRUE(existingSidecars(recording).isEmpty());

    touch(directoryPath(recording)); // a plain file named like the folder
    EXPECT_EQ(removeSidecars(recording), 1);
    EXPECT_TRUE(QFileInfo::exists(recording));
}

TEST(RecordingStemFilesTest, SymbolicLinksAreRemovedNotFollowed)
{
    test::TempDir dir;
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    touch(QDir(elsewhere).filePath(QStringLiteral("mic.wav")));
    const QString recording = dir.filePath(QStringLiteral("rec/take.wav"));
    touch(recording);
    // The recording is written first because its folder must exist before a link can be placed in
    // it.
    ASSERT_TRUE(QFile::link(elsewhere, directoryPath(recording)));
    // The link counts as one removal, and the file behind it must survive.
    EXPECT_EQ(removeSidecars(recording), 1);
    EXPECT_TRUE(QFileInfo::exists(QDir(elsewhere).filePath(QStringLiteral("mic.wav"))));
}

TEST(RecordingStemFilesTest, ContainmentResolvesDotsAndLinks)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("Recordings"));
    const QString outside = dir.filePath(QStringLiteral("Documents"));
    touch(QDir(root).filePath(QStringLiteral("a.wav")));
    touch(QDir(outside).filePath(QStringLiteral("thesis.doc")));
    ASSERT_TRUE(QFile::link(outside, QDir(root).filePath(QStringLiteral("docs"))));
    ASSERT_TRUE(QFile::link(
        QDir(outside).filePath(QStringLiteral("thesis.doc")), QDir(root).filePath(QStringLiteral("link.wav"))));
    const StorageContainment storage({root});
    // Links in the folders leading to a file are resolved, but a link in last place is judged by
    // where it lies: link.wav is inside, docs/thesis.doc is not. A missing file in the root still
    // counts as inside, while the root itself does not.
    const struct {
        QString path;
        bool inside;
    } cases[] = {
        {root + QStringLiteral("/a.wav"), true},
        {root + QStringLiteral("/missing.wav"), true},
        {root + QStringLiteral("/link.wav"), true}, // the link itself is what goes
        {root, false},
        {root + QStringLiteral("/../Documents/thesis.doc"), false},
        {root + QStringLiteral("/docs/thesis.doc"), false},
        {outside + QStringLiteral("/thesis.doc"), false},
        {QStringLiteral("/nonexistent/dir/a.wav"), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storage.contains(c.path), c.inside) << c.path.toStdString();
}
