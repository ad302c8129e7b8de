#pragma once

#include "Error.h"
#include "OnDeviceLanguageModel.h"
#include "languagemodels/LLMProviding.h"
#include "routing/LLMRoutingRecords.h"
#include "routing/TranscriptPostProcessingPayloads.h"
#include "routing/TranscriptPostProcessingService.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvix {

// Why the on-device model refused a request. Every unavailability reads the same here: this desktop has no
// system language model to enable, download or upgrade.
class OnDeviceLanguageModelError : public Error {
public:
    enum class Kind { unavailable, unsupportedModel, unsupportedPlatform };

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
// that read the roster and the segments. Every request opens its own session. Only the model id
// "apple-intelligence/general" is accepted; the service picks the use case.
class OnDeviceLanguageModelService {
public:
    explicit OnDeviceLanguageModelService(OnDeviceLanguageModel& model);

    QCoro::Task<QString> process(QString prompt, QString modelId);
    // Deltas of the growing answer, counted in user-perceived characters. Failures end the stream; dropping
    // it stops the model.
    AsyncStream<ChatCompletionStreamDelta> stream(QString prompt, QString modelId);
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
    static QString speakerInstructions(const QString& toolPrompt);

private:
    // A session for a plain request on the general use case, after the id and availability checks.
    std::unique_ptr<OnDeviceLanguageModelSession> plainSession(const QString& modelId);
    QCoro::Task<> produceStream(
        QString prompt, QString modelId, AsyncStream<ChatCompletionStreamDelta>::Continuation continuation);

    OnDeviceLanguageModel& m_model;
};

} // namespace orvix
