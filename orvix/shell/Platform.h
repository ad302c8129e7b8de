#pragma once

#include "MemoryInfo.h"
#include "shortcuts/DesktopSupport.h"

#include <QString>

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class AccessibilitySwitch;
class ActiveApplicationMonitor;
class ApplicationBusName;
class ApplicationUpdater;
class AudioDeviceVolumes;
class AudioPlayer;
class AudioCaptureUnit;
class AudioDeviceMonitor;
class AudioInputDeviceSource;
class BrowserWindows;
class CrashReporter;
class CrossProcessNotificationCenter;
class DelayScheduler;
class DesktopAccessibility;
class DesktopAppearance;
class CompositingManagerWatch;
class LayerSurfaces;
class FileDialogs;
class GlobalInputEvents;
class InstalledApplications;
class OnDeviceSpeechModelManager;
class KeyboardGrabber;
class SecretStoreManaging;
class KeySynthesizer;
class LaunchAtLogin;
class MicrophoneAccess;
class MicrophoneUsageSource;
class OnDeviceLanguageModel;
class LocalLanguageModelManager;
class NowPlayingMedia;
class OnDeviceSpeechToolkit;
class Pasteboard;
class PermissionPrompter;
class ScreenProvider;
class Settings;
class SleepWakeObserver;
class SoundPlayer;
class StorageFolderAccess;
class SystemAudioTap;
class UrlOpener;
class UserDefaults;
class WindowActivation;
class WorkspacePlacement;
namespace store {
class ModelContainer;
}

// Everything the application takes from outside itself: the stores it keeps the user's data in and the
// desktop's facilities. The executable builds the Linux ones (`linuxPlatform()` beside `main.cpp`), a test
// builds fakes (`test::FakePlatform`). Every member must be given: a reference left out of a `Platform{…}`
// does not compile and an empty pointer or function stops the application at construction, so nothing
// ever falls back to a store in memory or to the real desktop without a word. The references rebind, so
// a test can swap one fake for its own (`platform.crashReporter = fileReporter;`).
struct Platform {
    template <class T>
    using Ref = std::reference_wrapper<T>;

    // The settings (over the application group's defaults) and the application's own defaults.
    Ref<Settings> settings;
    Ref<UserDefaults> standardDefaults;
    // The application's one object store; seeded at start-up, read by the tray and the main view.
    Ref<store::ModelContainer> modelContainer;
    // Receives error-level log entries from start() on.
    Ref<CrashReporter> crashReporter;
    // Where the user's provider keys are kept (the Secret Service; memory for this run without one).
    Ref<SecretStoreManaging> keychain;
    Ref<DesktopAccessibility> accessibility;
    // The desktop's accessibility switch, which reading other applications' fields needs on.
    Ref<AccessibilitySwitch> accessibilitySwitch;
    // The clipboard, synthetic keys and the application in front: what dictation pastes and reads with.
    Ref<Pasteboard> pasteboard;
    Ref<KeySynthesizer> keys;
    Ref<ActiveApplicationMonitor> applications;
    // The applications installed on the desktop, with their icons.
    Ref<InstalledApplications> installedApplications;
    // The session's keys and extra mouse buttons, for the global shortcuts; the whole keyboard for the
    // shortcut recorder while it records.
    Ref<GlobalInputEvents> globalInput;
    Ref<KeyboardGrabber> keyboardGrabber;
    // The window in front, and bringing another application's window back to it when ours are done.
    Ref<WindowActivation> windowActivation;
    // Links leave the application through the desktop's opener.
    Ref<UrlOpener> urlOpener;
    // The save-file and choose-folder questions, asked without blocking the main thread.
    Ref<FileDialogs> fileDialogs;
    Ref<MicrophoneAccess> microphone;
    Ref<PermissionPrompter> permissionPrompter;
    // The displays, for placing panels and following the pointer.
    std::shared_ptr<ScreenProvider> screens;
    // The mini recorder's waits (its animations' ends, the cancel confirmation's timeout); none for the
    // application's own timers. A test that must not race a timeout holds it back here.
    DelayScheduler* recorderScheduler = nullptr;
    // What the session allows of the shortcut, the paste and the panels, told in Settings; X11's unless the
    // executable found a Wayland session.
    DesktopSupport desktopSupport = DesktopSupport::describe({});
    // Starting at login, which the main window asks the user about once the first run is complete.
    Ref<LaunchAtLogin> launchAtLogin;
    // Where the microphones are listed (read off the main thread), how they are recorded, and what tells of
    // them coming and going.
    std::shared_ptr<AudioInputDeviceSource> inputDevices;
    Ref<AudioCaptureUnit> captureUnit;
    Ref<AudioDeviceMonitor> deviceMonitor;
    // What the computer plays, recorded beside the microphone in meetings.
    Ref<SystemAudioTap> systemAudioTap;
    // The volumes and mute switches of microphones and outputs, the session's media players, and the sound
    // effects: what a recording raises, quiets and plays around itself.
    Ref<AudioDeviceVolumes> deviceVolumes;
    Ref<NowPlayingMedia> nowPlaying;
    Ref<SoundPlayer> soundPlayer;
    // Makes the player of a recording; each transcript page plays through one of its own.
    std::function<std::unique_ptr<AudioPlayer>()> makeAudioPlayer;
    // Floating panels shown on every workspace.
    Ref<WorkspacePlacement> workspaces;
    Ref<ApplicationUpdater> updater;
    // The on-device model downloads the main view reports.
    Ref<OnDeviceSpeechModelManager> localModels;
    // The on-device speech engines the transcription recognises finished recordings with.
    Ref<OnDeviceSpeechToolkit> speechEngines;
    // The system's on-device language model, which the routing service's local route asks.
    Ref<OnDeviceLanguageModel> languageModel;
    // Where the search's embedding model is fetched from: empty for the model hub; a test's hub on loopback.
    QUrl embeddingModelHub{};
    // The on-device language models' downloads, imports and choice, which Settings lists; none: no rows.
    LocalLanguageModelManager* languageModels = nullptr;
    // The bytes of memory free for a language model now (negative when unknown): a model offered for download
    // must fit in them.
    std::function<qint64()> availableMemory = availableMemoryBytes;
    // When the machine wakes, transcription warms up again.
    Ref<SleepWakeObserver> sleepWake;
    // Where transcripts are mirrored as files: the access to a folder the user chose, the question that
    // chooses it (none when cancelled; the executable asks `fileDialogs`, its caller waiting in an event loop
    // of its own as for a modal dialog), and the default folder (made when missing).
    Ref<StorageFolderAccess> storageFolderAccess;
    std::function<std::optional<QString>(const QString& title, const QString& message)> chooseFolder;
    std::function<QString()> transcriptsFolder;
    // The browser windows, whose page tells a meeting held in a browser tab, and whether any process records
    // from a microphone: what the meeting detection watches.
    Ref<BrowserWindows> browserWindows;
    Ref<MicrophoneUsageSource> microphoneUsage;
    // Name-only notifications shared with companion processes (the session bus here).
    Ref<CrossProcessNotificationCenter> notificationCenter;
    // The application's well-known name on the session bus, asked for by start(): the running instance's.
    Ref<ApplicationBusName> busName;
    // The desktop's colour-scheme preference and animation switch, which the interface follows where the user
    // chose no scheme of their own.
    Ref<DesktopAppearance> desktopAppearance;
    // Whether a compositing manager blends translucent windows; the overlays draw opaque without one.
    Ref<CompositingManagerWatch> compositing;
    // The compositor's overlay layer, where the floating pill shows on Wayland compositors that have a layer shell.
    Ref<LayerSurfaces> layerSurfaces;
};

} // namespace orvix
