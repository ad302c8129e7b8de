#pragma once

#include "common/UserCriticalWork.h"
#include "dictation/ClipboardChangeTrackingService.h"
#include "dictation/ContextGathererService.h"
#include "dictation/DelayScheduler.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/KeyboardSimulatorService.h"
#include "files/SnippetExpanderService.h"
#include "shell/Platform.h"
#include "transcription/TranscriptionModeContextService.h"

namespace orvix {

class AudioRecordingService;

// The dictation's assembly: the services a dictation runs on, made from the platform in start-up order
// (each member may use those above it) and gone in the reverse order. The transcriber joins it when it
// exists; until then a stop reports the transcription as unavailable.
struct DictationServices {
    // What the dictation takes from the shell built before it.
    struct Shell {
        AudioRecordingService* recorder = nullptr;
        NotificationManager* notifications = nullptr;
        AppState* appState = nullptr;
        std::function<void(const TranscriptionPasteFallback&)> showPasteFallback = {};
        std::function<void(const QString&)> postNotification = {};
        // Adds a finished dictation's words and seconds to the user's usage statistics.
        std::function<void(qint64 wordCount, double duration)> updateTranscriptionStats = {};
        DictationPreviewWindowManager::Options preview = {};
        // Writes a finished dictation's transcript files; runs its mode's completion command.
        std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<Transcript>)> saveTranscriptionFiles = {};
        std::function<void(const std::shared_ptr<Transcript>&, const std::shared_ptr<TranscriptionMode>&)>
            runCompletionCommand = {};
        // Told when a dictation starts and ends, so that search indexing holds back meanwhile.
        UserCriticalWork* userCriticalWork = nullptr;
        // Says why a dictation did not start and offers the model for its language.
        std::function<void(const UnrecognisedLanguage&)> offerModelForLanguage = {};
        // The on-device language model offered where a mode's steps found none, and the notice whose button takes
        // it (DictationOrchestrator::Delivery).
        LanguageModelDownloadOfferSource languageModelOffer = {};
        std::function<void(const QString& title, const QString& message, const LanguageModelDownloadOffer& offer)>
            showLanguageModelOffer = {};
    };

    DictationServices(const Platform& platform, Shell shell);
    DictationServices(const DictationServices&) = delete;
    DictationServices& operator=(const DictationServices&) = delete;

    TimerDelayScheduler scheduler;
    TranscriptionModeContextService modeContexts;
    ClipboardChangeTrackingService clipboardTracking;
    KeyboardSimulatorService keyboardSimulator;
    ContextGathererService contextGatherer;
    SnippetExpanderService snippetExpander;
    DictationPreviewWindowManager previewDisplay;
    DictationOrchestrator orchestrator;
};

} // namespace orvix
