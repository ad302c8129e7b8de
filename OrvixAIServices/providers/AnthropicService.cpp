/*
 * Talks to Anthropic's Messages and Models endpoints for chat, key checks and the model list. Chat
 * calls look up the key, turn messages and options into one JSON body, and then either decode a
 * whole answer or feed the lines of a streamed one to a parser that yields deltas. Streaming
 * requests that involve tools take the whole-answer path and arrive as a single delta. The model
 * calls build on one another: pages are gathered and sorted, filtered to chat models, then
 * described for the contract. Chat failures use LLMError, while the key check and model list use
 * DirectProviderError.
 */
#include "providers/AnthropicService.h"

#include "HttpRequest.h"
#include "HttpStreamRequest.h"
#include "LineReader.h"
#include "constants/APIConstants.h"
#include "languagemodels/DirectLLMExchange.h"
#include "languagemodels/DirectProviderError.h"
#include "languagemodels/OpenAICompatibleRequestEncoding.h"
#include "logging/AppLogger.h"
#include "providers/APIKeyManager.h"
#include "providers/AnthropicStreamParser.h"
#include "providers/ProviderEndpointOverrides.h"
#include "routing/StableSort.h"
#include "speechtotext/TranscriptionFailureReport.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

namespace orvix {

namespace {

const Logger& anthropicLog()
{
    static const Logger logger(QStringLiteral("AnthropicService"));
    return logger;
}

// The Messages API requires max_tokens, so this stands in whenever the options set none. It is
// also the output limit given for a model that reports none.
constexpr qint64 anthropicDefaultMaxTokens = 4096;
// Serves twice in directModel: as the context size of a model that reports no input limit, and as
// the least limit that counts as long context.
constexpr qint64 anthropicDefaultContextWindow = 200'000;

QJsonObject anthropicMessage(const QString& role, const QJsonValue& content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// The empty check matters because all_of is true for an empty range. The comparison takes ASCII
// digits alone, where QChar::isDigit would accept digits of other scripts too.
bool anthropicIsAllDigits(QStringView piece)
{
    return !piece.isEmpty() && std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString anthropicCapitalised(const QString& piece)
{
    return piece.left(1).toUpper() + piece.mid(1).toLower();
}

// A flag that was not reported counts as unsupported.
bool anthropicFlag(const std::optional<AnthropicService::AnthropicModel::CapabilityFlag>& flag)
{
    return flag && flag->supported;
}

// The family is matched as a part of the model id, so dated ids find their row:
// "claude-3-haiku-20240307" contains "claude-3-haiku" and gets 0.00025 and 0.00125. An id that
// matches no row is listed without prices.
struct AnthropicPrice {
    QStringView family;
    double input;
    double output;
};

// The first family the id contains wins, so the order matters.
constexpr AnthropicPrice anthropicPrices[] = {
    {u"claude-3-haiku", 0.00025, 0.00125},
    {u"claude-3-sonnet", 0.003, 0.015},
    {u"claude-3-5-sonnet", 0.003, 0.015},
    {u"claude-3-opus", 0.015, 0.075},
};

} // namespace

QUrl AnthropicService::defaultBaseURL()
{
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::anthropic, QUrl(APIConstants::LLMProviders::anthropicBaseURL()));
}

AnthropicService::AnthropicService(QNetworkAccessManager& session, APIKeyManaging& apiConfig)
    : AnthropicService(session, apiConfig, Configuration())
{
}

AnthropicService::AnthropicService(
    QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration)
    : m_session(session)
    , m_apiConfig(apiConfig)
    , m_configuration(std::move(configuration))
{
}

// Both statics are built on the first call, the session first. Statics are destroyed in reverse
// order, so the service goes before the session it refers to. The session is a QObject and belongs
// to the thread that makes that first call.
AnthropicService& AnthropicService::shared()
{
    static QNetworkAccessManager session;
    static AnthropicService service(session, installedAPIKeys());
    return service;
}

// ---------------------------------------------------------------------------
// Request building

QNetworkRequest AnthropicService::apiRequest(const QString& path, const QString& apiKey) const
{
    QUrl address = m_configuration.baseURL;
    // The path is appended to the base address's own, so a base ending in "/v1" gives
    // "/v1/messages". Setting the path alone would lose that prefix, and a base with a trailing
    // slash would give a double one.
    address.setPath(address.path() + path);
    QNetworkRequest request(address);
    // An empty stored key is still a key: sent as an empty header (a null value would drop the header).
    QByteArray key = apiKey.toUtf8();
    if (key.isNull())
        key = QByteArray("");
    request.setRawHeader("x-api-key", key);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("anthropic-version", "2023-06-01");
    return request;
}

AnthropicService::Request AnthropicService::makeMessagesRequest(
    const QString& apiKey, const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options) const
{
    Request built;
    built.request = apiRequest(QStringLiteral("/messages"), apiKey);
    built.body = QJsonDocument(makeRequestBody(messages, options)).toJson(QJsonDocument::Compact);
    return built;
}

// Splits the conversation in two, because the API takes system text in a field of its own and not
// as a message. A system message " Be brief ", a user message "Hi" and the options' prompt "Use
// French" give the system text "Be brief", a blank line, "Use French", and one entry in messages.
// Throws a configuration error when an output constraint is set for a model that cannot take one.
QJsonObject AnthropicService::makeRequestBody(
    const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options)
{
    QJsonArray converted;
    QStringList systemTexts;
    for (const DirectChatMessage& message : messages) {
        switch (message.role.value()) {
        case ChatRole::system: {
            const QString text = message.content.trimmed();
            if (!text.isEmpty())
                systemTexts.append(text);
            break;
        }
        case ChatRole::user:
            converted.append(anthropicMessage(QStringLiteral("user"), messageContent(message)));
            break;
        case ChatRole::assistant:
            converted.append(anthropicMessage(QStringLiteral("assistant"), messageContent(message)));
            break;
        case ChatRole::tool:
            // The API has no tool role: a tool's result travels in a user message, tied to the
            // assistant's earlier tool_use block by its id. A result without an id cannot be tied
            // to a call, so it goes as plain user text.
            if (message.toolCallId) {
                converted.append(anthropicMessage(QStringLiteral("user"),
                    QJsonArray{QJsonObject{
                        {QStringLiteral("type"), QStringLiteral("tool_result")},
                        {QStringLiteral("tool_use_id"), *message.toolCallId},
                        {QStringLiteral("content"), message.content},
                    }}));
            } else {
                converted.append(anthropicMessage(QStringLiteral("user"), message.content));
            }
            break;
        case ChatRole::function:
            converted.append(
                anthropicMessage(QStringLiteral("user"), QStringLiteral("Function result: ") + message.content));
            break;
        }
    }

    QJsonObject body{
        {QStringLiteral("model"), options.model},
        {QStringLiteral("messages"), converted},
        {QStringLiteral("max_tokens"), options.maxTokens.value_or(anthropicDefaultMaxTokens)},
    };

    // The options' prompt comes after the system messages.
    if (options.systemPrompt)
        systemTexts.append(options.systemPrompt->trimmed());
    // Blank system messages were skipped in the loop, so this catches an options prompt that trims
    // to nothing. Left in, it would add a trailing separator after the other texts, or keep an
    // otherwise empty system field from being recognised as absent.
    systemTexts.removeAll(QString());
    const QString system = systemTexts.join(QStringLiteral("\n\n"));
    if (!system.isEmpty())
        body.insert(QStringLiteral("system"), system);

    if (options.temperature)
        body.insert(QStringLiteral("temperature"), *options.temperature);
    if (options.topP)
        body.insert(QStringLiteral("top_p"), *options.topP);
    if (options.stop)
        body.insert(QStringLiteral("stop_sequences"), QJsonArray::fromStringList(*options.stop));
    if (options.stream)
        body.insert(QStringLiteral("stream"), true);

    // Refusing tools means leaving the definitions out altogether, so the model is never told of
    // them and no tool_choice is written.
    const bool toolsRefused = options.toolChoice && options.toolChoice->kind == ChatToolChoice::Kind::none;
    if (!toolsRefused) {
        // The choice is nested under the definitions because a tool_choice makes no sense without
        // tools; an absent or empty tool list therefore drops both.
        if (const std::optional<QJsonArray> tools = toolDefinitions(options.tools)) {
            body.insert(QStringLiteral("tools"), *tools);
            if (const std::optional<QJsonObject> choice = toolChoice(options.toolChoice, options.parallelToolCalls))
                body.insert(QStringLiteral("tool_choice"), *choice);
        }
    }

    const std::optional<OutputConstraint> constraint = options.effectiveOutputConstraint();
    if (constraint) {
        // Even a text constraint, which writes nothing, asks for a model that takes one.
        if (!supportsStructuredOutputs(options.model))
            throw LLMError::configurationError(QStringLiteral(
                "Structured outputs are only supported on Claude Opus 4.5/4.6, Sonnet 4.5/4.6, and Haiku 4.5 models"));
        applyOutputConfig(constraint, body);
    }
    return body;
}

// Gives a plain string for a message that is text alone, and an array of blocks once tool calls
// are involved. Text comes before the calls, which keep their order.
QJsonValue AnthropicService::messageContent(const DirectChatMessage& message)
{
    QJsonArray blocks;
    // The trim serves just this test: whitespace alone yields no text block, while real text is
    // sent with its own leading and trailing spaces.
    const bool hasText = !message.content.trimmed().isEmpty();
    if (hasText)
        blocks.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), message.content}});
    if (message.toolCalls) {
        for (const DirectToolCall& call : *message.toolCalls) {
            // The contract carries arguments as JSON text, but the API wants input as a JSON
            // value, so the text is parsed here. AnthropicContent::directToolCall does the reverse
            // for answers.
            blocks.append(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("tool_use")},
                {QStringLiteral("id"), call.id},
                {QStringLiteral("name"), call.name},
                {QStringLiteral("input"), parseJson(call.argumentsJSON.toUtf8())},
            });
        }
    }
    // The hasText test tells a lone text block from a lone tool call. "Hi" without calls returns
    // the string "Hi"; blank text with one call also makes one block, but that must stay in its
    // array.
    if (blocks.size() == 1 && hasText)
        return message.content;
    return blocks;
}

std::optional<QJsonArray> AnthropicService::toolDefinitions(const std::optional<QList<DirectChatTool>>& tools)
{
    // An absent list and an empty one are treated alike, so the body never carries an empty tools
    // array.
    if (!tools || tools->isEmpty())
        return std::nullopt;
    QJsonArray definitions;
    for (const DirectChatTool& tool : *tools) {
        definitions.append(QJsonObject{
            {QStringLiteral("name"), tool.name},
            {QStringLiteral("description"), tool.description ? QJsonValue(*tool.description) : QJsonValue()},
            {QStringLiteral("input_schema"), tool.inputSchema.foundationJSONObject()},
        });
    }
    return definitions;
}

// Translates the contract's choice into the API's tool_choice object. None is returned both for no
// choice and for a refusal; makeRequestBody has already left the tools out in the second case.
std::optional<QJsonObject> AnthropicService::toolChoice(
    const std::optional<ChatToolChoice>& choice, const std::optional<bool>& parallelToolCalls)
{
    if (!choice)
        return std::nullopt;
    QJsonObject object;
    switch (choice->kind) {
    case ChatToolChoice::Kind::none:
        return std::nullopt;
    case ChatToolChoice::Kind::auto_:
        object.insert(QStringLiteral("type"), QStringLiteral("auto"));
        break;
    case ChatToolChoice::Kind::required:
        // "any" is the API's word for having to call some tool, with the model free to pick which.
        object.insert(QStringLiteral("type"), QStringLiteral("any"));
        break;
    case ChatToolChoice::Kind::tool:
        object.insert(QStringLiteral("type"), QStringLiteral("tool"));
        object.insert(QStringLiteral("name"), choice->toolName);
        break;
    }
    // Comparing the optional with false is true just for an explicit false. An unset value or true
    // writes nothing and leaves the API's default in place.
    if (parallelToolCalls == false)
        object.insert(QStringLiteral("disable_parallel_tool_use"), true);
    return object;
}

// Matches by containment on the lower-cased id, so dated ids pass too: "claude-haiku-4-5-20251001"
// contains "claude-haiku-4-5". A new family is refused structured output until it is added here,
// both by chatStructuredCompletion and by makeRequestBody.
bool AnthropicService::supportsStructuredOutputs(const QString& model)
{
    const QString id = model.toLower();
    for (const char16_t* family :
        {u"claude-opus-4-6", u"claude-sonnet-4-6", u"claude-opus-4-5", u"claude-sonnet-4-5", u"claude-haiku-4-5"}) {
        if (id.contains(QStringView(family)))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Chat operations

QCoro::Task<AnthropicChatResponse> AnthropicService::sendMessagesRequest(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // The key is looked up on each request, so a key changed between two requests is picked up by
    // the second.
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::anthropic);
    if (!key)
        throw LLMError(LLMError::Kind::missingAPIKey);
    anthropicLog().info(QStringLiteral("Starting Anthropic chat completion with model: %1").arg(options.model));
    Request request = makeMessagesRequest(*key, messages, options);
    QCoro::Task<QByteArray> sending = sendChatRequest(
        m_session, std::move(request), m_configuration.requestTimeout, anthropicLog(), QStringLiteral("Anthropic"));
    const QByteArray body = co_await std::move(sending);
    co_return decodeChatAnswer<AnthropicChatResponse>(body, anthropicLog(), QStringLiteral("Anthropic"));
}

QCoro::Task<ChatCompletionResult> AnthropicService::chatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // The messages can be moved away, but the options are copied because chatResult reads them
    // after the answer has arrived.
    QCoro::Task<AnthropicChatResponse> sending = sendMessagesRequest(std::move(messages), options);
    const AnthropicChatResponse response = co_await std::move(sending);
    co_return response.chatResult(options);
}

QCoro::Task<StructuredChatCompletionResult> AnthropicService::chatStructuredCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // These checks come before the request is begun, so a wrong constraint or model is reported as
    // a configuration error even when no key is stored. makeRequestBody checks the model again,
    // but it runs after the key lookup.
    const std::optional<OutputConstraint> constraint = options.effectiveOutputConstraint();
    if (constraint && constraint->kind == OutputConstraint::Kind::text)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires a JSON output constraint"));
    if (!constraint)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires an output constraint"));
    if (!supportsStructuredOutputs(options.model))
        throw LLMError::configurationError(QStringLiteral(
            "Structured outputs are only supported on Claude Opus 4.5/4.6, Sonnet 4.5/4.6, and Haiku 4.5 models"));
    QCoro::Task<AnthropicChatResponse> sending = sendMessagesRequest(std::move(messages), options);
    const AnthropicChatResponse response = co_await std::move(sending);
    co_return response.structuredResult(options);
}

AsyncStream<ChatCompletionStreamDelta> AnthropicService::chatCompletionStream(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    // Tool requests are sent as an ordinary completion, with the stream flag cleared so that the
    // body asks for a whole answer. The caller still gets a stream, which carries the result as
    // one delta. The closure holds this service by pointer, so the service must outlive the work.
    if (requestInvolvesTools(messages, options)) {
        options.stream = false;
        streamCompletionAsSingleDelta(
            continuation, [this, messages = std::move(messages), options = std::move(options)]() mutable {
                return chatCompletion(std::move(messages), std::move(options));
            });
        // A structured binding is not moved implicitly on return, hence the explicit move.
        return std::move(stream);
    }
    // Started here and left to run: the task ends the stream in every case.
    streamMessages(std::move(messages), std::move(options), std::move(continuation));
    return std::move(stream);
}

QCoro::Task<> AnthropicService::streamMessages(QList<DirectChatMessage> messages, ChatCompletionOptions options,
    AsyncStream<ChatCompletionStreamDelta>::Continuation continuation)
{
    // Nobody awaits this task, so an exception that escaped would not reach the stream's reader.
    // Everything, the key lookup included, therefore sits inside the try, and each way out
    // finishes the continuation.
    try {
        const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::anthropic);
        if (!key)
            throw LLMError(LLMError::Kind::missingAPIKey);
        anthropicLog().info(
            QStringLiteral("Starting Anthropic streaming chat completion with model: %1").arg(options.model));
        // Set whatever the caller passed, since the loop below expects a body of stream events. It
        // must come before the request is built, because the body is made from the options there.
        options.stream = true;
        Request request = makeMessagesRequest(*key, messages, options);
        QCoro::Task<HttpStreamingResponse> opening
            = openHttpStream(m_session, std::move(request.request), "POST", std::move(request.body),
                HttpRequestOptions{.timeout = m_configuration.requestTimeout,
                    .cancellation = continuation.token(),
                    .carriesCredential = true});
        HttpStreamingResponse response = co_await std::move(opening);
        // An error answer is not an event stream, so its body is read whole and its text put in
        // the error instead of going to the parser.
        if (response.statusCode != 200) {
            QCoro::Task<QByteArray> reading = readAll(response.body);
            const QByteArray body = co_await std::move(reading);
            throw LLMError::apiError(response.statusCode, HttpResponse{response.statusCode, {}, body}.utf8Body());
        }
        AnthropicStreamParser parser(options.model, response.statusCode);
        // Shared between the line reader and this loop, which looks at it afresh for every line it
        // handles.
        auto endedMidLine = std::make_shared<bool>(false);
        AsyncStream<QByteArray> lines = readLines(std::move(response.body), endedMidLine);
        while (!parser.isFinished()) {
            QCoro::Task<std::optional<QByteArray>> reading = lines.next();
            const std::optional<QByteArray> line = co_await std::move(reading);
            // No line means the body has ended. The parser is then told so through finishBody,
            // which may still give a last delta or fail, and that is why the break comes after the
            // yield.
            std::optional<ChatCompletionStreamDelta> delta
                = readLineOfBody(*endedMidLine, [&] { return line ? parser.feed(*line) : parser.finishBody(); });
            if (delta)
                continuation.yield(std::move(*delta));
            if (!line)
                break;
        }
        // At "message_stop" nothing that follows counts: the rest of the body is dropped with the lines.
        continuation.finish();
    } catch (const NotHttpResponseError&) {
        // A reply that is not HTTP is reported as the contract's invalidResponse. This handler
        // must stand before the catch-all, which passes errors on unchanged.
        continuation.finish(std::make_exception_ptr(LLMError(LLMError::Kind::invalidResponse)));
    } catch (...) {
        continuation.finish(std::current_exception());
    }
}

QCoro::Task<bool> AnthropicService::checkAPIKey()
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::anthropic);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    // Asks for a single token, which keeps the check small: the status alone decides, and the
    // answer's text is not read.
    const QJsonObject body{
        {QStringLiteral("model"), QStringLiteral("claude-3-haiku-20240307")},
        {QStringLiteral("max_tokens"), 1},
        {QStringLiteral("messages"),
            QJsonArray{QJsonObject{
                {QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("Hi")}}}},
    };
    QCoro::Task<HttpResponse> sending = sendKeyCheck(m_session,
        {apiRequest(QStringLiteral("/messages"), *key), QJsonDocument(body).toJson(QJsonDocument::Compact)}, "POST",
        m_configuration.requestTimeout, anthropicLog(), QStringLiteral("Anthropic"));
    const HttpResponse response = co_await std::move(sending);
    // A bad request, an unknown model and a rate limit all come after the key was accepted.
    static const QSet<int> accepted{200, 400, 404, 429};
    // Any other status gives false, so 429 passes, while 401 and 500 alike do not.
    co_return accepted.contains(response.statusCode);
}

// Works by exclusion: a feature that is not named here counts as supported, so a newly added key
// does too until it is listed.
bool AnthropicService::supportsFeature(LLMFeature feature) const
{
    switch (feature.value()) {
    case LLMFeatureKey::fineTuning:
    case LLMFeatureKey::markdown:
    case LLMFeatureKey::multimodal:
        return false;
    default:
        return true;
    }
}

// The same values serve for every model. What differs between models is worked out in directModel
// and handed over beside these.
LLMCapabilities AnthropicService::capabilities()
{
    return LLMCapabilities{
        .maxContextTokens = anthropicDefaultContextWindow,
        .supportsStreaming = true,
        .supportsFunctions = true,
        .supportsVision = true,
        .supportsSystemPrompts = true,
        .supportsFineTuning = false,
        .maxOutputTokens = anthropicDefaultMaxTokens,
        .supportedFormats = {ResponseFormat::text, ResponseFormat::json},
        .temperatureRange = {0.0, 1.0},
        .topPRange = {0.0, 1.0},
    };
}

// ---------------------------------------------------------------------------
// Model catalogue

QString AnthropicService::AnthropicModel::displayName() const
{
    // Rewrites dated ids; others keep the name the API gave. "claude-3-5-sonnet-20241022" splits
    // into a middle of 3, 5, sonnet and becomes "Sonnet 3.5 (2024-10-22)";
    // "claude-haiku-4-5-20251001" becomes "Haiku 4.5 (2025-10-01)". The pattern also guarantees
    // that the last piece is eight digits, which the slicing below relies on.
    static const QRegularExpression dated(QStringLiteral("^claude-.*-[0-9]{8}$"));
    if (!dated.match(id).hasMatch())
        return _displayName;
    const QStringList pieces = id.split(u'-', Qt::SkipEmptyParts);
    const QString& stamp = pieces.last();
    const QString date = stamp.left(4) + u'-' + stamp.mid(4, 2) + u'-' + stamp.mid(6, 2);
    const QStringList middle = pieces.mid(1, pieces.size() - 2);
    // The split skips empty pieces, so an id such as "claude--20241022" matches the pattern yet
    // has nothing between the first piece and the date.
    if (middle.isEmpty())
        return _displayName;

    QString name;
    QString version;
    if (anthropicIsAllDigits(middle.first())) {
        // Numbered form: claude-3-5-sonnet-20241022.
        qsizetype index = 0;
        QStringList numbers;
        while (index < middle.size() && anthropicIsAllDigits(middle[index]))
            numbers.append(middle[index++]);
        version = numbers.join(u'.');
        QStringList words;
        for (; index < middle.size(); ++index)
            words.append(anthropicCapitalised(middle[index]));
        name = words.join(u' ');
    } else {
        // Family form: claude-haiku-4-5-20251001.
        static const QSet<QString> families{QStringLiteral("sonnet"), QStringLiteral("opus"), QStringLiteral("haiku")};
        // Pieces before the family word are dropped and all those after it form the version,
        // joined with dots.
        const auto family = std::find_if(
            middle.cbegin(), middle.cend(), [](const QString& piece) { return families.contains(piece.toLower()); });
        if (family == middle.cend())
            return _displayName;
        name = anthropicCapitalised(*family);
        version = QStringList(family + 1, middle.cend()).join(u'.');
    }
    // Happens when the middle holds numbers alone: "claude-2-1-20231121" has version 2.1 but no
    // word to name it by.
    if (name.isEmpty())
        return _displayName;
    return name + (version.isEmpty() ? QString() : u' ' + version) + QStringLiteral(" (") + date + u')';
}

QCoro::Task<AnthropicService::ModelsResponse> AnthropicService::fetchModelPage(
    QString apiKey, std::optional<QString> afterId)
{
    QNetworkRequest request = apiRequest(QStringLiteral("/models"), apiKey);
    if (afterId) {
        QUrl address = request.url();
        QUrlQuery query;
        // QUrlQuery would send a plus sign as it stands, which servers commonly read as a space;
        // encoded beforehand, it goes out as %2B.
        query.addQueryItem(QStringLiteral("after_id"), QString::fromLatin1(QUrl::toPercentEncoding(*afterId)));
        address.setQuery(query);
        request.setUrl(address);
    }
    QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session, std::move(request), "GET", QByteArray(),
        HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true});
    const HttpResponse response = co_await std::move(sending);
    if (response.statusCode != 200) {
        const std::optional<QString> text = logProviderAPIError(anthropicLog(), QStringLiteral("Anthropic"), response);
        throw DirectProviderError::apiError(response.statusCode, text);
    }
    // A body that does not decode throws here, and fetchModels logs that and passes it on.
    co_return decodeJson<ModelsResponse>(response.body);
}

QCoro::Task<QList<AnthropicService::AnthropicModel>> AnthropicService::fetchModels()
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::anthropic);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    anthropicLog().info(QStringLiteral("Fetching models from Anthropic API"));
    QList<AnthropicModel> models;
    try {
        // Page after page until the list says it has no more; a page that does not move on ends it too, and so
        // does the page limit, which keeps what came so far.
        std::optional<QString> afterId;
        QSet<QString> seenCursors;
        for (int pages = 1;; ++pages) {
            QCoro::Task<ModelsResponse> fetching = fetchModelPage(*key, afterId);
            ModelsResponse page = co_await std::move(fetching);
            // Appended before the checks, so the models of the last page count whichever condition
            // ends the loop.
            models.append(std::move(page.data));
            // A cursor seen before would fetch the same page again. If the second and third pages
            // both end on the same id, the third is kept and the loop stops there. A missing
            // cursor ends it too, as there is nothing to ask for next.
            if (!page.hasMore || !page.lastId || seenCursors.contains(*page.lastId))
                break;
            // Tested after the check for more, so a list that ends exactly on the last allowed
            // page gives no warning.
            if (pages == maxModelPages) {
                anthropicLog().warning(
                    QStringLiteral("Anthropic model list still has more after %1 pages; keeping those").arg(pages));
                break;
            }
            seenCursors.insert(*page.lastId);
            afterId = page.lastId;
        }
    } catch (const NotHttpResponseError&) {
        const DirectProviderError error(DirectProviderError::Kind::invalidResponse);
        anthropicLog().error(QStringLiteral("Failed to fetch Anthropic models: %1").arg(error.errorDescription()));
        throw error;
    } catch (...) {
        anthropicLog().error(
            QStringLiteral("Failed to fetch Anthropic models: %1").arg(describeError(std::current_exception())));
        // Rethrown as it is, so callers see the original type. Unlike the page limit, a failure on
        // any page loses the pages already fetched.
        throw;
    }
    anthropicLog().info(QStringLiteral("Successfully fetched %1 models from Anthropic").arg(models.size()));
    // Sorted once all pages are in, since the order has to hold across pages. The key is the
    // rewritten display name, not the id.
    stableSortByCanonicalText(models, [](const AnthropicModel& model) { return model.displayName(); });
    co_return models;
}

QCoro::Task<QList<AnthropicService::AnthropicModel>> AnthropicService::fetchChatModels()
{
    QCoro::Task<QList<AnthropicModel>> fetching = fetchModels();
    QList<AnthropicModel> models = co_await std::move(fetching);
    models.removeIf([](const AnthropicModel& model) { return !isChatModel(model); });
    co_return models;
}

bool AnthropicService::isChatModel(const AnthropicModel& model)
{
    const QString id = model.id.toLower();
    // Either sign is enough to go on: the type "model", or "claude" in the id. The family list
    // below still has to match.
    if (model.type != u"model" && !id.contains(u"claude"))
        return false;
    if (id.contains(u"instant") || id.contains(u"100k"))
        return false;
    // Ids place the number before or after the family, so both forms are listed:
    // "claude-3-5-sonnet" matches "claude-3", and "claude-haiku-4-5" matches "claude-haiku".
    // "claude-2.1" matches none and is left out.
    for (const char16_t* family : {u"claude-3", u"claude-4", u"claude-sonnet", u"claude-opus", u"claude-haiku"}) {
        if (id.contains(QStringView(family)))
            return true;
    }
    return false;
}

DirectLLMModel AnthropicService::directModel(const AnthropicModel& model)
{
    using Status = LLMFeatureSupportStatus;
    const auto status = [](bool supported) { return supported ? Status::supported : Status::unsupported; };
    const std::optional<AnthropicModel::Capabilities>& flags = model.capabilities;
    // Either kind of input is enough, and the result sets both vision and multimodal. A model that
    // reports no capabilities gets neither.
    const bool vision = flags && (anthropicFlag(flags->imageInput) || anthropicFlag(flags->pdfInput));
    // Starts with everything unsupported, so a feature that is not set below is reported as
    // missing and not left undefined.
    LLMFeatureSupport support = LLMFeatureSupport::all(Status::unsupported);
    support.streaming = Status::supported;
    support.functions = Status::supported;
    support.vision = status(vision);
    support.systemPrompts = Status::supported;
    support.json = Status::supported;
    support.structuredOutputs = status(flags && anthropicFlag(flags->structuredOutputs));
    // A limit of exactly 200,000 counts as long context. An unreported limit does not, although
    // the context size below then falls back to that same number.
    support.longContext = status(model.maxInputTokens && *model.maxInputTokens >= anthropicDefaultContextWindow);
    support.multimodal = status(vision);

    std::optional<double> input;
    std::optional<double> output;
    for (const AnthropicPrice& price : anthropicPrices) {
        if (model.id.contains(price.family)) {
            input = price.input;
            output = price.output;
            break;
        }
    }
    const qint64 context = model.maxInputTokens.value_or(anthropicDefaultContextWindow);
    return DirectLLMModel::make(model.id, model.displayName(), QStringLiteral("anthropic"), context, context,
        model.maxTokens.value_or(anthropicDefaultMaxTokens), capabilities(), support, input, output);
}

// Keeps the order fetchModels sorted into; a failure in fetching passes through to the caller.
QCoro::Task<QList<DirectLLMModel>> AnthropicService::listLLMModels()
{
    QCoro::Task<QList<AnthropicModel>> fetching = fetchChatModels();
    const QList<AnthropicModel> models = co_await std::move(fetching);
    QList<DirectLLMModel> result;
    result.reserve(models.size());
    for (const AnthropicModel& model : models)
        result.append(directModel(model));
    co_return result;
}

} // namespace orvix
