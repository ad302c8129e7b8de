/*
 * Keeps the state of a dictation session under keys of the shared user defaults, where writers
 * update it in transactions and readers take it as one snapshot. Constructing the store first
 * carries values over from the legacy keys. Most updates run through one helper that gives them a
 * common time and then raises the revision in the same transaction, so a reader can detect a
 * change by comparing revisions. Transcribed text, the manual dictation context and the session
 * lease are written without touching the revision.
 */
#include "dictation/SharedDictationState.h"

#include "dictation/DictationConstants.h"
#include "settings/defaults/PropertyList.h"

#include <cmath>
#include <limits>

namespace orvix {

namespace Keys = DictationConstants::UserDefaultsKeys;
namespace Legacy = DictationConstants::LegacyUserDefaultsKeys;

namespace {

// Writes and removals are given a QString key, while reads take the Latin-1 view directly.
QString k(QLatin1StringView key)
{
    return QString(key);
}

// Writing no value removes the key.
void setText(DefaultsAccess& d, QLatin1StringView key, const std::optional<QString>& value)
{
    // Only an absent optional removes the key; an empty string that is present is stored as empty
    // text.
    d.setObject(k(key), value ? QVariant(*value) : QVariant());
}

// Dates are stored in UTC, whatever time zone the caller's value carries; an absent date removes
// the key.
void setDate(DefaultsAccess& d, QLatin1StringView key, const std::optional<QDateTime>& value)
{
    d.setObject(k(key), value ? QVariant(value->toUTC()) : QVariant());
}

// A whole number as itself; anything else (absent, text, fractional) as 0.
qint64 wholeNumber(const DefaultsAccess& d, QLatin1StringView key)
{
    return plist::wholeNumber(d.object(key)).value_or(0);
}

// The three keys describe one result and go together, so that no reader finds an id beside the
// text of another transcription. The caller supplies the transaction.
void removeLatestCompleted(DefaultsAccess& d)
{
    d.removeObject(k(Keys::latestCompletedTranscriptionId));
    d.removeObject(k(Keys::latestCompletedTranscriptionText));
    d.removeObject(k(Keys::latestCompletedTranscriptionAt));
}

// Must run inside the caller's transaction: it reads the revision and writes it back one higher,
// and two writers doing that unguarded could both store the same number. A stored 5 becomes 6; a
// missing or unusable revision counts as 0 and becomes 1.
void writeBump(DefaultsAccess& d, const QDateTime& at)
{
    d.setObject(k(Keys::dictationLastUpdated), at.toUTC());
    const qint64 revision = wholeNumber(d, Keys::sharedStateRevision);
    // Past the largest revision the counter starts again at 1 rather than
    // overflowing; readers look for a different revision, not a larger one.
    const qint64 next = revision == std::numeric_limits<qint64>::max() ? 1 : revision + 1;
    d.setObject(k(Keys::sharedStateRevision), QVariant::fromValue(next));
}

// One renamed key: where a value used to be kept and where it is read now.
struct Migration {
    QLatin1StringView legacy;
    QLatin1StringView current;
};

// Rows are handled independently, so one that has nothing to copy does not hold up the others.
constexpr Migration kMigrations[] = {
    {Legacy::dictationState, Keys::dictationState},
    {Legacy::stateTimestamp, Keys::stateTimestamp},
    {Legacy::errorMessage, Keys::errorMessage},
    {Legacy::dictationText, Keys::dictationText},
    {Legacy::activeTranscriptionModeId, Keys::activeTranscriptionModeId},
    {Legacy::activeTranscriptionModeName, Keys::activeTranscriptionModeName},
    {Legacy::transcriptionModeTimestamp, Keys::transcriptionModeTimestamp},
    {Legacy::lastKeyboardActivationTime, Keys::lastKeyboardActivationTime},
};

} // namespace

// Migration runs before the constructor returns, so the other methods need to know only the
// current keys, apart from the fallbacks in currentState. The clock is passed in, which lets a
// caller control the times this store writes.
SharedDictationStateStore::SharedDictationStateStore(UserDefaults& userDefaults, Clock now)
    : m_userDefaults(userDefaults)
    , m_now(std::move(now))
{
    migrateLegacyKeysIfNeeded();
}

SharedDictationStateStore& SharedDictationStateStore::shared()
{
    // A function-local static is built on the first call, and C++ guarantees that this happens
    // once even when several threads arrive together.
    static SharedDictationStateStore store(UserDefaults::shared(), [] { return QDateTime::currentDateTimeUtc(); });
    return store;
}

void SharedDictationStateStore::migrateLegacyKeysIfNeeded()
{
    // The copies and the done flag are written in one transaction.
    m_userDefaults.transaction([](DefaultsAccess& d) {
        const QVariant done = d.object(Keys::didMigrateLegacyDictationKeys);
        // Only a real boolean true counts as done; a number or text under this key lets the
        // migration run again.
        if (done.typeId() == QMetaType::Bool && done.toBool())
            return;
        for (const Migration& m : kMigrations) {
            // A value already under the current key is newer than the legacy one and must not be
            // overwritten.
            if (d.hasObject(m.current))
                continue;
            // The legacy value is copied, not moved; the old key stays as it was.
            const QVariant legacy = d.object(m.legacy);
            if (legacy.isValid())
                d.setObject(k(m.current), legacy);
        }
        // Set even when nothing was copied. Without it, a key removed later, such as an error
        // message, would be filled again from its legacy value the next time a store is
        // constructed.
        d.setObject(k(Keys::didMigrateLegacyDictationKeys), true);
    });
}

SharedDictationStateSnapshot SharedDictationStateStore::currentState() const
{
    SharedDictationStateSnapshot s;
    // One consistent read: a transaction that writes nothing.
    m_userDefaults.transaction([&](DefaultsAccess& d) {
        auto text = [&](QLatin1StringView key) { return d.string(key); };
        auto date = [&](QLatin1StringView key) { return d.date(key); };

        s.revision = wholeNumber(d, Keys::sharedStateRevision);
        // Falls back twice: a missing state counts as "idle", and so does text that names no known
        // state.
        s.dictationState = DictationState::fromRawValue(text(Keys::dictationState).value_or(QStringLiteral("idle")))
                               .value_or(DictationState::idle);
        s.sessionId = text(Keys::dictationSessionId);
        s.heartbeatAt = date(Keys::dictationHeartbeatAt);
        s.recordingStartDate = date(Keys::dictationStartDate);
        s.pausedAt = date(Keys::dictationPausedAt);
        // Assigned only when the key exists, which keeps "no duration recorded" apart from a
        // recorded duration of 0.
        if (d.hasObject(Keys::dictationPausedDuration))
            s.pausedDuration = d.real(Keys::dictationPausedDuration);
        s.latestCompletedTranscriptionId = text(Keys::latestCompletedTranscriptionId);
        s.latestCompletedTranscriptionText = text(Keys::latestCompletedTranscriptionText);
        s.latestCompletedTranscriptionAt = date(Keys::latestCompletedTranscriptionAt);
        s.latestFailedTranscriptionId = text(Keys::latestFailedTranscriptionId);
        // Comes from updateErrorContext. The message given to updateDictationState lives under a
        // different key and is not part of the snapshot.
        s.latestErrorMessage = text(Keys::latestErrorMessage);
        s.transcribedText = text(Keys::transcribedText);
        // The older text key, which the migration may have filled, answers when no transcribed
        // text is stored. That includes the time after updateTranscribedText has cleared it.
        if (!s.transcribedText)
            s.transcribedText = text(Keys::dictationText);
        s.transcribedTextTimestamp = date(Keys::transcribedTextTimestamp);
        // Falls back independently of the text, so a text stored without its own time is dated by
        // the last state change.
        if (!s.transcribedTextTimestamp)
            s.transcribedTextTimestamp = date(Keys::stateTimestamp);
        s.activeTranscriptionModeId = text(Keys::activeTranscriptionModeId);
        s.activeTranscriptionModeName = text(Keys::activeTranscriptionModeName);
        s.activeMeetingTypeId = text(Keys::activeMeetingTypeId);
        s.meetingScratchNotes = text(Keys::meetingScratchNotes);
        s.selectedTextContext = text(Keys::selectedTextContext);
        s.clipboardTextContext = text(Keys::clipboardTextContext);
        s.originAppBundleId = text(Keys::originAppBundleId);
        s.manualDictationSessionId = text(Keys::manualDictationSessionId);
        s.manualDictationSelectionText = text(Keys::manualDictationSelectionText);
        s.manualDictationSelectionTimestamp = date(Keys::manualDictationSelectionTimestamp);
        // Text that names no known source reads as unknown.
        s.initiationSource
            = DictationInitiationSource::fromRawValue(text(Keys::dictationInitiationSource).value_or(QString()))
                  .value_or(DictationInitiationSource::unknown);
        const QVariant standby = d.object(Keys::standbyActive);
        // The type is checked first because QVariant would also turn numbers and text into a
        // boolean; a stored 1 reads as not active.
        s.standbyActive = standby.typeId() == QMetaType::Bool && standby.toBool();
        s.standbyActivatedAt = date(Keys::standbyActivatedAt);
        const QVariant timeout = d.object(Keys::standbyTimeout);
        // A timeout that is not a number reads as 0 instead of being converted from text.
        s.standbyTimeout = plist::isNumber(timeout) ? timeout.toDouble() : 0.0;
        s.standbyLastUpdated = date(Keys::standbyLastUpdated);
        s.lastUpdated = date(Keys::dictationLastUpdated);
    });
    return s;
}

// Runs the body and then the revision bump in one transaction, so readers do not see new values
// under the old revision. The bump happens whether or not the body changed anything.
void SharedDictationStateStore::bumping(const std::function<void(DefaultsAccess&, const QDateTime&)>& body)
{
    m_userDefaults.transaction([&](DefaultsAccess& d) {
        // The clock is read once for the body and the bump, so a timestamp written from t0 equals
        // dictationLastUpdated exactly.
        const QDateTime t0 = m_now();
        body(d, t0);
        writeBump(d, t0);
    });
}

void SharedDictationStateStore::bumpRevision(std::optional<QDateTime> timestamp)
{
    // Changes no other key. It can announce writes that leave the revision alone, such as those of
    // the lease; a given timestamp replaces the clock for dictationLastUpdated.
    m_userDefaults.transaction([&](DefaultsAccess& d) { writeBump(d, timestamp ? *timestamp : m_now()); });
}

// Stores the new state, then adjusts the recording clock and session keys to suit it, then the
// source and the message. Transitions are not checked: any state may follow any other.
void SharedDictationStateStore::updateDictationState(DictationState state, std::optional<QDateTime> startedAt,
    std::optional<DictationInitiationSource> initiationSource, std::optional<QString> errorMessage)
{
    bumping([&](DefaultsAccess& d, const QDateTime& t0) {
        d.setObject(k(Keys::dictationState), state.rawValue());
        d.setObject(k(Keys::stateTimestamp), t0.toUTC());

        // Freezes the recording clock: the time from the start to now.
        auto stopClock = [&](bool keepStoredDuration) {
            // A second reading of the clock, so the pause time can lie slightly after t0.
            const QDateTime t1 = m_now();
            d.setObject(k(Keys::dictationPausedAt), t1.toUTC());
            // Keeps time spent paused out of the recording length. Started at 10:00:00 and paused
            // at 10:00:30, the stored duration is 30; transcribing from 10:02:00 keeps 30 instead
            // of measuring 120. The pause time itself has already moved to the new moment.
            if (keepStoredDuration && d.hasObject(Keys::dictationPausedDuration)) {
                d.setObject(k(Keys::dictationPausedDuration), d.real(Keys::dictationPausedDuration));
                return;
            }
            // The stored start wins; the caller's startedAt serves only when none is stored.
            const std::optional<QDateTime> start
                = d.date(Keys::dictationStartDate) ? d.date(Keys::dictationStartDate) : startedAt;
            // With no start there is nothing to measure, so the duration is removed rather than
            // recorded as 0.
            if (!start) {
                d.removeObject(k(Keys::dictationPausedDuration));
                return;
            }
            const double seconds = double(start->msecsTo(t1)) / 1000.0;
            // 1500 ms are stored as 1.5. If the system clock was set back and the start lies in
            // the future, the result is 0 instead of a negative length.
            d.setObject(k(Keys::dictationPausedDuration), std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
        };

        switch (state) {
        case DictationState::idle:
        case DictationState::error:
            // Ending a session also drops its lease and the meeting draft, so anything still
            // needed from them must be read before this call.
            for (QLatin1StringView key : {Keys::dictationStartDate, Keys::dictationPausedAt,
                     Keys::dictationPausedDuration, Keys::dictationSessionId, Keys::dictationHeartbeatAt,
                     Keys::activeMeetingTypeId, Keys::meetingScratchNotes})
                d.removeObject(k(key));
            // Idle leaves the latest completed transcription in place for readers to collect; an
            // error removes it, so an older result does not pass for the outcome of the failed
            // session.
            if (state == DictationState::error)
                removeLatestCompleted(d);
            break;
        case DictationState::recording:
            // A result from an earlier session must not be mistaken for that of the one now
            // starting.
            removeLatestCompleted(d);
            // Replaces any earlier start, and the paused duration is dropped below. To resume
            // after 30 recorded seconds without losing them, the caller has to pass a startedAt 30
            // seconds before now.
            d.setObject(k(Keys::dictationStartDate), startedAt.value_or(t0).toUTC());
            d.removeObject(k(Keys::dictationPausedAt));
            d.removeObject(k(Keys::dictationPausedDuration));
            break;
        case DictationState::transcribing:
        case DictationState::postProcessing:
            removeLatestCompleted(d);
            // Both processing states come through here; the second finds the duration stored by
            // the first and keeps it, so processing time is not counted as recording.
            stopClock(true);
            break;
        case DictationState::paused:
            // A pause measures again from the start, because a duration left from an earlier stop
            // would be out of date.
            stopClock(false);
            break;
        }

        // An explicit source wins in every state. Without one, the active states keep the stored
        // source, while idle and error reset it to unknown.
        if (initiationSource)
            d.setObject(k(Keys::dictationInitiationSource), initiationSource->rawValue());
        else if (state == DictationState::idle || state == DictationState::error)
            d.setObject(k(Keys::dictationInitiationSource),
                DictationInitiationSource(DictationInitiationSource::unknown).rawValue());

        // Runs for every state, so a change without a message also clears the message of an
        // earlier error.
        setText(d, Keys::errorMessage, errorMessage);
    });
}

void SharedDictationStateStore::updateTranscriptionMode(std::optional<QString> id, std::optional<QString> name)
{
    // Replaces both values, so omitting the name erases the stored one; the time is written even
    // when the mode is being cleared.
    bumping([&](DefaultsAccess& d, const QDateTime& t0) {
        setText(d, Keys::activeTranscriptionModeId, id);
        setText(d, Keys::activeTranscriptionModeName, name);
        d.setObject(k(Keys::transcriptionModeTimestamp), t0.toUTC());
    });
}

void SharedDictationStateStore::updateMeetingDraft(
    std::optional<QString> activeMeetingTypeId, std::optional<QString> scratchNotes)
{
    // An argument left empty erases its key. To change one half of the draft and keep the other,
    // use the single setters below.
    bumping([&](DefaultsAccess& d, const QDateTime&) {
        setText(d, Keys::activeMeetingTypeId, activeMeetingTypeId);
        setText(d, Keys::meetingScratchNotes, scratchNotes);
    });
}

void SharedDictationStateStore::updateActiveMeetingTypeId(std::optional<QString> id)
{
    bumping([&](DefaultsAccess& d, const QDateTime&) { setText(d, Keys::activeMeetingTypeId, id); });
}

void SharedDictationStateStore::updateMeetingScratchNotes(std::optional<QString> notes)
{
    bumping([&](DefaultsAccess& d, const QDateTime&) { setText(d, Keys::meetingScratchNotes, notes); });
}

void SharedDictationStateStore::clearMeetingDraft()
{
    // Goes through the update so that clearing also counts as one revision.
    updateMeetingDraft(std::nullopt, std::nullopt);
}

void SharedDictationStateStore::updateLatestCompletedTranscription(
    std::optional<QString> id, std::optional<QString> text, const QDateTime& completedAt)
{
    // Call this after the change to transcribing or postProcessing, since both erase these keys; a
    // following change to idle keeps them. The completion time is the caller's, while
    // dictationLastUpdated takes the store's clock.
    bumping([&](DefaultsAccess& d, const QDateTime&) {
        setText(d, Keys::latestCompletedTranscriptionId, id);
        setText(d, Keys::latestCompletedTranscriptionText, text);
        setDate(d, Keys::latestCompletedTranscriptionAt, completedAt);
    });
}

void SharedDictationStateStore::clearLatestCompletedTranscription()
{
    bumping([](DefaultsAccess& d, const QDateTime&) { removeLatestCompleted(d); });
}

void SharedDictationStateStore::updateStandbyState(bool active, const QDateTime& activatedAt, double timeout)
{
    // The activation time and timeout are stored even when active is false, so a reader has to
    // look at the flag before relying on them.
    bumping([&](DefaultsAccess& d, const QDateTime& t0) {
        d.setObject(k(Keys::standbyActive), active);
        setDate(d, Keys::standbyActivatedAt, activatedAt);
        d.setObject(k(Keys::standbyTimeout), timeout);
        d.setObject(k(Keys::standbyLastUpdated), t0.toUTC());
    });
}

void SharedDictationStateStore::updateDictationContext(
    std::optional<QString> selectedText, std::optional<QString> clipboardText, std::optional<QString> originAppBundleId)
{
    // Replaces the whole context at once: a value not passed is removed, not kept from the
    // previous dictation.
    bumping([&](DefaultsAccess& d, const QDateTime&) {
        setText(d, Keys::selectedTextContext, selectedText);
        setText(d, Keys::clipboardTextContext, clipboardText);
        setText(d, Keys::originAppBundleId, originAppBundleId);
    });
}

void SharedDictationStateStore::updateSelectedTextContext(std::optional<QString> text)
{
    // Leaves the clipboard text and origin application as they are, unlike updateDictationContext.
    bumping([&](DefaultsAccess& d, const QDateTime&) { setText(d, Keys::selectedTextContext, text); });
}

void SharedDictationStateStore::updateClipboardTextContext(std::optional<QString> text)
{
    bumping([&](DefaultsAccess& d, const QDateTime&) { setText(d, Keys::clipboardTextContext, text); });
}

void SharedDictationStateStore::updateOriginAppBundleId(std::optional<QString> bundleId)
{
    bumping([&](DefaultsAccess& d, const QDateTime&) { setText(d, Keys::originAppBundleId, bundleId); });
}

void SharedDictationStateStore::updateErrorContext(
    std::optional<QString> transcriptionId, std::optional<QString> message)
{
    // These keys outlive state changes: updateDictationState does not clear them, so they stay
    // until this method is called again.
    bumping([&](DefaultsAccess& d, const QDateTime&) {
        setText(d, Keys::latestFailedTranscriptionId, transcriptionId);
        setText(d, Keys::latestErrorMessage, message);
    });
}

void SharedDictationStateStore::updateInitiationSource(DictationInitiationSource source)
{
    // Lasts until the next change to idle or error that names no source, which sets it back to
    // unknown.
    bumping([&](DefaultsAccess& d, const QDateTime&) {
        d.setObject(k(Keys::dictationInitiationSource), source.rawValue());
    });
}

void SharedDictationStateStore::updateTranscribedText(std::optional<QString> text, const QDateTime& timestamp)
{
    // A plain transaction without a bump: a reader that watches only the revision will not notice
    // the new text until some other update raises it.
    m_userDefaults.transaction([&](DefaultsAccess& d) {
        setText(d, Keys::transcribedText, text);
        // The time is kept only together with a text, so clearing the text removes both whatever
        // timestamp is passed.
        setDate(d, Keys::transcribedTextTimestamp, text ? std::optional(timestamp) : std::nullopt);
    });
}

void SharedDictationStateStore::updateManualDictationContext(
    std::optional<QString> sessionId, std::optional<QString> selectedText, std::optional<QDateTime> selectionTimestamp)
{
    // Replaces all three values without a bump. The session id here has its own key, apart from
    // the one the lease uses.
    m_userDefaults.transaction([&](DefaultsAccess& d) {
        setText(d, Keys::manualDictationSessionId, sessionId);
        setText(d, Keys::manualDictationSelectionText, selectedText);
        setDate(d, Keys::manualDictationSelectionTimestamp, selectionTimestamp);
    });
}

void SharedDictationStateStore::startDictationLease(const QString& sessionId, const QDateTime& heartbeatAt)
{
    // Takes the lease without asking whether another session holds it; the last caller wins.
    m_userDefaults.transaction([&](DefaultsAccess& d) {
        d.setObject(k(Keys::dictationSessionId), sessionId);
        setDate(d, Keys::dictationHeartbeatAt, heartbeatAt);
    });
}

void SharedDictationStateStore::refreshDictationHeartbeat(const QString& sessionId, const QDateTime& heartbeatAt)
{
    m_userDefaults.transaction([&](DefaultsAccess& d) {
        // A late heartbeat from a replaced session must not prolong its successor's lease. If A's
        // heartbeat arrives after B took over, the ids differ and nothing is written; the same
        // holds once the lease is cleared. Checking inside the transaction keeps the holder from
        // changing before the write.
        if (d.string(Keys::dictationSessionId) == sessionId)
            setDate(d, Keys::dictationHeartbeatAt, heartbeatAt);
    });
}

void SharedDictationStateStore::clearDictationLease()
{
    // Clears whichever session holds the lease, without comparing ids. Changes to idle or error
    // remove the same two keys.
    m_userDefaults.transaction([](DefaultsAccess& d) {
        d.removeObject(k(Keys::dictationSessionId));
        d.removeObject(k(Keys::dictationHeartbeatAt));
    });
}

} // namespace orvix
