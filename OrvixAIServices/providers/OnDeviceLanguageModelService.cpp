#include "providers/OnDeviceLanguageModelService.h"

#include "Coding.h"
#include "UnicodeText.h"
#include "providers/AIModelIdentifiers.h"

#include <QStringList>

namespace orvix {

namespace {

const QString onDeviceUnavailableText = QStringLiteral("The on-device language model is unavailable.");

bool isAcceptedOnDeviceModel(const QString& modelId)
{
    return modelId == AIModelIdentifiers::LLM::onDeviceGeneral;
}

// The model's own context-window failure is the contract's; every other failure passes unchanged.
[[noreturn]] void rethrowTranslated(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OnDeviceContextWindowExceededError&) {
        throw LLMError(LLMError::Kind::contextTooLong);
    }
}

OnDeviceGenerationSchema titleSchema()
{
    return {QStringLiteral("GeneratedTranscriptTitle"),
        {{QStringLiteral("title"),
            QStringLiteral("A concise, specific transcript title in title case without quotation marks."),
            QStringLiteral("string"), nullptr}}};
}

OnDeviceGenerationSchema speakerAssignmentsSchema()
{
    auto assignment = std::make_shared<OnDeviceGenerationSchema>(OnDeviceGenerationSchema{
        QStringLiteral("SpeakerAssignment"),
        {{QStringLiteral("speakerId"), QStringLiteral("The diarized speaker identifier, for example speaker_0."),
             QStringLiteral("string"), nullptr},
            {QStringLiteral("proposedName"),
                QStringLiteral("The likely real name for that speaker, copied from transcript evidence."),
                QStringLiteral("string"), nullptr},
            {QStringLiteral("confidence"),
                QStringLiteral("A confidence score from 0 to 1 for how likely the name assignment is to be correct."),
                QStringLiteral("number"), nullptr}}});
    return {QStringLiteral("SpeakerAssignments"),
        {{QStringLiteral("assignments"),
            QStringLiteral("Proposed real-name assignments for diarized speakers when the transcript contains clear "
                           "evidence."),
            QStringLiteral("array"), assignment}}};
}

// What the model generates for the two structured tasks is read property by property as declared: a property that
// is missing, null or of another type fails the whole answer with a decoding error rather than reading as empty or
// 0. Unlike a provider's reply, the generated assignment always has its confidence.
struct OnDeviceGeneratedAssignment {
    QString speakerId;
    QString proposedName;
    double confidence = 0;
    static constexpr auto codingFields()
    {
        return std::tuple{field("speakerId", &OnDeviceGeneratedAssignment::speakerId),
            field("proposedName", &OnDeviceGeneratedAssignment::proposedName),
            field("confidence", &OnDeviceGeneratedAssignment::confidence)};
    }
};

struct OnDeviceGeneratedAssignments {
    QList<OnDeviceGeneratedAssignment> assignments;
    static constexpr auto codingFields()
    {
        return std::tuple{field("assignments", &OnDeviceGeneratedAssignments::assignments)};
    }
};

QString generatedTitle(const QJsonObject& content)
{
    return fromJson<GeneratedTranscriptTitlePayload>(content).title;
}

QList<SpeakerAssignment> generatedSpeakerAssignments(const QJsonObject& content)
{
    QList<SpeakerAssignment> assignments;
    // Passed on as generated: the post-processing applies its threshold.
    for (const OnDeviceGeneratedAssignment& generated : fromJson<OnDeviceGeneratedAssignments>(content).assignments)
        assignments.append({generated.speakerId, generated.proposedName, generated.confidence});
    return assignments;
}

} // namespace

QString OnDeviceLanguageModelError::errorDescription() const
{
    if (kind == Kind::unsupportedModel)
        return QStringLiteral("Unsupported on-device language model: ") + modelId;
    return onDeviceUnavailableText;
}

OnDeviceLanguageModelService::OnDeviceLanguageModelService(OnDeviceLanguageModel& model) : m_model(model) { }

std::unique_ptr<OnDeviceLanguageModelSession> OnDeviceLanguageModelService::plainSession(const QString& modelId)
{
    if (!isAcceptedOnDeviceModel(modelId))
        throw OnDeviceLanguageModelError::unsupportedModel(modelId);
    const OnDeviceLanguageModelAvailability status = m_model.availability(OnDeviceLanguageModelUseCase::general);
    if (!status.isAvailable)
        throw OnDeviceLanguageModelError::unavailable(status);
    return m_model.makeSession(OnDeviceLanguageModelUseCase::general, {}, std::nullopt);
}

OnDeviceLanguageModelUseCase OnDeviceLanguageModelService::resolveUseCase(const QString& modelId) const
{
    if (!isAcceptedOnDeviceModel(modelId))
        throw OnDeviceLanguageModelError::unsupportedModel(modelId);
    if (m_model.availability(OnDeviceLanguageModelUseCase::contentTagging).isAvailable)
        return OnDeviceLanguageModelUseCase::contentTagging;
    const OnDeviceLanguageModelAvailability general = m_model.availability(OnDeviceLanguageModelUseCase::general);
    if (general.isAvailable)
        return OnDeviceLanguageModelUseCase::general;
    throw OnDeviceLanguageModelError::unavailable(general);
}

QCoro::Task<QString> OnDeviceLanguageModelService::process(QString prompt, QString modelId)
{
    const std::unique_ptr<OnDeviceLanguageModelSession> session = plainSession(modelId);
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> responding = session->respond(prompt);
        co_return co_await std::move(responding);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowTranslated(failure);
}

AsyncStream<ChatCompletionStreamDelta> OnDeviceLanguageModelService::stream(QString prompt, QString modelId)
{
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    // Left to run: it ends the stream in every case.
    produceStream(std::move(prompt), std::move(modelId), continuation);
    return std::move(stream);
}

QCoro::Task<> OnDeviceLanguageModelService::produceStream(
    QString prompt, QString modelId, AsyncStream<ChatCompletionStreamDelta>::Continuation continuation)
{
    std::exception_ptr failure;
    try {
        const std::unique_ptr<OnDeviceLanguageModelSession> session = plainSession(modelId);
        auto snapshots = std::make_shared<AsyncStream<QString>>(session->streamResponse(prompt));
        // A consumer that goes away stops the model.
        continuation.onTermination([weak = std::weak_ptr<AsyncStream<QString>>(snapshots)](auto termination) {
            if (termination == AsyncStream<ChatCompletionStreamDelta>::Termination::cancelled)
                if (const auto live = weak.lock())
                    live->cancel();
        });
        qsizetype previousLength = 0;
        while (true) {
            QCoro::Task<std::optional<QString>> next = snapshots->next();
            std::optional<QString> snapshot = co_await std::move(next);
            if (!snapshot)
                break;
            const QStringList characters = unicode::graphemes(*snapshot);
            const QString delta = characters.mid(previousLength).join(QString());
            previousLength = characters.size();
            if (delta.isEmpty())
                continue;
            if (continuation.yield({.content = delta, .role = ChatRole::assistant})
                == AsyncStream<ChatCompletionStreamDelta>::YieldResult::terminated)
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        continuation.finish();
        co_return;
    }
    try {
        rethrowTranslated(failure);
    } catch (...) {
        continuation.finish(std::current_exception());
    }
}

std::optional<QString> OnDeviceLanguageModelService::resolvedDiarizedSegmentsText(
    const std::optional<QString>& fallback, const std::optional<LLMProcessingContext>& context)
{
    if (context && context->diarizedSegmentsText) {
        const QString trimmed = unicode::trimmed(*context->diarizedSegmentsText);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return fallback;
}

QString OnDeviceLanguageModelService::makeTranscriptPrompt(const QString& text,
    const std::optional<QString>& diarizedSegmentsText, const std::optional<LLMProcessingContext>& context,
    bool includeDiarizedSegments)
{
    QStringList lines;
    if (includeDiarizedSegments) {
        if (const auto segments = resolvedDiarizedSegmentsText(diarizedSegmentsText, context))
            lines << QString() << QStringLiteral("Diarized segments:") << *segments;
    }
    if (!lines.isEmpty())
        lines << QString();
    lines << QStringLiteral("Transcript text:") << text;
    if (context) {
        const QString application = unicode::trimmed(context->applicationName.value_or(QString()));
        if (!application.isEmpty())
            lines << QString() << QStringLiteral("Application: ") + application;
        const QString selected = unicode::trimmed(context->selectedText.value_or(QString()));
        if (!selected.isEmpty())
            lines << QString() << QStringLiteral("Selected text:") << selected;
    }
    return lines.join(u'\n');
}

QList<OnDeviceModelTool> OnDeviceLanguageModelService::makeTranscriptTools(
    const std::optional<QString>& diarizedSegmentsText,
    const QList<TranscriptPostProcessingSnapshot::Speaker>& speakers,
    const std::optional<LLMProcessingContext>& context)
{
    QStringList roster;
    for (const auto& speaker : speakers)
        roster << speaker.speakerId + QStringLiteral(": ") + speaker.currentName;
    const QString rosterText = roster.join(u'\n');
    const QString segments = resolvedDiarizedSegmentsText(diarizedSegmentsText, context)
                                 .value_or(QStringLiteral("No diarized segments available."));
    return {
        {QStringLiteral("getSpeakerRoster"),
            QStringLiteral(
                "Retrieve the current diarized speaker roster and the current names assigned to each speaker "
                "slot."),
            [rosterText] { return rosterText; }},
        {QStringLiteral("getDiarizedSegments"),
            QStringLiteral("Retrieve the exact diarized transcript segments with speaker labels."),
            [segments] { return segments; }},
    };
}

QString OnDeviceLanguageModelService::titleInstructions(const QString& toolPrompt)
{
    return toolPrompt
        + QStringLiteral("\n\nUse guided generation for the response shape rather than hand-formatting output.\n"
                         "Keep the title concise, specific, and anchored to the transcript topic.");
}

QString OnDeviceLanguageModelService::speakerInstructions(const QString& toolPrompt)
{
    const QStringList rules{
        QStringLiteral("Use guided generation for the response shape rather than hand-formatting JSON."),
        QStringLiteral(
            "Use the provided transcript tools when you need exact speaker roster details or diarized segments."),
        QStringLiteral("Only assign a real name when the transcript provides strong evidence. Prefer omitting an "
                       "assignment over guessing."),
        QStringLiteral("Treat self-identification as the strongest evidence."),
        QStringLiteral("Treat first-person references to a speaker's own name or role as strong evidence."),
        QStringLiteral("Treat being called on and then responding as secondary evidence."),
        QStringLiteral(
            "Treat a named speaker being called on and then giving a longer substantive response as stronger "
            "evidence than a brief interjection."),
        QStringLiteral("Do not assume that a person mentioned by name is the current speaker."),
        QStringLiteral("Do not rely on short acknowledgements, single words, or fragments as primary evidence."),
        QStringLiteral(
            "If one diarized speaker ID appears to contain lines from multiple real people, leave that speaker "
            "ID unassigned."),
        QStringLiteral("If the same speaker ID has strong evidence for two different people, leave it unassigned."),
        QStringLiteral("If one speaker ID alternates between chairing language and councillor commentary in a way that "
                       "suggests mixed speakers, leave it unassigned."),
        QStringLiteral("Prefer consistency across multiple segments for the same speaker ID before proposing a name."),
        QStringLiteral("Prefer assigning fewer names over making a risky assignment."),
    };
    return toolPrompt + QStringLiteral("\n\n") + rules.join(u'\n');
}

QCoro::Task<QString> OnDeviceLanguageModelService::proposeTranscriptTitle(QString toolPrompt, QString text,
    TranscriptPostProcessingSnapshot transcriptSnapshot, std::optional<LLMProcessingContext> context, QString modelId)
{
    const OnDeviceLanguageModelUseCase useCase = resolveUseCase(modelId);
    const std::unique_ptr<OnDeviceLanguageModelSession> session
        = m_model.makeSession(useCase, {}, titleInstructions(toolPrompt));
    const QString prompt = makeTranscriptPrompt(text, transcriptSnapshot.diarizedSegmentsText, context, false);
    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonObject> generating = session->respondGenerating(prompt, titleSchema());
        const QJsonObject content = co_await std::move(generating);
        co_return generatedTitle(content);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowTranslated(failure);
}

QCoro::Task<QList<SpeakerAssignment>> OnDeviceLanguageModelService::proposeSpeakerAssignments(QString toolPrompt,
    QString text, TranscriptPostProcessingSnapshot transcriptSnapshot, std::optional<LLMProcessingContext> context,
    QString modelId)
{
    const OnDeviceLanguageModelUseCase useCase = resolveUseCase(modelId);
    const std::unique_ptr<OnDeviceLanguageModelSession> session = m_model.makeSession(useCase,
        makeTranscriptTools(transcriptSnapshot.diarizedSegmentsText, transcriptSnapshot.speakers, context),
        speakerInstructions(toolPrompt));
    const QString prompt = makeTranscriptPrompt(text, transcriptSnapshot.diarizedSegmentsText, context, true);
    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonObject> generating = session->respondGenerating(prompt, speakerAssignmentsSchema());
        const QJsonObject content = co_await std::move(generating);
        co_return generatedSpeakerAssignments(content);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowTranslated(failure);
}

} // namespace orvix
