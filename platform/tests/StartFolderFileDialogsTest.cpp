// The folder a file question starts in: the last one used for its purpose while it exists, else the home (the
// Documents folder for an export, where there is one), never the working folder; and what an answer leaves for
// the next question of the same purpose, and of the others.
#include "StartFolderFileDialogs.h"

#include "AwaitWithin.h"
#include "TestSupport.h"
#include "settings/defaults/UserDefaults.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::awaitWithin;
using Purpose = FileDialogs::Purpose;

namespace {

struct StartFolderFixture {
    test::TempDir root;
    QString home = root.filePath(QStringLiteral("home"));
    QString documents = root.filePath(QStringLiteral("home/Documents"));
    QString music = root.filePath(QStringLiteral("home/Music"));
    InMemoryUserDefaults defaults;
    FakeFileDialogs answers;
    StartFolderFileDialogs dialogs{answers, defaults, {.home = home, .documents = documents}};

    StartFolderFixture()
    {
        QDir().mkpath(home);
        QDir().mkpath(music);
    }
};

} // namespace

TEST(StartFolderFileDialogs, StartsInTheLastFolderOfThePurposeElseTheHomeOrDocumentsForExports)
{
    const struct {
        const char* name;
        Purpose purpose;
        bool documentsExists;
        // "music", "gone" or nothing remembered for the purpose.
        const char* remembered;
        const char* expected; // "home", "documents" or "music"
    } cases[] = {
        {"an export with Documents", Purpose::exportFile, true, nullptr, "documents"},
        {"an export without Documents", Purpose::exportFile, false, nullptr, "home"},
        {"files to open, Documents or not", Purpose::openFiles, true, nullptr, "home"},
        {"a storage folder", Purpose::storageFolder, true, nullptr, "home"},
        {"an export's remembered folder", Purpose::exportFile, true, "music", "music"},
        {"a remembered folder since removed", Purpose::openFiles, true, "gone", "home"},
        {"a remembered folder since removed, for an export", Purpose::exportFile, true, "gone", "documents"},
        {"a remembered relative path", Purpose::modelFolder, false, "relative", "home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartFolderFixture f;
        if (c.documentsExists) {
            ASSERT_TRUE(QDir().mkpath(f.documents));
        }
        if (c.remembered) {
            const QString remembered = QLatin1String(c.remembered) == QLatin1String("music") ? f.music
                : QLatin1String(c.remembered) == QLatin1String("gone")                       ? f.root.filePath("gone")
                                                                                             : QStringLiteral("Music");
            f.defaults.setObject(StartFolderFileDialogs::folderKey(c.purpose), remembered);
        }
        const QString expected = QLatin1String(c.expected) == QLatin1String("home") ? f.home
            : QLatin1String(c.expected) == QLatin1String("documents")               ? f.documents
                                                                                    : f.music;
        EXPECT_EQ(f.dialogs.startFolder(c.purpose), expected);

        // Each kind of question is given that folder when it names none.
        awaitWithin(f.dialogs.saveFile({.purpose = c.purpose}));
        awaitWithin(f.dialogs.chooseFolder({.purpose = c.purpose}));
        awaitWithin(f.dialogs.chooseFiles({.purpose = c.purpose}));
        ASSERT_EQ(f.answers.saveRequests.size(), 1);
        EXPECT_EQ(f.answers.saveRequests.at(0).folder, expected);
        EXPECT_EQ(f.answers.folderRequests.at(0).folder, expected);
        EXPECT_EQ(f.answers.filesRequests.at(0).folder, expected);
        EXPECT_NE(expected, QDir::currentPath());
    }
}

TEST(StartFolderFileDialogs, AnAnswerIsRememberedForItsPurposeAloneAndACancelLeavesItAsItWas)
{
    StartFolderFixture f;
    ASSERT_TRUE(QDir().mkpath(f.documents));
    const QString exports = f.root.filePath(QStringLiteral("exports"));
    const QString audio = f.root.filePath(QStringLiteral("audio"));
    ASSERT_TRUE(QDir().mkpath(exports) && QDir().mkpath(audio));

    // A file saved: its folder. Files opened: the first one's folder. A folder chosen: that folder.
    f.answers.savePath = exports + QStringLiteral("/Standup.srt");
    EXPECT_EQ(awaitWithin(f.dialogs.saveFile({.purpose = Purpose::exportFile})), f.answers.savePath);
    f.answers.files = {audio + QStringLiteral("/a.wav"), f.music + QStringLiteral("/b.wav")};
    EXPECT_EQ(awaitWithin(f.dialogs.chooseFiles({.purpose = Purpose::openFiles})), f.answers.files);
    f.answers.folder = f.music;
    EXPECT_EQ(awaitWithin(f.dialogs.chooseFolder({.purpose = Purpose::storageFolder})), f.music);
    EXPECT_EQ(f.dialogs.startFolder(Purpose::exportFile), exports);
    EXPECT_EQ(f.dialogs.startFolder(Purpose::openFiles), audio);
    EXPECT_EQ(f.dialogs.startFolder(Purpose::storageFolder), f.music);
    EXPECT_EQ(f.dialogs.startFolder(Purpose::modelFolder), f.home) << "another purpose keeps its own start";

    // Cancelled questions remember nothing; a question naming its own folder keeps it.
    f.answers.savePath.reset();
    f.answers.files.clear();
    f.answers.folder.reset();
    EXPECT_EQ(awaitWithin(f.dialogs.saveFile({.folder = f.home, .purpose = Purpose::exportFile})), std::nullopt);
    EXPECT_EQ(f.answers.saveRequests.last().folder, f.home);
    EXPECT_TRUE(awaitWithin(f.dialogs.chooseFiles({.purpose = Purpose::openFiles})).isEmpty());
    EXPECT_EQ(f.dialogs.startFolder(Purpose::exportFile), exports);
    EXPECT_EQ(f.dialogs.startFolder(Purpose::openFiles), audio);

    // Kept in the user defaults, so a later launch starts there too.
    StartFolderFileDialogs relaunched(f.answers, f.defaults, {.home = f.home, .documents = f.documents});
    EXPECT_EQ(relaunched.startFolder(Purpose::exportFile), exports);
}
