#include "windows/LocalModelDownloadPanelModel.h"

#include <QLocale>

#include <algorithm>

namespace orvix {

namespace {

using InstallKind = LocalModelInstallState::Kind;

bool isTerminalDownload(const LocalModelDownloadSnapshot& snapshot)
{
    return snapshot.state.kind == InstallKind::failed || snapshot.state.kind == InstallKind::installed;
}

QHash<LocalTranscriptionModelId, LocalModelDownloadSnapshot> snapshotsByModel(
    const QList<LocalModelDownloadSnapshot>& list)
{
    QHash<LocalTranscriptionModelId, LocalModelDownloadSnapshot> index;
    for (const LocalModelDownloadSnapshot& snapshot : list)
        index.insert(snapshot.modelId, snapshot);
    return index;
}

} // namespace

LocalModelDownloadPanelModel::LocalModelDownloadPanelModel(
    OnDeviceSpeechModelManager& manager, Delays delays, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_delays(delays)
{
    connect(&m_manager, &OnDeviceSpeechModelManager::snapshotsChanged, this, [this] {
        if (!m_following)
            return;
        const QList<LocalModelDownloadSnapshot> current = m_manager.snapshots();
        const QList<LocalModelDownloadSnapshot> previous = std::exchange(m_previous, current);
        handleSnapshotChange(previous, current);
        emit cardsChanged(); // a running download's progress moved
    });
}

LocalModelDownloadPanelModel::~LocalModelDownloadPanelModel()
{
    qDeleteAll(m_dismissalTasks);
}

void LocalModelDownloadPanelModel::appear()
{
    ++m_appearances;
    if (m_following)
        return;
    m_following = true;
    m_previous = m_manager.snapshots();
    handleSnapshotChange({}, m_previous);
    // Outcomes whose removal stopped when the panel last left go after their usual time from now.
    for (const LocalModelDownloadSnapshot& snapshot : std::as_const(m_retainedTerminalSnapshots)) {
        if (!m_dismissalTasks.contains(snapshot.modelId))
            scheduleDismissal(snapshot);
    }
    emit cardsChanged();
}

void LocalModelDownloadPanelModel::disappear()
{
    m_appearances = std::max(0, m_appearances - 1);
    if (m_appearances > 0)
        return;
    m_following = false;
    qDeleteAll(m_dismissalTasks);
    m_dismissalTasks.clear();
}

QList<LocalModelDownloadSnapshot> LocalModelDownloadPanelModel::displayedSnapshots() const
{
    QList<LocalModelDownloadSnapshot> shown = m_manager.activeDownloadSnapshots();
    QSet<LocalTranscriptionModelId> active;
    for (const LocalModelDownloadSnapshot& snapshot : std::as_const(shown))
        active.insert(snapshot.modelId);
    // A running download wins over an old outcome of the same model.
    for (const LocalModelDownloadSnapshot& snapshot : m_retainedTerminalSnapshots) {
        if (!active.contains(snapshot.modelId))
            shown.append(snapshot);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        const bool aDownloading = a.state.kind == InstallKind::downloading;
        const bool bDownloading = b.state.kind == InstallKind::downloading;
        if (aDownloading != bDownloading)
            return aDownloading;
        return a.updatedAt > b.updatedAt;
    });
    return shown;
}

void LocalModelDownloadPanelModel::handleSnapshotChange(
    const QList<LocalModelDownloadSnapshot>& previous, const QList<LocalModelDownloadSnapshot>& current)
{
    const auto before = snapshotsByModel(previous);
    const auto now = snapshotsByModel(current);
    bool changed = false;
    for (LocalTranscriptionModelId id : LocalTranscriptionModelId::allCases()) {
        const auto currentSnapshot = now.constFind(id);
        if (currentSnapshot != now.constEnd() && currentSnapshot->state.kind == InstallKind::downloading) {
            cancelDismissal(id);
            changed |= m_retainedTerminalSnapshots.remove(id) > 0;
            continue;
        }
        const auto previousSnapshot = before.constFind(id);
        if (previousSnapshot != before.constEnd() && previousSnapshot->state.kind == InstallKind::downloading
            && currentSnapshot != now.constEnd() && isTerminalDownload(*currentSnapshot)) {
            retainTerminalSnapshot(*currentSnapshot);
            changed = true;
        }
    }
    if (changed)
        emit cardsChanged();
}

void LocalModelDownloadPanelModel::retainTerminalSnapshot(const LocalModelDownloadSnapshot& snapshot)
{
    m_retainedTerminalSnapshots.insert(snapshot.modelId, snapshot);
    scheduleDismissal(snapshot);
}

void LocalModelDownloadPanelModel::scheduleDismissal(const LocalModelDownloadSnapshot& snapshot)
{
    // A stopped timer never fires, so an earlier removal can never take a newer outcome away.
    cancelDismissal(snapshot.modelId);
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    const LocalTranscriptionModelId id = snapshot.modelId;
    connect(timer, &QTimer::timeout, this, [this, id] {
        m_retainedTerminalSnapshots.remove(id);
        if (QTimer* done = m_dismissalTasks.take(id))
            done->deleteLater();
        emit cardsChanged();
    });
    timer->start(snapshot.state.kind == InstallKind::failed ? m_delays.failedMs : m_delays.installedMs);
    m_dismissalTasks.insert(id, timer);
}

void LocalModelDownloadPanelModel::cancelDismissal(LocalTranscriptionModelId id)
{
    delete m_dismissalTasks.take(id);
}

QString LocalModelDownloadPanelModel::statusText(const LocalModelDownloadSnapshot& snapshot)
{
    if (snapshot.phase)
        return snapshot.phase->displayText();
    switch (snapshot.state.kind) {
    case InstallKind::downloading:
        return QStringLiteral("Preparing download…");
    case InstallKind::failed:
        return snapshot.state.message;
    case InstallKind::installed:
        return QStringLiteral("Download complete");
    case InstallKind::notInstalled:
        return QStringLiteral("Not installed");
    case InstallKind::importing:
        return QStringLiteral("Importing…");
    }
    return {};
}

QString LocalModelDownloadPanelModel::percentText(double progress)
{
    return QLocale().toString(std::clamp(progress, 0.0, 1.0) * 100, 'f', 0) + QLatin1Char('%');
}

QVariantList LocalModelDownloadPanelModel::cards() const
{
    // By LocalModelInstallState::Kind, in its order.
    static const char* states[] = {"downloading", "failed", "notInstalled", "installed", "importing"};
    QVariantList cards;
    for (const LocalModelDownloadSnapshot& snapshot : displayedSnapshots()) {
        const bool downloading = snapshot.state.kind == InstallKind::downloading;
        cards.append(QVariantMap{
            {QStringLiteral("modelId"), snapshot.modelId.rawValue()},
            {QStringLiteral("modelName"), snapshot.modelName},
            {QStringLiteral("state"), QString::fromLatin1(states[int(snapshot.state.kind)])},
            {QStringLiteral("statusText"), statusText(snapshot)},
            {QStringLiteral("progress"), downloading ? snapshot.state.progress : 1.0},
            {QStringLiteral("percentText"), downloading ? percentText(snapshot.state.progress) : QString()},
        });
    }
    return cards;
}

} // namespace orvix
