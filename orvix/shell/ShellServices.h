#pragma once

#include "capture/InputDeviceSelection.h"
#include "notifications/NotificationManager.h"
#include "notifications/PanelNotificationManager.h"
#include "notifications/ToastManager.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "shell/AppScenes.h"
#include "shell/AppState.h"
#include "shell/Platform.h"
#include "tray/LaunchAtLoginQuestion.h"
#include "tray/MenuBarController.h"
#include "tray/UpdateAvailabilityManager.h"
#include "windows/LocalModelDownloadPanelModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/MouseTrackingManager.h"
#include "windows/Navigator.h"
#include "windows/WindowRegistry.h"

namespace orvix {

// The shell's assembly: the services behind the tray, the windows, notifications and permissions, made
// from the platform in start-up order (each member may use those above it) and gone in the reverse order.
// They know nothing of QML; the composition root hands them to it.
struct ShellServices {
    ShellServices(const Platform& platform, const QString& devBranch);
    ~ShellServices();
    ShellServices(const ShellServices&) = delete;
    ShellServices& operator=(const ShellServices&) = delete;

    MouseTrackingManager mouseTracking;
    PanelNotificationManager panelNotifications;
    NotificationManager notifications;
    ToastManager toasts;
    AppState appState;
    Navigator navigator;
    AppScenes scenes;
    UnifiedPermissionsManager permissions;
    UpdateAvailabilityManager updateAvailability;
    CheckForUpdatesViewModel checkForUpdates;
    MainWindowCoordinator coordinator;
    MainViewModel mainViewModel;
    LocalModelDownloadPanelModel modelDownloads;
    WindowRegistry windows;
    StartupUpdateCheck startupUpdateCheck;
    InputDeviceSelection inputDevices;
    MenuBarController menuBar;
    LaunchAtLoginQuestion launchAtLoginQuestion;
};

} // namespace orvix
