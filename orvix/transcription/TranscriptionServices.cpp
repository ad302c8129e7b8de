/*
 * Builds the transcription object graph and ties its parts together by reference. The cloud
 * clients share one provider session and key store, and are handed by pointer to the direct
 * transcription front. One on-device batch recogniser serves the main service as its local engine
 * and also stands behind the plain and source-separated streaming services. Uses of that
 * recogniser are reported to the idle unloader, which can later drop its models. Post-processing
 * goes through a thin forwarding layer that looks up its current target on each call.
 */
#include "transcription/TranscriptionServices.h"

#include "local/HeuristicSpeakerDiarizer.h"
#include "localstreaming/LocalStreamingTranscription.h"
#include "localstreaming/OnDeviceStreamingSpeakerLabeler.h"
#include "providers/LocalModelPaths.h"
#include "store/ModelContainer.h"

namespace orvix {

namespace {

// The streaming dictation refines with the assembly's batch recogniser, which outlives it, and labels speakers
// with the heuristic speaker separation. Its stop re-recognises nothing: the dictation recognises the whole
// recording on the device once the session has stopped, and that text replaces the streamed one
// (DictationOrchestrator::finishLiveStreaming), so a full batch of the session's audio at stop only made the
// user wait for a result thrown away.
OnDeviceStreamingTranscriptionService::Configuration streamingConfiguration(OnDeviceTranscriptionService& batch)
{
    OnDeviceStreamingTranscriptionService::Configuration configuration;
    // The aliasing constructor with an empty owner gives a pointer that is non-null but owns
    // nothing: its use count is 0 and releasing it never deletes the recogniser. The caller must
    // therefore keep the batch object alive for as long as the streaming service may use it.
    configuration.batchTranscriber
        = std::shared_ptr<LocalStreamingSegmentBatchTranscribing>(std::shared_ptr<void>(), &batch);
    configuration.finalizeWithFullBatch = false;
    // Each call builds a new labeler and engine, so the streaming services configured here share
    // the recogniser but not a labeler. The models directory is passed as a function, so it is not
    // looked up while the configuration is being built.
    configuration.speakerLabeler = std::make_shared<OnDeviceStreamingSpeakerLabeler>(
        std::make_shared<HeuristicDiarizationEngine>(), [] { return LocalModelPaths::ensureModelsDirectory(); });
    return configuration;
}

// OpenAI's service with its realtime socket; a blank address keeps OpenAI's own.
OpenAIService::Configuration openAIConfiguration(const QString& realtimeURL)
{
    OpenAIService::Configuration configuration;
    // An empty string becomes an empty QUrl and is passed on as such; unlike the base address, no
    // default is put in here.
    configuration.realtimeURL = QUrl(realtimeURL);
    return configuration;
}

} // namespace

QCoro::Task<LLMProcessingResult> PostProcessingLLM::processText(
    QString text, std::shared_ptr<ToolDefinition> tool, std::optional<LLMProcessingContext> context)
{
    // The target is picked once, when the call starts, so a later change of the current one does
    // not redirect a request already under way. The task is held in this coroutine's frame until
    // the await below completes.
    QCoro::Task<LLMProcessingResult> processing
        = current().processText(std::move(text), std::move(tool), std::move(context));
    co_return co_await std::move(processing);
}

QCoro::Task<LLMProcessingResult> PostProcessingLLM::processTranscriptTool(QString text,
    std::shared_ptr<ToolDefinition> tool, TranscriptPostProcessingSnapshot snapshot,
    std::optional<LLMProcessingContext> context, OutputConstraint constraint)
{
    // As above, the target is fixed at this point. The arguments were taken by value, so they can
    // be moved on without touching the caller's copies.
    QCoro::Task<LLMProcessingResult> processing = current().processTranscriptTool(
        std::move(text), std::move(tool), std::move(snapshot), std::move(context), std::move(constraint));
    co_return co_await std::move(processing);
}

// An empty base address selects OpenAI's default. Several members keep references, pointers or a
// captured this to their siblings, so the object has to stay at one address, and what they refer
// to must outlive their use of it.
TranscriptionServices::TranscriptionServices(const Platform& platform, APIKeyManaging& apiKeys,
    TranscriptPostProcessingLLMProcessing& router, DelayScheduler& scheduler,
    TranscriptionService::ErrorPanel showError, QString apiBaseURL, TranscriptionService::ServerAccess server,
    QString openAIBaseURL, QString openAIRealtimeURL)
    : openAI(openAIBaseURL.isEmpty() ? OpenAIService::defaultBaseURL() : openAIBaseURL,
        AIProvider::Configurable::openai, apiKeys, providerSession, openAIConfiguration(openAIRealtimeURL))
    , deepgram(providerSession, apiKeys)
    , elevenLabs(providerSession, apiKeys)
    , groq(apiKeys, providerSession)
    , directTranscription(apiKeys, {.openai = &openAI, .deepgram = &deepgram, .elevenlabs = &elevenLabs, .groq = &groq})
    , batchRecognizer(platform.speechEngines, std::make_shared<LocalTranscriptTextProcessor>(),
          [] { return LocalModelPaths::ensureModelsDirectory(); })
    , streaming(streamingConfiguration(batchRecognizer))
    , sourceSeparatedStreaming(SourceSeparatedLocalStreamingTranscriptionService::makeMicrophoneService(
                                   streamingConfiguration(batchRecognizer)),
          SourceSeparatedLocalStreamingTranscriptionService::makeSystemService(streamingConfiguration(batchRecognizer),
              std::make_shared<HeuristicDiarizationEngine>(), [] { return LocalModelPaths::ensureModelsDirectory(); }))
    , vocabulary(platform.modelContainer.get().mainContext())
    , postProcessingModel(router)
    , postProcessing(postProcessingModel, platform.settings)
    , service(TranscriptionService::Collaborators{
          .settings = platform.settings,
          .context = platform.modelContainer.get().mainContext(),
          .vocabulary = vocabulary,
          .directTranscription = directTranscription,
          .postProcessing = postProcessing,
          .localEngine = batchRecognizer,
          .localModels = platform.localModels,
          .batchPrewarm = [this](LocalTranscriptionModelId model) { return batchRecognizer.prewarm(model); },
          .streamingPrewarm = [this](LocalTranscriptionModelId model) { return streaming.prewarm(model); },
          .showError = std::move(showError),
          .apiBaseURL = std::move(apiBaseURL),
          .server = std::move(server),
      })
    , idleUnload({.settings = platform.settings,
          .scheduler = scheduler,
          .hasLoadedModels = [this] { return !batchRecognizer.loadedModels().isEmpty(); },
          .isInUse = [this] { return batchRecognizer.isInUse(); },
          .unload =
              [this] {
                  // The models go first, then the service is told, so its notion of what is warm
                  // is reset after the unload rather than before it.
                  batchRecognizer.unloadModels();
                  service.forgetLocalModelWarmth();
              }})
{
    // Set in the constructor body, when every member already exists, because the observer reaches
    // the idle unloader through this.
    batchRecognizer.setUseObserver([this] { idleUnload.noteUse(); });
}

// The body runs before any member is destroyed, so the observer is detached while both the
// recogniser and the idle unloader are still whole.
TranscriptionServices::~TranscriptionServices()
{
    // A recognition that ends while the members go finds no unload to tell.
    batchRecognizer.setUseObserver({});
}

} // namespace orvix
