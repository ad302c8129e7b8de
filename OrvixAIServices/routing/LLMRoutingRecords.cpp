/*
 * Turns routing enums and routing errors into text: the case names that go into log lines and
 * diagnostics, and the sentence an LLMRoutingError gives as its description.
 */
#include "routing/LLMRoutingRecords.h"

namespace orvix {

QString accessTypeCaseName(ModelAccessType accessType)
{
    switch (accessType) {
    case ModelAccessType::serverMediated:
        return QStringLiteral("serverMediated");
    case ModelAccessType::direct:
        return QStringLiteral("direct");
    case ModelAccessType::local:
        return QStringLiteral("local");
    }
    // A value outside the listed cases reads as the server route, while description() below
    // answers an empty string for one.
    return QStringLiteral("serverMediated");
}

QString description(LLMProcessingResult::ProcessingMethod method)
{
    switch (method) {
    case LLMProcessingResult::ProcessingMethod::serverMediated:
        return QStringLiteral("serverMediated");
    case LLMProcessingResult::ProcessingMethod::direct:
        return QStringLiteral("direct");
    case LLMProcessingResult::ProcessingMethod::local:
        return QStringLiteral("local");
    }
    return {};
}

QString LLMRoutingError::errorDescription() const
{
    switch (kind) {
    // The payload is appended unchanged, so invalidProvider("abc") reads "Invalid LLM provider:
    // abc". The last three cases have a fixed sentence and ignore the payload.
    case Kind::invalidProvider:
        return QStringLiteral("Invalid LLM provider: ") + payload;
    case Kind::processingFailed:
        return QStringLiteral("LLM processing failed: ") + payload;
    case Kind::serverError:
        return QStringLiteral("Server LLM processing failed: ") + payload;
    case Kind::localProcessingNotImplemented:
        return QStringLiteral("Local LLM processing is not yet implemented");
    case Kind::unknownAccessType:
        return QStringLiteral("Unknown access type for LLM routing");
    case Kind::emptyPrompt:
        return QStringLiteral("Tool has empty prompt");
    }
    return {};
}

} // namespace orvix
