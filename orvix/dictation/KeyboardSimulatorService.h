#pragma once

#include "Pasteboard.h"
#include "logging/AppLogger.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

namespace orvix {

class ClipboardChangeTrackingService;
class DelayScheduler;
class KeySynthesizer;

// The whole clipboard at one moment.
struct ClipboardSnapshot {
    QList<Pasteboard::Item> items;
    qint64 changeCount = 0;
    bool operator==(const ClipboardSnapshot&) const = default;
};

// What a synthetic paste does with the user's clipboard: give back a snapshot taken earlier (when the
// clipboard has not changed since), take one now, or keep nothing (the pasted text stays).
struct ClipboardPreservation {
    enum class Kind { validatedSnapshot, full, none };
    Kind kind = Kind::full;
    ClipboardSnapshot snapshot = {};

    static ClipboardPreservation validatedSnapshot(ClipboardSnapshot snapshot)
    {
        return {Kind::validatedSnapshot, std::move(snapshot)};
    }
    static ClipboardPreservation full() { return {Kind::full, {}}; }
    static ClipboardPreservation none() { return {Kind::none, {}}; }
    QString description() const;
};

// Whether a synthetic paste can be attempted at all.
struct SyntheticPastePreflight {
    std::optional<QString> blockedReason;
    bool isReady() const { return !blockedReason; }
};

// Puts text into the application with keyboard focus through the clipboard and a synthetic paste key, and
// gives the user's clipboard back once the target has read the text. Main thread only.
class KeyboardSimulatorService : public QObject {
    Q_OBJECT
public:
    // The longest a paste waits for the user to let go of the shortcut's modifiers.
    static constexpr std::chrono::milliseconds modifierReleaseLimit{300};
    static constexpr std::chrono::milliseconds restoreDelay{500};
    // After the delay, how much longer a restore waits for the target to fetch the pasted text.
    static constexpr std::chrono::milliseconds fetchLimit{2000};
    // The longest anything waits, after the paste key, for the target to fetch the pasted text.
    static constexpr std::chrono::milliseconds pasteFetchWaitLimit{500};
    // The longest anything waits, after a text was typed, for the desktop to take its last key.
    static constexpr std::chrono::milliseconds typedKeysLimit{5000};
    // The longest a paste waits for another application's copy, announced but not read yet, before it takes the
    // clipboard.
    static constexpr std::chrono::milliseconds foreignContentWaitLimit{1000};
    // The longest the paste key waits for clipboard managers to read the text first.
    static constexpr std::chrono::milliseconds clipboardManagerWaitLimit{500};

    KeyboardSimulatorService(Pasteboard& pasteboard, KeySynthesizer& keys, ClipboardChangeTrackingService* tracker,
        DelayScheduler& scheduler, QObject* parent = nullptr);
    // A restore still pending is carried out: the application is quitting.
    ~KeyboardSimulatorService() override;

    // Copies text, with the snapshot of what the clipboard held before when `preserve`.
    std::optional<ClipboardSnapshot> copyToClipboard(const QString& text, bool preserve);
    void restoreClipboard(const std::optional<ClipboardSnapshot>& snapshot);
    // Gives back a clipboard that an earlier paste has not restored yet, unless the user replaced it.
    void restorePendingClipboardIfNeeded();
    bool hasPendingRestore() const { return m_pending.has_value(); }

    // Whether synthetic keys reach the desktop (XTest); accessibility is not needed for them.
    bool canSendKeys();
    bool simulatePaste();
    bool simulateSelectAll();
    // Return, 120 ms from now.
    QCoro::Task<> simulateSubmit();

    // The text on the clipboard, a paste key once we own the clipboard (waiting at most 25 ms, 100 ms
    // after reading the whole clipboard) and the user's modifiers are up, then the restore scheduled.
    // True when the paste key was sent; false when the text did not reach the clipboard or the key could not
    // be sent (no XTest, or a keymap without the key). Where the keys type this text instead (no clipboard of
    // ours reaches other applications, or none but for text the layout cannot type), the text is typed once the
    // modifiers are up, the clipboard left alone.
    QCoro::Task<bool> pasteText(QString text, ClipboardPreservation preservation);
    // Until the target of the last paste has fetched its text, the clipboard has changed since, or the limit
    // has passed. On X11 the target fetches the text from this process while it handles the paste key, so a
    // call that blocks on the target before then (one over the accessibility bus) leaves each waiting on the
    // other, and the target pastes nothing. False when the limit passed with the text still unfetched: on X11 a
    // target that never asked for the text cannot have pasted it, whatever the key's sending said.
    // A typed text has no fetch: the wait is until the desktop has answered its last key, at most typedKeysLimit.
    QCoro::Task<bool> waitUntilPasteFetched(std::chrono::milliseconds limit = pasteFetchWaitLimit);

    ClipboardSnapshot captureClipboardSnapshot() const;
    // Whether the clipboard still holds a paste's text: unchanged since, or the same text trimmed.
    bool clipboardStillHoldsSyntheticText(const QString& text, qint64 changeCount) const;

    struct ResolvedSnapshot {
        std::optional<ClipboardSnapshot> snapshot;
        bool quick = true;
    };
    ResolvedSnapshot resolveClipboardSnapshot(const ClipboardPreservation& preservation) const;

private:
    struct PendingRestore {
        ClipboardSnapshot snapshot;
        QString syntheticText;
        qint64 pasteChangeCount = 0;
        // The text was the primary selection too, for a target that pastes that.
        bool primaryWritten = false;
    };
    void schedulePendingClipboardRestore(PendingRestore restore);
    void finishPendingRestore(qint64 pasteChangeCount);
    void cancelPendingRestoreTask();
    void resetTrackerBaseline();
    bool isPasteFetchAwaited() const;
    QCoro::Task<bool> pasteThroughClipboard(QString text, ClipboardPreservation preservation);
    QCoro::Task<bool> typeText(QString text);
    QCoro::Task<bool> waitUntilTypedKeysTaken();
    QCoro::Task<bool> waitUntilClipboardFetched(std::chrono::milliseconds limit);
    // Until the user's modifiers are up, at most modifierReleaseLimit; false when the service went meanwhile.
    QCoro::Task<bool> waitForModifiersReleased();
    // Looks again every `interval` while the condition holds, at most `limit`; false when the service went
    // meanwhile.
    using PollCondition = bool (KeyboardSimulatorService::*)() const;
    QCoro::Task<bool> pollWhile(
        PollCondition condition, std::chrono::milliseconds interval, std::chrono::milliseconds limit);
    bool modifiersStillHeld() const;
    bool clipboardNotYetOurs() const;
    bool clipboardManagersStillReading() const;
    bool typedKeysPending() const;
    bool sendKeys(int combination, const QString& before, const QString& after, const QString& unavailable);
    void restorePending(const QString& reason);

    Pasteboard& m_pasteboard;
    KeySynthesizer& m_keys;
    ClipboardChangeTrackingService* m_tracker;
    DelayScheduler& m_scheduler;
    Logger m_log{QStringLiteral("KeyboardSimulatorService")};
    std::optional<PendingRestore> m_pending;
    // The clipboard's change count right after the last paste key, while its fetch is awaited.
    std::optional<qint64> m_unfetchedPasteChangeCount;
    // The last paste was typed, and its keys may still be on their way.
    bool m_typedPaste = false;
    // Each scheduled restore task has its own context; dropping it cancels the task.
    // The context of the pending restore's scheduled work, a child of this service: work still scheduled when
    // the service goes (a task retired during its own work is deleted on a later turn) goes with it.
    QPointer<QObject> m_pendingTask;
};

} // namespace orvix
