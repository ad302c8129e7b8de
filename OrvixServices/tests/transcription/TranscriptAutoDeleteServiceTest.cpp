/*
 * Exercises the cleanup that removes recordings and transcripts older than a cutoff together with
 * their audio files. The first group of tests runs the service over an in-memory store that holds
 * deletions back until save(), so batch sizes and a failing save can be observed; the second group
 * repeats the cleanup over a store file on disk. Both work in a temporary folder whose Recordings
 * subfolder is the one place the service is told it may delete from. Results are compared as three
 * numbers: recordings, transcripts and files removed.
 */
#include "transcription/TranscriptAutoDeleteService.h"
#include "DefaultSettings.h"

#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace orvix;

namespace {

// A fixed UTC moment keeps the tests independent of the clock and the local time zone. Record
// dates are set relative to it.
const QDateTime cutoff = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

struct StoredTranscript {
    QUuid id;
    QDateTime createdAt;
    // No value marks an orphan, which the cleanup judges by its own date; a transcript with a
    // recording goes or stays with that recording.
    std::optional<QUuid> recordingId;
};

// Records kept in memory with the store's unsaved-changes semantics.
class FakeRetentionStore : public RetentionStore {
public:
    QList<RetentionRecording> recordings;
    QList<StoredTranscript> transcripts;
    // Gets one entry per successful save, so a test can see how the work was split up.
    QList<int> savedBatchSizes;
    bool failNextSave = false;

    // Also adds transcriptCount transcripts tied to the new recording and dated like it. The path
    // is only stored: no file is created, which lets tests describe recordings whose audio is
    // already gone.
    QUuid addRecording(const QDateTime& date, const QString& path, int transcriptCount = 0)
    {
        RetentionRecording r{QUuid::createUuid(), date, transcriptCount, path};
        recordings.append(r);
        for (int i = 0; i < transcriptCount; ++i)
            transcripts.append({QUuid::createUuid(), date, r.id});
        return r.id;
    }

    // Looks at the saved records and does not subtract pending deletions, unlike the fetches
    // below. The two agree again once save() or rollback() has emptied the pending sets.
    bool hasRecordingOlderThan(const QDateTime& c) override
    {
        return std::any_of(recordings.begin(), recordings.end(), [&](const auto& r) { return r.dateCreated < c; });
    }
    // Asking for a single orphan is enough to answer the question, and it leaves out those already
    // marked for deletion.
    bool hasOrphanTranscriptOlderThan(const QDateTime& c) override
    {
        return !fetchOrphanTranscriptsOlderThan(c, 1).isEmpty();
    }
    // Returns the oldest recordings first, at most limit of them. The caller passes the ids it has
    // decided to keep in excluding; otherwise these would come back at the head of the next fetch
    // and take up room in it.
    QList<RetentionRecording> fetchRecordingsOlderThan(
        const QDateTime& c, int limit, const QSet<QUuid>& excluding) override
    {
        QList<RetentionRecording> result;
        for (const auto& r : recordings) {
            if (r.dateCreated < c && !excluding.contains(r.id) && !m_deletedRecordings.contains(r.id))
                result.append(r);
        }
        // The sort must come before the cut, or the limit would pick by insertion order instead of
        // by age. Being stable, it keeps recordings with equal dates in the order they were added.
        std::stable_sort(result.begin(), result.end(), [](auto& a, auto& b) { return a.dateCreated < b.dateCreated; });
        return result.mid(0, limit);
    }
    QList<QUuid> fetchOrphanTranscriptsOlderThan(const QDateTime& c, int limit) override
    {
        QList<QUuid> result;
        for (const auto& t : transcripts) {
            if (!t.recordingId && t.createdAt < c && !m_deletedTranscripts.contains(t.id))
                result.append(t.id);
        }
        return result.mid(0, limit);
    }
    // Deleting only notes the id. The record stays in the list until save(), and rollback() can
    // still bring it back.
    void deleteRecording(const QUuid& id) override { m_deletedRecordings.insert(id); }
    void deleteTranscript(const QUuid& id) override { m_deletedTranscripts.insert(id); }
    bool hasChanges() override { return !m_deletedRecordings.isEmpty() || !m_deletedTranscripts.isEmpty(); }
    // Applies the pending deletions. A recording takes its transcripts with it, as a store with
    // cascading deletes would do, but those transcripts are not counted in the batch size, which
    // covers only ids that were deleted explicitly.
    void save() override
    {
        // Reads the flag and clears it in one step, so exactly one save fails. The throw comes
        // before any change: records and pending ids both stay as they were, and it is up to the
        // caller to roll back.
        if (std::exchange(failNextSave, false))
            throw std::runtime_error("disk I/O error");
        savedBatchSizes.append(int(m_deletedRecordings.size() + m_deletedTranscripts.size()));
        recordings.removeIf([&](const auto& r) { return m_deletedRecordings.contains(r.id); });
        transcripts.removeIf([&](const auto& t) {
            return m_deletedTranscripts.contains(t.id)
                || (t.recordingId && m_deletedRecordings.contains(*t.recordingId));
        });
        // The deletions are applied by now, so this only empties the pending sets and hasChanges()
        // turns false.
        rollback();
    }
    void rollback() override
    {
        m_deletedRecordings.clear();
        m_deletedTranscripts.clear();
    }

private:
    QSet<QUuid> m_deletedRecordings, m_deletedTranscripts;
};

class TranscriptAutoDeleteServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filter rules apply to the whole process, which is why TearDown resets them for the tests
        // that follow.
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.TranscriptAutoDeleteService=false"));
        QDir().mkpath(recordings());
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    QString recordings() const { return dir.filePath(QStringLiteral("Recordings")); }
    // Creates an empty file and returns its path. The name may hold a subfolder, as in
    // "old.stems/mic.wav", so the parent folder is made first; without a folder argument the file
    // lands in Recordings.
    QString file(const QString& name, const QString& folder = {})
    {
        const QString path = QDir(folder.isEmpty() ? recordings() : folder).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }
    TranscriptAutoDeleteCleanupResult run() { return service.cleanupOlderThan(cutoff); }

    // Declaration order matters: the service's initializer uses both dir and store, so they must
    // be constructed before it, and they are destroyed after it. The Recordings folder itself is
    // made only in SetUp(), after the service exists.
    test::TempDir dir;
    FakeRetentionStore store;
    TranscriptAutoDeleteService service{store, StorageContainment({dir.filePath(QStringLiteral("Recordings"))})};
};

TEST_F(TranscriptAutoDeleteServiceTest, NothingOldEnoughMeansNoAnnouncementAndZeros)
{
    QSignalSpy announced(&service, &TranscriptAutoDeleteService::willRunCleanup);
    // The announcement goes out twice, as a signal of the service and through a shared
    // notification object, so both need a spy, attached before the run.
    QSignalSpy announcedToAll(
        &TranscriptAutoDeleteNotifications::shared(), &TranscriptAutoDeleteNotifications::autoDeleteWillRunCleanup);
    const QString atCutoff = file(QStringLiteral("a.wav"));
    store.addRecording(cutoff, atCutoff, 1); // strictly-before comparison keeps it
    // An orphan dated exactly at the cutoff stays too, so the run finds no work and must not
    // announce anything.
    store.transcripts.append({QUuid::createUuid(), cutoff, std::nullopt});
    EXPECT_EQ(run(), TranscriptAutoDeleteCleanupResult{});
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(announcedToAll.count(), 0);
    EXPECT_TRUE(QFileInfo::exists(atCutoff));
    EXPECT_EQ(store.recordings.size(), 1);
}

TEST_F(TranscriptAutoDeleteServiceTest, DeletesRecordingsWithFilesAndStemsThenOrphans)
{
    QSignalSpy announced(&service, &TranscriptAutoDeleteService::willRunCleanup);
    QSignalSpy announcedToAll(
        &TranscriptAutoDeleteNotifications::shared(), &TranscriptAutoDeleteNotifications::autoDeleteWillRunCleanup);
    const QString withStems = file(QStringLiteral("old.wav"));
    file(QStringLiteral("old.stems/mic.wav"));
    file(QStringLiteral("old.stems/system.wav"));
    // The record points to a file that was never created, but a stem named after it, gone.mic.wav,
    // exists and has to be removed with it.
    const QString gone = QDir(recordings()).filePath(QStringLiteral("gone.wav")); // file already missing
    file(QStringLiteral("gone.mic.wav"));
    const QString newer = file(QStringLiteral("new.wav"));
    store.addRecording(cutoff.addDays(-3), withStems, 2);
    store.addRecording(cutoff.addDays(-2), gone, 0);
    const QUuid newerId = store.addRecording(cutoff.addSecs(1), newer, 0);
    // An old transcript of the newer recording stays; an old orphan goes.
    store.transcripts.append({QUuid::createUuid(), cutoff.addDays(-9), newerId});
    // Together with the two transcripts of old.wav this makes the three removed ones; the
    // transcript of the newer recording is not among them despite its age.
    store.transcripts.append({QUuid::createUuid(), cutoff.addDays(-9), std::nullopt});

    // Four files: old.wav, the two stems in old.stems and gone.mic.wav. The missing gone.wav is
    // not counted, and neither is the old.stems folder, though the listing below shows that it is
    // gone as well.
    EXPECT_EQ(run(), (TranscriptAutoDeleteCleanupResult{2, 3, 4}));
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toDateTime(), cutoff);
    ASSERT_EQ(announcedToAll.count(), 1);
    EXPECT_EQ(announcedToAll.at(0).at(0).toMap(), (QVariantMap{{QStringLiteral("cutoffDate"), cutoff}}));
    EXPECT_EQ(QDir(recordings()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("new.wav")});
    ASSERT_EQ(store.recordings.size(), 1);
    EXPECT_EQ(store.transcripts.size(), 1);
}

TEST_F(TranscriptAutoDeleteServiceTest, WorksInBatchesOfAHundred)
{
    // The first recording lies one second before the cutoff and each further one a second earlier,
    // so all 250 qualify. None has a file, which must not keep its record from being deleted.
    for (int i = 0; i < 250; ++i)
        store.addRecording(cutoff.addSecs(-1 - i), QDir(recordings()).filePath(QStringLiteral("r%1.wav").arg(i)));
    EXPECT_EQ(run().deletedRecordings, 250);
    EXPECT_EQ(store.savedBatchSizes, (QList<int>{100, 100, 50}));
}

TEST_F(TranscriptAutoDeleteServiceTest, RecordsPointingOutsideTheStorageFoldersAreKeptWithTheirFiles)
{
    const QString outside = file(QStringLiteral("thesis.wav"), dir.filePath(QStringLiteral("Documents")));
    // As plain text this path begins with the Recordings folder, but ".." leads out of it to the
    // same thesis.wav. A mere prefix comparison would accept it.
    const QString escaping = recordings() + QStringLiteral("/../Documents/thesis.wav");
    store.addRecording(cutoff.addDays(-1), outside, 1);
    store.addRecording(cutoff.addDays(-1), escaping, 1);
    const QString inside = file(QStringLiteral("mine.wav"));
    store.addRecording(cutoff.addDays(-2), inside, 1);
    // Only mine.wav, its record and its transcript go. The kept records must not end the run early
    // or be counted.
    EXPECT_EQ(run(), (TranscriptAutoDeleteCleanupResult{1, 1, 1}));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(store.recordings.size(), 2);
}

TEST_F(TranscriptAutoDeleteServiceTest, RecordsWhoseFilesAreGoneAreDeletedAndNothingOutsideIsTouched)
{
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    QDir().mkpath(documents);
    // A link inside Recordings that leads to a folder outside, so that paths through "docs" look
    // contained while the real files are not.
    ASSERT_TRUE(QFile::link(documents, QDir(recordings()).filePath(QStringLiteral("docs"))));
    const auto in = [&](const QString& folder, const char* name) { return QDir(folder).filePath(QLatin1String(name)); };
    const auto link = [&](const QString& target, const QString& path) { EXPECT_TRUE(QFile::link(target, path)); };

    // An empty path must not be read as the working folder's ".stems" and ".mic.wav".
    const QString previousCurrent = QDir::currentPath();
    // The current folder belongs to the whole process. It is put back right after the run, before
    // the temporary folder disappears.
    ASSERT_TRUE(QDir::setCurrent(recordings()));
    const QString workingStems = file(QStringLiteral(".stems/mic.wav")),
                  workingLegacy = file(QStringLiteral(".mic.wav"));

    const struct {
        const char* name;
        QString path;
        QStringList present; // files made before the run
        // A record is kept when its audio file or a stem still exists outside the storage folder,
        // since deleting the record would leave that file without an owner. If nothing is left on
        // disk the record goes, wherever its path points. Of the twelve cases, eight are deleted
        // and four kept.
        bool recordDeleted;
        QStringList remaining; // files that must still be there
    } cases[] = {
        {"missing folder inside", in(recordings(), "gone/a.wav"), {}, true, {}},
        {"missing folder outside", dir.filePath(QStringLiteral("nowhere/a.wav")), {}, true, {}},
        {"empty path", QString(), {}, true, {workingStems, workingLegacy}},
        {"missing file, its folder outside", in(documents, "b.wav"), {}, true, {}},
        {"missing file, its stem outside", in(documents, "c.wav"), {in(documents, "c.mic.wav")}, false,
            {in(documents, "c.mic.wav")}},
        {"existing file outside", in(documents, "d.wav"), {in(documents, "d.wav")}, false, {in(documents, "d.wav")}},
        {"existing file through a linked folder", in(recordings(), "docs/e.wav"), {in(documents, "e.wav")}, false,
            {in(documents, "e.wav")}},
        {"missing file through a linked folder, stems there", in(recordings(), "docs/f.wav"),
            {in(documents, "f.stems/mic.wav")}, false, {in(documents, "f.stems/mic.wav")}},
        {"missing file through a linked folder, nothing there", in(recordings(), "docs/g.wav"), {}, true, {}},
        {"missing file inside, stems beside it", in(recordings(), "h.wav"),
            {in(recordings(), "h.stems/mic.wav"), in(recordings(), "h.system.wav")}, true, {}},
        {"link inside to a file outside", in(recordings(), "i.wav"), {in(documents, "i-target.wav")}, true,
            {in(documents, "i-target.wav")}},
        {"dangling link inside", in(recordings(), "j.wav"), {}, true, {}},
    };
    for (const auto& c : cases) {
        // The path is split because file() takes name and folder separately; for a stem such as
        // "h.stems/mic.wav" this also creates the stems folder.
        for (const QString& path : c.present)
            file(QFileInfo(path).fileName(), QFileInfo(path).path());
    }
    // For a link, the link itself is removed and its target stays: i-target.wav must survive. The
    // target of j is never created, so that link dangles.
    link(in(documents, "i-target.wav"), in(recordings(), "i.wav"));
    link(in(documents, "nothing.wav"), in(recordings(), "j.wav"));
    // The store hands out ids, so this map leads from the records left after the run back to their
    // case names.
    QHash<QUuid, const char*> ids;
    int deletedRecords = 0;
    for (const auto& c : cases) {
        ids.insert(store.addRecording(cutoff.addDays(-1), c.path), c.name);
        deletedRecords += c.recordDeleted ? 1 : 0;
    }

    // h's two stems, the link i and the dangling link j.
    EXPECT_EQ(run(), (TranscriptAutoDeleteCleanupResult{deletedRecords, 0, 4}));
    QDir::setCurrent(previousCurrent);
    QSet<QString> keptNames;
    for (const auto& r : store.recordings)
        keptNames.insert(QString::fromLatin1(ids.value(r.id)));
    for (const auto& c : cases) {
        EXPECT_EQ(keptNames.contains(QString::fromLatin1(c.name)), !c.recordDeleted) << c.name;
        for (const QString& path : c.remaining)
            EXPECT_TRUE(QFileInfo::exists(path)) << c.name << ": " << path.toStdString();
    }
    // The docs link stays, as do the two files that an empty path could have matched by mistake.
    EXPECT_EQ(QDir(recordings()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral(".mic.wav"), QStringLiteral(".stems"), QStringLiteral("docs")}));
}

// Files may go only after the save has succeeded. In the other order a failing save would leave a
// record whose audio is already lost.
TEST_F(TranscriptAutoDeleteServiceTest, AFailedSaveKeepsEveryFileOfThatBatch)
{
    const QString first = file(QStringLiteral("first.wav"));
    file(QStringLiteral("first.stems/mic.wav"));
    store.addRecording(cutoff.addDays(-1), first, 1);
    store.failNextSave = true;
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(QDir(recordings()).filePath(QStringLiteral("first.stems/mic.wav"))));
    // The two entries are first.wav and the first.stems folder.
    EXPECT_EQ(QDir(recordings()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(store.recordings.size(), 1);
    // The next run succeeds.
    EXPECT_EQ(run(), (TranscriptAutoDeleteCleanupResult{1, 1, 2}));
}

// The same cleanup over a real store file.
class TranscriptAutoDeleteOverStoreTest : public TranscriptAutoDeleteServiceTest {
protected:
    static store::VersionedSchema schema()
    {
        return {{1, 0, 0},
            store::Schema::of<AudioRecording, Transcript, TranscriptionMode, ToolDefinition, ConversationSession,
                ConversationMessage, Speaker, SpeakerSegment>()};
    }
    // Opens the same file on every call, so a test can close one container and read back with
    // another what was really written.
    std::unique_ptr<store::ModelContainer> open()
    {
        return std::make_unique<store::ModelContainer>(
            schema(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite"))));
    }
    // Inserts only the recording. The transcripts are tied to it through audioRecording and are
    // expected to reach the store that way, as the counts in the tests confirm.
    std::shared_ptr<AudioRecording> recording(
        store::ModelContext& context, const QDateTime& created, const QString& path, int transcripts = 0)
    {
        auto r = AudioRecording::make(
            {.filename = QFileInfo(path).fileName(), .filePath = path, .audioFormat = QStringLiteral("wav")});
        r->setDateCreated(created);
        context.insert(r);
        for (int i = 0; i < transcripts; ++i)
            Transcript::make({.audioRecording = r, .transcriptionMode = nullptr, .text = {}, .createdAt = created},
                test::defaultSettings());
        return r;
    }
    std::shared_ptr<Transcript> orphan(store::ModelContext& context, const QDateTime& created)
    {
        auto t = Transcript::make(
            {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = {}, .createdAt = created},
            test::defaultSettings());
        // There is no recording to bring this transcript into the context, so it is inserted
        // directly.
        context.insert(t);
        return t;
    }
};

TEST_F(TranscriptAutoDeleteOverStoreTest, DeletesOldRecordsAndTheirFilesFromTheStore)
{
    {
        // The container lives only in this block. Closing it makes the cleanup below work on what
        // was saved to the file, not on objects still in memory.
        auto container = open();
        auto& context = container->mainContext();
        recording(context, cutoff.addDays(-2), file(QStringLiteral("old.wav")), 2);
        file(QStringLiteral("old.stems/mic.wav"));
        recording(context, cutoff.addDays(-1), QDir(recordings()).filePath(QStringLiteral("gone.wav")), 1);
        // Dated exactly at the cutoff, so it must survive here as it does with the in-memory
        // store.
        recording(context, cutoff, file(QStringLiteral("at-cutoff.wav")));
        auto newer = recording(context, cutoff.addSecs(60), file(QStringLiteral("new.wav")));
        Transcript::make(
            {.audioRecording = newer, .transcriptionMode = nullptr, .text = {}, .createdAt = cutoff.addDays(-5)},
            test::defaultSettings());
        orphan(context, cutoff.addDays(-3));
        orphan(context, cutoff.addSecs(1));
        context.save();
    }

    auto container = open();
    TranscriptAutoDeleteService cleanup(container->mainContext(), StorageContainment({recordings()}));
    QSignalSpy announced(&cleanup, &TranscriptAutoDeleteService::willRunCleanup);
    // Four transcripts: two of old.wav, one of gone.wav and the old orphan. Two files: old.wav and
    // its stem, as gone.wav was never created.
    EXPECT_EQ(cleanup.cleanupOlderThan(cutoff), (TranscriptAutoDeleteCleanupResult{2, 4, 2}));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(QDir(recordings()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("at-cutoff.wav"), QStringLiteral("new.wav")}));

    // What the file holds afterwards.
    container.reset();
    container = open();
    auto& context = container->mainContext();
    QStringList remaining;
    for (const auto& r : context.fetch<AudioRecording>())
        remaining << r->filename();
    remaining.sort();
    EXPECT_EQ(remaining, (QStringList{QStringLiteral("at-cutoff.wav"), QStringLiteral("new.wav")}));
    const auto transcripts = context.fetch<Transcript>();
    ASSERT_EQ(transcripts.size(), 2);
    // The two left are the old transcript held by the newer recording and the orphan dated one
    // second after the cutoff.
    for (const auto& t : transcripts)
        EXPECT_TRUE(t->audioRecording() || t->createdAt() > cutoff);
}

TEST_F(TranscriptAutoDeleteOverStoreTest, RecordsKeptOutsideTheFoldersDoNotStallTheBatches)
{
    auto container = open();
    auto& context = container->mainContext();
    // These three are the oldest, so they come first in any fetch ordered by age, and their files
    // exist outside the storage folder, so they are kept.
    for (int i = 0; i < 3; ++i)
        recording(context, cutoff.addDays(-100 + i),
            file(QStringLiteral("%1.wav").arg(i), dir.filePath(QStringLiteral("elsewhere"))), 1);
    // With batches of 100, the first would hold the three kept records and 97 of these, leaving
    // five for another round. The run must get past the kept ones to reach all 102.
    for (int i = 0; i < 102; ++i)
        recording(
            context, cutoff.addDays(-50).addSecs(i), QDir(recordings()).filePath(QStringLiteral("r%1.wav").arg(i)));
    context.save();

    TranscriptAutoDeleteService cleanup(context, StorageContainment({recordings()}));
    // No transcripts and no files are counted, since these 102 recordings have neither.
    EXPECT_EQ(cleanup.cleanupOlderThan(cutoff), (TranscriptAutoDeleteCleanupResult{102, 0, 0}));
    EXPECT_EQ(context.fetchCount<AudioRecording>(), 3);
    EXPECT_EQ(context.fetchCount<Transcript>(), 3);
    // Nothing may stay marked for deletion in the context, or a later save by other code would
    // carry it out.
    EXPECT_FALSE(context.hasChanges());
}

} // namespace
