#include "dictation/KeyboardSimulatorService.h"

#include "KeySynthesizer.h"
#include "dictation/ClipboardChangeTrackingService.h"
#include "dictation/DelayScheduler.h"

#include <QPointer>

namespace orvix {

namespace {

// How often a paste looks again at the clipboard's owner and the user's modifiers while it waits.
constexpr std::chrono::milliseconds ownershipPollInterval{5};
constexpr std::chrono::milliseconds modifierPollInterval{10};
constexpr std::chrono::milliseconds submitDelay{120};

} // namespace

QString ClipboardPreservation::description() const
{
    switch (kind) {
    case Kind::validatedSnapshot:
        return QStringLiteral("validatedSnapshot");
    case Kind::full:
        return QStringLiteral("full");
    case Kind::none:
        return QStringLiteral("none");
    }
    return {};
}

KeyboardSimulatorService::KeyboardSimulatorService(Pasteboard& pasteboard, KeySynthesizer& keys,
    ClipboardChangeTrackingService* tracker, DelayScheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_keys(keys)
    , m_tracker(tracker)
    , m_scheduler(scheduler)
{
    m_log.debug(QStringLiteral("📋 KeyboardSimulatorService initialized"));
}

KeyboardSimulatorService::~KeyboardSimulatorService()
{
    // Its timer goes with this service: the user's clipboard would stay replaced by the last dictation.
    restorePending(QStringLiteral("📋 Restoring pending clipboard before quitting"));
}

ClipboardSnapshot KeyboardSimulatorService::captureClipboardSnapshot() const
{
    ClipboardSnapshot snapshot;
    snapshot.items = m_pasteboard.items();
    snapshot.changeCount = m_pasteboard.changeCount();
    return snapshot;
}

void KeyboardSimulatorService::restoreClipboard(const std::optional<ClipboardSnapshot>& snapshot)
{
    if (!snapshot) {
        m_log.debug(QStringLiteral("📋 No clipboard content to restore"));
        return;
    }
    const bool written = m_pasteboard.writeItems(snapshot->items);
    if (snapshot->items.isEmpty())
        m_log.debug(QStringLiteral("📋 Restored empty clipboard state"));
    else if (written)
        m_log.debug(QStringLiteral("📋 Restored original clipboard content"));
    else
        m_log.error(QStringLiteral("❌ Failed to restore original clipboard content"));
}

std::optional<ClipboardSnapshot> KeyboardSimulatorService::copyToClipboard(const QString& text, bool preserve)
{
    m_log.info(QStringLiteral("📋 Copying text to clipboard (preserve: %1)").arg(preserve ? "true" : "false"));
    std::optional<ClipboardSnapshot> snapshot;
    if (preserve) {
        snapshot = captureClipboardSnapshot();
        m_log.debug(QStringLiteral("📋 Saved original clipboard content"));
    }
    if (m_pasteboard.writeText(text))
        m_log.info(QStringLiteral("✅ Text copied to clipboard successfully"));
    else
        m_log.error(QStringLiteral("❌ Failed to copy text to clipboard"));
    return snapshot;
}

bool KeyboardSimulatorService::clipboardStillHoldsSyntheticText(const QString& text, qint64 changeCount) const
{
    if (m_pasteboard.changeCount() == changeCount)
        return true;
    const std::optional<QString> current = m_pasteboard.plainText();
    if (!current)
        return false;
    const QString trimmed = current->trimmed();
    return !trimmed.isEmpty() && trimmed == text;
}

KeyboardSimulatorService::ResolvedSnapshot KeyboardSimulatorService::resolveClipboardSnapshot(
    const ClipboardPreservation& preservation) const
{
    switch (preservation.kind) {
    case ClipboardPreservation::Kind::none:
        return {std::nullopt, true};
    case ClipboardPreservation::Kind::validatedSnapshot:
        if (m_pasteboard.changeCount() == preservation.snapshot.changeCount) {
            m_log.debug(QStringLiteral("📋 Using pre-captured clipboard snapshot"));
            return {preservation.snapshot, true};
        }
        m_log.debug(QStringLiteral("📋 Pre-captured clipboard changed; refreshing snapshot before paste"));
        return {captureClipboardSnapshot(), false};
    case ClipboardPreservation::Kind::full:
        break;
    }
    return {captureClipboardSnapshot(), false};
}

void KeyboardSimulatorService::cancelPendingRestoreTask()
{
    // The task's context may be the one whose work is running now: let it go after this turn.
    if (m_pendingTask)
        std::exchange(m_pendingTask, nullptr)->deleteLater();
}

void KeyboardSimulatorService::resetTrackerBaseline()
{
    if (m_tracker)
        m_tracker->resetClipboardBaseline();
}

void KeyboardSimulatorService::restorePendingClipboardIfNeeded()
{
    restorePending(QStringLiteral("📋 Restoring pending clipboard before starting next dictation"));
}

void KeyboardSimulatorService::restorePending(const QString& reason)
{
    if (!m_pending)
        return;
    const PendingRestore pending = *std::exchange(m_pending, std::nullopt);
    cancelPendingRestoreTask();
    if (pending.primaryWritten)
        m_pasteboard.releasePrimaryText();
    if (!clipboardStillHoldsSyntheticText(pending.syntheticText, pending.pasteChangeCount))
        return;
    m_log.debug(reason);
    restoreClipboard(pending.snapshot);
    resetTrackerBaseline();
}

void KeyboardSimulatorService::schedulePendingClipboardRestore(PendingRestore restore)
{
    const qint64 count = restore.pasteChangeCount;
    m_pending = std::move(restore);
    cancelPendingRestoreTask();
    m_pendingTask = new QObject(this);
    QObject* task = m_pendingTask;
    m_scheduler.after(restoreDelay, task, [this, task, count] {
        if (!m_pending || m_pending->pasteChangeCount != count)
            return;
        // X11 hands data over only when the target asks for it: restoring before that would paste the
        // user's old clipboard. A target that never asks gets the restore after the limit.
        if (m_pasteboard.lastWriteFetched() || !clipboardStillHoldsSyntheticText(m_pending->syntheticText, count)) {
            finishPendingRestore(count);
            return;
        }
        connect(&m_pasteboard, &Pasteboard::lastWriteWasFetched, task, [this, count] {
            // Restored on the next turn of the event loop, after the target has its data.
            QMetaObject::invokeMethod(
                this, [this, count] { finishPendingRestore(count); }, Qt::QueuedConnection);
        });
        m_scheduler.after(fetchLimit, task, [this, count] { finishPendingRestore(count); });
    });
}

void KeyboardSimulatorService::finishPendingRestore(qint64 pasteChangeCount)
{
    if (!m_pending || m_pending->pasteChangeCount != pasteChangeCount)
        return;
    const PendingRestore pending = *std::exchange(m_pending, std::nullopt);
    cancelPendingRestoreTask();
    if (pending.primaryWritten)
        m_pasteboard.releasePrimaryText();
    // Otherwise the user copied something else meanwhile, which stays.
    if (!clipboardStillHoldsSyntheticText(pending.syntheticText, pending.pasteChangeCount))
        return;
    restoreClipboard(pending.snapshot);
    resetTrackerBaseline();
}

bool KeyboardSimulatorService::canSendKeys()
{
    return m_keys.isAvailable();
}

bool KeyboardSimulatorService::sendKeys(
    int combination, const QString& before, const QString& after, const QString& unavailable)
{
    if (!canSendKeys()) {
        m_log.error(unavailable);
        return false;
    }
    m_log.info(before);
    if (!m_keys.send(KeySynthesizer::Combination(combination))) {
        m_log.error(QStringLiteral("❌ The keyboard layout has no key for the combination; nothing was sent"));
        return false;
    }
    m_log.info(after);
    return true;
}

bool KeyboardSimulatorService::simulatePaste()
{
    return sendKeys(int(KeySynthesizer::Combination::paste), QStringLiteral("📋 Simulating Ctrl+V paste..."),
        QStringLiteral("✅ Paste simulation completed"),
        QStringLiteral("❌ Synthetic keys unavailable (no XTest), cannot simulate paste"));
}

bool KeyboardSimulatorService::simulateSelectAll()
{
    return sendKeys(int(KeySynthesizer::Combination::selectAll), QStringLiteral("🔤 Simulating Ctrl+A select all..."),
        QStringLiteral("✅ Select all simulation completed"),
        QStringLiteral("❌ Synthetic keys unavailable (no XTest), cannot simulate select all"));
}

QCoro::Task<> KeyboardSimulatorService::simulateSubmit()
{
    if (!canSendKeys()) {
        m_log.error(QStringLiteral("❌ Synthetic keys unavailable (no XTest), cannot simulate submit"));
        co_return;
    }
    QPointer<KeyboardSimulatorService> self(this);
    QCoro::Task<> wait = m_scheduler.sleep(submitDelay);
    co_await std::move(wait);
    if (!self)
        co_return;
    m_keys.send(KeySynthesizer::Combination::submit);
    m_log.info(QStringLiteral("✅ Submit simulation completed"));
}

QCoro::Task<bool> KeyboardSimulatorService::pollWhile(
    PollCondition condition, std::chrono::milliseconds interval, std::chrono::milliseconds limit)
{
    QPointer<KeyboardSimulatorService> self(this);
    std::chrono::milliseconds waited{0};
    while ((this->*condition)() && waited < limit) {
        QCoro::Task<> poll = m_scheduler.sleep(interval);
        co_await std::move(poll);
        if (!self)
            co_return false;
        waited += interval;
    }
    co_return true;
}

bool KeyboardSimulatorService::modifiersStillHeld() const
{
    return m_keys.isAvailable() && m_keys.modifiersHeld();
}

bool KeyboardSimulatorService::clipboardNotYetOurs() const
{
    return !m_pasteboard.ownsContent();
}

bool KeyboardSimulatorService::clipboardManagersStillReading() const
{
    return m_pasteboard.awaitsClipboardManagers();
}

bool KeyboardSimulatorService::typedKeysPending() const
{
    return m_keys.keysPending();
}

QCoro::Task<bool> KeyboardSimulatorService::waitForModifiersReleased()
{
    return pollWhile(&KeyboardSimulatorService::modifiersStillHeld, modifierPollInterval, modifierReleaseLimit);
}

QCoro::Task<bool> KeyboardSimulatorService::typeText(QString text)
{
    m_log.info(QStringLiteral("⌨️ Typing the text key by key, the clipboard left alone"));
    // A held modifier would turn the characters into shortcuts.
    QCoro::Task<bool> releasing = waitForModifiersReleased();
    const bool alive = co_await std::move(releasing);
    if (!alive)
        co_return false;
    m_unfetchedPasteChangeCount.reset();
    m_typedPaste = false;
    if (!canSendKeys()) {
        m_log.error(QStringLiteral("❌ Synthetic keys unavailable, cannot type the text"));
        co_return false;
    }
    if (!m_keys.type(text)) {
        m_log.error(QStringLiteral("❌ The text could not be typed"));
        co_return false;
    }
    m_typedPaste = true;
    m_log.info(QStringLiteral("✅ Text typed"));
    co_return true;
}

QCoro::Task<bool> KeyboardSimulatorService::pasteText(QString text, ClipboardPreservation preservation)
{
    if (m_keys.typesText(text))
        return typeText(std::move(text));
    return pasteThroughClipboard(std::move(text), std::move(preservation));
}

QCoro::Task<bool> KeyboardSimulatorService::pasteThroughClipboard(QString text, ClipboardPreservation preservation)
{
    m_log.info(QStringLiteral("📋 Pasting text (clipboard preservation: %1)").arg(preservation.description()));
    restorePendingClipboardIfNeeded();
    QPointer<KeyboardSimulatorService> self(this);
    // Another application's copy still on its way in would be given back as what the clipboard held before it.
    QCoro::Task<bool> reading = m_pasteboard.waitUntilContentRead(foreignContentWaitLimit);
    const bool contentKnown = co_await std::move(reading);
    if (!self)
        co_return false;
    ResolvedSnapshot resolved = resolveClipboardSnapshot(preservation);
    if (!contentKnown && resolved.snapshot) {
        // The user's newest copy could not be read: the dictated text stays rather than an older or empty one.
        m_log.info(QStringLiteral("📋 The clipboard's content could not be read; it will not be restored"));
        resolved.snapshot.reset();
    }
    m_pending.reset();
    cancelPendingRestoreTask();
    if (m_pasteboard.writeText(text)) {
        m_log.info(QStringLiteral("✅ Text copied to clipboard successfully"));
    } else {
        m_log.error(QStringLiteral("❌ Failed to copy text to clipboard"));
        // The paste key would insert what the user copied before. A clipboard manager that took the
        // clipboard over at once still offers our text, and that one may go.
        if (m_pasteboard.plainText() != text) {
            m_log.error(QStringLiteral("❌ The clipboard does not hold the text; no paste sent"));
            co_return false;
        }
    }
    const qint64 pasteChangeCount = m_pasteboard.changeCount();
    if (m_tracker)
        m_tracker->markSyntheticClipboardWrite(text);
    // A terminal whose paste key inserts the primary selection (xterm) finds the text there.
    const bool primaryWritten = m_keys.pastesPrimarySelection() && m_pasteboard.writePrimaryText(text);

    // No fixed pause: the paste goes as soon as the X server names us the clipboard's owner, waiting at
    // most as long as the clipboard was given to settle.
    const std::chrono::milliseconds ownershipLimit{resolved.quick ? 25 : 100};
    QCoro::Task<bool> owning
        = pollWhile(&KeyboardSimulatorService::clipboardNotYetOurs, ownershipPollInterval, ownershipLimit);
    const bool present = co_await std::move(owning);
    if (!present)
        co_return false;
    // A modifier of the dictation shortcut still held would turn Ctrl+V into another combination.
    QCoro::Task<bool> releasing = waitForModifiersReleased();
    const bool alive = co_await std::move(releasing);
    if (!alive)
        co_return false;
    // Clipboard managers read the text first: a read of theirs after the paste key would pass for the target's.
    QCoro::Task<bool> managing = pollWhile(
        &KeyboardSimulatorService::clipboardManagersStillReading, ownershipPollInterval, clipboardManagerWaitLimit);
    const bool stillHere = co_await std::move(managing);
    if (!stillHere)
        co_return false;
    m_unfetchedPasteChangeCount.reset();
    m_typedPaste = false;
    // The pasteboard is told before the key goes: on Wayland its mark is a round trip that the compositor must take
    // before the key, so that every read it passes on after the answer came after the key. Sent after the key, it
    // reached the compositor behind the read of a target quicker than our next request, which then passed for a
    // clipboard manager's: the paste was reported failed, and the panel shown, though the text had arrived. Told of
    // a key that could not go, it only counts a later read as the target's, which no paste waits for.
    if (canSendKeys())
        m_pasteboard.notePasteKeySent();
    const bool sent = simulatePaste();
    if (sent)
        m_unfetchedPasteChangeCount = pasteChangeCount;

    const QString trimmed = text.trimmed();
    if (resolved.snapshot && !trimmed.isEmpty())
        schedulePendingClipboardRestore({*resolved.snapshot, trimmed, pasteChangeCount, primaryWritten});
    m_log.info(QStringLiteral("✅ Text paste completed"));
    co_return sent;
}

bool KeyboardSimulatorService::isPasteFetchAwaited() const
{
    return m_unfetchedPasteChangeCount && !m_pasteboard.lastWriteFetched()
        && m_pasteboard.changeCount() == *m_unfetchedPasteChangeCount;
}

QCoro::Task<bool> KeyboardSimulatorService::waitUntilPasteFetched(std::chrono::milliseconds limit)
{
    if (std::exchange(m_typedPaste, false))
        return waitUntilTypedKeysTaken();
    return waitUntilClipboardFetched(limit);
}

QCoro::Task<bool> KeyboardSimulatorService::waitUntilTypedKeysTaken()
{
    // A check of the field before its last characters arrived would take the typing for a failure.
    QCoro::Task<bool> taking
        = pollWhile(&KeyboardSimulatorService::typedKeysPending, ownershipPollInterval, typedKeysLimit);
    const bool alive = co_await std::move(taking);
    if (!alive)
        co_return false;
    const bool taken = !m_keys.keysPending();
    if (!taken)
        m_log.info(QStringLiteral("⌨️ The desktop did not take the typed keys in time"));
    co_return taken;
}

QCoro::Task<bool> KeyboardSimulatorService::waitUntilClipboardFetched(std::chrono::milliseconds limit)
{
    QCoro::Task<bool> fetching
        = pollWhile(&KeyboardSimulatorService::isPasteFetchAwaited, ownershipPollInterval, limit);
    const bool alive = co_await std::move(fetching);
    if (!alive)
        co_return false;
    const bool fetched = !isPasteFetchAwaited();
    if (!fetched)
        m_log.info(QStringLiteral("📋 The paste target did not fetch the text"));
    m_unfetchedPasteChangeCount.reset();
    co_return fetched;
}

} // namespace orvix
