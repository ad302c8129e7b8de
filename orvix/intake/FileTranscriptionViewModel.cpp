/*
 * Turns files and folders given by the user into work for the transcription queue, and keeps the
 * lists and settings the screen shows. A batch of URLs is checked, refused entries become notices,
 * and the rest are copied one by one in the background and handed to m_queue with the default mode
 * chosen at that moment. Modes are cached in m_modes and refreshed after each save of the store,
 * while the default mode and the watched folders live in the settings and are read again whenever
 * needed. Setting observers turn outside changes into signals, leaving out changes that touch
 * nothing but a folder's scan date.
 */
#include "intake/FileTranscriptionViewModel.h"

#include "Error.h"
#include "common/BackgroundWork.h"
#include "intake/FileIntake.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <exception>

namespace orvix {

namespace {

// The one text form of ids used here, for QML and for the settings alike. QUuid::fromString reads
// it back, as braces are optional there, and gives a null id for text it can't parse, which the
// callers below rely on.
QString intakeIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Not a coroutine: the copy's lambda must not capture a coroutine's locals.
QCoro::Task<QString> startIntakeCopy(const QString& source, const QString& folder)
{
    // Both strings are captured by value, so the work on the other thread owns its copies and
    // doesn't depend on the caller's arguments staying alive.
    return runInBackground<QString>(
        std::function<QString()>([source, folder] { return FileIntake::copyToTemporaryLocation(source, folder); }));
}

// Takes the folder by value, so clearing the date changes a copy and the caller's list keeps its
// own.
FileTranscriptionWatchedFolder withoutScanDate(FileTranscriptionWatchedFolder folder)
{
    folder.lastScanDate.reset();
    return folder;
}

} // namespace

FileTranscriptionViewModel::FileTranscriptionViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_queue(FileTranscriptionQueue::Dependencies{.transcribe = m_dependencies.transcribe,
          .findMode = [this](const QUuid& id) -> std::shared_ptr<TranscriptionMode> {
              // Looks the mode up in the store by id instead of in m_modes, so an item gets the
              // mode as it is when asked for, and nullptr once the mode is gone.
              const auto found = m_dependencies.context.fetch(
                  store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::idKey == id});
              return found.isEmpty() ? nullptr : found.first();
          }})
{
    // Runs before the observers below are registered, so a default mode written during this first
    // refresh isn't reported through them.
    refreshModes();
    // Modes added, renamed or deleted anywhere come in with the next save.
    connect(&m_dependencies.context, &store::ModelContext::didSave, this, [this] { refreshModes(); });
    m_dependencies.settings.observe(SettingsKeys::fileTranscriptionDefaultModeId, this,
        [this](const std::optional<QString>&, const std::optional<std::optional<QString>>&) {
            emit defaultModeChanged();
        });
    // The first report, which has no earlier value, counts as a change. Later ones are passed on
    // only if something other than a scan date differs, so that a scan doesn't make the screen
    // rebuild its rows.
    m_dependencies.settings.observe(SettingsKeys::fileTranscriptionWatchedFolders, this,
        [this](const QList<FileTranscriptionWatchedFolder>& now,
            const std::optional<QList<FileTranscriptionWatchedFolder>>& before) {
            if (!before || differsBeyondScanDates(*before, now))
                emit foldersChanged();
        });
}

FileTranscriptionViewModel::~FileTranscriptionViewModel() = default;

// Puts "General" first and the others by name, with case mattering: "audio", "Zoom", "General"
// becomes "General", "Zoom", "audio". The order decides more than the display, since the first
// mode is the fallback default.
void FileTranscriptionViewModel::sortModes(QList<ModeChoice>& modes)
{
    const QString general = QStringLiteral("General");
    std::stable_sort(modes.begin(), modes.end(), [&general](const ModeChoice& a, const ModeChoice& b) {
        // Two modes both named "General" must compare as equal, hence the test of b. Returning
        // true for both directions would break the strict ordering std::stable_sort requires.
        if (a.name == general)
            return b.name != general;
        if (b.name == general)
            return false;
        // Code-point order, not the locale's.
        return QStringView(a.name).compare(QStringView(b.name), Qt::CaseSensitive) < 0;
    });
}

// Fetches the modes again, sorts them and compares id, name and icon with the cached list. It runs
// after every save of the store, so an unchanged list ends it without signals or a settings write.
void FileTranscriptionViewModel::refreshModes()
{
    QList<ModeChoice> modes;
    const auto found = m_dependencies.context.fetch(
        store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::userInitiatedTranscriptionPredicate()});
    for (const std::shared_ptr<TranscriptionMode>& mode : found)
        modes.append(ModeChoice{mode->id(), mode->name(), mode->icon().value_or(QStringLiteral("waveform"))});
    sortModes(modes);
    const bool changed = modes.size() != m_modes.size()
        || !std::equal(modes.cbegin(), modes.cend(), m_modes.cbegin(), [](const ModeChoice& a, const ModeChoice& b) {
               return a.id == b.id && a.name == b.name && a.icon == b.icon;
           });
    if (!changed)
        return;
    // The new list has to be in place before the signals, because their receivers read it back
    // through modes() and folders(). Folder rows show a mode's name and icon, so they are
    // announced too.
    m_modes = std::move(modes);
    emit modesChanged();
    emit foldersChanged();
    ensureDefaultModeSelection();
    // Emitted even if the stored id stayed the same: renaming the default mode changes its name
    // here but writes nothing to the settings, so the observer wouldn't report it.
    emit defaultModeChanged();
}

QVariantList FileTranscriptionViewModel::modes() const
{
    QVariantList list;
    for (const ModeChoice& mode : m_modes)
        list.append(QVariantMap{{QStringLiteral("id"), intakeIdText(mode.id)}, {QStringLiteral("name"), mode.name},
            {QStringLiteral("icon"), mode.icon}});
    return list;
}

// Returns the stored default if it parses and is still among m_modes, otherwise the first mode,
// and nothing if there are no modes. The fallback is only returned, not stored;
// ensureDefaultModeSelection() does the storing.
std::optional<FileTranscriptionViewModel::ModeChoice> FileTranscriptionViewModel::selectedDefaultMode() const
{
    if (const std::optional<QString> stored
        = m_dependencies.settings.value(SettingsKeys::fileTranscriptionDefaultModeId)) {
        const QUuid id = QUuid::fromString(*stored);
        if (!id.isNull())
            for (const ModeChoice& mode : m_modes)
                if (mode.id == id)
                    return mode;
    }
    if (m_modes.isEmpty())
        return std::nullopt;
    return m_modes.first();
}

QString FileTranscriptionViewModel::defaultModeId() const
{
    const std::optional<ModeChoice> mode = selectedDefaultMode();
    return mode ? intakeIdText(mode->id) : QString();
}

QString FileTranscriptionViewModel::defaultModeName() const
{
    const std::optional<ModeChoice> mode = selectedDefaultMode();
    return mode ? mode->name : QString();
}

QString FileTranscriptionViewModel::defaultModeIcon() const
{
    const std::optional<ModeChoice> mode = selectedDefaultMode();
    return mode ? mode->icon : QStringLiteral("waveform");
}

// Makes the stored id agree with what selectedDefaultMode() falls back to. An id that is known
// stays untouched; a missing, unreadable or deleted one is replaced by the first mode's, or reset
// when no mode is left.
void FileTranscriptionViewModel::ensureDefaultModeSelection()
{
    const std::optional<QString> stored = m_dependencies.settings.value(SettingsKeys::fileTranscriptionDefaultModeId);
    if (stored) {
        const QUuid id = QUuid::fromString(*stored);
        if (!id.isNull()
            && std::any_of(m_modes.cbegin(), m_modes.cend(), [&id](const ModeChoice& mode) { return mode.id == id; }))
            return;
    }
    if (m_modes.isEmpty())
        m_dependencies.settings.reset(SettingsKeys::fileTranscriptionDefaultModeId);
    else
        m_dependencies.settings.setValue(
            SettingsKeys::fileTranscriptionDefaultModeId, std::optional<QString>(intakeIdText(m_modes.first().id)));
}

// Calls ensureDefaultModeSelection() itself because refreshModes() returns early when the modes
// are unchanged, although the stored default may have become invalid in the meantime.
void FileTranscriptionViewModel::appeared()
{
    refreshModes();
    ensureDefaultModeSelection();
    emit foldersChanged();
}

// Ids that match no cached mode are ignored, and so is unparsable text. The id is written back in
// the form of intakeIdText(), whatever form came in.
void FileTranscriptionViewModel::setDefaultMode(const QString& modeId)
{
    const QUuid id = QUuid::fromString(modeId);
    if (std::none_of(m_modes.cbegin(), m_modes.cend(), [&id](const ModeChoice& mode) { return mode.id == id; }))
        return;
    m_dependencies.settings.setValue(
        SettingsKeys::fileTranscriptionDefaultModeId, std::optional<QString>(intakeIdText(id)));
}

void FileTranscriptionViewModel::setIsDragging(bool dragging)
{
    if (m_isDragging == dragging)
        return;
    m_isDragging = dragging;
    emit isDraggingChanged();
}

QString FileTranscriptionViewModel::nameFilter() const
{
    return FileIntake::nameFilter();
}

void FileTranscriptionViewModel::addNotice(const QString& name, const QString& message)
{
    m_notices.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("message"), message}});
    emit noticesChanged();
}

bool FileTranscriptionViewModel::addFiles(const QVariantList& urls)
{
    QList<QUrl> list;
    for (const QVariant& url : urls)
        list.append(url.toUrl());
    return addFileUrls(list);
}

// Returns whether the batch held media at all, not whether anything was queued: false without a
// mode or without a single media file, true even if every file was refused as already queued.
// Copying goes on after the return, and intakeFinished() tells when it has ended.
bool FileTranscriptionViewModel::addFileUrls(const QList<QUrl>& urls)
{
    if (!m_notices.isEmpty()) {
        m_notices.clear();
        emit noticesChanged();
    }
    const std::optional<ModeChoice> mode = selectedDefaultMode();
    if (!mode)
        return false;
    QList<QUrl> accepted;
    // Held back until the whole batch has been seen. A batch with no media gets one general notice
    // instead of one for each entry: two text files give a single "No audio or video files", while
    // a text file next to a recording gets its own notice.
    QList<std::pair<QString, QString>> refused;
    bool anyMedia = false;
    for (const QUrl& url : urls) {
        const QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString();
        if (const std::optional<QString> reason = FileIntake::refusal(url)) {
            // Reasons are told apart by their text, so these two must match the wording
            // FileIntake::refusal() gives. Any other reason counts as a media file that was turned
            // down, which keeps its specific notice.
            if (*reason != tr("Not an audio or video file")
                && *reason != QStringLiteral("Dropped item is not a file URL."))
                anyMedia = true;
            refused.append({name, *reason});
            continue;
        }
        anyMedia = true;
        // The absolute path is the key for duplicates: it goes into m_copying and later becomes
        // the item's originalPath, which isPending() compares with.
        const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
        // m_copying covers a file from its acceptance until its copy is ready, and the queue
        // covers it from then on. Checking just the queue would let the same file in again while
        // it is still being copied.
        if (m_copying.contains(path) || m_queue.isPending(path)) {
            refused.append({name, tr("Already in the queue")});
            continue;
        }
        accepted.append(QUrl::fromLocalFile(path));
    }
    if (!anyMedia) {
        addNotice(QString(), tr("No audio or video files"));
        return false;
    }
    for (const auto& [name, message] : std::as_const(refused))
        addNotice(name, message);
    if (accepted.isEmpty())
        return true;
    const QString folder = copyFolder();
    if (folder.isEmpty()) {
        addNotice(QString(), tr("Can't make a folder for the copies"));
        return true;
    }
    for (const QUrl& url : std::as_const(accepted))
        m_copying.insert(url.toLocalFile());
    copyAndEnqueue(QPointer<FileTranscriptionViewModel>(this), accepted, folder, mode->id, mode->name);
    return true;
}

// Makes the folder on first use and returns the same one afterwards. An empty result means it
// couldn't be made; m_copies is then reset, so the next batch tries again. QTemporaryDir deletes
// the folder with its contents when it is destroyed, so the copies don't outlive m_copies.
QString FileTranscriptionViewModel::copyFolder()
{
    if (!m_copies || !m_copies->isValid()) {
        const QString parent
            = m_dependencies.temporaryParent.isEmpty() ? QDir::tempPath() : m_dependencies.temporaryParent;
        // Made 0700: the copies are the user's alone.
        m_copies = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QStringLiteral("orvix-files-XXXXXX")));
        if (!m_copies->isValid()) {
            m_log.error(QStringLiteral("Failed to create the folder for file copies: %1").arg(m_copies->errorString()));
            m_copies.reset();
            return {};
        }
    }
    return m_copies->path();
}

// Takes its arguments by value because addFileUrls() returns at the first suspension, and
// references to its locals would dangle. The mode is fixed for the whole batch, so changing the
// default during a long copy doesn't affect files already accepted.
QCoro::Task<void> FileTranscriptionViewModel::copyAndEnqueue(QPointer<FileTranscriptionViewModel> self,
    QList<QUrl> urls, QString folder, std::optional<QUuid> modeId, QString modeName)
{
    // One copy after the other, each queued as soon as it exists, in the order given.
    for (const QUrl& url : urls) {
        const QString source = url.toLocalFile();
        const QString name = QFileInfo(source).fileName();
        std::optional<QString> copy;
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> copying = startIntakeCopy(source, folder);
            copy = co_await std::move(copying);
        } catch (...) {
            failure = std::current_exception();
        }
        // The view model may have been destroyed during the wait, so self is tested before any
        // use. The exception is kept and handled below this point, so success and failure pass the
        // same test.
        if (!self)
            co_return;
        // Done for failed copies too, otherwise the file would be refused as already queued from
        // then on. No suspension lies between this and enqueue(), so the file can't be added twice
        // in between.
        self->m_copying.remove(source);
        if (failure) {
            self->m_log.error(QStringLiteral("Failed to prepare file: %1").arg(describeError(failure)));
            self->addNotice(name, tr("Can't read this file"));
            continue;
        }
        // The cleanup path is the copy, never the source, so the queue's deletion leaves the
        // user's own file alone.
        self->m_queue.enqueue({FileTranscriptionQueue::Input{
                                  .path = *copy, .displayName = name, .cleanupPath = *copy, .originalPath = source}},
            modeId, modeName);
    }
    if (self)
        emit self->intakeFinished();
}

void FileTranscriptionViewModel::chooseFiles()
{
    if (!m_dependencies.chooseFiles || !hasModes())
        return;
    QPointer<FileTranscriptionViewModel> self(this);
    QCoro::Task<QStringList> choosing = m_dependencies.chooseFiles();
    // The choice arrives later, so the handler tests self again. An empty list ends it before
    // addFileUrls(), which would otherwise clear the notices and report that there was no media.
    QCoro::connect(std::move(choosing), this, [self](const QStringList& paths) {
        if (!self || paths.isEmpty())
            return;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        self->addFileUrls(urls);
    });
}

// Builds the rows from the settings and the cached modes on each call. A folder without a mode, or
// whose mode no longer exists, shows "Default" with an empty modeId, while its stored id is left
// as it is.
QVariantList FileTranscriptionViewModel::folders() const
{
    QVariantList list;
    for (const FileTranscriptionWatchedFolder& folder :
        m_dependencies.settings.value(SettingsKeys::fileTranscriptionWatchedFolders)) {
        QString modeName = tr("Default");
        QString modeIcon = QStringLiteral("waveform");
        QString modeId;
        if (folder.modeId) {
            const QUuid id = QUuid::fromString(*folder.modeId);
            for (const ModeChoice& mode : m_modes)
                if (!id.isNull() && mode.id == id) {
                    modeName = mode.name;
                    modeIcon = mode.icon;
                    modeId = intakeIdText(mode.id);
                }
        }
        list.append(QVariantMap{{QStringLiteral("id"), intakeIdText(folder.id)},
            {QStringLiteral("name"), QFileInfo(folder.path).fileName()}, {QStringLiteral("path"), folder.path},
            {QStringLiteral("modeId"), modeId}, {QStringLiteral("modeName"), modeName},
            {QStringLiteral("modeIcon"), modeIcon}, {QStringLiteral("isEnabled"), folder.isEnabled}});
    }
    return list;
}

void FileTranscriptionViewModel::setFolderNotice(const QString& text)
{
    if (m_folderNotice == text)
        return;
    m_folderNotice = text;
    emit folderNoticeChanged();
}

void FileTranscriptionViewModel::addFolder()
{
    if (!m_dependencies.chooseFolder)
        return;
    const std::optional<QString> chosen = m_dependencies.chooseFolder(
        tr("Add Watched Folder"), tr("Choose folders to watch for new audio or video files"));
    if (!chosen || chosen->isEmpty())
        return;
    addFolderPath(*chosen);
}

// Returns true only if the folder was added; otherwise the folder notice says why. The duplicate
// test comes first, so a watched folder that has become unreadable is reported as already watched.
bool FileTranscriptionViewModel::addFolderPath(const QString& chosen)
{
    setFolderNotice({});
    const QFileInfo info(chosen);
    const QString path = info.absoluteFilePath();
    // Read as it stands now, never from a copy kept earlier: the watcher writes its scan dates into it.
    QList<FileTranscriptionWatchedFolder> stored
        = m_dependencies.settings.value(SettingsKeys::fileTranscriptionWatchedFolders);
    if (std::any_of(stored.cbegin(), stored.cend(), [&path](const FileTranscriptionWatchedFolder& folder) {
            return QFileInfo(folder.path).absoluteFilePath() == path;
        })) {
        setFolderNotice(tr("Already watched"));
        return false;
    }
    // For a directory, the executable permission on Unix is what allows entering it, so being
    // readable isn't enough to open the files inside.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable() || !QDir(path).exists()) {
        setFolderNotice(tr("Can't read this folder"));
        return false;
    }
    // The watcher reopens the folder by its path, kept in place of a bookmark; a folder gone is a stale one.
    const QByteArray bookmark = path.toUtf8();
    // The default mode's id is copied at this moment: a later change of the default doesn't alter
    // this folder. The scan date starts at the time of adding, not empty.
    stored.append(FileTranscriptionWatchedFolder{.id = QUuid::createUuid(),
        .path = path,
        .bookmarkData = bookmark,
        .modeId = m_dependencies.settings.value(SettingsKeys::fileTranscriptionDefaultModeId),
        .isEnabled = true,
        .lastScanDate = m_dependencies.clock()});
    m_dependencies.settings.setValue(SettingsKeys::fileTranscriptionWatchedFolders, stored);
    return true;
}

// Applies the edit to the list as stored right now and writes it back whole, so scan dates written
// by the watcher in the meantime survive. With an unknown id nothing is written and the result is
// false.
bool FileTranscriptionViewModel::editFolder(
    const QString& folderId, const std::function<void(FileTranscriptionWatchedFolder&)>& edit)
{
    const QUuid id = QUuid::fromString(folderId);
    QList<FileTranscriptionWatchedFolder> stored
        = m_dependencies.settings.value(SettingsKeys::fileTranscriptionWatchedFolders);
    bool found = false;
    for (FileTranscriptionWatchedFolder& folder : stored)
        if (folder.id == id) {
            edit(folder);
            found = true;
        }
    if (found)
        m_dependencies.settings.setValue(SettingsKeys::fileTranscriptionWatchedFolders, stored);
    return found;
}

void FileTranscriptionViewModel::setFolderMode(const QString& folderId, const QString& modeId)
{
    const QUuid mode = QUuid::fromString(modeId);
    editFolder(folderId, [&mode](FileTranscriptionWatchedFolder& folder) {
        // Empty or unparsable text clears the mode, and folders() then shows the folder as
        // "Default". Unlike setDefaultMode(), this doesn't check the id against the known modes.
        folder.modeId = mode.isNull() ? std::nullopt : std::optional<QString>(intakeIdText(mode));
    });
}

void FileTranscriptionViewModel::setFolderEnabled(const QString& folderId, bool enabled)
{
    editFolder(folderId, [enabled](FileTranscriptionWatchedFolder& folder) { folder.isEnabled = enabled; });
}

void FileTranscriptionViewModel::removeFolder(const QString& folderId)
{
    const QUuid id = QUuid::fromString(folderId);
    QList<FileTranscriptionWatchedFolder> stored
        = m_dependencies.settings.value(SettingsKeys::fileTranscriptionWatchedFolders);
    const qsizetype removed
        = stored.removeIf([&id](const FileTranscriptionWatchedFolder& folder) { return folder.id == id; });
    // An id that matches no folder leaves the setting unwritten.
    if (removed > 0)
        m_dependencies.settings.setValue(SettingsKeys::fileTranscriptionWatchedFolders, stored);
}

void FileTranscriptionViewModel::openTranscript(const QString& transcriptId)
{
    const QUuid id = QUuid::fromString(transcriptId);
    if (id.isNull() || !m_dependencies.openTranscript)
        return;
    m_dependencies.openTranscript(id);
}

// Compares folder by folder at the same position, so a changed order counts as a difference. If
// only lastScanDate moved on, the result is false; if isEnabled was also flipped, it is true.
bool FileTranscriptionViewModel::differsBeyondScanDates(
    const QList<FileTranscriptionWatchedFolder>& before, const QList<FileTranscriptionWatchedFolder>& after)
{
    if (before.size() != after.size())
        return true;
    for (qsizetype index = 0; index < before.size(); ++index)
        if (withoutScanDate(before.at(index)) != withoutScanDate(after.at(index)))
            return true;
    return false;
}

// Calls handOver with the full new list, and only for changes beyond scan dates. The watcher
// writes those dates into this same setting, so without the filter its own writes would come back
// as new lists. The returned connection lets the caller stop following.
QMetaObject::Connection FileTranscriptionViewModel::followWatchedFolders(
    Settings& settings, QObject* context, std::function<void(const QList<FileTranscriptionWatchedFolder>&)> handOver)
{
    return settings.observe(SettingsKeys::fileTranscriptionWatchedFolders, context,
        [handOver = std::move(handOver)](const QList<FileTranscriptionWatchedFolder>& now,
            const std::optional<QList<FileTranscriptionWatchedFolder>>& before) {
            if (!before || differsBeyondScanDates(*before, now))
                handOver(now);
        });
}

} // namespace orvix
