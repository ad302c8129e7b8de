#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "shell/AppScenes.h"
#include "shell/AppState.h"
#include "windows/LocalModelDownloadPanelModel.h"
#include "windows/MainViewModel.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "tray/UpdateAvailabilityManager.h"

namespace orvix {

class AppState;
class ApplicationUpdater;
class CheckForUpdatesViewModel;
class DeepLinkDispatcher;
class DeepLinkModeSource;
class DictationCommands;
class AudioInputDeviceSource;
class InputDeviceSelection;
class TranscriptionModeSelection;
struct DeepLinkMode;
class MainViewModel;
class MainWindowCoordinator;
class MenuBarController;
class SingleInstanceGuard;
class StartupUpdateCheck;
class UpdateAvailabilityManager;
class WindowRegistry;
class ConfettiWindowManager;
class CrashReporter;
class DesktopAccessibility;
class LaunchAtLogin;
class MicrophoneAccess;
class MouseTrackingManager;
class NotificationManager;
class PanelNotificationManager;
class PanelNotificationPresenter;
class PermissionPrompter;
class Settings;
class SleepWakeObserver;
namespace store {
class ModelContainer;
}
class UbiquitousKeyValueStore;
class UnifiedPermissionsManager;
class UserDefaults;

// The composition root. It creates the shared services in start-up order, hands them to QML as the
// read-only properties of the `App` singleton, declares the windows by identifier, and puts up the tray
// item and the main window. QML never constructs a service.
class OrvixApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(orvix::AppState* appState READ appState CONSTANT)
    Q_PROPERTY(orvix::AppScenes* scenes READ scenes CONSTANT)
    Q_PROPERTY(orvix::LocalModelDownloadPanelModel* modelDownloads READ modelDownloads CONSTANT)
    Q_PROPERTY(orvix::MainViewModel* mainViewModel READ mainViewModel CONSTANT)
    Q_PROPERTY(orvix::UpdateAvailabilityManager* updateAvailability READ updateAvailability CONSTANT)
    Q_PROPERTY(orvix::CheckForUpdatesViewModel* checkForUpdates READ checkForUpdates CONSTANT)
    Q_PROPERTY(orvix::UnifiedPermissionsManager* permissions READ permissions CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    struct Options {
        // Where a later launch finds this one; empty: no single-instance listening (tests).
        SingleInstanceGuard* instanceGuard = nullptr;
        // Another updater for tests; the application's own says that none is present.
        ApplicationUpdater* updater = nullptr;
        QString devBranch{};
        // How often to look again for a tray host when there was none.
        int trayRecheckMs = 5000;
        // The settings store (the application group's) and the plain defaults; tests leave them empty and
        // get stores of their own in memory.
        Settings* settings = nullptr;
        UserDefaults* standardDefaults = nullptr;
        // Receives error-level log entries; none: they stay in the log.
        CrashReporter* crashReporter = nullptr;
        // The application's one object store; the tray's mode list and the main view read it.
        store::ModelContainer* modelContainer = nullptr;
        // Desktop layers; empty: the Linux ones.
        DesktopAccessibility* accessibility = nullptr;
        MicrophoneAccess* microphone = nullptr;
        PermissionPrompter* permissionPrompter = nullptr;
        // None: nobody is asked and nothing is written.
        LaunchAtLogin* launchAtLogin = nullptr;
        std::function<bool()> askLaunchAtLogin = {};
        // Where the microphones are listed; none: the sound server (PulseAudio or PipeWire).
        std::shared_ptr<AudioInputDeviceSource> inputDeviceSource = {};
        // The on-device model downloads the main view reports; empty: the application's.
        FluidAudioModelManager* localModelManager = nullptr;
        // Where logind announces sleep and wake; the system bus when empty.
        std::optional<QDBusConnection> sleepBus = {};
    };

    explicit OrvixApp(Options options, QObject* parent = nullptr);
    ~OrvixApp() override;

    // Loads the user interface, puts up the tray item and shows the main window as launch requires,
    // then handles `arguments` as if a later launch had forwarded them.
    void start(const QStringList& arguments = {});

    AppState* appState() const { return m_appState.get(); }
    AppScenes* scenes() const { return m_scenes.get(); }
    LocalModelDownloadPanelModel* modelDownloads() const { return m_modelDownloads.get(); }
    MainViewModel* mainViewModel() const { return m_mainViewModel.get(); }
    UpdateAvailabilityManager* updateAvailability() const { return m_updateAvailability.get(); }
    CheckForUpdatesViewModel* checkForUpdates() const { return m_checkForUpdates.get(); }
    MainWindowCoordinator& coordinator() const { return *m_coordinator; }
    WindowRegistry& windows() const { return *m_windows; }
    MenuBarController& menuBar() const { return *m_menuBar; }
    InputDeviceSelection& inputDevices() const { return *m_inputDevices; }
    QQmlApplicationEngine& engine() { return m_engine; }
    QString version() const;
    UnifiedPermissionsManager* permissions() const { return m_permissions.get(); }
    NotificationManager& notifications() const { return *m_notifications; }
    PanelNotificationManager& panelNotifications() const { return *m_panelNotifications; }
    ConfettiWindowManager& confetti() const { return *m_confetti; }
    MouseTrackingManager& mouseTracking() const { return *m_mouseTracking; }
    SleepWakeObserver& sleepWake() const { return *m_sleepWake; }
    Settings& settings() const { return *m_settings; }
    store::ModelContainer* modelContainer() const { return m_options.modelContainer; }

    // Transcription warms up its engine with a reason ("app-active", "system-wake") once it exists.
    void setPrewarmAction(std::function<void(const QString& reason)> action) { m_prewarm = std::move(action); }

    // Whether a tray host showed the tray item; without one the main window is the way in.
    bool isTrayShown() const { return m_trayShown; }

    // URLs and other arguments another launch forwarded (or this launch was given).
    void handleArguments(const QStringList& arguments);
    // The dictation service and the store's modes, once they exist; links and the tray's record toggle
    // reach dictation through them.
    void setDictationCommands(DictationCommands* commands);
    void setDeepLinkModeSource(DeepLinkModeSource* modes) { m_modes = modes; }
    void setTranscriptionModeSelection(TranscriptionModeSelection* selection);
    void setActiveTranscriptionModeAction(std::function<void(const DeepLinkMode&)> action)
    {
        m_setActiveMode = std::move(action);
    }

    static constexpr int mainWindowMinimumWidth = 995;
    static constexpr int mainWindowMinimumHeight = 650;

signals:
    void trayShownChanged(bool shown);
    void systemDidWake();

private:
    void configureWindowActions();
    QWindow* createMainWindow();
    QWindow* createPreviewWindow(const AppScenes::PreviewWindow& preview);
    void showTrayWhenAvailable();
    void handleInitialActivation();

    void prewarm(const QString& reason);
    // The first launch seeds the system modes and records that in a setting; later launches only merge
    // duplicates. A failure is logged and tried again at the next launch.
    void initializeDefaultTranscriptionModes();

    Options m_options;
    std::unique_ptr<UserDefaults> m_ownDefaults;
    std::unique_ptr<UserDefaults> m_ownStandardDefaults;
    std::unique_ptr<UbiquitousKeyValueStore> m_ownCloudStore;
    std::unique_ptr<Settings> m_ownSettings;
    Settings* m_settings = nullptr;
    std::unique_ptr<DesktopAccessibility> m_ownAccessibility;
    std::unique_ptr<PermissionPrompter> m_ownPrompter;
    std::unique_ptr<PanelNotificationManager> m_panelNotifications;
    std::unique_ptr<PanelNotificationPresenter> m_panelPresenter;
    std::unique_ptr<NotificationManager> m_notifications;
    std::unique_ptr<UnifiedPermissionsManager> m_permissions;
    std::unique_ptr<MouseTrackingManager> m_mouseTracking;
    std::unique_ptr<ConfettiWindowManager> m_confetti;
    std::unique_ptr<SleepWakeObserver> m_sleepWake;
    std::function<void(const QString&)> m_prewarm;
    std::unique_ptr<ApplicationUpdater> m_ownUpdater;
    ApplicationUpdater* m_updater = nullptr;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<AppScenes> m_scenes;
    std::unique_ptr<LocalModelDownloadPanelModel> m_modelDownloads;
    std::unique_ptr<UpdateAvailabilityManager> m_updateAvailability;
    std::unique_ptr<CheckForUpdatesViewModel> m_checkForUpdates;
    std::unique_ptr<MainWindowCoordinator> m_coordinator;
    std::unique_ptr<MainViewModel> m_mainViewModel;
    std::unique_ptr<WindowRegistry> m_windows;
    std::unique_ptr<StartupUpdateCheck> m_startupUpdateCheck;
    QQmlApplicationEngine m_engine;
    std::unique_ptr<InputDeviceSelection> m_inputDevices;
    std::unique_ptr<MenuBarController> m_menuBar;
    QTimer m_trayRecheck;
    bool m_trayShown = false;
    bool m_handledInitialActivation = false;
    std::unique_ptr<DeepLinkDispatcher> m_deepLinks;
    QPointer<DictationCommands> m_dictation;
    DeepLinkModeSource* m_modes = nullptr;
    std::function<void(const DeepLinkMode&)> m_setActiveMode;
};

} // namespace orvix
