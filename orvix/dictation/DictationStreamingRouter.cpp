/*
 * Finds the way to stream a mode's speech-to-text model and builds the session for it. The router
 * resolves the mode's model and language, asks its adapters in list order whether they support
 * that model, and lets the first that does make the session; a null result means no streaming
 * session. The on-device adapter gives its sessions one shared coordinator, while the backend and
 * direct adapters build a new realtime coordinator per session, with a client and a closure that
 * supplies the credential on demand. Adapters keep references to the coordinator, service and key
 * store they were given, so those must outlive them.
 */
#include "dictation/DictationStreamingRouter.h"

#include "dictation/DictationLocalStreamingCoordinator.h"
#include "modes/TranscriptionMode.h"
#include "providers/APIKeyManager.h"
#include "providers/LocalTranscriptionModelId.h"
#include "providers/TranscriptionModelCapabilities.h"
#include "realtime/DeepgramDirectRealtimeTranscriptionClient.h"
#include "realtime/DirectRealtimeTranscriptionService.h"
#include "realtime/ElevenLabsDirectRealtimeTranscriptionClient.h"
#include "realtime/OpenAIDirectRealtimeTranscriptionClient.h"
#include "settings/Settings.h"

namespace orvix {

namespace {

// Limits the backend route to three providers. The identifier must match exactly, case included;
// any other yields nothing, even if Configurable knows it.
std::optional<AIProvider::Configurable> realtimeProvider(const QString& providerId)
{
    static const QStringList streaming
        = {QStringLiteral("openai"), QStringLiteral("deepgram"), QStringLiteral("elevenlabs")};
    if (!streaming.contains(providerId))
        return std::nullopt;
    return AIProvider::Configurable::fromRawValue(providerId);
}

} // namespace

// Reduces a model identifier to the form the realtime service is queried with: " OpenAI/GPT-4o "
// becomes "gpt-4o". Only the part up to the first slash goes, so "a/b/c" becomes "b/c", and an
// identifier without a slash is just trimmed and lowercased.
QString DictationStreamingNormalization::normalizedRealtimeModelId(const QString& modelId)
{
    const QString lowered = modelId.trimmed().toLower();
    const qsizetype slash = lowered.indexOf(u'/');
    return slash < 0 ? lowered : lowered.mid(slash + 1);
}

// No value means that no language is fixed: blank text and "auto" in any case give none, while "
// EN " gives "en".
std::optional<QString> DictationStreamingNormalization::normalizedStreamingLanguage(const QString& language)
{
    const QString normalized = language.trimmed().toLower();
    if (normalized.isEmpty() || normalized == QStringLiteral("auto"))
        return std::nullopt;
    return normalized;
}

// Copies the capture factory and the options into each coordinator, so one setup can serve any
// number of sessions.
std::unique_ptr<DictationRealtimeStreamingCoordinator> RealtimeStreamingSetup::makeCoordinator(
    std::shared_ptr<DirectRealtimeTranscriptionClient> client,
    DictationRealtimeStreamingCoordinator::ApiKeyProvider apiKeyProvider) const
{
    return std::make_unique<DictationRealtimeStreamingCoordinator>(
        std::move(client), std::move(apiKeyProvider), debugAudioCaptureFactory, coordinatorOptions);
}

LocalOnDeviceStreamingAdapter::LocalOnDeviceStreamingAdapter(
    DictationLocalStreamingCoordinator& coordinator, std::function<bool()> supportsModels)
    : m_coordinator(coordinator)
    , m_supportsModels(std::move(supportsModels))
{
}

// The cheap access type test comes first, and the callback is tested before it is called, because
// calling an empty std::function throws. An unset callback therefore means that on-device models
// are not supported.
bool LocalOnDeviceStreamingAdapter::supports(const ModelConfig& config) const
{
    return config.accessType() == ModelAccessType::local && m_supportsModels && m_supportsModels()
        && LocalTranscriptionModelId::fromRawValue(config.modelId).has_value();
}

std::shared_ptr<DictationStreamingSession> LocalOnDeviceStreamingAdapter::makeSession(
    const ModelConfig& config, std::optional<QString> language, bool enableSpeakerLabels) const
{
    // supports() has already required a parsable identifier, so the whisperBase fallback matters
    // only to a caller that skipped that check.
    const LocalTranscriptionModelId modelId
        = LocalTranscriptionModelId::fromRawValue(config.modelId).value_or(LocalTranscriptionModelId::whisperBase);
    // Every session gets its own fresh UUID, although all of them share the one coordinator.
    return std::make_shared<LocalOnDeviceDictationStreamingSession>(
        m_coordinator, modelId, std::move(language), enableSpeakerLabels, enableSpeakerLabels, QUuid::createUuid());
}

BackendRealtimeStreamingAdapter::BackendRealtimeStreamingAdapter(DirectRealtimeTranscriptionService& realtimeService,
    ClientFactory clientFactory, std::function<bool()> authenticationProvider, RealtimeStreamingSetup setup)
    : m_realtimeService(realtimeService)
    , m_clientFactory(std::move(clientFactory))
    , m_authenticationProvider(std::move(authenticationProvider))
    , m_setup(std::move(setup))
{
}

bool BackendRealtimeStreamingAdapter::supports(const ModelConfig& config) const
{
    if (config.accessType() != ModelAccessType::serverMediated)
        return false;
    // An unlisted provider ends the test here, before the optional is dereferenced for the service
    // query.
    const auto provider = realtimeProvider(config.providerId);
    return provider
        && m_realtimeService.supportsRealtimeTranscription(
            *provider, DictationStreamingNormalization::normalizedRealtimeModelId(config.modelId));
}

// Speaker labels need three things: the request, Deepgram or OpenAI as the provider, and a model
// with diarization. An ElevenLabs session made by this adapter thus runs without labels even when
// they were requested.
bool BackendRealtimeStreamingAdapter::backendSpeakerLabelsEnabled(const ModelConfig& config, bool requested)
{
    if (!requested)
        return false;
    if (config.providerId != QStringLiteral("deepgram") && config.providerId != QStringLiteral("openai"))
        return false;
    return TranscriptionModelCapabilities::supportsDiarization(
        config.modelId, AIProvider::Configurable::fromRawValue(config.providerId));
}

std::shared_ptr<DictationStreamingSession> BackendRealtimeStreamingAdapter::makeSession(
    const ModelConfig& config, std::optional<QString> language, bool enableSpeakerLabels) const
{
    // Copied into a local so that the closure below owns its callback and does not depend on this
    // adapter staying alive.
    std::function<bool()> authenticated = m_authenticationProvider;
    auto apiKeyProvider = [authenticated]() -> std::optional<QString> {
        // Evaluated on each call, so the authentication state at session start counts, not the one
        // at creation. The marker takes the place of an API key; without authentication there is
        // no value, and the coordinator's start returns false.
        if (authenticated && authenticated())
            return authenticatedMarker;
        return std::nullopt;
    };
    std::shared_ptr<DirectRealtimeTranscriptionClient> client
        = m_clientFactory ? m_clientFactory(config.providerId) : nullptr;
    // The last argument leaves the session without an authoritative finalizer; only direct
    // sessions can be given one.
    return std::make_shared<DirectRealtimeDictationStreamingSession>(
        m_setup.makeCoordinator(std::move(client), std::move(apiKeyProvider)),
        DictationStreamingNormalization::normalizedRealtimeModelId(config.modelId), std::move(language),
        backendSpeakerLabelsEnabled(config, enableSpeakerLabels), nullptr);
}

DirectRealtimeStreamingAdapter::DirectRealtimeStreamingAdapter(AIProvider::Configurable provider,
    DirectRealtimeTranscriptionService& realtimeService, const APIKeyManaging& apiKeys,
    FallbackClientFactory fallbackClientFactory, RealtimeStreamingSetup setup,
    AuthoritativeFinalizerFactory authoritativeFinalizerFactory)
    : m_provider(provider)
    , m_realtimeService(realtimeService)
    , m_apiKeys(apiKeys)
    , m_fallbackClientFactory(std::move(fallbackClientFactory))
    , m_setup(std::move(setup))
    , m_authoritativeFinalizerFactory(std::move(authoritativeFinalizerFactory))
{
}

// The provider must equal the one this adapter was built for, which keeps the direct adapters
// apart: a "deepgram" model is refused by the OpenAI and ElevenLabs ones before the service is
// asked.
bool DirectRealtimeStreamingAdapter::supports(const ModelConfig& config) const
{
    return config.accessType() == ModelAccessType::direct && config.providerId == m_provider.rawValue()
        && m_realtimeService.supportsRealtimeTranscription(
            m_provider, DictationStreamingNormalization::normalizedRealtimeModelId(config.modelId));
}

std::shared_ptr<DictationStreamingSession> DirectRealtimeStreamingAdapter::makeSession(
    const ModelConfig& config, std::optional<QString> language, bool enableSpeakerLabels) const
{
    const QString model = DictationStreamingNormalization::normalizedRealtimeModelId(config.modelId);
    // The service's own client is preferred; the fallback factory is used only when the service
    // returns none.
    std::shared_ptr<DirectRealtimeTranscriptionClient> client = m_realtimeService.makeClient(m_provider, model);
    if (!client && m_fallbackClientFactory)
        client = m_fallbackClientFactory();
    // The key is read when the session starts, so one entered after the session was made is used.
    const APIKeyManaging* keys = &m_apiKeys;
    // A local copy lets the closure capture the provider by value instead of reaching through this
    // adapter. The key store is held by pointer and must still exist when the closure runs.
    const AIProvider::Configurable provider = m_provider;
    auto apiKeyProvider = [keys, provider] { return keys->getAPIKey(provider); };
    DirectRealtimeDictationStreamingSession::AuthoritativeFinalizer finalizer;
    // A session with speaker labels gets no finalizer. Otherwise the factory may still decline for
    // this model and language, which leaves the finalizer empty too. The factory has to see the
    // language before it is moved into the session below.
    if (!enableSpeakerLabels && m_authoritativeFinalizerFactory) {
        if (auto made = m_authoritativeFinalizerFactory(model, language))
            finalizer = std::move(*made);
    }
    return std::make_shared<DirectRealtimeDictationStreamingSession>(
        m_setup.makeCoordinator(std::move(client), std::move(apiKeyProvider)), model, std::move(language),
        enableSpeakerLabels, std::move(finalizer));
}

// The only one of the three direct adapters here that forwards a finalizer factory, so OpenAI
// sessions without speaker labels may receive one.
OpenAIRealtimeStreamingAdapter::OpenAIRealtimeStreamingAdapter(DirectRealtimeTranscriptionService& realtimeService,
    const APIKeyManaging& apiKeys, RealtimeStreamingSetup setup,
    AuthoritativeFinalizerFactory authoritativeFinalizerFactory)
    : DirectRealtimeStreamingAdapter(
        AIProvider::Configurable::openai, realtimeService, apiKeys,
        [] { return std::make_shared<OpenAIDirectRealtimeTranscriptionClient>(); }, std::move(setup),
        std::move(authoritativeFinalizerFactory))
{
}

// No finalizer factory is passed on, so the base class's default applies.
DeepgramRealtimeStreamingAdapter::DeepgramRealtimeStreamingAdapter(
    DirectRealtimeTranscriptionService& realtimeService, const APIKeyManaging& apiKeys, RealtimeStreamingSetup setup)
    : DirectRealtimeStreamingAdapter(
        AIProvider::Configurable::deepgram, realtimeService, apiKeys,
        [] { return std::make_shared<DeepgramDirectRealtimeTranscriptionClient>(); }, std::move(setup))
{
}

ElevenLabsRealtimeStreamingAdapter::ElevenLabsRealtimeStreamingAdapter(
    DirectRealtimeTranscriptionService& realtimeService, const APIKeyManaging& apiKeys, RealtimeStreamingSetup setup)
    : DirectRealtimeStreamingAdapter(
        AIProvider::Configurable::elevenlabs, realtimeService, apiKeys,
        [] {
            // The fallback client runs on a default-constructed configuration.
            return std::make_shared<ElevenLabsDirectRealtimeTranscriptionClient>(
                ElevenLabsDirectRealtimeTranscriptionClient::Configuration{});
        },
        std::move(setup))
{
}

DictationStreamingRouter::DictationStreamingRouter(Dependencies d) : m_settings(d.settings)
{
    // On-device, backend and direct adapters each accept a different access type, and the direct
    // ones differ by provider, so at most one of these five accepts a given model. An added
    // adapter that overlaps another would make the order significant.
    m_adapters = {
        std::make_shared<LocalOnDeviceStreamingAdapter>(d.localCoordinator, d.supportsOnDeviceModels),
        std::make_shared<BackendRealtimeStreamingAdapter>(
            d.realtimeService, d.backendClientFactory, d.authenticationProvider, d.realtimeSetup),
        std::make_shared<OpenAIRealtimeStreamingAdapter>(
            d.realtimeService, d.apiKeys, d.realtimeSetup, d.authoritativeFinalizerFactory),
        std::make_shared<DeepgramRealtimeStreamingAdapter>(d.realtimeService, d.apiKeys, d.realtimeSetup),
        std::make_shared<ElevenLabsRealtimeStreamingAdapter>(d.realtimeService, d.apiKeys, d.realtimeSetup),
    };
}

// Takes a ready-made adapter list, whose order sets the priority when several support the same
// model. Null entries are tolerated, since both loops skip them.
DictationStreamingRouter::DictationStreamingRouter(
    Settings& settings, QList<std::shared_ptr<DictationStreamingAdapter>> adapters)
    : m_settings(settings)
    , m_adapters(std::move(adapters))
{
}

bool DictationStreamingRouter::anyAdapterSupports(const ModelConfig& config) const
{
    for (const auto& adapter : m_adapters) {
        if (adapter && adapter->supports(config))
            return true;
    }
    return false;
}

std::shared_ptr<DictationStreamingSession> DictationStreamingRouter::makeSession(
    const std::shared_ptr<TranscriptionMode>& mode) const
{
    // A missing mode and one with streaming turned off give the same null result as an unsupported
    // model, but without the log line below.
    if (!mode || !mode->enableStreaming())
        return nullptr;
    const ModelConfig config = mode->effectiveSTTModelConfig(m_settings);
    const std::optional<QString> language
        = DictationStreamingNormalization::normalizedStreamingLanguage(mode->effectiveLanguage(m_settings));
    for (const auto& adapter : m_adapters) {
        // The search ends with the first adapter that supports the model; whatever its makeSession
        // returns is final, and later adapters are not tried.
        if (adapter && adapter->supports(config))
            return adapter->makeSession(config, language, mode->identifySpeakers());
    }
    m_log.debug(QStringLiteral("No streaming adapter available for %1/%2").arg(config.providerId, config.modelId));
    return nullptr;
}

// True only if streaming is on, some adapter takes the model, the mode identifies speakers and the
// model supports diarization. It makes no session and checks no credentials, so it can be asked
// before a dictation starts.
bool DictationStreamingRouter::prefersSpeakerLabeledLayout(const std::shared_ptr<TranscriptionMode>& mode) const
{
    if (!mode || !mode->enableStreaming())
        return false;
    const ModelConfig config = mode->effectiveSTTModelConfig(m_settings);
    if (!anyAdapterSupports(config) || !mode->identifySpeakers())
        return false;
    return TranscriptionModelCapabilities::supportsDiarization(
        config.modelId, AIProvider::Configurable::fromRawValue(config.providerId));
}

// Accepts either an Authorization header alone or the client secret together with the user ID; a
// secret without an ID is not enough.
bool DictationStreamingRouter::hasBackendAuthenticationHeaders(const QHash<QString, QString>& customHeaders)
{
    // A header that holds only whitespace counts as absent, so a blank Authorization falls through
    // to the pair check. Names are looked up exactly as spelt, case included.
    const auto present = [&customHeaders](const QString& name) {
        const auto it = customHeaders.constFind(name);
        return it != customHeaders.cend() && !it->trimmed().isEmpty();
    };
    if (present(QStringLiteral("Authorization")))
        return true;
    return present(QStringLiteral("X-Client-Secret")) && present(QStringLiteral("X-User-ID"));
}

} // namespace orvix
