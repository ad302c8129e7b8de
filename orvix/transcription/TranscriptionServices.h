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

// The transcription's assembly, built after the dictation's: the providers the user's keys reach (one
// DirectTranscriptionService, which is DirectTranscriptionService::shared() while it lives), the on-device
// recogniser, the post-processing of finished transcripts over the given language model (the application's
// routing service) and the service that routes each recording, in start-up order.
struct TranscriptionServices {
    TranscriptionServices(const Platform& platform, APIKeyManaging& apiKeys,
        TranscriptPostProcessingLLMProcessing& postProcessingModel, TranscriptionService::ErrorPanel showError,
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
    TranscriptPostProcessingService postProcessing;
    TranscriptionService service;
};

} // namespace orvix
