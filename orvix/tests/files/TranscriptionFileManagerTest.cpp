/*
 * Runs the manager against folders and a store on disk in a temporary directory, with the folder
 * chooser, the scheduler's clock, the jitter and folder access replaced by fakes. One fixture
 * builds all of this per test, and the tests set its fields to steer the next call. Saves, syncs
 * and deletions are tasks, so a test waits for each and then compares the files on disk with the
 * paths recorded on the transcripts. Timed work moves only when the test advances the scheduler
 * and lets posted events run. The number of folder accesses held is checked as well, since each
 * operation has to give back what it took.
 */
#include "files/TranscriptionFileManager.h"

#include "AwaitWithin.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "modes/TranscriptionMode.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/BackgroundModelContext.h"
#include "store/ModelContainer.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>

using namespace orvix;
using namespace std::chrono_literals;
using Manager = TranscriptionFileManager;

namespace {

// A file that cannot be opened gives a null string, so a missing export shows up as a failed
// comparison in the test that reads it.
QString readFileManagerFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The order of the members matters: the manager takes references to those above it, so it is
// declared last, built last and destroyed first. Its callbacks capture the fixture and read the
// fields when called, so a test may change chosenFolder or randomJitter after construction.
struct FileManagerFixture {
    test::TempDir root;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings{defaults, cloudStore};
    // The store is a file and not in memory, so that a second container can open the same
    // configuration and show what was saved.
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(root.filePath(QStringLiteral("store.sqlite")))};
    store::BackgroundModelContext background{container};
    FakeStorageFolderAccess access;
    ManualDelayScheduler scheduler;
    int randomJitter = 0;
    std::atomic<int> writersNow = 0;
    std::atomic<int> mostWriters = 0;
    std::atomic<int> plansWritten = 0;
    std::optional<QString> chosenFolder;
    Manager manager{{.settings = settings,
        .container = container,
        .background = background,
        .folderAccess = access,
        .scheduler = scheduler,
        .chooseFolder = [this](const QString&, const QString&) { return chosenFolder; },
        .randomSeconds = [this](int, int) { return randomJitter; },
        .defaultFolder =
            [this] {
                // The folder is made again each time the default is asked for, so the path handed
                // back exists even if a test removed it.
                const QString folder = root.filePath(QStringLiteral("Transcriptions"));
                QDir().mkpath(folder);
                return folder;
            },
        .writePlan =
            [this](const Manager::FileWritePlan& plan) {
                // Counts the plans and the highest number being written at once. The counters are
                // atomic so that they hold when plans are written on several threads.
                ++plansWritten;
                const int now = ++writersNow;
                // Raises the peak without losing a higher value set meanwhile. A failed exchange
                // reloads most: with now at 2 and most at 1, another writer may have stored 3, and
                // then 2 > 3 ends the loop and the 3 stays.
                for (int most = mostWriters; now > most && !mostWriters.compare_exchange_weak(most, now);)
                    ;
                const auto outcome = Manager::executeWritePlan(plan);
                --writersNow;
                return outcome;
            }}};

    QString defaultFolder() const { return root.filePath(QStringLiteral("Transcriptions")); }

    // Inserts and saves in the main context, so the transcript is in the store before the manager
    // is asked for anything. Without a mode name no mode is attached, and such a transcript is
    // exported under Dictation.
    std::shared_ptr<Transcript> addTranscript(const QString& text, const QDateTime& createdAt, const QString& mode = {})
    {
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(text);
        transcript->setCreatedAt(createdAt);
        if (!mode.isEmpty()) {
            auto record = std::make_shared<TranscriptionMode>();
            record->setName(mode);
            transcript->setTranscriptionMode(record);
        }
        container.mainContext().insert(transcript);
        container.mainContext().save();
        return transcript;
    }

    // Waits for the save and gives its result: the path written, or nothing when no file was
    // written.
    std::optional<QString> save(const std::shared_ptr<Transcript>& transcript, bool overwrite)
    {
        return test::awaitWithin(manager.saveTranscriptionFiles(transcript, overwrite));
    }
};

// File names carry this time as 2025-09-15_143022, in whole seconds, and the heading inside the
// file shows it as 2:30 PM.
const QDateTime fileManagerTime(QDate(2025, 9, 15), QTime(14, 30, 22), QTimeZone::utc());

} // namespace

// Nested accesses share one start and one stop of the folder: the count follows every call, but
// the folder is started on the first and stopped when the count comes back to 0.
TEST(TranscriptionFileManagerTest, AccessIsCountedAndTheFolderStartedOnce)
{
    FileManagerFixture f;
    const QString chosen = f.root.filePath(QStringLiteral("Chosen"));
    QDir().mkpath(chosen);
    f.chosenFolder = chosen;
    ASSERT_EQ(f.manager.selectStorageFolder(), chosen);
    EXPECT_EQ(f.settings.value(SettingsKeys::transcriptionStorageFolderPath), chosen);
    // Choosing the folder already holds one access, so the two resolves below bring the count to 2
    // and 3.
    QList<qint64> counts{f.manager.securityScopedAccessCount()};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(f.manager.resolveStorageFolderURL(), chosen);
        counts.append(f.manager.securityScopedAccessCount());
    }
    for (int i = 0; i < 3; ++i) {
        f.manager.stopAccessingStorageFolder();
        counts.append(f.manager.securityScopedAccessCount());
    }
    // One stop more than there were starts: the count stays at 0 and the folder is not stopped a
    // second time.
    f.manager.stopAccessingStorageFolder();
    counts.append(f.manager.securityScopedAccessCount());
    EXPECT_EQ(counts, (QList<qint64>{1, 2, 3, 2, 1, 0, 0}));
    EXPECT_EQ(f.access.starts, QList<QString>{chosen});
    EXPECT_EQ(f.access.stops, QList<QString>{chosen});

    // Another folder releases the first at once, however often it was counted.
    const QString other = f.root.filePath(QStringLiteral("Other"));
    QDir().mkpath(other);
    f.manager.startAccessingStorageFolder(chosen);
    f.manager.startAccessingStorageFolder(chosen);
    EXPECT_TRUE(f.manager.startAccessingStorageFolder(other));
    // The count belongs to the folder in use, so it restarts at 1 instead of going from 2 to 3.
    // The second entry in stops comes from this switch, the first from the count reaching 0
    // earlier.
    EXPECT_EQ(f.manager.securityScopedAccessCount(), 1);
    EXPECT_EQ(f.access.stops, (QList<QString>{chosen, chosen}));

    // A cancelled chooser leaves the stored path alone. That path is still the first folder,
    // because starting access to the other one did not write the setting.
    f.chosenFolder.reset();
    EXPECT_FALSE(f.manager.selectStorageFolder());
    EXPECT_EQ(f.settings.value(SettingsKeys::transcriptionStorageFolderPath), chosen);
}

TEST(TranscriptionFileManagerTest, UnusableFoldersFallBackToTheDefaultAndUpdateTheSettings)
{
    FileManagerFixture f;
    // With nothing chosen the default folder is used and its path is stored, but no access is
    // counted for it.
    EXPECT_EQ(f.manager.resolveStorageFolderURL(), f.defaultFolder());
    EXPECT_EQ(f.settings.value(SettingsKeys::transcriptionStorageFolderPath), f.defaultFolder());
    EXPECT_EQ(f.manager.securityScopedAccessCount(), 0);

    const QString chosen = f.root.filePath(QStringLiteral("Chosen"));
    QDir().mkpath(chosen);
    f.chosenFolder = chosen;
    ASSERT_TRUE(f.manager.selectStorageFolder());
    const auto bookmark = f.settings.value(SettingsKeys::transcriptionStorageFolderBookmark);

    // Refused when next started: the bookmark stays, every access is released.
    f.manager.stopAccessingStorageFolder();
    f.access.refused.insert(chosen);
    EXPECT_EQ(f.manager.resolveStorageFolderURL(), f.defaultFolder());
    EXPECT_EQ(f.manager.securityScopedAccessCount(), 0);
    EXPECT_EQ(f.settings.value(SettingsKeys::transcriptionStorageFolderBookmark), bookmark);
    EXPECT_EQ(f.settings.value(SettingsKeys::transcriptionStorageFolderPath), f.defaultFolder());
    // The refusal is lifted here, because the selections in the loop below have to succeed.
    f.access.refused.clear();

    // Replaced by another folder of the same name, then gone, then unreadable: forgotten.
    int moved = 0;
    // Each case starts from a folder freshly chosen and then spoils one thing before the next
    // resolve. Unlike a refusal, each of these also drops the bookmark.
    for (const auto& damage : {std::function<void()>([&] {
                                   // The old folder lives on elsewhere, so the new one cannot take its inode.
                                   QDir().rename(chosen, chosen + QString::number(++moved));
                                   // The path is the same again but the folder is another one, so
                                   // comparing paths alone would wrongly accept it.
                                   QDir().mkpath(chosen);
                               }),
             std::function<void()>([&] { QDir(chosen).removeRecursively(); }), std::function<void()>([&] {
                 // The folder itself is still there in this case, so only the content of the
                 // bookmark can bring about the fallback.
                 f.settings.setValue(SettingsKeys::transcriptionStorageFolderBookmark, std::optional(QByteArray("{")));
             })}) {
        // The case before may have removed the folder, and it must exist to be chosen again.
        QDir().mkpath(chosen);
        ASSERT_TRUE(f.manager.selectStorageFolder());
        // Gives back the access taken by the selection, so that the resolve after the damage
        // starts with none held.
        f.manager.stopAccessingStorageFolder();
        damage();
        EXPECT_EQ(f.manager.resolveStorageFolderURL(), f.defaultFolder());
        EXPECT_FALSE(f.settings.value(SettingsKeys::transcriptionStorageFolderBookmark));
        EXPECT_EQ(f.settings.value(SettingsKeys::transcriptionStorageFolderPath), f.defaultFolder());
    }
}

TEST(TranscriptionFileManagerTest, SavingWritesOnceUnlessAskedToOverwrite)
{
    FileManagerFixture f;
    auto transcript = f.addTranscript(QStringLiteral("first words"), fileManagerTime, QStringLiteral("Email"));
    // The mode names both the subfolder and the end of the file name, with the time of creation
    // between them.
    const QString expected = f.defaultFolder() + QStringLiteral("/Email/2025-09-15_143022_Email.md");

    EXPECT_EQ(f.save(transcript, false), expected);
    EXPECT_EQ(transcript->localFilePath(), expected);
    // The whole file is compared, including the en dash in the title, the narrow no-break space
    // before PM and the empty line at the end.
    EXPECT_EQ(readFileManagerFile(expected),
        QStringLiteral(
            "# Email \u2013 Sep 15, 2025, 2:30\u202FPM\n\n#Email\n\n## Original Transcription\n\nfirst words\n\n"));
    EXPECT_EQ(f.manager.securityScopedAccessCount(), 0);

    // The file exists by now, so a save without overwrite returns nothing and leaves the first
    // words in it. With overwrite the same path is used again, not a second name.
    transcript->setText(QStringLiteral("second words"));
    EXPECT_FALSE(f.save(transcript, false));
    EXPECT_TRUE(readFileManagerFile(expected).contains(QStringLiteral("first words")));
    EXPECT_EQ(f.save(transcript, true), expected);
    EXPECT_TRUE(readFileManagerFile(expected).contains(QStringLiteral("second words")));

    // The recorded path is in the file, not only in memory.
    store::ModelContainer reopened(AppSchema6::versioned(), f.container.configuration());
    EXPECT_EQ(reopened.mainContext().fetch<Transcript>().front()->localFilePath(), expected);

    // With storage switched off even a save that asks to overwrite writes nothing.
    f.settings.setValue(SettingsKeys::transcriptionStorageEnabled, false);
    EXPECT_FALSE(f.save(transcript, true));
}

// Each edit starts the wait afresh. On the scheduler's clock the edits come at 0, 100 and 200 ms;
// at 300 ms there is still no file, and the last advance reaches 600 ms, 400 ms after the last
// edit.
TEST(TranscriptionFileManagerTest, ThreeEditsMakeOneExportAfterTheLastHasSettled)
{
    FileManagerFixture f;
    auto transcript = f.addTranscript(QStringLiteral("draft"), fileManagerTime);
    const QString path = f.defaultFolder() + QStringLiteral("/Dictation/2025-09-15_143022_Dictation.md");
    for (const char* text : {"one", "two", "three"}) {
        transcript->setText(QString::fromUtf8(text));
        f.manager.scheduleEditedTranscriptSync(transcript);
        f.scheduler.advance(100ms);
        // Lets work queued by the edit or the advance run before the next edit, so that an export
        // made too early would be seen.
        test::handlePostedEvents();
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(f.manager.hasPendingEditedTranscriptSync(transcript->id()));
    f.scheduler.advance(300ms);
    // Advancing the clock only releases the export, which still has to write and record its path,
    // so the test waits until it is no longer pending.
    ASSERT_TRUE(test::waitUntil([&] { return !f.manager.hasPendingEditedTranscriptSync(transcript->id()); }));
    EXPECT_EQ(f.plansWritten.load(), 1);
    EXPECT_TRUE(readFileManagerFile(path).contains(QStringLiteral("three")));
    EXPECT_EQ(transcript->localFilePath(), path);
}

// Spaces around the value and its case are ignored, so " OFF \n" counts as off. Words that are not
// recognised, such as "no", and an empty value leave the export on.
TEST(TranscriptionFileManagerTest, TheEnvironmentSwitchesEditExportOff)
{
    struct Case {
        std::optional<QByteArray> value;
        bool enabled;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{QByteArray(" OFF \n"), false}, Case{QByteArray("0"), false},
             Case{QByteArray("False"), false}, Case{QByteArray("no"), true}, Case{QByteArray(""), true}}) {
        // Unset and empty are different states of the environment, so the case without a value has
        // to remove the variable.
        if (c.value)
            qputenv("ORVIX_TRANSCRIPT_EDIT_EXPORT_SYNC", *c.value);
        else
            qunsetenv("ORVIX_TRANSCRIPT_EDIT_EXPORT_SYNC");
        EXPECT_EQ(Manager::isTranscriptEditExportSyncEnabled(), c.enabled) << c.value.value_or("(unset)").constData();
    }
    FileManagerFixture f;
    auto transcript = f.addTranscript(QStringLiteral("draft"), fileManagerTime);
    // Set after the manager was built, which shows that the variable is read when an edit is
    // scheduled.
    qputenv("ORVIX_TRANSCRIPT_EDIT_EXPORT_SYNC", "off");
    f.manager.scheduleEditedTranscriptSync(transcript);
    EXPECT_FALSE(f.manager.hasPendingEditedTranscriptSync(transcript->id()));
    // The environment belongs to the whole process, so a value left behind would switch the export
    // off for tests that run later.
    qunsetenv("ORVIX_TRANSCRIPT_EDIT_EXPORT_SYNC");
}

// A file is removed only if it lies inside the storage folder once links and .. are resolved, and
// has the name and extension of an export. Each case that must survive breaks one of these
// conditions.
TEST(TranscriptionFileManagerTest, DeletionRemovesOnlyOurFilesInsideTheStorageFolder)
{
    FileManagerFixture f;
    const QString storage = f.defaultFolder();
    QDir().mkpath(storage + QStringLiteral("/Dictation"));
    // This path begins with the storage folder's own path, so a plain comparison of prefixes would
    // take the sibling for a part of it.
    const QString sibling = f.root.filePath(QStringLiteral("Transcriptions-old"));
    QDir().mkpath(sibling);
    // Creates the file and returns its path, so the table of cases below makes its files while it
    // is built.
    auto place = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
        return path;
    };
    // The name is a valid export name, so only the location can protect this file. It is also the
    // target of the link made below.
    const QString outsideTarget = place(f.root.filePath(QStringLiteral("2025-09-15_143022_Dictation.md")));
    const QString link = storage + QStringLiteral("/2025-09-15_143022_Linked.md");
    QFile::link(outsideTarget, link);
    struct Case {
        const char* name;
        QString path;
        bool removed;
    };
    const Case cases[] = {
        {"our file", place(storage + QStringLiteral("/Dictation/2025-09-15_143022_Dictation.md")), true},
        {"outside the folder", outsideTarget, false},
        {"a link pointing out", link, false},
        {"another extension", place(storage + QStringLiteral("/2025-09-15_143022_Dictation.wav")), false},
        {"another name", place(storage + QStringLiteral("/notes.md")), false},
        {"a sibling folder", place(sibling + QStringLiteral("/2025-09-15_143022_Dictation.md")), false},
        {"through ..", place(storage + QStringLiteral("/../2025-09-15_143022_Other.md")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transcript is in no store: deletion needs only the path recorded on it.
        auto transcript = std::make_shared<Transcript>();
        transcript->setLocalFilePath(c.path);
        test::awaitWithin(f.manager.deleteTranscriptionFile(transcript));
        // exists() follows a link and is false for one whose target is gone, so isSymLink() is
        // asked too. The link counts as removed only when it is itself gone.
        EXPECT_EQ(!QFileInfo(c.path).exists() && !QFileInfo(c.path).isSymLink(), c.removed);
        // Deleting the file does not clear the path on the transcript, whether or not a file was
        // removed.
        EXPECT_EQ(transcript->localFilePath(), c.path);
    }
    EXPECT_TRUE(QFile::exists(outsideTarget));
    EXPECT_EQ(f.manager.securityScopedAccessCount(), 0);
}

TEST(TranscriptionFileManagerTest, SyncWritesEveryMissingFileInBatchesWithBoundedWriters)
{
    FileManagerFixture f;
    QList<std::shared_ptr<Transcript>> transcripts;
    // One second between transcripts gives each its own file name, from 143022 to 143221, so no
    // names clash here.
    for (int i = 0; i < 120; ++i)
        transcripts.append(
            f.addTranscript(QStringLiteral("text %1").arg(i), fileManagerTime.addSecs(i), QStringLiteral("Mode")));
    QSignalSpy completed(&f.manager, &Manager::syncCompleted);
    test::awaitWithin(f.manager.syncAllTranscriptionFiles());
    ASSERT_EQ(completed.size(), 1);
    // The first value is the number of files written: 120 in this run, and 1 in the run after a
    // file was deleted.
    EXPECT_EQ(completed.front(), (QList<QVariant>{120, 0, 0}));
    // An upper bound only, as the writers may overlap less than they are allowed to.
    EXPECT_LE(f.mostWriters.load(), Manager::maxConcurrentSyncWriteTasks);
    EXPECT_EQ(QDir(f.defaultFolder() + QStringLiteral("/Mode")).entryList(QDir::Files).size(), 120);
    // The main context sees the paths the background run recorded.
    for (const auto& transcript : transcripts)
        EXPECT_TRUE(transcript->localFilePath() && QFile::exists(*transcript->localFilePath()));

    // Up to date: nothing written. A deleted file is written again.
    QFile::remove(*transcripts[7]->localFilePath());
    test::awaitWithin(f.manager.syncAllTranscriptionFiles());
    EXPECT_EQ(completed.back(), (QList<QVariant>{1, 0, 0}));
    EXPECT_EQ(f.manager.securityScopedAccessCount(), 0);
}

TEST(TranscriptionFileManagerTest, SyncGivesTranscriptsOfOneSecondAFileEach)
{
    FileManagerFixture f;
    // Made within one second in one mode: the same date and mode in every name.
    auto first = f.addTranscript(QStringLiteral("first"), fileManagerTime, QStringLiteral("Mode"));
    // The name has whole seconds, so .000, .400 and .800 all give 143022 and the manager has to
    // tell the three files apart in another way.
    auto second = f.addTranscript(QStringLiteral("second"), fileManagerTime.addMSecs(400), QStringLiteral("Mode"));
    auto third = f.addTranscript(QStringLiteral("third"), fileManagerTime.addMSecs(800), QStringLiteral("Mode"));
    test::awaitWithin(f.manager.syncAllTranscriptionFiles());
    QSet<QString> paths;
    for (const auto& [transcript, text] : {std::pair{first, "first"}, {second, "second"}, {third, "third"}}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(transcript->localFilePath());
        paths.insert(*transcript->localFilePath());
        // Each file must end with its own transcript's text, which fails if two transcripts were
        // written to one file.
        EXPECT_TRUE(readFileManagerFile(*transcript->localFilePath())
                        .endsWith(QString::fromUtf8(text) + QStringLiteral("\n\n")));
    }
    // Equal paths would collapse in the set, so 3 means that no two transcripts share one.
    EXPECT_EQ(paths.size(), 3);
    EXPECT_EQ(QDir(f.defaultFolder() + QStringLiteral("/Mode")).entryList(QDir::Files).size(), 3);

    // Removing one transcript's file leaves the others'.
    test::awaitWithin(f.manager.deleteTranscriptionFile(first));
    EXPECT_TRUE(readFileManagerFile(*second->localFilePath()).endsWith(QStringLiteral("second\n\n")));
    EXPECT_TRUE(readFileManagerFile(*third->localFilePath()).endsWith(QStringLiteral("third\n\n")));
}

TEST(TranscriptionFileManagerTest, VerificationClearsOnlyPathsWhoseFilesAreGone)
{
    FileManagerFixture f;
    auto kept = f.addTranscript(QStringLiteral("kept"), fileManagerTime);
    auto lost = f.addTranscript(QStringLiteral("lost"), fileManagerTime.addSecs(1));
    auto outside = f.addTranscript(QStringLiteral("outside"), fileManagerTime.addSecs(2));
    auto none = f.addTranscript(QStringLiteral("none"), fileManagerTime.addSecs(3));
    ASSERT_TRUE(f.save(kept, false));
    ASSERT_TRUE(f.save(lost, false));
    // Outside the storage folder but present on disk: a path is cleared because its file is gone,
    // not because of where it points.
    const QString elsewhere = f.root.filePath(QStringLiteral("elsewhere.md"));
    QFile file(elsewhere);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    outside->setLocalFilePath(elsewhere);
    // Puts the changed path into the store, where a context other than the main one can read it.
    f.container.mainContext().save();
    // Only the file goes. The transcript keeps its path until the verification clears it.
    QFile::remove(*lost->localFilePath());

    test::awaitWithin(f.manager.verifyFileIntegrity());
    EXPECT_TRUE(kept->localFilePath());
    EXPECT_FALSE(lost->localFilePath());
    EXPECT_EQ(outside->localFilePath(), elsewhere);
    EXPECT_FALSE(none->localFilePath());
    EXPECT_EQ(f.manager.securityScopedAccessCount(), 0);
}

TEST(TranscriptionFileManagerTest, PeriodicSyncRunsAtOnceThenAfterItsPause)
{
    FileManagerFixture f;
    // A jitter of -30 on a pause of 900 seconds gives 870, so 869 seconds bring no second run and
    // one more does.
    f.randomJitter = -30;
    f.addTranscript(QStringLiteral("one"), fileManagerTime);
    QSignalSpy completed(&f.manager, &Manager::syncCompleted);
    f.manager.startPeriodicSync();
    // A second start while running adds nothing: one run completes and one pause is pending.
    f.manager.startPeriodicSync();
    // The signal can arrive before the pause is registered with the scheduler, so both are
    // awaited. Advancing too early would miss the pause.
    ASSERT_TRUE(test::waitUntil([&] { return completed.size() == 1 && f.scheduler.pendingCount() == 1; }));

    f.scheduler.advance(869s);
    test::handlePostedEvents();
    EXPECT_EQ(completed.size(), 1);
    f.scheduler.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return completed.size() == 2 && f.scheduler.pendingCount() == 1; }));

    f.manager.stopPeriodicSync();
    test::handlePostedEvents();
    // Well past the 870 seconds of the pause, so a loop still alive after the stop would have run
    // again.
    f.scheduler.advance(1000s);
    test::handlePostedEvents();
    EXPECT_EQ(completed.size(), 2);
    EXPECT_FALSE(f.manager.isPeriodicSyncStarted());

    // Started again, it runs at once.
    f.manager.startPeriodicSync();
    ASSERT_TRUE(test::waitUntil([&] { return completed.size() == 3; }));
    f.manager.stopPeriodicSync();
}

// Each pause registers a handler that a stop can use to end it early. If finished pauses left
// theirs behind, the count would grow by one with every run.
TEST(TranscriptionFileManagerTest, PausesOfThePeriodicSyncLeaveNoCancelHandlersBehind)
{
    FileManagerFixture f;
    f.randomJitter = 0;
    QSignalSpy completed(&f.manager, &Manager::syncCompleted);
    f.manager.startPeriodicSync();
    for (int run = 1; run <= 40; ++run) {
        ASSERT_TRUE(test::waitUntil([&] { return completed.size() == run && f.scheduler.pendingCount() == 1; }));
        // Only the pause in progress can be cut short by a stop.
        EXPECT_EQ(f.manager.periodicSyncCancelHandlerCount(), 1) << "pause " << run;
        // Without jitter the pause is exactly 900 seconds, so this starts the next run.
        f.scheduler.advance(900s);
    }
    f.manager.stopPeriodicSync();
}
