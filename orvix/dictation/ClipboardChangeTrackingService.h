#pragma once

#include "logging/AppLogger.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class DelayScheduler;
class Pasteboard;
class Settings;

// Tells the user's copies from the application's own clipboard writes, so that a dictation can use what
// the user copied just before it as context. While the setting "useClipboardContextMacOS" is on it looks
// at the clipboard's change count once a second and records when the user changed it and what text that
// left. Main thread only.
class ClipboardChangeTrackingService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    static constexpr std::chrono::milliseconds pollInterval{1000};
    // How long a write of ours is recognised as ours.
    static constexpr qint64 syntheticMarkSeconds = 30;

    ClipboardChangeTrackingService(Pasteboard& pasteboard, Settings& settings, DelayScheduler& scheduler,
        Clock now = {}, QObject* parent = nullptr);
    ~ClipboardChangeTrackingService() override;

    // The trimmed text of the user's latest change when it is at most `maxAge` seconds old.
    std::optional<QString> recentClipboardText(double maxAge);
    // The application has just put this text on the clipboard.
    void markSyntheticClipboardWrite(const QString& text);
    // The clipboard's content as it is now is no change by the user (after the application restored it).
    void resetClipboardBaseline();

    void pollOnce();
    bool isPolling() const { return m_polling != nullptr; }

private:
    void startPolling();
    void stopPolling();
    void schedulePoll();
    void recordChange(qint64 changeCount, const QDateTime& at);
    void recordSnapshot(qint64 changeCount, const std::optional<QString>& text, const QDateTime& at);
    void recordUntimedBaseline(qint64 changeCount, const std::optional<QString>& text);
    void resetTracking(qint64 changeCount);
    bool isSyntheticClipboardText(const std::optional<QString>& text, const QDateTime& at);
    void expireSyntheticMarkIfNeeded(const QDateTime& at);
    QDateTime now() const;

    Pasteboard& m_pasteboard;
    DelayScheduler& m_scheduler;
    Clock m_now;
    Logger m_log{QStringLiteral("ClipboardChangeTracking")};
    // The running poll loop's context; none while polling is off.
    std::unique_ptr<QObject> m_polling;
    std::optional<qint64> m_lastChangeCount;
    std::optional<QDateTime> m_lastChangeTimestamp;
    std::optional<QDateTime> m_lastSnapshotTimestamp;
    std::optional<QString> m_lastClipboardText;
    std::optional<qint64> m_syntheticClipboardChangeCount;
    std::optional<QString> m_syntheticClipboardText;
    std::optional<QDateTime> m_syntheticClipboardExpiration;
};

} // namespace orvix
