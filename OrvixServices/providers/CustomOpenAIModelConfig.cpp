/*
 * Describes one custom OpenAI-compatible endpoint and remembers which structured-output mode to
 * use for it. A configuration is built through make, which infers a missing mode from the host;
 * its methods then derive the request URLs and the authentication header from the stored fields.
 * The preference store below keeps a mode per endpoint in one settings dictionary, under a
 * normalised form of the base URL. Path handling is shared, so outer slashes matter neither to the
 * "v1" test nor to the dictionary key.
 */
#include "providers/CustomOpenAIModelConfig.h"

#include "RecordHash.h"
#include "providers/CustomAIModel.h"
#include "settings/SettingsKeys.h"

namespace orvix {

namespace {

// Works on its own copy of the URL and changes only the path, so a query is kept. A slash is added
// only where one is missing: "/api/" and "/api" both become "/api/v1/responses" with the
// components "v1" and "responses".
QUrl withPathComponents(QUrl url, std::initializer_list<QLatin1StringView> components)
{
    QString path = url.path();
    for (const QLatin1StringView component : components) {
        if (!path.endsWith(u'/'))
            path += u'/';
        path += component;
    }
    url.setPath(path);
    return url;
}

// "/v1/" gives "v1", and "///" gives an empty string because start stops at end. Inner slashes are
// kept.
QString trimmedSlashes(const QString& path)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path[start] == u'/')
        ++start;
    while (end > start && path[end - 1] == u'/')
        --end;
    return path.mid(start, end - start);
}

bool isVersionedPath(const QUrl& url)
{
    // The whole path has to be "v1", in lower case: "/v1/" counts, "/api/v1" does not.
    return trimmedSlashes(url.path()) == QLatin1StringView("v1");
}

} // namespace

CustomOpenAIModelConfig CustomOpenAIModelConfig::make(QUrl baseURL, std::optional<QString> authHeaderName,
    std::optional<QString> apiKey, std::optional<StructuredOutputMode> structuredOutputMode)
{
    // Has to come before the return, which moves baseURL away.
    const StructuredOutputMode mode = structuredOutputMode ? *structuredOutputMode : inferredMode(baseURL);
    return {std::move(baseURL), std::move(authHeaderName), std::move(apiKey), mode};
}

StructuredOutputMode CustomOpenAIModelConfig::inferredMode(const QUrl& baseURL)
{
    const QString host = baseURL.host().toLower();
    // Matches any part of the host, so "api.groq.com" is found by "groq". A host such as
    // "localhost" matches nothing here or below and gets chat completions.
    for (const QLatin1StringView chatHost :
        {QLatin1StringView("cerebras"), QLatin1StringView("groq"), QLatin1StringView("fireworks")}) {
        if (host.contains(chatHost))
            return StructuredOutputMode::openAIChatCompletions;
    }
    if (host.contains(QLatin1StringView("openai.com")))
        return StructuredOutputMode::openAIResponses;
    return StructuredOutputMode::openAIChatCompletions;
}

QUrl CustomOpenAIModelConfig::responsesEndpoint() const
{
    if (isVersionedPath(baseURL))
        return withPathComponents(baseURL, {QLatin1StringView("responses")});
    return withPathComponents(baseURL, {QLatin1StringView("v1"), QLatin1StringView("responses")});
}

QUrl CustomOpenAIModelConfig::chatCompletionsEndpoint() const
{
    if (isVersionedPath(baseURL))
        return withPathComponents(baseURL, {QLatin1StringView("chat"), QLatin1StringView("completions")});
    return withPathComponents(
        baseURL, {QLatin1StringView("v1"), QLatin1StringView("chat"), QLatin1StringView("completions")});
}

bool CustomOpenAIModelConfig::isCerebrasEndpoint() const
{
    const QString host = baseURL.host();
    return !host.isEmpty() && host.toLower().contains(QLatin1StringView("cerebras"));
}

std::optional<QString> CustomOpenAIModelConfig::authHeaderNameOrDefault() const
{
    // An empty key counts as no key, so no header is made for it.
    if (!apiKey || apiKey->isEmpty())
        return std::nullopt;
    const QString name = authHeaderName ? authHeaderName->trimmed() : QString();
    try {
        // The validator reports a refusal by throwing; only its own error type is turned into "no
        // header", anything else reaches the caller.
        CustomAIModel::validateCustomEndpoint(baseURL.toString(), name);
    } catch (const CustomAIModelError&) {
        return std::nullopt;
    }
    return name.isEmpty() ? QStringLiteral("Authorization") : name;
}

std::optional<QString> CustomOpenAIModelConfig::authHeaderValue() const
{
    // A name is returned only when apiKey holds a non-empty value, which is why apiKey can be
    // dereferenced below without another test.
    const std::optional<QString> name = authHeaderNameOrDefault();
    if (!name)
        return std::nullopt;
    // Header names ignore case, so a user's "authorization" gets the Bearer prefix as well.
    if (name->toLower() == QLatin1StringView("authorization"))
        return QStringLiteral("Bearer ") + *apiKey;
    return *apiKey;
}

size_t qHash(const CustomOpenAIModelConfig& config, size_t seed)
{
    // The has_value() flags keep an absent field apart from an empty one, as the defaulted
    // operator== does.
    return qHashMulti(seed, config.baseURL, config.authHeaderName.value_or(QString()),
        config.authHeaderName.has_value(), config.apiKey.value_or(QString()), config.apiKey.has_value(),
        config.structuredOutputMode.rawValue());
}

namespace CustomOpenAIEndpointPreferenceStore {

namespace {

using Preferences = QHash<QString, QString>;

// One read-modify-write of the whole dictionary, which no other writer interleaves with.
void changePreferences(Settings& settings, const std::function<void(Preferences&)>& change)
{
    const auto& key = SettingsKeys::customOpenAIEndpointProtocolPreferences;
    settings.defaultValue(key); // registers the key with the store before writing around Settings
    UserDefaults& defaults = settings.userDefaults();
    defaults.transaction([&](DefaultsAccess& access) {
        // A missing or unreadable stored value counts as an empty dictionary, to which the change
        // is then applied.
        Preferences preferences = settings_detail::Storage<Preferences>::fromStored(access.object(key.key()), defaults)
                                      .value_or(Preferences());
        change(preferences);
        access.setObject(key.key(), settings_detail::Storage<Preferences>::toStored(preferences));
    });
}

} // namespace

QString normalizedBaseURLKey(const QUrl& baseURL)
{
    QStringList parts;
    const QString scheme = baseURL.scheme().toLower();
    parts.append(scheme.isEmpty() ? QStringLiteral("https") : scheme);
    parts.append(baseURL.host().toLower());
    if (baseURL.port() != -1)
        parts.append(QString::number(baseURL.port()));
    if (const QString path = trimmedSlashes(baseURL.path()); !path.isEmpty())
        parts.append(path);
    return parts.join(u'|');
}

std::optional<StructuredOutputMode> preference(Settings& settings, const QUrl& baseURL)
{
    const Preferences preferences = settings.value(SettingsKeys::customOpenAIEndpointProtocolPreferences);
    const auto it = preferences.constFind(normalizedBaseURLKey(baseURL));
    if (it == preferences.constEnd())
        return std::nullopt;
    return StructuredOutputMode::fromRawValue(*it);
}

void setPreference(Settings& settings, StructuredOutputMode mode, const QUrl& baseURL)
{
    const QString key = normalizedBaseURLKey(baseURL);
    changePreferences(settings, [&](Preferences& preferences) { preferences.insert(key, mode.rawValue()); });
}

void clearPreference(Settings& settings, const QUrl& baseURL)
{
    const QString key = normalizedBaseURLKey(baseURL);
    // Removing an absent entry changes nothing. Afterwards preference gives nullopt, and make
    // infers the mode from the host again.
    changePreferences(settings, [&](Preferences& preferences) { preferences.remove(key); });
}

} // namespace CustomOpenAIEndpointPreferenceStore

} // namespace orvix
