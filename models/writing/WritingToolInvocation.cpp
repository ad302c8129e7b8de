/*
 * Builds the record of a tool run and derives from its texts a labelled document and a set of
 * length metrics. make() only copies what it is given, so updateEditMetrics() has to run after the
 * texts are set, and again after they change, for the metrics to match them. Neither step inserts
 * the record in a store or saves it.
 */
#include "writing/WritingToolInvocation.h"

#include "UnicodeText.h"

namespace orvix {

namespace {
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

qint64 characterCount(const QString& text)
{
    // Counts graphemes, not UTF-16 units, so an emoji made of several code points counts as one
    // and the result can be lower than text.size().
    return unicode::graphemes(text).size();
}

std::optional<double> ratio(std::optional<qint64> numerator, std::optional<qint64> denominator)
{
    // The check on the divisor keeps infinity and not-a-number out of the record. A numerator of 0
    // is still a result: 0 of 20 gives 0.0, not an absent ratio.
    if (!numerator || !denominator || *denominator <= 0)
        return std::nullopt;
    return double(*numerator) / double(*denominator);
}
} // namespace

std::shared_ptr<WritingToolInvocation> WritingToolInvocation::make(Arguments a)
{
    auto r = std::make_shared<WritingToolInvocation>();
    // Arguments carries neither an id nor a creation date, so two calls with equal arguments give
    // two distinct records.
    r->setId(QUuid::createUuid());
    r->setCreatedAt(QDateTime::currentDateTimeUtc());
    r->setToolDefinitionId(a.toolDefinitionId);
    r->setToolCallId(a.toolCallId);
    r->setTranscriptId(a.transcriptId);
    r->setToolType(a.toolType);
    r->setInputText(a.inputText);
    r->setOutputText(a.outputText);
    r->setSubmittedText(a.submittedText);
    r->setSubmittedAt(a.submittedAt);
    r->setPromptText(a.promptText);
    r->setModelId(a.modelConfig.modelId);
    r->setProviderId(a.modelConfig.providerId);
    r->setAccessTypeRaw(a.modelConfig.accessTypeRaw);
    r->setCustomModelId(a.modelConfig.customModelId);
    r->setSourceAppBundleId(a.sourceAppBundleId);
    r->setSourceAppName(a.sourceAppName);
    r->setSourceWindowTitle(a.sourceWindowTitle);
    r->setSelectionStart(a.selectionStart);
    r->setSelectionLength(a.selectionLength);
    r->setSelectionDescription(a.selectionDescription);
    r->setState(a.state);
    r->setErrorMessage(a.errorMessage);
    r->setDurationMs(a.durationMs);
    r->setSchemaVersion(a.schemaVersion);
    r->setMetadataJson(a.metadataJson);
    r->setInputLengthChars(a.inputLengthChars);
    r->setOutputLengthChars(a.outputLengthChars);
    r->setSubmittedLengthChars(a.submittedLengthChars);
    r->setOutputToInputRatio(a.outputToInputRatio);
    r->setSubmittedToOutputRatio(a.submittedToOutputRatio);
    r->setSubmittedToInputRatio(a.submittedToInputRatio);
    r->setEmbeddingModelId(a.embeddingModelId);
    r->setEmbeddingTextVersion(a.embeddingTextVersion);
    r->setEmbeddingState(a.embeddingState);
    r->setEmbeddingId(a.embeddingId);
    r->setModelNumericId(a.modelNumericId);
    r->setPromptNumericId(a.promptNumericId);
    return r;
}

std::optional<QString> WritingToolInvocation::llmModelId() const
{
    return nonEmpty(modelId());
}

std::optional<QString> WritingToolInvocation::llmProviderId() const
{
    return nonEmpty(providerId());
}

QString WritingToolInvocation::embedDoc() const
{
    // With prompt "Fix", input "helo", no output and submitted "hello", the result is "TASK:
    // Fix\nINPUT:\nhelo\nFINAL:\nhello". With no texts it is empty.
    QStringList parts;
    if (const QString prompt = promptText(); !prompt.isEmpty())
        parts.append(QStringLiteral("TASK: ") + prompt);
    if (const QString input = inputText(); !input.isEmpty())
        parts.append(QStringLiteral("INPUT:\n") + input);
    if (const auto output = outputText(); output && !output->isEmpty())
        parts.append(QStringLiteral("OUTPUT:\n") + *output);
    if (const auto submitted = submittedText(); submitted && !submitted->isEmpty())
        parts.append(QStringLiteral("FINAL:\n") + *submitted);
    return parts.join(u'\n');
}

void WritingToolInvocation::updateEditMetrics()
{
    const qint64 in = characterCount(inputText());
    const auto output = outputText();
    const auto submitted = submittedText();
    // An absent text has no length, while a present but empty one has length 0; either way the
    // ratio that divides by it is absent.
    const std::optional<qint64> out = output ? std::optional(characterCount(*output)) : std::nullopt;
    const std::optional<qint64> sub = submitted ? std::optional(characterCount(*submitted)) : std::nullopt;
    setInputLengthChars(in);
    setOutputLengthChars(out);
    setSubmittedLengthChars(sub);
    // For "helo", "hello" and "hello!" the lengths are 4, 5 and 6, and the ratios 5/4 = 1.25, 6/5
    // = 1.2 and 6/4 = 1.5.
    setOutputToInputRatio(ratio(out, in));
    setSubmittedToOutputRatio(ratio(sub, out));
    setSubmittedToInputRatio(ratio(sub, in));
}

ORVIX_DEFINE_MODEL(WritingToolInvocation)

} // namespace orvix
