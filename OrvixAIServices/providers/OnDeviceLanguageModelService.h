#pragma once

#include "Cancellation.h"
#include "Error.h"
#include "OnDeviceLanguageModel.h"
#include "languagemodels/LLMProviding.h"
#include "providers/OnDeviceNotes.h"
#include "providers/OnDeviceTranscriptChat.h"
#include "routing/LLMRoutingRecords.h"
#include "routing/TranscriptPostProcessingPayloads.h"
#include "routing/TranscriptPostProcessingService.h"
#include "routing/TranscriptPostProcessingSpeakerNames.h"
#include "tools/ToolVocabulary.h"

#include <QList>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace orvix {

// Why the on-device model refused a request. Every unavailability reads the same here: this desktop has no
// system language model to enable, download or upgrade.
class OnDeviceLanguageModelError : public Error {
public:
    // noAnswerFromTranscript: a question about a transcript was answered twice with a copy of the transcript or of the
    // instructions.
    enum class Kind { unavailable, unsupportedModel, unsupportedPlatform, noAnswerFromTranscript };

    static OnDeviceLanguageModelError unavailable(OnDeviceLanguageModelAvailability status)
    {
        OnDeviceLanguageModelError error(Kind::unavailable);
        error.status = status;
        return error;
    }
    static OnDeviceLanguageModelError unsupportedModel(QString modelId)
    {
        OnDeviceLanguageModelError error(Kind::unsupportedModel);
        error.modelId = std::move(modelId);
        return error;
    }
    explicit OnDeviceLanguageModelError(Kind kind) : kind(kind) { }

    Kind kind;
    OnDeviceLanguageModelAvailability status; // unavailable
    QString modelId; // unsupportedModel

    QString errorDescription() const override;
};

// The client of the system's on-device language model: a prompt answered whole or streamed, a transcript
// title, and proposed names for a transcript's diarized speakers, generated in a declared shape with tools
// that read the roster and the segments. Every model call opens its own session. Only the model id
// "apple-intelligence/general" is accepted; the service picks the use case.
//
// An input longer than the model's context is never cut off: a prompt is answered in parts whose answers are
// combined, a title reads the opening and the densest passages, speaker names read the segments where names are
// said. What cannot fit even so (instructions or context alone, one word past the room of a part) fails with
// LLMError::contextTooLong before any call.
// What a plain request is for, where the caller knows: a dictation mode's rewrite of what was said is written with
// the source's words alone (OnDeviceRewriteGuide), when the model can guide it and the mode's instructions rewrite
// rather than add (not a translation, a prompt improver, notes of a meeting).
enum class OnDeviceStep { other, modeRewrite };

class OnDeviceLanguageModelService {
public:
    explicit OnDeviceLanguageModelService(OnDeviceLanguageModel& model);

    // `task` is what the caller asks for: a long input's notes or summary are condensed part by part.
    QCoro::Task<QString> process(
        QString prompt, QString modelId, ToolTask task = ToolTask::text, OnDeviceStep step = OnDeviceStep::other);
    // A tool's run in parts (a writing tool's): its instruction, with the writing rules, as the session's
    // instructions and its text as the message; an answer about as long as the text at most. A text too long for
    // the context fails with LLMError::contextTooLong.
    QCoro::Task<QString> processToolRun(ToolRunParts parts, QString modelId);
    // A question about a transcript (the chat's about a transcript or a meeting): the model reads the parts that
    // matter for it, numbered, within the room its context leaves for the instructions, the earlier turns and the
    // answer, and cites them. An answer that copies the transcript or the instructions is asked again once with a
    // note; a second such answer fails with OnDeviceLanguageModelError::noAnswerFromTranscript, never shown as one.
    QCoro::Task<QString> answerTranscriptQuestion(TranscriptQuestionParts parts, QString modelId);
    // That answer as a stream: one delta once it is checked (what is shown of an answer is never taken back).
    AsyncStream<ChatCompletionStreamDelta> streamTranscriptAnswer(TranscriptQuestionParts parts, QString modelId);
    // What the model is given for a question about a transcript, for a model of `contextTokens`: the session's
    // instructions, the parts read and the earlier turns kept (which fit with the question, what the chat reads
    // beside the parts, a second asking's note and the answer's room), and the answer's bound. Throws
    // LLMError::contextTooLong when not one part fits.
    struct TranscriptQuestionCall {
        QString instructions;
        QList<ondevicechat::TranscriptPart> parts;
        QString reference;
        QList<TranscriptQuestionTurn> history;
        int replyTokens = 0;
    };
    static TranscriptQuestionCall transcriptQuestionCall(
        const TranscriptQuestionParts& parts, const std::function<int(const QString&)>& count, int contextTokens);
    // Deltas of the growing answer, counted in user-perceived characters. Failures end the stream; dropping
    // it stops the model.
    AsyncStream<ChatCompletionStreamDelta> stream(QString prompt, QString modelId, ToolTask task = ToolTask::text);
    QCoro::Task<QString> proposeTranscriptTitle(QString toolPrompt, QString text,
        TranscriptPostProcessingSnapshot transcriptSnapshot, std::optional<LLMProcessingContext> context,
        QString modelId);
    QCoro::Task<QList<SpeakerAssignment>> proposeSpeakerAssignments(QString toolPrompt, QString text,
        TranscriptPostProcessingSnapshot transcriptSnapshot, std::optional<LLMProcessingContext> context,
        QString modelId);

    // The use case of the transcript tools: content tagging when available, else general.
    OnDeviceLanguageModelUseCase resolveUseCase(const QString& modelId) const;
    static QString makeTranscriptPrompt(const QString& text, const std::optional<QString>& diarizedSegmentsText,
        const std::optional<LLMProcessingContext>& context, bool includeDiarizedSegments);
    static std::optional<QString> resolvedDiarizedSegmentsText(
        const std::optional<QString>& fallback, const std::optional<LLMProcessingContext>& context);
    // The roster tool and the segments tool, in that order.
    static QList<OnDeviceModelTool> makeTranscriptTools(const std::optional<QString>& diarizedSegmentsText,
        const QList<TranscriptPostProcessingSnapshot::Speaker>& speakers,
        const std::optional<LLMProcessingContext>& context);
    static QString titleInstructions(const QString& toolPrompt);
    // A title is at most ten words: the model closes the string at the tenth, whatever it would go on writing (the
    // salutation it opens with, then the transcript's next lines). The bytes only keep long words from running on.
    // Its reply's tokens are its bytes, each a token at worst, and the JSON around them.
    static constexpr int titleWords = 10;
    static constexpr int titleBytes = 100;
    static constexpr int titleAnswerTokens = titleBytes + 16;
    // A generated title without what only frames it ("Transcript for", "Meeting about", "Title:", "- Notes"),
    // without words left dangling at its end ("and", "for"), and with its first letter capital; empty when
    // nothing but framing was written ("Transcript Title"), which leaves the transcript's name as it was.
    static QString cleanedTitle(const QString& title);
    // The title the title step takes from the model's reply (the guided JSON's text): its first line that says
    // anything, cleaned; empty when it is only framing.
    static QString titleOfReply(const QString& reply);
    static QString speakerInstructions(const QString& toolPrompt);

    // A prompt too long for one call, as the parts answer it: the instructions and context each call repeats,
    // and the pieces of the input in order.
    struct LongPrompt {
        QString instructions;
        std::optional<LLMProcessingContext> context; // without the diarized segments
        QStringList pieces;
        // Notes or a summary: each part condenses its piece.
        bool condenses = false;
    };
    // The last step of a long prompt: the answer already whole (the parts' answers joined), or the prompt whose
    // answer is the final one.
    struct LongPromptFinalStep {
        std::optional<QString> answer;
        QString prompt;
        // The final prompt's reply bound: a summary's combining step writes the notes of the whole, as short as a
        // combining round's.
        std::optional<int> maximumReplyTokens{};
    };
    // Nothing when the prompt fits one call with room for an answer as long as its input; otherwise the parts.
    // Throws LLMError::contextTooLong when it cannot be parted.
    std::optional<LongPrompt> planLongPrompt(const QString& prompt, ToolTask task = ToolTask::text) const;
    // planLongPrompt with the model's counter and context, callable on any thread.
    static std::optional<LongPrompt> planLongPromptWith(
        const QString& prompt, ToolTask task, const std::function<int(const QString&)>& count, int contextTokens);
    // A mode's rewrite on the device: the guide of its reply (the dictation's words and the few the mode needs) and
    // the user's message that frames the dictation as data, or nothing when the request is not guided (see
    // OnDeviceStep).
    struct ModeRewriteCall {
        OnDeviceRewriteGuide guide;
        QString message;
    };
    static std::optional<ModeRewriteCall> modeRewriteCall(const QString& prompt);
    // The instructions of the step that combines the parts' answers.
    static QString combiningInstructions(const QString& instructions);
    // The instructions of a summary's part: a few bullet points of that part, never its lines copied.
    static QString partSummaryInstructions(const QString& instructions);
    // The title's prompt: the transcript whole when it is short enough to read soon, else an excerpt of it. With
    // the model's counter and context; the `With` form is callable on any thread, as the title's request calls it.
    QString titlePrompt(const QString& instructions, const QString& text,
        const TranscriptPostProcessingSnapshot& snapshot, const std::optional<LLMProcessingContext>& context) const;
    static QString titlePromptWith(const std::function<int(const QString&)>& count, int contextTokens,
        const QString& instructions, const QString& text, const TranscriptPostProcessingSnapshot& snapshot,
        const std::optional<LLMProcessingContext>& context);
    struct SpeakerRequest {
        QString prompt;
        QList<OnDeviceModelTool> tools;
        // What the whole transcript's segments say of who is who, and the speakers the answer may name.
        speakernames::Evidence evidence;
        QStringList speakerIds;
    };
    // The speaker task's prompt and tools: whole when they fit the context together, else reading an excerpt
    // where names are said; the prompt lists the names said, among which the model chooses.
    SpeakerRequest speakerRequest(const QString& instructions, const QString& text,
        const TranscriptPostProcessingSnapshot& snapshot, const std::optional<LLMProcessingContext>& context) const;
    static SpeakerRequest speakerRequestWith(const std::function<int(const QString&)>& count, int contextTokens,
        const QString& instructions, const QString& text, const TranscriptPostProcessingSnapshot& snapshot,
        const std::optional<LLMProcessingContext>& context);

    // The threads a request's counting and planning run on, below the window's priority as the model's threads are
    // (the counts of a meeting's transcript for its notes, title and speaker names took the window's cores at a
    // meeting's end). Its own pool, since a thread once lowered stays so.
    static QThreadPool& countingPool();

private:
    // A session for a plain request on the general use case, after the id and availability checks.
    std::unique_ptr<OnDeviceLanguageModelSession> plainSession(
        const QString& modelId, std::optional<QString> instructions = std::nullopt);
    // The id and availability checks of a plain request.
    void checkPlain(const QString& modelId) const;
    // The session and the prompt of a plain request's one call: an envelope's instructions become the session's
    // (its system turn, computed once for every request that gives the same), the rest of the envelope the prompt.
    std::pair<std::unique_ptr<OnDeviceLanguageModelSession>, QString> plainCall(
        const QString& modelId, const QString& prompt);
    // A plain request's answer without what the small model adds by habit to the answers of the modes that say so.
    static QString cleanedAnswer(const QString& prompt, const QString& answer);
    // Whether cleanedAnswer() may change the answer to the prompt.
    static bool answerIsCleaned(const QString& prompt);
    // A growing reply's tokens, counted as it grows.
    class GrowingReplyTokens;
    // The session's answer to `message`, stopped at `limit` tokens when one is given.
    QCoro::Task<QString> respondWithin(
        OnDeviceLanguageModelSession& session, QString message, std::optional<int> limit) const;
    QCoro::Task<> produceStream(QString prompt, QString modelId, ToolTask task,
        AsyncStream<ChatCompletionStreamDelta>::Continuation continuation);
    QCoro::Task<> produceTranscriptAnswer(TranscriptQuestionParts parts, QString modelId,
        AsyncStream<ChatCompletionStreamDelta>::Continuation continuation);
    // Every part answered, and the answers combined in rounds until one call can give the final answer. Stops
    // with an empty answer once cancelled.
    QCoro::Task<LongPromptFinalStep> reduceLongPrompt(LongPrompt plan, CancellationToken cancellation);
    // One call of a long prompt's part or combining round, its envelope's instructions the session's: background
    // work, its reply within the limit when one is given.
    // A summary's `closing` asks again after the input.
    QCoro::Task<QString> respondOnce(QString prompt, std::optional<int> maximumReplyTokens, QString closing);
    // A meeting's notes as guided values per part of its transcript (OnDeviceNotes.h), checked against the
    // transcript, combined and written as the meeting type's Markdown; none when the prompt is no envelope.
    // A part is as long as the context has room for beside its notes (ondevicenotes::notesPartTokens), so that a
    // meeting that fits is read whole. Notes whose items copy the transcript, or that are mostly one item said
    // again, are asked again once; the answer with more distinct items is kept, without what copies the transcript
    // and with each item once. Fails when nothing the transcript supports is left.
    QCoro::Task<std::optional<QString>> guidedNotes(
        QString prompt, ondevicenotes::NotesSource source, CancellationToken cancellation);
    // The transcript's parts for guidedNotes, each with room for the part's instructions and its value.
    QCoro::Task<QStringList> notesPartsOffThread(QString input, int fixedTokens, CancellationToken cancellation) const;
    // makeTranscriptPrompt, leaving the text out when the segments carry it.
    static QString transcriptPrompt(const QString& text, const std::optional<QString>& diarizedSegmentsText,
        const std::optional<LLMProcessingContext>& context, bool includeDiarizedSegments, bool includeText);
    // Tokens kept free of a call's prompt and answer: the chat turns and the counts' error.
    int callSlackTokens() const;
    static int slackTokens(int contextTokens);
    // A long input's counting runs on a pool thread, never in a GUI thread's handler (tokenizing a meeting's
    // transcript took tens of milliseconds): the plan, and the counts of texts in order. A cancelled request's
    // counting stops with CancellationError.
    QCoro::Task<std::optional<LongPrompt>> planOffThread(
        const QString& prompt, ToolTask task, CancellationToken cancellation = CancellationToken::none()) const;
    QCoro::Task<QList<int>> countOffThread(
        QStringList texts, CancellationToken cancellation = CancellationToken::none()) const;
    // The most tokens the answer to a plain request's prompt may take, when its instructions tie it to the input;
    // the input counted off the thread.
    QCoro::Task<std::optional<int>> replyLimitOffThread(
        QString prompt, CancellationToken cancellation = CancellationToken::none()) const;

    OnDeviceLanguageModel& m_model;
};

} // namespace orvix
