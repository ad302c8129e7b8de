#pragma once

#include "SharedInstance.h"
#include "local/OnDeviceTranscriptionService.h"
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"
#include "localstreaming/SourceSeparatedLocalStreamingTranscriptionService.h"
#include "providers/GroqServices.h"
#include "providers/OpenAIService.h"
#include "shell/Platform.h"
#include "speechtotext/DeepgramService.h"
#include "speechtotext/DirectTranscriptionService.h"
#include "speechtotext/ElevenLabsService.h"
#include "transcription/LocalModelIdleUnload.h"
#include "transcription/TranscriptionService.h"
#include "transcription/VocabularyService.h"

#include <QNetworkAccessManager>

namespace orvix {

class APIKeyManaging;

// The language model of post-processing: the application's router, or a processor installed in its place
// (the end-to-end tests rewrite through one that answers at once).
class PostProcessingLLM : public TranscriptPostProcessingLLMProcessing {
public:
    explicit PostProcessingLLM(TranscriptPostProcessingLLMProcessing& router) : m_router(router) { }
    // `processor` must outlive its installation; nullptr gives the router back.
    void install(TranscriptPostProcessingLLMProcessing* processor) { m_processor = processor; }

    QCoro::Task<LLMProcessingResult> processText(
        QString text, std::shared_ptr<ToolDefinition> tool, std::optional<LLMProcessingContext> context) override;
    QCoro::Task<LLMProcessingResult> processTranscriptTool(QString text, std::shared_ptr<ToolDefinition> tool,
        TranscriptPostProcessingSnapshot snapshot, std::optional<LLMProcessingContext> context,
        OutputConstraint constraint) override;

private:
    TranscriptPostProcessingLLMProcessing& current() { return m_processor ? *m_processor : m_router; }

    TranscriptPostProcessingLLMProcessing& m_router;
    TranscriptPostProcessingLLMProcessing* m_processor = nullptr;
};

// The transcription's assembly, built after the dictation's: the providers the user's keys reach (one
// DirectTranscriptionService, which is DirectTranscriptionService::shared() while it lives), the on-device
// recogniser, the on-device streaming dictation over it (OnDeviceStreamingTranscriptionService::shared()) and its
// source-separated form for dictations with speaker labels, the post-processing of finished transcripts over the given
// language model (the application's routing service), the service that routes each recording, and the idle unload of
// the recogniser's models (timed by `scheduler`), in start-up order. A blank `openAIBaseURL` is OpenAI's own address,
// a blank `openAIRealtimeURL` OpenAI's own realtime socket.
struct TranscriptionServices {
    TranscriptionServices(const Platform& platform, APIKeyManaging& apiKeys,
        TranscriptPostProcessingLLMProcessing& router, DelayScheduler& scheduler,
        TranscriptionService::ErrorPanel showError, QString apiBaseURL, TranscriptionService::ServerAccess server = {},
        QString openAIBaseURL = {}, QString openAIRealtimeURL = {});
    ~TranscriptionServices();
    TranscriptionServices(const TranscriptionServices&) = delete;
    TranscriptionServices& operator=(const TranscriptionServices&) = delete;

    QNetworkAccessManager providerSession;
    OpenAIService openAI;
    DeepgramService deepgram;
    ElevenLabsService elevenLabs;
    GroqTranscriptionService groq;
    DirectTranscriptionService directTranscription;
    SharedInstance<DirectTranscriptionService>::Scope sharedDirectTranscription{directTranscription};
    OnDeviceTranscriptionService batchRecognizer;
    OnDeviceStreamingTranscriptionService streaming;
    SharedInstance<OnDeviceStreamingTranscriptionService>::Scope sharedStreaming{streaming};
    SourceSeparatedLocalStreamingTranscriptionService sourceSeparatedStreaming;
    VocabularyService vocabulary;
    PostProcessingLLM postProcessingModel;
    TranscriptPostProcessingService postProcessing;
    TranscriptionService service;
    LocalModelIdleUnload idleUnload;
};

} // namespace orvix
