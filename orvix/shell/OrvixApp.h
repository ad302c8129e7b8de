#pragma once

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

#include "AppState.h"
#include "MainViewModel.h"
#include "UpdateAvailabilityManager.h"

namespace orvix {

class AppState;
class ApplicationUpdater;
class CheckForUpdatesViewModel;
class DeepLinkDispatcher;
class DeepLinkModeSource;
class DictationCommands;
struct DeepLinkMode;
class MainViewModel;
class MainWindowCoordinator;
class MenuBarController;
class SingleInstanceGuard;
class StartupUpdateCheck;
class UpdateAvailabilityManager;
class WindowRegistry;

// The composition root. It creates the shared services in start-up order, hands them to QML as the
// read-only properties of the `App` singleton, declares the windows by identifier, and puts up the tray
// item and the main window. QML never constructs a service.
class OrvixApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(orvix::AppState* appState READ appState CONSTANT)
    Q_PROPERTY(orvix::MainViewModel* mainViewModel READ mainViewModel CONSTANT)
    Q_PROPERTY(orvix::UpdateAvailabilityManager* updateAvailability READ updateAvailability CONSTANT)
    Q_PROPERTY(orvix::CheckForUpdatesViewModel* checkForUpdates READ checkForUpdates CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    struct Options {
        // Where a later launch finds this one; empty: no single-instance listening (tests).
        SingleInstanceGuard* instanceGuard = nullptr;
        // Another updater for tests; the application's own says that none is present.
        ApplicationUpdater* updater = nullptr;
        QString devBranch;
        // How often to look again for a tray host when there was none.
        int trayRecheckMs = 5000;
    };

    explicit OrvixApp(Options options, QObject* parent = nullptr);
    ~OrvixApp() override;

    // Loads the user interface, puts up the tray item and shows the main window as launch requires,
    // then handles `arguments` as if a later launch had forwarded them.
    void start(const QStringList& arguments = {});

    AppState* appState() const { return m_appState.get(); }
    MainViewModel* mainViewModel() const { return m_mainViewModel.get(); }
    UpdateAvailabilityManager* updateAvailability() const { return m_updateAvailability.get(); }
    CheckForUpdatesViewModel* checkForUpdates() const { return m_checkForUpdates.get(); }
    MainWindowCoordinator& coordinator() const { return *m_coordinator; }
    WindowRegistry& windows() const { return *m_windows; }
    MenuBarController& menuBar() const { return *m_menuBar; }
    QQmlApplicationEngine& engine() { return m_engine; }
    QString version() const;

    // Whether a tray host showed the tray item; without one the main window is the way in.
    bool isTrayShown() const { return m_trayShown; }

    // URLs and other arguments another launch forwarded (or this launch was given).
    void handleArguments(const QStringList& arguments);
    // The dictation service and the store's modes, once they exist; links and the tray's record toggle
    // reach dictation through them.
    void setDictationCommands(DictationCommands* commands);
    void setDeepLinkModeSource(DeepLinkModeSource* modes) { m_modes = modes; }
    void setActiveTranscriptionModeAction(std::function<void(const DeepLinkMode&)> action)
    {
        m_setActiveMode = std::move(action);
    }

    static constexpr int mainWindowMinimumWidth = 995;
    static constexpr int mainWindowMinimumHeight = 650;

signals:
    void trayShownChanged(bool shown);

private:
    void configureWindowActions();
    QWindow* createMainWindow();
    void showTrayWhenAvailable();
    void handleInitialActivation();

    Options m_options;
    std::unique_ptr<ApplicationUpdater> m_ownUpdater;
    ApplicationUpdater* m_updater = nullptr;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<UpdateAvailabilityManager> m_updateAvailability;
    std::unique_ptr<CheckForUpdatesViewModel> m_checkForUpdates;
    std::unique_ptr<MainWindowCoordinator> m_coordinator;
    std::unique_ptr<MainViewModel> m_mainViewModel;
    std::unique_ptr<WindowRegistry> m_windows;
    std::unique_ptr<StartupUpdateCheck> m_startupUpdateCheck;
    QQmlApplicationEngine m_engine;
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
