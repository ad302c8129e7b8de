#pragma once

#include <QNetworkAccessManager>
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

#include "OrvixAPIClientAPI.h"
#include "SharedInstance.h"
#include "account/APIAuthService.h"
#include "account/APIErrorRecovery.h"
#include "account/ClientSecretService.h"
#include "account/SessionTokenManager.h"
#include "account/UserService.h"
#include "behaviors/ReturnKeyActivation.h"
#include "behaviors/TextAreaTabFocus.h"
#include "capture/AudioFeedbackService.h"
#include "capture/MediaControlManager.h"
#include "capture/RecordingAudioSideEffectsCoordinator.h"
#include "common/CrossProcessNotificationManager.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "home/HomeViewModel.h"
#include "home/VocabularyViewModel.h"
#include "languagemodels/DirectLLMService.h"
#include "local/LocalModelDownloads.h"
#include "logging/TelegramFeedbackService.h"
#include "meetings/MeetingsViewModel.h"
#include "modes/ModeEditors.h"
#include "onboarding/OnboardingFlow.h"
#include "panels/WindowTranslucency.h"
#include "providers/AIProviderService.h"
#include "providers/APIKeyManager.h"
#include "providers/CustomOpenAIService.h"
#include "providers/LocalTranscriptionModelRegistry.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "recorder/RoutedLiveAssistantLanguageModels.h"
#include "routing/LLMRoutingService.h"
#include "routing/LanguageModelDownloadOffer.h"
#include "settings/LocalModelInstaller.h"
#include "settings/SettingsWindowModel.h"
#include "shell/AppConfig.h"
#include "shell/AppScenes.h"
#include "shell/Platform.h"
#include "shell/ShellServices.h"
#include "shell/ThemeFeed.h"
#include "style/Theme.h"
#include "transcription/InterruptedDictationRecovery.h"
#include "transcripts/RetranscribeSheetModel.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainWindowGeometry.h"
#include "writing/SummaryRegeneration.h"
#include "writing/WritingToolMenuController.h"
#include "writing/WritingToolsScreenModel.h"

#include "intake/LinkSummaryScreens.h"

namespace orvix {

class AudioRecordingService;
class ConfettiWindowManager;
class DeepLinkDispatcher;
class DeepLinkModeSource;
class StoreDeepLinkModeSource;
class DictationCommands;
struct DictationServices;
struct FileServices;
class FileTranscriptionService;
class FileTranscriptionFolderWatcher;
class FileTranscriptionViewModel;
class TranscriptAutoDeleteService;
class AutoDeleteCleanupCoordinator;
class MeetingNotesRegenerationService;
class FaviconService;
class BrowserURLService;
class MicrophoneActivityMonitor;
class MeetingDetectionController;
struct TranscriptionServices;
struct SearchServices;
struct MediaIngestionServices;
struct LibraryServices;
class AdvancedSettingsModel;
class ProviderCandidateKeyChecker;
class TimerDelayScheduler;
class SearchEmbeddingProvider;
class GlobalShortcutManager;
class LatestTranscriptShortcutManager;
class MiddleClickManager;
class MiniRecorderWindowManager;
class SharedDictationStateStore;
class MiniRecorderWindowModel;
class DictationLocalStreamingCoordinator;
class DictationPreviewWindowManager;
class DictationStreamingRouter;
class DirectRealtimeTranscriptionService;
class PanelNotificationPresenter;
class TranscriptionModeSelection;
class TranscriptionPasteFallbackPanelCoordinator;
struct DeepLinkMode;
class LanguageModelOfferFollower;
class OnboardingFlow;
struct OnboardingServices;
class TranscriptsLibraryModel;
class MeetingsViewModel;
class MeetingSettingsTemplatesHost;

// Plain values of one launch of the application.
struct OrvixAppConfiguration {
    // The build's branch label for the sidebar; blank: none.
    QString devBranch{};
    // How often to look again for a tray host when there was none.
    int trayRecheckMs = 5000;
    // Where transcription with the user's OpenAI key is sent; blank: OpenAI's own address.
    QString openAIBaseURL{};
    // The realtime socket that live dictation with the user's OpenAI key streams to; blank: OpenAI's own.
    QString openAIRealtimeURL{};
    // Where the feedback page sends: the bot's token and channel, from the launch's environment (empty: sending
    // feedback is not configured). Never built into the application.
    TelegramFeedbackService::Configuration feedback{};
};

// The composition root. It builds the application's assemblies from the platform in start-up order (the
// shell's services now), hands their view models to QML as the read-only properties of the `App`
// singleton, declares the windows by identifier, and puts up the tray item and the main window. QML never
// constructs a service.
class OrvixApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(orvix::AppState* appState READ appState CONSTANT)
    Q_PROPERTY(orvix::AppScenes* scenes READ scenes CONSTANT)
    Q_PROPERTY(orvix::ToastManager* toasts READ toasts CONSTANT)
    Q_PROPERTY(orvix::LocalModelDownloadPanelModel* modelDownloads READ modelDownloads CONSTANT)
    Q_PROPERTY(orvix::MainViewModel* mainViewModel READ mainViewModel CONSTANT)
    Q_PROPERTY(orvix::UpdateAvailabilityManager* updateAvailability READ updateAvailability CONSTANT)
    Q_PROPERTY(orvix::CheckForUpdatesViewModel* checkForUpdates READ checkForUpdates CONSTANT)
    Q_PROPERTY(orvix::UnifiedPermissionsManager* permissions READ permissions CONSTANT)
    Q_PROPERTY(orvix::LaunchAtLoginQuestion* launchAtLoginQuestion READ launchAtLoginQuestion CONSTANT)
    Q_PROPERTY(orvix::MiniRecorderWindowModel* miniRecorder READ miniRecorderModel CONSTANT)
    Q_PROPERTY(orvix::MiniRecorderWindowManager* miniRecorderManager READ miniRecorder CONSTANT)
    Q_PROPERTY(orvix::DictationPreviewWindowManager* previewDisplay READ previewDisplay CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    // The first run's flow and its steps.
    Q_PROPERTY(orvix::OnboardingFlow* onboarding READ onboarding CONSTANT)
    Q_PROPERTY(orvix::FileTranscriptionViewModel* fileTranscription READ fileTranscriptionScreen CONSTANT)
    Q_PROPERTY(QObject* assistant READ assistantScreens CONSTANT)
    Q_PROPERTY(QObject* meetingPages READ meetingPages CONSTANT)
    Q_PROPERTY(orvix::TranscriptsLibraryModel* transcripts READ transcriptsLibrary CONSTANT)
    Q_PROPERTY(orvix::MeetingsViewModel* meetings READ meetings CONSTANT)
    // Home and Vocabulary.
    Q_PROPERTY(orvix::RetranscriptionLauncher* retranscription READ retranscription CONSTANT)
    Q_PROPERTY(orvix::VocabularyViewModel* vocabulary READ vocabulary CONSTANT)
    Q_PROPERTY(orvix::HomeViewModel* home READ home CONSTANT)
    Q_PROPERTY(orvix::MeetingSettingsTemplatesHost* meetingSettings READ meetingSettings CONSTANT)
    Q_PROPERTY(orvix::SettingsWindowModel* settings READ settingsWindow CONSTANT)
    // The Advanced settings page.
    Q_PROPERTY(orvix::AdvancedSettingsModel* aiSettings READ aiSettings CONSTANT)
    // A stored link transcript summarized again, for the summary panel's "Summarize".
    Q_PROPERTY(orvix::SummaryRegeneration* summaryRegeneration READ summaryRegeneration CONSTANT)
    // The writing tools' coordinator: the panel at the caret reads and runs through it.
    Q_PROPERTY(orvix::WritingToolMenuController* writingTools READ writingTools CONSTANT)
    Q_PROPERTY(orvix::WritingToolsScreenModel* writingToolsScreen READ writingToolsScreen CONSTANT)
    // Starts and removes on-device models for the download buttons.
    Q_PROPERTY(orvix::LocalModelInstaller* localModelInstaller READ localModelInstaller CONSTANT)
    // Link summaries: the "Summarize a Link" sheet and the summarizer settings.
    Q_PROPERTY(orvix::URLSummarizationSheetModel* linkSummarySheet READ linkSummarySheet CONSTANT)
    Q_PROPERTY(orvix::SummarizerSettingsModel* summarizerSettings READ summarizerSettings CONSTANT)
    // The create-mode form and the mode editor.
    Q_PROPERTY(orvix::ModeEditors* modeEditors READ modeEditors CONSTANT)
public:
    using Configuration = OrvixAppConfiguration;

    // `platform`'s members must outlive the application.
    explicit OrvixApp(const Platform& platform, Configuration configuration = {}, QObject* parent = nullptr);
    ~OrvixApp() override;

    // Loads the user interface, puts up the tray item and shows the main window as launch requires,
    // then handles `arguments` as if a later launch had forwarded them.
    void start(const QStringList& arguments = {});
    // The dictations a crash or a kill left in the recordings folder without a transcript, older than `since`,
    // transcribed and saved as recovered ones (start() runs it once, for files older than its launch).
    QCoro::Task<InterruptedDictationRecovery::Report> recoverInterruptedDictations(QDateTime since);

    // Qt Quick's text fields (a TextField, read-only ones and a ComboBox's among them, and an editable TextArea)
    // ask each new owner of the clipboard for its formats on the main thread to update canPaste, up to 5 s a
    // question to an owner that never answers. This takes a field's handler of clipboard changes away: it asks
    // nothing until the user pastes into it, and its canPaste is no longer kept current.
    Q_INVOKABLE static void stopClipboardQuestions(QObject* field);

    const Platform& platform() const { return m_platform; }
    ShellServices& shell() { return m_shell; }
    AppState* appState() { return &m_shell.appState; }
    AppScenes* scenes() { return &m_shell.scenes; }
    ToastManager* toasts() { return &m_shell.toasts; }
    LocalModelDownloadPanelModel* modelDownloads() { return &m_shell.modelDownloads; }
    MainViewModel* mainViewModel() { return &m_shell.mainViewModel; }
    UpdateAvailabilityManager* updateAvailability() { return &m_shell.updateAvailability; }
    CheckForUpdatesViewModel* checkForUpdates() { return &m_shell.checkForUpdates; }
    UnifiedPermissionsManager* permissions() { return &m_shell.permissions; }
    LaunchAtLoginQuestion* launchAtLoginQuestion() { return &m_shell.launchAtLoginQuestion; }
    Navigator& navigator() { return m_shell.navigator; }
    MainWindowCoordinator& coordinator() { return m_shell.coordinator; }
    WindowRegistry& windows() { return m_shell.windows; }
    MenuBarController& menuBar() { return m_shell.menuBar; }
    InputDeviceSelection& inputDevices() { return m_shell.inputDevices; }
    NotificationManager& notifications() { return m_shell.notifications; }
    APIKeyManager& apiKeys() { return m_apiKeys; }
    LLMRoutingService& llmRouting() { return m_llmRouting; }
    AIProviderService& modelCatalogue() { return m_modelCatalogue; }
    LiveAssistantLanguageModels& liveAssistantModels() { return m_liveAssistantModels; }
    AudioFeedbackService& audioFeedback() { return m_audioFeedback; }
    RecordingAudioSideEffectsCoordinator& recordingSideEffects() { return m_recordingSideEffects; }
    ClientSecretService& clientSecrets() { return m_clientSecrets; }
    APIAuthService& apiAuth() { return m_apiAuth; }
    UserService& users() { return m_users; }
    SessionTokenManager& sessionTokens() { return m_sessionTokens; }
    APIErrorRecovery& errorRecovery() { return m_errorRecovery; }
    PanelNotificationManager& panelNotifications() { return m_shell.panelNotifications; }
    MouseTrackingManager& mouseTracking() { return m_shell.mouseTracking; }
    ConfettiWindowManager& confetti() const { return *m_confetti; }
    DictationServices& dictation() const { return *m_dictationServices; }
    FileServices& files() const { return *m_files; }
    TranscriptionServices& transcription() const { return *m_transcription; }
    FileTranscriptionService& fileTranscription() const { return *m_fileTranscription; }
    FileTranscriptionFolderWatcher& folderWatcher() const { return *m_folderWatcher; }
    AutoDeleteCleanupCoordinator& retention() const { return *m_retention; }
    MeetingNotesRegenerationService& meetingNotes() const { return *m_meetingNotes; }
    FaviconService& favicons() const { return *m_favicons; }
    // What the library's screens share: the error channel, the save function, the feedback service.
    LibraryServices& library() const { return *m_library; }
    // The Transcribe Files screen's model.
    FileTranscriptionViewModel* fileTranscriptionScreen() const;
    // The assistant's workspace and transcript chats, for QML.
    QObject* assistantScreens() const;
    // A model for each meeting page the meetings screen pushes, for QML.
    QObject* meetingPages() const;
    // Made at start(), once the transcript files are being prepared.
    MeetingDetectionController* meetingDetection() const { return m_meetingDetection.get(); }
    SearchServices& search() const { return *m_search; }
    // Links and files to audio, captions or a document's Markdown.
    MediaIngestionServices& mediaIngestion() const { return *m_mediaIngestion; }
    // Semantic search's embeddings, on this computer.
    SearchEmbeddingProvider& embeddingProvider() const;
    AudioRecordingService& recorder() const { return *m_recorder; }
    GlobalShortcutManager& shortcuts() const { return *m_shortcuts; }
    // Made at start(), after the keyboard shortcuts.
    MiddleClickManager* mouseShortcut() const { return m_mouseShortcut.get(); }
    TranscriptionPasteFallbackPanelCoordinator& pasteFallback() const { return *m_pasteFallback; }
    // The floating pill: its window manager and the view model of its content.
    MiniRecorderWindowManager* miniRecorder() const { return m_miniRecorder.get(); }
    MiniRecorderWindowModel* miniRecorderModel() const { return m_miniRecorderModel.get(); }
    DictationPreviewWindowManager* previewDisplay() const;
    SleepWakeObserver& sleepWake() const { return m_platform.sleepWake; }
    Settings& settings() const { return m_platform.settings; }
    store::ModelContainer& modelContainer() const { return m_platform.modelContainer; }
    QQmlApplicationEngine& engine() { return m_engine; }
    QString version() const;
    // The Transcripts screen's view model.
    TranscriptsLibraryModel* transcriptsLibrary() const;
    MeetingsViewModel* meetings() const;
    // Home and Vocabulary.
    RetranscriptionLauncher* retranscription() const;
    VocabularyViewModel* vocabulary() const;
    HomeViewModel* home() const;
    // The meeting settings page's view model, from the library's assembly.
    MeetingSettingsTemplatesHost* meetingSettings() const;
    // The settings screen's view models.
    SettingsWindowModel* settingsWindow() const;
    AdvancedSettingsModel* aiSettings() const { return m_aiSettings.get(); }
    SummaryRegeneration* summaryRegeneration() const;
    WritingToolMenuController* writingTools() const;
    WritingToolsScreenModel* writingToolsScreen() const;
    LocalModelInstaller* localModelInstaller() const;
    // Link summaries: the sheet, the settings, the result panels and the entry from outside.
    LinkSummaryScreens& linkSummaries() const;
    URLSummarizationSheetModel* linkSummarySheet() const;
    SummarizerSettingsModel* summarizerSettings() const;
    ModeEditors* modeEditors() const;

    // Whether a tray host showed the tray item; without one the main window is the way in.
    bool isTrayShown() const { return m_trayShown; }

    // URLs and other arguments another launch forwarded (or this launch was given).
    void handleArguments(const QStringList& arguments);
    // The Wayland compositor's connection is lost: its clipboard and keys are gone until the next dictation reaches
    // it again, and meanwhile each dictation's text waits in the paste panel. The user is told so.
    void compositorConnectionLost();

    // Where later assemblies (dictation, the library) connect to the shell once they exist: transcription
    // warms up its engine with a reason ("app-active", "system-wake"); links and the tray's record toggle
    // reach dictation and the store's modes through these.
    void setPrewarmAction(std::function<void(const QString& reason)> action) { m_prewarm = std::move(action); }
    void setDictationCommands(DictationCommands* commands);
    void setDeepLinkModeSource(DeepLinkModeSource* modes) { m_modes = modes; }
    void setTranscriptionModeSelection(TranscriptionModeSelection* selection);
    void setActiveTranscriptionModeAction(std::function<void(const DeepLinkMode&)> action)
    {
        m_setActiveMode = std::move(action);
    }

    // The first run's flow, which the main window shows until onboarding is complete.
    OnboardingFlow* onboarding() const;
    OnboardingServices& onboardingServices() const { return *m_onboarding; }

    static constexpr int mainWindowMinimumWidth = 995;
    static constexpr int mainWindowMinimumHeight = 650;

signals:
    void trayShownChanged(bool shown);
    void systemDidWake();
    // The launch's registration with the backend and its first session token were tried (each may have
    // failed, or had nothing to do without a backend).
    void accountStartupFinished();

private:
    void configureWindowActions();
    void installHostedPreviewWindowActions();
    void buildMiniRecorder();
    QWindow* createMainWindow();
    // A hosted preview window, or with `ownPanel` the preview manager's own floating panel.
    QWindow* createPreviewWindow(const AppScenes::PreviewWindow& preview, bool ownPanel = false);
    void buildLiveStreaming();
    // The preview's own panel, when no hosted window is installed.
    QWindow* createOwnPreviewPanel();
    DictationPreviewWindowManager::Options previewOptions();
    // The chosen language model's download, offered while no language model is installed, none is on its way
    // and the chosen one fits in the memory free.
    std::optional<LanguageModelDownloadOffer> languageModelDownloadOffer();
    void showLanguageModelOffer(const QString& title, const QString& message, const LanguageModelDownloadOffer& offer);
    void showTrayWhenAvailable();
    void handleInitialActivation();

    void prewarm(const QString& reason);
    // Registers the user and this machine with the backend, then gets a session token; neither result is
    // needed to go on.
    QCoro::Task<> startAccountSession();
    // The first launch seeds the system modes and records that in a setting; later launches only merge
    // duplicates. A failure is logged and tried again at the next launch.
    void initializeDefaultTranscriptionModes();
    // The transcript folder is resolved (and held) for the run; with transcript files on, the recorded paths
    // are checked, then every missing file is written.
    QCoro::Task<> prepareTranscriptFiles();
    std::unique_ptr<InterruptedDictationRecovery> makeInterruptedDictationRecovery(const QDateTime& since);
    // The microphone's watch and the meeting detection over it.
    void startMeetingDetection();

    const Platform m_platform;
    const Configuration m_configuration;
    // The backend client's settings, OrvixAPIClientAPI::shared() while the application lives; the
    // constructor sets its base path to the build's (empty: no backend, and every call fails unsent).
    QNetworkAccessManager m_backendSession;
    OrvixAPIClientAPI m_backendClient{m_backendSession};
    SharedInstance<OrvixAPIClientAPI>::Scope m_sharedBackendClient{m_backendClient};
    // The account and session: the install's secret, its identity headers, the user's profile and its
    // registration, the session token, and the repair of refused backend calls.
    ClientSecretService m_clientSecrets{m_platform.keychain};
    SharedInstance<ClientSecretService>::Scope m_sharedClientSecrets{m_clientSecrets};
    APIAuthService m_apiAuth{m_clientSecrets, m_platform.settings, m_backendClient};
    SharedInstance<APIAuthService>::Scope m_sharedAPIAuth{m_apiAuth};
    UserService m_users{m_platform.settings,
        {.clientSecretService = &m_clientSecrets, .apiAuthService = &m_apiAuth, .apiClient = &m_backendClient}};
    SharedInstance<UserService>::Scope m_sharedUsers{m_users};
    SessionTokenManager m_sessionTokens{m_apiAuth, m_clientSecrets, m_users, m_backendClient, m_platform.settings};
    SharedInstance<SessionTokenManager>::Scope m_sharedSessionTokens{m_sessionTokens};
    APIErrorRecovery m_errorRecovery{m_sessionTokens, m_users};
    SharedInstance<APIErrorRecovery>::Scope m_sharedErrorRecovery{m_errorRecovery};
    ShellServices m_shell;
    // The kit's look, which every engine's `Theme` singleton is; it outlives the engine.
    Theme m_theme{nullptr};
    ThemeFeed m_themeFeed{m_theme, m_shell.scenes, m_platform.desktopAppearance};
    // Return presses the focused button, switch or check box of every window, as Space does.
    ReturnKeyActivation m_returnKeyActivation;
    // Tab and Shift+Tab leave every window's multi-line text areas for the next or previous control.
    TextAreaTabFocus m_textAreaTabFocus;
    // Whether the overlays may draw translucent, which every engine's `WindowTranslucency` is; it outlives the
    // engine and follows the desktop's compositing manager.
    WindowTranslucency m_translucency{nullptr};
    // Name-only notifications to and from companion processes, from the start.
    CrossProcessNotificationManager m_companionNotifications{m_platform.notificationCenter};
    // The user's provider keys, APIKeyManager::shared() while the application lives.
    APIKeyManager m_apiKeys;
    SharedInstance<APIKeyManager>::Scope m_sharedAPIKeys{m_apiKeys};
    // The language models reached with the user's own keys and endpoints, DirectLLMService::shared() and
    // CustomOpenAIService::shared() while the application lives; a changed key empties its cached model list.
    QNetworkAccessManager m_customEndpointSession;
    CustomOpenAIService m_customOpenAI{m_customEndpointSession, m_platform.settings};
    SharedInstance<CustomOpenAIService>::Scope m_sharedCustomOpenAI{m_customOpenAI};
    DirectLLMService m_directLLM{m_apiKeys, m_customOpenAI, DirectLLMService::defaultProviderTable(m_customOpenAI)};
    SharedInstance<DirectLLMService>::Scope m_sharedDirectLLM{m_directLLM};
    // Every rewrite of the application (post-processing, writing tools, the assistant) goes through the
    // router: to the backend, a direct provider or the on-device model, by the model's access type.
    OnDeviceLanguageModelService m_onDeviceLanguageModel{m_platform.languageModel};
    LLMRoutingService m_llmRouting{{.settings = m_platform.settings,
        .directLLMService = m_directLLM,
        .onDeviceLanguageModelService = m_onDeviceLanguageModel,
        .backend = m_backendClient,
        .ensureValidToken = [this] { return m_sessionTokens.ensureValidToken(); },
        .keychain = m_platform.keychain,
        .onDeviceAvailability
        = [this](
              OnDeviceLanguageModelUseCase useCase) { return m_platform.languageModel.get().availability(useCase); }}};
    // The model catalogue every picker reads, AIProviderService::shared() while the application lives: the
    // backend's models (cached between launches), the user's custom models and the on-device speech models this
    // computer can run. Made, it points the backend client at the build's address.
    LocalTranscriptionModelRegistry m_localTranscriptionModels{
        [this](LocalTranscriptionModelId id) { return m_platform.localModels.get().canRun(id); }};
    AIProviderService m_modelCatalogue{{.defaults = m_platform.standardDefaults,
        .apiClient = m_backendClient,
        .localModels = m_localTranscriptionModels,
        .baseURL = AppConfig::apiBaseURL()}};
    SharedInstance<AIProviderService>::Scope m_sharedModelCatalogue{m_modelCatalogue};
    // The preview windows' assistant chat: the catalogue's language models, answered through the router.
    RoutedLiveAssistantLanguageModels m_liveAssistantModels{
        m_llmRouting, [this] { return m_modelCatalogue.getModels({AIProviderService::ModelFilter::LLM{}}); }};
    // The sounds of a recording's start and stop and the quieting of other audio around it.
    AudioFeedbackService m_audioFeedback{m_platform.settings, m_platform.soundPlayer};
    MediaControlManager m_mediaControl{m_platform.settings, m_platform.nowPlaying, m_platform.deviceVolumes};
    RecordingAudioSideEffectsCoordinator m_recordingSideEffects{m_audioFeedback, m_mediaControl};
    // The recorder: the dictation records through it, and it follows the shell's input-device choice.
    std::unique_ptr<AudioRecordingService> m_recorder;
    // The transcript files and the modes' completion commands, which a finished dictation reaches.
    std::unique_ptr<FileServices> m_files;
    // The on-device embeddings of semantic search (their model is installed when first used) and the
    // transcript search index, which holds back while a dictation runs.
    std::unique_ptr<SearchServices> m_search;
    std::unique_ptr<DictationServices> m_dictationServices;
    // Turns finished recordings into transcripts; warms the on-device model at launch, activation and wake.
    std::unique_ptr<TranscriptionServices> m_transcription;
    // Media ingestion: its tools are looked up when a link is ingested, never at launch.
    std::unique_ptr<MediaIngestionServices> m_mediaIngestion;
    // Audio and video files into recordings and transcripts, for the files screen and the watched folders.
    std::unique_ptr<FileTranscriptionService> m_fileTranscription;
    // The user's watched folders, whose new media files go to the file import.
    std::unique_ptr<FileTranscriptionFolderWatcher> m_folderWatcher;
    // Old recordings and transcripts deleted daily when the user asks for it.
    std::unique_ptr<TranscriptAutoDeleteService> m_autoDelete;
    std::unique_ptr<AutoDeleteCleanupCoordinator> m_retention;
    // A meeting's notes written again, for the meetings screen, through the router.
    std::unique_ptr<MeetingNotesRegenerationService> m_meetingNotes;
    // Website icons, fetched once per domain and kept as PNG files in the cache folder.
    QNetworkAccessManager m_faviconSession;
    std::unique_ptr<FaviconService> m_favicons;
    // The screens' assembly, after every service its screens show.
    std::unique_ptr<LibraryServices> m_library;
    // The Advanced settings page over the keys, the catalogue, the custom endpoints and the screens' saver.
    std::unique_ptr<ProviderCandidateKeyChecker> m_candidateKeyChecker;
    std::unique_ptr<TimerDelayScheduler> m_aiSettingsScheduler;
    std::unique_ptr<AdvancedSettingsModel> m_aiSettings;
    // Live streaming of dictations: the realtime clients of the user's providers, the on-device coordinator and
    // the router over every engine.
    std::unique_ptr<DirectRealtimeTranscriptionService> m_realtimeTranscription;
    std::unique_ptr<DictationLocalStreamingCoordinator> m_localStreaming;
    std::unique_ptr<DictationStreamingRouter> m_streamingRouter;
    // The global triggers: keys, the latest-transcript shortcut, an extra mouse button.
    WritingToolMenuCoordinator* m_writingTools = nullptr;
    std::unique_ptr<LatestTranscriptShortcutManager> m_latestTranscript;
    std::unique_ptr<GlobalShortcutManager> m_shortcuts;
    std::unique_ptr<MiddleClickManager> m_mouseShortcut;
    // QML and the windows it makes go before the services they show.
    QQmlApplicationEngine m_engine;
    std::unique_ptr<PanelNotificationPresenter> m_panelPresenter;
    std::unique_ptr<ConfettiWindowManager> m_confetti;
    std::unique_ptr<TranscriptionPasteFallbackPanelCoordinator> m_pasteFallback;
    std::unique_ptr<MiniRecorderWindowManager> m_miniRecorder;
    std::unique_ptr<MiniRecorderWindowModel> m_miniRecorderModel;
    // The meeting draft that the preview windows mirror, in the dictation's shared defaults.
    std::unique_ptr<SharedDictationStateStore> m_previewDraftStore;
    std::unique_ptr<StoreDeepLinkModeSource> m_storeModes;
    std::unique_ptr<DeepLinkDispatcher> m_deepLinks;
    // Meetings noticed from the microphone's use and the application in front, offered for recording.
    std::unique_ptr<BrowserURLService> m_browserURLs;
    std::unique_ptr<MicrophoneActivityMonitor> m_microphoneActivity;
    std::unique_ptr<MeetingDetectionController> m_meetingDetection;
    std::function<void(const QString&)> m_prewarm;
    QTimer m_trayRecheck;
    bool m_trayShown = false;
    // The main window's place, size and maximised state, kept for the next start.
    std::unique_ptr<MainWindowGeometry> m_mainWindowGeometry;
    bool m_handledInitialActivation = false;
    QPointer<DictationCommands> m_dictation;
    DeepLinkModeSource* m_modes = nullptr;
    std::function<void(const DeepLinkMode&)> m_setActiveMode;
    // The first run's flow and its steps, over the permissions, the pill, the recorder, the dictation and the
    // confetti.
    std::unique_ptr<OnboardingServices> m_onboarding;
    // The notices' offers of a language model: taken back once one is installed, its arrival told. Made on first use.
    std::unique_ptr<LanguageModelOfferFollower> m_languageModelOffers;
    LanguageModelOfferFollower& languageModelOffers();
    void buildOnboarding();
    void buildLinkSummaries();
    // `orvix --summarize [TEXT]`: the text's link, else the selection's; a failure is an error notice.
    void handleSummarizeArguments(const QStringList& arguments);
    QCoro::Task<void> summarizeSelectionReportingFailure();
    // The launch's recovery of interrupted dictations, while it runs; gone first, so its work stops before the
    // services it uses.
    std::unique_ptr<InterruptedDictationRecovery> m_interruptedDictations;
};

} // namespace orvix
