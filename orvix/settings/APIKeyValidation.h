#pragma once

#include "dictation/DelayScheduler.h"
#include "providers/AIProvider.h"
#include "settings/ProviderKeyCheck.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace orvix {

class APIKeyManaging;

// The checks of one block's key field (the AI block's or the voice block's), per provider: each block keeps its
// own typed text and result, so a key typed for one block never shows in the other. A key typed or pasted is
// checked in memory first and stored only once the provider accepted it, while it is still the latest text of
// its field: a refused key removes the stored one, an unanswered check (no connection, a time-out, a failing
// server) stores and removes nothing and says so, and `retry` asks again. Typing waits for a pause before it
// checks; a paste checks at once; each new text supersedes the check of the one before, which then changes
// nothing. The typed text stays in the field until a check passes. Keys are never logged.
class APIKeyValidation : public QObject {
    Q_OBJECT
public:
    enum class Status {
        none,
        valid,
        invalid,
        unreachable,
        tooLong,
        // The provider accepted the key but it could not be stored.
        storeFailed,
        // The keyring refused to remove the stored key, which stays.
        clearFailed,
    };
    struct ProviderState {
        QString input;
        bool isValidating = false;
        Status status = Status::none;
    };
    struct Dependencies {
        APIKeyManaging& keys;
        CandidateKeyChecking& checker;
        DelayScheduler& scheduler;
        std::function<AIProvider::Configurable()> selectedLLMProvider;
        std::function<AIProvider::Configurable()> selectedTranscriptionProvider;
        // A key was stored after it passed: the provider's model lists are worth loading.
        std::function<void(AIProvider::Configurable)> keyStored = [](AIProvider::Configurable) {};
    };

    static constexpr std::chrono::milliseconds debounce{500};
    static constexpr qsizetype maximumKeyLength = 512;
    // What a key row shows in place of a stored key; never taken for a key.
    static QString maskedKey();
    static QString statusText(Status status);

    explicit APIKeyValidation(Dependencies dependencies, QObject* parent = nullptr);
    ~APIKeyValidation() override;

    // The field's text changed; `pasted` when it came in one paste.
    void edit(AIProvider::Configurable provider, const QString& text, bool pasted);
    // Checks the field's text again at once, after a check the provider did not answer.
    void retry(AIProvider::Configurable provider);
    // Removes the provider's stored key and forgets its row's state. When the keyring refuses, the key stays
    // stored (and known to this run), the row says why, and false is returned.
    bool clear(AIProvider::Configurable provider);
    // Forgets the row's state and supersedes its check, leaving the keyring alone: the other block cleared the key.
    void forget(AIProvider::Configurable provider);
    // Leaving the page: no check that runs writes anything any more.
    void cancelAll();

    ProviderState state(AIProvider::Configurable provider) const { return m_states.value(provider); }

signals:
    void changed(AIProvider::Configurable provider);

private:
    QCoro::Task<> validate(AIProvider::Configurable provider, QString key, quint64 token);
    bool isLatest(AIProvider::Configurable provider, quint64 token) const;
    quint64 supersede(AIProvider::Configurable provider);

    Dependencies m_deps;
    QHash<AIProvider::Configurable, ProviderState> m_states;
    QHash<AIProvider::Configurable, quint64> m_latestToken;
    quint64 m_nextToken = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvix
