/*
 * Sends chat, structured-output, streaming and connection-test requests to user-configured
 * endpoints through either the chat completions or the Responses API. Each chat call finds its
 * configuration by the customModelId provider option, so the table of configurations must be set
 * first; the mutex guards that table, and requests work on their own copy. Plain and structured
 * completions go through retryingOnOtherApi, which can repeat a failed request once on the other
 * API and record the mode that worked for the base URL. Both APIs meet in sendRequest, which
 * reduces their replies to one Answer. Streams, and plain chats that involve tools, use chat
 * completions with no second try.
 */
#include "providers/CustomOpenAIService.h"

#include "HttpRequest.h"
#include "SharedInstance.h"
#include "languagemodels/OpenAICompatibleRequestEncoding.h"
#include "languagemodels/ServerChatStream.h"
#include "logging/AppLogger.h"
#include "providers/OpenAIService.h"
#include "settings/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

#include <algorithm>

namespace orvix {

namespace {

// Built on the first call, which C++ makes thread-safe, so logging does not depend on the order in
// which statics are initialized.
const Logger& customEndpointLog()
{
    static const Logger logger(QStringLiteral("CustomOpenAIService"));
    return logger;
}

// Only these two modes have a counterpart to switch to. For unsupported and jsonObjectOnly the
// first failure is final.
bool retriesOnOtherApi(StructuredOutputMode mode)
{
    return mode == StructuredOutputMode::openAIResponses || mode == StructuredOutputMode::openAIChatCompletions;
}

// Meaningful just for modes that retriesOnOtherApi accepts: any mode other than openAIResponses
// maps to openAIResponses, so callers check first.
StructuredOutputMode otherApiMode(StructuredOutputMode mode)
{
    return mode == StructuredOutputMode::openAIResponses ? StructuredOutputMode::openAIChatCompletions
                                                         : StructuredOutputMode::openAIResponses;
}

// Carries the address, header name and key over and changes the mode alone. The given config stays
// untouched, so callers can still read its base URL after the retry.
CustomOpenAIModelConfig withMode(const CustomOpenAIModelConfig& config, StructuredOutputMode mode)
{
    return CustomOpenAIModelConfig::make(config.baseURL, config.authHeaderName, config.apiKey, mode);
}

// An assistant turn whose call list is present but empty counts as plain text.
bool customMessageCallsTools(const DirectChatMessage& message)
{
    return message.role == ChatRole::assistant && message.toolCalls && !message.toolCalls->isEmpty();
}

// Offered tools, an assistant turn that called tools, or a tool's result.
bool customRequestInvolvesTools(const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options)
{
    // Offering tools is enough, even if no message has used them yet. The history is checked too,
    // because a follow-up may carry tool results without offering tools again.
    if (options.tools && !options.tools->isEmpty())
        return true;
    return std::any_of(messages.cbegin(), messages.cend(), [](const DirectChatMessage& message) {
        return message.role == ChatRole::tool || customMessageCallsTools(message);
    });
}

// Only the role and the text of each message travel to a custom endpoint, and what ties tool calls to their
// results: an assistant turn's calls, a tool result's call id.
QJsonArray customEndpointMessages(const QList<DirectChatMessage>& messages)
{
    QJsonArray array;
    for (const DirectChatMessage& message : messages) {
        const bool toolResult = message.role == ChatRole::tool;
        // A plain turn is rebuilt from two fields instead of being encoded and trimmed, so no
        // other field of the message can slip into the request.
        if (!customMessageCallsTools(message) && !toolResult) {
            array.append(QJsonObject{
                {QStringLiteral("role"), message.role.rawValue()}, {QStringLiteral("content"), message.content}});
            continue;
        }
        // Tool turns start from the shared encoding, which holds the calls and the call id. The
        // name is then dropped, and tool_call_id survives on tool results alone, where it says
        // which call is being answered.
        QJsonObject json = makeChatMessageJSON(message);
        json.remove(QStringLiteral("name"));
        if (!toolResult)
            json.remove(QStringLiteral("tool_call_id"));
        array.append(json);
    }
    return array;
}

// OpenAI's own body, with the tools when the request has any, and messages as above.
QJsonObject chatCompletionsBody(
    const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options, bool streamed)
{
    // The builder gets an empty message list because whatever it writes under "messages" is
    // replaced by the next insert, which overwrites an existing key.
    QJsonObject body = OpenAIService::chatCompletionBody({}, options, streamed);
    body.insert(QStringLiteral("messages"), customEndpointMessages(messages));
    return body;
}

// Writes the Responses API's form of the request. Offered tools are not written here, which is why
// performChatCompletion sends requests that involve tools to chat completions. Unset optional
// values are left out, so the endpoint applies its own defaults.
QJsonObject responsesBody(const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options)
{
    QJsonObject body{{QStringLiteral("model"), options.model},
        {QStringLiteral("input"), customEndpointMessages(messages)}, {QStringLiteral("stream"), options.stream}};
    if (options.temperature)
        body.insert(QStringLiteral("temperature"), *options.temperature);
    // The limit has its own name in this API: a maxTokens of 500 goes out as "max_output_tokens":
    // 500.
    if (options.maxTokens)
        body.insert(QStringLiteral("max_output_tokens"), *options.maxTokens);
    if (options.topP)
        body.insert(QStringLiteral("top_p"), *options.topP);
    // This API takes the constraint under text.format, with name, schema and strict directly
    // beside type. With no constraint, or a text one, the "text" key is absent.
    const std::optional<OutputConstraint> constraint = options.effectiveOutputConstraint();
    if (constraint && constraint->kind == OutputConstraint::Kind::jsonObject) {
        body.insert(QStringLiteral("text"),
            QJsonObject{
                {QStringLiteral("format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}}});
    } else if (constraint && constraint->kind == OutputConstraint::Kind::jsonSchema) {
        const QJsonObject schema = constraint->spec.foundationJSONObject();
        body.insert(QStringLiteral("text"),
            QJsonObject{{QStringLiteral("format"),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                    {QStringLiteral("name"), constraint->spec.name}, {QStringLiteral("schema"), schema},
                    {QStringLiteral("strict"), constraint->spec.strict}}}});
    }
    return body;
}

QNetworkRequest customEndpointRequest(const QUrl& url, const CustomOpenAIModelConfig& config)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    // Absent for an address that may not receive the key (see authHeaderNameOrDefault).
    const std::optional<QString> name = config.authHeaderNameOrDefault();
    // The header needs both parts. If either is missing the request still goes out, just without a
    // credential.
    const std::optional<QString> value = config.authHeaderValue();
    if (name && value)
        request.setRawHeader(name->toUtf8(), value->toUtf8());
    return request;
}

} // namespace

CustomOpenAIService::CustomOpenAIService(QNetworkAccessManager& session, Settings& settings)
    : CustomOpenAIService(session, settings, Configuration{})
{
}

// The session is borrowed, since a QObject cannot be copied, and must outlive this service and its
// running requests.
CustomOpenAIService::CustomOpenAIService(
    QNetworkAccessManager& session, Settings& settings, Configuration configuration)
    : m_session(session)
    , m_settings(settings)
    , m_configuration(configuration)
{
}

CustomOpenAIService& CustomOpenAIService::shared()
{
    return SharedInstance<CustomOpenAIService>::get("CustomOpenAIService");
}

// Replaces the whole table and merges nothing: a model absent from the new one is unknown to the
// next call. Requests already running keep the copy they resolved.
void CustomOpenAIService::setCustomOpenAIConfigs(QHash<QString, CustomOpenAIModelConfig> configs)
{
    QMutexLocker locker(&m_lock);
    m_configs = std::move(configs);
}

// Returns a snapshot taken under the lock; later changes to the table do not show in it. Qt's
// implicit sharing keeps the copy cheap.
QHash<QString, CustomOpenAIModelConfig> CustomOpenAIService::customOpenAIConfigs() const
{
    QMutexLocker locker(&m_lock);
    return m_configs;
}

void CustomOpenAIService::clearCustomOpenAIConfigs()
{
    QMutexLocker locker(&m_lock);
    m_configs.clear();
}

// Streaming is not claimed here, because it depends on the mode and address of one model's
// configuration, which this query does not receive. chatCompletionStream decides it for each call.
bool CustomOpenAIService::supportsFeature(LLMFeature feature) const
{
    return feature == LLMFeature::systemPrompts || feature == LLMFeature::json
        || feature == LLMFeature::structuredOutputs || feature == LLMFeature::functions;
}

LLMCapabilities CustomOpenAIService::getLLMCapabilities() const
{
    return {.maxContextTokens = std::nullopt,
        .supportsStreaming = false,
        .supportsFunctions = true,
        .supportsVision = false,
        .supportsSystemPrompts = true,
        .supportsFineTuning = false,
        .maxOutputTokens = std::nullopt,
        .supportedFormats = {ResponseFormat::text, ResponseFormat::json},
        .temperatureRange = {0.0, 2.0},
        .topPRange = {0.0, 1.0}};
}

// Finds the configuration for a request, or throws a configuration error before anything is sent.
// The result is a copy made while the lock is held, so callers can keep it across suspension
// points while another thread replaces the table.
CustomOpenAIModelConfig CustomOpenAIService::resolveConfig(const ChatCompletionOptions& options) const
{
    const QJsonValue id
        = options.providerOptions ? options.providerOptions->value(QLatin1String("customModelId")) : QJsonValue();
    // One test covers three cases: no provider options, no such key, and a value of another type.
    // None of them yields a string.
    if (!id.isString())
        throw LLMError::configurationError(QStringLiteral("Custom model ID missing"));
    QMutexLocker locker(&m_lock);
    const auto found = m_configs.constFind(id.toString());
    if (found == m_configs.cend())
        throw LLMError::configurationError(QStringLiteral("Custom OpenAI config missing for model: ") + id.toString());
    return *found;
}

// Judges whether a failure means that the endpoint lacks the API that was called, as opposed to
// refusing this particular request. Repeating is worthwhile only in the first case.
bool CustomOpenAIService::shouldRetryWithAlternateEndpoint(std::exception_ptr error)
{
    try {
        // An exception_ptr can be inspected only by throwing it again and catching it by type.
        std::rethrow_exception(error);
    } catch (const LLMError& llmError) {
        if (llmError.kind != LLMError::Kind::apiError)
            return false;
        // These statuses speak for a missing route or method by themselves, so the message is not
        // consulted.
        if (llmError.statusCode == 404 || llmError.statusCode == 405 || llmError.statusCode == 501)
            return true;
        if (llmError.statusCode != 400)
            return false;
        // A 400 is ambiguous, so its text must both name an API and say that it is missing.
        // "Unknown URL: /v1/responses" matches "responses" and "unknown url" and allows the retry;
        // "Model does not exist" names no API and does not. Lowercasing first makes the match
        // ignore case.
        const QString text = llmError.message.value_or(QString()).toLower();
        const bool namesApi = text.contains(QLatin1String("responses"))
            || text.contains(QLatin1String("chat/completions")) || text.contains(QLatin1String("chat completions"));
        const bool saysMissing = text.contains(QLatin1String("not found"))
            || text.contains(QLatin1String("unknown url")) || text.contains(QLatin1String("unsupported"))
            || text.contains(QLatin1String("does not exist"));
        return namesApi && saysMissing;
    } catch (...) {
        return false;
    }
}

// Prefers the ready-made text and otherwise joins the text blocks of the output items. Blocks "A"
// and "B" give "A" and "B" on separate lines; a block without a type is accepted, and an item
// without content adds nothing. The result may be empty, which sendRequest treats as an invalid
// response.
QString CustomOpenAIService::extractResponseText(
    const std::optional<QString>& outputText, const std::optional<QList<Output>>& output)
{
    if (outputText && !outputText->isEmpty())
        return *outputText;
    QStringList texts;
    // value_or returns a temporary list here, which the range-based for keeps alive until the loop
    // ends.
    for (const Output& item : output.value_or(QList<Output>{}))
        for (const OutputContent& content : item.content.value_or(QList<OutputContent>{}))
            if ((!content.type || *content.type == QLatin1String("output_text")) && content.text
                && !content.text->isEmpty())
                texts.append(*content.text);
    return texts.join(u'\n');
}

// Sends one non-streamed request and turns either API's reply into an Answer. The parameters are
// taken by value so that they live in the coroutine's frame while it is suspended. Failures leave
// as an LLMError once the request is being sent: invalidResponse, networkError or apiError.
QCoro::Task<CustomOpenAIService::Answer> CustomOpenAIService::sendRequest(
    Api api, QList<DirectChatMessage> messages, ChatCompletionOptions options, CustomOpenAIModelConfig config)
{
    const bool chat = api == Api::chatCompletions;
    // Building the body may fail on the schema; that fails the request before anything is sent.
    const QJsonObject body = chat ? chatCompletionsBody(messages, options, false) : responsesBody(messages, options);
    const QNetworkRequest request
        = customEndpointRequest(chat ? config.chatCompletionsEndpoint() : config.responsesEndpoint(), config);
    HttpRequestOptions sendOptions;
    sendOptions.timeout = m_configuration.requestTimeout;
    // Uses the same header-name test as customEndpointRequest, so the flag is off for an address
    // that may not receive the key.
    sendOptions.carriesCredential = config.authHeaderNameOrDefault().has_value();
    const QString failedText = chat ? QStringLiteral("Custom OpenAI chat completions failed: ")
                                    : QStringLiteral("Custom OpenAI chat completion failed: ");
    std::exception_ptr failure;
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = sendHttpRequest(
            m_session, request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), sendOptions);
        response = co_await std::move(sending);
    } catch (const NotHttpResponseError&) {
        throw LLMError(LLMError::Kind::invalidResponse);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        customEndpointLog().error(failedText + describeError(failure));
        throw LLMError::networkError(failure);
    }
    // Only 200 counts as success; even a 204 becomes an API error, since the code below needs a
    // body to decode.
    if (response.statusCode != 200) {
        const std::optional<QString> text = response.utf8Body();
        customEndpointLog().error((chat ? QStringLiteral("Custom OpenAI chat completions error: %1, message: %2")
                                        : QStringLiteral("Custom OpenAI response API error: %1, message: %2"))
                                      .arg(response.statusCode)
                                      .arg(text.value_or(QStringLiteral("unknown"))));
        // Status and body text are both kept because shouldRetryWithAlternateEndpoint decides from
        // them.
        throw LLMError::apiError(response.statusCode, text);
    }
    Answer answer;
    try {
        if (chat) {
            const auto decoded = decodeJson<ChatCompletionResponse>(response.body);
            // Only the first choice is read; further ones are ignored.
            if (decoded.choices.isEmpty() || !decoded.choices.first().message)
                throw LLMError(LLMError::Kind::invalidResponse);
            const ChatMessage& message = *decoded.choices.first().message;
            answer.toolCalls = OpenAIService::convertToolCalls(message.toolCalls);
            // An answer that calls tools may come without text and then gets an empty string.
            // Without calls, missing content is an error, while content that is present but empty
            // is accepted.
            const bool callsTools = answer.toolCalls && !answer.toolCalls->isEmpty();
            if (!message.content && !callsTools)
                throw DecodingError(DecodingError::Kind::valueNotFound,
                    {QStringLiteral("choices"), QStringLiteral("0"), QStringLiteral("message"),
                        QStringLiteral("content")},
                    QStringLiteral("An answer without tool calls needs its text"));
            answer.text = message.content.value_or(QString());
            if (decoded.choices.first().finishReason)
                answer.finishReason = FinishReason::fromRawValue(*decoded.choices.first().finishReason);
            answer.id = decoded.id;
            // The tag ends up as "provider" in the result's metadata, so a caller can tell which
            // API answered, also after a retry.
            answer.providerTag = QStringLiteral("custom-openai-chat-completions");
        } else {
            const auto decoded = decodeJson<ResponsePayload>(response.body);
            answer.text = extractResponseText(decoded.outputText, decoded.output);
            // This branch reads no tool calls, so an empty text leaves nothing to return.
            if (answer.text.isEmpty())
                throw LLMError(LLMError::Kind::invalidResponse);
            answer.id = decoded.id;
            answer.providerTag = QStringLiteral("custom-openai");
        }
    } catch (const LLMError&) {
        // An LLMError such as invalidResponse keeps its kind. Whatever else decoding throws is
        // logged and wrapped as a network error below.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        customEndpointLog().error(failedText + describeError(failure));
        throw LLMError::networkError(failure);
    }
    co_return answer;
}

// Makes one attempt at a plain chat. The API follows from the configuration's mode, so
// retryingOnOtherApi switches by passing a changed mode. Tools override it: a configuration in
// openAIResponses mode still uses chat completions when the request offers tools.
QCoro::Task<ChatCompletionResult> CustomOpenAIService::performChatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options, CustomOpenAIModelConfig config)
{
    const Api api = config.structuredOutputMode == StructuredOutputMode::openAIChatCompletions
            || config.isCerebrasEndpoint() || customRequestInvolvesTools(messages, options)
        ? Api::chatCompletions
        : Api::responses;
    // Copied out first, because options is moved into the request on the next line.
    const QString model = options.model;
    QCoro::Task<Answer> sending = sendRequest(api, std::move(messages), std::move(options), std::move(config));
    Answer answer = co_await std::move(sending);
    co_return ChatCompletionResult{.content = answer.text,
        .role = ChatRole::assistant,
        .model = model,
        .usage = std::nullopt,
        .finishReason = answer.finishReason,
        .metadata = QJsonObject{{QStringLiteral("provider"), answer.providerTag}},
        .id = answer.id,
        .toolCalls = std::move(answer.toolCalls)};
}

// Makes one attempt at a structured completion, after checking that the mode permits it. A refusal
// here is thrown before anything is sent, and neither refusing mode has an alternate, so it
// reaches the caller unchanged.
QCoro::Task<StructuredChatCompletionResult> CustomOpenAIService::performStructuredCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options, CustomOpenAIModelConfig config)
{
    const std::optional<OutputConstraint> constraint = options.effectiveOutputConstraint();
    Api api = Api::responses;
    switch (config.structuredOutputMode) {
    case StructuredOutputMode::unsupported:
        throw LLMError::unsupportedFeature(LLMFeature::structuredOutputs);
    // Such an endpoint takes plain JSON mode only: a jsonObject constraint passes, while a
    // jsonSchema one or none at all is refused.
    case StructuredOutputMode::jsonObjectOnly:
        if (!constraint || constraint->kind != OutputConstraint::Kind::jsonObject)
            throw LLMError::unsupportedFeature(LLMFeature::structuredOutputs);
        break;
    case StructuredOutputMode::openAIResponses:
        break;
    case StructuredOutputMode::openAIChatCompletions:
        api = Api::chatCompletions;
        break;
    }
    const QString model = options.model;
    QCoro::Task<Answer> sending = sendRequest(api, std::move(messages), std::move(options), std::move(config));
    Answer answer = co_await std::move(sending);
    // The text is handed on as received. Nothing here parses it or checks it against the schema,
    // so callers must expect malformed JSON.
    co_return StructuredChatCompletionResult{.rawJSON = answer.text,
        .role = ChatRole::assistant,
        .model = model,
        .usage = std::nullopt,
        .finishReason = answer.finishReason,
        .metadata = QJsonObject{{QStringLiteral("provider"), answer.providerTag}},
        .id = answer.id,
        .refusal = std::nullopt};
}

// Records the mode for the address, not for a model. The entries in m_configs keep their mode
// until setCustomOpenAIConfigs supplies new ones.
void CustomOpenAIService::rememberMode(StructuredOutputMode mode, const QUrl& baseURL)
{
    CustomOpenAIEndpointPreferenceStore::setPreference(m_settings, mode, baseURL);
}

// Runs perform with the given configuration and, if the failure points to a missing API, once more
// with the other mode. For example, a 404 in openAIResponses mode leads to a chat completions
// attempt. Since perform may run twice, it must not use up what it captured.
template <class Result>
QCoro::Task<Result> CustomOpenAIService::retryingOnOtherApi(
    CustomOpenAIModelConfig config, std::function<QCoro::Task<Result>(CustomOpenAIModelConfig)> perform)
{
    // The failure is stored because co_await is not allowed inside a catch handler; the retry has
    // to run after it.
    std::exception_ptr firstFailure;
    try {
        QCoro::Task<Result> first = perform(config);
        co_return co_await std::move(first);
    } catch (...) {
        firstFailure = std::current_exception();
    }
    if (!retriesOnOtherApi(config.structuredOutputMode) || !shouldRetryWithAlternateEndpoint(firstFailure))
        std::rethrow_exception(firstFailure);
    // Once only; the second failure is the one reported.
    const CustomOpenAIModelConfig alternate = withMode(config, otherApiMode(config.structuredOutputMode));
    QCoro::Task<Result> retry = perform(alternate);
    Result result = co_await std::move(retry);
    // Reached only when the retry succeeded, as a failure would have left at the await above. A
    // mode that did not work is therefore never recorded.
    rememberMode(alternate.structuredOutputMode, config.baseURL);
    co_return result;
}

QCoro::Task<ChatCompletionResult> CustomOpenAIService::chatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    CustomOpenAIModelConfig config = resolveConfig(options);
    if (customRequestInvolvesTools(messages, options)) {
        // The Responses API would receive the request without its tools: no other API is tried.
        QCoro::Task<ChatCompletionResult> withTools
            = performChatCompletion(std::move(messages), std::move(options), std::move(config));
        co_return co_await std::move(withTools);
    }
    // The request's own copies go into the retry; nothing of this frame is referred to.
    QCoro::Task<ChatCompletionResult> running = retryingOnOtherApi<ChatCompletionResult>(std::move(config),
        [this, messages = std::move(messages), options = std::move(options)](
            CustomOpenAIModelConfig chosen) { return performChatCompletion(messages, options, std::move(chosen)); });
    co_return co_await std::move(running);
}

QCoro::Task<StructuredChatCompletionResult> CustomOpenAIService::chatStructuredCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // An explicit text constraint is refused even if responseFormat is json. With no constraint at
    // all, responseFormat json is enough to pass. Both checks come before the configuration
    // lookup.
    if (options.outputConstraint && options.outputConstraint->kind == OutputConstraint::Kind::text)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires a JSON output constraint"));
    if (!options.outputConstraint && options.responseFormat != ResponseFormat::json)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires an output constraint"));
    CustomOpenAIModelConfig config = resolveConfig(options);
    QCoro::Task<StructuredChatCompletionResult> running
        = retryingOnOtherApi<StructuredChatCompletionResult>(std::move(config),
            [this, messages = std::move(messages), options = std::move(options)](CustomOpenAIModelConfig chosen) {
                // Messages and options are copied into the call, not moved, because a retry calls
                // this lambda again and needs them whole. The service itself must outlive the
                // task, since the lambda holds this.
                return performStructuredCompletion(messages, options, std::move(chosen));
            });
    co_return co_await std::move(running);
}

// Returns a stream at once and never throws for a request that cannot be made: the error ends the
// stream instead, so callers handle failures in one place, while reading.
AsyncStream<ChatCompletionStreamDelta> CustomOpenAIService::chatCompletionStream(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    try {
        const CustomOpenAIModelConfig config = resolveConfig(options);
        // Streaming exists for chat completions only. The other modes are refused, unless the
        // address is a Cerebras endpoint.
        if (config.structuredOutputMode != StructuredOutputMode::openAIChatCompletions && !config.isCerebrasEndpoint())
            throw LLMError::unsupportedFeature(LLMFeature::streaming);
        const QJsonObject body = chatCompletionsBody(messages, options, true);
        QNetworkRequest request = customEndpointRequest(config.chatCompletionsEndpoint(), config);
        request.setRawHeader("Accept", "text/event-stream");
        HttpRequestOptions sendOptions;
        sendOptions.timeout = m_configuration.requestTimeout;
        sendOptions.carriesCredential = config.authHeaderNameOrDefault().has_value();
        // Dropping the stream aborts the request.
        readServerChatStream(
            m_session, request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), sendOptions, continuation);
    } catch (...) {
        // Covers a missing configuration, an unsupported mode and a schema that fails while the
        // body is built.
        continuation.finish(std::current_exception());
    }
    return std::move(stream);
}

// Sends the smallest useful request, a single "hello" to the given model, and returns its status.
// It is a real completion request, so it exercises address, key and model name together.
QCoro::Task<int> CustomOpenAIService::sendConnectionTestRequest(QString modelId, CustomOpenAIModelConfig config)
{
    const bool responses = config.structuredOutputMode == StructuredOutputMode::openAIResponses;
    const QJsonArray hello{QJsonObject{
        {QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("hello")}}};
    // The same message array suits both APIs; only the key that holds it differs.
    const QJsonObject body{{QStringLiteral("model"), modelId},
        {responses ? QStringLiteral("input") : QStringLiteral("messages"), hello}, {QStringLiteral("stream"), false}};
    const QNetworkRequest request
        = customEndpointRequest(responses ? config.responsesEndpoint() : config.chatCompletionsEndpoint(), config);
    HttpRequestOptions sendOptions;
    sendOptions.timeout = m_configuration.requestTimeout;
    sendOptions.carriesCredential = config.authHeaderNameOrDefault().has_value();
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = sendHttpRequest(
            m_session, request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), sendOptions);
        response = co_await std::move(sending);
    } catch (const NotHttpResponseError&) {
        // Reported as a network error here, where sendRequest reports an invalid response.
        // testConnection does not try again for this kind.
        throw LLMError::networkError(std::current_exception());
    }
    // Any 2xx status passes, unlike in sendRequest, because the body of a successful test is not
    // decoded.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw LLMError::apiError(response.statusCode, response.utf8Body());
    co_return response.statusCode;
}

// Tests the configured API and, for openAIResponses and openAIChatCompletions, may try the other
// one. It retries more readily than shouldRetryWithAlternateEndpoint: a 500, or a 400 with any
// text, is enough. If the second attempt fails too, its error is the one thrown.
QCoro::Task<int> CustomOpenAIService::testConnection(QString modelId, CustomOpenAIModelConfig config)
{
    std::exception_ptr firstFailure;
    try {
        QCoro::Task<int> first = sendConnectionTestRequest(modelId, config);
        co_return co_await std::move(first);
    } catch (...) {
        firstFailure = std::current_exception();
    }
    bool worthAnotherTry = false;
    try {
        std::rethrow_exception(firstFailure);
    } catch (const LLMError& error) {
        // The other API would be called with the same key, so a 401 or 403 is reported at once.
        const bool keyRefused
            = error.kind == LLMError::Kind::apiError && (error.statusCode == 401 || error.statusCode == 403);
        worthAnotherTry = !keyRefused
            && (error.kind == LLMError::Kind::apiError || error.kind == LLMError::Kind::invalidResponse)
            && retriesOnOtherApi(config.structuredOutputMode);
    } catch (...) {
    }
    if (!worthAnotherTry)
        std::rethrow_exception(firstFailure);
    const CustomOpenAIModelConfig alternate = withMode(config, otherApiMode(config.structuredOutputMode));
    // The first attempt received a copy of modelId, so it is still intact here and can be moved on
    // its last use.
    QCoro::Task<int> retry = sendConnectionTestRequest(std::move(modelId), alternate);
    const int status = co_await std::move(retry);
    // A successful test thus also settles which API is preferred for this address.
    rememberMode(alternate.structuredOutputMode, config.baseURL);
    co_return status;
}

} // namespace orvix
