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

// Post-processing until the language-model services join the application: the tools do not run and the
// transcript keeps the recognised text.
class UnavailableTranscriptPostProcessing : public TranscriptPostProcessing {
public:
    QCoro::Task<TranscriptionPostProcessingOutcome> process(std::shared_ptr<Transcript>, QString,
        QList<std::shared_ptr<ToolDefinition>>, TranscriptionPostProcessingContext) override;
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
    UnavailableTranscriptPostProcessing postProcessing;
    TranscriptionService service;
};

} // namespace orvix
