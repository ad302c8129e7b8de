#pragma once

#include "AccessibilitySwitch.h"
#include "ActiveApplicationMonitor.h"
#include "ApplicationBusName.h"
#include "ApplicationUpdater.h"
#include "AudioCaptureUnit.h"
#include "AudioDeviceVolumes.h"
#include "AudioInputDevices.h"
#include "AudioPlayer.h"
#include "BrowserWindows.h"
#include "CompositingManagerWatch.h"
#include "CrossProcessNotificationCenter.h"
#include "DesktopAccessibility.h"
#include "DesktopAppearance.h"
#include "FakeSecretStore.h"
#include "FileDialogs.h"
#include "GlobalInputEvents.h"
#include "InstalledApplications.h"
#include "KeySynthesizer.h"
#include "KeyboardGrab.h"
#include "LaunchAtLogin.h"
#include "LayerSurfaces.h"
#include "MicrophoneAccess.h"
#include "MicrophoneUsage.h"
#include "NowPlayingMedia.h"
#include "OnDeviceLanguageModel.h"
#include "Pasteboard.h"
#include "ScreenProvider.h"
#include "SleepWakeObserver.h"
#include "SoundPlayer.h"
#include "StorageFolderAccess.h"
#include "SystemAudioTap.h"
#include "TestSupport.h"
#include "UrlOpener.h"
#include "WindowActivation.h"
#include "WorkspacePlacement.h"
#include "local/LocalModelDownloads.h"
#include "logging/CrashReporter.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/Platform.h"
#include "store/ModelContainer.h"
#include "tests/FakeSpeechToolkit.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

namespace orvix::test {

// Keeps what the crash reporter was handed, in memory.
class RecordingCrashReporter final : public CrashReporter {
public:
    QList<CrashReportEvent> events;
    void capture(const CrashReportEvent& event) override { events.append(event); }
};

// Answers every permission alert with `openSettings` and keeps the titles it was shown.
class RecordingPermissionPrompter final : public PermissionPrompter {
public:
    bool openSettings = false;
    QStringList alerts;
    QStringList instructions;
    bool showAlert(const QString& title, const QString&) override
    {
        alerts << title;
        return openSettings;
    }
    void showInstructions(const QString& title, const QString&) override { instructions << title; }
};

// A platform of fakes for the application's tests: settings and defaults in memory, an object store in
// memory at the current schema, one 1280 × 800 display, no microphones, no sleep, nobody asked anything.
// Tests set the fakes' fields, or rebind a member of platform() to one of their own.
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    Platform platform();

    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings{defaults, cloudStore};
    InMemoryUserDefaults standardDefaults;
    store::ModelContainer modelContainer;
    RecordingCrashReporter crashReporter;
    FakeSecretStore keychain;
    FakeDesktopAccessibility accessibility;
    FakeAccessibilitySwitch accessibilitySwitch;
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    FakeActiveApplicationMonitor applications;
    FakeInstalledApplications installedApplications;
    FakeGlobalInputEvents globalInput;
    FakeKeyboardGrabber keyboardGrabber;
    FakeWindowActivation windowActivation;
    FakeUrlOpener urlOpener;
    FakeFileDialogs fileDialogs;
    FakeMicrophoneAccess microphone;
    RecordingPermissionPrompter permissionPrompter;
    std::shared_ptr<FakeScreenProvider> screens = std::make_shared<FakeScreenProvider>();
    FakeLaunchAtLogin launchAtLogin;
    std::shared_ptr<FakeAudioInputDeviceSource> inputDevices = std::make_shared<FakeAudioInputDeviceSource>();
    FakeAudioCaptureUnit captureUnit;
    FakeAudioDeviceMonitor deviceMonitor;
    FakeSystemAudioTap systemAudioTap;
    FakeMicrophoneUsageSource microphoneUsage;
    FakeCrossProcessNotificationCenter notificationCenter;
    FakeApplicationBusName busName;
    FakeDesktopAppearance desktopAppearance;
    FakeCompositingManagerWatch compositing;
    NoLayerSurfaces layerSurfaces;
    // Where the search model would be fetched from: a port on loopback that nothing answers, so that a test's
    // first search never reaches the model hub (a test of the fetch gives a hub of its own).
    QUrl embeddingModelHub{QStringLiteral("http://127.0.0.1:9")};
    FakeBrowserWindows browserWindows;
    FakeAudioDeviceVolumes deviceVolumes;
    FakeNowPlayingMedia nowPlaying;
    RecordingSoundPlayer soundPlayer;
    // The files the recordings' players find, and every player made, in order.
    std::shared_ptr<FakeAudioFiles> audioFiles = std::make_shared<FakeAudioFiles>();
    QList<QPointer<FakeAudioPlayer>> audioPlayers;
    FakeWorkspacePlacement workspaces;
    FakeApplicationUpdater updater;
    StaticOnDeviceSpeechModelManager localModels;
    FakeSpeechToolkit speechEngines;
    FakeOnDeviceLanguageModel languageModel;
    // On a bus that is never connected: it watches nothing and never reports.
    SleepWakeObserver sleepWake;
    // Transcript files go to a folder of this run; the folder question answers `chosenFolder`.
    FakeStorageFolderAccess storageFolderAccess;
    std::optional<QString> chosenFolder;
    TempDir dataFolder;
};

} // namespace orvix::test
