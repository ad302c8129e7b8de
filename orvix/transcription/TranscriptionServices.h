#pragma once

#include "DeepgramService.h"
#include "DirectTranscriptionService.h"
#include "ElevenLabsService.h"
#include "GroqServices.h"
#include "OpenAIService.h"
#include "SharedInstance.h"
#include "local/FluidAudioTranscriptionService.h"
#include "shell/Platform.h"
#include "transcription/TranscriptionService.h"
#include "transcription/VocabularyService.h"

#include <QNetworkAccessManager>

namespace orvix {

class APIKeyManaging;

// The language model of post-processing until the routing service joins the application: every tool fails
// with a text that says so, which the transcript keeps as its processing error beside the recognised text.
class UnavailablePostProcessingLLM : public TranscriptPostProcessingLLMProcessing {
public:
    QCoro::Task<LLMProcessingResult> processText(
        QString, std::shared_ptr<ToolDefinition>, std::optional<LLMProcessingContext>) override;
    QCoro::Task<LLMProcessingResult> processTranscriptTool(QString, std::shared_ptr<ToolDefinition>,
        TranscriptPostProcessingSnapshot, std::optional<LLMProcessingContext>, OutputConstraint) override;
};

// The transcription's assembly, built after the dictation's: the providers the user's keys reach (one
// DirectTranscriptionService, which is DirectTranscriptionService::shared() while it lives), the on-device
// recogniser and the service that routes each recording, in start-up order.
struct TranscriptionServices {
    TranscriptionServices(const Platform& platform, APIKeyManaging& apiKeys, TranscriptionService::ErrorPanel showError,
        QString apiBaseURL);
    TranscriptionServices(const TranscriptionServices&) = delete;
    TranscriptionServices& operator=(const TranscriptionServices&) = delete;

    QNetworkAccessManager providerSession;
    OpenAIService openAI;
    DeepgramService deepgram;
    ElevenLabsService elevenLabs;
    GroqTranscriptionService groq;
    DirectTranscriptionService directTranscription;
    SharedInstance<DirectTranscriptionService>::Scope sharedDirectTranscription{directTranscription};
    FluidAudioTranscriptionService batchRecognizer;
    VocabularyService vocabulary;
    UnavailablePostProcessingLLM postProcessingModel;
    TranscriptPostProcessingService postProcessing;
    TranscriptionService service;
};

} // namespace orvix
