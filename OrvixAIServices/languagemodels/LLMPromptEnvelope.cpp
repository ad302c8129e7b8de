/*
 * Builds the tagged prompt text for a model and turns failures into short codes for diagnostics.
 * The prompt is a list of lines joined at the end, where optional context fields pass through
 * presentTrimmed before envelopeLine wraps them. For failures, failureDiagnostics asks errorKind
 * for the code, and errorKind picks a helper by the type it catches: a switch for the two known
 * error classes, then a search of the description, then the type name. No state is kept between
 * calls.
 */
#include "languagemodels/LLMPromptEnvelope.h"

#include "UnicodeText.h"
#include "languagemodels/LLMError.h"
#include "tools/ToolDefinition.h"

#include <QStringList>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace orvix {

namespace {

// A field that trims to nothing counts as absent.
std::optional<QString> presentTrimmed(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = unicode::trimmed(*value);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Writes the content between an opening and a closing tag by plain concatenation, so a "%1" inside
// the content stays as it is. Line breaks in the content are kept too, so one element can span
// several lines of the prompt.
QString envelopeLine(const char* tag, const QString& content, const char* indent)
{
    return QString::fromLatin1(indent) + u'<' + QLatin1String(tag) + u'>' + content + QLatin1String("</")
        + QLatin1String(tag) + u'>';
}

// The unqualified name of the error's dynamic type, as the last resort of errorKind.
QString errorTypeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // The text is copied into the QString before the buffer is freed. If demangling fails, the raw
    // mangled name is used, and freeing the null pointer then does nothing.
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    const qsizetype templateStart = name.indexOf(u'<');
    // The search for the last "::" runs backwards from the first "<", so qualifiers inside
    // template arguments are ignored. For "orvix::Foo<orvix::Bar>" the "<" is at 10 and the scope
    // is found at 5, giving "Foo<orvix::Bar>"; a search from the end would give "Bar>".
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"), templateStart < 0 ? -1 : templateStart);
    return scope < 0 ? name : name.mid(scope + 2);
}

QString llmErrorKind(const LLMError& error)
{
    using Kind = LLMError::Kind;
    switch (error.kind) {
    case Kind::networkError:
        return QStringLiteral("network_error");
    case Kind::apiError:
        // Status 429 shares its code with the rateLimitExceeded kind, so a rate limit is reported
        // alike however it was raised. Other statuses keep their number: 500 becomes
        // "api_error_500".
        if (error.statusCode == 429)
            return QStringLiteral("rate_limit_exceeded");
        return QStringLiteral("api_error_") + QString::number(error.statusCode);
    case Kind::rateLimitExceeded:
        return QStringLiteral("rate_limit_exceeded");
    case Kind::configurationError:
        return QStringLiteral("configuration_error");
    case Kind::unsupportedFeature:
        return QStringLiteral("unsupported_feature");
    case Kind::missingAPIKey:
        return QStringLiteral("missing_api_key");
    case Kind::invalidModel:
        return QStringLiteral("invalid_model");
    case Kind::contextTooLong:
        return QStringLiteral("context_too_long");
    case Kind::contentFiltered:
        return QStringLiteral("content_filtered");
    case Kind::invalidResponse:
        return QStringLiteral("invalid_response");
    case Kind::tokenLimitExceeded:
        return QStringLiteral("token_limit_exceeded");
    }
    return {};
}

QString routingErrorKind(const LLMRoutingError& error)
{
    using Kind = LLMRoutingError::Kind;
    switch (error.kind) {
    case Kind::invalidProvider:
        return QStringLiteral("invalid_provider");
    case Kind::processingFailed:
        return QStringLiteral("processing_failed");
    case Kind::serverError:
        return QStringLiteral("server_error");
    case Kind::localProcessingNotImplemented:
        return QStringLiteral("local_processing_not_implemented");
    case Kind::unknownAccessType:
        return QStringLiteral("unknown_access_type");
    case Kind::emptyPrompt:
        return QStringLiteral("empty_prompt");
    }
    return {};
}

std::optional<QString> kindFromDescription(const QString& description)
{
    // The needles are all lower case, so the description must be lowered before the search.
    const QString text = description.toLower();
    const auto containsAny = [&text](std::initializer_list<const char*> needles) {
        for (const char* needle : needles)
            if (text.contains(QLatin1String(needle)))
                return true;
        return false;
    };
    // The first matching group wins, so the order of the tests matters: "Too many tokens, rate
    // limit reached" contains needles of two groups and yields token_limit_exceeded.
    if (containsAny({"context window", "context size"}))
        return QStringLiteral("context_too_long");
    if (containsAny({"token limit", "too many tokens"}))
        return QStringLiteral("token_limit_exceeded");
    if (containsAny({"rate limit", "too many requests", "tokens per minute", "tpm"}))
        return QStringLiteral("rate_limit_exceeded");
    return std::nullopt;
}

} // namespace

// With the prompt "Fix", the text "hi" and a context holding only a clipboard, the result has
// seven lines: the instructions, three for the input block and three for the context block.
QString makePromptEnvelope(
    const QString& toolPrompt, const QString& text, const std::optional<LLMProcessingContext>& context)
{
    QStringList lines;
    lines << envelopeLine("instructions", toolPrompt, "  ") << QStringLiteral("  <input>");
    if (context) {
        if (const auto segments = presentTrimmed(context->diarizedSegmentsText))
            lines << envelopeLine("diarized_segments", *segments, "    ");
    }
    // The text goes in untrimmed and its element is written even when empty, unlike the segments
    // above, which leave no line when they are absent or blank.
    lines << envelopeLine("transcribed_text", text, "    ") << QStringLiteral("  </input>");
    if (!context)
        return lines.join(u'\n');

    // The order of the design's envelope, which is not the record's field order.
    const std::pair<const char*, std::optional<QString>> fields[] = {
        {"selected_text", presentTrimmed(context->selectedText)},
        {"focused_input_area_text", presentTrimmed(context->focusedInputAreaText)},
        {"application", presentTrimmed(context->applicationName)},
        {"preceding_text", presentTrimmed(context->preceedingText)},
        {"following_text", presentTrimmed(context->followingText)},
        {"clipboard", presentTrimmed(context->clipboardText)},
    };
    // Collected apart from the main list so that the enclosing context element is written only
    // when at least one field is present; a context of blank fields gives the same ending as no
    // context.
    QStringList contextLines;
    for (const auto& [tag, value] : fields)
        if (value)
            contextLines << envelopeLine(tag, *value, "    ");
    if (!contextLines.isEmpty())
        lines << QStringLiteral("  <context>") << contextLines << QStringLiteral("  </context>");
    return lines.join(u'\n');
}

QString errorKind(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null has to be answered first.
    if (!error)
        return QStringLiteral("unknown");
    try {
        std::rethrow_exception(error);
    } catch (const LLMError& llmError) {
        return llmErrorKind(llmError);
    } catch (const LLMRoutingError& routingError) {
        return routingErrorKind(routingError);
    } catch (const std::exception& other) {
        // The handlers are tried in order, so the two classes with their own codes must stay above
        // this one. The description comes before the type name because it can reveal a limit that
        // the type does not.
        if (auto kind = kindFromDescription(describeError(error)))
            return *kind;
        // The reference is to a polymorphic class, so typeid gives the class that was thrown, not
        // std::exception.
        return errorTypeName(typeid(other));
    } catch (...) {
        if (auto kind = kindFromDescription(describeError(error)))
            return *kind;
        // An object thrown from outside the std::exception hierarchy, such as an int, offers no
        // type to name here.
        return QStringLiteral("unknown");
    }
}

QHash<QString, QString> failureDiagnostics(const ToolDefinition& tool, const QString& route, bool structuredOutput,
    const ModelConfig& modelConfig, std::exception_ptr error)
{
    // The scope is read once and used for two entries: phase, which separates transcription from
    // everything else, and tool_scope, which keeps the exact value. A null error is accepted and
    // is recorded as "unknown".
    const ToolScope scope = tool.scope();
    return {
        {QStringLiteral("phase"),
            scope == ToolScope::transcription ? QStringLiteral("transcript_post_processing")
                                              : QStringLiteral("tool_processing")},
        {QStringLiteral("tool_scope"), scope.rawValue()},
        {QStringLiteral("tool_name"), tool.name()},
        {QStringLiteral("tool_kind"), tool.transcriptPostProcessingKind().rawValue()},
        {QStringLiteral("tool_type"), tool.toolType().rawValue()},
        {QStringLiteral("route"), route},
        {QStringLiteral("structured_output"), structuredOutput ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("provider_id"), modelConfig.providerId},
        {QStringLiteral("model_id"), modelConfig.modelId},
        {QStringLiteral("access_type"), accessTypeCaseName(modelConfig.accessType())},
        {QStringLiteral("error_kind"), errorKind(std::move(error))},
    };
}

} // namespace orvix
