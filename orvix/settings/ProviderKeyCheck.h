#pragma once

#include "providers/AIProvider.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>

namespace orvix {

// What a provider said of a key the user typed, before anything is stored.
enum class APIKeyCheckAnswer {
    valid,
    // The provider refused the key.
    rejected,
    // No answer about the key: no connection, a time-out or a failing server.
    unreachable,
};

// Live checks of a key that is not stored: the provider's client asks with that key alone.
class CandidateKeyChecking {
public:
    virtual ~CandidateKeyChecking() = default;
    virtual QCoro::Task<APIKeyCheckAnswer> checkLanguageModelKey(AIProvider::Configurable provider, QString key) = 0;
    virtual QCoro::Task<APIKeyCheckAnswer> checkTranscriptionKey(AIProvider::Configurable provider, QString key) = 0;
};

// Which checks a provider's key goes through, by its capabilities and the providers chosen for AI and for
// voice: one chosen for both passes only when its language-model check and then its speech check pass; one
// chosen for neither is checked as a language-model provider when it offers one. An OpenAI-compatible key is
// the user's own endpoint's and counts as valid without a request.
QCoro::Task<APIKeyCheckAnswer> checkAPIKey(CandidateKeyChecking& checker, AIProvider::Configurable provider,
    QString key, AIProvider::Configurable selectedLLMProvider, AIProvider::Configurable selectedTranscriptionProvider);

// The providers' own clients, each made for one check with the candidate as its only key, at the providers'
// addresses (moved to loopback for tests by ProviderEndpointOverrides).
class ProviderCandidateKeyChecker final : public CandidateKeyChecking {
public:
    // OpenAI's clients go to `openAIBaseURL` when one is given, to its usual address otherwise.
    explicit ProviderCandidateKeyChecker(QString openAIBaseURL = {}) : m_openAIBaseURL(std::move(openAIBaseURL)) { }

    QCoro::Task<APIKeyCheckAnswer> checkLanguageModelKey(AIProvider::Configurable provider, QString key) override;
    QCoro::Task<APIKeyCheckAnswer> checkTranscriptionKey(AIProvider::Configurable provider, QString key) override;

private:
    QString openAIBaseURL() const;

    QString m_openAIBaseURL;
    QNetworkAccessManager m_session;
};

} // namespace orvix
