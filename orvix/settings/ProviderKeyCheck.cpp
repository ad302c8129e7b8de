/*
 * Tests a typed key by making a real request through the provider's own client. checkAPIKey picks
 * the language-model check, the speech check or both in turn; each check builds a client around a
 * CandidateKeyOnly holding just that key, and answerOf turns the client's bool or exception into
 * one of three answers. Only a refusal by the provider counts against the key, so network trouble
 * ends as unreachable. The checker and its network session must outlive the tasks it hands out,
 * since the coroutines use them by reference.
 */
#include "settings/ProviderKeyCheck.h"

#include "languagemodels/DirectProviderError.h"
#include "providers/APIKeyManager.h"
#include "providers/AnthropicService.h"
#include "providers/CerebrasLLMService.h"
#include "providers/GoogleService.h"
#include "providers/GroqServices.h"
#include "providers/OpenAIService.h"
#include "providers/OpenRouterService.h"
#include "speechtotext/DeepgramService.h"
#include "speechtotext/ElevenLabsService.h"

#include <exception>
#include <memory>
#include <optional>

namespace orvix {

// Named, not anonymous: coroutine frames hold these, and a frame may not hold a type of no linkage.
namespace providerkeycheck {

// The one key a check's client sees. Nothing is stored or announced.
class CandidateKeyOnly final : public APIKeyManaging {
public:
    CandidateKeyOnly(AIProvider::Configurable provider, QString key) : m_provider(provider), m_key(std::move(key)) { }

    std::optional<QString> getAPIKey(AIProvider::Configurable provider) const override
    {
        // A client asking for another provider's key finds none, so a check cannot pass on a key
        // other than the candidate.
        return provider == m_provider ? std::optional<QString>(m_key) : std::nullopt;
    }
    bool hasAPIKey(AIProvider::Configurable provider) const override { return provider == m_provider; }
    void loadAPIKeysFromKeychain() override { }
    QCoro::Task<> loadAPIKeysFromKeychainAsync() override { co_return; }
    QList<AIProvider::Configurable> getAvailableAPIKeyTypes() const override { return {m_provider}; }
    void updateAPIKey(const std::optional<QString>&, AIProvider::Configurable) override { }
    // False tells the caller that nothing was stored; the deleting methods answer likewise.
    bool storeAPIKey(const QString&, AIProvider::Configurable) override { return false; }
    bool deleteAPIKey(AIProvider::Configurable) override { return false; }
    bool clearAllAPIKeys() override { return false; }
    QVariantHash getDebugInfo() const override { return {}; }

private:
    AIProvider::Configurable m_provider;
    QString m_key;
};

// A refusal says the key is wrong; anything else (no connection, a time-out, a failing or throttling server)
// says nothing about it.
APIKeyCheckAnswer answerForFailure(const std::exception_ptr& failure)
{
    // An exception_ptr can only be examined by throwing it again, so the sorting is done in the
    // handlers.
    try {
        std::rethrow_exception(failure);
    } catch (const DirectProviderError& error) {
        if (error.kind == DirectProviderError::Kind::missingAPIKey)
            return APIKeyCheckAnswer::rejected;
        if (error.kind == DirectProviderError::Kind::apiError) {
            const qint64 code = error.statusCode;
            // Client errors blame the key, except 408 (request time-out) and 429 (too many
            // requests), which can pass. So 401 gives rejected, while 429 and 503 fall through to
            // unreachable.
            if (code >= 400 && code < 500 && code != 408 && code != 429)
                return APIKeyCheckAnswer::rejected;
        }
    } catch (...) {
    }
    return APIKeyCheckAnswer::unreachable;
}

QCoro::Task<APIKeyCheckAnswer> answerOf(QCoro::Task<bool> checking)
{
    std::exception_ptr failure;
    try {
        // A client has two ways to say no: a plain false is a refusal, while an exception still
        // has to be sorted by answerForFailure.
        const bool passed = co_await std::move(checking);
        co_return passed ? APIKeyCheckAnswer::valid : APIKeyCheckAnswer::rejected;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return answerForFailure(failure);
}

} // namespace providerkeycheck

using providerkeycheck::answerOf;
using providerkeycheck::CandidateKeyOnly;

// The checker is held by reference across the awaits, so the caller keeps it alive until the task
// finishes; the key is a copy owned by the coroutine.
QCoro::Task<APIKeyCheckAnswer> checkAPIKey(CandidateKeyChecking& checker, AIProvider::Configurable provider,
    QString key, AIProvider::Configurable selectedLLMProvider, AIProvider::Configurable selectedTranscriptionProvider)
{
    if (provider == AIProvider::Configurable::openaiCompatible)
        co_return APIKeyCheckAnswer::valid;
    const QList<AIProvider::Capability> capabilities = provider.capabilities();
    const bool offersLLM = capabilities.contains(AIProvider::Capability::llm);
    const bool offersTranscription = capabilities.contains(AIProvider::Capability::transcription);
    // Being selected counts only together with the matching capability, so a provider selected for
    // AI that offers no language models is not checked as one.
    const bool chosenForLLM = offersLLM && provider == selectedLLMProvider;
    const bool chosenForTranscription = offersTranscription && provider == selectedTranscriptionProvider;
    if (chosenForLLM) {
        QCoro::Task<APIKeyCheckAnswer> first = checker.checkLanguageModelKey(provider, key);
        const APIKeyCheckAnswer answer = co_await std::move(first);
        // The first answer that is not valid is final, and the speech request is then never sent.
        // With valid followed by unreachable, the result is unreachable.
        if (answer != APIKeyCheckAnswer::valid || !chosenForTranscription)
            co_return answer;
        QCoro::Task<APIKeyCheckAnswer> second = checker.checkTranscriptionKey(provider, key);
        co_return co_await std::move(second);
    }
    // Reached only when the provider is not chosen for AI. One that offers both kinds but is
    // chosen for speech alone gets just the speech check; an unchosen one comes here only if
    // speech is all it offers.
    if (chosenForTranscription || (!offersLLM && offersTranscription)) {
        QCoro::Task<APIKeyCheckAnswer> checking = checker.checkTranscriptionKey(provider, key);
        co_return co_await std::move(checking);
    }
    if (offersLLM) {
        QCoro::Task<APIKeyCheckAnswer> checking = checker.checkLanguageModelKey(provider, key);
        co_return co_await std::move(checking);
    }
    // A provider with neither capability has no check that could confirm its key.
    co_return APIKeyCheckAnswer::rejected;
}

QString ProviderCandidateKeyChecker::openAIBaseURL() const
{
    return m_openAIBaseURL.isEmpty() ? OpenAIService::defaultBaseURL() : m_openAIBaseURL;
}

QCoro::Task<APIKeyCheckAnswer> ProviderCandidateKeyChecker::checkLanguageModelKey(
    AIProvider::Configurable provider, QString key)
{
    // Both shared pointers live in the coroutine frame, so the key source and the client last
    // through the awaited request; keys is declared first and so released after client.
    auto keys = std::make_shared<CandidateKeyOnly>(provider, key);
    std::shared_ptr<LLMProviding> client;
    switch (provider) {
    case AIProvider::Configurable::openai:
        client = std::make_shared<OpenAIService>(openAIBaseURL(), provider, *keys, m_session);
        break;
    case AIProvider::Configurable::anthropic:
        client = std::make_shared<AnthropicService>(m_session, *keys);
        break;
    case AIProvider::Configurable::google:
        client = std::make_shared<GoogleService>(m_session, *keys);
        break;
    case AIProvider::Configurable::openrouter:
        client = std::make_shared<OpenRouterService>(m_session, *keys);
        break;
    case AIProvider::Configurable::groq:
        client = std::make_shared<GroqLLMService>(*keys, m_session);
        break;
    case AIProvider::Configurable::cerebras:
        client = std::make_shared<CerebrasLLMService>(*keys, m_session);
        break;
    case AIProvider::Configurable::openaiCompatible:
        co_return APIKeyCheckAnswer::valid;
    // These two have no language-model client here, so the answer is given without a request.
    case AIProvider::Configurable::deepgram:
    case AIProvider::Configurable::elevenlabs:
        co_return APIKeyCheckAnswer::rejected;
    }
    // Guards against a provider value that matched none of the cases and left the pointer empty.
    if (!client)
        co_return APIKeyCheckAnswer::rejected;
    QCoro::Task<APIKeyCheckAnswer> answering = answerOf(client->validateConfiguration());
    co_return co_await std::move(answering);
}

QCoro::Task<APIKeyCheckAnswer> ProviderCandidateKeyChecker::checkTranscriptionKey(
    AIProvider::Configurable provider, QString key)
{
    auto keys = std::make_shared<CandidateKeyOnly>(provider, key);
    std::shared_ptr<TranscriptionProviding> client;
    switch (provider) {
    case AIProvider::Configurable::openai:
        // The same service class serves both kinds of check for OpenAI; the call to validateAPIKey
        // instead of validateConfiguration makes this the speech one.
        client = std::make_shared<OpenAIService>(openAIBaseURL(), provider, *keys, m_session);
        break;
    case AIProvider::Configurable::deepgram:
        client = std::make_shared<DeepgramService>(m_session, *keys);
        break;
    case AIProvider::Configurable::elevenlabs:
        client = std::make_shared<ElevenLabsService>(m_session, *keys);
        break;
    case AIProvider::Configurable::groq:
        client = std::make_shared<GroqTranscriptionService>(*keys, m_session);
        break;
    // Providers without a speech client end here, the OpenAI-compatible one included; checkAPIKey
    // has already answered valid for that one before it chooses a check.
    default:
        co_return APIKeyCheckAnswer::rejected;
    }
    QCoro::Task<APIKeyCheckAnswer> answering = answerOf(client->validateAPIKey());
    co_return co_await std::move(answering);
}

} // namespace orvix
