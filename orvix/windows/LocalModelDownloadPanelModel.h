#pragma once

#include "local/LocalModelDownloads.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvix {

// How long an ended download's card stays: 3 s when it finished, 5 s when it failed.
struct LocalModelDownloadPanelDelays {
    int installedMs = 3000;
    int failedMs = 5000;
};

// The cards of on-device model downloads laid over a corner of the main window: each running download
// with its progress, and each download that ended, with its outcome, for a few seconds (3 when it
// finished, 5 when it failed). It reads the model manager and never changes it.
class LocalModelDownloadPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
public:
    using Delays = LocalModelDownloadPanelDelays;

    explicit LocalModelDownloadPanelModel(
        OnDeviceSpeechModelManager& manager, Delays delays = {}, QObject* parent = nullptr);
    ~LocalModelDownloadPanelModel() override;

    // The snapshots to show: running downloads first, then ended ones, each group newest first.
    QList<LocalModelDownloadSnapshot> displayedSnapshots() const;
    QVariantList cards() const;
    bool hasPendingDismissal(LocalTranscriptionModelId id) const { return m_dismissalTasks.contains(id); }

    // The panel came into view: it follows the manager from now on.
    Q_INVOKABLE void appear();
    // The panel left the view: pending removals stop; the cards they would have removed are kept.
    Q_INVOKABLE void disappear();

    void handleSnapshotChange(
        const QList<LocalModelDownloadSnapshot>& previous, const QList<LocalModelDownloadSnapshot>& current);

    // What a card shows for a snapshot (exposed for tests).
    static QString statusText(const LocalModelDownloadSnapshot& snapshot);
    static QString percentText(double progress);

signals:
    void cardsChanged();

private:
    void retainTerminalSnapshot(const LocalModelDownloadSnapshot& snapshot);
    void cancelDismissal(LocalTranscriptionModelId id);
    void scheduleDismissal(const LocalModelDownloadSnapshot& snapshot);

    OnDeviceSpeechModelManager& m_manager;
    Delays m_delays;
    bool m_following = false;
    // Home carries a panel of its own beside the window's: the one that comes on screen as the other goes may
    // appear before the other disappears, so the panel follows while any is shown.
    int m_appearances = 0;
    QList<LocalModelDownloadSnapshot> m_previous;
    QHash<LocalTranscriptionModelId, LocalModelDownloadSnapshot> m_retainedTerminalSnapshots;
    QHash<LocalTranscriptionModelId, QTimer*> m_dismissalTasks;
};

} // namespace orvix
