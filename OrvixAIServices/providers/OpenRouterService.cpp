/*
 * Sends chat requests to OpenRouter, checks API keys and turns its model catalogue into the app's
 * own model records. A whole answer runs from request building through performChatCompletion() to
 * a result made by the helpers at the top, which expect the first message to be checked before the
 * finish reason is read. A streamed answer instead goes into an AsyncStream, which also carries
 * its errors. The catalogue is fetched and sorted, then filtered, then converted. The API key is
 * looked up again for each operation, while the network session is shared by all of them.
 */
#include "providers/OpenRouterService.h"

#include "HttpRequest.h"
#include "languagemodels/DirectLLMExchange.h"
#include "languagemodels/DirectProviderError.h"
#include "languagemodels/ServerChatStream.h"
#include "logging/AppLogger.h"
#include "providers/APIKeyManager.h"
#include "providers/OpenAIService.h"
#include "providers/ProviderEndpointOverrides.h"
#include "routing/StableSort.h"
#include "speechtotext/TranscriptionFailureReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

// Build settings: where OpenRouter's API lives and the web site named in the attribution header.
#ifndef ORVIX_OPENROUTER_API_HOST
#define ORVIX_OPENROUTER_API_HOST "openrouter.ai"
#endif
#ifndef ORVIX_PRODUCT_WEBSITE
#define ORVIX_PRODUCT_WEBSITE "https://orvix.brentavox.com"
#endif

namespace orvix {

namespace {

const Logger& openRouterLog()
{
    static const Logger logger(QStringLiteral("OpenRouterService"));
    return logger;
}

// Serves both as the output limit in capabilities() and as the last fallback in directModel() for
// a model that states no usable limit.
constexpr qint64 openRouterDefaultMaxOutputTokens = 32'000;

const QJsonObject& openRouterResultMetadata()
{
    static const QJsonObject metadata{{QStringLiteral("provider"), QStringLiteral("openrouter")}};
    return metadata;
}

// A decimal number of the whole text, as the C locale writes it; none for anything else.
std::optional<double> openRouterPrice(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// A whole decimal integer with an optional sign; none for anything else.
std::optional<qint64> openRouterWholeNumber(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern limits the form, not the size: "4096" gives 4096, "4k" never gets this far, and
    // twenty nines overflow, clear ok and give no value.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Returns a reference into the response, so the caller must keep the response alive in a variable
// of its own. An answer without choices, or whose first choice has no message, becomes an
// invalidResponse error.
const OpenRouterChatMessage& openRouterFirstMessage(const OpenRouterChatResponse& response)
{
    if (response.choices.isEmpty() || !response.choices.first().message)
        throw LLMError(LLMError::Kind::invalidResponse);
    return *response.choices.first().message;
}

std::optional<TokenUsage> openRouterUsage(const OpenRouterChatResponse& response)
{
    // Missing usage stays unset instead of turning into zero tokens.
    if (!response.usage)
        return std::nullopt;
    return TokenUsage::make(response.usage->promptTokens, response.usage->completionTokens);
}

std::optional<FinishReason> openRouterFinishReason(const OpenRouterChatResponse& response)
{
    // Takes the first choice without a check, so it may only run after openRouterFirstMessage()
    // has accepted the same response.
    const std::optional<QString>& word = response.choices.first().finishReason;
    return word ? FinishReason::fromRawValue(*word) : std::nullopt;
}

} // namespace

QUrl OpenRouterService::defaultBaseURL()
{
    // The host macro is joined to the neighbouring literals at compile time, so it must be a
    // quoted bare host without scheme or trailing slash. An endpoint override may replace the
    // whole address.
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::openrouter, QUrl(QStringLiteral("https://" ORVIX_OPENROUTER_API_HOST "/api/v1")));
}

QByteArray OpenRouterService::attributionReferer()
{
    return QByteArrayLiteral(ORVIX_PRODUCT_WEBSITE);
}

OpenRouterService::OpenRouterModel::Architecture OpenRouterService::OpenRouterModel::Architecture::decode(
    const JsonDecoder& decoder)
{
    // The values are positional, so their order must follow the order of the members. Modality and
    // tokenizer are required; the two modality lists fall back to empty, which
    // directFeatureSupport() reads as text only.
    return Architecture{
        decoder.decode<QString>(u"modality"),
        decoder.decode<QString>(u"tokenizer"),
        decoder.decode<std::optional<QString>>(u"instruct_type"),
        decoder.decodeOr<QStringList>(u"input_modalities", {}),
        decoder.decodeOr<QStringList>(u"output_modalities", {}),
    };
}

void OpenRouterService::OpenRouterModel::Architecture::encode(JsonEncoder& encoder) const
{
    // Uses the same five keys as decode(); a key changed in one must change in the other for a
    // stored model to be read back.
    encoder.encode(u"modality", modality);
    encoder.encode(u"tokenizer", tokenizer);
    encoder.encode(u"instruct_type", instructType);
    encoder.encode(u"input_modalities", inputModalities);
    encoder.encode(u"output_modalities", outputModalities);
}

OpenRouterService::OpenRouterService(QNetworkAccessManager& session, APIKeyManaging& apiConfig)
    : OpenRouterService(session, apiConfig, Configuration())
{
}

OpenRouterService::OpenRouterService(
    QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration)
    : m_session(session)
    , m_apiConfig(apiConfig)
    , m_configuration(std::move(configuration))
{
}

OpenRouterService& OpenRouterService::shared()
{
    // Declared before the service so that it is constructed first and destroyed last. As a QObject
    // it belongs to the thread that makes the first call to shared().
    static QNetworkAccessManager session;
    static OpenRouterService service(session, installedAPIKeys());
    return service;
}

// ---------------------------------------------------------------------------
// Request building

QNetworkRequest OpenRouterService::chatRequest(const QString& apiKey) const
{
    QUrl address = m_configuration.baseURL;
    // Appends to the path of the base address: "/api/v1" becomes "/api/v1/chat/completions". A
    // base path ending in a slash would give a double slash.
    address.setPath(address.path() + QStringLiteral("/chat/completions"));
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // HTTP-Referer is OpenRouter's own spelling for attribution, not the standard Referer header;
    // together with X-Title it names the app.
    request.setRawHeader("HTTP-Referer", attributionReferer());
    request.setRawHeader("X-Title", "orvix");
    return request;
}

// Pairs the JSON body with its headers. The streamed flag acts in two places, the "stream" field
// of the body and the Accept header, so both follow from this one argument.
OpenRouterService::Request OpenRouterService::makeChatCompletionRequest(const QList<DirectChatMessage>& messages,
    const ChatCompletionOptions& options, const QString& apiKey, bool streamed) const
{
    Request built;
    built.body = QJsonDocument(makeChatCompletionBody(messages, options, streamed)).toJson(QJsonDocument::Compact);
    built.request = chatRequest(apiKey);
    if (streamed)
        built.request.setRawHeader("Accept", "text/event-stream");
    return built;
}

QJsonObject OpenRouterService::makeChatCompletionBody(
    const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options, bool streamed)
{
    QJsonObject body{
        {QStringLiteral("model"), options.model}, {QStringLiteral("messages"), makeChatMessagesJSON(messages)}};
    if (options.temperature)
        body.insert(QStringLiteral("temperature"), *options.temperature);
    if (options.maxTokens)
        body.insert(QStringLiteral("max_tokens"), *options.maxTokens);
    if (options.topP)
        body.insert(QStringLiteral("top_p"), *options.topP);
    if (options.frequencyPenalty)
        body.insert(QStringLiteral("frequency_penalty"), *options.frequencyPenalty);
    if (options.presencePenalty)
        body.insert(QStringLiteral("presence_penalty"), *options.presencePenalty);
    if (options.stop)
        body.insert(QStringLiteral("stop"), QJsonArray::fromStringList(*options.stop));
    // Either flag turns streaming on, and false is never written out. A caller that wants one
    // whole answer must therefore clear options.stream as well.
    if (options.stream || streamed)
        body.insert(QStringLiteral("stream"), true);
    // When the helper returns nothing the key is left out entirely, rather than sent as null or an
    // empty list.
    if (const std::optional<QJsonArray> tools = makeToolsJSON(options.tools))
        body.insert(QStringLiteral("tools"), *tools);
    if (const std::optional<QJsonValue> choice = makeToolChoiceValue(options.toolChoice))
        body.insert(QStringLiteral("tool_choice"), *choice);
    if (options.parallelToolCalls)
        body.insert(QStringLiteral("parallel_tool_calls"), *options.parallelToolCalls);
    // The effective constraint is worked out once, so the response format and the provider routing
    // below rest on the same choice.
    const std::optional<OutputConstraint> constraint = options.effectiveOutputConstraint();
    applyResponseFormat(constraint, body);
    // Routed only to providers that honour every parameter, so that the schema is not silently dropped.
    if (constraint && constraint->kind == OutputConstraint::Kind::jsonSchema)
        body.insert(QStringLiteral("provider"), QJsonObject{{QStringLiteral("require_parameters"), true}});
    return body;
}

// ---------------------------------------------------------------------------
// Chat operations

QCoro::Task<OpenRouterChatResponse> OpenRouterService::performChatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // Common path of the plain and the structured completion. A missing key ends it before
    // anything is sent or logged.
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::openrouter);
    if (!key)
        throw LLMError(LLMError::Kind::missingAPIKey);
    openRouterLog().info(QStringLiteral("Starting OpenRouter chat completion with model: %1").arg(options.model));
    Request request = makeChatCompletionRequest(messages, options, *key);
    QCoro::Task<QByteArray> sending = sendChatRequest(
        m_session, std::move(request), m_configuration.requestTimeout, openRouterLog(), QStringLiteral("OpenRouter"));
    const QByteArray body = co_await std::move(sending);
    // The sender hands over the raw bytes; decoding is a separate step that gets the same logger
    // and provider name for its messages.
    co_return decodeChatAnswer<OpenRouterChatResponse>(body, openRouterLog(), QStringLiteral("OpenRouter"));
}

QCoro::Task<ChatCompletionResult> OpenRouterService::chatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // The messages are moved because they are not needed again, but the options are copied, since
    // the result below still takes its model name from them.
    QCoro::Task<OpenRouterChatResponse> sending = performChatCompletion(std::move(messages), options);
    const OpenRouterChatResponse response = co_await std::move(sending);
    const OpenRouterChatMessage& message = openRouterFirstMessage(response);
    // Null content, as in an answer made of tool calls, becomes an empty text. The model is the
    // requested one, not the one named in the response.
    co_return ChatCompletionResult{message.content.value_or(QString()), ChatRole::assistant, options.model,
        openRouterUsage(response), openRouterFinishReason(response), openRouterResultMetadata(), response.id,
        OpenAIService::convertToolCalls(message.toolCalls)};
}

QCoro::Task<StructuredChatCompletionResult> OpenRouterService::chatStructuredCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    const std::optional<OutputConstraint> constraint = options.effectiveOutputConstraint();
    // A text constraint and a missing one fail with different messages, and both do so before the
    // request is made. Only a constraint of another kind goes on.
    if (constraint && constraint->kind == OutputConstraint::Kind::text)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires a JSON output constraint"));
    if (!constraint)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires an output constraint"));
    QCoro::Task<OpenRouterChatResponse> sending = performChatCompletion(std::move(messages), options);
    const OpenRouterChatResponse response = co_await std::move(sending);
    const OpenRouterChatMessage& message = openRouterFirstMessage(response);
    // Carries the refusal where the plain completion carries tool calls, so a caller can tell a
    // refusal from an answer with empty content.
    co_return StructuredChatCompletionResult{message.content.value_or(QString()), ChatRole::assistant, options.model,
        openRouterUsage(response), openRouterFinishReason(response), openRouterResultMetadata(), response.id,
        message.refusal};
}

AsyncStream<ChatCompletionStreamDelta> OpenRouterService::chatCompletionStream(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // Not a coroutine: the stream is returned at once and filled later. Errors found on the way, a
    // missing key included, finish the stream instead of being thrown at the caller.
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    // Requests that involve tools are not streamed: the whole completion is awaited and passed on
    // as one delta.
    if (requestInvolvesTools(messages, options)) {
        // Needed because the body builder also obeys this option; left on, the request for a whole
        // answer would ask for a stream.
        options.stream = false;
        streamCompletionAsSingleDelta(
            continuation, [this, messages = std::move(messages), options = std::move(options)]() mutable {
                // Moves the captured values out, which is why the lambda is mutable and is good
                // for one call only. It also holds this, so the service must still exist when it
                // runs.
                return chatCompletion(std::move(messages), std::move(options));
            });
        // A structured binding is not moved implicitly on return, so the move is spelled out here
        // and at the other returns.
        return std::move(stream);
    }
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::openrouter);
    if (!key) {
        continuation.finish(std::make_exception_ptr(LLMError(LLMError::Kind::missingAPIKey)));
        return std::move(stream);
    }
    openRouterLog().info(
        QStringLiteral("Starting OpenRouter streaming chat completion with model: %1").arg(options.model));
    try {
        // The explicit true makes this a streamed request whatever options.stream says.
        Request request = makeChatCompletionRequest(messages, options, *key, true);
        readServerChatStream(m_session, std::move(request.request), "POST", std::move(request.body),
            HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true}, continuation);
    } catch (...) {
        // Covers what is thrown while the request is built or the reading is started, so that the
        // consumer sees the stream end with an error rather than waiting.
        continuation.finish(std::current_exception());
    }
    return std::move(stream);
}

QCoro::Task<bool> OpenRouterService::checkAPIKey()
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::openrouter);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    // A minimal request: no messages and at most one token of output. The answer's text is never
    // looked at, only its status and its error code.
    const QJsonObject body{
        {QStringLiteral("model"), QStringLiteral("openai/gpt-3.5-turbo")},
        {QStringLiteral("messages"), QJsonArray()},
        {QStringLiteral("max_tokens"), 1},
    };
    QCoro::Task<HttpResponse> sending
        = sendKeyCheck(m_session, {chatRequest(*key), QJsonDocument(body).toJson(QJsonDocument::Compact)}, "POST",
            m_configuration.requestTimeout, openRouterLog(), QStringLiteral("OpenRouter"));
    const HttpResponse response = co_await std::move(sending);
    // A refused key is an ordinary result, false, whereas a key that is not configured is an
    // exception.
    if (response.statusCode == 401)
        co_return false;
    // Any other answer was given to an accepted key, unless its error says otherwise.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // Each step yields an empty or undefined value when the body is not JSON or lacks the key, so
    // this cannot fail. A numeric error code of 401 under another status means false; code 500, or
    // no code, means true.
    const QJsonValue code = document.object().value(QStringLiteral("error")).toObject().value(QStringLiteral("code"));
    co_return !(code.isDouble() && code.toDouble() == 401);
}

bool OpenRouterService::supportsFeature(LLMFeature feature) const
{
    // Works by exclusion: a feature not named here counts as supported, so a new one that
    // OpenRouter lacks has to be added to the list.
    switch (feature.value()) {
    case LLMFeatureKey::fineTuning:
    case LLMFeatureKey::markdown:
    case LLMFeatureKey::multimodal:
        return false;
    default:
        return true;
    }
}

LLMCapabilities OpenRouterService::capabilities()
{
    // One fixed description that directModel() attaches to every model. What differs between
    // models is found in directFeatureSupport() instead.
    return LLMCapabilities{
        .maxContextTokens = 200'000,
        .supportsStreaming = true,
        .supportsFunctions = true,
        .supportsVision = true,
        .supportsSystemPrompts = true,
        .supportsFineTuning = false,
        .maxOutputTokens = openRouterDefaultMaxOutputTokens,
        .supportedFormats = {ResponseFormat::text, ResponseFormat::json},
        .temperatureRange = {0.0, 2.0},
        .topPRange = {0.0, 1.0},
    };
}

// ---------------------------------------------------------------------------
// Model catalogue

QCoro::Task<QList<OpenRouterService::OpenRouterModel>> OpenRouterService::fetchModels()
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::openrouter);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    QUrl address = m_configuration.baseURL;
    // Built like the chat address, by extending the base path, but without the attribution
    // headers.
    address.setPath(address.path() + QStringLiteral("/models"));
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Bearer " + key->toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // Declared outside the try block because sorting and returning happen after it.
    ModelsResponse decoded;
    try {
        openRouterLog().info(QStringLiteral("Fetching OpenRouter models..."));
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session, std::move(request), "GET", QByteArray(),
            HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true});
        const HttpResponse response = co_await std::move(sending);
        if (response.statusCode != 200) {
            const std::optional<QString> text
                = logProviderAPIError(openRouterLog(), QStringLiteral("OpenRouter"), response);
            // Thrown inside the try block, so it also passes the last handler below, which logs it
            // and lets it go on unchanged.
            throw DirectProviderError::apiError(response.statusCode, text);
        }
        decoded = decodeJson<ModelsResponse>(response.body);
    } catch (const NotHttpResponseError&) {
        // Translates the transport's error into the provider's own kind. This handler must stand
        // before the catch-all, which would otherwise pass the original type to the caller.
        const DirectProviderError error(DirectProviderError::Kind::invalidResponse);
        openRouterLog().error(QStringLiteral("Failed to fetch OpenRouter models: %1").arg(error.errorDescription()));
        throw error;
    } catch (...) {
        openRouterLog().error(
            QStringLiteral("Failed to fetch OpenRouter models: %1").arg(describeError(std::current_exception())));
        // A bare throw keeps the exception's original type, so callers can still tell an API error
        // from a decoding failure.
        throw;
    }
    openRouterLog().info(QStringLiteral("Successfully fetched %1 OpenRouter models").arg(decoded.data.size()));
    sortModels(decoded.data);
    // A member of a local object is not moved implicitly, so without std::move the list would be
    // copied into the result.
    co_return std::move(decoded.data);
}

QCoro::Task<QList<OpenRouterService::OpenRouterModel>> OpenRouterService::fetchSupportedModels()
{
    QCoro::Task<QList<OpenRouterModel>> fetching = fetchModels();
    QList<OpenRouterModel> models = co_await std::move(fetching);
    // removeIf() keeps the order of what remains, so the sorting done by fetchModels() still
    // holds.
    models.removeIf([](const OpenRouterModel& model) { return !isSupportedChatModel(model); });
    co_return models;
}

void OpenRouterService::sortModels(QList<OpenRouterModel>& models)
{
    // The sort text puts the vendor first: id "openai/gpt-4o" with the name "GPT-4o" sorts as
    // "OpenAI: GPT-4o", which groups the models of one vendor.
    stableSortByCanonicalText(models,
        [](const OpenRouterModel& model) { return providerDisplayName(model.id) + QStringLiteral(": ") + model.name; });
}

QString OpenRouterService::providerDisplayName(const QString& modelId)
{
    // Skipping empty parts makes "/openai//x" yield "openai", and leaves nothing for "" or "/",
    // which become "Unknown". An id without a slash is taken as the vendor itself.
    const QStringList pieces = modelId.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QStringLiteral("Unknown");
    static const QHash<QString, QString> known{
        {QStringLiteral("openai"), QStringLiteral("OpenAI")},
        {QStringLiteral("anthropic"), QStringLiteral("Anthropic")},
        {QStringLiteral("google"), QStringLiteral("Google")},
        {QStringLiteral("meta"), QStringLiteral("Meta")},
        {QStringLiteral("mistral"), QStringLiteral("Mistral")},
        {QStringLiteral("cohere"), QStringLiteral("Cohere")},
        {QStringLiteral("nvidia"), QStringLiteral("NVIDIA")},
        {QStringLiteral("perplexity"), QStringLiteral("Perplexity")},
    };
    const QString& vendor = pieces.first();
    // The lookup ignores letter case, and the table supplies spellings that the general rule below
    // would get wrong, such as "OpenAI" and "NVIDIA".
    const auto found = known.constFind(vendor.toLower());
    if (found != known.cend())
        return *found;
    // Each blank-separated word with its first letter in upper case and the rest in lower case.
    QString name = vendor.toLower();
    // Only a blank starts a new word, so "acme labs" becomes "Acme Labs" but "acme-labs" becomes
    // "Acme-labs".
    bool wordStart = true;
    for (QChar& c : name) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return name;
}

// Decides in a fixed order: the modality must fit, then a free model is accepted, and only then do
// the rules of each vendor apply. A free model therefore skips the name exclusions below.
bool OpenRouterService::isSupportedChatModel(const OpenRouterModel& model)
{
    const QString& modality = model.architecture.modality;
    if (!modality.contains(u"text") && !modality.contains(u"multimodal"))
        return false;
    // Free models of any vendor.
    if (model.pricing.prompt == u"0" && model.pricing.completion == u"0")
        return true;
    const QStringList pieces = model.id.split(u'/', Qt::SkipEmptyParts);
    // The last part of the id in lower case, "gpt-4o" for "openai/GPT-4o". The vendor prefixes
    // below are tested on the unchanged id and do respect case.
    const QString name = pieces.isEmpty() ? QString() : pieces.last().toLower();
    const auto containsAny = [&name](std::initializer_list<const char16_t*> texts) {
        return std::any_of(
            texts.begin(), texts.end(), [&name](const char16_t* text) { return name.contains(QStringView(text)); });
    };
    const QString& id = model.id;
    if (id.startsWith(u"openai/")) {
        // The exclusions must run before the prefixes below, since "o3-deep-research" would
        // otherwise be accepted for starting with "o3".
        if (containsAny({u"-realtime", u"-audio", u"-search", u"-transcribe", u"-tts", u"-deep-research", u"embedding",
                u"dall-e", u"whisper"}))
            return false;
        // "gpt-4.1" is a prefix and admits "gpt-4.1-mini", whereas "gpt-4o" must match exactly, so
        // "gpt-4o:extended" is refused.
        return name.startsWith(u"gpt-4.1") || name == u"gpt-4o" || name == u"gpt-4o-mini"
            || name == u"chatgpt-4o-latest" || name.startsWith(u"o1") || name.startsWith(u"o3")
            || name.startsWith(u"o4");
    }
    if (id.startsWith(u"anthropic/"))
        return containsAny({u"claude-3", u"claude-sonnet", u"claude-opus", u"claude-haiku"});
    if (id.startsWith(u"google/"))
        return containsAny({u"gemini-2", u"gemini-1.5"});
    // For these vendors any model with a fitting modality passes. The slash is part of the test,
    // so "metal/x" is not taken for "meta/"; vendors not named here are refused.
    return id.startsWith(u"meta/") || id.startsWith(u"mistral/") || id.startsWith(u"cohere/")
        || id.startsWith(u"perplexity/");
}

DirectLLMModel OpenRouterService::directModel(const OpenRouterModel& model)
{
    // The output limit comes from the top provider first, then from the per-request limit, which
    // arrives as text, then from the default. With no provider limit, "4096" gives 4096 and "4k"
    // gives 32000.
    std::optional<qint64> maxOutput = model.topProvider.maxCompletionTokens;
    if (!maxOutput && model.perRequestLimits && model.perRequestLimits->completionTokens)
        maxOutput = openRouterWholeNumber(*model.perRequestLimits->completionTokens);
    // A price that is not a plain number becomes an unset value, so an unreadable price is not
    // mistaken for a free model.
    return DirectLLMModel::make(model.id, model.name, QStringLiteral("openrouter"), model.contextLength, std::nullopt,
        maxOutput.value_or(openRouterDefaultMaxOutputTokens), capabilities(), directFeatureSupport(model),
        openRouterPrice(model.pricing.prompt), openRouterPrice(model.pricing.completion));
}

QCoro::Task<QList<DirectLLMModel>> OpenRouterService::listLLMModels()
{
    QCoro::Task<QList<OpenRouterModel>> fetching = fetchSupportedModels();
    const QList<OpenRouterModel> models = co_await std::move(fetching);
    QList<DirectLLMModel> result;
    // The number of results is known beforehand, as each supported model gives exactly one record,
    // in the same sorted order.
    result.reserve(models.size());
    for (const OpenRouterModel& model : models)
        result.append(directModel(model));
    co_return result;
}

// Derives the features of one model from its catalogue entry: the parameters it accepts, its input
// and output modalities and its context length.
LLMFeatureSupport directFeatureSupport(const OpenRouterService::OpenRouterModel& model)
{
    using Status = LLMFeatureSupportStatus;
    const auto status = [](bool supported) { return supported ? Status::supported : Status::unsupported; };
    // Lower-casing both sides of the later lookups makes "Tools" and "tools" the same, and the set
    // drops duplicates.
    const auto lowered = [](const QStringList& texts) {
        QSet<QString> set;
        for (const QString& text : texts)
            set.insert(text.toLower());
        return set;
    };
    // A model that lists no parameters gets an empty set, so functions, JSON and structured
    // outputs all come out as unsupported.
    const QSet<QString> parameters = lowered(model.supportedParameters.value_or(QStringList()));
    const QSet<QString> inputs = lowered(model.architecture.inputModalities);
    const QSet<QString> outputs = lowered(model.architecture.outputModalities);
    const auto onlyText = [](const QSet<QString>& modalities) {
        // True for an empty set as well, so a model that states no modalities is not called
        // multimodal.
        return std::all_of(modalities.cbegin(), modalities.cend(), [](const QString& m) { return m == u"text"; });
    };
    // Starting from unsupported means a feature not assigned below is reported as missing rather
    // than left undecided.
    LLMFeatureSupport support = LLMFeatureSupport::all(Status::unsupported);
    support.streaming = Status::supported;
    support.systemPrompts = Status::supported;
    support.functions
        = status(parameters.contains(QStringLiteral("tools")) || parameters.contains(QStringLiteral("tool_choice")));
    support.vision = status(inputs.contains(QStringLiteral("image")));
    // Structured outputs imply JSON but not the reverse: "response_format" alone sets json and
    // leaves structuredOutputs unsupported.
    support.json = status(parameters.contains(QStringLiteral("response_format"))
        || parameters.contains(QStringLiteral("structured_outputs")));
    support.structuredOutputs = status(parameters.contains(QStringLiteral("structured_outputs")));
    // The limit itself counts: 128000 tokens is long context, 127999 is not.
    support.longContext = status(model.contextLength >= 128'000);
    // One modality other than text on either side is enough, so image input with text output makes
    // the model multimodal.
    support.multimodal = status(!(onlyText(inputs) && onlyText(outputs)));
    return support;
}

} // namespace orvix
