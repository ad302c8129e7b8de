#pragma once

#include "dictation/DictationRealtimeStreamingCoordinator.h"
#include "dictation/DictationStreamingSessions.h"
#include "logging/AppLogger.h"
#include "providers/AIProvider.h"
#include "realtime/DictationStreaming.h"
#include "realtime/DirectRealtimeTranscription.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class APIKeyManaging;
class DictationLocalStreamingCoordinator;
class DirectRealtimeTranscriptionService;
class Settings;
class TranscriptionMode;

// The four realtime adapters' rules for a model id and a mode's language.
namespace DictationStreamingNormalization {
// Trimmed, lower-cased, and only what follows the first "/" when there is one.
QString normalizedRealtimeModelId(const QString& modelId);
// Trimmed and lower-cased; empty or "auto" is none (automatic detection).
std::optional<QString> normalizedStreamingLanguage(const QString& language);
} // namespace DictationStreamingNormalization

// What the realtime adapters make their coordinators with.
struct RealtimeStreamingSetup {
    DictationRealtimeStreamingCoordinator::DebugAudioCaptureFactory debugAudioCaptureFactory
        = [] { return RealtimeStreamingDebugAudioCapture::makeIfEnabled(); };
    DictationRealtimeStreamingCoordinator::Options coordinatorOptions = {};

    std::unique_ptr<DictationRealtimeStreamingCoordinator> makeCoordinator(
        std::shared_ptr<DirectRealtimeTranscriptionClient> client,
        DictationRealtimeStreamingCoordinator::ApiKeyProvider apiKeyProvider) const;
};

// On-device streaming, for a "local" model this computer can run.
class LocalOnDeviceStreamingAdapter final : public DictationStreamingAdapter {
public:
    LocalOnDeviceStreamingAdapter(
        DictationLocalStreamingCoordinator& coordinator, std::function<bool()> supportsModels);
    bool supports(const ModelConfig& config) const override;
    std::shared_ptr<DictationStreamingSession> makeSession(
        const ModelConfig& config, std::optional<QString> language, bool enableSpeakerLabels) const override;

private:
    DictationLocalStreamingCoordinator& m_coordinator;
    std::function<bool()> m_supportsModels;
};

// The maker's backend relay, for a server-mediated model whose provider streams it.
class BackendRealtimeStreamingAdapter final : public DictationStreamingAdapter {
public:
    using ClientFactory = std::function<std::shared_ptr<DirectRealtimeTranscriptionClient>(const QString& providerId)>;

    // What the credential provider answers when the backend can authenticate: a marker that a credential exists,
    // never sent anywhere (the backend client attaches the real headers itself).
    static inline const QString authenticatedMarker = QStringLiteral("backend-authenticated");

    BackendRealtimeStreamingAdapter(DirectRealtimeTranscriptionService& realtimeService, ClientFactory clientFactory,
        std::function<bool()> authenticationProvider, RealtimeStreamingSetup setup);
    bool supports(const ModelConfig& config) const override;
    std::shared_ptr<DictationStreamingSession> makeSession(
        const ModelConfig& config, std::optional<QString> language, bool enableSpeakerLabels) const override;

    // Speaker labels through the backend: only for OpenAI and Deepgram models that can label speakers.
    static bool backendSpeakerLabelsEnabled(const ModelConfig& config, bool requested);

private:
    DirectRealtimeTranscriptionService& m_realtimeService;
    ClientFactory m_clientFactory;
    std::function<bool()> m_authenticationProvider;
    RealtimeStreamingSetup m_setup;
};

// A direct realtime socket with the user's own key, for one provider (OpenAI, Deepgram or ElevenLabs).
class DirectRealtimeStreamingAdapter : public DictationStreamingAdapter {
public:
    using AuthoritativeFinalizerFactory
        = std::function<std::optional<DirectRealtimeDictationStreamingSession::AuthoritativeFinalizer>(
            const QString& normalizedModelId, const std::optional<QString>& language)>;
    using FallbackClientFactory = std::function<std::shared_ptr<DirectRealtimeTranscriptionClient>()>;

    DirectRealtimeStreamingAdapter(AIProvider::Configurable provider,
        DirectRealtimeTranscriptionService& realtimeService, const APIKeyManaging& apiKeys,
        FallbackClientFactory fallbackClientFactory, RealtimeStreamingSetup setup,
        AuthoritativeFinalizerFactory authoritativeFinalizerFactory = {});
    bool supports(const ModelConfig& config) const override;
    std::shared_ptr<DictationStreamingSession> makeSession(
        const ModelConfig& config, std::optional<QString> language, bool enableSpeakerLabels) const override;
    AIProvider::Configurable provider() const { return m_provider; }

private:
    AIProvider::Configurable m_provider;
    DirectRealtimeTranscriptionService& m_realtimeService;
    const APIKeyManaging& m_apiKeys;
    FallbackClientFactory m_fallbackClientFactory;
    RealtimeStreamingSetup m_setup;
    AuthoritativeFinalizerFactory m_authoritativeFinalizerFactory;
};

class OpenAIRealtimeStreamingAdapter final : public DirectRealtimeStreamingAdapter {
public:
    OpenAIRealtimeStreamingAdapter(DirectRealtimeTranscriptionService& realtimeService, const APIKeyManaging& apiKeys,
        RealtimeStreamingSetup setup, AuthoritativeFinalizerFactory authoritativeFinalizerFactory);
};

class DeepgramRealtimeStreamingAdapter final : public DirectRealtimeStreamingAdapter {
public:
    DeepgramRealtimeStreamingAdapter(DirectRealtimeTranscriptionService& realtimeService, const APIKeyManaging& apiKeys,
        RealtimeStreamingSetup setup);
};

class ElevenLabsRealtimeStreamingAdapter final : public DirectRealtimeStreamingAdapter {
public:
    ElevenLabsRealtimeStreamingAdapter(DirectRealtimeTranscriptionService& realtimeService,
        const APIKeyManaging& apiKeys, RealtimeStreamingSetup setup);
};

// Chooses the engine of a dictation's live streaming: the first adapter, in the order local, backend, OpenAI,
// Deepgram, ElevenLabs, that supports the mode's speech-to-text model. A mode that does not stream, or whose
// model no adapter serves, gets none. Main thread.
class DictationStreamingRouter {
public:
    struct Dependencies {
        Settings& settings;
        DirectRealtimeTranscriptionService& realtimeService;
        const APIKeyManaging& apiKeys;
        DictationLocalStreamingCoordinator& localCoordinator;
        BackendRealtimeStreamingAdapter::ClientFactory backendClientFactory;
        DirectRealtimeStreamingAdapter::AuthoritativeFinalizerFactory authoritativeFinalizerFactory = {};
        // Whether the backend can authenticate a realtime session now.
        std::function<bool()> authenticationProvider = {};
        // Whether this computer runs the on-device speech models.
        std::function<bool()> supportsOnDeviceModels = {};
        RealtimeStreamingSetup realtimeSetup = {};
    };

    explicit DictationStreamingRouter(Dependencies dependencies);
    // A router with the given adapters alone (a test's, or none).
    DictationStreamingRouter(Settings& settings, QList<std::shared_ptr<DictationStreamingAdapter>> adapters);

    const QList<std::shared_ptr<DictationStreamingAdapter>>& adapters() const { return m_adapters; }
    bool anyAdapterSupports(const ModelConfig& config) const;
    // A new, not yet started session, or none.
    std::shared_ptr<DictationStreamingSession> makeSession(const std::shared_ptr<TranscriptionMode>& mode) const;
    bool prefersSpeakerLabeledLayout(const std::shared_ptr<TranscriptionMode>& mode) const;

    // Whether the backend client's headers can authenticate: a bearer token, or a client secret with a user id.
    static bool hasBackendAuthenticationHeaders(const QHash<QString, QString>& customHeaders);

private:
    Settings& m_settings;
    QList<std::shared_ptr<DictationStreamingAdapter>> m_adapters;
    Logger m_log{QStringLiteral("DictationStreamingRouter")};
};

} // namespace orvix
