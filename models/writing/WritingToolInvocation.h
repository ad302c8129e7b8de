#pragma once

#include "providers/ModelConfig.h"
#include "store/PersistentModel.h"
#include "tools/ToolVocabulary.h"

#include <QDateTime>
#include <QUuid>

namespace orvix {

// The persistent record of one run of a tool over a piece of text: the tool,
// prompt and model, the source application, the input, the model's output and
// what the user submitted, how the run ended and how long the model took, and
// edit metrics comparing the lengths of the three texts. Tool definition,
// tool call and transcript are named by their ids only; deleting them leaves
// these records alone. Identity is the store's.
class WritingToolInvocation : public store::Model<WritingToolInvocation> {
    ORVIX_MODEL(WritingToolInvocation)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QUuid>, toolDefinitionId, setToolDefinitionId)
    ORVIX_ATTRIBUTE(std::optional<QUuid>, toolCallId, setToolCallId)
    ORVIX_ATTRIBUTE(std::optional<QUuid>, transcriptId, setTranscriptId)
    ORVIX_ATTRIBUTE(ToolTypeCase, toolType, setToolType, ToolTypeCase::textEnhancement)
    ORVIX_ATTRIBUTE(QString, inputText, setInputText, QString())
    ORVIX_ATTRIBUTE(std::optional<QString>, outputText, setOutputText)
    ORVIX_ATTRIBUTE(std::optional<QString>, submittedText, setSubmittedText)
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, submittedAt, setSubmittedAt)
    ORVIX_ATTRIBUTE(QString, promptText, setPromptText, QString())
    ORVIX_ATTRIBUTE(QString, modelId, setModelId, QString())
    ORVIX_ATTRIBUTE(QString, providerId, setProviderId, QString())
    ORVIX_ATTRIBUTE(QString, accessTypeRaw, setAccessTypeRaw, QStringLiteral("server_mediated"))
    ORVIX_ATTRIBUTE(std::optional<QString>, customModelId, setCustomModelId)
    ORVIX_ATTRIBUTE(QString, sourceAppBundleId, setSourceAppBundleId, QString())
    ORVIX_ATTRIBUTE(std::optional<QString>, sourceAppName, setSourceAppName)
    ORVIX_ATTRIBUTE(std::optional<QString>, sourceWindowTitle, setSourceWindowTitle)
    ORVIX_ATTRIBUTE(std::optional<qint64>, selectionStart, setSelectionStart)
    ORVIX_ATTRIBUTE(std::optional<qint64>, selectionLength, setSelectionLength)
    ORVIX_ATTRIBUTE(std::optional<QString>, selectionDescription, setSelectionDescription)
    ORVIX_ATTRIBUTE(ToolCallState, state, setState, ToolCallState::pending)
    ORVIX_ATTRIBUTE(std::optional<QString>, errorMessage, setErrorMessage)
    ORVIX_ATTRIBUTE(std::optional<qint64>, durationMs, setDurationMs)
    ORVIX_ATTRIBUTE(qint64, schemaVersion, setSchemaVersion, 1)
    ORVIX_ATTRIBUTE(std::optional<QByteArray>, metadataJson, setMetadataJson)
    ORVIX_ATTRIBUTE(std::optional<qint64>, inputLengthChars, setInputLengthChars)
    ORVIX_ATTRIBUTE(std::optional<qint64>, outputLengthChars, setOutputLengthChars)
    ORVIX_ATTRIBUTE(std::optional<qint64>, submittedLengthChars, setSubmittedLengthChars)
    ORVIX_ATTRIBUTE(std::optional<double>, outputToInputRatio, setOutputToInputRatio)
    ORVIX_ATTRIBUTE(std::optional<double>, submittedToOutputRatio, setSubmittedToOutputRatio)
    ORVIX_ATTRIBUTE(std::optional<double>, submittedToInputRatio, setSubmittedToInputRatio)
    ORVIX_ATTRIBUTE(std::optional<QString>, embeddingModelId, setEmbeddingModelId)
    ORVIX_ATTRIBUTE(std::optional<QString>, embeddingTextVersion, setEmbeddingTextVersion)
    ORVIX_ATTRIBUTE(std::optional<QString>, embeddingState, setEmbeddingState)
    ORVIX_ATTRIBUTE(std::optional<QString>, embeddingId, setEmbeddingId)
    ORVIX_ATTRIBUTE(std::optional<qint64>, modelNumericId, setModelNumericId)
    ORVIX_ATTRIBUTE(std::optional<qint64>, promptNumericId, setPromptNumericId)

    // What a writer gives a new record; id and createdAt are made afresh and
    // the model configuration is copied into its four fields. The metrics are
    // stored as given until updateEditMetrics() runs.
    struct Arguments {
        std::optional<QUuid> toolDefinitionId = {};
        std::optional<QUuid> toolCallId = {};
        std::optional<QUuid> transcriptId = {};
        ToolTypeCase toolType = ToolTypeCase::textEnhancement;
        QString inputText = {};
        std::optional<QString> outputText = {};
        std::optional<QString> submittedText = {};
        std::optional<QDateTime> submittedAt = {};
        QString promptText;
        ModelConfig modelConfig;
        QString sourceAppBundleId;
        std::optional<QString> sourceAppName = {};
        std::optional<QString> sourceWindowTitle = {};
        std::optional<qint64> selectionStart = {};
        std::optional<qint64> selectionLength = {};
        std::optional<QString> selectionDescription = {};
        ToolCallState state = ToolCallState::pending;
        std::optional<QString> errorMessage = {};
        std::optional<qint64> durationMs = {};
        qint64 schemaVersion = 1;
        std::optional<QByteArray> metadataJson = {};
        std::optional<qint64> inputLengthChars = {};
        std::optional<qint64> outputLengthChars = {};
        std::optional<qint64> submittedLengthChars = {};
        std::optional<double> outputToInputRatio = {};
        std::optional<double> submittedToOutputRatio = {};
        std::optional<double> submittedToInputRatio = {};
        std::optional<QString> embeddingModelId = {};
        std::optional<QString> embeddingTextVersion = {};
        std::optional<QString> embeddingState = {};
        std::optional<QString> embeddingId = {};
        std::optional<qint64> modelNumericId = {};
        std::optional<qint64> promptNumericId = {};
    };
    static std::shared_ptr<WritingToolInvocation> make(Arguments arguments);

    // modelId and providerId, absent when empty; absent is written as empty.
    std::optional<QString> llmModelId() const;
    void setLlmModelId(const std::optional<QString>& value) { setModelId(value.value_or(QString())); }
    std::optional<QString> llmProviderId() const;
    void setLlmProviderId(const std::optional<QString>& value) { setProviderId(value.value_or(QString())); }

    // "TASK: prompt", "INPUT:\n…", "OUTPUT:\n…" and "FINAL:\n…" for the texts
    // that are not empty, one line feed apart.
    QString embedDoc() const;
    // Recomputes the three lengths (in user-perceived characters) and the
    // three ratios; a ratio whose divisor is 0 or whose texts are absent is
    // absent. Always writes all six; saves nothing.
    void updateEditMetrics();

    bool operator==(const WritingToolInvocation& other) const
    {
        return persistentModelID() == other.persistentModelID();
    }
};

inline size_t qHash(const WritingToolInvocation& invocation, size_t seed = 0)
{
    return qHash(invocation.persistentModelID(), seed);
}

} // namespace orvix
