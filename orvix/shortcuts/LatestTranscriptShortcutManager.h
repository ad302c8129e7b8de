#pragma once

#include "logging/AppLogger.h"

#include <functional>
#include <memory>

namespace orvix {

class AppState;
class MainWindowCoordinator;
class Navigator;
class PanelNotificationManager;
class Transcript;
namespace store {
class ModelContext;
}

// Opens the main window on the newest active transcript and says which one in a panel notification; with
// no transcript it says there is none. Main thread.
class LatestTranscriptShortcutManager {
public:
    LatestTranscriptShortcutManager(store::ModelContext& context, AppState& appState, Navigator& navigator,
        MainWindowCoordinator& windows, PanelNotificationManager& panels);

    void handleGoToLatestTranscriptShortcut();
    // The first line of a transcript's text, cut to 100 characters and "..." when longer.
    static QString openingMessage(const QString& finalText);

private:
    store::ModelContext& m_context;
    AppState& m_appState;
    Navigator& m_navigator;
    MainWindowCoordinator& m_windows;
    PanelNotificationManager& m_panels;
    Logger m_log{QStringLiteral("LatestTranscriptShortcut")};
};

} // namespace orvix
