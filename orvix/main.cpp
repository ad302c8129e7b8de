#include "ApplicationUpdater.h"
#include "DBusAccessibilitySwitch.h"
#include "DBusApplicationBusName.h"
#include "DBusCrossProcessNotificationCenter.h"
#include "DesktopSession.h"
#include "FileCreationMask.h"
#include "GnomeInputSources.h"
#include "KWinActiveWindow.h"
#include "LinuxBrowserWindows.h"
#include "LinuxDesktopAccessibility.h"
#include "MergedGlobalInputEvents.h"
#include "MicrophoneAccess.h"
#include "NowPlayingMedia.h"
#include "OnDeviceLanguageModel.h"
#include "Pasteboard.h"
#include "PortalDesktopAppearance.h"
#include "PortalFileDialogs.h"
#include "PortalGlobalShortcuts.h"
#include "PortalKeySynthesizer.h"
#include "PulseAudioCaptureUnit.h"
#include "PulseAudioDeviceMonitor.h"
#include "PulseAudioDeviceVolumes.h"
#include "PulseAudioInputDeviceSource.h"
#include "PulseAudioMicrophoneUsage.h"
#include "PulseAudioPlayer.h"
#include "PulseAudioSystemTap.h"
#include "QtFileDialogs.h"
#include "SceneGraphRenderer.h"
#include "ScreenProvider.h"
#include "SecretServiceStore.h"
#include "SingleInstanceGuard.h"
#include "SleepWakeObserver.h"
#include "SoundPlayer.h"
#include "StartFolderFileDialogs.h"
#include "StorageFolderAccess.h"
#include "SyntheticKeyEchoes.h"
#include "ToolkitDesktopAppearance.h"
#include "WaylandActiveApplicationMonitor.h"
#include "WaylandConnection.h"
#include "WaylandKeySynthesizer.h"
#include "WaylandKeyboardLayout.h"
#include "WaylandLayerSurfaces.h"
#include "WaylandPasteboard.h"
#include "WebEngineEnvironment.h"
#include "X11ActiveApplicationMonitor.h"
#include "X11CompositingManagerWatch.h"
#include "X11GlobalInputEvents.h"
#include "X11KeySynthesizer.h"
#include "X11KeyboardGrabber.h"
#include "X11ScreenProvider.h"
#include "X11SelectionReader.h"
#include "X11WindowActivation.h"
#include "X11WorkspacePlacement.h"
#include "XdgAutostartLaunchAtLogin.h"
#include "XdgUrlOpener.h"
#include "common/PrivateDataFolder.h"
#include "common/StoreCoordinator.h"
#include "constants/ApplicationIdentifiers.h"
#include "dictation/DelayScheduler.h"
#include "dictation/DictationConstants.h"
#include "ingestion/PlaybackConversion.h"
#include "intake/LinkSummaryInput.h"
#include "intake/SummarizationServiceProvider.h"
#include "llama/LlamaOnDeviceLanguageModel.h"
#include "local/EarlyOnDeviceRecognition.h"
#include "local/LocalLanguageModelInstallation.h"
#include "local/LocalLanguageModelManager.h"
#include "local/LocalModelDownloads.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "logging/AppLogger.h"
#include "logging/CrashReporter.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "providers/LocalModelPaths.h"
#include "providers/ProviderEndpointOverrides.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/OrvixApp.h"
#include "shell/Platform.h"
#include "shell/StoreRecovery.h"
#include "shell/TerminationSignals.h"
#include "shortcuts/DesktopSupport.h"
#include "style/Theme.h"
#include "transcription/LocalModelIdleUnload.h"
#include "transcription/TranscriptionServices.h"
#include "whisper/WhisperSpeechModels.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Orvix turns speech into text and text into finished writing."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("links"), QStringLiteral("orvix: links to hand to the running Orvix."),
        QStringLiteral("[links...]"));
    parser.addOption(QCommandLineOption(QStringLiteral("summarize"),
        QStringLiteral("Summarize the web address given as TEXT, or the one in the selection without TEXT.")));
}

// What `orvix --summarize [TEXT]` hands to the running instance, which gives no answer back: a given text is
// checked here, so that a launch with no web address fails at once and starts nothing.
std::optional<QStringList> summarizeArguments(const QCommandLineParser& parser, QString& failure)
{
    if (!parser.isSet(QStringLiteral("summarize")))
        return std::nullopt;
    const QString text = parser.positionalArguments().join(QLatin1Char(' '));
    if (!text.trimmed().isEmpty() && !orvix::LinkSummaryInput::acceptedURL(text)) {
        failure = orvix::SummarizationServiceProvider::noValidURLMessage();
        return QStringList();
    }
    QStringList arguments{QStringLiteral("--summarize")};
    if (!text.trimmed().isEmpty())
        arguments.append(text.trimmed());
    return arguments;
}

void setNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("Orvix"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVIX_VERSION));
}

bool asksForTextOnly(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

void printLine(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The process-wide stores of the user's preferences, installed as their types' shared() for as long as
// they live, which is as long as the process. The store recovery already reads them.
struct ProcessStores {
    std::unique_ptr<orvix::UserDefaults> groupDefaults
        = orvix::UserDefaults::openShared(orvix::UserDefaults::defaultConfigDirectory(), printLine);
    std::unique_ptr<orvix::UserDefaults> standardDefaults
        = orvix::UserDefaults::openStandard(orvix::UserDefaults::defaultConfigDirectory());
    orvix::UbiquitousKeyValueStore cloudStore;
    orvix::Settings settings{*groupDefaults, cloudStore};
    orvix::SharedInstance<orvix::UserDefaults>::Scope sharedDefaults{*groupDefaults};
    orvix::SharedInstance<orvix::UserDefaults, orvix::UserDefaults::Standard>::Scope sharedStandardDefaults{
        *standardDefaults};
    orvix::SharedInstance<orvix::UbiquitousKeyValueStore>::Scope sharedCloudStore{cloudStore};
    orvix::SharedInstance<orvix::Settings>::Scope sharedSettings{settings};
};

// The Linux layers of a running Orvix over its stores and its opened object store, which becomes
// StoreCoordinator::shared() as well.
class LinuxPlatform {
public:
    LinuxPlatform(ProcessStores& stores, orvix::StoreCoordinator& store) : m_stores(stores), m_store(store)
    {
        // Asking for the microphone opens the default source briefly: reaching it is the permission here.
        m_microphone.setProbe([] {
            const std::optional<quint32> source = orvix::PulseAudioInputDeviceSource().readDefaultInputDeviceID();
            if (!source)
                return false;
            orvix::PulseAudioCaptureUnit probe;
            try {
                probe.prepare(*source, [](const float*, qint64, orvix::AudioCaptureTime) {});
            } catch (const orvix::AudioCaptureUnitError&) {
                return false;
            }
            probe.dispose();
            return true;
        });
        // Our own paste keys come back to the key listener (XTest's on X11; the portal's through XWayland while an X
        // window has the keyboard): told beforehand, their modifiers are not taken for the user's shortcut.
        m_keys.setEchoes(&m_ownKeys);
        // The compositor's clipboard is the application's: the X one, unused, reads nothing (its reads of our own
        // text, which the compositor hands to X clients, passed for a clipboard manager's).
        if (m_waylandPasteboard && m_waylandPasteboard->isAvailable())
            m_pasteboard.stopReadingForeignContent();
        if (m_portalKeys)
            m_portalKeys->setEchoes(&m_ownKeys);
        m_globalInput.setOwnKeys(&m_ownKeys);
        // The portal asks the user once, at the first start; later starts restore the consent it kept.
        if (m_portalKeys)
            m_portalKeys->start();
        if (m_kwinFocus)
            m_kwinFocus->start();
        // The modes and the glue between dictations follow the compositor's activated window as it changes.
        if (m_toplevelFocus)
            QObject::connect(m_waylandConnection.get(), &orvix::WaylandConnection::activationChanged,
                m_toplevelFocus.get(), &orvix::ForeignToplevelFocus::activationChanged);
    }

    orvix::Platform platform()
    {
        return {.settings = m_stores.settings,
            .standardDefaults = *m_stores.standardDefaults,
            .modelContainer = m_store.modelContainer(),
            .crashReporter = m_crashReporter,
            .keychain = m_keychain,
            .accessibility = m_accessibility,
            .accessibilitySwitch = m_accessibilitySwitch,
            .pasteboard = pasteboard(),
            .keys = keys(),
            .applications = m_waylandApplications
                ? static_cast<orvix::ActiveApplicationMonitor&>(*m_waylandApplications)
                : static_cast<orvix::ActiveApplicationMonitor&>(m_applications),
            .installedApplications = orvix::InstalledApplications::shared(),
            .globalInput = m_wayland ? static_cast<orvix::GlobalInputEvents&>(m_waylandInput)
                                     : static_cast<orvix::GlobalInputEvents&>(m_globalInput),
            .keyboardGrabber = m_keyboardGrabber,
            .windowActivation = m_windowActivation,
            .urlOpener = orvix::UrlOpener::shared(),
            .fileDialogs = m_startFolders,
            .microphone = m_microphone,
            .permissionPrompter = m_prompter,
            .screens = std::make_shared<orvix::X11ScreenProvider>(),
            .desktopSupport = orvix::DesktopSupport::describe({.wayland = m_wayland,
                .currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                .dataControl = m_waylandPasteboard && m_waylandPasteboard->isAvailable(),
                .virtualKeyboard = m_waylandConnection && m_waylandConnection->virtualKeyboardManager(),
                .remoteDesktopKeys = m_portalKeys != nullptr,
                .foreignToplevel = m_waylandConnection && m_waylandConnection->offersForeignToplevels(),
                .xwayland = !qEnvironmentVariableIsEmpty("DISPLAY"),
                .layerShell = m_waylandLayers && m_waylandLayers->isAvailable(),
                .executable = QCoreApplication::applicationFilePath()}),
            .launchAtLogin = m_launchAtLogin,
            .inputDevices = std::make_shared<orvix::PulseAudioInputDeviceSource>(),
            .captureUnit = m_captureUnit,
            .deviceMonitor = m_deviceMonitor,
            .systemAudioTap = m_systemAudioTap,
            .deviceVolumes = m_deviceVolumes,
            .nowPlaying = m_nowPlaying,
            .soundPlayer = m_soundPlayer,
            .makeAudioPlayer =
                [] {
                    return std::make_unique<orvix::PulseAudioPlayer>(
                        orvix::PulseAudioPlayer::Options{.convert = &orvix::convertForPlayback});
                },
            .workspaces = m_workspaces,
            .updater = m_updater,
            .localModels = m_localModels,
            .speechEngines = m_speechEngines,
            .languageModel = m_languageModel,
            .languageModels = &m_languageModels,
            .sleepWake = m_sleepWake,
            .storageFolderAccess = m_storageFolderAccess,
            // The transcript files' manager asks and waits for the answer: the question goes to the file
            // dialogs, and an event loop of its own runs meanwhile, as a modal dialog's would. The question
            // never throws, which QCoro's waitFor would not survive.
            .chooseFolder = [this](const QString& title, const QString&) -> std::optional<QString> {
                return QCoro::waitFor(m_startFolders.chooseFolder({.title = title}));
            },
            .transcriptsFolder = [] { return orvix::LocalModelPaths::ensureTranscriptionsDirectory(); },
            .browserWindows = m_browserWindows,
            .microphoneUsage = m_microphoneUsage,
            .notificationCenter = m_notificationCenter,
            .busName = m_busName,
            .desktopAppearance = m_desktopAppearance,
            .compositing = m_compositing,
            .layerSurfaces = m_waylandLayers && m_waylandLayers->isAvailable()
                ? static_cast<orvix::LayerSurfaces&>(*m_waylandLayers)
                : static_cast<orvix::LayerSurfaces&>(m_noLayerSurfaces)};
    }

    // What an installation warms: the application's batch recogniser.
    void setInstallWarmUp(std::function<QCoro::Task<void>(orvix::LocalTranscriptionModelId)> warmUp)
    {
        m_installWarmUp = std::move(warmUp);
    }

    // The Wayland session's own connection; nothing outside one.
    orvix::WaylandConnection* waylandConnection() const { return m_waylandConnection.get(); }

private:
    // On Wayland the compositor's data control and virtual keyboard, where it offers them, the desktop portal's
    // remote desktop where it offers no virtual keyboard (GNOME, KDE); else, and on X11, the X server's clipboard
    // and XTest.
    orvix::Pasteboard& pasteboard()
    {
        if (m_waylandPasteboard && m_waylandPasteboard->isAvailable())
            return *m_waylandPasteboard;
        return m_pasteboard;
    }
    orvix::KeySynthesizer& keys()
    {
        if (m_portalKeys)
            return *m_portalKeys;
        if (m_waylandKeys && m_waylandKeys->isAvailable())
            return *m_waylandKeys;
        return m_keys;
    }

    QCoro::Task<void> warmUpInstalled(orvix::LocalTranscriptionModelId modelId)
    {
        if (m_installWarmUp)
            return m_installWarmUp(modelId);
        return noWarmUp();
    }
    static QCoro::Task<void> noWarmUp() { co_return; }

    ProcessStores& m_stores;
    orvix::StoreCoordinator& m_store;
    orvix::SharedInstance<orvix::StoreCoordinator>::Scope m_sharedStore{m_store};
    orvix::FileCrashReporter m_crashReporter{orvix::FileCrashReporter::defaultFilePath()};
    // Linux has no signing prefix, hence no legacy access group.
    orvix::SecretServiceStore m_keychain{QString(orvix::APP_GROUP_IDENTIFER)};
    orvix::LinuxDesktopAccessibility m_accessibility;
    orvix::DBusAccessibilitySwitch m_accessibilitySwitch;
    // Other applications' clipboard and selection, read off the main thread.
    orvix::X11SelectionReader m_selectionReader;
    orvix::QtPasteboard m_pasteboard{&m_selectionReader};
    orvix::SyntheticKeyEchoes m_ownKeys;
    orvix::X11KeySynthesizer m_keys;
    // The Wayland session's own connection, for the clipboard and the paste keys without the focus; an X client's
    // window (under XWayland) still gets the keys through XTest.
    const bool m_wayland
        = orvix::desktopSessionOf(QProcessEnvironment::systemEnvironment()) == orvix::DesktopSession::wayland;
    std::unique_ptr<orvix::WaylandConnection> m_waylandConnection
        = m_wayland ? std::make_unique<orvix::WaylandConnection>() : nullptr;
    std::unique_ptr<orvix::WaylandPasteboard> m_waylandPasteboard
        = m_wayland ? std::make_unique<orvix::WaylandPasteboard>(*m_waylandConnection) : nullptr;
    std::unique_ptr<orvix::WaylandKeySynthesizer> m_waylandKeys
        = m_wayland ? std::make_unique<orvix::WaylandKeySynthesizer>(*m_waylandConnection, &m_keys) : nullptr;
    // The layout the compositor types the portal's keysyms with: its keymap, and on GNOME the input source chosen
    // last as the active group (the compositor tells the group only to the client with the focus).
    std::unique_ptr<orvix::WaylandKeyboardLayout> m_keyboardLayout
        = m_wayland && !m_waylandConnection->virtualKeyboardManager()
        ? std::make_unique<orvix::WaylandKeyboardLayout>(*m_waylandConnection,
            qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive)
                ? std::function<std::optional<quint32>()>(&orvix::GnomeInputSources::activeGroup)
                : std::function<std::optional<quint32>()>())
        : nullptr;
    // Without a virtual keyboard the keys go through the desktop portal's remote desktop, which reaches Wayland
    // and X clients alike; where the compositor has no clipboard for other applications either, the text is
    // typed, and what the active layout cannot type goes through XWayland's clipboard, which GNOME's mutter hands
    // its Wayland clients too. Only an X client's focus tells a terminal or a held modifier.
    std::unique_ptr<orvix::PortalKeySynthesizer> m_portalKeys
        = m_wayland && !m_waylandConnection->virtualKeyboardManager()
        ? std::make_unique<orvix::PortalKeySynthesizer>(*m_stores.standardDefaults,
            orvix::PortalKeySynthesizer::Options{.typesText = !m_waylandPasteboard->isAvailable(),
                .pastesUntypableText = QGuiApplication::platformName() == QLatin1String("xcb"),
                .focusIsTerminal =
                    [this] {
                        // An X client's focus tells for itself; a Wayland window's class is KWin's to tell.
                        if (m_keys.focusIsClientWindow())
                            return m_keys.focusIsTerminal();
                        const std::optional<orvix::FocusedWindowIdentity> focused
                            = m_kwinFocus ? m_kwinFocus->focused() : std::nullopt;
                        return focused && orvix::X11KeySynthesizer::isTerminalWindowClass(focused->applicationClass);
                    },
                .focusIsXWindow = [this] { return m_keys.focusIsClientWindow(); },
                .modifiersHeld = [this] { return m_keys.focusIsClientWindow() && m_keys.modifiersHeld(); },
                .layout = [this] { return m_keyboardLayout->layout(); }})
        : nullptr;
    orvix::X11GlobalInputEvents m_globalInput;
    // On Wayland the desktop portal's dictation key beside XWayland's keys, where a portal offers one.
    orvix::PortalGlobalShortcuts m_portalShortcuts{*m_stores.standardDefaults};
    orvix::MergedGlobalInputEvents m_waylandInput{m_globalInput, m_portalShortcuts};
    orvix::X11KeyboardGrabber m_keyboardGrabber;
    orvix::X11WindowActivation m_windowActivation;
    // The desktop portal's file chooser, Qt's dialog where no portal answers, in the interface's scheme (a dark
    // palette in dark).
    orvix::QtFileDialogs m_qtFileDialogs{[] { return orvix::Theme::shared() && orvix::Theme::shared()->dark(); }};
    orvix::PortalFileDialogs m_fileDialogs{m_qtFileDialogs};
    // Each question starts in the folder last used for its purpose, else the home (Documents for exports).
    orvix::StartFolderFileDialogs m_startFolders{m_fileDialogs, *m_stores.standardDefaults};
    // The desktop portal's colour scheme and animation switch (no preference, animations on, without one); where
    // it tells no scheme, GTK's, Xfce's or GNOME's own dark setting.
    orvix::PortalDesktopAppearance m_portalAppearance;
    orvix::ToolkitDesktopAppearance m_toolkitAppearance;
    orvix::LayeredDesktopAppearance m_desktopAppearance{m_portalAppearance, m_toolkitAppearance};
    // The X compositing manager's selection: the overlays draw opaque while none runs.
    orvix::X11CompositingManagerWatch m_compositing;
    // On Wayland the compositor's layer shell, where it has one, on a connection of its own: a refusal there ends
    // the panels' surfaces alone, never the clipboard or the keys.
    std::unique_ptr<orvix::WaylandLayerSurfaces> m_waylandLayers
        = m_wayland ? std::make_unique<orvix::WaylandLayerSurfaces>() : nullptr;
    orvix::NoLayerSurfaces m_noLayerSurfaces;
    orvix::X11ActiveApplicationMonitor m_applications{orvix::InstalledApplications::shared()};
    // On Wayland the focused window as the compositor names it: its foreign toplevels where it offers them, else
    // on KDE Plasma a KWin script of ours; XWayland's answer for X applications beside it.
    std::unique_ptr<orvix::KWinActiveWindow> m_kwinFocus = m_wayland && !m_waylandConnection->offersForeignToplevels()
            && qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive)
        ? std::make_unique<orvix::KWinActiveWindow>()
        : nullptr;
    // Our own windows (XWayland's, named by their class) are left to XWayland's answer, which knows them as ours.
    std::unique_ptr<orvix::ForeignToplevelFocus> m_toplevelFocus = m_wayland && !m_kwinFocus
        ? std::make_unique<orvix::ForeignToplevelFocus>(
            m_waylandConnection->offersForeignToplevels(),
            [this] { return m_waylandConnection->activatedApplicationId(); },
            [this] { return m_waylandConnection->activatedWindow(); },
            QStringList{QCoreApplication::applicationName(),
                QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QGuiApplication::desktopFileName()})
        : nullptr;
    std::unique_ptr<orvix::WaylandActiveApplicationMonitor> m_waylandApplications = m_wayland
        ? std::make_unique<orvix::WaylandActiveApplicationMonitor>(m_applications,
            orvix::InstalledApplications::shared(),
            m_kwinFocus ? static_cast<orvix::FocusedWindowSource&>(*m_kwinFocus)
                        : static_cast<orvix::FocusedWindowSource&>(*m_toplevelFocus))
        : nullptr;
    orvix::CaptureMicrophoneAccess m_microphone;
    orvix::PulseAudioCaptureUnit m_captureUnit;
    orvix::PulseAudioDeviceMonitor m_deviceMonitor;
    orvix::PulseAudioSystemTap m_systemAudioTap;
    orvix::PulseAudioMicrophoneUsage m_microphoneUsage;
    orvix::DBusCrossProcessNotificationCenter m_notificationCenter;
    // Asked for by the application's start, which only the instance that won the single-instance lock reaches.
    orvix::DBusApplicationBusName m_busName;
    orvix::LinuxBrowserWindows m_browserWindows;
    orvix::PulseAudioDeviceVolumes m_deviceVolumes;
    orvix::MprisNowPlayingMedia m_nowPlaying{QDBusConnection::sessionBus()};
    orvix::QtSoundPlayer m_soundPlayer;
    orvix::X11WorkspacePlacement m_workspaces;
    orvix::DialogPermissionPrompter m_prompter;
    orvix::XdgAutostartLaunchAtLogin m_launchAtLogin{QCoreApplication::applicationFilePath()};
    orvix::LocalStorageFolderAccess m_storageFolderAccess;
    // Debian updates Orvix through its package manager.
    orvix::NoApplicationUpdater m_updater;
    // PocketSphinx and its Debian model serve the English on-device model; an installation warms the
    // application's streaming engine and batch recogniser once the application has said how.
    // PocketSphinx for the built-in English model, the Whisper runtime for the checkpoints fetched from the hub.
    orvix::PocketSphinxToolkit m_speechEngines{
        orvix::PocketSphinxToolkit::defaultPackageModelDirectory(), orvix::whisperToolkitEngine()};
    std::function<QCoro::Task<void>(orvix::LocalTranscriptionModelId)> m_installWarmUp;
    orvix::LocalSpeechModelManager m_localModels{m_speechEngines,
        [] { return orvix::LocalModelPaths::ensureModelsDirectory(); },
        [this](orvix::LocalTranscriptionModelId modelId) { return warmUpInstalled(modelId); }};
    // The on-device language models' downloads, imports and choice, in the Models folder beside the speech
    // models'.
    orvix::LocalLanguageModelManager m_languageModels{
        m_stores.settings, [] { return orvix::LocalModelPaths::ensureModelsDirectory(); }};
    orvix::SleepWakeObserver m_sleepWake{QDBusConnection::systemBus()};
    // The chosen language model as the runtime reads it; asked on the main thread, where the manager lives.
    orvix::LlamaOnDeviceLanguageModel m_languageModel{
        {.installation = [this] { return orvix::chosenLanguageModelInstallation(m_languageModels); }}};
    orvix::TimerDelayScheduler m_languageModelScheduler;
    // The language model's weights go after the same idle time as the speech models'.
    orvix::LocalModelIdleUnload m_languageModelIdleUnload{{.settings = m_stores.settings,
        .scheduler = m_languageModelScheduler,
        .hasLoadedModels = [this] { return m_languageModel.isLoaded(); },
        .isInUse = [this] { return m_languageModel.isInUse(); },
        .unload = [this] { m_languageModel.unload(); }}};
    // Installs the model as the pickers' and failure texts' source while it lives.
    struct LanguageModelStatusSource {
        explicit LanguageModelStatusSource(LinuxPlatform& platform)
        {
            orvix::OnDeviceLanguageModelSupport::installStatusSource(
                [&model = platform.m_languageModel](
                    orvix::OnDeviceLanguageModelUseCase useCase) { return model.supportStatus(useCase); });
            // Called on the model's worker thread after a load or a request; the wait is restarted on the main
            // thread, and not at all once it is gone.
            platform.m_languageModel.setOnUse(
                [idle = QPointer<orvix::LocalModelIdleUnload>(&platform.m_languageModelIdleUnload)] {
                    if (QCoreApplication* application = QCoreApplication::instance())
                        QMetaObject::invokeMethod(
                            application,
                            [idle] {
                                if (idle)
                                    idle->noteUse();
                            },
                            Qt::QueuedConnection);
                });
            m_model = &platform.m_languageModel;
            // A choice, an import over the model in use or its removal: weights no longer installed go at once.
            m_installationChanges
                = QObject::connect(&platform.m_languageModels, &orvix::LocalLanguageModelManager::changed,
                    &platform.m_languageModels, [model = m_model] { model->installationChanged(); });
        }
        ~LanguageModelStatusSource()
        {
            QObject::disconnect(m_installationChanges);
            m_model->setOnUse({});
            orvix::OnDeviceLanguageModelSupport::installStatusSource(nullptr);
        }
        orvix::LlamaOnDeviceLanguageModel* m_model = nullptr;
        QMetaObject::Connection m_installationChanges;
    } m_languageModelStatusSource{*this};
};

// An installation warms the streaming engine, then the batch recogniser; a streaming warm-up that fails does
// not keep the batch one from running.
QCoro::Task<void> warmUpInstalledModel(
    orvix::TranscriptionServices& transcription, orvix::LocalTranscriptionModelId modelId)
{
    try {
        QCoro::Task<void> streaming = transcription.streaming.prewarm(modelId);
        co_await std::move(streaming);
    } catch (const std::exception&) {
    }
    QCoro::Task<void> batch = transcription.batchRecognizer.prewarm(modelId);
    co_await std::move(batch);
}

#ifdef ORVIX_LOOPBACK_OPENAI_BUILD
// Only the release benchmark's own copy of the executable is built with this: its OpenAI is a server the
// benchmark runs on this machine, named by ORVIX_LOOPBACK_OPENAI_URL. Any other address is refused, so that
// even this copy never sends a key off the machine.
QString loopbackOpenAIBaseURL()
{
    const QUrl address(qEnvironmentVariable("ORVIX_LOOPBACK_OPENAI_URL"));
    if (address.scheme() != QStringLiteral("http") || address.host() != QStringLiteral("127.0.0.1")) {
        std::fputs("orvix: ORVIX_LOOPBACK_OPENAI_URL must be an http address on 127.0.0.1\n", stderr);
        std::exit(2);
    }
    return address.toString();
}
#else
// The shipped executable always sends the user's OpenAI key to OpenAI.
QString loopbackOpenAIBaseURL()
{
    return {};
}
#endif

// Declared before the application's objects, so that it ends after them: they drop the early recognitions, whose
// threads may still be decoding over objects that go once main returns (the kernels' thread pool, the tokenizer's
// tables). Dropping a recognition stops its decoding at the next step, and whatever is still decoding here is
// stopped too, so the wait is for an encoding to end at most; a thread still decoding after the bound is left to
// the process's end without those objects' destructors.
struct EarlyRecognitionThreadsAtQuit {
    EarlyRecognitionThreadsAtQuit() = default;
    EarlyRecognitionThreadsAtQuit(const EarlyRecognitionThreadsAtQuit&) = delete;
    EarlyRecognitionThreadsAtQuit& operator=(const EarlyRecognitionThreadsAtQuit&) = delete;
    ~EarlyRecognitionThreadsAtQuit()
    {
        orvix::EarlyOnDeviceRecognition::cancelAll(QStringLiteral("the application quit"));
        if (orvix::EarlyOnDeviceRecognition::waitForThreads(std::chrono::seconds(5)))
            return;
        std::fputs("orvix: an on-device recognition was still decoding at the quit\n", stderr);
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    int exitCode = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    // Everything this process and its helpers create (the store, recordings, logs, caches) is the user's
    // alone: transcripts must not be readable by other users of the machine.
    orvix::restrictFileCreationMask();
    // Before anything can log: every message of the process, ours, Qt's or QML's, is redacted.
    orvix::installLogRedaction();

    // Help and version need no display.
    if (asksForTextOnly(argc, argv)) {
        QCoreApplication app(argc, argv);
        setNames();
        QCommandLineParser parser;
        describe(parser);
        parser.process(app);
        return 0;
    }

    // In a Wayland session our own windows stay X clients (XWayland) unless the user chose otherwise: the
    // floating panels are then override-redirect windows, which a Wayland compositor shows without giving them the
    // keyboard, so the field the user dictates into keeps it. The clipboard and the paste keys go to the
    // compositor all the same.
    if (orvix::desktopSessionOf(QProcessEnvironment::systemEnvironment()) == orvix::DesktopSession::wayland
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Where OpenGL could only rasterise in software, Qt Quick draws in software itself, without the driver's
    // memory (once the platform is settled: native Wayland windows keep OpenGL); then Qt WebEngine shares its
    // OpenGL contexts with Qt Quick, which must be said before the application object exists. Nothing of Chromium
    // is loaded here: its library comes with the first QML file that imports it.
    orvix::useSceneGraphRendererForThisMachine();
    orvix::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    setNames();
    // Named by the application's identifier, as its installed desktop entry is: a Wayland compositor finds the entry,
    // and with it the icon and name, by this.
    QGuiApplication::setDesktopFileName(QString(orvix::OrvixBundleIdentifiers::mainApp));
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    QString summarizeFailure;
    const std::optional<QStringList> summarize = summarizeArguments(parser, summarizeFailure);
    if (!summarizeFailure.isEmpty()) {
        std::fprintf(stderr, "orvix: %s\n", qUtf8Printable(summarizeFailure));
        return 1;
    }
    const QStringList links = summarize ? *summarize : parser.positionalArguments();
    // Tests may stand servers of their own in for the providers; read once, at start, where any refused value is
    // logged.
    orvix::ProviderEndpointOverrides::current();

    auto guard = std::make_unique<orvix::SingleInstanceGuard>();
    if (!guard->tryBecomePrimary()) {
        QString failure = guard->failure();
        if (failure.isEmpty()) {
            const orvix::SingleInstanceGuard::HandOver handOver = guard->forwardToPrimary(links);
            if (handOver.delivered)
                return 0;
            failure = handOver.failure;
        }
        std::fprintf(stderr, "orvix: %s\n", qUtf8Printable(failure));
        return 1;
    }

    // Data an earlier version left readable by others is closed before the store opens.
    for (const QString& path : orvix::PrivateDataFolder::restrictToOwner(orvix::LocalModelPaths::dataDirectory()))
        std::fprintf(stderr, "orvix: could not make %s private to this user\n", qUtf8Printable(path));

    ProcessStores stores;
    // The one store, opened once the other instances are settled. A store that cannot be opened is shown
    // to the user and kept as it is; they may start with a new one.
    const std::unique_ptr<orvix::StoreCoordinator> store = orvix::StoreCoordinator::openApplicationStore();
    bool restart = false;
    if (!orvix::StoreRecovery::handleLoadFailure(store->loadError(), store->storePath(), stores.settings,
            {orvix::StoreRecovery::askWithDialog, [&] { restart = true; }, [] {}})) {
        if (restart) {
            // The new process must find no running instance.
            guard.reset();
            QProcess::startDetached(QCoreApplication::applicationFilePath(), links);
        }
        return 0;
    }

    EarlyRecognitionThreadsAtQuit earlyRecognitions;
    orvix::TerminationSignals signals_;
    QObject::connect(&signals_, &orvix::TerminationSignals::terminationRequested, &app, &QCoreApplication::quit);

    LinuxPlatform desktop(stores, *store);

    orvix::OrvixApp orvix(desktop.platform(),
        {.devBranch = qEnvironmentVariable("ORVIX_DEV_BRANCH"),
            .openAIBaseURL = loopbackOpenAIBaseURL(),
            .feedback = orvix::TelegramFeedbackService::Configuration::fromEnvironment(
                QProcessEnvironment::systemEnvironment())});
    desktop.setInstallWarmUp([&orvix](orvix::LocalTranscriptionModelId modelId) {
        return warmUpInstalledModel(orvix.transcription(), modelId);
    });
    QObject::connect(
        guard.get(), &orvix::SingleInstanceGuard::argumentsReceived, &orvix, &orvix::OrvixApp::handleArguments);
    if (orvix::WaylandConnection* wayland = desktop.waylandConnection())
        QObject::connect(wayland, &orvix::WaylandConnection::lost, &orvix, &orvix::OrvixApp::compositorConnectionLost);
    orvix.start(links);
    earlyRecognitions.exitCode = app.exec();
    return earlyRecognitions.exitCode;
}
