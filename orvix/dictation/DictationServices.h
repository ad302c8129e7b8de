#pragma once

#include "TranscriptionModeContextService.h"
#include "dictation/ClipboardChangeTrackingService.h"
#include "dictation/ContextGathererService.h"
#include "dictation/DelayScheduler.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/KeyboardSimulatorService.h"
#include "shell/Platform.h"

namespace orvix {

// The dictation's assembly: the services a dictation runs on, made from the platform in start-up order
// (each member may use those above it) and gone in the reverse order. The recorder and the transcriber
// join it when they exist; until then the orchestrator has its frame only.
struct DictationServices {
    explicit DictationServices(const Platform& platform);
    DictationServices(const DictationServices&) = delete;
    DictationServices& operator=(const DictationServices&) = delete;

    TimerDelayScheduler scheduler;
    TranscriptionModeContextService modeContexts;
    ClipboardChangeTrackingService clipboardTracking;
    KeyboardSimulatorService keyboardSimulator;
    ContextGathererService contextGatherer;
    DictationOrchestrator orchestrator;
};

} // namespace orvix
