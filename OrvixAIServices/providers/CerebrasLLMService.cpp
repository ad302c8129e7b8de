/*
 * Offers Cerebras models through two OpenAI-style services, one for chat and one for the account's
 * model list and key check, and adds what Cerebras needs on top. Every chat call first runs
 * validateOutputConstraint, which walks a JSON schema recursively and refuses unsupported ones
 * before a request is made. The model list joins two sources: the account's models decide what is
 * listed and in which order, and the public catalogue supplies names, limits, features and prices.
 */
#include "providers/CerebrasLLMService.h"

#include "HttpRequest.h"
#include "UnicodeText.h"
#include "languagemodels/DirectProviderError.h"
#include "providers/APIKeyManager.h"
#include "providers/ProviderEndpointOverrides.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

namespace orvix {

namespace {

// Must stay in lower case, since listLLMModels compares it with the lower-cased model id.
const QString excludedCerebrasModel = QStringLiteral("qwen-3-235b-a22b-instruct-2507");

// Builds the error without throwing it, so each check below shows its own throw.
LLMError schemaRefusal(const QString& message)
{
    return LLMError::configurationError(message);
}

// Counts graphemes, not UTF-16 units: an "e" followed by a combining accent is one character here
// but two in QString::size().
qint64 characterCount(const QString& text)
{
    return unicode::graphemes(text).size();
}

// Follows a reference already split at its slashes. For "address", "properties", "city" it starts
// at the definition "address" and steps into "properties", then "city". An empty path, an unknown
// name or a step into something other than an object gives nullopt.
std::optional<QJsonValue> resolveSchemaDefinition(const QStringList& components, const QJsonObject& definitions)
{
    if (components.isEmpty() || !definitions.contains(components.first()))
        return std::nullopt;
    QJsonValue current = definitions.value(components.first());
    for (qsizetype i = 1; i < components.size(); ++i) {
        if (!current.isObject() || !current.toObject().contains(components[i]))
            return std::nullopt;
        current = current.toObject().value(components[i]);
    }
    return current;
}

// Checks one schema node and everything below it, throwing at the first refusal and otherwise
// returning the counts of the whole subtree. `depth` is 1 at the root and grows by one with each
// step down, references included. `referencePath` names the definitions being expanded on the way
// to this node, so it differs from branch to branch.
CerebrasLLMService::SchemaUsage validateSchemaNode(
    const QJsonValue& value, int depth, bool strict, const QJsonObject& definitions, const QStringList& referencePath)
{
    using Service = CerebrasLLMService;
    Service::SchemaUsage usage;
    // A schema may also be a plain true or false; that has nothing to check or count.
    if (!value.isObject())
        return usage;
    const QJsonObject node = value.toObject();
    if (strict) {
        // The deepest permitted level itself still passes. Outside strict mode depth is not
        // limited, and the recursion ends because the JSON is finite and circular references are
        // refused below.
        if (depth > Service::maximumStrictDepth)
            throw schemaRefusal(
                QStringLiteral("Cerebras strict structured outputs support nested schemas up to %1 levels deep.")
                    .arg(Service::maximumStrictDepth));
        if (node.contains(QLatin1String("$anchor")))
            throw schemaRefusal(
                QStringLiteral("Cerebras strict structured outputs do not support the $anchor keyword."));
        if (node.contains(QLatin1String("pattern")))
            throw schemaRefusal(
                QStringLiteral("Cerebras strict structured outputs do not support string pattern constraints."));
        if (node.contains(QLatin1String("format")))
            throw schemaRefusal(
                QStringLiteral("Cerebras strict structured outputs do not support string format constraints."));
        if (node.contains(QLatin1String("minItems")) || node.contains(QLatin1String("maxItems")))
            throw schemaRefusal(
                QStringLiteral("Cerebras strict structured outputs do not support minItems or maxItems."));
    }
    // A reference stands for its target: once "$ref" is a string, the node's other keywords below
    // are not looked at.
    if (const QJsonValue ref = node.value(QLatin1String("$ref")); ref.isString()) {
        const QString reference = ref.toString();
        if (reference.contains(QLatin1String("://")))
            throw schemaRefusal(QStringLiteral("Cerebras structured outputs do not support external $ref references."));
        // The prefix test below would refuse "#" as well; testing it first gives the more exact
        // message about recursion.
        if (reference == QLatin1String("#"))
            throw schemaRefusal(
                QStringLiteral("Cerebras structured outputs do not support recursive root references."));
        const QLatin1String prefix("#/$defs/");
        if (!reference.startsWith(prefix))
            throw schemaRefusal(
                QStringLiteral("Cerebras structured outputs only support internal $ref references under #/$defs/."));
        const QStringList components = reference.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
        const std::optional<QJsonValue> resolved = resolveSchemaDefinition(components, definitions);
        if (!resolved)
            throw schemaRefusal(
                QStringLiteral("Cerebras structured outputs reference an unknown definition at ") + reference + u'.');
        // Stops endless recursion. If "node" has a property that refers to "#/$defs/node", the
        // first expansion puts "node" on the path and the second meeting is refused. Two sibling
        // properties may share a definition, since each extends its own copy of the path. first()
        // is valid here because an empty component list never resolves.
        if (referencePath.contains(components.first()))
            throw schemaRefusal(
                QStringLiteral("Cerebras structured outputs do not support recursive schema definitions."));
        // The target is walked again for each reference to it, so its properties and enum values
        // are added at every use.
        return validateSchemaNode(
            *resolved, depth + 1, strict, definitions, referencePath + QStringList{components.first()});
    }
    if (const QJsonValue defs = node.value(QLatin1String("$defs")); defs.isObject()) {
        // Works on a copy, so names declared here replace equal outer ones only for the
        // definitions below. All are merged before the first is checked, which lets definitions
        // refer to each other in any order.
        QJsonObject merged = definitions;
        const QJsonObject own = defs.toObject();
        for (auto it = own.begin(); it != own.end(); ++it)
            merged.insert(it.key(), it.value());
        // Definitions are checked even when nothing refers to them, so an unsupported keyword in
        // an unused one still refuses the schema.
        for (auto it = own.begin(); it != own.end(); ++it)
            usage.add(validateSchemaNode(it.value(), depth + 1, strict, merged, referencePath));
    }
    if (const QJsonValue values = node.value(QLatin1String("enum")); values.isArray()) {
        const QJsonArray array = values.toArray();
        // Every value counts, but only strings have a length: "red", "green" and 3 add three
        // values and a longest string of 5.
        usage.enumValueCount += array.size();
        for (const QJsonValue& element : array)
            if (element.isString())
                usage.longestEnumString = std::max(usage.longestEnumString, characterCount(element.toString()));
    }
    const QJsonValue type = node.value(QLatin1String("type"));
    if (type.isString()) {
        static const QStringList supportedSchemaTypes{QStringLiteral("string"), QStringLiteral("number"),
            QStringLiteral("integer"), QStringLiteral("boolean"), QStringLiteral("object"), QStringLiteral("array"),
            QStringLiteral("null")};
        const QString word = type.toString();
        if (!supportedSchemaTypes.contains(word))
            throw schemaRefusal(
                QStringLiteral("Cerebras structured outputs do not support schema type ") + word + u'.');
        if (word == QLatin1String("object")) {
            // A missing key reads as an undefined value, which differs from false, so leaving the
            // keyword out is refused just like true.
            if (strict && node.value(QLatin1String("additionalProperties")) != QJsonValue(false))
                throw schemaRefusal(QStringLiteral(
                    "Cerebras strict structured outputs require additionalProperties: false for every object."));
            const QJsonObject properties = node.value(QLatin1String("properties")).toObject();
            // Counts this object's own properties; nested ones come in through add. An object with
            // two properties, one of them an object with three, yields 5.
            usage.propertyCount += properties.size();
            for (auto it = properties.begin(); it != properties.end(); ++it)
                usage.add(validateSchemaNode(it.value(), depth + 1, strict, definitions, referencePath));
        } else if (word == QLatin1String("array")) {
            // Only a literal true is refused. A missing "items" or false passes and adds nothing.
            if (strict && node.value(QLatin1String("items")) == QJsonValue(true))
                throw schemaRefusal(QStringLiteral("Cerebras strict structured outputs do not support items: true."));
            if (node.contains(QLatin1String("items")))
                usage.add(validateSchemaNode(
                    node.value(QLatin1String("items")), depth + 1, strict, definitions, referencePath));
            if (const QJsonValue prefixItems = node.value(QLatin1String("prefixItems")); prefixItems.isArray())
                for (const QJsonValue& item : prefixItems.toArray())
                    usage.add(validateSchemaNode(item, depth + 1, strict, definitions, referencePath));
        }
        return usage;
    }
    // The branches' counts are summed although a value need match only one of them, because the
    // limits apply to the schema as written.
    if (const QJsonValue anyOf = node.value(QLatin1String("anyOf")); anyOf.isArray())
        for (const QJsonValue& branch : anyOf.toArray())
            usage.add(validateSchemaNode(branch, depth + 1, strict, definitions, referencePath));
    return usage;
}

LLMFeatureSupportStatus cerebrasStatus(bool supported)
{
    return supported ? LLMFeatureSupportStatus::supported : LLMFeatureSupportStatus::unsupported;
}

} // namespace

QString CerebrasAPI::defaultBaseURL()
{
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::cerebras, QStringLiteral("https://api.cerebras.ai"));
}

// Merges a subtree's result: counts are summed, while the longest string is a maximum. Adding 1
// property, 4 values and length 7 to 2, 3 and 10 gives 3, 7 and 10.
void CerebrasLLMService::SchemaUsage::add(const SchemaUsage& other)
{
    propertyCount += other.propertyCount;
    enumValueCount += other.enumValueCount;
    longestEnumString = std::max(longestEnumString, other.longestEnumString);
}

// `baseURL` must carry neither a version path nor a trailing slash, since "/v1" and
// "/public/v1/models" are appended as they are. Both services and the catalogue request share the
// same key source, session and timeout.
CerebrasLLMService::CerebrasLLMService(APIKeyManaging& apiConfig, QNetworkAccessManager& session, QString baseURL,
    OpenAIService::Configuration configuration)
    : m_apiConfig(apiConfig)
    , m_session(session)
    , m_accessibleListService(
          baseURL + QStringLiteral("/v1"), AIProvider::Configurable::cerebras, apiConfig, session, configuration)
    , m_chatService(
          baseURL + QStringLiteral("/v1"), AIProvider::Configurable::cerebras, apiConfig, session, configuration)
    , m_publicModelsURL(baseURL + QStringLiteral("/public/v1/models"))
    , m_timeout(configuration.requestTimeout)
{
}

CerebrasLLMService& CerebrasLLMService::shared()
{
    // Declared before the service that uses it: function statics are destroyed in reverse order,
    // so the session outlives the service.
    static QNetworkAccessManager session;
    static CerebrasLLMService service(installedAPIKeys(), session);
    return service;
}

// Returns quietly when there is no constraint or it is not a JSON schema; otherwise throws a
// configuration error for the first rule broken. The checks run from cheap to costly: length and
// root type first, then the walk, then the totals that only the walk can supply.
void CerebrasLLMService::validateOutputConstraint(const ChatCompletionOptions& options)
{
    if (!options.outputConstraint || options.outputConstraint->kind != OutputConstraint::Kind::jsonSchema)
        return;
    const StructuredOutputSpec& spec = options.outputConstraint->spec;
    const QJsonObject root = spec.foundationJSONObject();
    // Passed to the walk separately, so that references from anywhere in the schema can be
    // resolved; empty when the schema has no "$defs".
    const QJsonObject definitions = root.value(QLatin1String("$defs")).toObject();
    if (spec.strict && characterCount(spec.schemaJSON) > maximumStrictSchemaLength)
        throw schemaRefusal(
            QStringLiteral("Cerebras strict structured outputs require schemas no longer than %1 characters.")
                .arg(maximumStrictSchemaLength));
    if (root.value(QLatin1String("type")) != QJsonValue(QStringLiteral("object")))
        throw schemaRefusal(
            QStringLiteral("Cerebras structured outputs require the root schema type to be \"object\"."));
    // The walk runs for non-strict schemas too, because unknown types and external, unresolved or
    // recursive references are refused in both modes. Only the totals below are strict-only.
    const SchemaUsage usage = validateSchemaNode(root, 1, spec.strict, definitions, {});
    if (!spec.strict)
        return;
    if (usage.propertyCount > maximumStrictProperties)
        throw schemaRefusal(
            QStringLiteral("Cerebras strict structured outputs support at most %1 object properties across the schema.")
                .arg(maximumStrictProperties));
    if (usage.enumValueCount > maximumStrictEnumValues)
        throw schemaRefusal(
            QStringLiteral("Cerebras strict structured outputs support at most %1 enum values across the schema.")
                .arg(maximumStrictEnumValues));
    // Both conditions must hold, so a long enum string is accepted while the schema has few enum
    // values. The count and the longest string are taken over the whole schema and need not come
    // from the same enum.
    if (usage.enumValueCount > enumLengthLimitThreshold && usage.longestEnumString > maximumStrictEnumStringLength)
        throw schemaRefusal(
            QStringLiteral("Cerebras strict structured outputs limit enum string values to %1 characters "
                           "when the schema contains more than %2 enum values.")
                .arg(maximumStrictEnumStringLength)
                .arg(enumLengthLimitThreshold));
}

QCoro::Task<ChatCompletionResult> CerebrasLLMService::chatCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // Runs inside the coroutine, so a refusal reaches the caller through the task when it is
    // awaited, and no request has been started by then.
    validateOutputConstraint(options);
    QCoro::Task<ChatCompletionResult> completing
        = m_chatService.chatCompletion(std::move(messages), std::move(options));
    co_return co_await std::move(completing);
}

QCoro::Task<StructuredChatCompletionResult> CerebrasLLMService::chatStructuredCompletion(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    validateOutputConstraint(options);
    QCoro::Task<StructuredChatCompletionResult> completing
        = m_chatService.chatStructuredCompletion(std::move(messages), std::move(options));
    co_return co_await std::move(completing);
}

AsyncStream<ChatCompletionStreamDelta> CerebrasLLMService::chatCompletionStream(
    QList<DirectChatMessage> messages, ChatCompletionOptions options)
{
    // This is not a coroutine, so a refusal would escape from the call itself. It is turned into a
    // stream that ends with the error, and consumers have one place to handle failures.
    try {
        validateOutputConstraint(options);
    } catch (...) {
        auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        // current_exception() holds the refusal only inside this handler, so the stream has to be
        // finished here.
        continuation.finish(std::current_exception());
        // The move is needed: a name from a structured binding is not moved implicitly on return.
        return std::move(stream);
    }
    return m_chatService.chatCompletionStream(std::move(messages), std::move(options));
}

bool CerebrasLLMService::supportsFeature(LLMFeature feature) const
{
    switch (feature) {
    case LLMFeature::streaming:
    case LLMFeature::functions:
    case LLMFeature::systemPrompts:
    case LLMFeature::json:
    case LLMFeature::structuredOutputs:
        return true;
    default:
        return false;
    }
}

// The same for every model. The token limits stay empty because they vary by model; listLLMModels
// passes the catalogue's limits beside this value.
LLMCapabilities CerebrasLLMService::fixedCapabilities()
{
    return {.maxContextTokens = std::nullopt,
        .supportsStreaming = true,
        .supportsFunctions = true,
        .supportsVision = false,
        .supportsSystemPrompts = true,
        .supportsFineTuning = false,
        .maxOutputTokens = std::nullopt,
        .supportedFormats = {ResponseFormat::text, ResponseFormat::json},
        .temperatureRange = {0.0, 2.0},
        .topPRange = {0.0, 1.0}};
}

QCoro::Task<bool> CerebrasLLMService::validateConfiguration()
{
    return m_accessibleListService.validateConfiguration();
}

std::optional<double> CerebrasLLMService::price(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return value;
}

QCoro::Task<QHash<QString, CerebrasLLMService::PublicModel>> CerebrasLLMService::fetchPublicModels()
{
    // The key is read on each call, so a changed key takes effect at the next one. Without a key
    // the call fails before anything is sent.
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::cerebras);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    QNetworkRequest request{QUrl(m_publicModelsURL)};
    request.setRawHeader("Authorization", "Bearer " + key->toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    HttpRequestOptions options;
    options.timeout = m_timeout;
    options.carriesCredential = true;
    QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session, request, "GET", {}, options);
    const HttpResponse response = co_await std::move(sending);
    // Anything but 200 is a failure, other 2xx codes included; the body text goes into the error.
    if (response.statusCode != 200)
        throw DirectProviderError::apiError(response.statusCode, response.utf8Body());
    const PublicModelsResponse decoded = decodeJson<PublicModelsResponse>(response.body);
    QHash<QString, PublicModel> byId;
    // The first entry of an id wins should the catalogue list one twice.
    for (const PublicModel& model : decoded.data)
        if (!byId.contains(model.id))
            byId.insert(model.id, model);
    co_return byId;
}

// Both requests must succeed: a failing catalogue fails the whole list, whereas a model merely
// absent from the catalogue is still listed.
QCoro::Task<QList<DirectLLMModel>> CerebrasLLMService::listLLMModels()
{
    QCoro::Task<QList<OpenAIModel>> fetching = m_accessibleListService.fetchModels();
    const QList<OpenAIModel> accountModels = co_await std::move(fetching);
    QList<OpenAIModel> kept;
    for (const OpenAIModel& model : accountModels) {
        // Drops speech-to-text models, by a case-sensitive match on the id, and the one excluded
        // model in any case.
        if (model.id.contains(QLatin1String("whisper")) || model.id.contains(QLatin1String("transcribe"))
            || model.id.toLower() == excludedCerebrasModel)
            continue;
        kept.append(model);
    }
    QCoro::Task<QHash<QString, PublicModel>> catalogue = fetchPublicModels();
    const QHash<QString, PublicModel> publicModels = co_await std::move(catalogue);
    QList<DirectLLMModel> models;
    models.reserve(kept.size());
    for (const OpenAIModel& model : kept) {
        const auto entry = publicModels.constFind(model.id);
        // Without a catalogue entry, the name is derived from the id and the limits, feature
        // support and prices stay empty, meaning unknown and not unsupported.
        if (entry == publicModels.cend()) {
            models.append(DirectLLMModel::make(model.id, OpenAIService::displayName(model.id),
                QStringLiteral("cerebras"), std::nullopt, std::nullopt, std::nullopt, fixedCapabilities(), std::nullopt,
                std::nullopt, std::nullopt));
            continue;
        }
        const PublicModel::Capabilities& can = entry->capabilities;
        // Starts with everything unsupported, so a feature that is not set below is reported as
        // unsupported.
        LLMFeatureSupport support = LLMFeatureSupport::all(LLMFeatureSupportStatus::unsupported);
        support.streaming = cerebrasStatus(can.streaming);
        support.functions = cerebrasStatus(can.functionCalling);
        support.vision = cerebrasStatus(can.vision);
        support.systemPrompts = LLMFeatureSupportStatus::supported;
        // Either catalogue flag is enough to report JSON output.
        support.json = cerebrasStatus(can.jsonMode || can.responseFormat);
        support.structuredOutputs = cerebrasStatus(can.structuredOutputs);
        // The threshold is inclusive: a context of exactly longContextTokens counts as long.
        support.longContext = cerebrasStatus(entry->limits.maxContextLength >= longContextTokens);
        support.multimodal = cerebrasStatus(can.vision);
        // A price that cannot be read is passed on as absent, so it is not mistaken for a free
        // model.
        models.append(DirectLLMModel::make(model.id, entry->name, QStringLiteral("cerebras"),
            entry->limits.maxContextLength, std::nullopt, entry->limits.maxCompletionTokens, fixedCapabilities(),
            support, price(entry->pricing.prompt), price(entry->pricing.completion)));
    }
    co_return models;
}

} // namespace orvix
