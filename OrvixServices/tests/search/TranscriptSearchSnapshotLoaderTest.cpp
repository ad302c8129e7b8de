/*
 * Checks that the snapshot loader hands out only saved, active transcripts, newest first, with
 * documents in the same order as entries. The one test writes through the container's main context
 * and reads through a loader built on the same container, so each save marks the point from which
 * a transcript may appear in a load or a count.
 */
#include "search/TranscriptSearchSnapshotLoader.h"

#include "SearchIndexTestStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

QDateTime loaderTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

TEST(TranscriptSearchSnapshotLoaderTest, LoadsTheSavedActiveTranscriptsNewestFirst)
{
    test::TempDir dir;
    auto container = test::openSearchIndexTestStore(dir.filePath("store.sqlite"));
    store::ModelContext& context = container->mainContext();
    TranscriptSearchSnapshotLoader loader(*container);

    // An inactive transcript alone in the store must give an empty load and a count of 0.
    auto superseded = test::makeSearchTestTranscript("old", loaderTime(50));
    superseded->setIsActive(false);
    context.insert(superseded);
    context.save();
    EXPECT_TRUE(test::await(loader.loadActiveTranscripts()).entries.isEmpty());
    EXPECT_EQ(test::await(loader.countActiveTranscripts()), 0);

    auto mode = test::makeSearchTestMode("Notes");
    auto middle = test::makeSearchTestTranscript("middle", loaderTime(200), mode);
    auto oldest = test::makeSearchTestTranscript("oldest", loaderTime(100));
    auto newest = test::makeSearchTestTranscript("newest", loaderTime(300));
    // Inserted as 200, 100, 300 seconds, so the expected 300, 200, 100 cannot be insertion order.
    for (const auto& transcript : {middle, oldest, newest})
        context.insert(transcript);
    context.save();
    // Unsaved changes are not read.
    context.insert(test::makeSearchTestTranscript("unsaved", loaderTime(400)));

    const TranscriptSearchSnapshotLoad load = test::await(loader.loadActiveTranscripts());
    ASSERT_EQ(load.activeTranscriptCount, 3);
    ASSERT_EQ(load.documents.size(), 3);
    EXPECT_EQ(load.entries[0].snapshot.transcriptId, newest->id());
    EXPECT_EQ(load.entries[1].snapshot.modeName, "Notes");
    EXPECT_EQ(load.entries[2].snapshot.modeName, "Unknown Mode");
    EXPECT_EQ(load.entries[2].persistentIdentifier, oldest->persistentModelID());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(load.documents[i].transcriptId, load.entries[i].snapshot.transcriptId);
    EXPECT_EQ(test::await(loader.countActiveTranscripts()), 3);

    // Commits the pending fourth transcript; the same loader then counts 4.
    context.save();
    EXPECT_EQ(test::await(loader.countActiveTranscripts()), 4);

    // A token cancelled before the call makes both operations throw instead of returning an empty
    // result.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(test::await(loader.loadActiveTranscripts(cancelled)), CancellationError);
    EXPECT_THROW(test::await(loader.countActiveTranscripts(cancelled)), CancellationError);
}
