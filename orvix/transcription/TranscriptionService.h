#pragma once

#include "ActionRequest.h"
#include "AsyncSemaphore.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsActionResult.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse.h"
#include "account/APIErrorRecovery.h"
#include "backend/GithubComAudioTranscriptionBackendInternalModelsWord.h"
#include "local/LocalTranscriptionRoute.h"
#include "logging/AppLogger.h"
#include "providers/AIProvider.h"
#include "providers/LocalTranscriptionModelId.h"
#include "providers/ModelConfig.h"
#include "routing/TranscriptPostProcessingService.h"
#include "speechtotext/DirectTranscription.h"
#include "transcription/TranscriptionContext.h"
#include "transcription/TranscriptionError.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class AudioRecording;
class DirectTranscriptionService;
class OrvixAPIClientAPI;
class OnDeviceSpeechModelManager;
struct MeetingTypeDefinition;
class Settings;
class ToolDefinition;
class Transcript;
class TranscriptionMode;
class VocabularyService;
namespace store {
class ModelContext;
}

// Who hears the states of one job: only the caller's progress handler, or also the service's published
// state and job table.
enum class TranscriptionStateScope : quint8 { caller = 0, service = 1 };

// A recording's audio file as the remote routes see it.
struct FinalizedAudioValidation {
    enum class Kind { missing, unreadable, valid };
    Kind kind = Kind::missing;
    double duration = 0; // seconds, when valid
    bool operator==(const FinalizedAudioValidation&) const = default;
};

enum class LocalModelRuntimePhase { streamingStartup, streamingPrewarm, batchPrewarm };
QString localModelRuntimePhaseName(LocalModelRuntimePhase phase);

struct LocalModelRuntimePreparation {
    QUuid id;
    LocalTranscriptionModelId modelId;
    LocalModelRuntimePhase phase = LocalModelRuntimePhase::streamingStartup;
    QDateTime startedAt;
    QString reason;
    bool operator==(const LocalModelRuntimePreparation&) const = default;
};

// A speaker label's number: the whole label when it is a decimal integer, else its last "_"-separated
// piece when that is one ("SPEAKER_00" is 0); nothing otherwise.
std::optional<qint64> transcriptSpeakerNumber(const QString& label);

// The outcome of every post-processing tool of one transcript, server and client together, until it is
// committed onto the transcript.
struct TranscriptionPostProcessingState {
    std::optional<QString> processedText;
    std::optional<QString> prompt;
    std::shared_ptr<ToolDefinition> metadataToolDefinition;
    std::optional<ModelConfig> metadataModelConfig;
    std::shared_ptr<ToolDefinition> writingToolDefinition;
    std::optional<ModelConfig> writingModelConfig;
    QString writingInputText;
    std::optional<LLMProcessingResult> lastLLMResult;
    qint64 llmDurationMsTotal = 0;
    std::optional<QString> fallbackModelId;
};

// The six fields of one backend action result that matching reads, whether it came with a synchronous answer
// or with a finished job.
struct ActionResultData {
    QString model;
    QString prompt;
    std::optional<QString> content = {};
    bool success = false;
    std::optional<QString> toolId = {};
    std::optional<QString> toolKind = {};
    bool operator==(const ActionResultData&) const = default;
    static ActionResultData from(const GithubComAudioTranscriptionBackendInternalModelsActionResult& result);
};

// A finished backend job's transcript, without its words and speakers.
struct TranscriptResponse {
    QString text;
    std::optional<double> confidence = {};
    std::optional<double> durationSeconds = {};
    std::optional<qint64> wordCount = {};
    std::optional<QString> language = {};
    bool operator==(const TranscriptResponse&) const = default;
};

// A backend job as the route reads it once it has ended.
struct TranscriptionAPIJob {
    QString id;
    QString status;
    std::optional<qint64> progress = {};
    std::optional<TranscriptResponse> transcript = {};
    std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsWord>> words = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript> diarizedTranscript = {};
    std::optional<QList<ActionResultData>> actionResults = {};
    std::optional<QString> error = {};
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> completedAt = {};
    std::optional<qint64> transcriptionDurationMs = {};
    std::optional<qint64> llmDurationMs = {};
};

// What the backend's action results decide: the text of the last text-transforming action, the tools and
// models the work is attributed to, and the title and speaker names to apply.
struct ServerActionResolution {
    std::optional<QString> processedText = {};
    std::optional<QString> prompt = {};
    std::shared_ptr<ToolDefinition> metadataToolDefinition = {};
    std::optional<ModelConfig> metadataModelConfig = {};
    std::shared_ptr<ToolDefinition> writingToolDefinition = {};
    std::optional<ModelConfig> writingModelConfig = {};
    std::optional<QString> fallbackModelId = {};
    std::optional<QString> generatedTitle = {};
    std::optional<QString> speakerAssignmentsRawResponse = {};
    std::optional<double> speakerAssignmentsConfidenceThreshold = {};
};

// Idle, or the preparation of an on-device model the recorder windows show.
using LocalModelRuntimeState = std::optional<LocalModelRuntimePreparation>;

// Where the recordings of one speech model go: the route of its access type, the on-device model when the
// route runs on this computer (the English model when it stands in for a missing backend), or nowhere.
struct TranscriptionRouteChoice {
    enum class Route { onDevice, direct, server, unavailable };
    Route route = Route::unavailable;
    std::optional<LocalTranscriptionModelId> localModel = {};
    // The on-device model serves a server-mediated model because no backend is configured.
    bool backendFallback = false;
    // The on-device model serves the chosen one, which does not recognise the language asked for.
    bool languageStandIn = false;
    bool operator==(const TranscriptionRouteChoice&) const = default;
};

// Turns a finished recording into a transcript: checks the audio, picks the route by the access type of the
// mode's speech model (on this computer, a provider with the user's key, or the backend), passes the user's
// vocabulary, stores words and speakers, runs the mode's post-processing tools on the client and keeps the
// transcript's status and the published job state current. It also warms the on-device models ahead of use.
// Lives on the main thread.
class TranscriptionService : public QObject, public Transcriber {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using ModelPrewarm = std::function<QCoro::Task<void>(LocalTranscriptionModelId)>;
    using ToolList = QList<std::shared_ptr<ToolDefinition>>;
    using ErrorPanel = LocalTranscriptionRoute::ErrorPanel;
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // What the backend routes need of the session, the error recovery and the language-model routing.
    struct ServerAccess {
        OrvixAPIClientAPI* backend = nullptr;
        std::function<bool()> hasValidToken;
        std::function<QCoro::Task<bool>()> ensureValidToken;
        std::function<std::exception_ptr()> lastTokenError;
        std::function<RecoveryAction(const APIErrorInfo&)> determineRecoveryAction;
        std::function<QCoro::Task<bool>(RecoveryAction, QString)> attemptRecovery;
        std::function<void(const QString&)> completeRequest;
        std::function<QCoro::Task<std::optional<ModelConfig>>(ModelConfig, std::optional<qint64>)>
            preferredStructuredServerModelConfig;
        // The job poll's pauses; a test moves its clock instead of waiting.
        Sleep sleep;
    };

    // How one server-side tool travels: its model, the answer's form, or back to the client.
    struct ServerActionRequestConfiguration {
        ModelConfig modelConfig;
        std::optional<GithubComAudioTranscriptionBackendInternalModelsResponseFormat> responseFormat;
        bool shouldDeferToClient = false;
    };
    // The actions sent with a backend transcription, the tools and models behind them, and the tools that
    // run on the client after all.
    struct ServerActionPlan {
        QList<ActionRequest> actionRequests;
        ToolList serverTools;
        QList<ModelConfig> actionModelConfigs;
        ToolList deferredTools;
    };

    struct Collaborators {
        Settings& settings;
        // The store's main context: the vocabulary, the transcripts' saves and the writing-tool records.
        store::ModelContext& context;
        VocabularyService& vocabulary;
        DirectTranscriptionService& directTranscription;
        TranscriptPostProcessingService& postProcessing;
        // The on-device recogniser of finished recordings, its models and their warm-ups.
        LocalBatchTranscribing& localEngine;
        OnDeviceSpeechModelManager& localModels;
        ModelPrewarm batchPrewarm;
        // Empty while there is no on-device streaming engine: the streaming step then counts as done.
        ModelPrewarm streamingPrewarm;
        ErrorPanel showError;
        // Empty: no backend is configured.
        QString apiBaseURL;
        Clock clock = &QDateTime::currentDateTimeUtc;
        OnDeviceHardware hardware = OnDeviceHardware::current();
        // The backend routes' collaborators; without a backend client they fail before sending.
        ServerAccess server = {};
    };

    // The files a direct upload sends: the recording's own, or a compressed copy to delete afterwards.
    struct PreparedDirectAudioInput {
        QString audioPath;
        std::optional<QString> cleanupPath;
        bool operator==(const PreparedDirectAudioInput&) const = default;
    };

    static constexpr double localPrewarmInterval = 300;
    static constexpr double minimumRemoteUploadDuration = 1.0;
    static constexpr qint64 directUploadCompressionThreshold = 25LL * 1024 * 1024;

    explicit TranscriptionService(Collaborators collaborators, QObject* parent = nullptr);
    ~TranscriptionService() override;

    // Transcriber.
    TranscriberState state() const override { return m_state; }
    void setState(TranscriberState state) override;
    Result transcribeAudio(Recording recording, Mode mode, std::optional<TranscriptionContext> context) override;
    Result retranscribeAudio(Recording recording, Mode mode) override;
    Result transcribeDictationAudio(Recording recording, Mode mode, std::optional<TranscriptionContext> context,
        ProgressHandler progressHandler) override;
    Result transcribeBackgroundAudio(Recording recording, Mode mode, std::optional<TranscriptionContext> context,
        ProgressHandler progressHandler) override;
    Result retranscribeBackgroundAudio(Recording recording, Mode mode, ProgressHandler progressHandler) override;
    Result transcribeAudio(Recording recording, Mode mode, std::optional<TranscriptionContext> context,
        ProgressHandler progressHandler) override;
    Result retranscribeAudio(Recording recording, Mode mode, ProgressHandler progressHandler) override;

    // The two entries: file transcription and re-transcription call them with the service scope.
    QCoro::Task<std::shared_ptr<Transcript>> performTranscription(Recording recording, Mode mode,
        std::optional<TranscriptionContext> context, ProgressHandler progressHandler, TranscriptionStateScope scope);
    QCoro::Task<std::shared_ptr<Transcript>> performRetranscription(
        Recording recording, Mode mode, ProgressHandler progressHandler, TranscriptionStateScope scope);
    // While set, a transcription of this recording runs none of its mode's tools (the mode keeps them): a link's
    // audio is transcribed under the summarizer mode, whose summary is streamed afterwards.
    void setPostProcessingSkipped(const QUuid& recordingId, bool skipped);

    // The published job state.
    const QHash<QUuid, TranscriberState>& activeJobs() const { return m_activeJobs; }
    // What the language model does now for this transcript ("Naming speakers…"); empty outside its stage. Kept
    // for the caller's jobs too (a streamed dictation or meeting), which enter no job table, as their rows show it.
    QString processingActivity(const QUuid& transcriptId) const { return m_processingActivities.value(transcriptId); }
    std::optional<QUuid> lastUpdatedJobId() const { return m_lastUpdatedJobId; }

    // The audio check of the remote routes.
    FinalizedAudioValidation finalizedAudioValidation(const AudioRecording& recording) const;
    // The duration in seconds; throws TranscriptionError::invalidConfiguration.
    double validateFinalizedAudioForRemoteUpload(const AudioRecording& recording) const;
    // Saves the transcript's context when it has changes; a failure is logged, never thrown.
    void persistTranscriptStateIfNeeded(Transcript& transcript, const QString& logContext) const;

    // Shared route operations.
    void applyContext(const std::optional<TranscriptionContext>& context, Transcript& transcript) const;
    void applyMeetingContext(const TranscriptionMode& mode, const std::optional<TranscriptionContext>& context,
        Transcript& transcript) const;
    MeetingTypeDefinition resolveMeetingType(
        const Transcript& transcript, const std::optional<TranscriptionContext>& context) const;
    ToolList resolvedToolDefinitions(const TranscriptionMode& mode, const Transcript& transcript,
        const std::optional<TranscriptionContext>& context) const;
    static QString effectiveModelId(const QString& providerId, const QString& modelId, bool enableDiarization);
    // Names on the transcript the on-device model that recognises it, which is not always the mode's (a
    // stand-in for the language or for a missing backend, the model an old stored id stands for), and the
    // language when one is given: the request's until the recognition says which it used or heard.
    static void nameOnDeviceRecognition(
        Transcript& transcript, LocalTranscriptionModelId model, const std::optional<QString>& language);
    std::pair<ToolList, ToolList> splitToolDefinitionsByProcessingSide(const ToolList& tools) const;
    // For the dictation: whether a finished dictation gets an on-device diarized replacement, and the
    // context with the application's name filled in from its identifier.
    bool usesOnDeviceDiarization(const std::shared_ptr<TranscriptionMode>& mode) const override;
    std::optional<TranscriptionContext> contextResolvingApplicationName(
        std::optional<TranscriptionContext> context) const override;

    // The diagnostics of a recording's last failed direct attempt in the caller scope, handed out once.
    QMap<QString, QString> takeDirectFailureDiagnostics(const QUuid& recordingId) override;
    void storeDirectFailureDiagnostics(const QMap<QString, QString>& diagnostics, const QUuid& recordingId);
    void clearDirectFailureDiagnostics(const QUuid& recordingId);
    const QHash<QUuid, QMap<QString, QString>>& directFailureDiagnostics() const { return m_directDiagnostics; }

    // Audio preparation for a direct upload; never fails (a failed compression sends the original).
    QCoro::Task<PreparedDirectAudioInput> prepareAudioForDirectTranscription(
        QString audioPath, AIProvider::Configurable provider);
    // A new AAC file in the given folder (else the temporary folder); throws
    // TranscriptionError::invalidConfiguration.
    static QCoro::Task<QString> transcodeAudioToM4A(QString sourcePath, QString outputFolder = {});
    static std::optional<qint64> fileSizeInBytes(const QString& path);
    static void cleanUp(const PreparedDirectAudioInput& input);

    // Finalization of a client-side recognition: words, speakers, client tools, then the commit.
    QCoro::Task<void> finalizeTranscription(DirectTranscriptionResult result, std::shared_ptr<Transcript> transcript,
        std::shared_ptr<TranscriptionMode> mode, std::optional<TranscriptionContext> context, ToolList toolDefinitions,
        QString logPrefix, std::optional<TranscriberStatus> status, ProgressHandler progressHandler,
        TranscriptionStateScope scope);
    QCoro::Task<void> applyClientPostProcessing(TranscriptionPostProcessingState& state,
        std::shared_ptr<Transcript> transcript, QString baseText, ToolList clientTools, bool diarizationEnabled,
        std::optional<TranscriptionContext> context, std::optional<TranscriberStatus> status,
        ProgressHandler progressHandler, TranscriptionStateScope scope);
    LLMProcessingContext makeLLMProcessingContext(const Transcript& transcript, bool diarizationEnabled,
        const std::optional<TranscriptionContext>& context) const;
    void applyPostProcessingState(const TranscriptionPostProcessingState& state, const QString& baseText,
        Transcript& transcript, const std::optional<TranscriptionContext>& context);
    // The provider segments' speakers and segments, replacing the transcript's.
    void applyProviderSpeakerSegments(
        const QList<DirectSpeakerSegment>& segments, Transcript& transcript, const QString& routeLabel) const;
    // The microphone and system stems of a meeting recording, when both exist.
    std::optional<LocalTranscriptionRoute::MeetingStems> meetingStemURLs(const AudioRecording& recording) const;

    // The one route decision: the transcription and the warm-ups both follow it. `language` is the mode's
    // effective language (the settings' when none is given); an on-device model that does not recognise it gives
    // way to an installed one that does.
    TranscriptionRouteChoice routeChoice(
        const ModelConfig& speechModel, const std::optional<QString>& language = std::nullopt) const;
    // The on-device model that serves a server-mediated model when there is no backend: none when no on-device
    // model is installed.
    std::optional<LocalTranscriptionModelId> backendStandInModel(const QString& language) const;
    // The language of the settings: a fixed code, or "auto".
    QString settingsLanguage() const;
    // The on-device model the default speech model runs on before any stand-in for a language (for a
    // server-mediated model without a backend, the one English speech gets), none when speech leaves this
    // computer: the settings' language picker says what it recognises.
    std::optional<LocalTranscriptionModelId> chosenOnDeviceModel() const;
    // The same for any speech model (a summary's own, say): the pickers show it.
    std::optional<LocalTranscriptionModelId> onDeviceModelFor(const ModelConfig& config) const;
    // An installed multilingual model that recognises the language, the defaults first.
    std::optional<LocalTranscriptionModelId> multilingualStandIn(const QString& language) const;
    // The mode's on-device model does not recognise its language and no installed model does: what the user
    // is told before the dictation records, and the multilingual default offered when this computer runs it.
    std::optional<UnrecognisedLanguage> unrecognisedLanguage(const Mode& mode) const override;

    // A dictation recognised on this computer while it is recorded, so that its end leaves only the last
    // moments to decode: begun when the mode's route runs on the device in batch, without speakers and with
    // the microphone alone, and its model is loaded; none otherwise. Handed over with the recording's file
    // once it is saved; the local route then adopts its result when it heard exactly the file's samples.
    std::shared_ptr<EarlyOnDeviceRecognition> beginEarlyLocalRecognition(
        const std::shared_ptr<TranscriptionMode>& mode);
    void attachEarlyLocalRecognition(const QString& audioPath, std::shared_ptr<EarlyOnDeviceRecognition> recognition);
    // What the on-device engine is told for a mode: its language (or detection among the desktop's languages)
    // and the Vocabulary's enabled words, for the recording and for its early recognition alike.
    OnDeviceRecognitionOptions onDeviceRecognitionOptions(const TranscriptionMode& mode) const;

    // On-device warm-ups.
    void prewarmLocalModelIfNeeded(const std::shared_ptr<TranscriptionMode>& mode, const QString& reason) override;
    void prewarmLocalBatchModelIfNeeded(const std::shared_ptr<TranscriptionMode>& mode, const QString& reason);
    // The recogniser's models left memory: the next warm-up loads them again, however recently they were warmed.
    void forgetLocalModelWarmth();
    std::optional<LocalTranscriptionModelId> localModelIdForPrewarm(
        const std::shared_ptr<TranscriptionMode>& preferredMode) const;
    QUuid beginLocalModelRuntimePreparation(
        LocalTranscriptionModelId modelId, LocalModelRuntimePhase phase, const QString& reason);
    void updateLocalModelRuntimePreparation(const QUuid& id, LocalModelRuntimePhase phase);
    void finishLocalModelRuntimePreparation(const QUuid& id);
    void failLocalModelRuntimePreparation(const QUuid& id, const QString& message);
    LocalModelRuntimeState localModelRuntimeState() const { return m_runtimeState; }
    bool isLocalPrewarmRunning() const { return m_localPrewarmRunning; }
    bool isLocalBatchPrewarmRunning() const { return m_localBatchPrewarmRunning; }

    AsyncSemaphore& localTranscriptionLimiter() { return m_limiter; }

    // A dictation streamed on the device: the whole file recognised again by the batch engine (the result
    // carries the file-batch flag, the time counts the wait for the engine), and the saving of the final
    // result, announced and ended through the progress handler only.
    static inline const QString fileBatchFlag = QStringLiteral("localStreamingFinalizationUsedFileBatch");
    QCoro::Task<std::pair<DirectTranscriptionResult, qint64>> localBatchFinalizationResultForStreaming(
        Recording recording, Mode mode);
    QCoro::Task<std::shared_ptr<Transcript>> finalizeAuthoritativeStreamingTranscript(Recording recording, Mode mode,
        DirectTranscriptionResult result, std::optional<TranscriptionContext> context, qint64 transcriptionDurationMs,
        ProgressHandler progressHandler);
    // Recognises the recording again with speakers and puts the result in place of the streamed one, showing
    // nothing; never fails. A transcript changed since the call started (an edit) is left as it is.
    QCoro::Task<void> performSilentLocalBatchDiarizedReplacement(std::shared_ptr<Transcript> transcript,
        Recording recording, Mode mode, LocalTranscriptionModelId modelId,
        std::optional<TranscriptionContext> context) override;

    // The backend routes.
    static constexpr qint64 synchronousUploadLimit = 20LL * 1024 * 1024;
    static constexpr std::chrono::seconds jobMonitoringLimit{300};
    static qint64 estimatedTranscriptTokens(double duration, bool speakerLabels);
    QCoro::Task<ServerActionRequestConfiguration> serverActionRequestConfiguration(
        std::shared_ptr<ToolDefinition> tool, qint64 estimatedTranscriptTokens);
    QCoro::Task<ServerActionPlan> buildServerActionRequests(
        ToolList serverCandidates, std::optional<TranscriptionContext> context, qint64 estimatedTranscriptTokens);
    // Throws TranscriptionError::apiError when no session token can be had.
    QCoro::Task<void> ensureServerAuthentication();
    TranscriptionError authenticationFailureError(std::exception_ptr lastError) const;
    // Runs `operation`, and once more after the session was repaired when the backend refused it for its
    // credentials.
    template <class T>
    QCoro::Task<T> performRecoverableServerRequest(
        QString operationDescription, std::function<QCoro::Task<T>()> operation);
    static ServerActionResolution resolveServerActionResults(const std::optional<QList<ActionResultData>>& results,
        const ToolList& toolDefinitions, const QList<ModelConfig>& modelConfigs);
    void applyServerActionMetadata(const ServerActionResolution& resolution, Transcript& transcript) const;
    void applyServerDiarizationData(bool enableDiarization, Transcript& transcript,
        const std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsWord>>& words,
        const std::optional<GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript>& diarizedTranscript)
        const;
    static TranscriptionAPIJob makeTranscriptionAPIJob(
        const GithubComAudioTranscriptionBackendInternalModelsJobResponse& job, const QDateTime& now);

signals:
    void stateChanged();
    void activeJobsChanged();
    // A transcript's processingActivity changed.
    void processingActivityChanged();
    void directFailureDiagnosticsChanged();
    void localModelRuntimeStateChanged();
    void localPrewarmChanged();

private:
    struct RouteRequest {
        Recording recording;
        Mode mode;
        bool isRetranscription = false;
        std::shared_ptr<Transcript> existingTranscription;
        std::optional<TranscriptionContext> context;
        ProgressHandler progressHandler;
        TranscriptionStateScope scope = TranscriptionStateScope::service;
        // The on-device model the no-backend fallback chose in place of the mode's.
        std::optional<LocalTranscriptionModelId> localModelOverride;
        std::shared_ptr<EarlyOnDeviceRecognition> early = nullptr;
        // When the route took the request: a transcript is dated by its recording, so a route whose answer says
        // nothing of how long it took counts from here.
        QDateTime startedAt = {};
    };

    void setupAPIConfiguration();
    QCoro::Task<std::shared_ptr<Transcript>> routeTranscriptionRequest(RouteRequest request);
    // The route's task; throws the no-backend failure before any route starts.
    QCoro::Task<std::shared_ptr<Transcript>> startRoute(TranscriptionRouteChoice choice, RouteRequest request);
    QCoro::Task<std::shared_ptr<Transcript>> transcribeLocally(RouteRequest request);
    QCoro::Task<std::shared_ptr<Transcript>> transcribeDirectly(RouteRequest request);
    QCoro::Task<std::shared_ptr<Transcript>> transcribeViaServer(RouteRequest request);
    QCoro::Task<std::shared_ptr<Transcript>> transcribeViaSyncAPI(
        RouteRequest request, std::shared_ptr<Transcript> transcript, TranscriberStatus status);
    QCoro::Task<std::shared_ptr<Transcript>> transcribeViaJob(
        RouteRequest request, std::shared_ptr<Transcript> transcript, TranscriberStatus status);
    QCoro::Task<TranscriptionAPIJob> monitorJobProgress(QString jobId, std::shared_ptr<Transcript> transcript,
        QString audioFilePath, bool isRetranscription, qint64 version, ProgressHandler progressHandler,
        TranscriptionStateScope scope);
    // Server text on the transcript, action results, client tools and the commit; shared by both ways.
    QCoro::Task<void> completeServerTranscript(RouteRequest& request, Transcript& transcript,
        std::shared_ptr<Transcript> shared, const QString& text,
        const std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsWord>>& words,
        const std::optional<GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript>& diarized,
        const std::optional<QList<ActionResultData>>& actionResults, std::optional<qint64> llmDurationMs,
        const ServerActionPlan& plan, const ToolList& clientTools, std::optional<TranscriberStatus> status);
    // The mode's tools split between the backend's actions and the client, deferred ones on the client's side.
    QCoro::Task<std::pair<ServerActionPlan, ToolList>> planServerTools(
        ToolList tools, std::optional<TranscriptionContext> context, double duration, bool identifySpeakers);
    QCoro::Task<void> completeSyncResponse(RouteRequest& request, std::shared_ptr<Transcript> transcript,
        const GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse& response,
        const ServerActionPlan& plan, const ToolList& clientTools, TranscriberStatus status);
    OrvixAPIClientAPI& backendClient() const;
    // The batch engine's recognition in its turn behind the other on-device jobs, told what the mode's recordings
    // are told (`onDeviceRecognitionOptions`).
    QCoro::Task<DirectTranscriptionResult> recognizeInTurn(QString path,
        std::optional<LocalTranscriptionRoute::MeetingStems> stems, LocalTranscriptionModelId model, bool diarize,
        OnDeviceRecognitionOptions options);
    QCoro::Task<void> sleepFor(std::chrono::milliseconds duration);
    std::shared_ptr<Transcript> transcriptFor(const RouteRequest& request) const;
    TranscriberStatus statusFor(const Transcript& transcript, bool isRetranscription) const;
    TranscriberState firstState(const Transcript& transcript, bool isRetranscription) const;
    void announceJobState(const TranscriberState& state, const Transcript& transcript,
        const ProgressHandler& progressHandler, TranscriptionStateScope scope);
    void finishJob(const Transcript& transcript, const TranscriberState& finalState,
        const ProgressHandler& progressHandler, TranscriptionStateScope scope);
    void recordWritingToolInvocationIfNeeded(const Transcript& transcript,
        const TranscriptionPostProcessingState& state, const std::optional<TranscriptionContext>& context);
    bool isWarm(const QHash<LocalTranscriptionModelId, QDateTime>& dates, LocalTranscriptionModelId model) const;
    void refreshLocalModelRuntimeState();
    std::optional<LocalModelRuntimePreparation> takeLocalModelRuntimePreparation(const QUuid& id);
    QCoro::Task<void> runLocalPrewarm(LocalTranscriptionModelId model, bool streams, QString reason, QUuid preparation);
    QCoro::Task<void> runLocalBatchPrewarm(LocalTranscriptionModelId model, QString reason, QUuid preparation);

    // Expires when the service is destroyed. Each coroutine of the service copies it before its first wait and
    // checks it after each: one that resumes after the service is gone (the application or a test quitting while
    // a recognition, an upload or a tool was under way) stops there with a CancellationError, touching nothing of
    // the service, so that whoever awaits it learns that it was cancelled.
    using Lifetime = std::weak_ptr<const int>;
    static void stopIfGone(const Lifetime& lifetime);

    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
    Collaborators m_collaborators;
    AppLogger m_logger{QStringLiteral("TranscriptionService")};
    QSet<QUuid> m_postProcessingSkipped;
    QHash<LocalTranscriptionModelId, QDateTime> m_lastStreamingPrewarmAt;
    QHash<LocalTranscriptionModelId, QDateTime> m_lastBatchPrewarmAt;
    bool m_localPrewarmRunning = false;
    bool m_localBatchPrewarmRunning = false;
    QHash<QUuid, LocalModelRuntimePreparation> m_preparations;
    QList<QUuid> m_preparationOrder; // oldest first
    TranscriberState m_state = TranscriberState::ready();
    LocalModelRuntimeState m_runtimeState;
    AsyncSemaphore m_limiter{1};
    LocalTranscriptionRoute m_localRoute;
    QHash<QUuid, TranscriberState> m_activeJobs;
    QHash<QUuid, QString> m_processingActivities;
    void setProcessingActivity(const QUuid& transcriptId, const QString& activity);
    QList<QUuid> m_jobOrder; // the job table's order, oldest first
    std::optional<QUuid> m_lastUpdatedJobId;
    QHash<QUuid, QMap<QString, QString>> m_directDiagnostics;
    // By the saved file's path, until its transcription starts.
    QHash<QString, std::shared_ptr<EarlyOnDeviceRecognition>> m_earlyRecognitions;
};

} // namespace orvix
