/*
 * Sends chats to Gemini's content-generation API and converts the answers into the
 * provider-neutral results. One builder makes the request for both whole and streamed answers. The
 * two whole-answer operations share generateContent(), which either gives a response with at least
 * one candidate or throws, while the streaming task turns each event line into a delta and reports
 * its failures through the stream. A streamed request that involves tools is run as a whole
 * completion and delivered as one delta. The model list takes its own path: fetched, sorted,
 * filtered, then given prices and features worked out from the model data. Each operation that
 * sends a request asks for the API key first and throws, or fails the stream, when there is none.
 */
#include "providers/GoogleService.h"

#include "HttpRequest.h"
#include "HttpStreamRequest.h"
#include "LineReader.h"
#include "constants/APIConstants.h"
#include "languagemodels/DirectLLMExchange.h"
#include "languagemodels/DirectProviderError.h"
#include "languagemodels/OpenAICompatibleRequestEncoding.h"
#include "logging/AppLogger.h"
#include "providers/APIKeyManager.h"
#include "providers/ProviderEndpointOverrides.h"
#include "routing/StableSort.h"
#include "speechtotext/TranscriptionFailureReport.h"

#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace orvix {

namespace {

// Built on first use, so it does not depend on the order in which static objects of different
// source files are set up.
const Logger& googleLog()
{
    static const Logger logger(QStringLiteral("GoogleService"));
    return logger;
}

// Shared by the plain and the structured result, so both carry the same provider tag.
const QJsonObject& googleResultMetadata()
{
    static const QJsonObject metadata{{QStringLiteral("provider"), QStringLiteral("google")}};
    return metadata;
}

// Mostly a test for blank text: message content is sent untrimmed when it is not blank, while
// system texts and function names are used in their trimmed form.
QString geminiTrimmed(const QString& text)
{
    return text.trimmed();
}

QJsonObject geminiTextPart(const QString& text)
{
    return QJsonObject{{QStringLiteral("text"), text}};
}

QJsonObject geminiContent(const QString& role, const QJsonArray& parts)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("parts"), parts}};
}

// Ends with a colon and a space because both callers append the model name to it.
const QString& geminiStructuredOutputsRefusal()
{
    static const QString text = QStringLiteral(
        "Gemini structured outputs are supported only for Gemini 2.5 and Gemini 3 models. Requested model: ");
    return text;
}

} // namespace

// Nothing is cached here: each call asks the current overrides again, with the built-in Gemini
// address handed in. Requests do not call this; they start from the base URL in the service's
// configuration.
QUrl GoogleService::defaultBaseURL()
{
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::google, QUrl(APIConstants::LLMProviders::geminiBaseURL()));
}

// The bare model id: "models/gemini-2.5-pro" gives "gemini-2.5-pro", and a name without the prefix
// comes back as it is. remove() changes its string in place, hence the copy of the name.
QString GoogleService::GeminiModel::id() const
{
    return QString(name).remove(QStringLiteral("models/"));
}

GoogleService::GoogleService(QNetworkAccessManager& session, APIKeyManaging& apiConfig)
    : GoogleService(session, apiConfig, Configuration())
{
}

// The session is held by reference, since a network manager cannot be copied, so it must outlive
// the service and the requests it has running.
GoogleService::GoogleService(QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration)
    : m_session(session)
    , m_apiConfig(apiConfig)
    , m_configuration(std::move(configuration))
{
}

GoogleService& GoogleService::shared()
{
    // The order of the two statics matters: the session is built first and therefore destroyed
    // last, after the service that refers to it. The first call also decides the manager's thread,
    // since a QObject belongs to the thread that creates it.
    static QNetworkAccessManager session;
    static GoogleService service(session, installedAPIKeys());
    return service;
}

// ---------------------------------------------------------------------------
// Request building

GoogleService::Request GoogleService::makeGenerateContentRequest(
    const QString& apiKey, const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options) const
{
    return makeRequest(apiKey, messages, options, false);
}

GoogleService::Request GoogleService::makeStreamGenerateContentRequest(
    const QString& apiKey, const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options) const
{
    return makeRequest(apiKey, messages, options, true);
}

GoogleService::Request GoogleService::makeRequest(const QString& apiKey, const QList<DirectChatMessage>& messages,
    const ChatCompletionOptions& options, bool streamed) const
{
    // The model is one path segment: a name with "/", "?" or "#" cannot reach another path or add a query.
    QUrl address = m_configuration.baseURL;
    // Encoding comes before the path is put together: a model "a/b" becomes "a%2Fb" and stays one
    // segment.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(options.model));
    // TolerantMode keeps the escapes made above. In setPath()'s default mode the percent sign
    // itself would be escaped, turning "%2F" into "%252F".
    address.setPath(address.path() + QStringLiteral("/models/") + segment
            + (streamed ? QStringLiteral(":streamGenerateContent") : QStringLiteral(":generateContent")),
        QUrl::TolerantMode);
    // Asks for server-sent events, the "data:" line form that streamDelta() reads.
    if (streamed)
        address.setQuery(QStringLiteral("alt=sse"));
    // Thrown before anything is sent. For a stream this happens inside streamGenerateContent(), so
    // it reaches the reader as the stream's error.
    if (!address.isValid())
        throw LLMError::configurationError(QStringLiteral("No Gemini request address for the model: ") + options.model);

    Request built;
    built.body = QJsonDocument(makeRequestBody(messages, options)).toJson(QJsonDocument::Compact);
    built.request = QNetworkRequest(address);
    built.request.setRawHeader("Content-Type", "application/json");
    // The key travels in a header, which keeps it out of the request address.
    built.request.setRawHeader("x-goog-api-key", apiKey.toUtf8());
    if (streamed)
        built.request.setRawHeader("Accept", "text/event-stream");
    return built;
}

// System messages are taken out of the conversation and sent together as one "systemInstruction";
// the other messages keep their order in "contents". Optional sections are left out when they
// would be empty, so the provider's defaults apply.
QJsonObject GoogleService::makeRequestBody(
    const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options)
{
    QJsonArray contents;
    QStringList systemTexts;
    for (const DirectChatMessage& message : messages) {
        switch (message.role.value()) {
        case ChatRole::system: {
            // Blank system messages are dropped here, so they leave no empty paragraph in the
            // joined instruction.
            const QString text = geminiTrimmed(message.content);
            if (!text.isEmpty())
                systemTexts.append(text);
            break;
        }
        case ChatRole::user:
            contents.append(geminiContent(QStringLiteral("user"), messageParts(message)));
            break;
        // Gemini calls the assistant's side of the conversation "model".
        case ChatRole::assistant:
            contents.append(geminiContent(QStringLiteral("model"), messageParts(message)));
            break;
        case ChatRole::tool: {
            // A tool result is tied to its call by the function's name only.
            const QString name = geminiTrimmed(message.name.value_or(QString()));
            // Without a name there is no function to tie the result to, so the content goes as
            // plain user text and the model still sees it.
            if (name.isEmpty()) {
                contents.append(geminiContent(QStringLiteral("user"), QJsonArray{geminiTextPart(message.content)}));
            } else {
                // The "response" field takes an object, so the result text is wrapped under
                // "content". It stays a string there, even when it holds JSON itself.
                const QJsonObject response{
                    {QStringLiteral("name"), name},
                    {QStringLiteral("response"), QJsonObject{{QStringLiteral("content"), message.content}}},
                };
                contents.append(geminiContent(
                    QStringLiteral("user"), QJsonArray{QJsonObject{{QStringLiteral("functionResponse"), response}}}));
            }
            break;
        }
        case ChatRole::function:
            // The prefix is what tells the model that this text is a function's result, since it
            // is sent as ordinary user text.
            contents.append(geminiContent(QStringLiteral("user"),
                QJsonArray{geminiTextPart(QStringLiteral("Function result: ") + message.content)}));
            break;
        }
    }

    QJsonObject body{{QStringLiteral("contents"), contents}};

    // The options' prompt comes after the system messages.
    if (options.systemPrompt)
        systemTexts.append(geminiTrimmed(*options.systemPrompt));
    // Removes an options' prompt that was blank after trimming; joining it would leave a trailing
    // gap. A system message " A " with a prompt "B" gives "A", an empty line, then "B".
    systemTexts.removeAll(QString());
    const QString systemText = systemTexts.join(QStringLiteral("\n\n"));
    if (!systemText.isEmpty())
        body.insert(QStringLiteral("systemInstruction"),
            QJsonObject{{QStringLiteral("parts"), QJsonArray{geminiTextPart(systemText)}}});

    // Holds just the settings the caller gave. The output constraint writes into the same object,
    // so a constraint alone is enough for the section to be sent.
    QJsonObject generationConfig;
    if (options.temperature)
        generationConfig.insert(QStringLiteral("temperature"), *options.temperature);
    if (options.maxTokens)
        generationConfig.insert(QStringLiteral("maxOutputTokens"), *options.maxTokens);
    if (options.topP)
        generationConfig.insert(QStringLiteral("topP"), *options.topP);
    if (options.stop)
        generationConfig.insert(QStringLiteral("stopSequences"), QJsonArray::fromStringList(*options.stop));
    applyOutputConstraint(options.effectiveOutputConstraint(), generationConfig);
    if (!generationConfig.isEmpty())
        body.insert(QStringLiteral("generationConfig"), generationConfig);

    // A choice of "none" is expressed by sending no tools at all. This return has to stay below
    // the generation settings, or they would be lost for such requests.
    if (options.toolChoice && options.toolChoice->kind == ChatToolChoice::Kind::none)
        return body;
    // The tool configuration is sent only along with declarations, so a tool choice without tools
    // has no effect on the body.
    if (const std::optional<QJsonArray> tools = functionDeclarationTools(options.tools)) {
        body.insert(QStringLiteral("tools"), *tools);
        if (const std::optional<QJsonObject> config = toolConfig(options.toolChoice))
            body.insert(QStringLiteral("toolConfig"), *config);
    }
    return body;
}

// Text comes first, then one part for each tool call, in the order of the message. The user and
// the assistant roles both use this.
QJsonArray GoogleService::messageParts(const DirectChatMessage& message)
{
    QJsonArray parts;
    // The trimmed copy is only for the test: "  hi" is sent with its leading spaces, while a
    // message of spaces alone adds no part.
    if (!geminiTrimmed(message.content).isEmpty())
        parts.append(geminiTextPart(message.content));
    if (!message.toolCalls)
        return parts;
    for (const DirectToolCall& call : *message.toolCalls) {
        // "args" takes a JSON value, but the call keeps its arguments as text, so they are parsed
        // first. Inserted as they are, they would arrive as one quoted string.
        QJsonObject part{{QStringLiteral("functionCall"),
            QJsonObject{{QStringLiteral("name"), call.name},
                {QStringLiteral("args"), parseJson(call.argumentsJSON.toUtf8())}}}};
        // The signature sits beside "functionCall" in the part, not inside it, which is also where
        // GeminiPart reads it from.
        if (call.thoughtSignature && !geminiTrimmed(*call.thoughtSignature).isEmpty())
            part.insert(QStringLiteral("thoughtSignature"), *call.thoughtSignature);
        parts.append(part);
    }
    return parts;
}

// Writes into the given object. With no constraint, or with the text kind, it adds nothing, so the
// caller's check for an empty object still works.
void GoogleService::applyOutputConstraint(
    const std::optional<OutputConstraint>& constraint, QJsonObject& generationConfig)
{
    if (!constraint)
        return;
    switch (constraint->kind) {
    case OutputConstraint::Kind::text:
        return;
    case OutputConstraint::Kind::jsonObject:
        // Without a schema this asks for JSON syntax only; the shape of the answer is left to the
        // prompt.
        generationConfig.insert(QStringLiteral("responseMimeType"), QStringLiteral("application/json"));
        return;
    case OutputConstraint::Kind::jsonSchema:
        generationConfig.insert(QStringLiteral("responseMimeType"), QStringLiteral("application/json"));
        // Sent as written: the response schema takes "additionalProperties".
        generationConfig.insert(QStringLiteral("responseJsonSchema"), constraint->spec.foundationJSONObject());
        return;
    }
}

// All functions go into one tool object: tools a and b give one array element whose
// "functionDeclarations" holds both. Having no tools gives nullopt instead of an empty array, so
// the caller leaves the section out.
std::optional<QJsonArray> GoogleService::functionDeclarationTools(const std::optional<QList<DirectChatTool>>& tools)
{
    if (!tools || tools->isEmpty())
        return std::nullopt;
    QJsonArray declarations;
    for (const DirectChatTool& tool : *tools) {
        // A tool without a description still has the key, with JSON null as its value.
        declarations.append(QJsonObject{
            {QStringLiteral("name"), tool.name},
            {QStringLiteral("description"), tool.description ? QJsonValue(*tool.description) : QJsonValue()},
            {QStringLiteral("parameters"), toolParametersSchema(tool.inputSchema.schemaJSON)},
        });
    }
    return QJsonArray{QJsonObject{{QStringLiteral("functionDeclarations"), declarations}}};
}

// Uses StructuredOutputSpec just to turn the schema text into an object, then strips it for use as
// function parameters.
QJsonObject GoogleService::toolParametersSchema(const QString& schemaJSON)
{
    const QJsonObject schema = StructuredOutputSpec{QString(), schemaJSON, false}.foundationJSONObject();
    return sanitizedSchema(schema).toObject();
}

// Rebuilds the schema without "additionalProperties" at every depth, including objects inside
// arrays such as "anyOf". For example {"items":{"type":"object","additionalProperties":false}}
// becomes {"items":{"type":"object"}}. Strings, numbers, booleans and null come back unchanged.
// Response schemas do not pass through here.
QJsonValue GoogleService::sanitizedSchema(const QJsonValue& schema)
{
    if (schema.isObject()) {
        const QJsonObject object = schema.toObject();
        QJsonObject result;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() != QLatin1String("additionalProperties"))
                result.insert(it.key(), sanitizedSchema(it.value()));
        }
        return result;
    }
    if (schema.isArray()) {
        QJsonArray result;
        for (const QJsonValue& element : schema.toArray())
            result.append(sanitizedSchema(element));
        return result;
    }
    return schema;
}

// Maps the caller's choice to Gemini's function-calling mode; no choice sends no configuration and
// leaves the mode to the provider.
std::optional<QJsonObject> GoogleService::toolConfig(const std::optional<ChatToolChoice>& choice)
{
    if (!choice)
        return std::nullopt;
    QJsonObject config;
    switch (choice->kind) {
    // makeRequestBody() has already returned for this kind, so the case matters only for other
    // callers.
    case ChatToolChoice::Kind::none:
        return std::nullopt;
    case ChatToolChoice::Kind::auto_:
        config.insert(QStringLiteral("mode"), QStringLiteral("AUTO"));
        break;
    case ChatToolChoice::Kind::required:
        // ANY makes the model call some function; AUTO lets it answer with text instead.
        config.insert(QStringLiteral("mode"), QStringLiteral("ANY"));
        break;
    case ChatToolChoice::Kind::tool:
        config.insert(QStringLiteral("mode"), QStringLiteral("ANY"));
        // ANY narrowed to one allowed name is how a particular function is forced.
        config.insert(QStringLiteral("allowedFunctionNames"), QJsonArray{choice->toolName});
        break;
    }
    return QJsonObject{{QStringLiteral("functionCallingConfig"), config}};
}

// ---------------------------------------------------------------------------
// Answer conversion

std::optional<QList<DirectToolCall>> GoogleService::toolCalls(const std::optional<QList<GeminiPart>>& parts)
{
    if (!parts)
        return std::nullopt;
    QList<DirectToolCall> calls;
    for (const GeminiPart& part : *parts) {
        if (std::optional<DirectToolCall> call = toolCall(part))
            calls.append(std::move(*call));
    }
    // An empty list never leaves this method: nullopt is the one sign for "no calls", and
    // chatCompletion() tests for just that.
    if (calls.isEmpty())
        return std::nullopt;
    return calls;
}

std::optional<DirectToolCall> GoogleService::toolCall(const GeminiPart& part)
{
    if (!part.functionCall)
        return std::nullopt;
    const QJsonObject arguments = part.functionCall->args.value_or(QJsonObject());
    // GeminiFunctionCall has no id, so a random one is made for callers that match results to
    // calls by id. It is not sent back, because results return by function name. Converting the
    // same part twice gives two different ids.
    return DirectToolCall{
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        part.functionCall->name,
        QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)),
        part.thoughtSignature,
    };
}

// Uses the candidates' count when there is one and otherwise derives the completion from the
// total. With total 100, prompt 30 and thoughts 20 the completion is 50; with total 40 it would be
// -10 and is held at 0. With neither count the usage is unknown, and nullopt says so rather than
// reporting 0.
std::optional<TokenUsage> GoogleService::tokenUsage(const std::optional<GeminiUsageMetadata>& usage)
{
    if (!usage || !usage->promptTokenCount)
        return std::nullopt;
    const qint64 prompt = *usage->promptTokenCount;
    qint64 completion = 0;
    if (usage->candidatesTokenCount) {
        completion = *usage->candidatesTokenCount;
    } else {
        if (!usage->totalTokenCount)
            return std::nullopt;
        // Reasoning tokens are counted in none of the three numbers.
        completion = std::max<qint64>(0, *usage->totalTokenCount - prompt - usage->thoughtsTokenCount.value_or(0));
    }
    return TokenUsage::make(prompt, completion);
}

// Matches the exact upper-case words. Any other word gives nullopt, the same as no word, so
// callers cannot tell an unmapped reason from a missing one.
std::optional<FinishReason> GoogleService::finishReason(const std::optional<QString>& word)
{
    if (!word)
        return std::nullopt;
    if (*word == u"STOP")
        return FinishReason::stop;
    if (*word == u"MAX_TOKENS")
        return FinishReason::length;
    if (*word == u"SAFETY")
        return FinishReason::contentFilter;
    return std::nullopt;
}

// Joins the text parts with a line break and passes over parts without text: "Hi", a function call
// and "there" give "Hi" and "there" on two lines. Without any text the result is empty, which
// callers test for.
QString GoogleService::answerText(const GeminiCandidate& candidate)
{
    QStringList texts;
    if (candidate.content.parts) {
        for (const GeminiPart& part : *candidate.content.parts) {
            if (part.text)
                texts.append(*part.text);
        }
    }
    return texts.join(u'\n');
}

// Takes the name with or without its "models/" prefix and in any letter case; the prefix has to go
// first because the family is tested at the start. "models/Gemini-2.5-Pro" passes, while
// "gemini-2.5-flash-image" is refused for its "image".
bool GoogleService::supportsStructuredOutputs(const QString& model)
{
    const QString id = model.toLower().remove(QStringLiteral("models/"));
    return (id.startsWith(u"gemini-2.5") || id.startsWith(u"gemini-3")) && !id.contains(u"computer-use")
        && !id.contains(u"image");
}

// Turns one line of the event stream into a delta. A line with nothing to report gives nullopt and
// is skipped by the caller, but a data line that cannot be parsed or decoded throws.
std::optional<ChatCompletionStreamDelta> GoogleService::streamDelta(
    const QByteArray& line, const ChatCompletionOptions& options)
{
    const QByteArray trimmed = line.trimmed();
    // Comments, event names, ids and retry fields carry nothing; there is no end marker.
    if (trimmed.isEmpty() || trimmed.startsWith(':') || !trimmed.startsWith("data:"))
        return std::nullopt;
    // Skips the five characters of "data:" and then at most one space, so "data: {}" and "data:{}"
    // read the same.
    QByteArray payload = trimmed.mid(5);
    if (payload.startsWith(' '))
        payload.remove(0, 1);
    if (payload.isEmpty())
        return std::nullopt;
    // Parsed as the object it must be, without the wrapping that reading any JSON value needs.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, {}, QStringLiteral("The given data was not valid JSON."));
    // A document parsed by Qt holds either an object or an array, so these two branches cover
    // every input that got this far.
    const GeminiChatResponse response = fromJson<GeminiChatResponse>(
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    // An event without candidates is merely skipped, whereas generateContent() refuses a whole
    // answer without them.
    if (response.candidates.isEmpty())
        return std::nullopt;
    const GeminiCandidate& candidate = response.candidates.first();
    // The model name is the one the caller asked for, not the version the provider reports.
    // Function calls are not looked at, because chatCompletionStream() sends requests involving
    // tools down another path.
    ChatCompletionStreamDelta delta{answerText(candidate), ChatRole::assistant, finishReason(candidate.finishReason),
        tokenUsage(response.usageMetadata), response.responseId, options.model, std::nullopt};
    // An event carrying only an id, or only an unmapped finish word, tells the reader nothing and
    // is dropped.
    if (!delta.finishReason && !delta.usage && delta.content.isEmpty())
        return std::nullopt;
    return delta;
}

// ---------------------------------------------------------------------------
// Chat operations

QCoro::Task<GeminiChatResponse> GoogleService::generateContent(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // Checked before the request is built, so a missing key costs no network traffic.
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::google);
    if (!key)
        throw LLMError(LLMError::Kind::missingAPIKey);
    googleLog().info(QStringLiteral("Starting Gemini chat completion with model: %1").arg(options.model));
    Request request = makeGenerateContentRequest(*key, messages, options);
    QCoro::Task<QByteArray> sending = sendChatRequest(
        m_session, std::move(request), m_configuration.requestTimeout, googleLog(), QStringLiteral("Gemini"));
    const QByteArray body = co_await std::move(sending);
    GeminiChatResponse decoded = decodeChatAnswer<GeminiChatResponse>(body, googleLog(), QStringLiteral("Gemini"));
    if (decoded.candidates.isEmpty()) {
        googleLog().error(QStringLiteral("Invalid Gemini response structure - no candidates"));
        // The body is wrapped in a response object only to use its UTF-8 reading; when that gives
        // no text, the debug line is left out.
        if (const std::optional<QString> text = HttpResponse{200, {}, body}.utf8Body())
            googleLog().debug(QStringLiteral("Raw response: %1").arg(*text));
        // This refusal is what lets both callers take the first candidate without a check of their
        // own.
        throw LLMError(LLMError::Kind::invalidResponse);
    }
    co_return decoded;
}

QCoro::Task<ChatCompletionResult> GoogleService::chatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // The messages are moved, but the options are copied because their model name is needed again
    // after the wait.
    QCoro::Task<GeminiChatResponse> generating = generateContent(std::move(messages), options);
    const GeminiChatResponse response = co_await std::move(generating);
    const GeminiCandidate& candidate = response.candidates.first();
    const QString text = answerText(candidate);
    std::optional<QList<DirectToolCall>> calls = toolCalls(candidate.content.parts);
    // An answer with neither text nor calls is logged but still returned, so the caller can see
    // its finish reason, for example a length stop. chatStructuredCompletion() throws in the same
    // situation.
    if (text.isEmpty() && !calls) {
        googleLog().error(QStringLiteral("Gemini response has empty content - finish reason: %1")
                              .arg(candidate.finishReason.value_or(QStringLiteral("none"))));
    }
    co_return ChatCompletionResult{text, ChatRole::assistant, options.model, tokenUsage(response.usageMetadata),
        finishReason(candidate.finishReason), googleResultMetadata(), response.responseId, std::move(calls)};
}

QCoro::Task<StructuredChatCompletionResult> GoogleService::chatStructuredCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // All three checks come before the request: a constraint must be present, it must ask for
    // JSON, and the model must belong to a family that accepts one.
    const std::optional<OutputConstraint> constraint = options.effectiveOutputConstraint();
    if (!constraint)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires an output constraint"));
    if (constraint->kind == OutputConstraint::Kind::text)
        throw LLMError::configurationError(QStringLiteral("Structured completion requires a JSON output constraint"));
    if (!supportsStructuredOutputs(options.model))
        throw LLMError::configurationError(geminiStructuredOutputsRefusal() + options.model);

    QCoro::Task<GeminiChatResponse> generating = generateContent(std::move(messages), options);
    const GeminiChatResponse response = co_await std::move(generating);
    const GeminiCandidate& candidate = response.candidates.first();
    const QString text = answerText(candidate);
    // An empty string cannot be the JSON that was asked for, so it is an error here, whatever the
    // finish reason.
    if (text.isEmpty())
        throw LLMError(LLMError::Kind::invalidResponse);
    co_return StructuredChatCompletionResult{text, ChatRole::assistant, options.model,
        tokenUsage(response.usageMetadata), finishReason(candidate.finishReason), googleResultMetadata(),
        response.responseId, std::nullopt};
}

AsyncStream<ChatCompletionStreamDelta> GoogleService::chatCompletionStream(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    // The line parser does not read function calls, so these requests run as a whole completion
    // whose result arrives as one delta.
    if (requestInvolvesTools(messages, options)) {
        // The closure uses this service, which must therefore outlive the call. It moves its
        // captured messages and options away, so it can do its work only once.
        streamCompletionAsSingleDelta(
            continuation, [this, messages = std::move(messages), options = std::move(options)]() mutable {
                return chatCompletion(std::move(messages), std::move(options));
            });
        // The explicit move is needed: a name from a structured binding is not moved automatically
        // on return.
        return std::move(stream);
    }
    // Started here and left to run: the task ends the stream in every case.
    streamGenerateContent(std::move(messages), std::move(options), std::move(continuation));
    return std::move(stream);
}

// Nobody awaits this task, so no error may simply leave it: everything after the opening try ends
// in finish(), with or without an error. The parameters are taken by value because the coroutine
// goes on after its caller has returned.
QCoro::Task<> GoogleService::streamGenerateContent(QList<DirectChatMessage> messages, ChatCompletionOptions options,
    AsyncStream<ChatCompletionStreamDelta>::Continuation continuation)
{
    try {
        // Any constraint, text included, asks for a model that takes one.
        if (options.effectiveOutputConstraint() && !supportsStructuredOutputs(options.model))
            throw LLMError::configurationError(geminiStructuredOutputsRefusal() + options.model);
        const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::google);
        if (!key)
            throw LLMError(LLMError::Kind::missingAPIKey);
        googleLog().info(QStringLiteral("Starting Gemini streaming chat completion with model: %1").arg(options.model));
        Request request = makeStreamGenerateContentRequest(*key, messages, options);
        // The request takes its cancellation token from the continuation, which links it to the
        // stream it feeds.
        QCoro::Task<HttpStreamingResponse> opening
            = openHttpStream(m_session, std::move(request.request), "POST", std::move(request.body),
                HttpRequestOptions{.timeout = m_configuration.requestTimeout,
                    .cancellation = continuation.token(),
                    .carriesCredential = true});
        HttpStreamingResponse response = co_await std::move(opening);
        // A refused request answers with an error body instead of events, so it is read to its end
        // and its text goes into the error.
        if (response.statusCode != 200) {
            QCoro::Task<QByteArray> reading = readAll(response.body);
            const QByteArray body = co_await std::move(reading);
            throw LLMError::apiError(response.statusCode, HttpResponse{response.statusCode, {}, body}.utf8Body());
        }
        // Every "data:" line is one event; there is no end marker, so the body's end ends the answer.
        auto endedMidLine = std::make_shared<bool>(false);
        // The flag is shared with the line reader. It is looked at anew for each line, after that
        // line has arrived, so readLineOfBody() gets the state that belongs to it.
        AsyncStream<QByteArray> lines = readLines(std::move(response.body), endedMidLine);
        while (true) {
            QCoro::Task<std::optional<QByteArray>> reading = lines.next();
            const std::optional<QByteArray> line = co_await std::move(reading);
            // No line means the body has ended, which is the normal end of an answer. Blank and
            // comment lines do arrive as lines, and streamDelta() filters them out.
            if (!line)
                break;
            if (std::optional<ChatCompletionStreamDelta> delta
                = readLineOfBody(*endedMidLine, [&] { return streamDelta(*line, options); }))
                continuation.yield(std::move(*delta));
        }
        continuation.finish();
    } catch (const NotHttpResponseError&) {
        // Translates the transport's error into the one chat callers know. This handler must stand
        // before the catch-all, since handlers are tried in order.
        continuation.finish(std::make_exception_ptr(LLMError(LLMError::Kind::invalidResponse)));
    } catch (...) {
        // Everything else reaches the reader unchanged, decoding errors included. Deltas already
        // yielded came before it.
        continuation.finish(std::current_exception());
    }
}

// Tries the key on the model list, which needs no model or messages and generates nothing. Status
// 200 gives true and any other returned status false; a missing key throws instead, so it is not
// mistaken for a rejected one.
QCoro::Task<bool> GoogleService::checkAPIKey()
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::google);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    QCoro::Task<HttpResponse> sending = sendKeyCheck(m_session, {modelsRequest(*key), QByteArray()}, "GET",
        m_configuration.requestTimeout, googleLog(), QStringLiteral("Gemini"));
    const HttpResponse response = co_await std::move(sending);
    co_return response.statusCode == 200;
}

// ---------------------------------------------------------------------------
// Model list and capabilities

QNetworkRequest GoogleService::modelsRequest(const QString& apiKey) const
{
    // The copy keeps the configured address intact for later requests. fetchModels() and
    // checkAPIKey() both use the resulting request.
    QUrl address = m_configuration.baseURL;
    address.setPath(address.path() + QStringLiteral("/models"));
    QNetworkRequest request(address);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-goog-api-key", apiKey.toUtf8());
    return request;
}

QCoro::Task<QList<GoogleService::GeminiModel>> GoogleService::fetchModels()
{
    // Stands outside the try block, so a missing key is not logged as a failed fetch.
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::google);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    // Declared before the try block because the list is used after it.
    ModelsResponse decoded;
    try {
        googleLog().info(QStringLiteral("Fetching Gemini models..."));
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session, modelsRequest(*key), "GET", QByteArray(),
            HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true});
        const HttpResponse response = co_await std::move(sending);
        if (response.statusCode != 200) {
            const std::optional<QString> text = logProviderAPIError(googleLog(), QStringLiteral("Gemini"), response);
            // Thrown inside the try block, so the catch-all below logs it as a failed fetch and
            // passes it on.
            throw DirectProviderError::apiError(response.statusCode, text);
        }
        decoded = decodeJson<ModelsResponse>(response.body);
    } catch (const NotHttpResponseError&) {
        const DirectProviderError error(DirectProviderError::Kind::invalidResponse);
        googleLog().error(QStringLiteral("Failed to fetch Gemini models: %1").arg(error.errorDescription()));
        // An exception thrown from a handler is not caught by the handlers next to it, so this
        // failure is logged once.
        throw error;
    } catch (...) {
        googleLog().error(
            QStringLiteral("Failed to fetch Gemini models: %1").arg(describeError(std::current_exception())));
        throw;
    }
    googleLog().info(QStringLiteral("Successfully fetched %1 Gemini models").arg(decoded.models.size()));
    QList<GeminiModel> models = std::move(decoded.models);
    // Sorts by the bare id, so the "models/" prefix plays no part. The sort is stable: entries
    // with equal ids keep the provider's order.
    stableSortIndirect(models, [](const GeminiModel& a, const GeminiModel& b) { return a.id() < b.id(); });
    co_return models;
}

QCoro::Task<QList<GoogleService::GeminiModel>> GoogleService::fetchSupportedModels()
{
    QCoro::Task<QList<GeminiModel>> fetching = fetchModels();
    QList<GeminiModel> models = co_await std::move(fetching);
    // Filtering after the sort keeps the order, so the result needs no second sort.
    models.removeIf([](const GeminiModel& model) { return !isSupportedChatModel(model); });
    co_return models;
}

// Decides from the declared methods and from pieces of the lower-cased id. "gemini-2.0-flash"
// passes, "gemini-2.5-flash-image" fails on an excluded word, and "gemini-1.0-pro" fails because
// its family is not listed.
bool GoogleService::isSupportedChatModel(const GeminiModel& model)
{
    if (!model.supportedGenerationMethods.contains(QStringLiteral("generateContent")))
        return false;
    const QString id = model.id().toLower();
    for (const char16_t* excluded : {u"embedding", u"aqa", u"tts", u"image", u"nano", u"learnlm"}) {
        if (id.contains(QStringView(excluded)))
            return false;
    }
    // "gemini-2" covers the 2.0 and 2.5 families alike.
    return id.contains(u"gemini-1.5") || id.contains(u"gemini-2") || id.contains(u"gemini-3");
}

namespace {

struct GeminiPrice {
    // A view is enough because the table's names are string literals, which last as long as the
    // program.
    QStringView family;
    double input;
    double output;
};

// The first family the id contains wins, so the order matters.
constexpr GeminiPrice geminiPrices[] = {
    {u"gemini-3", 0.002, 0.008},
    {u"gemini-2.5-pro", 0.00175, 0.007},
    {u"gemini-2.5-flash", 0.000075, 0.0003},
    {u"gemini-1.5-flash", 0.0000375, 0.00015},
    {u"gemini-1.5-pro", 0.00125, 0.005},
    {u"gemini-2.0-flash", 0.00005, 0.0002},
};

// Looks for the family anywhere in the id, with letter case counting: "gemini-2.5-flash-001" finds
// the "gemini-2.5-flash" entry. The pointer leads into the constant table and stays valid; an
// unlisted family gives null.
const GeminiPrice* geminiPriceOf(const QString& modelId)
{
    for (const GeminiPrice& price : geminiPrices) {
        if (modelId.contains(price.family))
            return &price;
    }
    return nullptr;
}

} // namespace

// An unlisted family gives nullopt, not 0, so an unknown price does not read as free of charge.
std::optional<double> GoogleService::inputCostPer1K(const QString& modelId)
{
    const GeminiPrice* price = geminiPriceOf(modelId);
    return price ? std::optional<double>(price->input) : std::nullopt;
}

// Uses the same lookup as the input price, so a model has both prices or neither: "gemini-1.5-pro"
// gives 0.005 here and 0.00125 there.
std::optional<double> GoogleService::outputCostPer1K(const QString& modelId)
{
    const GeminiPrice* price = geminiPriceOf(modelId);
    return price ? std::optional<double>(price->output) : std::nullopt;
}

// Fixed values for the service as a whole, repeated for each listed model. The limits of a single
// model come from its own entry in listLLMModels().
LLMCapabilities GoogleService::capabilities()
{
    return LLMCapabilities{
        .maxContextTokens = 1'000'000,
        .supportsStreaming = true,
        .supportsFunctions = true,
        .supportsVision = true,
        .supportsSystemPrompts = true,
        .supportsFineTuning = false,
        .maxOutputTokens = 65'536,
        .supportedFormats = {ResponseFormat::text, ResponseFormat::json},
        .temperatureRange = {0.0, 2.0},
        .topPRange = {0.0, 1.0},
    };
}

// Lists only what is refused; a feature key added later counts as supported until it is named
// here. Long context is refused at this level and judged for each model in geminiFeatureSupport().
bool GoogleService::supportsFeature(LLMFeature feature) const
{
    switch (feature.value()) {
    case LLMFeatureKey::fineTuning:
    case LLMFeatureKey::markdown:
    case LLMFeatureKey::longContext:
        return false;
    default:
        return true;
    }
}

QCoro::Task<QList<DirectLLMModel>> GoogleService::listLLMModels()
{
    QCoro::Task<QList<GeminiModel>> fetching = fetchSupportedModels();
    const QList<GeminiModel> models = co_await std::move(fetching);
    QList<DirectLLMModel> result;
    result.reserve(models.size());
    for (const GeminiModel& model : models) {
        // The bare id serves both as the listed model's id and as the key for the price lookup.
        const QString id = model.id();
        result.append(DirectLLMModel::make(id, model.displayName, QStringLiteral("google"), model.inputTokenLimit,
            model.inputTokenLimit, model.outputTokenLimit, capabilities(), geminiFeatureSupport(model),
            inputCostPer1K(id), outputCostPer1K(id)));
    }
    co_return result;
}

LLMFeatureSupport geminiFeatureSupport(const GoogleService::GeminiModel& model)
{
    using Status = LLMFeatureSupportStatus;
    const auto status = [](bool supported) { return supported ? Status::supported : Status::unsupported; };
    const QString id = model.id().toLower();
    const bool generates = model.supportedGenerationMethods.contains(QStringLiteral("generateContent"));
    // Judged by pieces of the id. A match turns off both vision and multimodal below, and the
    // lower-casing above makes the match independent of letter case.
    const bool sensesOnlyAudioOrScreen = id.contains(u"tts") || id.contains(u"native-audio")
        || id.contains(u"computer-use") || id.contains(u"live-preview");
    // Starts with everything unsupported, so a feature not set below stays that way.
    LLMFeatureSupport support = LLMFeatureSupport::all(Status::unsupported);
    support.streaming = status(generates);
    support.functions = Status::supported;
    support.vision = status(!sensesOnlyAudioOrScreen);
    support.systemPrompts = Status::supported;
    support.json = status(generates);
    // The full name can be passed, because the check removes the "models/" prefix itself.
    support.structuredOutputs = status(GoogleService::supportsStructuredOutputs(model.name));
    // A model that states no limit counts as unsupported. The bound is inclusive: 128,000 tokens
    // qualify and 127,999 do not.
    support.longContext = status(model.inputTokenLimit && *model.inputTokenLimit >= 128'000);
    support.multimodal = status(!sensesOnlyAudioOrScreen);
    return support;
}

} // namespace orvix
