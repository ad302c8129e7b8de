#include "dictation/ClipboardChangeTrackingService.h"

#include "Pasteboard.h"
#include "dictation/DelayScheduler.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

namespace orvix {

namespace {

// Trimmed text; nothing when nothing is left.
std::optional<QString> normalizedClipboardText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

ClipboardChangeTrackingService::ClipboardChangeTrackingService(
    Pasteboard& pasteboard, Settings& settings, DelayScheduler& scheduler, Clock now, QObject* parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_scheduler(scheduler)
    , m_now(std::move(now))
{
    settings.observe(
        SettingsKeys::useClipboardContextMacOS, this,
        [this](bool on, const std::optional<bool>&) {
            if (on)
                startPolling();
            else
                stopPolling();
        },
        true);
}

ClipboardChangeTrackingService::~ClipboardChangeTrackingService() = default;

QDateTime ClipboardChangeTrackingService::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

void ClipboardChangeTrackingService::startPolling()
{
    if (m_polling)
        return;
    m_polling = std::make_unique<QObject>();
    m_log.debug(QStringLiteral("Started clipboard change polling"));
    pollOnce();
    schedulePoll();
}

void ClipboardChangeTrackingService::stopPolling()
{
    // Dropping the loop's context cancels its next round.
    m_polling.reset();
    m_log.debug(QStringLiteral("Stopped clipboard change polling"));
}

void ClipboardChangeTrackingService::schedulePoll()
{
    m_scheduler.after(pollInterval, m_polling.get(), [this] {
        pollOnce();
        if (m_polling)
            schedulePoll();
    });
}

void ClipboardChangeTrackingService::recordChange(qint64 changeCount, const QDateTime& at)
{
    const std::optional<qint64> baseline = std::exchange(m_lastChangeCount, changeCount);
    if (!baseline || *baseline == changeCount)
        return;
    m_lastChangeTimestamp = at;
    m_lastSnapshotTimestamp.reset();
    m_lastClipboardText.reset();
}

void ClipboardChangeTrackingService::recordSnapshot(
    qint64 changeCount, const std::optional<QString>& text, const QDateTime& at)
{
    const std::optional<qint64> baseline = std::exchange(m_lastChangeCount, changeCount);
    if (baseline && *baseline != changeCount)
        m_lastChangeTimestamp = at;
    m_lastSnapshotTimestamp = at;
    m_lastClipboardText = normalizedClipboardText(text);
}

void ClipboardChangeTrackingService::recordUntimedBaseline(qint64 changeCount, const std::optional<QString>& text)
{
    m_lastChangeCount = changeCount;
    m_lastChangeTimestamp.reset();
    m_lastSnapshotTimestamp.reset();
    m_lastClipboardText = normalizedClipboardText(text);
}

void ClipboardChangeTrackingService::resetTracking(qint64 changeCount)
{
    m_lastChangeCount = changeCount;
    m_lastChangeTimestamp.reset();
    m_lastSnapshotTimestamp.reset();
    m_lastClipboardText.reset();
}

void ClipboardChangeTrackingService::expireSyntheticMarkIfNeeded(const QDateTime& at)
{
    if (m_syntheticClipboardExpiration && at >= *m_syntheticClipboardExpiration) {
        m_syntheticClipboardChangeCount.reset();
        m_syntheticClipboardText.reset();
        m_syntheticClipboardExpiration.reset();
    }
}

bool ClipboardChangeTrackingService::isSyntheticClipboardText(const std::optional<QString>& text, const QDateTime& at)
{
    expireSyntheticMarkIfNeeded(at);
    const std::optional<QString> normalized = normalizedClipboardText(text);
    return m_syntheticClipboardText && normalized && *normalized == *m_syntheticClipboardText;
}

void ClipboardChangeTrackingService::pollOnce()
{
    const qint64 first = m_pasteboard.changeCount();
    if (!m_lastChangeCount) {
        m_lastChangeCount = first;
        return;
    }
    if (first == *m_lastChangeCount)
        return;
    const QDateTime at = now();
    const qint64 second = m_pasteboard.changeCount();
    const std::optional<QString> text = m_pasteboard.plainText();
    if (isSyntheticClipboardText(text, at)) {
        resetTracking(second);
        return;
    }
    recordChange(first, at);
    recordSnapshot(second, text, at);
    // Only the length: the clipboard may hold anything the user copied.
    m_log.debug(QStringLiteral("Clipboard changed by the user (%1 characters)").arg(text ? text->size() : 0));
}

void ClipboardChangeTrackingService::markSyntheticClipboardWrite(const QString& text)
{
    const std::optional<QString> normalized = normalizedClipboardText(text);
    if (!normalized)
        return;
    const qint64 count = m_pasteboard.changeCount();
    m_syntheticClipboardChangeCount = count;
    m_syntheticClipboardText = normalized;
    m_syntheticClipboardExpiration = now().addSecs(syntheticMarkSeconds);
    // The loop saw the write first and took it for the user's: withdraw that.
    if (m_lastChangeCount == count)
        resetTracking(count);
}

void ClipboardChangeTrackingService::resetClipboardBaseline()
{
    recordUntimedBaseline(m_pasteboard.changeCount(), m_pasteboard.plainText());
}

std::optional<QString> ClipboardChangeTrackingService::recentClipboardText(double maxAge)
{
    const QDateTime at = now();
    const qint64 current = m_pasteboard.changeCount();
    const auto tooOld = [&at, maxAge](const QDateTime& when) { return double(when.msecsTo(at)) / 1000.0 > maxAge; };
    if (!m_lastChangeCount || *m_lastChangeCount != current) {
        // A change the loop has not seen: its time is unknown, so it is no recent change.
        const qint64 count = m_pasteboard.changeCount();
        const std::optional<QString> text = m_pasteboard.plainText();
        if (isSyntheticClipboardText(text, at))
            resetTracking(count);
        else
            recordUntimedBaseline(count, text);
        return std::nullopt;
    }
    expireSyntheticMarkIfNeeded(at);
    if (m_syntheticClipboardText && m_syntheticClipboardChangeCount == current) {
        resetTracking(current);
        return std::nullopt;
    }
    if (!m_lastChangeTimestamp || tooOld(*m_lastChangeTimestamp))
        return std::nullopt;
    if (m_lastSnapshotTimestamp && !tooOld(*m_lastSnapshotTimestamp)) {
        if (isSyntheticClipboardText(m_lastClipboardText, at)) {
            resetTracking(current);
            return std::nullopt;
        }
        return m_lastClipboardText;
    }
    const qint64 count = m_pasteboard.changeCount();
    const std::optional<QString> text = m_pasteboard.plainText();
    if (isSyntheticClipboardText(text, at)) {
        resetTracking(count);
        return std::nullopt;
    }
    recordSnapshot(count, text, at);
    if (!m_lastChangeTimestamp || tooOld(*m_lastChangeTimestamp))
        return std::nullopt;
    if (isSyntheticClipboardText(m_lastClipboardText, at)) {
        resetTracking(current);
        return std::nullopt;
    }
    return m_lastClipboardText;
}

} // namespace orvix
