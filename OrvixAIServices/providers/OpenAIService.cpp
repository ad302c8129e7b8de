/*
 * Sends chat and model-list requests to an OpenAI-style HTTP API and turns the answers into
 * results, catalogue entries and display names. Plain and structured chat both pass through
 * performChatCompletion, which reads the key, posts the body and maps failures to LLMError. A
 * streamed chat hands its request to an event reader or, when tools are involved, runs the plain
 * path and delivers one delta. Model listing is a chain: fetchModels gets and sorts,
 * fetchLLMModels filters for the provider, catalogueModel adds name, limits and costs. The helpers
 * that read model ids depend on the order of their tests.
 */
#include "providers/OpenAIService.h"

#include "HttpRequest.h"
#include "constants/APIConstants.h"
#include "languagemodels/DirectFeatureSupport.h"
#include "languagemodels/DirectProviderError.h"
#include "languagemodels/ServerChatStream.h"
#include "logging/AppLogger.h"
#include "providers/APIKeyManager.h"
#include "providers/ProviderEndpointOverrides.h"
#include "providers/TranscriptionModelCapabilities.h"
#include "realtime/OpenAIDirectRealtimeTranscriptionClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace orvix {

namespace {

// Built on first use, so a call made during static initialisation still finds the logger ready.
const Logger& openAILog()
{
    static const Logger logger(QStringLiteral("OpenAIService"));
    return logger;
}

// Each piece's first letter in upper case and the rest in lower case.
QString openAICapitalized(const QString& piece)
{
    if (piece.isEmpty())
        return piece;
    return piece.left(1).toUpper() + piece.mid(1).toLower();
}

// The first choice, which must carry a message.
const OpenAIChoice& openAIAnsweredChoice(const OpenAIChatResponse& response)
{
    // The returned reference points into the response, so the caller must keep that response alive
    // while it uses the choice. An empty list and a first choice without a message fail alike;
    // later choices are not tried.
    if (response.choices.isEmpty() || !response.choices.first().message)
        throw LLMError(LLMError::Kind::invalidResponse);
    return response.choices.first();
}

// What a plain and a structured result share: usage totalled from its two counts, the finish reason when known,
// the provider and the answer's id.
template <class Result>
void openAIFillAnswer(
    Result& result, const OpenAIChatResponse& response, const OpenAIChoice& choice, QJsonObject metadata)
{
    if (response.usage)
        result.usage = TokenUsage::make(response.usage->promptTokens, response.usage->completionTokens);
    if (choice.finishReason)
        result.finishReason = FinishReason::fromRawValue(*choice.finishReason);
    result.metadata = std::move(metadata);
    result.id = response.id;
}

// Empty text is refused explicitly, because all_of is true for an empty range.
bool openAIAllDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// Empty parts are dropped, so "a--b" gives two pieces and a name joined again from them has no
// double spaces.
QStringList openAIPieces(const QString& text, QChar separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

} // namespace

OpenAIService::OpenAIService(
    QString baseURL, AIProvider::Configurable provider, APIKeyManaging& apiConfig, QNetworkAccessManager& session)
    : OpenAIService(std::move(baseURL), provider, apiConfig, session, Configuration())
{
}

// The key store and the network manager are kept as references, so both must outlive the service
// and every request it has started.
OpenAIService::OpenAIService(QString baseURL, AIProvider::Configurable provider, APIKeyManaging& apiConfig,
    QNetworkAccessManager& session, Configuration configuration)
    : m_baseURL(std::move(baseURL))
    , m_provider(provider)
    , m_apiConfig(apiConfig)
    , m_session(session)
    , m_configuration(std::move(configuration))
{
}

QString OpenAIService::defaultBaseURL()
{
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::openai, APIConstants::LLMProviders::openAIBaseURL());
}

// The statics are destroyed in reverse order, so the service goes before the session it refers to.
// The base address is resolved once, on the first call; an endpoint override changed later does
// not reach this instance. The network manager is a QObject and belongs to the thread that makes
// that first call.
OpenAIService& OpenAIService::shared()
{
    static QNetworkAccessManager session;
    static OpenAIService service(defaultBaseURL(), AIProvider::Configurable::openai, installedAPIKeys(), session);
    return service;
}

// The address is plain concatenation: a base ending in "/v1" and the path "/models" give
// "/v1/models". The path must therefore start with a slash and the base must not end with one. The
// timeout is passed to Qt as an int of milliseconds, so 60 seconds becomes 60000.
QNetworkRequest OpenAIService::request(
    const QString& path, const QString& apiKey, std::chrono::milliseconds timeout) const
{
    QNetworkRequest request(QUrl(m_baseURL + path));
    request.setTransferTimeout(int(timeout.count()));
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

QJsonObject OpenAIService::resultMetadata() const
{
    return QJsonObject{{QStringLiteral("provider"), m_provider.rawValue()}};
}

// MARK: Chat

QJsonObject OpenAIService::chatCompletionBody(
    const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options, bool streamed)
{
    // Optional settings are tested for presence, not for value: a temperature of 0 is sent, while
    // an unset one is left out and falls to the server's default. "stream" appears when either the
    // argument or the options ask for it, so a caller that wants one whole answer must have both
    // off.
    QJsonObject body{
        {QStringLiteral("model"), options.model}, {QStringLiteral("messages"), makeChatMessagesJSON(messages)}};
    if (streamed || options.stream)
        body.insert(QStringLiteral("stream"), true);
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
    if (const std::optional<QJsonArray> tools = makeToolsJSON(options.tools))
        body.insert(QStringLiteral("tools"), *tools);
    if (const std::optional<QJsonValue> choice = makeToolChoiceValue(options.toolChoice))
        body.insert(QStringLiteral("tool_choice"), *choice);
    if (options.parallelToolCalls)
        body.insert(QStringLiteral("parallel_tool_calls"), *options.parallelToolCalls);
    applyResponseFormat(options.effectiveOutputConstraint(), body);
    return body;
}

QNetworkRequest OpenAIService::chatCompletionRequest(const QString& apiKey, bool streamed) const
{
    QNetworkRequest chat = request(QStringLiteral("/chat/completions"), apiKey, m_configuration.requestTimeout);
    if (streamed)
        chat.setRawHeader("Accept", "text/event-stream");
    return chat;
}

// An absent or empty list gives nullopt, but a list whose calls are all incomplete gives an empty
// list, so callers must not take a present value to mean there is a call. Of two calls where one
// lacks its id, only the other is returned.
std::optional<QList<DirectToolCall>> OpenAIService::convertToolCalls(
    const std::optional<QList<OpenAICompatibleToolCall>>& toolCalls)
{
    if (!toolCalls || toolCalls->isEmpty())
        return std::nullopt;
    QList<DirectToolCall> calls;
    for (const OpenAICompatibleToolCall& call : *toolCalls) {
        if (!call.id || !call.function || !call.function->name || !call.function->arguments)
            continue;
        calls.append(DirectToolCall{*call.id, *call.function->name, *call.function->arguments});
    }
    return calls;
}

// The one exchange behind plain and structured chat. The parameters are taken by value because the
// coroutine can suspend, and references to a caller's temporaries could dangle by the time it
// resumes.
QCoro::Task<OpenAIChatResponse> OpenAIService::performChatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options, CancellationToken cancellation)
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(m_provider);
    if (!key)
        throw LLMError(LLMError::Kind::missingAPIKey);
    const QString providerName = m_provider.displayName();
    openAILog().info(QStringLiteral("Starting %1 chat completion with model: %2").arg(providerName, options.model));
    // Encoded before the try block, so an error from building the body reaches the caller as it is
    // and is not reported as a network failure.
    const QByteArray body = QJsonDocument(chatCompletionBody(messages, options, false)).toJson(QJsonDocument::Compact);
    try {
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session, chatCompletionRequest(*key, false), "POST", body,
            HttpRequestOptions{
                .timeout = m_configuration.requestTimeout, .cancellation = cancellation, .carriesCredential = true});
        const HttpResponse response = co_await std::move(sending);
        if (response.statusCode != 200) {
            const std::optional<QString> text = response.utf8Body();
            openAILog().error(QStringLiteral("%1 chat completion API error: %2, message: %3")
                                  .arg(providerName)
                                  .arg(response.statusCode)
                                  .arg(text.value_or(QStringLiteral("unknown"))));
            throw LLMError::apiError(response.statusCode, text);
        }
        co_return decodeJson<OpenAIChatResponse>(response.body);
    } catch (const LLMError&) {
        // Lets the status error thrown above through unchanged; without this clause the catch-all
        // below would wrap it as a network error and hide the status code.
        throw;
    } catch (const NotHttpResponseError&) {
        throw LLMError(LLMError::Kind::invalidResponse);
    } catch (...) {
        openAILog().error(
            QStringLiteral("%1 chat completion failed: %2").arg(providerName, describeError(std::current_exception())));
        // Everything else ends here, including a 200 answer whose body fails to decode with
        // something other than an LLMError. The original exception is kept inside the new one.
        throw LLMError::networkError(std::current_exception());
    }
}

QCoro::Task<ChatCompletionResult> OpenAIService::chatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    return cancellableChatCompletion(std::move(messages), std::move(options), CancellationToken::none());
}

// The response is held in a local for the whole conversion because choice refers into it. The
// model reported is the one asked for, not one read from the answer.
QCoro::Task<ChatCompletionResult> OpenAIService::cancellableChatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options, CancellationToken cancellation)
{
    QCoro::Task<OpenAIChatResponse> performing = performChatCompletion(messages, options, cancellation);
    const OpenAIChatResponse response = co_await std::move(performing);
    const OpenAIChoice& choice = openAIAnsweredChoice(response);
    ChatCompletionResult result{
        .content = choice.message->content.value_or(QString()), .role = ChatRole::assistant, .model = options.model};
    openAIFillAnswer(result, response, choice, resultMetadata());
    result.toolCalls = convertToolCalls(choice.message->toolCalls);
    co_return result;
}

QCoro::Task<StructuredChatCompletionResult> OpenAIService::chatStructuredCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // Both checks come before the key is read or anything is sent, so a missing or plain-text
    // constraint costs no request. chatCompletionBody derives the response format from the same
    // effectiveOutputConstraint().
    const std::optional<OutputConstraint> constraint = options.effectiveOutputConstraint();
    if (!constraint)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires an output constraint"));
    if (constraint->kind == OutputConstraint::Kind::text)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires a JSON output constraint"));
    QCoro::Task<OpenAIChatResponse> performing = performChatCompletion(messages, options, CancellationToken::none());
    const OpenAIChatResponse response = co_await std::move(performing);
    const OpenAIChoice& choice = openAIAnsweredChoice(response);
    // Null content becomes an empty string and not an error, so a caller should look at refusal
    // before parsing rawJSON.
    StructuredChatCompletionResult result{
        .rawJSON = choice.message->content.value_or(QString()), .role = ChatRole::assistant, .model = options.model};
    openAIFillAnswer(result, response, choice, resultMetadata());
    result.refusal = choice.message->refusal;
    co_return result;
}

// Not a coroutine: it returns the stream at once, and a missing key or a body that cannot be
// encoded ends that stream with the error instead of being thrown here. Consumers thus have one
// place to handle failures.
AsyncStream<ChatCompletionStreamDelta> OpenAIService::chatCompletionStream(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    auto made = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    const AsyncStream<ChatCompletionStreamDelta>::Continuation continuation = made.second;
    if (requestInvolvesTools(messages, options)) {
        ChatCompletionOptions whole = options;
        // chatCompletionBody would otherwise still write "stream" from the options, and the server
        // would send events where performChatCompletion expects a single JSON document.
        whole.stream = false;
        // The consumer's end cancels the whole completion's request too.
        const CancellationToken cancellation = continuation.token();
        // The lambda copies the messages and options, since it may run after this function has
        // returned, but it holds a bare this, so the service must outlive the stream.
        streamCompletionAsSingleDelta(continuation,
            [this, messages, whole, cancellation] { return cancellableChatCompletion(messages, whole, cancellation); });
        // The move is spelled out because a member of a pair is not moved implicitly on return.
        return std::move(made.first);
    }
    const std::optional<QString> key = m_apiConfig.getAPIKey(m_provider);
    if (!key) {
        continuation.finish(std::make_exception_ptr(LLMError(LLMError::Kind::missingAPIKey)));
        return std::move(made.first);
    }
    openAILog().info(QStringLiteral("Starting %1 streaming chat completion with model: %2")
                         .arg(m_provider.displayName(), options.model));
    QByteArray body;
    try {
        body = QJsonDocument(chatCompletionBody(messages, options, true)).toJson(QJsonDocument::Compact);
    } catch (...) {
        continuation.finish(std::current_exception());
        return std::move(made.first);
    }
    readServerChatStream(m_session, chatCompletionRequest(*key, true), "POST", std::move(body),
        HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true}, continuation);
    return std::move(made.first);
}

bool OpenAIService::supportsFeature(LLMFeature feature) const
{
    switch (feature.value()) {
    case LLMFeatureKey::streaming:
    case LLMFeatureKey::functions:
    case LLMFeatureKey::vision:
    case LLMFeatureKey::systemPrompts:
    case LLMFeatureKey::json:
    case LLMFeatureKey::structuredOutputs:
        return true;
    default:
        return false;
    }
}

// The same figures for every model and provider. The window that depends on the model comes from
// contextWindow, and catalogueModel passes both on side by side.
LLMCapabilities OpenAIService::fixedLLMCapabilities()
{
    return LLMCapabilities{.maxContextTokens = 128000,
        .supportsStreaming = true,
        .supportsFunctions = true,
        .supportsVision = true,
        .supportsSystemPrompts = true,
        .supportsFineTuning = true,
        .maxOutputTokens = 4096,
        .supportedFormats = {ResponseFormat::text, ResponseFormat::json},
        .temperatureRange = {0.0, 2.0},
        .topPRange = {0.0, 1.0}};
}

// Asks for the model list and looks at the status alone; the body is not decoded. A 401 gives
// false, a 503 throws, and a failed exchange throws as well, so false means the server did answer.
QCoro::Task<bool> OpenAIService::validateConfiguration()
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(m_provider);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    // Declared outside the try block so that the status is judged after it; the error thrown for a
    // 5xx then does not pass through the handlers, which log and rethrow failures of the exchange.
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session,
            request(QStringLiteral("/models"), *key, m_configuration.requestTimeout), "GET", QByteArray(),
            HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true});
        response = co_await std::move(sending);
    } catch (const NotHttpResponseError&) {
        const DirectProviderError error(DirectProviderError::Kind::invalidResponse);
        openAILog().error(QStringLiteral("Failed to validate %1 API key: %2")
                              .arg(m_provider.displayName(), error.errorDescription()));
        throw error;
    } catch (...) {
        openAILog().error(QStringLiteral("Failed to validate %1 API key: %2")
                              .arg(m_provider.displayName(), describeError(std::current_exception())));
        throw;
    }
    // A failing server says nothing about the key.
    if (response.statusCode >= 500)
        throw DirectProviderError::apiError(response.statusCode, response.utf8Body());
    co_return response.statusCode == 200;
}

// MARK: Models

QCoro::Task<QList<OpenAIModel>> OpenAIService::fetchModels()
{
    // The name is taken before the key is read because the missing-key message needs it too.
    const QString providerName = m_provider.displayName();
    const std::optional<QString> key = m_apiConfig.getAPIKey(m_provider);
    if (!key) {
        openAILog().error(QStringLiteral("No %1 API key found in APIKeyManager").arg(providerName));
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    }
    openAILog().debug(QStringLiteral("API key length: %1").arg(key->size()));
    try {
        openAILog().info(QStringLiteral("Fetching %1 models...").arg(providerName));
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session,
            request(QStringLiteral("/models"), *key, m_configuration.requestTimeout), "GET", QByteArray(),
            HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true});
        const HttpResponse response = co_await std::move(sending);
        if (response.statusCode != 200) {
            const std::optional<QString> text = response.utf8Body();
            openAILog().error(QStringLiteral("OpenAI API error: %1, message: %2")
                                  .arg(response.statusCode)
                                  .arg(text.value_or(QStringLiteral("unknown"))));
            throw DirectProviderError::apiError(response.statusCode, text);
        }
        OpenAIModelsResponse models = decodeJson<OpenAIModelsResponse>(response.body);
        openAILog().info(QStringLiteral("Successfully fetched %1 %2 models").arg(models.data.size()).arg(providerName));
        // QString compares by character code, so upper-case ids come before lower-case ones. The
        // stable sort keeps the server's order for equal ids.
        std::stable_sort(models.data.begin(), models.data.end(),
            [](const OpenAIModel& a, const OpenAIModel& b) { return a.id < b.id; });
        co_return models.data;
    } catch (const NotHttpResponseError&) {
        const DirectProviderError error(DirectProviderError::Kind::invalidResponse);
        openAILog().error(QStringLiteral("Failed to fetch %1 models: %2").arg(providerName, error.errorDescription()));
        throw error;
    } catch (...) {
        // The status error thrown above also lands here, and it is rethrown with its type intact,
        // unlike in the chat path, where other exceptions are wrapped.
        openAILog().error(
            QStringLiteral("Failed to fetch %1 models: %2").arg(providerName, describeError(std::current_exception())));
        throw;
    }
}

bool OpenAIService::keepsAsChatModel(const QString& id) const
{
    // OpenAI's list is filtered by what is allowed, the other providers' by what is excluded. A
    // new, unknown id is therefore hidden for OpenAI unless isChatModel accepts it, but shown for
    // Groq or Cerebras unless it contains one of the audio words below.
    if (m_provider == AIProvider::Configurable::openai)
        return isChatModel(id);
    if (id.contains(u"whisper") || id.contains(u"transcribe"))
        return false;
    for (const char* word : {"audio", "speech", "tts", "whisper"}) {
        if (id.contains(QLatin1StringView(word), Qt::CaseInsensitive))
            return false;
    }
    // One id dropped for Cerebras alone. The whole id is compared, so variants with a suffix stay.
    if (m_provider == AIProvider::Configurable::cerebras && id.toLower() == u"qwen-3-235b-a22b-instruct-2507")
        return false;
    return true;
}

// Filtering keeps the order of fetchModels, so the catalogue built from this list is sorted by id
// too.
QCoro::Task<QList<OpenAIModel>> OpenAIService::fetchLLMModels()
{
    QCoro::Task<QList<OpenAIModel>> fetching = fetchModels();
    const QList<OpenAIModel> models = co_await std::move(fetching);
    QList<OpenAIModel> kept;
    for (const OpenAIModel& model : models) {
        if (keepsAsChatModel(model.id))
            kept.append(model);
    }
    co_return kept;
}

DirectLLMModel OpenAIService::catalogueModel(const QString& id) const
{
    std::optional<double> inputCost;
    std::optional<double> outputCost;
    // The more specific name must be tested first: "gpt-4o-mini" also contains "gpt-4o" and would
    // otherwise get the higher costs, 0.0025 and 0.01 instead of 0.00015 and 0.0006. Ids that
    // match none of the three carry no cost.
    if (id.contains(u"gpt-4o-mini")) {
        inputCost = 0.00015;
        outputCost = 0.0006;
    } else if (id.contains(u"gpt-4o")) {
        inputCost = 0.0025;
        outputCost = 0.01;
    } else if (id.contains(u"gpt-4-turbo")) {
        inputCost = 0.01;
        outputCost = 0.03;
    }
    // Groq and Cerebras entries leave the output limit unset instead of claiming 4096.
    const bool withOutputLimit
        = m_provider != AIProvider::Configurable::groq && m_provider != AIProvider::Configurable::cerebras;
    return DirectLLMModel::make(id, displayName(id), m_provider.rawValue(), contextWindow(id), std::nullopt,
        withOutputLimit ? std::optional<qint64>(4096) : std::nullopt, fixedLLMCapabilities(),
        directFeatureSupport(m_provider, id), inputCost, outputCost);
}

QCoro::Task<QList<DirectLLMModel>> OpenAIService::listLLMModels()
{
    QCoro::Task<QList<OpenAIModel>> fetching = fetchLLMModels();
    const QList<OpenAIModel> models = co_await std::move(fetching);
    QList<DirectLLMModel> catalogue;
    catalogue.reserve(models.size());
    for (const OpenAIModel& model : models)
        catalogue.append(catalogueModel(model.id));
    co_return catalogue;
}

// The exclusions run before the prefixes because families share them: "gpt-5-codex" starts with
// "gpt-5" but is refused for "codex", and "o4-mini-deep-research" for "-deep-research". Both tests
// are case-sensitive, and an id that passes neither list is refused unless it is one of the exact
// names at the end.
bool OpenAIService::isChatModel(const QString& id)
{
    for (const char* excluded : {"-realtime", "-audio", "-search", "-transcribe", "-tts", "-deep-research", "embedding",
             "moderation", "dall-e", "whisper", "davinci", "babbage", "codex", "image"}) {
        if (id.contains(QLatin1StringView(excluded)))
            return false;
    }
    for (const char* prefix : {"gpt-5", "gpt-4.1", "o1", "o3", "o4"}) {
        if (id.startsWith(QLatin1StringView(prefix)))
            return true;
    }
    // Compared whole, so dated or otherwise suffixed gpt-4o ids are left out, while those of the
    // prefix families above are kept.
    return id == u"gpt-4o" || id == u"gpt-4o-mini" || id == u"chatgpt-4o-latest";
}

// Families tested by prefix cover their variants, so "gpt-5-mini" gets 256000. The others must
// match exactly: "o3-mini" gets 128000, but "o4-mini" matches nothing and gives nullopt, which
// means unknown and not zero.
std::optional<qint64> OpenAIService::contextWindow(const QString& id)
{
    if (id.startsWith(u"gpt-5"))
        return 256000;
    if (id == u"gpt-4o" || id == u"gpt-4o-mini" || id == u"gpt-4-turbo")
        return 128000;
    if (id.startsWith(u"gpt-4.1"))
        return 1000000;
    if (id == u"gpt-4")
        return 8192;
    if (id == u"gpt-3.5-turbo")
        return 4096;
    if (id == u"o1" || id == u"o1-pro" || id == u"o3" || id == u"o3-pro")
        return 200000;
    if (id == u"o1-mini" || id == u"o3-mini")
        return 128000;
    return std::nullopt;
}

// Three shapes, tried in order. After "gpt-" everything is put in upper case with its dashes kept,
// so "gpt-4o-mini" becomes "GPT-4O-MINI". An "o" followed only by digits becomes "O3". Anything
// else is split at dashes and capitalized, so "o3-mini" becomes "O3 Mini".
QString OpenAIService::formatModelName(const QString& text)
{
    if (text.startsWith(u"gpt-"))
        return QStringLiteral("GPT-") + text.mid(4).toUpper();
    if (text.startsWith(u'o') && std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) { return c.isDigit(); }))
        return QStringLiteral("O") + text.mid(1);
    QStringList pieces = openAIPieces(text, u'-');
    for (QString& piece : pieces)
        piece = openAICapitalized(piece);
    return pieces.join(u' ');
}

// The first rule that fits wins, from exact names to general shapes. The table has to come first
// because the general rules give other results: "gpt-4o-mini" is "GPT-4o Mini" here but would be
// "GPT 4o Mini" by the dash rule.
QString OpenAIService::displayName(const QString& id)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("gpt-4"), QStringLiteral("GPT-4")},
        {QStringLiteral("gpt-4o"), QStringLiteral("GPT-4o")},
        {QStringLiteral("gpt-4o-mini"), QStringLiteral("GPT-4o Mini")},
        {QStringLiteral("gpt-4-turbo"), QStringLiteral("GPT-4 Turbo")},
        {QStringLiteral("gpt-4-turbo-preview"), QStringLiteral("GPT-4 Turbo Preview")},
        {QStringLiteral("gpt-4.1"), QStringLiteral("GPT-4.1")},
        {QStringLiteral("gpt-4.1-mini"), QStringLiteral("GPT-4.1 Mini")},
        {QStringLiteral("gpt-4.1-nano"), QStringLiteral("GPT-4.1 Nano")},
        {QStringLiteral("chatgpt-4o-latest"), QStringLiteral("ChatGPT 4o Latest")},
        {QStringLiteral("gpt-5"), QStringLiteral("GPT-5")},
        {QStringLiteral("gpt-5.2"), QStringLiteral("GPT-5.2")},
        {QStringLiteral("gpt-5-mini"), QStringLiteral("GPT-5 Mini")},
        {QStringLiteral("gpt-3.5-turbo"), QStringLiteral("GPT-3.5 Turbo")},
        {QStringLiteral("gpt-3.5-turbo-16k"), QStringLiteral("GPT-3.5 Turbo 16K")},
        {QStringLiteral("gpt-3.5-turbo-instruct"), QStringLiteral("GPT-3.5 Turbo Instruct")},
        {QStringLiteral("o1"), QStringLiteral("O1")},
        {QStringLiteral("o1-mini"), QStringLiteral("O1 Mini")},
        {QStringLiteral("o1-preview"), QStringLiteral("O1 Preview")},
        {QStringLiteral("o1-pro"), QStringLiteral("O1 Pro")},
        {QStringLiteral("o3"), QStringLiteral("O3")},
        {QStringLiteral("o3-mini"), QStringLiteral("O3 Mini")},
        {QStringLiteral("o4-mini"), QStringLiteral("O4 Mini")},
        {QStringLiteral("o4-mini-deep-research"), QStringLiteral("O4 Mini Deep Research")},
        {QStringLiteral("whisper-1"), QStringLiteral("Whisper")},
        {QStringLiteral("dall-e-2"), QStringLiteral("DALL-E 2")},
        {QStringLiteral("dall-e-3"), QStringLiteral("DALL-E 3")},
        {QStringLiteral("tts-1"), QStringLiteral("TTS")},
        {QStringLiteral("tts-1-hd"), QStringLiteral("TTS HD")},
        {QStringLiteral("davinci-002"), QStringLiteral("Davinci 002")},
        {QStringLiteral("babbage-002"), QStringLiteral("Babbage 002")},
        {QStringLiteral("codex-mini-latest"), QStringLiteral("Codex Mini Latest")},
        {QStringLiteral("text-embedding-3-large"), QStringLiteral("Text Embedding 3 Large")},
        {QStringLiteral("text-embedding-3-small"), QStringLiteral("Text Embedding 3 Small")},
        {QStringLiteral("text-embedding-ada-002"), QStringLiteral("Text Embedding Ada 002")},
    };
    if (const auto found = names.constFind(id); found != names.cend())
        return *found;

    // Matches a gpt number or an o number, then any lower-case words, then a date of the form
    // YYYY-MM-DD at the end. A letter directly after the gpt number, as in "gpt-4o", prevents a
    // match, and such dated ids go on to the rules below.
    static const QRegularExpression dated(QStringLiteral(R"(^(gpt-?[0-9.]+|o[0-9]+)(-[a-z]+)*-\d{4}-\d{2}-\d{2}$)"));
    if (dated.match(id).hasMatch()) {
        const QStringList pieces = openAIPieces(id, u'-');
        // The expression guarantees a four-digit piece, so the search always finds one. For
        // "gpt-4.1-mini" with a date, the pieces before the year give the base "gpt-4.1-mini", and
        // the last three give the date.
        const auto year = std::find_if(pieces.cbegin(), pieces.cend(),
            [](const QString& piece) { return piece.size() == 4 && openAIAllDigits(piece); });
        const QString base = QStringList(pieces.cbegin(), year).join(u'-');
        const QString date = pieces.mid(pieces.size() - 3).join(u'-');
        static const QHash<QString, QString> baseNames{
            {QStringLiteral("o1"), QStringLiteral("O1")},
            {QStringLiteral("o1-mini"), QStringLiteral("O1 Mini")},
            {QStringLiteral("o1-preview"), QStringLiteral("O1 Preview")},
            {QStringLiteral("o1-pro"), QStringLiteral("O1 Pro")},
            {QStringLiteral("o3"), QStringLiteral("O3")},
            {QStringLiteral("o3-mini"), QStringLiteral("O3 Mini")},
            {QStringLiteral("o4-mini"), QStringLiteral("O4 Mini")},
            {QStringLiteral("gpt-4.1"), QStringLiteral("GPT-4.1")},
            {QStringLiteral("gpt-4.1-mini"), QStringLiteral("GPT-4.1 Mini")},
            {QStringLiteral("gpt-4.1-nano"), QStringLiteral("GPT-4.1 Nano")},
        };
        // A listed base keeps its exact name, as in "GPT-4.1 Mini (YYYY-MM-DD)". One that is not
        // listed is formatted, so a dated "gpt-5-mini" reads "GPT-5-MINI (YYYY-MM-DD)".
        return baseNames.value(base, formatModelName(base)) + QStringLiteral(" (") + date + u')';
    }

    if (id.contains(u"-audio-preview") || id.contains(u"-realtime-preview") || id.contains(u"-search-preview")) {
        QStringList pieces = openAIPieces(id, u'-');
        for (QString& piece : pieces)
            piece = piece == u"gpt" ? QStringLiteral("GPT") : openAICapitalized(piece);
        return pieces.join(u' ');
    }
    // 11 is the length of "-transcribe", and the 4 below that of "-tts"; each must change with its
    // suffix. "gpt-4o-mini-transcribe" becomes "GPT-4O-MINI Transcribe".
    if (id.endsWith(u"-transcribe"))
        return formatModelName(id.chopped(11)) + QStringLiteral(" Transcribe");
    if (id.endsWith(u"-tts"))
        return formatModelName(id.chopped(4)) + QStringLiteral(" TTS");
    // The general rule for ids with dashes: "llama-3.1-8b-instant" becomes "Llama 3.1 8b Instant".
    // Underscores are looked at only when there is no dash.
    if (id.contains(u'-')) {
        QStringList pieces = openAIPieces(id, u'-');
        for (QString& piece : pieces) {
            if (piece == u"gpt")
                piece = QStringLiteral("GPT");
            else if (!openAIAllDigits(piece))
                piece = openAICapitalized(piece);
        }
        return pieces.join(u' ');
    }
    if (id.contains(u'_')) {
        QStringList pieces = openAIPieces(id, u'_');
        for (QString& piece : pieces)
            piece = openAICapitalized(piece);
        return pieces.join(u' ');
    }
    // A single word without separators is shown in capitals.
    return id.toUpper();
}

QString OpenAIService::normalizedModelID(const QString& model)
{
    return TranscriptionModelCapabilities::normalizedModelId(model);
}

// The swap happens only for these two exact names after normalizing, and the mini model also ends
// up on the full-size diarizing one. Other models keep their id even when diarization is asked
// for, so "whisper-1" stays as it is.
QString OpenAIService::transcriptionModelID(const DirectTranscriptionOptions& options)
{
    const QString id = normalizedModelID(options.model.value_or(QStringLiteral("whisper-1")));
    if (options.enableDiarization && (id == u"gpt-4o-transcribe" || id == u"gpt-4o-mini-transcribe"))
        return QStringLiteral("gpt-4o-transcribe-diarize");
    return id;
}

bool OpenAIService::isDiarizationModel(const QString& model)
{
    const QString id = normalizedModelID(model);
    for (const char* name : {"gpt-4o-transcribe-diarize", "gpt-4o-mini-transcribe-diarize"}) {
        // The dash after the name admits suffixed versions while keeping out longer words that
        // merely begin the same way.
        if (id == QLatin1StringView(name) || id.startsWith(QString::fromLatin1(name) + u'-'))
            return true;
    }
    return false;
}

// MARK: Realtime

bool OpenAIService::supportsDirectRealtime(const QString& model) const
{
    // The provider is tested first, so a service for Groq or Cerebras refuses even a model name
    // that OpenAI can stream.
    return m_provider == AIProvider::Configurable::openai
        && TranscriptionModelCapabilities::supportsStreaming(
            normalizedModelID(model), std::optional<AIProvider::Configurable>(AIProvider::Configurable::openai));
}

std::unique_ptr<DirectRealtimeTranscriptionClient> OpenAIService::makeDirectRealtimeClient(const QString& model)
{
    // A null pointer means the model cannot be used this way, so callers must test the result.
    // Otherwise the caller owns the new client.
    if (!supportsDirectRealtime(model))
        return nullptr;
    OpenAIDirectRealtimeTranscriptionClient::Configuration configuration;
    // Only a configured address replaces the client's own default; assigning an empty one would
    // erase it.
    if (!m_configuration.realtimeURL.isEmpty())
        configuration.socket.realtimeURL = m_configuration.realtimeURL;
    return std::make_unique<OpenAIDirectRealtimeTranscriptionClient>(
        OpenAIRealtimeDebugFrameHandler(), std::move(configuration));
}

} // namespace orvix
