/*
 * Checks the export settings sheet: its folder preview, the staged file type, the choice of
 * destination and the manual export. The model works on real Settings and a real
 * TranscriptionFileManager, while the folder dialog, folder access, delays and URL opening are
 * replaced by objects the fixture owns. A test sets the fixture's state first, drives the model as
 * the sheet would, then compares the model's texts with the stored settings.
 */
#include "settings/ExportSettingsModel.h"

#include "AwaitWithin.h"
#include "StorageFolderAccess.h"
#include "TestSupport.h"
#include "UrlOpener.h"
#include "dictation/DelayScheduler.h"
#include "files/TranscriptionFileManager.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/BackgroundModelContext.h"
#include "store/ModelContainer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// Records each URL and reports success, so no file browser starts during a test.
class ExportTestUrlOpener final : public UrlOpener {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

// The sheet over a real file manager on a temporary store and folder, with its folder question answered here.
struct ExportFixture {
    // Declared first and therefore destroyed last: the store file and the export folders live
    // inside it, and the container and file manager must be gone before it is removed.
    test::TempDir root;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings{defaults, cloudStore};
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(root.filePath(QStringLiteral("store.sqlite")))};
    store::BackgroundModelContext background{container};
    FakeStorageFolderAccess access;
    ManualDelayScheduler scheduler;
    // The answer the folder dialog will give. The lambda below reads it at call time, so a test
    // can change it between two calls to chooseFolder(); while it is unset, the dialog answers
    // with no folder.
    std::optional<QString> chosenFolder;
    TranscriptionFileManager files{{.settings = settings,
        .container = container,
        .background = background,
        .folderAccess = access,
        .scheduler = scheduler,
        .chooseFolder = [this](const QString&, const QString&) { return chosenFolder; },
        .defaultFolder =
            [this] {
                // The folder is created when the file manager asks for it, not when the fixture is
                // built. mkpath also succeeds if the folder already exists, so repeated calls are
                // harmless.
                const QString folder = root.filePath(QStringLiteral("Transcriptions"));
                QDir().mkpath(folder);
                return folder;
            }}};
    ExportTestUrlOpener opener;
    ToastManager toasts;
    ExportSettingsModel model{{.settings = settings, .urlOpener = opener, .toasts = toasts}};

    // The file manager is not among the model's constructor arguments, so it has to be handed over
    // before a test touches the destination or the export.
    ExportFixture() { model.setFileManager(&files); }
};

} // namespace

TEST(ExportSettingsModelTest, PreviewFollowsTheSwitchesAndTheStagedFileType)
{
    // previewText depends on its three arguments alone, so no fixture is needed. Grouping adds a
    // Dictation level and indents the file by two more spaces; splitting replaces the one file
    // with an _original and an _enhanced one, and the format sets the extension.
    const struct {
        TranscriptionOutputFormat format;
        bool group;
        bool split;
        QString preview;
    } cases[] = {
        {TranscriptionOutputFormat::markdown, false, false, "📁 My Transcripts/\n  📄 2025-09-15_143022_Dictation.md\n"},
        {TranscriptionOutputFormat::markdown, true, false,
            "📁 My Transcripts/\n  📁 Dictation/\n    📄 2025-09-15_143022_Dictation.md\n"},
        {TranscriptionOutputFormat::plaintext, false, true,
            "📁 My Transcripts/\n  📄 2025-09-15_143022_Dictation_original.txt\n"
            "  📄 2025-09-15_143022_Dictation_enhanced.txt\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportSettingsModel::previewText(c.format, c.group, c.split), c.preview);
}

TEST(ExportSettingsModelTest, TheFileTypeIsStagedUntilSaveWhileSwitchesWriteAtOnce)
{
    ExportFixture f;
    // Stored with a capital M on purpose: the model reports "markdown", while the stored text
    // keeps its spelling until save() writes it.
    f.settings.setValue(SettingsKeys::transcriptionOutputFormat, QStringLiteral("Markdown"));
    f.model.open();
    EXPECT_EQ(f.model.outputFormat(), "markdown") << "anything but \"plaintext\" opens on Markdown";

    f.model.stageOutputFormat(QStringLiteral("plaintext"));
    f.model.setSplitFiles(true);
    // The preview already uses the staged plaintext type, though the setting still says Markdown.
    EXPECT_TRUE(f.model.previewText().contains("_original.txt"));
    EXPECT_TRUE(f.settings.value(SettingsKeys::transcriptionSplitFiles));
    EXPECT_EQ(f.settings.value(SettingsKeys::transcriptionOutputFormat), "Markdown") << "not before Save";
    // open() reads the format from the settings again, which is what discards a staged value.
    f.model.open(); // cancelled and shown again
    EXPECT_EQ(f.model.outputFormat(), "markdown");

    f.model.stageOutputFormat(QStringLiteral("plaintext"));
    f.model.save();
    EXPECT_EQ(f.settings.value(SettingsKeys::transcriptionOutputFormat), "plaintext");
}

TEST(ExportSettingsModelTest, DestinationFollowsTheChosenFolderAndAnUnwritableOneIsRefused)
{
    ExportFixture f;
    EXPECT_EQ(f.model.destinationText(),
        "No folder selected. Orvix will use its default export folder in the application data folder.");

    const QString notes = f.root.filePath(QStringLiteral("Notes"));
    QDir().mkpath(notes);
    f.chosenFolder = notes;
    f.model.chooseFolder();
    EXPECT_EQ(f.model.destinationText(), notes);

    const QString locked = f.root.filePath(QStringLiteral("Locked"));
    QDir().mkpath(locked);
    // Read and execute without write lets the folder be listed but not written to.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Some users, such as root, can write in spite of the permission bits, and the refusal could
    // not be provoked for them.
    if (QFileInfo(locked).isWritable())
        GTEST_SKIP() << "running as a user every folder is writable to";
    f.chosenFolder = locked;
    f.model.chooseFolder();
    EXPECT_EQ(f.settings.value(SettingsKeys::transcriptionStorageFolderPath), notes) << "the old folder kept";
    EXPECT_EQ(f.model.destinationText(), notes);
    EXPECT_EQ(f.toasts.message(), "Orvix can't write to this folder.");
    // Gives write permission back so that the temporary folder can be cleaned up.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(ExportSettingsModelTest, OpenFolderShowsTheFolderAndExportNowRunsOnce)
{
    ExportFixture f;
    // With no folder chosen, opening falls back to the default folder. That also changes the
    // destination text from "No folder selected..." to the default location checked below.
    f.model.openFolder();
    ASSERT_EQ(f.opener.opened.size(), 1);
    EXPECT_EQ(f.opener.opened[0], QUrl::fromLocalFile(f.root.filePath(QStringLiteral("Transcriptions"))));
    EXPECT_EQ(f.model.destinationText(), "Default location (application data folder)");

    // The spy is connected before the export starts, so an early finish is not missed.
    QSignalSpy finished(&f.model, &ExportSettingsModel::exportFinished);
    f.model.runExportNow();
    f.model.runExportNow();
    EXPECT_TRUE(f.model.isRunningExportNow());
    ASSERT_TRUE(test::waitForSignal(finished));
    EXPECT_FALSE(f.model.isRunningExportNow());
    // Delivers what is still queued, so a second exportFinished would be counted before the size
    // is checked.
    test::handlePostedEvents();
    EXPECT_EQ(finished.size(), 1) << "the second press started nothing";
}
