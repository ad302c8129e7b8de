/*
 * Drives LocalSpeechModelManager against a scripted fake toolkit and checks the states, phases and
 * snapshots it publishes for a download, an import or a removal. The fixture gives the manager a
 * temporary folder, a warm-up recorder, hardware flags and a clock, and stores v2's snapshot at
 * each change signal. Scripted steps run on the engine's thread while the test's thread takes the
 * reports in, so the two meet through promises and a condition variable. A step that blocks on a
 * promise keeps the work in flight while the test looks at it, and must be released before the
 * task is awaited.
 */
#include "local/LocalSpeechModelManager.h"
#include "FakeSpeechToolkit.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

using namespace orvix;
using Asset = LocalModelDownloadPhase::Asset;
using Progress = OnDeviceDownloadProgress;

namespace {

// The tests use v2 as the model that can run and v3 as one that is refused even where the hardware
// is supported.
constexpr auto v2 = LocalTranscriptionModelId::pocketSphinxEnglish;
constexpr auto v3 = LocalTranscriptionModelId::whisperBase;

// The toolkit and the folder are declared before the manager, so they outlive it.
struct ManagerFixture {
    test::TempDir models;
    test::FakeSpeechToolkit toolkit;
    // Moves on one second at each reading by the manager, so two changes never share a time and
    // newest-first order is definite.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // Filled by the warm-up callback; it stays empty when a download fails.
    QList<LocalTranscriptionModelId> warmed;
    std::unique_ptr<LocalSpeechModelManager> manager;
    // Every snapshot of v2 that the manager published, in order.
    QList<LocalModelDownloadSnapshot> published;

    // The first flag says whether local transcription is supported at all, the second whether
    // speaker separation is, which adds a second stage to a download.
    explicit ManagerFixture(OnDeviceHardware hardware = {true, false}) { rebuild(hardware); }
    // Replaces the manager as a restart would: the toolkit, folder and clock carry over, while
    // what the old manager held only in memory, such as a failure, is gone.
    void rebuild(OnDeviceHardware hardware)
    {
        manager = std::make_unique<LocalSpeechModelManager>(
            toolkit, [dir = models.path()] { return dir; },
            [this](LocalTranscriptionModelId id) -> QCoro::Task<void> {
                warmed.append(id);
                co_return;
            },
            hardware, [this] { return now = now.addSecs(1); });
        // The snapshot is stored before the count rises, so an engine step woken by the count can
        // rely on it being in the list. The signal does not say which model changed; v2 is
        // recorded each time.
        QObject::connect(manager.get(), &OnDeviceSpeechModelManager::snapshotsChanged, [this] {
            published.append(manager->snapshot(v2));
            std::lock_guard lock(publishedLock);
            ++publishedCount;
            publishedMore.notify_all();
        });
    }
    // How many snapshots were published, for the engine's thread.
    std::mutex publishedLock;
    std::condition_variable publishedMore;
    // Kept apart from the list's size because the engine's thread may read it only under the lock,
    // while the list itself belongs to the test's thread.
    qsizetype publishedCount = 0;
    // The engine's last step waits until the test has seen every report applied: a report that arrives
    // after the download ended is dropped, as it should be.
    std::promise<void> reportsSeen;
    // Shared, because std::function needs a callable it can copy, and a plain future can only be
    // moved.
    std::shared_future<void> seen = reportsSeen.get_future().share();
    std::function<void(const OnDeviceSpeechToolkit::ProgressCallback&)> holdUntilSeen()
    {
        return [held = seen](const auto&) { held.wait(); };
    }
    // Starts the download, waits until that many progress snapshots are published, then lets the
    // engine finish. The promise can be set only once, so call this once per fixture.
    LocalModelInstallState downloadSeeing(qsizetype reports)
    {
        QCoro::Task<LocalModelInstallState> running = manager->download(v2);
        const bool arrived = test::waitUntil([&] { return publishedProgress().size() >= reports; });
        // Released even when the wait timed out; otherwise the engine's last step would block for
        // good and the download could not end.
        reportsSeen.set_value();
        EXPECT_TRUE(arrived);
        return test::awaitWithin(std::move(running));
    }
    // Reports without waiting for a publication. Use it where none is expected, since reportShown
    // would then wait forever.
    static std::function<void(const OnDeviceSpeechToolkit::ProgressCallback&)> report(Progress progress)
    {
        return [progress](const OnDeviceSpeechToolkit::ProgressCallback& callback) { callback(progress); };
    }
    // A report the manager publishes, which the engine's next step waits for: reports that come faster than
    // the manager takes them in are folded into the latest.
    std::function<void(const OnDeviceSpeechToolkit::ProgressCallback&)> reportShown(Progress progress)
    {
        return [this, progress](const OnDeviceSpeechToolkit::ProgressCallback& callback) {
            std::unique_lock lock(publishedLock);
            // Read before the callback, so a publication that arrives between the callback and the
            // wait still counts and is not slept through.
            const qsizetype before = publishedCount;
            // The signal handler takes the same lock, so holding it across the callback could
            // deadlock.
            lock.unlock();
            callback(progress);
            lock.lock();
            publishedMore.wait(lock, [&] { return publishedCount > before; });
        };
    }
    // Leaves out the preparing snapshot that a download publishes before any report, so that the
    // values line up with the scripted reports.
    QList<double> publishedProgress() const
    {
        QList<double> values;
        for (const LocalModelDownloadSnapshot& snapshot : published) {
            if (snapshot.state.kind == LocalModelInstallState::Kind::downloading && snapshot.phase
                && snapshot.phase->kind != LocalModelDownloadPhase::Kind::preparing)
                values.append(snapshot.state.progress);
        }
        return values;
    }
};

} // namespace

TEST(LocalSpeechModelManagerTest, ProgressIsClampedIntoItsStageAndNeverReachesOne)
{
    ManagerFixture alone;
    // A report of what the rows show already (the same whole percent and phase) is not published again.
    alone.toolkit.downloadSteps = {alone.reportShown({-0.5}), alone.reportShown({0.5}), alone.reportShown({1.0}),
        ManagerFixture::report({2.0}), alone.holdUntilSeen()};
    // Waits for three snapshots, not four: the 2.0 clamps to 0.999, which the rows show already.
    EXPECT_EQ(alone.downloadSeeing(3), LocalModelInstallState::installed());
    EXPECT_EQ(alone.publishedProgress(), (QList<double>{0.0, 0.5, 0.999}));

    ManagerFixture withSeparation({true, true});
    withSeparation.toolkit.downloadSteps = {withSeparation.reportShown({1.0})};
    withSeparation.toolkit.diarizationSteps
        = {withSeparation.reportShown({-1.0}), withSeparation.reportShown({1.0}), withSeparation.holdUntilSeen()};
    EXPECT_EQ(withSeparation.downloadSeeing(3), LocalModelInstallState::installed());
    EXPECT_EQ(withSeparation.publishedProgress(), (QList<double>{0.85, 0.85, 0.999}));
    EXPECT_EQ(withSeparation.published.last().state, LocalModelInstallState::installed());
    EXPECT_EQ(withSeparation.published.last().phase, std::nullopt);
    // Warmed once, although two assets were downloaded.
    EXPECT_EQ(withSeparation.warmed, QList<LocalTranscriptionModelId>{v2});
}

TEST(LocalSpeechModelManagerTest, PhasesFollowTheEnginesReports)
{
    // File counts appear in the text only when there is a total: 3 of 10 gives "(3/10)", 0 of 0
    // gives none. Model names are trimmed, and one that is only white space becomes no name.
    ManagerFixture f;
    f.toolkit.downloadSteps = {f.reportShown({0.1, Progress::Kind::listingFiles}),
        f.reportShown({0.2, Progress::Kind::downloadingFiles, 3, 10}),
        f.reportShown({0.3, Progress::Kind::downloadingFiles, 0, 0}),
        f.reportShown({0.9, Progress::Kind::compiling, 0, 0, " \n"}),
        f.reportShown({0.95, Progress::Kind::compiling, 0, 0, " Encoder "}), f.holdUntilSeen()};
    f.downloadSeeing(5);
    QStringList texts;
    QList<std::optional<QString>> names;
    for (const LocalModelDownloadSnapshot& snapshot : f.published) {
        // The closing installed snapshot has no phase and is skipped.
        if (snapshot.phase) {
            texts.append(snapshot.phase->displayText());
            names.append(snapshot.phase->modelName);
        }
    }
    EXPECT_EQ(texts,
        (QStringList{"Getting voice model ready…", "Preparing voice model…", "Downloading voice model (3/10)…",
            "Downloading voice model…", "Finishing voice model setup…", "Finishing voice model setup…"}));
    // Index 0 is the preparing snapshot, so index 4 is the fourth report, with the blank name, and
    // index 5 the fifth.
    EXPECT_EQ(names.at(4), std::nullopt);
    EXPECT_EQ(names.at(5), QString("Encoder"));
    EXPECT_EQ(
        (LocalModelDownloadPhase{LocalModelDownloadPhase::Kind::compiling, Asset::speakerDiarization}.displayText()),
        "Finishing speaker separation setup…");
}

TEST(LocalSpeechModelManagerTest, ASecondDownloadOfARunningOneStartsNothingAndLateReportsAreIgnored)
{
    ManagerFixture f;
    // Declared after the fixture, so if an assertion ends the test early the promise goes first,
    // which wakes the blocked step before the manager and toolkit are destroyed.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    f.toolkit.downloadSteps = {ManagerFixture::report({0.4}), [released](const auto&) { released.wait(); }};
    QCoro::Task<LocalModelInstallState> first = f.manager->download(v2);
    // The report crosses from the engine's thread, so the state has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return f.manager->state(v2) == LocalModelInstallState::downloading(0.4); }));
    // Answers with the running state at once. Had it joined the first download it would hang here,
    // as the engine is released only further down.
    EXPECT_EQ(test::awaitWithin(f.manager->download(v2)), LocalModelInstallState::downloading(0.4));
    EXPECT_EQ(f.manager->activeDownloadSnapshots().size(), 1);
    release.set_value();
    EXPECT_EQ(test::awaitWithin(std::move(first)), LocalModelInstallState::installed());
    EXPECT_EQ(f.toolkit.downloads.size(), 1);

    const LocalModelDownloadSnapshot finished = f.manager->snapshot(v2);
    // Called directly to play a report that arrives after the download has ended; the finished
    // snapshot must not change.
    f.manager->applyDownloadProgress(v2, Asset::transcriptionModel, {0.7}, 0, 1);
    EXPECT_EQ(f.manager->snapshot(v2), finished);

    // An installed model downloads again when asked.
    EXPECT_EQ(test::awaitWithin(f.manager->download(v2)), LocalModelInstallState::installed());
    EXPECT_EQ(f.toolkit.downloads.size(), 2);
}

TEST(LocalSpeechModelManagerTest, FailuresStayUntilTheNextDownloadAndTheFilesDecideAfterARestart)
{
    ManagerFixture f({true, true});
    // The speech model itself downloads, but a failure in the separation stage fails the whole
    // download, clears the phase and skips the warm-up.
    f.toolkit.diarizationDownloadFailure = "separation unavailable";
    EXPECT_EQ(test::awaitWithin(f.manager->download(v2)), LocalModelInstallState::failed("separation unavailable"));
    EXPECT_EQ(f.manager->state(v2), LocalModelInstallState::failed("separation unavailable"));
    EXPECT_EQ(f.manager->phase(v2), std::nullopt);
    EXPECT_TRUE(f.warmed.isEmpty());
    f.rebuild({true, true});
    // The new manager knows nothing of the failure and asks the toolkit, whose installed set still
    // holds v2.
    EXPECT_EQ(f.manager->state(v2), LocalModelInstallState::installed());

    // A download the engine calls done while the files are still missing is a failure.
    ManagerFixture incomplete;
    incomplete.toolkit.installed.clear();
    EXPECT_EQ(test::awaitWithin(incomplete.manager->download(v2)).kind, LocalModelInstallState::Kind::failed);
    EXPECT_EQ(incomplete.manager->state(v2).kind, LocalModelInstallState::Kind::failed);
}

TEST(LocalSpeechModelManagerTest, TheMultilingualModelCannotRunHere)
{
    // A model that cannot run reports its reason as a failed state before any download is tried,
    // and a download returns the same reason without reaching the toolkit.
    ManagerFixture f;
    const LocalModelInstallState reason
        = LocalModelInstallState::failed("No multilingual on-device recogniser is available on this computer.");
    EXPECT_FALSE(f.manager->canRun(v3));
    EXPECT_TRUE(f.manager->canRun(v2));
    EXPECT_EQ(f.manager->state(v3), reason);
    EXPECT_EQ(test::awaitWithin(f.manager->download(v3)), reason);
    EXPECT_TRUE(f.toolkit.downloads.isEmpty());

    ManagerFixture unsupported({false, false});
    const LocalModelInstallState hardware
        = LocalModelInstallState::failed("Local transcription is not supported on this computer's processor.");
    EXPECT_EQ(unsupported.manager->state(v2), hardware);
    EXPECT_EQ(test::awaitWithin(unsupported.manager->download(v2)), hardware);
    EXPECT_FALSE(unsupported.manager->canRun(v2));
}

TEST(LocalSpeechModelManagerTest, SnapshotsListDownloadsFirstThenTheNewest)
{
    ManagerFixture f;
    const QList<LocalModelDownloadSnapshot> untouched = f.manager->snapshots();
    ASSERT_EQ(untouched.size(), LocalTranscriptionModelId::allCases().size());
    for (qsizetype i = 0; i < untouched.size(); ++i)
        EXPECT_EQ(untouched[i].modelId, LocalTranscriptionModelId::allCases()[i]);
    // Untouched models share one time earlier than the epoch, so they keep the catalogue's order
    // and sort below any model that has been touched.
    EXPECT_EQ(untouched[1].updatedAt, untouched[0].updatedAt);
    EXPECT_LT(untouched[1].updatedAt, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));

    f.manager->remove(v2); // touches v2
    EXPECT_EQ(f.manager->snapshots()[0].modelId, v2);
    f.manager->remove(v3);
    EXPECT_EQ(f.manager->snapshots()[0].modelId, v3);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    f.toolkit.downloadSteps = {[released](const auto&) { released.wait(); }};
    QCoro::Task<LocalModelInstallState> running = f.manager->download(v2);
    EXPECT_EQ(f.manager->snapshots()[0].modelId, v2);
    // This gives v3 a later time than v2's download, yet v2 stays first: a running download
    // outranks the time.
    f.manager->remove(v3);
    EXPECT_EQ(f.manager->snapshots()[0].modelId, v2);
    release.set_value();
    test::awaitWithin(std::move(running));

    // The catalogue's sizes, rounded up; nothing for the built-in model.
    EXPECT_EQ(LocalSpeechModelManager::expectedDownloadSizeMegabytes(v3), 293);
    EXPECT_EQ(LocalSpeechModelManager::expectedDownloadSizeMegabytes(LocalTranscriptionModelId::whisperSmall), 970);
    EXPECT_EQ(LocalSpeechModelManager::expectedDownloadSizeMegabytes(v2), 0);
}

TEST(LocalSpeechModelManagerTest, RemovalDeletesTheFilesFolderOnly)
{
    ManagerFixture f;
    const QString files = f.manager->modelFilesDirectory(v2);
    EXPECT_EQ(QFileInfo(files).fileName(), "pocketsphinx-en-us");
    EXPECT_EQ(QFileInfo(f.manager->modelDirectory(v2)).fileName(), "pocketsphinx-en-us");
    EXPECT_EQ(QFileInfo(f.manager->modelFilesDirectory(LocalTranscriptionModelId::whisperTinyEnglish)).fileName(),
        "whisper-tiny.en");
    // A nested folder with a file in it, so removal has to delete recursively.
    ASSERT_TRUE(QDir().mkpath(files + "/en-us"));
    QFile marker(files + "/en-us/mdef");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_TRUE(f.manager->isPresentOnDisk(v2));

    f.toolkit.downloadFailure = "offline";
    test::awaitWithin(f.manager->download(v2));
    EXPECT_EQ(f.manager->state(v2).kind, LocalModelInstallState::Kind::failed);
    // Removal also clears the failure left by the download, after which the state comes from the
    // toolkit again.
    f.manager->remove(v2);
    EXPECT_FALSE(QFileInfo::exists(files));
    EXPECT_FALSE(f.manager->isPresentOnDisk(v2));
    EXPECT_EQ(f.manager->state(v2), LocalModelInstallState::installed()); // the fake's files check: the package's

    // A files folder that links to elsewhere leads outside the Models folder: nothing there is deleted.
    test::TempDir elsewhere;
    QFile kept(elsewhere.filePath("kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    // The link can take this name only because the removal above deleted the folder and left its
    // parent in place.
    ASSERT_TRUE(QFile::link(elsewhere.path(), files));
    f.manager->remove(v2);
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("kept")));
}

TEST(LocalSpeechModelManagerTest, AnImportIsTheModelsStateAndKeepsItsDownloadAndRemovalOff)
{
    ManagerFixture f;
    f.toolkit.installed.clear();
    const QString files = f.manager->modelFilesDirectory(v2);
    // A real folder, so that a removal wrongly let through during the import would show.
    ASSERT_TRUE(QDir().mkpath(files));
    // Before the promise: a hook left waiting when the test fails is let go as the promise goes, and reads it.
    std::atomic<bool> refuse = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // On the second import the future is ready already, so the hook goes straight to the refusal.
    f.toolkit.importHook = [released, &refuse](LocalTranscriptionModelId, const QString&) {
        released.wait();
        if (refuse)
            throw OnDeviceEngineError(QStringLiteral("The folder has no model.safetensors."));
    };

    QCoro::Task<std::optional<QString>> importing = f.manager->importFromFolder(v2, QStringLiteral("/home/u/whisper"));
    // The row learns of it at once, and it stays so while the files are copied.
    EXPECT_EQ(f.manager->state(v2), LocalModelInstallState::importing());
    ASSERT_FALSE(f.published.isEmpty());
    EXPECT_EQ(f.published.last().state, LocalModelInstallState::importing());

    // Neither a download nor a removal touches the folder the import is filling; a second import is refused.
    EXPECT_EQ(test::awaitWithin(f.manager->download(v2)), LocalModelInstallState::importing());
    EXPECT_TRUE(f.toolkit.downloads.isEmpty());
    try {
        f.manager->remove(v2);
        // Reached only if the removal did not throw.
        ADD_FAILURE() << "removed during the import";
    } catch (const Error& error) {
        EXPECT_TRUE(error.errorDescription().contains("is being imported from a folder"))
            << error.errorDescription().toStdString();
    }
    EXPECT_TRUE(QFileInfo(files).isDir());
    // An import hands back its refusal as text instead of throwing; no value means success. This
    // one returns while the first is still blocked.
    const std::optional<QString> second
        = test::awaitWithin(f.manager->importFromFolder(v2, QStringLiteral("/home/u/other")));
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->contains("is being imported already")) << second->toStdString();

    // Must come before the release, since the manager asks the toolkit for the files once the
    // import ends.
    f.toolkit.installed.insert(v2);
    release.set_value();
    EXPECT_EQ(test::awaitWithin(std::move(importing)), std::nullopt);
    EXPECT_EQ(f.manager->state(v2), LocalModelInstallState::installed());
    EXPECT_EQ(f.published.last().state, LocalModelInstallState::installed());

    // A refused folder leaves the model as it was, and the row says so too.
    f.toolkit.installed.clear();
    refuse = true;
    // The error thrown in the hook comes back as the returned text, and the state goes back to not
    // installed rather than failed.
    const std::optional<QString> refusal
        = test::awaitWithin(f.manager->importFromFolder(v2, QStringLiteral("/home/u/broken")));
    EXPECT_EQ(refusal, QStringLiteral("The folder has no model.safetensors."));
    EXPECT_EQ(f.manager->state(v2), LocalModelInstallState::notInstalled());
    EXPECT_EQ(f.published.last().state, LocalModelInstallState::notInstalled());
}
