/*
 * Checks how work done through a background context meets the main context of the same container.
 * Each test saves a note in the main context or queues work directly, hands a closure to the
 * background context, and waits for the returned task before looking at the results. Objects stay
 * with the context they came from; only a persistent identifier passes between them. The tests
 * cover the thread the work runs on, how saves are announced, which side wins a conflict, and how
 * order and errors are kept.
 */
#include "store/BackgroundModelContext.h"
#include "AwaitWithin.h"
#include "TestSupport.h"
#include "store/StoreError.h"
#include "store/StoreTestRecords.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using namespace storetest;

namespace {

// The order of the members matters. Each is built from the one before it, and destruction runs
// backwards, so the background context goes before the container and the container before the
// folder holding its file.
struct BackgroundStoreFixture {
    test::TempDir folder;
    ModelContainer container{notesSchema(), ModelConfiguration::file(folder.filePath(QStringLiteral("store.sqlite")))};
    BackgroundModelContext background{container};

    // The note is saved before it is returned, so its identifier can be looked up from another
    // context.
    std::shared_ptr<Note> savedNote()
    {
        auto note = std::make_shared<Note>(QStringLiteral("draft"), 1);
        container.mainContext().insert(note);
        container.mainContext().save();
        return note;
    }
};

} // namespace

TEST(BackgroundModelContextTest, ABackgroundSaveIsSeenByTheMainContextOnTheMainThread)
{
    BackgroundStoreFixture f;
    ModelContext& main = f.container.mainContext();
    auto note = f.savedNote();
    const PersistentIdentifier id = note->persistentModelID();

    int titleChanges = 0;
    // The observer is registered for the title alone, so the count rises only if the background
    // change reaches this very object.
    note->observationRegistrar().addObserver({Note::titleIndex}, [&](int) { ++titleChanges; });
    QList<ModelChanges> saves;
    QList<QThread*> saveThreads;
    // The connection has no receiver object, so the lambda runs on whichever thread emits the
    // signal. That makes the recorded thread the one the container announces saves on.
    QObject::connect(&f.container, &ModelContainer::didSave, [&](const ModelChanges& changes) {
        saves.append(changes);
        saveThreads.append(QThread::currentThread());
    });

    QThread* workThread = nullptr;
    // The closure captures locals by reference. This holds only because the task is awaited before
    // the test ends.
    QCoro::Task<int> working = f.background.perform<int>([&](ModelContext& context) {
        workThread = QThread::currentThread();
        auto stored = context.model<Note>(id);
        stored->setTitle(QStringLiteral("final"));
        auto added = std::make_shared<Note>(QStringLiteral("added"), 2);
        context.insert(added);
        context.save();
        return context.fetchCount<Note>();
    });
    EXPECT_EQ(test::awaitWithin(std::move(working)), 2);

    EXPECT_NE(workThread, QCoreApplication::instance()->thread());
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saveThreads.front(), QCoreApplication::instance()->thread());
    EXPECT_EQ(saves.front().updated, QList<PersistentIdentifier>{id});
    EXPECT_EQ(saves.front().inserted.size(), 1);
    EXPECT_EQ(note->title(), QStringLiteral("final"));
    EXPECT_GE(titleChanges, 1);
    EXPECT_EQ(main.fetchCount<Note>(), 2);
}

TEST(BackgroundModelContextTest, UnsavedChangesOfTheMainContextWin)
{
    BackgroundStoreFixture f;
    ModelContext& main = f.container.mainContext();
    auto note = f.savedNote();
    // The rank is changed but not saved, so the main context has a pending edit when the
    // background save arrives.
    note->setRank(7);

    QCoro::Task<> working = f.background.performWork([id = note->persistentModelID()](ModelContext& context) {
        context.model<Note>(id)->setTitle(QStringLiteral("elsewhere"));
        context.save();
    });
    test::awaitWithin(std::move(working));
    EXPECT_EQ(note->rank(), 7);
    // The pending edit shields the whole object and not just the changed field: the title keeps
    // its old value in memory although the file already has the new one.
    EXPECT_EQ(note->title(), QStringLiteral("draft"));
    main.save();
    // Only the rank was written: the title the other connection saved stays in the file.
    ModelContainer reopened(notesSchema(), f.container.configuration());
    EXPECT_EQ(reopened.mainContext().fetch<Note>().front()->title(), QStringLiteral("elsewhere"));
}

TEST(BackgroundModelContextTest, WorkRunsInOrderAndItsErrorsReachTheCaller)
{
    BackgroundStoreFixture f;
    QList<int> order;
    // All three pieces of work are handed over before any is awaited, so their order comes from
    // the context and not from the waiting below.
    QCoro::Task<int> first = f.background.perform<int>([&](ModelContext&) {
        order.append(1);
        return 1;
    });
    QCoro::Task<> failing = f.background.performWork(
        [](ModelContext&) { throw StoreError(StoreError::Kind::fetchFailed, QStringLiteral("broken")); });
    QCoro::Task<int> last = f.background.perform<int>([&](ModelContext&) {
        order.append(3);
        return 3;
    });
    EXPECT_EQ(test::awaitWithin(std::move(first)), 1);
    // The exception appears when the task is awaited, not when the work is handed over, and it
    // does not stop the work queued behind it.
    EXPECT_THROW(test::awaitWithin(std::move(failing)), StoreError);
    EXPECT_EQ(test::awaitWithin(std::move(last)), 3);
    EXPECT_EQ(order, (QList<int>{1, 3}));
}

TEST(BackgroundModelContextTest, AStoreInMemoryWorksOnItsOwnThread)
{
    ModelContainer container(notesSchema(), ModelConfiguration::inMemory());
    BackgroundModelContext background(container);
    auto note = std::make_shared<Note>(QStringLiteral("draft"), 1);
    container.mainContext().insert(note);
    container.mainContext().save();
    QThread* workThread = nullptr;
    QCoro::Task<> working = background.performWork([&, id = note->persistentModelID()](ModelContext& context) {
        workThread = QThread::currentThread();
        context.model<Note>(id)->setTitle(QStringLiteral("final"));
        context.save();
    });
    test::awaitWithin(std::move(working));
    // With a store in memory the work runs on the main thread, unlike the file store above, where
    // it must run on another.
    EXPECT_EQ(workThread, QCoreApplication::instance()->thread());
    // Posted events are delivered first, because the main context's note is expected to show the
    // new title only after that.
    test::handlePostedEvents();
    EXPECT_EQ(note->title(), QStringLiteral("final"));
}
