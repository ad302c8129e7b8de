/*
 * Exercises the store that keeps dictation state in a key-value defaults object, and the catalog
 * of transcription modes kept the same way. Most tests write through an update method, move a
 * hand-driven clock, and read everything back as one snapshot from currentState(); some plant raw
 * values first to test reading and migration. A revision number ties the writes together: some
 * updates raise it and stamp the time, others leave it alone. Building a store also migrates
 * legacy keys, so values planted for migration must be there before the constructor runs.
 */
#include "dictation/SharedDictationState.h"
#include "dictation/DictationConstants.h"
#include "modes/SharedTranscriptionModeCatalog.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;
namespace Keys = DictationConstants::UserDefaultsKeys;
namespace Legacy = DictationConstants::LegacyUserDefaultsKeys;

namespace {

// Gives a moment relative to 09:00 UTC on a fixed day. Negative values are earlier, so at(-100) is
// 08:58:20.
QDateTime at(int seconds)
{
    return QDateTime(QDate(2025, 3, 1), QTime(9, 0), QTimeZone::utc()).addSecs(seconds);
}

// A clock the test moves by hand; every reading is recorded.
struct TestClock {
    QDateTime current = at(0);
    int readings = 0;
    // The returned function captures this, so the clock must outlive the store that holds it and
    // must not be moved meanwhile. Changing current afterwards is seen by the store at its next
    // reading.
    SharedDictationStateStore::Clock function()
    {
        return [this] {
            ++readings;
            return current;
        };
    }
};

// Member order matters: the store is built from the defaults and the clock, so both must be
// declared before it. GoogleTest creates a new fixture per test, so nothing carries over.
struct Fixture : ::testing::Test {
    InMemoryUserDefaults defaults;
    TestClock clock;
    SharedDictationStateStore store{defaults, clock.function()};
};

using SharedDictationStateStoreTest = Fixture;

TEST(DictationInitiationSource, swipeBackOnlyForKeyboard)
{
    for (DictationInitiationSource s : DictationInitiationSource::allCases())
        EXPECT_EQ(s.shouldShowSwipeBackOverlay(), s == DictationInitiationSource::keyboard);
    // Raw values are matched with their case, so this is not the keyboard source.
    EXPECT_FALSE(DictationInitiationSource::fromRawValue(u"Keyboard"));
}

TEST_F(SharedDictationStateStoreTest, emptyDefaultsReadAsIdle)
{
    // With nothing stored, the snapshot equals a default-constructed one; the checks below spell
    // out what those defaults are.
    const SharedDictationStateSnapshot s = store.currentState();
    EXPECT_EQ(s, SharedDictationStateSnapshot{});
    EXPECT_EQ(s.revision, 0);
    EXPECT_EQ(s.dictationState, DictationState::idle);
    EXPECT_EQ(s.initiationSource, DictationInitiationSource::unknown);
    EXPECT_FALSE(s.standbyActive);
    EXPECT_EQ(s.standbyTimeout, 0);
}

TEST_F(SharedDictationStateStoreTest, malformedValuesReadWithFallbacks)
{
    // A bad value does not spoil the rest of the snapshot: each field falls back by itself. Text
    // is not converted to a flag, number or date, so "true" reads as false, "30" as 0 and the ISO
    // text as no date. The revision 2.5 reads as 0 and is not rounded.
    defaults.setObject(QString(Keys::dictationState), "Recording");
    defaults.setObject(QString(Keys::dictationInitiationSource), "Keyboard");
    defaults.setObject(QString(Keys::dictationPausedDuration), "not a number");
    defaults.setObject(QString(Keys::sharedStateRevision), 2.5);
    defaults.setObject(QString(Keys::standbyActive), "true");
    defaults.setObject(QString(Keys::standbyTimeout), "30");
    defaults.setObject(QString(Keys::dictationStartDate), "2025-03-01T09:00:00Z");
    defaults.setObject(QString(Keys::dictationSessionId), 42);
    // No transcribed text or timestamp of its own is stored here, so the snapshot takes its text
    // from this key and its time from stateTimestamp.
    defaults.setObject(QString(Keys::dictationText), "migrated text");
    defaults.setObject(QString(Keys::stateTimestamp), at(5));

    const SharedDictationStateSnapshot s = store.currentState();
    EXPECT_EQ(s.dictationState, DictationState::idle);
    EXPECT_EQ(s.initiationSource, DictationInitiationSource::unknown);
    EXPECT_EQ(s.pausedDuration, 0.0) << "present but unreadable is 0 seconds, not absent";
    EXPECT_EQ(s.revision, 0);
    EXPECT_FALSE(s.standbyActive);
    EXPECT_EQ(s.standbyTimeout, 0);
    EXPECT_EQ(s.recordingStartDate, std::nullopt);
    EXPECT_EQ(s.sessionId, QStringLiteral("42")) << "a number reads as its text";
    EXPECT_EQ(s.transcribedText, QStringLiteral("migrated text"));
    EXPECT_EQ(s.transcribedTextTimestamp, at(5));
}

TEST_F(SharedDictationStateStoreTest, recordingClockFreezesAndKeepsDuration)
{
    // Stored first so that the switch to recording has something to clear.
    store.updateLatestCompletedTranscription("t1", "hello", at(-100));
    store.updateDictationState(DictationState::recording, std::nullopt, DictationInitiationSource::shortcut);
    auto s = store.currentState();
    EXPECT_EQ(s.recordingStartDate, at(0));
    EXPECT_EQ(s.latestCompletedTranscriptionId, std::nullopt) << "recording clears the latest completed";
    EXPECT_EQ(s.initiationSource, DictationInitiationSource::shortcut);

    // Written again because recording removed it; otherwise the check after pausing would prove
    // nothing.
    store.updateLatestCompletedTranscription("t1", "hello", at(-100));
    clock.current = at(40);
    store.updateDictationState(DictationState::paused);
    s = store.currentState();
    EXPECT_EQ(s.pausedAt, at(40));
    EXPECT_EQ(s.pausedDuration, 40.0);
    EXPECT_EQ(s.latestCompletedTranscriptionId, QStringLiteral("t1")) << "pausing keeps it";
    EXPECT_EQ(s.initiationSource, DictationInitiationSource::shortcut);

    // Sixty more seconds pass while paused. The pause time moves on to 100, but the duration stays
    // at the 40 seconds measured between start at 0 and pause at 40.
    clock.current = at(100);
    store.updateDictationState(DictationState::transcribing);
    s = store.currentState();
    EXPECT_EQ(s.pausedAt, at(100));
    EXPECT_EQ(s.pausedDuration, 40.0) << "transcribing keeps the frozen duration";
    EXPECT_EQ(s.latestCompletedTranscriptionId, std::nullopt);
    EXPECT_EQ(s.initiationSource, DictationInitiationSource::shortcut) << "no source given: unchanged";

    // Idle resets the recording clock as a whole: start, pause time and duration are removed, not
    // set to zero.
    store.updateDictationState(DictationState::idle);
    s = store.currentState();
    EXPECT_EQ(s.recordingStartDate, std::nullopt);
    EXPECT_EQ(s.pausedAt, std::nullopt);
    EXPECT_EQ(s.pausedDuration, std::nullopt);
    EXPECT_EQ(s.initiationSource, DictationInitiationSource::unknown) << "idle without a source writes unknown";
}

TEST_F(SharedDictationStateStoreTest, stoppingTheClockWithoutOrBeforeAStart)
{
    // A leftover duration with no start date. Pausing cannot compute a new one, so it drops the
    // old 12 seconds instead of keeping a stale figure.
    defaults.setObject(QString(Keys::dictationPausedDuration), 12.0);
    store.updateDictationState(DictationState::paused);
    EXPECT_EQ(store.currentState().pausedDuration, std::nullopt) << "no start known: duration removed";

    // The clock still reads 0 while the given start is 30, so the difference would be -30 seconds;
    // it is held at 0.
    store.updateDictationState(DictationState::paused, at(30));
    EXPECT_EQ(store.currentState().pausedDuration, 0.0) << "a start after the clock reading gives 0";
}

TEST_F(SharedDictationStateStoreTest, statesThatClearTheLatestCompletedAndTheDraft)
{
    // Separates two rules that are easy to confuse: which states keep the latest completed
    // transcription, and which end the session. Idle keeps the transcription but ends the session,
    // while recording does the opposite.
    struct Case {
        DictationState state;
        bool keepsLatest;
    } cases[] = {
        {DictationState::idle, true},
        {DictationState::paused, true},
        {DictationState::recording, false},
        {DictationState::transcribing, false},
        {DictationState::postProcessing, false},
        {DictationState::error, false},
    };
    for (const Case& c : cases) {
        // Set up afresh on every pass, since the previous state may have removed the
        // transcription, the draft or the lease.
        store.updateLatestCompletedTranscription("t", "x", at(0));
        store.updateMeetingDraft("standup", "notes");
        store.startDictationLease("s1", at(0));
        store.updateDictationState(c.state, std::nullopt, std::nullopt, QStringLiteral("boom"));
        const auto s = store.currentState();
        EXPECT_EQ(s.latestCompletedTranscriptionId.has_value(), c.keepsLatest) << qPrintable(c.state.rawValue());
        EXPECT_EQ(s.latestCompletedTranscriptionAt.has_value(), c.keepsLatest) << qPrintable(c.state.rawValue());
        // Idle and error remove both the meeting draft and the lease's session; the other four
        // states leave them in place.
        const bool endsSession = c.state == DictationState::idle || c.state == DictationState::error;
        EXPECT_EQ(s.activeMeetingTypeId.has_value(), !endsSession) << qPrintable(c.state.rawValue());
        EXPECT_EQ(s.sessionId.has_value(), !endsSession) << qPrintable(c.state.rawValue());
        // The message is stored whatever the state, even for idle.
        EXPECT_EQ(defaults.string(Keys::errorMessage), QStringLiteral("boom"));
    }
    store.updateDictationState(DictationState::idle);
    EXPECT_FALSE(defaults.hasObject(Keys::errorMessage)) << "no message removes the last one";
}

TEST_F(SharedDictationStateStoreTest, revisionBumps)
{
    store.updateMeetingDraft("standup", "notes");
    EXPECT_EQ(store.currentState().revision, 1);
    // Remembers the count so that the check below can show that clearing reads the clock once,
    // giving the whole write a single time.
    const int before = clock.readings;
    clock.current = at(7);
    store.clearMeetingDraft();
    auto s = store.currentState();
    EXPECT_EQ(s.revision, 2) << "clearing the draft bumps exactly once";
    EXPECT_EQ(clock.readings - before, 1);
    EXPECT_EQ(s.lastUpdated, at(7));
    EXPECT_EQ(s.activeMeetingTypeId, std::nullopt);

    clock.current = at(9);
    store.updateLatestCompletedTranscription("t", "x", at(-500));
    s = store.currentState();
    EXPECT_EQ(s.lastUpdated, at(9)) << "stamped with the clock, not the completion date";
    EXPECT_EQ(s.latestCompletedTranscriptionAt, at(-500));

    // The draft, its clearing and the completed transcription brought the revision to 3. These
    // three writes must leave it there, although their values do show up in the snapshot.
    store.updateTranscribedText("ready", at(3));
    store.updateManualDictationContext("m1", "sel", at(4));
    store.startDictationLease("s", at(1));
    s = store.currentState();
    EXPECT_EQ(s.revision, 3) << "text, manual context and lease writes do not bump";
    EXPECT_EQ(s.transcribedText, QStringLiteral("ready"));
    EXPECT_EQ(s.manualDictationSelectionTimestamp, at(4));

    // Passing no text removes the timestamp as well, even though a date is given.
    store.updateTranscribedText(std::nullopt, at(5));
    EXPECT_FALSE(defaults.hasObject(Keys::transcribedTextTimestamp));

    // Adding one to the largest qint64 would be undefined behaviour. The count goes back to 1, so
    // a later revision can be smaller than an earlier one.
    defaults.setObject(QString(Keys::sharedStateRevision), QVariant::fromValue(std::numeric_limits<qint64>::max()));
    store.bumpRevision();
    EXPECT_EQ(store.currentState().revision, 1) << "the largest revision starts over rather than overflowing";
}

TEST_F(SharedDictationStateStoreTest, heartbeatOnlyForTheLeaseHolder)
{
    // A heartbeat is accepted when its session matches the stored one exactly. Before a lease
    // exists it writes nothing, and "S1" does not match "s1", so the time stays at the one the
    // lease was started with.
    store.refreshDictationHeartbeat("s1", at(5));
    EXPECT_FALSE(defaults.hasObject(Keys::dictationHeartbeatAt)) << "no session stored";
    store.startDictationLease("s1", at(0));
    store.refreshDictationHeartbeat("S1", at(5));
    EXPECT_EQ(store.currentState().heartbeatAt, at(0));
    store.refreshDictationHeartbeat("s1", at(6));
    EXPECT_EQ(store.currentState().heartbeatAt, at(6));
    store.clearDictationLease();
    EXPECT_EQ(store.currentState().sessionId, std::nullopt);
}

TEST_F(SharedDictationStateStoreTest, standbyModeAndContextWrites)
{
    // One second after the activation date used below, so the activation time and the last-updated
    // time cannot be mistaken for each other.
    clock.current = at(11);
    store.updateStandbyState(true, at(10), 300);
    store.updateTranscriptionMode("m-1", "Email");
    store.updateDictationContext("sel", "clip", "org.example.app");
    // Removes the "clip" written just before, while the selection and the origin app from the same
    // call stay.
    store.updateClipboardTextContext(std::nullopt);
    store.updateErrorContext("t9", "failed");
    store.updateInitiationSource(DictationInitiationSource::widget);
    const auto s = store.currentState();
    EXPECT_TRUE(s.standbyActive);
    EXPECT_EQ(s.standbyActivatedAt, at(10));
    EXPECT_EQ(s.standbyTimeout, 300);
    EXPECT_EQ(s.standbyLastUpdated, at(11));
    EXPECT_EQ(s.activeTranscriptionModeName, QStringLiteral("Email"));
    EXPECT_EQ(defaults.date(Keys::transcriptionModeTimestamp), at(11));
    EXPECT_EQ(s.selectedTextContext, QStringLiteral("sel"));
    EXPECT_EQ(s.clipboardTextContext, std::nullopt);
    EXPECT_EQ(s.originAppBundleId, QStringLiteral("org.example.app"));
    EXPECT_EQ(s.latestFailedTranscriptionId, QStringLiteral("t9"));
    EXPECT_EQ(s.initiationSource, DictationInitiationSource::widget);
    // Six updates, one step each. Adding a write above changes this number.
    EXPECT_EQ(s.revision, 6);
}

TEST(SharedDictationStateMigration, copiesOnceAndKeepsLegacyKeys)
{
    InMemoryUserDefaults defaults;
    // Legacy values of different kinds: text, a date and a number. The error message is stored
    // under both its old and its current key, to show which one survives.
    defaults.setObject(QString(Legacy::dictationState), "recording");
    defaults.setObject(QString(Legacy::transcriptionModeTimestamp), at(1));
    defaults.setObject(QString(Legacy::errorMessage), "old error");
    defaults.setObject(QString(Keys::errorMessage), "current error");
    defaults.setObject(QString(Legacy::lastKeyboardActivationTime), 12.5);

    // The constructor does the copying, so the checks can follow at once without calling the
    // store.
    SharedDictationStateStore store(defaults, [] { return at(0); });
    EXPECT_EQ(defaults.string(Keys::dictationState), QStringLiteral("recording"));
    EXPECT_EQ(defaults.date(Keys::transcriptionModeTimestamp), at(1));
    EXPECT_EQ(defaults.string(Keys::errorMessage), QStringLiteral("current error")) << "a current value stays";
    EXPECT_EQ(defaults.object(Keys::lastKeyboardActivationTime), QVariant(12.5)) << "copied whatever its kind";
    EXPECT_TRUE(defaults.hasObject(Legacy::dictationState)) << "legacy keys stay";
    EXPECT_EQ(defaults.object(Keys::didMigrateLegacyDictationKeys), QVariant(true));
    EXPECT_EQ(store.currentState().revision, 0) << "migration does not bump";

    // Added after the first store set the flag. A second store over the same defaults must leave
    // this value where it is.
    defaults.setObject(QString(Legacy::dictationText), "late");
    SharedDictationStateStore again(defaults, [] { return at(0); });
    EXPECT_FALSE(defaults.hasObject(Keys::dictationText)) << "after the flag, legacy values are ignored";
}

TEST(SharedTranscriptionModeCatalog, orderAndFailures)
{
    InMemoryUserDefaults defaults;
    SharedTranscriptionModeCatalogStore store(defaults);
    EXPECT_TRUE(store.currentOptions().isEmpty());
    // Text where encoded bytes are expected reads as an empty list and does not throw.
    defaults.setObject(QString(Keys::availableTranscriptionModes), "not data");
    EXPECT_TRUE(store.currentOptions().isEmpty());

    const SharedTranscriptionModeOption c{"c", "c", std::nullopt, std::nullopt};
    const SharedTranscriptionModeOption B{"B", "B", "mic", at(0)};
    const SharedTranscriptionModeOption A{"A", "A", std::nullopt, at(3600)};
    const SharedTranscriptionModeOption a{"a", "a", std::nullopt, std::nullopt};
    const SharedTranscriptionModeOption B2{"B2", "b", std::nullopt, at(0)};
    // Given out of order. A is newest at 3600; B and B2 share a date and their names differ just
    // in case, so they keep the order they were passed in. The undated a and c come last, by name.
    store.updateOptions({c, B, A, a, B2});
    EXPECT_EQ(store.currentOptions(), (QList<SharedTranscriptionModeOption>{A, B, B2, a, c}))
        << "newest first; equal dates and undated by name ignoring case, stable";

    const QByteArray bytes = *defaults.data(Keys::availableTranscriptionModes);
    EXPECT_FALSE(bytes.contains("null")) << "absent icon and date are left out, not null";
    // The date is stored as seconds since the start of 2001 in UTC: 8825 days of 86400 seconds
    // plus nine hours of 3600 make 762512400, which is at(0).
    EXPECT_TRUE(bytes.contains(R"("lastUsedAt":762512400)")) << bytes.constData();

    // The second element has no name. The first is valid, yet it is not returned alone.
    defaults.setObject(QString(Keys::availableTranscriptionModes), QByteArray(R"([{"id":"x","name":"X"},{"id":"y"}])"));
    EXPECT_TRUE(store.currentOptions().isEmpty()) << "one bad element empties the list";
    // Unfinished JSON is treated in the same way as a bad element.
    defaults.setObject(QString(Keys::availableTranscriptionModes), QByteArray("{"));
    EXPECT_TRUE(store.currentOptions().isEmpty());
}

} // namespace
