#pragma once

#include "OnDeviceLanguageModel.h"
#include "llama/LlamaFixtures.h"
#include "modes/SystemModeDescriptor.h"
#include "routing/LLMRoutingRecords.h"
#include "routing/TranscriptPostProcessingService.h"

#include <QList>
#include <QString>

#include <optional>

// The application's language-model steps over the quality set, one call each, through OnDeviceLanguageModel as
// the application makes them: a mode's cleanup prompt in the prompt envelope of the local route, the title and
// speaker-name requests of OnDeviceLanguageModelService, and the meeting-notes prompt of the general meeting
// type. Each call runs the event loop until it ends; a failure is recorded, not thrown.
namespace orvix::test {

struct QualityCall {
    // What the step hands on: the cleaned text, the sanitised title, the assignments as JSON, the notes.
    QString answer;
    QList<SpeakerAssignment> assignments;
    // What the model was given, instructions first; its tokens and the answer's, by the model's tokenizer (the
    // tool turns and the schema that a session adds are not in them).
    QString given;
    int promptTokens = 0;
    int generatedTokens = 0;
    double seconds = 0;
    std::optional<QString> failure;
};

// A meeting as a diarized recording hands it to the steps: the recogniser's text, the segments as the
// post-processing snapshot lists them ("[speaker_0] …") with the roster of default labels, and the context
// of a finished recording, whose segments are timed and labelled ("[00:00 - 00:14] Speaker 1:\n…").
struct QualityMeetingInput {
    QString text;
    TranscriptPostProcessingSnapshot snapshot;
    LLMProcessingContext context;
};
QualityMeetingInput qualityMeetingInput(const QualityMeeting& meeting);

// The cleanup prompt of a system mode (its first step), e.g. Email's.
QString qualityModePrompt(SystemModeDescriptor mode);

QualityCall qualityCleanup(OnDeviceLanguageModel& model, const QString& modePrompt, const QString& dictation);
QualityCall qualityTitle(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting);
// The speaker step's assignments as generated; the caller applies the mode's confidence threshold.
QualityCall qualitySpeakerNames(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting);
QualityCall qualitySummary(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting);

// The confidence a speaker assignment needs in the built-in modes.
inline constexpr double qualitySpeakerThreshold = 0.75;

} // namespace orvix::test
