#include "shortcuts/LatestTranscriptShortcutManager.h"

#include "notifications/PanelNotificationManager.h"
#include "shell/AppState.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"

#include <QTimer>

namespace orvix {

LatestTranscriptShortcutManager::LatestTranscriptShortcutManager(store::ModelContext& context, AppState& appState,
    Navigator& navigator, MainWindowCoordinator& windows, PanelNotificationManager& panels)
    : m_context(context)
    , m_appState(appState)
    , m_navigator(navigator)
    , m_windows(windows)
    , m_panels(panels)
{
    m_log.info(QStringLiteral("🔧 LatestTranscriptShortcutManager initialized"));
}

QString LatestTranscriptShortcutManager::openingMessage(const QString& finalText)
{
    if (finalText.isEmpty())
        return QStringLiteral("No transcript text available");
    QString firstLine = finalText.section(QLatin1Char('\n'), 0, 0);
    if (firstLine.size() > 100)
        firstLine = firstLine.left(100) + QStringLiteral("...");
    return firstLine;
}

void LatestTranscriptShortcutManager::handleGoToLatestTranscriptShortcut()
{
    m_log.info(QStringLiteral("⌨️ Handling go to latest transcript shortcut..."));
    std::shared_ptr<Transcript> latest;
    try {
        const auto found = m_context.fetch(store::FetchDescriptor<Transcript>{
            Transcript::isActiveKey == true, {{Transcript::createdAtKey, store::SortOrder::reverse}}, 1});
        if (!found.isEmpty())
            latest = found.first();
    } catch (const std::exception& error) {
        m_log.error(QStringLiteral("❌ Failed to fetch latest transcript: %1").arg(QString::fromUtf8(error.what())));
    }
    if (!latest || !latest->isActive()) {
        m_log.info(latest ? QStringLiteral("⚠️ Latest transcript is not active")
                          : QStringLiteral("⚠️ No transcripts available"));
        QTimer::singleShot(0, &m_panels, [panels = &m_panels] {
            panels->showWarning(QStringLiteral("No Transcripts Available"),
                QStringLiteral(
                    "You haven't created any transcripts yet. Create a transcript first to use this shortcut."));
        });
        return;
    }
    const auto recording = latest->audioRecording();
    const QString name = recording ? recording->filename() : QStringLiteral("Untitled");
    m_log.info(QStringLiteral("✅ Retrieved latest transcript: %1").arg(name));
    m_log.info(QStringLiteral("📝 Navigating to latest transcript: %1").arg(name));
    m_navigator.open(NavigationItem::transcripts);
    m_appState.setSelectedTranscriptId(latest->id());
    // The main window, wherever it is; the pill and tooltips are windows too and never the target.
    m_windows.showMainWindow(MainWindowShowSource::appState);
    m_log.info(QStringLiteral("✅ Successfully navigated to latest transcript"));
    const QString message = openingMessage(latest->finalText());
    QTimer::singleShot(0, &m_panels,
        [panels = &m_panels, message] { panels->showInfo(QStringLiteral("Opening Latest Transcript"), message); });
}

} // namespace orvix
