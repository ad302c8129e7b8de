#pragma once

#include "DefaultSettings.h"
#include "FakeProviderKeys.h"
#include "FakeSecretStore.h"
#include "OnDeviceLanguageModel.h"
#include "OrvixAPIClientAPI.h"
#include "languagemodels/DirectLLMService.h"
#include "llama/LlamaFixtures.h"
#include "modes/SystemModeDescriptor.h"
#include "providers/CustomOpenAIService.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "routing/LLMRoutingRecords.h"
#include "routing/LLMRoutingService.h"
#include "routing/TranscriptPostProcessingService.h"

#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {
class ToolDefinition;
} // namespace orvix

// The application's language-model steps over the quality set, one call each, through OnDeviceLanguageModel as
// the application makes them: the transcript post-processing of a finished recording, with the mode's steps
// (copied by the service as it copies them for every transcript) and the language-model routing's local route to
// the on-device model. A dictation is post-processed in its mode; a meeting's title, speaker names and notes each
// in a post-processing of the meeting's transcript, stored with its speakers and segments, with that step alone.
// Each call runs the event loop until it ends, however long it takes; a failure is recorded, not thrown.
namespace orvix::test {

// One turn of what a model session was given or answered: "system" (the session's instructions), "user" (a
// prompt) or "assistant" (the answer; a generated value as its JSON).
struct QualityTurn {
    QString role;
    QString content;
    bool operator==(const QualityTurn&) const = default;
};

// Passes every call on to `model` and records each session's turns, in the order they were made, until cleared.
// The tool turns and the schema text that the model adds inside a session are not in them.
class QualityRecordingModel : public OnDeviceLanguageModel {
public:
    explicit QualityRecordingModel(OnDeviceLanguageModel& model);
    QList<QualityTurn> conversation() const;
    void clear();

    OnDeviceLanguageModelAvailability availability(OnDeviceLanguageModelUseCase useCase) const override;
    std::unique_ptr<OnDeviceLanguageModelSession> makeSession(OnDeviceLanguageModelUseCase useCase,
        QList<OnDeviceModelTool> tools, std::optional<QString> instructions) override;
    int contextTokens() const override;
    int countTokens(const QString& text) const override;
    std::function<int(const QString&)> sharedTokenCounter() const override;

    void record(QualityTurn turn);

private:
    OnDeviceLanguageModel& m_model;
    mutable QMutex m_lock;
    QList<QualityTurn> m_turns;
};

// The application's language-model routing with no provider, no backend and no key: the on-device model is the
// only one, available for every use case.
struct QualityRouting {
    explicit QualityRouting(OnDeviceLanguageModel& model);
    // The on-device model's configuration, for a tool to run with.
    static ModelConfig onDeviceConfig();

    QNetworkAccessManager session;
    FakeProviderKeys keys;
    CustomOpenAIService custom{session, defaultSettings()};
    DirectLLMService direct{keys, custom, [](AIProvider::Configurable) -> LLMProviding* { return nullptr; }};
    OnDeviceLanguageModelService onDevice;
    OrvixAPIClientAPI backend{session};
    FakeSecretStore keychain;
    LLMRoutingService router{{.settings = defaultSettings(),
        .directLLMService = direct,
        .onDeviceLanguageModelService = onDevice,
        .backend = backend,
        .ensureValidToken = {},
        .keychain = keychain,
        .onDeviceAvailability
        = [](OnDeviceLanguageModelUseCase) { return OnDeviceLanguageModelAvailability::available(); }}};
};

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
    // What the model's sessions were given and answered (QualityRecordingModel), when the caller recorded it.
    QList<QualityTurn> conversation;
};

// Runs one request that fills in the call's answer, timing it and keeping its failure's description; `given`'s
// tokens are the call's prompt tokens, the answer's its generated ones.
QualityCall timedQualityCall(
    OnDeviceLanguageModel& model, const QString& given, const std::function<void(QualityCall&)>& request);

// A meeting as a diarized recording hands it to the steps: the recogniser's text, the segments as the
// post-processing snapshot lists them ("[speaker_0] …") with the roster of default labels, and the context
// of a finished recording, whose segments are timed and labelled ("[00:00 - 00:14] Speaker 1:\n…"). The
// segments are what the recording stores: the post-processing copies the snapshot from them.
struct QualityMeetingInput {
    struct Segment {
        qint64 speakerId = 0; // the speaker's number, from 0
        QString text;
        int start = 0;
        int end = 0; // seconds
    };

    QString text;
    TranscriptPostProcessingSnapshot snapshot;
    LLMProcessingContext context;
    QList<Segment> segments;
};
QualityMeetingInput qualityMeetingInput(const QualityMeeting& meeting);

// The cleanup prompt of a system mode (its first step), e.g. Email's.
QString qualityModePrompt(SystemModeDescriptor mode);

// The dictation post-processed in the mode: its steps, set to run on the on-device model, over a transcript of the
// dictation, as the transcription service hands a finished dictation over.
QualityCall qualityCleanup(OnDeviceLanguageModel& model, SystemModeDescriptor mode, const QString& dictation);

// A built-in tool by its factory's name on ToolDefinition ("emailFormatting", "fixGrammar", …), set to run on
// the on-device model; none for a name it does not know.
std::shared_ptr<ToolDefinition> qualityWritingToolDefinition(const QString& name);
// The meeting steps, each the one step of the Meeting mode's post-processing (its title or speaker step, or the
// notes of the general meeting type that take the place of its own prompt), set to run on the on-device model,
// over the meeting's transcript in a store in a temporary folder. The title is the transcript's name the step
// leaves; the speaker step's answer its assignments as generated, for the caller to apply the mode's confidence
// threshold to; the notes the post-processing's text.
QualityCall qualityTitle(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting);
QualityCall qualitySpeakerNames(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting);
QualityCall qualitySummary(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting);
// The three together, as a recording's end runs them: one post-processing of the Meeting mode's title and speaker
// steps and the general meeting type's notes, awaited on the calling thread (the application's is its GUI thread).
// The answer is the notes.
QualityCall qualityMeetingEnd(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting);

// The confidence a speaker assignment needs in the built-in modes.
inline constexpr double qualitySpeakerThreshold = 0.75;

} // namespace orvix::test
