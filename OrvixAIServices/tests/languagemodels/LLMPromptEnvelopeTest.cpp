/*
 * Compares prompt text, error kinds and failure diagnostics with exact expected values. The
 * envelope cases pin whitespace, tag order and which blocks disappear when their fields are blank.
 * The error cases feed exceptions to errorKind as exception_ptr values, the same form
 * failureDiagnostics takes for its error_kind entry.
 */
#include "languagemodels/LLMPromptEnvelope.h"

#include "languagemodels/DirectProviderError.h"
#include "languagemodels/LLMError.h"
#include "tools/ToolDefinition.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvix;

TEST(LLMPromptEnvelope, WithoutContextTheEnvelopeIsFourLines)
{
    // The transcription keeps its surrounding spaces; trimming applies to the context fields.
    EXPECT_EQ(makePromptEnvelope("Fix it", " hi ", std::nullopt),
        "  <instructions>Fix it</instructions>\n  <input>\n    <transcribed_text> hi </transcribed_text>\n  </input>");
    // A field of nothing but whitespace counts as absent. Both values trim to empty here, so
    // neither a context block nor a diarized_segments line is written, although a context was
    // passed.
    EXPECT_EQ(makePromptEnvelope("", "", LLMProcessingContext{.selectedText = " \n", .diarizedSegmentsText = "  \n "}),
        "  <instructions></instructions>\n  <input>\n    <transcribed_text></transcribed_text>\n  </input>");
}

TEST(LLMPromptEnvelope, ContextFieldsAreTrimmedAndWrittenInTheEnvelopesOrder)
{
    // Designated initializers must follow the struct's declaration order, which is not the output
    // order: applicationName is set after clipboardText, yet its tag is written second.
    const LLMProcessingContext context{.selectedText = "  chosen \n",
        .preceedingText = "before",
        .followingText = "after",
        .clipboardText = "clip",
        .applicationName = " Mail ",
        .diarizedSegmentsText = "\n[speaker_0] Hi\n"};
    EXPECT_EQ(makePromptEnvelope("P", "a </transcribed_text> b", context),
        "  <instructions>P</instructions>\n"
        "  <input>\n"
        "    <diarized_segments>[speaker_0] Hi</diarized_segments>\n"
        "    <transcribed_text>a </transcribed_text> b</transcribed_text>\n"
        "  </input>\n"
        "  <context>\n"
        "    <selected_text>chosen</selected_text>\n"
        "    <application>Mail</application>\n"
        "    <preceding_text>before</preceding_text>\n"
        "    <following_text>after</following_text>\n"
        "    <clipboard>clip</clipboard>\n"
        "  </context>");
    // Diarized segments belong to the input block, so a context holding nothing else produces no
    // context block.
    EXPECT_EQ(makePromptEnvelope("P", "t", LLMProcessingContext{.diarizedSegmentsText = "[speaker_1] Yo"}),
        "  <instructions>P</instructions>\n  <input>\n    <diarized_segments>[speaker_1] Yo</diarized_segments>\n"
        "    <transcribed_text>t</transcribed_text>\n  </input>");
}

namespace {
// A type errorKind has no case for, so the result has to come from the message or, failing that,
// from the type's name.
struct PlainEnvelopeTestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The pointer holds a copy made as type E, so the concrete type must be passed in for the
// type-name fallback to see it.
template <class E>
std::exception_ptr envelopeFailure(E error)
{
    return std::make_exception_ptr(std::move(error));
}
} // namespace

TEST(LLMPromptEnvelope, ErrorKindsComeFromTheCaseThenTheTextThenTheTypeName)
{
    // Order matters in three rows. An LLMRoutingError whose text says "rate limit reached" still
    // gives processing_failed, because its case wins over its text. A message naming both limits
    // gives token_limit_exceeded, so the token check comes first. Status 429 maps to the rate
    // limit kind, while 503 keeps its number as api_error_503. Text matching ignores case.
    const std::pair<std::exception_ptr, const char*> cases[] = {
        {envelopeFailure(LLMError::apiError(429, "slow")), "rate_limit_exceeded"},
        {envelopeFailure(LLMError::apiError(503, std::nullopt)), "api_error_503"},
        {envelopeFailure(LLMError(LLMError::Kind::rateLimitExceeded)), "rate_limit_exceeded"},
        {envelopeFailure(LLMError::networkError(nullptr)), "network_error"},
        {envelopeFailure(LLMError::configurationError("x")), "configuration_error"},
        {envelopeFailure(LLMError(LLMError::Kind::tokenLimitExceeded)), "token_limit_exceeded"},
        {envelopeFailure(LLMRoutingError::processingFailed("rate limit reached")), "processing_failed"},
        {envelopeFailure(LLMRoutingError::emptyPrompt()), "empty_prompt"},
        {envelopeFailure(PlainEnvelopeTestError("The CONTEXT WINDOW is full")), "context_too_long"},
        {envelopeFailure(PlainEnvelopeTestError("over TPM")), "rate_limit_exceeded"},
        {envelopeFailure(PlainEnvelopeTestError("token limit and rate limit")), "token_limit_exceeded"},
        {envelopeFailure(PlainEnvelopeTestError("nothing known")), "PlainEnvelopeTestError"},
        {envelopeFailure(DirectProviderError(DirectProviderError::Kind::invalidResponse)), "DirectProviderError"},
    };
    for (const auto& [error, kind] : cases)
        EXPECT_EQ(errorKind(error), QLatin1String(kind)) << kind;
}

TEST(LLMPromptEnvelope, DiagnosticsNameTheToolRouteModelAndKind)
{
    auto tool = ToolDefinition::generateTranscriptTitle(std::nullopt);
    ModelConfig config("gpt-5", "openai", ModelAccessType::direct);
    config.accessTypeRaw = "Direct"; // an unknown spelling reads as server_mediated
    const auto diagnostics = failureDiagnostics(
        *tool, "direct_structured", true, config, envelopeFailure(LLMError(LLMError::Kind::invalidModel)));
    // The flag passed as true arrives as the string "true", since the hash holds only strings.
    const QHash<QString, QString> expected{{"phase", "transcript_post_processing"}, {"tool_scope", "transcription"},
        {"tool_name", tool->name()}, {"tool_kind", "generateTitle"}, {"tool_type", tool->toolType().rawValue()},
        {"route", "direct_structured"}, {"structured_output", "true"}, {"provider_id", "openai"}, {"model_id", "gpt-5"},
        {"access_type", "serverMediated"}, {"error_kind", "invalid_model"}};
    EXPECT_EQ(diagnostics, expected);
    tool->setScope(ToolScope::writing);
    // A null exception pointer is accepted, and the phase now follows the writing scope.
    EXPECT_EQ(failureDiagnostics(*tool, "server", false, config, nullptr)["phase"], "tool_processing");
}
