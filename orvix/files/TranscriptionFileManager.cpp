/*
 * Writes transcripts into a storage folder, records the resulting paths in the store, and repeats
 * this for the whole library at intervals. A save copies the record into a snapshot, plans and
 * writes on background threads, then sets the path back on the transcript. Coroutines that use the
 * manager after a wait hold a QPointer and test it first, since the manager may be destroyed
 * meanwhile. Resolving a chosen folder raises an access count guarded by a mutex, and runs give
 * their share back through stopAccessingStorageFolder. Edits are debounced for each transcript
 * with a token and a generation number.
 */
#include "files/TranscriptionFileManager.h"

#include "Error.h"
#include "common/BackgroundWork.h"
#include "dictation/DelayScheduler.h"
#include "providers/LocalModelPaths.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/BackgroundModelContext.h"
#include "store/ModelContainer.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrentMap>
#include <QtConcurrentRun>

namespace orvix {

namespace {

// Used by the code that runs on worker threads, where no manager may be touched. C++ makes the
// first initialization of a local static safe across threads.
const Logger& transcriptFileWriterLog()
{
    static const Logger logger(QStringLiteral("TranscriptionFileManager"));
    return logger;
}

// The transcripts of one batch of a whole-library run, oldest first.
QList<std::shared_ptr<Transcript>> fetchTranscriptFileBatch(store::ModelContext& context, int limit, int offset)
{
    // The fixed sort order is what makes paging by offset work. Setting a file path changes
    // neither the order nor the number of records, so batches keep lining up while a run updates
    // them.
    return context.fetch(store::FetchDescriptor<Transcript>{
        std::nullopt, {{Transcript::createdAtKey, store::SortOrder::forward}}, limit, offset});
}

} // namespace

// Not file-local: coroutine frames hold them.
// Resumes after the delay, or as soon as the token is cancelled; true when the delay passed.
struct TranscriptFileDelay {
    // Shared by the timer callback and the cancel handler, each of which may outlive the awaiter.
    // It therefore lives on the heap, and the callbacks hold it by shared pointer.
    struct State {
        std::coroutine_handle<> handle;
        bool done = false;
        bool elapsed = false;
        void finish(bool passed)
        {
            // The timer and the cancellation can both arrive. The first one wins, because resuming
            // a coroutine handle a second time would be undefined behaviour.
            if (done)
                return;
            // The flags are set before the resume, since the coroutine runs on inside that call
            // and reads elapsed in await_resume.
            done = true;
            elapsed = passed;
            handle.resume();
        }
    };
    DelayScheduler& scheduler;
    std::chrono::milliseconds delay;
    CancellationToken token;
    // Receiver of both callbacks. It belongs to the thread on which the wait was created, so a
    // cancellation is delivered there, and once it is destroyed the QPointer in the cancel handler
    // turns null.
    std::shared_ptr<QObject> context = std::make_shared<QObject>();
    std::shared_ptr<State> state = std::make_shared<State>();

    CancellationToken::HandlerId cancelHandler = 0;

    // With a token that is already cancelled the coroutine does not suspend at all. The elapsed
    // flag is still false then, so the result reads as cancelled.
    bool await_ready() const noexcept { return token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        state->handle = handle;
        scheduler.after(delay, context.get(), [s = state] { s->finish(true); });
        // A wait that has ended since has nothing left to wake.
        cancelHandler = token.onCancel([s = state, target = QPointer<QObject>(context.get())] {
            // The call is queued, so the coroutine does not resume inside cancel(). Otherwise it
            // would run in the middle of whatever the cancelling code is doing, such as the loop
            // in the destructor, and on that code's thread.
            if (QObject* waiting = target.data())
                QMetaObject::invokeMethod(
                    waiting, [s] { s->finish(false); }, Qt::QueuedConnection);
        });
    }
    bool await_resume() noexcept
    {
        // The periodic sync waits on one token for the life of the application: a pause that is over takes
        // its handler off it.
        token.removeCancelHandler(cancelHandler);
        return state->elapsed;
    }
};

// Puts the awaiter into a coroutine frame of its own and returns true when the full delay passed.
// The scheduler is held by reference and has to outlive the call that starts the wait.
QCoro::Task<bool> transcriptFileSleep(
    DelayScheduler& scheduler, std::chrono::milliseconds delay, CancellationToken token)
{
    TranscriptFileDelay delaying{scheduler, delay, token};
    const bool passed = co_await delaying;
    co_return passed;
}

// The layout settings read once at the start of a run, so that the files of one run are laid out
// alike even if a setting changes during it.
struct TranscriptFileSettings {
    QString outputFormat;
    bool splitFiles = false;
    bool groupByMode = true;
    bool addModeTag = true;
    // Only the plain text layout prints a duration, so for Markdown makeSnapshot is spared reading
    // the recording.
    bool includeDuration() const { return outputFormat.toLower() != QLatin1String("markdown"); }
};

TranscriptFileSettings readTranscriptFileSettings(Settings& settings)
{
    return {settings.value(SettingsKeys::transcriptionOutputFormat),
        settings.value(SettingsKeys::transcriptionSplitFiles), settings.value(SettingsKeys::transcriptionGroupByMode),
        settings.value(SettingsKeys::transcriptionAddModeTag)};
}

// The ids of a batch and their recorded paths, for the integrity check.
struct TranscriptFileRecordedPaths {
    // Counts every record of the batch, including those without a path, because the next offset is
    // computed from it.
    int fetched = 0;
    QList<std::pair<store::PersistentIdentifier, QString>> paths;
};

// A batch of the sync: how many records were fetched, and their snapshots.
struct TranscriptFileBatch {
    // May be larger than the number of snapshots, since transcripts whose file is present are
    // counted but not copied. Zero marks the end of the library.
    int fetched = 0;
    QList<TranscriptionFileManager::TranscriptSnapshot> snapshots;
};

TranscriptionFileManager::TranscriptionFileManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // Whatever the caller left out gets a working default here, so the other methods call these
    // functions without testing them. The upper bound of bounded() is exclusive, hence the added
    // one: for -3 and 3 the call is bounded(-3, 4), which yields -3 to 3.
    if (!m_dependencies.randomSeconds)
        m_dependencies.randomSeconds
            = [](int low, int high) { return QRandomGenerator::global()->bounded(low, high + 1); };
    if (!m_dependencies.defaultFolder)
        m_dependencies.defaultFolder = [] { return LocalModelPaths::ensureTranscriptionsDirectory(); };
    if (!m_dependencies.writePlan)
        m_dependencies.writePlan = &TranscriptionFileManager::executeWritePlan;
}

// Wakes the waiting coroutines so that they end instead of sleeping out their delay. They resume
// later through a queued call and then find their QPointer null or their token cancelled.
TranscriptionFileManager::~TranscriptionFileManager()
{
    stopPeriodicSync();
    for (const CancellationToken& token : std::as_const(m_pendingEditTasks))
        token.cancel();
}

// The storage folder and its counted access.

std::optional<QString> TranscriptionFileManager::selectStorageFolder()
{
    std::optional<QString> chosen;
    if (m_dependencies.chooseFolder)
        chosen = m_dependencies.chooseFolder(QStringLiteral("Select Transcription Storage Folder"),
            QStringLiteral("Choose a folder where transcription files will be saved"));
    if (!chosen || chosen->isEmpty()) {
        m_log.info(QStringLiteral("Folder selection cancelled"));
        return std::nullopt;
    }
    QString failure;
    const QByteArray bookmark = StorageFolderBookmark::make(*chosen, &failure);
    if (bookmark.isEmpty()) {
        m_log.error(QStringLiteral("Failed to create bookmark: %1").arg(failure));
        return std::nullopt;
    }
    const QString path = QDir::cleanPath(QFileInfo(*chosen).absoluteFilePath());
    // The bookmark has to be stored before resolveStorageFolderURL is called below, because that
    // method reads it from the settings.
    m_dependencies.settings.setValue(SettingsKeys::transcriptionStorageFolderBookmark, std::optional(bookmark));
    m_dependencies.settings.setValue(SettingsKeys::transcriptionStorageFolderPath, std::optional(path));
    m_log.info(QStringLiteral("Storage folder selected: %1").arg(path));
    // Held from now on, like the folder resolved at launch.
    resolveStorageFolderURL();
    return path;
}

QString TranscriptionFileManager::defaultStorageFolderURL()
{
    const QString folder = m_dependencies.defaultFolder();
    // Written only when it differs, so that calling this on every run does not set the same value
    // again.
    if (m_dependencies.settings.value(SettingsKeys::transcriptionStorageFolderPath) != folder)
        m_dependencies.settings.setValue(SettingsKeys::transcriptionStorageFolderPath, std::optional(folder));
    return folder;
}

QString TranscriptionFileManager::fallBackToDefaultFolder()
{
    const QString folder = defaultStorageFolderURL();
    m_log.debug(QStringLiteral("Falling back to default storage folder: %1").arg(folder));
    return folder;
}

// Finds the folder to use now and keeps the stored path in step with it. A folder that comes from
// a bookmark is counted as in use, and the caller has to match the call with
// stopAccessingStorageFolder. The default folder is not counted, and for it that call finds
// nothing to release when the count is zero.
std::optional<QString> TranscriptionFileManager::resolveStorageFolderURL()
{
    Settings& settings = m_dependencies.settings;
    const std::optional<QByteArray> bookmark = settings.value(SettingsKeys::transcriptionStorageFolderBookmark);
    if (!bookmark) {
        const QString folder = defaultStorageFolderURL();
        m_log.debug(QStringLiteral("Using default storage folder: %1").arg(folder));
        return folder;
    }
    const StorageFolderBookmark resolved = StorageFolderBookmark::resolve(*bookmark);
    if (resolved.status != StorageFolderBookmark::Status::resolved) {
        if (resolved.status == StorageFolderBookmark::Status::unreadable)
            m_log.error(QStringLiteral("Failed to resolve bookmark: %1").arg(resolved.failure));
        else
            m_log.error(QStringLiteral("Bookmark is stale, needs to be recreated"));
        // A bookmark that cannot be used is forgotten, so later calls go straight to the default
        // folder without failing again. The path is cleared with it and then set to the default
        // one by the fallback.
        settings.setValue(SettingsKeys::transcriptionStorageFolderBookmark, std::optional<QByteArray>());
        settings.setValue(SettingsKeys::transcriptionStorageFolderPath, std::optional<QString>());
        return fallBackToDefaultFolder();
    }
    if (startAccessingStorageFolder(resolved.path)) {
        settings.setValue(SettingsKeys::transcriptionStorageFolderPath, std::optional(resolved.path));
        m_log.debug(QStringLiteral("Started accessing storage folder: %1").arg(resolved.path));
        return resolved.path;
    }
    m_log.error(QStringLiteral("Failed to start accessing security-scoped resource"));
    {
        // The release method expects the lock to be held. The block ends before the fallback, so
        // the lock is not kept while settings are read and written. The bookmark stays in the
        // settings here, so the next call tries the folder again.
        QMutexLocker locker(&m_accessLock);
        releaseAllStorageFolderAccess();
    }
    return fallBackToDefaultFolder();
}

// Opens the folder once and counts further users. Two overlapping runs take the count from 0 to 1
// to 2, and their ends take it back to 1 and then 0, where the folder is closed. Returns false,
// with nothing counted, when access is refused.
bool TranscriptionFileManager::startAccessingStorageFolder(const QString& folder)
{
    QMutexLocker locker(&m_accessLock);
    // One folder at a time is held. Moving to another drops the old one whatever its count, so the
    // count below always belongs to the folder in m_securityScopedURL.
    if (m_securityScopedURL && *m_securityScopedURL != folder)
        releaseAllStorageFolderAccess();
    if (m_securityScopedAccessCount != 0) {
        ++m_securityScopedAccessCount;
        return true;
    }
    if (!m_dependencies.folderAccess.startAccessing(folder))
        return false;
    m_securityScopedURL = folder;
    m_securityScopedAccessCount = 1;
    return true;
}

void TranscriptionFileManager::stopAccessingStorageFolder()
{
    QMutexLocker locker(&m_accessLock);
    // A call without a counted folder does nothing, so runs in the default folder can end with the
    // same call as the others and the count cannot fall below zero.
    if (m_securityScopedAccessCount <= 0 || !m_securityScopedURL)
        return;
    if (--m_securityScopedAccessCount == 0) {
        m_dependencies.folderAccess.stopAccessing(*m_securityScopedURL);
        m_securityScopedURL.reset();
        m_log.debug(QStringLiteral("Stopped accessing storage folder"));
    }
}

// The caller must hold m_accessLock. Taking it here as well would deadlock, because a QMutex is
// not recursive by default.
void TranscriptionFileManager::releaseAllStorageFolderAccess()
{
    // The folder was started once however often it was counted, so it is stopped once.
    if (m_securityScopedURL && m_securityScopedAccessCount > 0)
        m_dependencies.folderAccess.stopAccessing(*m_securityScopedURL);
    m_securityScopedAccessCount = 0;
    m_securityScopedURL.reset();
}

qint64 TranscriptionFileManager::securityScopedAccessCount() const
{
    QMutexLocker locker(&m_accessLock);
    return m_securityScopedAccessCount;
}

std::optional<QString> TranscriptionFileManager::securityScopedURL() const
{
    QMutexLocker locker(&m_accessLock);
    return m_securityScopedURL;
}

// The periodic sync.

void TranscriptionFileManager::startPeriodicSync()
{
    if (m_periodicSync)
        return;
    // Set before the coroutine is started, since a QCoro task runs at once up to its first wait.
    // It also marks the sync as running, so a second call does not start another loop.
    m_periodicSync = std::make_unique<PeriodicSync>();
    emit periodicSyncTaskChanged();
    runPeriodicSync(QPointer(this), m_periodicSync->token);
}

void TranscriptionFileManager::stopPeriodicSync()
{
    if (!m_periodicSync)
        return;
    // Cancelled before it is dropped, as the coroutine holds its own copy of the token and would
    // otherwise go on. A sync under way gets the same token and stops before its next batch.
    m_periodicSync->token.cancel();
    m_periodicSync.reset();
    emit periodicSyncTaskChanged();
}

// Takes a QPointer instead of relying on this, so the loop can notice between waits that the
// manager is gone. The first sync starts at once, and the pause follows it.
QCoro::Task<> TranscriptionFileManager::runPeriodicSync(
    QPointer<TranscriptionFileManager> self, CancellationToken token)
{
    while (self && !token.isCancelled()) {
        // Read anew each round, so switching storage on or off takes effect at the next round
        // without restarting the loop.
        if (self->m_dependencies.settings.value(SettingsKeys::transcriptionStorageEnabled)) {
            QCoro::Task<> syncing = self->syncAllTranscriptionFiles(token);
            co_await std::move(syncing);
        }
        if (!self || token.isCancelled())
            co_return;
        // Measured from the end of a run, not its start.
        const int jitter
            = self->m_dependencies.randomSeconds(periodicSyncJitterLowSeconds, periodicSyncJitterHighSeconds);
        // The jitter may be negative; the lower bound keeps the pause from going below zero. An
        // interval of 10 with a jitter of -15 would give 0, not -5.
        const std::chrono::seconds pause(std::max(0, periodicSyncIntervalSeconds + jitter));
        QCoro::Task<bool> sleeping = transcriptFileSleep(self->m_dependencies.scheduler, pause, token);
        if (!co_await std::move(sleeping))
            co_return;
    }
}

// Saving, re-exporting and deleting one transcript's files.

QCoro::Task<std::optional<QString>> TranscriptionFileManager::saveTranscriptionFiles(
    std::shared_ptr<Transcript> transcript, bool overwriteExisting)
{
    QPointer<TranscriptionFileManager> self(this);
    if (!m_dependencies.settings.value(SettingsKeys::transcriptionStorageEnabled)) {
        m_log.debug(QStringLiteral("Transcription storage is disabled"));
        co_return std::nullopt;
    }
    const std::optional<QString> folder = resolveStorageFolderURL();
    if (!folder) {
        m_log.error(QStringLiteral("Cannot access storage folder"));
        co_return std::nullopt;
    }
    const TranscriptFileSettings layout = readTranscriptFileSettings(m_dependencies.settings);
    // Taken before the first wait, so the files show the transcript as it is at this call, even if
    // it is edited while they are being written.
    const TranscriptSnapshot snapshot = makeSnapshot(*transcript, layout.includeDuration());

    // Planning asks the disk which names are taken, so it runs in the background like the writing.
    // The lambda holds copies only and does not touch the manager.
    QCoro::Task<std::optional<FileWritePlan>> planning
        = runInBackground<std::optional<FileWritePlan>>([snapshot, folder = *folder, layout, overwriteExisting] {
              return makeFileWritePlan(snapshot, folder, layout.outputFormat, layout.splitFiles, layout.groupByMode,
                  layout.addModeTag, overwriteExisting);
          });
    const std::optional<FileWritePlan> plan = co_await std::move(planning);
    if (!self)
        co_return std::nullopt;
    if (!plan) {
        stopAccessingStorageFolder();
        co_return std::nullopt;
    }
    // The writer function is copied out of the dependencies here, so the background work does not
    // depend on the manager staying alive.
    QCoro::Task<FileWriteOutcome> writing
        = runInBackground<FileWriteOutcome>([writer = m_dependencies.writePlan, plan = *plan] { return writer(plan); });
    const FileWriteOutcome outcome = co_await std::move(writing);
    if (!self)
        co_return std::nullopt;
    if (outcome.kind != FileWriteOutcome::Kind::saved) {
        stopAccessingStorageFolder();
        co_return std::nullopt;
    }
    // The record may have been deleted during the waits above. Its path is then not set, though
    // the file has been written and its path is still returned.
    if (!transcript->isDeleted()) {
        transcript->setLocalFilePath(outcome.path);
        // Nothing saves on its own: the recorded path is written now.
        if (store::ModelContext* context = transcript->modelContext()) {
            try {
                context->save();
            } catch (...) {
                // The new path stays set on the record in memory, and the caller still gets it,
                // because the file itself was written.
                m_log.error(QStringLiteral("Failed to record the transcription file path: %1")
                                .arg(describeError(std::current_exception())));
            }
        }
    }
    m_log.info(QStringLiteral("Saved transcription files: %1 files").arg(plan->writes.size()));
    stopAccessingStorageFolder();
    co_return outcome.path;
}

// Writes the files of one plan and reports one outcome for all of them. It uses nothing but the
// plan and the log, so several plans can be written at once on different threads.
TranscriptionFileManager::FileWriteOutcome TranscriptionFileManager::executeWritePlan(const FileWritePlan& plan)
{
    const Logger& log = transcriptFileWriterLog();
    // Tested again although planning did so, because time has passed since then. The folder is
    // resolved anew for the same reason.
    if (!plan.overwriteExisting
        && isRecordedFileInFolder(plan.existingFilePath, QFileInfo(plan.storageFolderPath).canonicalFilePath()))
        return FileWriteOutcome::skipped();
    if (!QDir().mkpath(plan.baseDirectoryPath) || !QFileInfo(plan.baseDirectoryPath).isDir()) {
        log.error(QStringLiteral("Failed to create transcription directory: could not create %1")
                      .arg(plan.baseDirectoryPath));
        return FileWriteOutcome::failed();
    }
    QStringList written;
    for (const FileWrite& write : plan.writes) {
        // Written aside and renamed over the old file: a reader sees the old file or the new one, whole.
        QSaveFile file(write.filePath);
        // Without a commit, QSaveFile discards its temporary file, so a failure at any of these
        // three steps leaves an earlier file as it was. The remaining files of the plan are still
        // tried.
        if (!file.open(QIODevice::WriteOnly) || file.write(write.content.toUtf8()) < 0 || !file.commit()) {
            log.error(QStringLiteral("Failed to save transcription file: %1").arg(file.errorString()));
            continue;
        }
        written.append(write.filePath);
    }
    if (written.isEmpty())
        return FileWriteOutcome::failed();
    const QString primary = plan.writes.front().filePath;
    // One written file is enough for a saved outcome. If "_original" failed and "_enhanced" was
    // written, the enhanced file's path is reported, so the reported path is one that was really
    // written.
    return FileWriteOutcome::saved(written.contains(primary) ? primary : written.front());
}

// On by default. Only "0", "false" and "off" switch it off, in any case and with surrounding
// spaces ignored; " OFF " does, while "no" leaves it on. The variable is read at each call.
bool TranscriptionFileManager::isTranscriptEditExportSyncEnabled()
{
    if (!qEnvironmentVariableIsSet("ORVIX_TRANSCRIPT_EDIT_EXPORT_SYNC"))
        return true;
    const QString value = qEnvironmentVariable("ORVIX_TRANSCRIPT_EDIT_EXPORT_SYNC").trimmed().toLower();
    return value != QLatin1String("0") && value != QLatin1String("false") && value != QLatin1String("off");
}

// Restarts the delay with each edit, so a burst of edits leads to one export after the last of
// them. It returns at once, and the export runs on by itself.
void TranscriptionFileManager::scheduleEditedTranscriptSync(const std::shared_ptr<Transcript>& transcript)
{
    if (!m_dependencies.settings.value(SettingsKeys::transcriptionStorageEnabled))
        return;
    if (!isTranscriptEditExportSyncEnabled()) {
        m_log.debug(QStringLiteral("Transcript edit export sync disabled by environment flag"));
        return;
    }
    const QUuid id = transcript->id();
    // A missing entry reads as 0, so the first edit gets 1 and one that follows while it is
    // pending gets 2. The number lets a run tell at its end whether it is still the latest.
    const qint64 generation = m_pendingEditGenerations.value(id) + 1;
    m_pendingEditGenerations.insert(id, generation);
    // The older run ends without cleaning up, because the entries for this id are replaced here
    // and belong to the new run.
    if (const auto waiting = m_pendingEditTasks.constFind(id); waiting != m_pendingEditTasks.cend())
        waiting->cancel();
    CancellationToken token;
    m_pendingEditTasks.insert(id, token);
    runEditedTranscriptSync(QPointer(this), transcript, id, generation, m_editDebounce, token);
}

QCoro::Task<> TranscriptionFileManager::runEditedTranscriptSync(QPointer<TranscriptionFileManager> self,
    std::shared_ptr<Transcript> transcript, QUuid id, qint64 generation, std::chrono::milliseconds delay,
    CancellationToken token)
{
    // The manager is used without a test up to the first wait, as this is called from one of its
    // own methods. After the wait it may be gone.
    QCoro::Task<bool> sleeping = transcriptFileSleep(self->m_dependencies.scheduler, delay, token);
    const bool passed = co_await std::move(sleeping);
    if (!passed || !self || token.isCancelled())
        co_return;
    // Overwriting is required, since the recorded file still exists with the old text and would be
    // skipped otherwise. The token is not passed on, so an edit made from here on does not stop
    // this save but schedules another after it.
    QCoro::Task<std::optional<QString>> saving = self->saveTranscriptionFiles(transcript, true);
    co_await std::move(saving);
    if (self)
        self->finishEditedTranscriptSync(id, generation);
}

void TranscriptionFileManager::finishEditedTranscriptSync(const QUuid& id, qint64 generation)
{
    // A run that was already saving when a newer edit came in arrives here with 1 while the map
    // holds 2. Removing the entries then would take away the token by which the newer run can be
    // cancelled.
    if (m_pendingEditGenerations.value(id) != generation)
        return;
    m_pendingEditTasks.remove(id);
    m_pendingEditGenerations.remove(id);
}

// This overload is not a coroutine. It reads the path immediately and passes on a copy, so the
// deletion no longer needs the record once the call has returned.
QCoro::Task<> TranscriptionFileManager::deleteTranscriptionFile(std::shared_ptr<Transcript> transcript)
{
    const std::optional<QString> path = transcript->localFilePath();
    if (!path) {
        m_log.debug(QStringLiteral("No file path for transcription"));
        // The return type calls for a task, so this gives the caller one that has already
        // finished.
        return []() -> QCoro::Task<> { co_return; }();
    }
    return deleteTranscriptionFile(*path);
}

// The path is taken by value because it has to live in the coroutine frame; a reference could
// dangle after the first wait.
QCoro::Task<> TranscriptionFileManager::deleteTranscriptionFile(QString recordedPath)
{
    QPointer<TranscriptionFileManager> self(this);
    const std::optional<QString> path = recordedPath;
    const std::optional<QString> folder = resolveStorageFolderURL();
    if (!folder) {
        m_log.error(QStringLiteral("Cannot access storage folder"));
        co_return;
    }
    QCoro::Task<bool> removing = runInBackground<bool>([path = *path, folder = *folder] {
        const Logger& log = transcriptFileWriterLog();
        // QFileInfo::exists follows links, so a link whose target is gone counts as missing. The
        // second test sends such a link on to the check below, which refuses it and logs that
        // reason instead of "File not found".
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            log.error(QStringLiteral("File not found: %1").arg(path));
            return false;
        }
        // The path comes from a record: only a file of ours inside the storage folder is ever removed.
        if (!isDeletableTranscriptFile(path, folder)) {
            log.warning(
                QStringLiteral("Not deleting %1: it is not a transcription file inside the storage folder").arg(path));
            return false;
        }
        QFile file(path);
        if (!file.remove()) {
            log.error(QStringLiteral("Failed to delete transcription file: %1").arg(file.errorString()));
            return false;
        }
        log.info(QStringLiteral("Deleted transcription file: %1").arg(path));
        return true;
    });
    co_await std::move(removing);
    if (self)
        stopAccessingStorageFolder();
}

// Whole-library runs.

QCoro::Task<TranscriptionFileManager::WriteTotals> TranscriptionFileManager::performWritePlans(
    QList<FileWritePlan> plans, int maxConcurrentTasks)
{
    WriteTotals totals;
    if (plans.isEmpty())
        co_return totals;
    // A pool of its own bounds how many plans are written at once.
    auto writers = std::make_shared<QThreadPool>();
    // A pool needs at least one thread to run anything, so a limit of zero or less is raised to 1.
    writers->setMaxThreadCount(std::max(1, maxConcurrentTasks));
    const PlanWriter writer = m_dependencies.writePlan;
    QFuture<FileWriteResult> writing = QtConcurrent::mapped(writers.get(), plans, [writer](const FileWritePlan& plan) {
        return FileWriteResult{plan.transcriptionId, plan.recordID, writer(plan)};
    });
    // Awaiting the future suspends the coroutine instead of blocking the thread. By the time
    // results() is called it is finished, so that call does not block either.
    co_await writing;
    for (const FileWriteResult& result : writing.results()) {
        switch (result.outcome.kind) {
        case FileWriteOutcome::Kind::saved:
            totals.paths.insert(result.recordID, result.outcome.path);
            ++totals.saved;
            break;
        case FileWriteOutcome::Kind::skipped:
            ++totals.skipped;
            break;
        case FileWriteOutcome::Kind::failed:
            ++totals.failed;
            break;
        }
    }
    co_return totals;
}

// Runs one fetch on the background context. An empty result means that the fetch failed or the
// manager is gone. The failure has then been logged and the folder access given back, so callers
// simply return; releasing again would take away another run's share of the count. The failure
// text needs a %1 for the error.
template <typename Batch>
QCoro::Task<std::optional<Batch>> TranscriptionFileManager::fetchLibraryBatch(
    std::function<Batch(store::ModelContext&)> fetch, QString failure)
{
    QPointer<TranscriptionFileManager> self(this);
    try {
        QCoro::Task<Batch> fetching = m_dependencies.background.perform<Batch>(std::move(fetch));
        Batch batch = co_await std::move(fetching);
        co_return std::optional<Batch>(std::move(batch));
    } catch (...) {
        if (self) {
            m_log.error(failure.arg(describeError(std::current_exception())));
            stopAccessingStorageFolder();
        }
    }
    co_return std::nullopt;
}

// Goes through the library in batches and writes the files that are not where their record says.
// Each batch is fetched, planned, written and recorded before the next is fetched, which limits
// how much text is in memory. A cancelled run finishes its current batch and still reports its
// totals through syncCompleted, while one that ends on a failed fetch does not emit it.
QCoro::Task<> TranscriptionFileManager::syncAllTranscriptionFiles(CancellationToken cancellation)
{
    QPointer<TranscriptionFileManager> self(this);
    if (!m_dependencies.settings.value(SettingsKeys::transcriptionStorageEnabled)) {
        m_log.debug(QStringLiteral("Transcription storage is disabled"));
        co_return;
    }
    const std::optional<QString> folder = resolveStorageFolderURL();
    if (!folder) {
        m_log.error(QStringLiteral("Cannot access storage folder for sync"));
        co_return;
    }
    const TranscriptFileSettings layout = readTranscriptFileSettings(m_dependencies.settings);
    const bool includeDuration = layout.includeDuration();
    // Resolved once for the run, so that the check on each transcript has to resolve only the
    // file's own path.
    const QString canonicalFolder = QFileInfo(*folder).canonicalFilePath();
    store::BackgroundModelContext& background = m_dependencies.background;
    int offset = 0;
    WriteTotals totals;
    while (!cancellation.isCancelled()) {
        QCoro::Task<std::optional<TranscriptFileBatch>> fetching = fetchLibraryBatch<TranscriptFileBatch>(
            [offset, includeDuration, canonicalFolder](store::ModelContext& context) {
                TranscriptFileBatch fetched;
                const auto transcripts = fetchTranscriptFileBatch(context, syncFetchBatchSize, offset);
                fetched.fetched = int(transcripts.size());
                // A transcript whose file is there needs no snapshot (nor its segments read) at all.
                for (const auto& transcript : transcripts) {
                    // The records are read here, inside the background context's work, and only
                    // the copied snapshots leave it.
                    if (!isRecordedFileInFolder(transcript->localFilePath(), canonicalFolder))
                        fetched.snapshots.append(makeSnapshot(*transcript, includeDuration));
                }
                return fetched;
            },
            QStringLiteral("Failed to fetch transcriptions for sync: %1"));
        std::optional<TranscriptFileBatch> fetched = co_await std::move(fetching);
        if (!self || !fetched)
            co_return;
        TranscriptFileBatch& batch = *fetched;
        if (batch.fetched == 0)
            break;
        // Advances by the records fetched, not by the snapshots made. With 50 fetched and 47 files
        // present, 3 snapshots remain but the next batch must start 50 further on. It comes before
        // the early continues, which would otherwise fetch the same batch forever.
        offset += batch.fetched;
        if (batch.snapshots.isEmpty())
            continue;

        QCoro::Task<QList<FileWritePlan>> planning
            = runInBackground<QList<FileWritePlan>>([snapshots = std::move(batch.snapshots), folder = *folder, layout] {
                  QList<FileWritePlan> plans;
                  // Covers this batch only. Files of earlier batches are already on disk when this
                  // one is planned, so makeFileWritePlan finds them there.
                  QSet<QString> planned;
                  for (const TranscriptSnapshot& snapshot : snapshots) {
                      if (auto plan = makeFileWritePlan(snapshot, folder, layout.outputFormat, layout.splitFiles,
                              layout.groupByMode, layout.addModeTag, false, planned)) {
                          for (const FileWrite& write : std::as_const(plan->writes))
                              planned.insert(write.filePath);
                          plans.append(std::move(*plan));
                      }
                  }
                  return plans;
              });
        QList<FileWritePlan> plans = co_await std::move(planning);
        if (!self)
            co_return;
        if (plans.isEmpty())
            continue;
        QCoro::Task<WriteTotals> writing = performWritePlans(std::move(plans), maxConcurrentSyncWriteTasks);
        const WriteTotals written = co_await std::move(writing);
        if (!self)
            co_return;
        totals.saved += written.saved;
        totals.skipped += written.skipped;
        totals.failed += written.failed;
        if (written.paths.isEmpty())
            continue;
        // The paths of a batch are saved together. If that fails, the error is logged and the run
        // goes on with the next batch, since its files do not depend on this one.
        try {
            QCoro::Task<> recording = background.performWork([paths = written.paths](store::ModelContext& context) {
                for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
                    // The transcript may have been deleted since it was fetched, in which case the
                    // lookup gives nothing and its path is dropped.
                    if (auto transcript = context.model<Transcript>(it.key()))
                        transcript->setLocalFilePath(it.value());
                }
                if (context.hasChanges())
                    context.save();
            });
            co_await std::move(recording);
        } catch (...) {
            if (!self)
                co_return;
            m_log.error(QStringLiteral("Failed to update transcription file paths: %1")
                            .arg(describeError(std::current_exception())));
        }
        if (!self)
            co_return;
    }
    m_log.info(QStringLiteral("Sync complete: %1 saved, %2 skipped, %3 failed")
                   .arg(totals.saved)
                   .arg(totals.skipped)
                   .arg(totals.failed));
    stopAccessingStorageFolder();
    emit syncCompleted(totals.saved, totals.skipped, totals.failed);
}

// Clears recorded paths whose file no longer exists, so that a later sync treats those transcripts
// as having no file and writes them again. It checks existence only, not whether the file lies in
// the current folder. There is no token; a run goes on to the end of the library unless a step
// fails or the manager is destroyed.
QCoro::Task<> TranscriptionFileManager::verifyFileIntegrity()
{
    QPointer<TranscriptionFileManager> self(this);
    if (!m_dependencies.settings.value(SettingsKeys::transcriptionStorageEnabled))
        co_return;
    // The result is not used further, but the call matters: it opens access to the chosen folder,
    // which has to be held while the files in it are looked for.
    if (!resolveStorageFolderURL()) {
        m_log.error(QStringLiteral("Cannot access storage folder for verification"));
        co_return;
    }
    store::BackgroundModelContext& background = m_dependencies.background;
    int offset = 0;
    qint64 cleared = 0;
    for (;;) {
        QCoro::Task<std::optional<TranscriptFileRecordedPaths>> fetching
            = fetchLibraryBatch<TranscriptFileRecordedPaths>(
                [offset](store::ModelContext& context) {
                    TranscriptFileRecordedPaths fetched;
                    const auto transcripts = fetchTranscriptFileBatch(context, integrityCheckBatchSize, offset);
                    fetched.fetched = int(transcripts.size());
                    for (const auto& transcript : transcripts) {
                        // Transcripts that were never exported, or whose path was cleared before,
                        // have nothing to check. They still count in fetched and so move the
                        // offset.
                        if (const auto path = transcript->localFilePath())
                            fetched.paths.append({transcript->persistentModelID(), *path});
                    }
                    return fetched;
                },
                QStringLiteral("Failed to fetch transcriptions for verification: %1"));
        std::optional<TranscriptFileRecordedPaths> fetched = co_await std::move(fetching);
        if (!self || !fetched)
            co_return;
        TranscriptFileRecordedPaths& batch = *fetched;
        if (batch.fetched == 0)
            break;
        offset += batch.fetched;
        if (batch.paths.isEmpty())
            continue;
        // Looking up many files can be slow on some disks, so it runs in the background on copied
        // ids and paths, away from the store.
        QCoro::Task<QList<store::PersistentIdentifier>> checking
            = runInBackground<QList<store::PersistentIdentifier>>([paths = batch.paths] {
                  QList<store::PersistentIdentifier> missing;
                  for (const auto& [id, path] : paths) {
                      if (!QFileInfo::exists(path))
                          missing.append(id);
                  }
                  return missing;
              });
        const QList<store::PersistentIdentifier> missing = co_await std::move(checking);
        if (!self)
            co_return;
        if (missing.isEmpty())
            continue;
        try {
            // The record is looked up again by its id, because it may have been deleted while the
            // disk was being checked. The save is skipped when no record was changed.
            QCoro::Task<> clearing = background.performWork([missing](store::ModelContext& context) {
                for (const auto& id : missing) {
                    if (auto transcript = context.model<Transcript>(id))
                        transcript->setLocalFilePath(std::nullopt);
                }
                if (context.hasChanges())
                    context.save();
            });
            co_await std::move(clearing);
        } catch (...) {
            if (!self)
                co_return;
            m_log.error(
                QStringLiteral("Failed to verify file integrity: %1").arg(describeError(std::current_exception())));
            // Unlike a sync, the check stops at the first failed update. The access is given back
            // here because this return bypasses the release at the end.
            stopAccessingStorageFolder();
            co_return;
        }
        if (!self)
            co_return;
        // Counted after the update went through, so the total logged at the end leaves out a batch
        // whose save failed.
        cleared += missing.size();
    }
    if (cleared >= 1)
        m_log.info(QStringLiteral("Cleared %1 missing file references").arg(cleared));
    stopAccessingStorageFolder();
}

} // namespace orvix
