/*
 * Wires the shell's services together from the platform's stores and desktop facilities. The
 * constructor's initialiser list does nearly all the work: earlier members are passed to later
 * ones, and small lambdas let services ask for settings when they need them. Its body then makes
 * the coordinator follow the dock icon preference.
 */
#include "shell/ShellServices.h"

#include "ApplicationUpdater.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace orvix {

// Members are initialised in the order the header declares them, whatever the order here, so
// moving a declaration can hand a service an unbuilt neighbour: menuBar takes navigator,
// coordinator and inputDevices. The lambdas capture the settings and defaults objects themselves,
// not `platform`, so those objects must outlive the services. They read at each call, so a changed
// shortcut or panel default is seen without rebuilding anything. Activating the application is
// deliberately empty here: the coordinator's call does nothing.
ShellServices::ShellServices(const Platform& platform, const QString& devBranch)
    : mouseTracking(platform.screens)
    , panelNotifications(PanelNotificationManager::Dependencies{
          .configuration
          = [&defaults = platform.standardDefaults.get()] { return PanelNotificationConfiguration(defaults); },
          .display = [this] { return mouseTracking.preferredPresentationScreen(); },
          .displays = [screens = platform.screens] { return screens->displays(); },
      })
    , notifications(platform.standardDefaults, panelNotifications)
    , scenes(platform.settings)
    , permissions(UnifiedPermissionsManager::Dependencies{
          .accessibility = platform.accessibility,
          .microphone = platform.microphone,
          .prompter = platform.permissionPrompter,
          .runningUnderTests = UnifiedPermissionsManager::isRunningUnderTests(),
      })
    , updateAvailability(platform.updater)
    , checkForUpdates(platform.updater)
    , coordinator(appState,
          MainWindowCoordinator::Collaborators{.windows = [] { return QGuiApplication::topLevelWindows(); },
              .shouldHideDockIcon = [&settings = platform.settings.get()] { return shouldHideDockIcon(settings); },
              .activateApplication = [] {}})
    , mainViewModel(navigator, devBranch)
    , modelDownloads(platform.localModels)
    , startupUpdateCheck(platform.updater)
    , inputDevices(platform.inputDevices, platform.settings)
    , menuBar(MenuBarController::Dependencies{
          .navigator = navigator,
          .coordinator = coordinator,
          .updater = platform.updater,
          .quit = [] { QCoreApplication::quit(); },
          .toggleShortcut
          = [&settings = platform.settings.get()] { return settings.value(SettingsKeys::toggleRecordingShortcut); },
          .inputDevices = &inputDevices,
          .modelContext = &platform.modelContainer.get().mainContext(),
      })
    , launchAtLoginQuestion(platform.settings, platform.launchAtLogin)
{
    // The settings window will restyle the main window itself; until it exists the coordinator follows the key.
    coordinator.followDockIconPreference(platform.settings);
}

ShellServices::~ShellServices() = default;

} // namespace orvix
