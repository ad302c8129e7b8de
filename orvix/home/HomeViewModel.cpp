/*
 * Turns stored modes, transcripts and the user's profile into what Home shows, and carries out the
 * actions on them. HomeRules holds the stateless formatting and naming; HomeViewModel keeps the
 * carousel's modes, the recent rows and the stack of routes. A save of the model context leads to
 * reload(), which refreshes modes and rows and announces the statistics, themselves read from the
 * settings on demand. Navigator requests are taken once and become changes of the routes. Actions
 * look their record up again by id, so an id whose record is gone does nothing.
 */
#include "home/HomeViewModel.h"

#include "Error.h"
#include "Pasteboard.h"
#include "home/Retranscription.h"
#include "library/RecordSaver.h"
#include "logging/AppLogger.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "routing/StableSort.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "windows/Navigator.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace orvix {

namespace {

const Logger& homeLog()
{
    static const Logger logger(QStringLiteral("HomeView"));
    return logger;
}

// The lookup happens at each call, so a text follows the translation installed at that moment; a
// stored result would not.
QString homeText(const char* text)
{
    return QCoreApplication::translate("HomeView", text);
}

const QString homeUnknownFigure = QStringLiteral("—");

// A double that converts to a 64-bit whole number, truncated toward zero.
std::optional<qint64> homeWholeNumber(double value)
{
    // Converting a double outside the target's range is undefined in C++, so NaN, the infinities
    // and too large values are refused first. The bound 9.2e18 lies just below the largest qint64,
    // about 9.223e18.
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
        return std::nullopt;
    return qint64(value);
}

} // namespace

QString HomeRules::compactCount(qint64 value)
{
    UErrorCode status = U_ZERO_ERROR;
    // QLocale's names, such as "en_US", are in a form ICU reads, so the figures follow the
    // application's default locale.
    const icu::Locale locale(QLocale().name().toUtf8().constData());
    const icu::UnicodeString formatted = icu::number::NumberFormatter::withLocale(locale)
                                             .notation(icu::number::Notation::compactShort())
                                             .formatInt(value, status)
                                             .toString(status);
    // ICU reports through the status and throws nothing; on failure the plain digits are shown, so
    // the figure is never blank.
    if (U_FAILURE(status))
        return QString::number(value);
    // ICU's buffer is UTF-16 like QString's but need not end in a zero, so the length is passed.
    // QString copies the characters before the ICU string goes out of scope.
    return QString(reinterpret_cast<const QChar*>(formatted.getBuffer()), formatted.length());
}

QString HomeRules::wordsText(const UserProfile& profile)
{
    return compactCount(profile.transcriptionWordCount);
}

QString HomeRules::wordsPerMinuteText(const UserProfile& profile)
{
    // The fraction is dropped, not rounded: a speed of 142.9 shows as 142.
    const std::optional<qint64> whole = homeWholeNumber(profile.transcribedWPM);
    return whole ? compactCount(*whole) : homeUnknownFigure;
}

QString HomeRules::timeSavedText(const UserProfile& profile)
{
    // In seconds, to match the dictated time: 380 words take 380 / 38 * 60 = 600 s to type; with
    // 200 s dictated, 400 s are saved, shown as "6m".
    const double typing = double(profile.transcriptionWordCount) / 38.0 * 60.0;
    double saved = typing - profile.totalTranscriptionTime;
    // Dictating slower than typing counts as nothing saved, and so does a result that is not a
    // number. The dash is left for a saving too large to convert.
    if (std::isnan(saved) || saved < 0)
        saved = 0;
    const std::optional<qint64> seconds = homeWholeNumber(saved);
    return seconds ? durationText(*seconds) : homeUnknownFigure;
}

// Only the largest unit is shown, rounded down: 3599 gives "59m", 7199 gives "1h" and 90000 gives
// "1d". Zero and negative values give "0s".
QString HomeRules::durationText(qint64 n)
{
    if (n < 1)
        return QStringLiteral("0s");
    if (n < 60)
        return QString::number(n) + QLatin1Char('s');
    if (n < 3600)
        return QString::number(n / 60) + QLatin1Char('m');
    if (n < 86400)
        return QString::number(n / 3600) + QLatin1Char('h');
    return QString::number(n / 86400) + QLatin1Char('d');
}

// Both dates must be in the same zone; reloadRecent() passes local ones. A day after today gets
// the full date.
QString HomeRules::dayTitle(const QDate& day, const QDate& today)
{
    if (day == today)
        return homeText("TODAY");
    if (day == today.addDays(-1))
        return homeText("YESTERDAY");
    return QLocale().toString(day, QStringLiteral("MMMM d, yyyy")).toUpper();
}

QString HomeRules::timeText(const QDateTime& createdAt)
{
    return QLocale().toString(createdAt.toLocalTime().time(), QStringLiteral("hh:mm AP"));
}

// The order matters: blank text has nothing to search or split, and a text with the silence phrase
// leaves before its white space is touched. The phrase is found anywhere in the text, in any case.
QString HomeRules::displayText(const QString& sourceText)
{
    if (sourceText.trimmed().isEmpty())
        return homeText("No voice found in recording");
    if (sourceText.toLower().contains(QLatin1String("audio is silent")))
        return sourceText;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Skipping empty parts also drops white space at both ends: " one \n two " becomes "one two".
    return sourceText.split(whiteSpace, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

bool HomeRules::isSilentText(const QString& displayText)
{
    return displayText.toLower().contains(QLatin1String("audio is silent"));
}

// The stored status is judged before the text, since a transcript still in work or failed may have
// no text and would otherwise be called empty.
QString HomeRules::rowStatus(const Transcript& transcript)
{
    const TranscriptionStatus status = transcript.status();
    if (status == TranscriptionStatus::pending || status == TranscriptionStatus::processing)
        return QStringLiteral("processing");
    if (status == TranscriptionStatus::failed)
        return QStringLiteral("failed");
    const QString source = transcript.processedText().value_or(transcript.text());
    // Blankness is tested on the source, because displayText() replaces blank text with a message,
    // which would then pass for completed.
    if (source.trimmed().isEmpty())
        return QStringLiteral("empty");
    // Judged on the shown form, so a phrase broken up by extra spaces or a line break still counts
    // as silent.
    if (isSilentText(displayText(source)))
        return QStringLiteral("silent");
    return QStringLiteral("completed");
}

QString HomeRules::uniqueDestination(const QString& candidate)
{
    if (!QFileInfo::exists(candidate))
        return candidate;
    const QFileInfo info(candidate);
    // The name is split at its last dot, so "a.b.wav" becomes "a.b copy.wav". A name without an
    // extension gets no trailing dot.
    const QString base = info.completeBaseName();
    const QString extension = info.suffix();
    for (int n = 1;; ++n) {
        QString name = base + (n == 1 ? QStringLiteral(" copy") : QStringLiteral(" copy %1").arg(n));
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString path = info.dir().filePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
}

QString HomeRules::permissionsMessage(bool hasMicrophone)
{
    // An empty message also means that there is no banner: showsPermissionsBanner() tests just
    // this text.
    if (hasMicrophone)
        return {};
    return QStringLiteral("Orvix needs Microphone permissions to function properly. Please grant access to continue.");
}

QList<std::shared_ptr<TranscriptionMode>> HomeRules::carouselOrder(QList<std::shared_ptr<TranscriptionMode>> modes)
{
    stableSortIndirect(modes, [](const auto& a, const auto& b) { return a->isListedBefore(*b); });
    return modes;
}

HomeViewModel::HomeViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    connect(&m_dependencies.context, &store::ModelContext::didSave, this, [this] { reload(); });
    // The signal comes for any key, so the others are filtered out; the three statistics are built
    // from the profile alone.
    connect(&m_dependencies.settings.userDefaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::userProfile.key())
            emit statisticsChanged();
    });
    // While Home is off screen the request is left with the navigator, and appeared() picks it up.
    connect(&m_dependencies.navigator, &Navigator::fileTranscriptionRequested, this, [this] {
        if (m_isShown)
            serveFileTranscriptionRequest();
    });
    // Unlike the file request, this is served whether or not Home is on screen.
    connect(&m_dependencies.navigator, &Navigator::returnToStartRequested, this, [this] { serveReturnToStart(); });
    if (UnifiedPermissionsManager* permissions = m_dependencies.permissions) {
        connect(permissions, &UnifiedPermissionsManager::hasRecordPermissionChanged, this,
            &HomeViewModel::permissionsChanged);
        connect(permissions, &UnifiedPermissionsManager::hasAccessibilityPermissionChanged, this,
            &HomeViewModel::permissionsChanged);
    }
    reload();
}

void HomeViewModel::reload()
{
    reloadModes();
    reloadRecent();
    emit statisticsChanged();
}

void HomeViewModel::reloadModes()
{
    // Taken before m_modes is replaced, since modes() builds its list from it; taken afterwards,
    // the two lists would be equal and no change would be announced.
    const QVariantList shown = modes();
    m_modes = HomeRules::carouselOrder(m_dependencies.context.fetch(
        store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::userInitiatedTranscriptionPredicate()}));
    // As the recent list: cards the user sees unchanged keep the focus.
    if (modes() != shown)
        emit modesChanged();
    emit routesChanged(); // a mode being edited may be gone
}

// Nothing about the active mode is stored here: modes() and activeModeId() ask for it at each
// read, so the signal alone brings the view up to date.
void HomeViewModel::activeModeChanged()
{
    emit modesChanged();
}

void HomeViewModel::processingActivityChanged()
{
    reloadRecent();
}

QVariantList HomeViewModel::modes() const
{
    const QString active = activeModeId();
    QVariantList list;
    for (const auto& mode : m_modes) {
        // Written in the same form as activeModeId(), as the two are compared as strings. With no
        // active mode that id is empty and no card is marked.
        const QString id = mode->id().toString(QUuid::WithoutBraces);
        const QString icon = mode->icon().value_or(QString());
        list.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), mode->name()},
            {QStringLiteral("icon"), icon.isEmpty() ? QStringLiteral("square.and.pencil") : icon},
            {QStringLiteral("isActive"), id == active}});
    }
    return list;
}

QString HomeViewModel::activeModeId() const
{
    const std::shared_ptr<TranscriptionMode> active = m_dependencies.activeMode ? m_dependencies.activeMode() : nullptr;
    return active ? active->id().toString(QUuid::WithoutBraces) : QString();
}

// Reads the store and not m_modes, so a mode deleted since the last reload is not found, and one
// outside the carousel's predicate can be.
std::shared_ptr<TranscriptionMode> HomeViewModel::mode(const QUuid& id) const
{
    const auto found
        = m_dependencies.context.fetch(store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::idKey == id});
    return found.isEmpty() ? nullptr : found.first();
}

void HomeViewModel::activateMode(const QString& modeId)
{
    const std::shared_ptr<TranscriptionMode> chosen = mode(QUuid(modeId));
    // Choosing the mode already in use ends here, so it is not activated again. The id must be in
    // the form modes() hands out, without braces, for the comparison to hold.
    if (!chosen || activeModeId() == modeId)
        return;
    homeLog().info(QStringLiteral("User selected transcription mode: ") + chosen->name());
    m_dependencies.activateMode(chosen);
    // Its last use moved it to the front.
    reloadModes();
}

// Routes.

QVariantList HomeViewModel::routes() const
{
    // Whether an edited mode still exists is looked up at each read, so an editor whose mode was
    // deleted reports modeFound as false. The other kinds have no mode to lose and report true.
    QVariantList list;
    for (const Route& route : m_routes)
        list.append(QVariantMap{{QStringLiteral("kind"), route.kind},
            {QStringLiteral("modeId"), route.modeId.toString(QUuid::WithoutBraces)},
            {QStringLiteral("modeFound"), route.kind != QLatin1String("editMode") || mode(route.modeId) != nullptr}});
    return list;
}

void HomeViewModel::pushRoute(Route route)
{
    m_routes.append(std::move(route));
    emit routesChanged();
}

void HomeViewModel::editMode(const QString& modeId)
{
    pushRoute({QStringLiteral("editMode"), QUuid(modeId)});
}

void HomeViewModel::createMode()
{
    pushRoute({QStringLiteral("createMode"), {}});
}

void HomeViewModel::openFileTranscription()
{
    pushRoute({QStringLiteral("fileTranscription"), {}});
}

void HomeViewModel::popRoute()
{
    // Removing the last item of an empty QList is not allowed, so a back action at the root is
    // ignored.
    if (m_routes.isEmpty())
        return;
    m_routes.removeLast();
    emit routesChanged();
}

void HomeViewModel::serveFileTranscriptionRequest()
{
    if (!m_dependencies.navigator.takeFileTranscriptionRequest())
        return;
    // The route goes first: the signal is meant for the Transcribe Files view, which must be on
    // the stack to receive it.
    openFileTranscription();
    emit chooseFilesRequested();
}

void HomeViewModel::serveReturnToStart()
{
    // Asked before the stack is looked at, so the request is taken from the navigator even when
    // Home is already at its root.
    if (!m_dependencies.navigator.takeReturnToStart(NavigationItem::transcribe))
        return;
    if (m_routes.isEmpty())
        return;
    m_routes.clear();
    emit routesChanged();
}

void HomeViewModel::appeared()
{
    // Set before serving: from here on, new requests are served as they arrive, and the call below
    // takes one that came earlier.
    m_isShown = true;
    serveFileTranscriptionRequest();
}

void HomeViewModel::disappeared()
{
    m_isShown = false;
    if (!m_routes.isEmpty()) {
        m_routes.clear();
        emit routesChanged();
    }
}

// Statistics.

QString HomeViewModel::wordsText() const
{
    return HomeRules::wordsText(m_dependencies.settings.value(SettingsKeys::userProfile));
}

QString HomeViewModel::wordsPerMinuteText() const
{
    return HomeRules::wordsPerMinuteText(m_dependencies.settings.value(SettingsKeys::userProfile));
}

QString HomeViewModel::timeSavedText() const
{
    return HomeRules::timeSavedText(m_dependencies.settings.value(SettingsKeys::userProfile));
}

// Permissions.

bool HomeViewModel::showsPermissionsBanner() const
{
    return !permissionsMessage().isEmpty();
}

QString HomeViewModel::permissionsMessage() const
{
    const UnifiedPermissionsManager* permissions = m_dependencies.permissions;
    if (!permissions)
        return {};
    return HomeRules::permissionsMessage(permissions->hasRecordPermission());
}

void HomeViewModel::requestMissingPermissions()
{
    UnifiedPermissionsManager* permissions = m_dependencies.permissions;
    if (!permissions)
        return;
    // What the banner names: the desktop's accessibility is switched on only where the user confirms it.
    QList<int> missing;
    if (!permissions->hasRecordPermission())
        missing << int(PermissionType::microphone);
    // The returned task is dropped on purpose of nothing awaiting it: a QCoro coroutine starts at
    // once and runs on without its task object.
    requestPermissions(missing);
}

// The list is taken by value so that the coroutine has its own copy after the caller returns. The
// permissions are asked for one after another, each answer awaited where there is one.
QCoro::Task<void> HomeViewModel::requestPermissions(QList<int> missing)
{
    // The manager may be destroyed while a question is open; the QPointer then becomes null and
    // the loop stops. The view model itself is not touched after the first suspension, so it may
    // go too.
    QPointer<UnifiedPermissionsManager> permissions(m_dependencies.permissions);
    for (const int type : missing) {
        if (!permissions)
            co_return;
        if (type == int(PermissionType::microphone)) {
            QCoro::Task<bool> asking = permissions->requestAudioPermissions();
            co_await std::move(asking);
        } else if (type == int(PermissionType::accessibility)) {
            permissions->requestAccessibilityPermissions();
            permissions->openSystemSettings(PermissionType::accessibility);
        }
    }
}

void HomeViewModel::openSettingsForMissingPermission()
{
    UnifiedPermissionsManager* permissions = m_dependencies.permissions;
    if (!permissions)
        return;
    // One page is opened per call, the microphone's first; with both permissions granted nothing
    // opens.
    if (!permissions->hasRecordPermission())
        permissions->openSystemSettings(PermissionType::microphone);
    else if (!permissions->hasAccessibilityPermission())
        permissions->openSystemSettings(PermissionType::accessibility);
}

// Recent activity.

void HomeViewModel::reloadRecent()
{
    // Read once, so that the cutoff and the "today" of the headings agree for the whole list.
    const QDateTime now = m_dependencies.now();
    const QDateTime cutoff = now.addSecs(-HomeRules::recentWindow.count());
    // The limit applies before the week's window, so the list holds at most the 15 newest active
    // transcripts, and fewer when some of them are older.
    const auto recent = m_dependencies.context.fetch(store::FetchDescriptor<Transcript>{Transcript::isActiveKey == true,
        {{Transcript::createdAtKey, store::SortOrder::reverse}}, HomeRules::recentLimit});
    const QDate today = now.toLocalTime().date();
    QList<HomeRecentRows::Row> rows;
    for (const auto& transcript : recent) {
        // A transcript exactly seven days old is already out.
        if (transcript->createdAt() <= cutoff)
            continue;
        // The processed text wins whenever it is present, even if empty; the raw text stands in
        // only when there is none.
        const QString source = transcript->processedText().value_or(transcript->text());
        const QString status = HomeRules::rowStatus(*transcript);
        const std::shared_ptr<AudioRecording> recording = transcript->audioRecording();
        const bool processing = status == QLatin1String("processing");
        // The preview is the default; a failed row replaces it with its error, and one in work
        // with its current activity.
        QString text = HomeRules::displayText(source);
        if (status == QLatin1String("failed"))
            text = transcript->errorMessage().value_or(homeText("Transcription failed"));
        else if (processing) {
            const QString activity
                = m_dependencies.processingActivity ? m_dependencies.processingActivity(transcript->id()) : QString();
            text = activity.isEmpty() ? homeText("Transcribing...") : activity;
        }
        const QString id = transcript->id().toString(QUuid::WithoutBraces);
        // The flags mirror the checks of the actions: a retry needs both the recording and the
        // mode, and retryTranscript() tests them again because the row may be out of date.
        rows.append({.id = id,
            .dayTitle = HomeRules::dayTitle(transcript->createdAt().toLocalTime().date(), today),
            .entry = QVariantMap{{QStringLiteral("id"), id},
                {QStringLiteral("time"), HomeRules::timeText(transcript->createdAt())},
                {QStringLiteral("status"), status}, {QStringLiteral("text"), text},
                {QStringLiteral("canCopy"),
                    !processing && status != QLatin1String("failed") && !transcript->finalText().isEmpty()},
                {QStringLiteral("canRetry"), recording != nullptr && transcript->transcriptionMode() != nullptr},
                {QStringLiteral("hasAudio"), recording != nullptr}}});
    }
    // Newest first, so each day's rows are together and the days newest first. Every save of the store comes here,
    // most of them about something else: rows the user sees unchanged keep their items, and the keyboard focus.
    m_recentRows->update(rows);
}

std::shared_ptr<Transcript> HomeViewModel::transcript(const QString& id) const
{
    const QUuid uuid(id);
    // A string that is no UUID parses to the null id and ends here without a query.
    if (uuid.isNull())
        return nullptr;
    const auto found = m_dependencies.context.fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == uuid});
    return found.isEmpty() ? nullptr : found.first();
}

void HomeViewModel::copyTranscript(const QString& transcriptId)
{
    const std::shared_ptr<Transcript> found = transcript(transcriptId);
    if (!found)
        return;
    // The same choice of text as in the row, but as stored: line breaks that the preview collapses
    // are kept in the clipboard.
    m_dependencies.pasteboard.writeText(found->processedText().value_or(found->text()));
    m_dependencies.toasts.show(ToastType::success, homeText("Copied to clipboard"), 2.0);
}

void HomeViewModel::viewTranscript(const QString& transcriptId)
{
    const std::shared_ptr<Transcript> found = transcript(transcriptId);
    if (!found)
        return;
    homeLog().debug(QStringLiteral("onViewFull tapped for transcript: ") + transcriptId);
    // The retranscriber's show() picks the page: Meetings for a meeting, Transcripts for the rest.
    m_dependencies.retranscriber.show(*found);
}

void HomeViewModel::retryTranscript(const QString& transcriptId)
{
    const std::shared_ptr<Transcript> found = transcript(transcriptId);
    if (!found || !found->audioRecording() || !found->transcriptionMode())
        return;
    retry(found->audioRecording(), found->transcriptionMode());
}

// The shared pointers are taken by value, so the recording and mode stay alive while the work is
// suspended. On success the retranscriber has already saved the new version and opened it, so
// nothing is left to do here.
QCoro::Task<void> HomeViewModel::retry(
    std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode)
{
    Retranscriber& retranscriber = m_dependencies.retranscriber;
    try {
        QCoro::Task<std::shared_ptr<Transcript>> working = retranscriber.retranscribe(recording, mode);
        co_await std::move(working);
    } catch (const Error& error) {
        homeLog().error(QStringLiteral("Failed to retry transcription: ") + error.errorDescription());
    } catch (const std::exception& error) {
        homeLog().error(QStringLiteral("Failed to retry transcription: ") + QString::fromUtf8(error.what()));
    }
}

void HomeViewModel::deleteTranscript(const QString& transcriptId)
{
    const std::shared_ptr<Transcript> found = transcript(transcriptId);
    if (!found)
        return;
    // The path is read first: the file goes only once the record's deletion is saved, and never when it is not.
    const std::optional<QString> path = found->localFilePath();
    // Whether the file goes too is read before the deletion; it also takes a recorded path and a
    // remover.
    const bool removeFile = m_dependencies.settings.value(SettingsKeys::transcriptionStorageEnabled);
    m_dependencies.context.remove(found);
    if (!m_dependencies.saver.save(found)) {
        // A refused save deletes no file, and the rows are read again here to match the store.
        // After a successful one the context's didSave does that.
        reloadRecent();
        return;
    }
    if (removeFile && path && m_dependencies.removeTranscriptFile)
        m_dependencies.removeTranscriptFile(*path);
}

QString HomeViewModel::downloadAudio(const QString& transcriptId)
{
    const std::shared_ptr<Transcript> found = transcript(transcriptId);
    const std::shared_ptr<AudioRecording> recording = found ? found->audioRecording() : nullptr;
    if (!recording)
        return {};
    const QString source = recording->filePath();
    // Checked before the chooser opens, so the user is not asked for a folder when there is
    // nothing to copy.
    if (!QFileInfo::exists(source)) {
        homeLog().error(QStringLiteral("Audio file not found at ") + source);
        return {};
    }
    const std::optional<QString> folder = m_dependencies.chooseFolder
        ? m_dependencies.chooseFolder(
            homeText("Select Download Folder"), homeText("Choose a folder to save the audio file"))
        : std::nullopt;
    // Cancelling the chooser is no error: it returns an empty path and logs nothing.
    if (!folder)
        return {};
    const QString destination = HomeRules::uniqueDestination(QDir(*folder).filePath(QFileInfo(source).fileName()));
    // QFile::copy never overwrites, so if the free name is taken in the meantime the copy fails
    // and the other file stays as it is.
    if (!QFile::copy(source, destination)) {
        homeLog().error(QStringLiteral("Failed to copy audio file to ") + destination);
        return {};
    }
    return destination;
}

} // namespace orvix
