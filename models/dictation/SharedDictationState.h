#pragma once

#include "RawEnum.h"
#include "dictation/DictationState.h"
#include "settings/defaults/UserDefaults.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace orvix {

// Who started a dictation, as the shared state records it.
class DictationInitiationSource {
public:
    enum Value { app, keyboard, shortcut, widget, controlCenter, liveActivity, unknown };
    struct Row {
        Value value;
        QStringView rawValue;
        bool shouldShowSwipeBackOverlay;
    };
    static constexpr Row table[] = {
        {app, u"app", false},
        {keyboard, u"keyboard", true},
        {shortcut, u"shortcut", false},
        {widget, u"widget", false},
        {controlCenter, u"controlCenter", false},
        {liveActivity, u"liveActivity", false},
        {unknown, u"unknown", false},
    };
    ORVIX_RAW_ENUM(DictationInitiationSource)

    // A start from the keyboard leaves the user in the app; the keyboard
    // offers a way back.
    bool shouldShowSwipeBackOverlay() const { return row().shouldShowSwipeBackOverlay; }
};

// One read of the shared dictation state.
struct SharedDictationStateSnapshot {
    qint64 revision = 0;
    DictationState dictationState = DictationState::idle;
    std::optional<QString> sessionId;
    std::optional<QDateTime> heartbeatAt;
    std::optional<QDateTime> recordingStartDate;
    std::optional<QDateTime> pausedAt;
    std::optional<double> pausedDuration;
    std::optional<QString> latestCompletedTranscriptionId;
    std::optional<QString> latestCompletedTranscriptionText;
    std::optional<QDateTime> latestCompletedTranscriptionAt;
    std::optional<QString> latestFailedTranscriptionId;
    std::optional<QString> latestErrorMessage;
    std::optional<QString> transcribedText;
    std::optional<QDateTime> transcribedTextTimestamp;
    std::optional<QString> activeTranscriptionModeId;
    std::optional<QString> activeTranscriptionModeName;
    std::optional<QString> activeMeetingTypeId;
    std::optional<QString> meetingScratchNotes;
    std::optional<QString> selectedTextContext;
    std::optional<QString> clipboardTextContext;
    std::optional<QString> originAppBundleId;
    std::optional<QString> manualDictationSessionId;
    std::optional<QString> manualDictationSelectionText;
    std::optional<QDateTime> manualDictationSelectionTimestamp;
    DictationInitiationSource initiationSource = DictationInitiationSource::unknown;
    bool standbyActive = false;
    std::optional<QDateTime> standbyActivatedAt;
    double standbyTimeout = 0;
    std::optional<QDateTime> standbyLastUpdated;
    std::optional<QDateTime> lastUpdated;

    bool operator==(const SharedDictationStateSnapshot&) const = default;
};

// The one reader and writer of the dictation state shared with companion
// processes through the application group's defaults. It holds no state: each
// operation is one transaction on the defaults, so a reader in another process
// sees all of an operation's writes or none, and revision bumps from several
// processes never collide.
class SharedDictationStateStore {
public:
    using Clock = std::function<QDateTime()>;

    // Runs the one-time migration of the older key names before it returns.
    SharedDictationStateStore(UserDefaults& userDefaults, Clock now);

    static SharedDictationStateStore& shared();

    UserDefaults& userDefaults() const { return m_userDefaults; }

    SharedDictationStateSnapshot currentState() const;

    void updateDictationState(DictationState state, std::optional<QDateTime> startedAt = std::nullopt,
        std::optional<DictationInitiationSource> initiationSource = std::nullopt,
        std::optional<QString> errorMessage = std::nullopt);
    void updateTranscriptionMode(std::optional<QString> id, std::optional<QString> name);
    void updateMeetingDraft(std::optional<QString> activeMeetingTypeId, std::optional<QString> scratchNotes);
    void updateActiveMeetingTypeId(std::optional<QString> id);
    void updateMeetingScratchNotes(std::optional<QString> notes);
    void clearMeetingDraft();
    void updateLatestCompletedTranscription(
        std::optional<QString> id, std::optional<QString> text, const QDateTime& completedAt);
    void clearLatestCompletedTranscription();
    void updateStandbyState(bool active, const QDateTime& activatedAt, double timeout);
    void updateDictationContext(std::optional<QString> selectedText, std::optional<QString> clipboardText,
        std::optional<QString> originAppBundleId);
    void updateSelectedTextContext(std::optional<QString> text);
    void updateClipboardTextContext(std::optional<QString> text);
    void updateOriginAppBundleId(std::optional<QString> bundleId);
    void updateErrorContext(std::optional<QString> transcriptionId, std::optional<QString> message);
    void updateInitiationSource(DictationInitiationSource source);

    // These do not bump the revision.
    void updateTranscribedText(std::optional<QString> text, const QDateTime& timestamp);
    void updateManualDictationContext(std::optional<QString> sessionId, std::optional<QString> selectedText,
        std::optional<QDateTime> selectionTimestamp);
    void startDictationLease(const QString& sessionId, const QDateTime& heartbeatAt);
    void refreshDictationHeartbeat(const QString& sessionId, const QDateTime& heartbeatAt);
    void clearDictationLease();

    // Stamps the last-updated date (the clock when none is given) and adds 1
    // to the revision.
    void bumpRevision(std::optional<QDateTime> timestamp = std::nullopt);

    // Copies values kept under the older key names, once per store of defaults.
    void migrateLegacyKeysIfNeeded();

private:
    // Runs `body` as one transaction that ends with a revision bump at the
    // clock reading taken first, which `body` receives.
    void bumping(const std::function<void(DefaultsAccess&, const QDateTime&)>& body);

    UserDefaults& m_userDefaults;
    Clock m_now;
};

} // namespace orvix
