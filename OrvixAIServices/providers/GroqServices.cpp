/*
 * Forwards chat, model listing, key validation and transcription to an OpenAI-style client that
 * each of the two services owns and sets up with the Groq provider and base address. Most calls
 * pass straight through. Structured completion first checks the output constraint and the model
 * against fixed lists, and streaming turns away constrained requests, so those refusals happen
 * before the client is called. The shared instances are built on first use, each with its own
 * network session.
 */
#include "providers/GroqServices.h"

#include "providers/APIKeyManager.h"
#include "providers/ProviderEndpointOverrides.h"

namespace orvix {

QString GroqAPI::defaultBaseURL()
{
    // The constructors take this as a default argument, so it is evaluated at each construction
    // that omits the address; a shared service keeps the value from its first use.
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::groq, QStringLiteral("https://api.groq.com/openai/v1"));
}

GroqLLMService::GroqLLMService(APIKeyManaging& apiConfig, QNetworkAccessManager& session, QString baseURL,
    OpenAIService::Configuration configuration)
    : m_openAIService(std::move(baseURL), AIProvider::Configurable::groq, apiConfig, session, std::move(configuration))
{
}

GroqLLMService& GroqLLMService::shared()
{
    // Declared before the service because statics are destroyed in reverse order: the session
    // handed to the service outlives it.
    static QNetworkAccessManager session;
    static GroqLLMService service(installedAPIKeys(), session);
    return service;
}

const QSet<QString>& GroqLLMService::strictStructuredOutputModels()
{
    // Entries must be lower case, since the lookup lower-cases the requested model. Each one also
    // belongs in the wider list below.
    static const QSet<QString> models{QStringLiteral("openai/gpt-oss-20b"), QStringLiteral("openai/gpt-oss-120b")};
    return models;
}

const QSet<QString>& GroqLLMService::structuredOutputModels()
{
    static const QSet<QString> models{QStringLiteral("openai/gpt-oss-20b"), QStringLiteral("openai/gpt-oss-120b"),
        QStringLiteral("openai/gpt-oss-safeguard-20b"), QStringLiteral("meta-llama/llama-4-scout-17b-16e-instruct")};
    return models;
}

// The model names in both texts are written out by hand, so a change to either set needs the same
// change here.
QString GroqLLMService::unsupportedStructuredModelMessage(const QString& model, bool strict)
{
    if (strict)
        return QStringLiteral("Groq strict structured outputs are only supported for openai/gpt-oss-20b and "
                              "openai/gpt-oss-120b. Requested model: ")
            + model;
    return QStringLiteral("Groq structured outputs are only supported for openai/gpt-oss-20b, openai/gpt-oss-120b, "
                          "openai/gpt-oss-safeguard-20b, and meta-llama/llama-4-scout-17b-16e-instruct. "
                          "Requested model: ")
        + model;
}

QCoro::Task<ChatCompletionResult> GroqLLMService::chatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    return m_openAIService.chatCompletion(std::move(messages), std::move(options));
}

QCoro::Task<StructuredChatCompletionResult> GroqLLMService::chatStructuredCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // This is a coroutine, so the refusals below reach the caller when the task is awaited, not at
    // the call.
    const std::optional<OutputConstraint> constraint = options.effectiveOutputConstraint();
    if (!constraint)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires an output constraint"));
    if (options.stream)
        throw LLMError::unsupportedFeature(LLMFeatureKey::structuredOutputs);
    if (constraint->kind == OutputConstraint::Kind::text)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires a JSON output constraint"));
    // A constraint that is neither text nor a schema skips the model check and goes to the client
    // as it is.
    if (constraint->kind == OutputConstraint::Kind::jsonSchema) {
        const bool strict = constraint->spec.strict;
        const QSet<QString>& allowed = strict ? strictStructuredOutputModels() : structuredOutputModels();
        // With strict set, "openai/gpt-oss-safeguard-20b" is refused; without it, the same model
        // passes. "OpenAI/GPT-OSS-20B" passes either way, and the message quotes the caller's own
        // spelling.
        if (!allowed.contains(options.model.toLower()))
            throw LLMError::configurationError(unsupportedStructuredModelMessage(options.model, strict));
    }
    // The options are moved from here on, so every check that reads them has to come earlier.
    QCoro::Task<StructuredChatCompletionResult> forwarding
        = m_openAIService.chatStructuredCompletion(std::move(messages), std::move(options));
    co_return co_await std::move(forwarding);
}

AsyncStream<ChatCompletionStreamDelta> GroqLLMService::chatCompletionStream(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // A plain text constraint counts too: its presence alone is tested, not its kind.
    if (!options.effectiveOutputConstraint())
        return m_openAIService.chatCompletionStream(std::move(messages), std::move(options));
    auto made = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    // Nothing is thrown at the call; the error is put into the stream, for the consumer to meet on
    // reading it.
    made.second.finish(std::make_exception_ptr(LLMError::unsupportedFeature(LLMFeatureKey::structuredOutputs)));
    // A member of a local pair is not moved implicitly on return, hence the explicit move.
    return std::move(made.first);
}

QCoro::Task<QList<DirectLLMModel>> GroqLLMService::listLLMModels()
{
    return m_openAIService.listLLMModels();
}

QCoro::Task<bool> GroqLLMService::validateConfiguration()
{
    return m_openAIService.validateConfiguration();
}

GroqTranscriptionService::GroqTranscriptionService(APIKeyManaging& apiConfig, QNetworkAccessManager& session,
    QString baseURL, OpenAIService::Configuration configuration)
    : m_openAIService(std::move(baseURL), AIProvider::Configurable::groq, apiConfig, session, std::move(configuration))
{
}

GroqTranscriptionService& GroqTranscriptionService::shared()
{
    static QNetworkAccessManager session;
    static GroqTranscriptionService service(installedAPIKeys(), session);
    return service;
}

QCoro::Task<DirectTranscriptionResult> GroqTranscriptionService::transcribe(
    UploadBody audioData, DirectTranscriptionOptions options)
{
    return m_openAIService.transcribe(std::move(audioData), std::move(options));
}

QCoro::Task<QList<DirectTranscriptionModel>> GroqTranscriptionService::availableModels()
{
    return m_openAIService.availableModels();
}

QCoro::Task<bool> GroqTranscriptionService::validateAPIKey()
{
    return m_openAIService.validateConfiguration();
}

} // namespace orvix
