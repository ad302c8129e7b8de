#pragma once

// The orchestrator's own bookkeeping of one stop, one paste preparation and one audio forwarding; only its
// sources include this.

#include "capture/AudioRecordingFrames.h"
#include "dictation/DictationOrchestrator.h"
#include "realtime/DictationStreaming.h"

#include <QCoroTask>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace orvix {

// A paste preparation posted at the recording's start; whoever needs it first (its turn, or the paste) runs
// it. Dropping the last reference cancels it.
struct DictationOrchestrator::PendingPreparation {
    std::optional<AutoPastePreparation> value;
};

// Everything one stop carries from the recording to the delivery.
struct DictationOrchestrator::StopRun {
    QUuid token;
    DictationInitiator initiator = DictationInitiator::app;
    std::shared_ptr<AudioRecording> recording;
    Mode mode;
    QDateTime recordingEndedAt;
    std::shared_ptr<PendingPreparation> preparation;
    std::optional<DictationStreamingFinalizationResult> streamingResult;
    // Whether the transcript was saved from the streaming result rather than transcribed from the file, and
    // what that result said of its making.
    bool fromStreamingResult = false;
    std::optional<QJsonObject> streamingResultMetadata;
    std::optional<TranscriptionContext> context;
    // Recorded because automatic meeting detection started it: nobody asked for its text anywhere.
    bool startedByMeetingDetection = false;
};

// The frames of one recorder source on their way into the streaming session.
struct DictationOrchestrator::StreamingForwarder {
    AudioRecordingFrameSource source = AudioRecordingFrameSource::microphone;
    std::shared_ptr<AudioRecordingFrameStream> frames;
    // Shared with the forwarding task, which may outlive this record.
    std::shared_ptr<bool> cancelled;
    std::optional<QCoro::Task<void>> task;
};

} // namespace orvix
