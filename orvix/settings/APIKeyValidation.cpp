#include "settings/APIKeyValidation.h"

#include "UnicodeText.h"
#include "providers/APIKeyManager.h"
#include "shell/LogCategories.h"

namespace orvix {

QString APIKeyValidation::maskedKey()
{
    return QString(16, QChar(0x2022));
}

QString APIKeyValidation::statusText(Status status)
{
    switch (status) {
    case Status::none:
        return {};
    case Status::valid:
        return tr("Valid");
    case Status::invalid:
        return tr("Invalid");
    case Status::unreachable:
        return tr("Not saved: the provider could not be reached to check the key. Check the connection and try "
                  "again.");
    case Status::tooLong:
        return tr("Too long for an API key.");
    case Status::storeFailed:
        return tr("The key could not be saved.");
    case Status::clearFailed:
        return tr("Not cleared: the keyring refused to remove the key, so it is still stored.");
    }
    return {};
}

APIKeyValidation::APIKeyValidation(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

APIKeyValidation::~APIKeyValidation()
{
    *m_alive = false;
}

quint64 APIKeyValidation::supersede(AIProvider::Configurable provider)
{
    const quint64 token = ++m_nextToken;
    m_latestToken.insert(provider, token);
    return token;
}

bool APIKeyValidation::isLatest(AIProvider::Configurable provider, quint64 token) const
{
    return m_latestToken.value(provider) == token;
}

void APIKeyValidation::edit(AIProvider::Configurable provider, const QString& text, bool pasted)
{
    ProviderState& state = m_states[provider];
    state.input = text;
    const quint64 token = supersede(provider);
    state.isValidating = false;
    const QString key = unicode::trimmed(text);
    const std::optional<QString> stored = m_deps.keys.getAPIKey(provider);
    if (key.isEmpty() || key == maskedKey() || (stored && *stored == key)) {
        // Nothing to check: an empty field, the mask, or the key already stored.
        state.status = Status::none;
    } else if (key.size() > maximumKeyLength) {
        state.status = Status::tooLong;
    } else {
        state.status = Status::none;
        const std::shared_ptr<bool> alive = m_alive;
        m_deps.scheduler.after(
            pasted ? std::chrono::milliseconds(0) : debounce, this, [this, alive, provider, key, token] {
                if (!*alive || !isLatest(provider, token))
                    return;
                QCoro::Task<> checking = validate(provider, key, token);
                Q_UNUSED(checking);
            });
    }
    emit changed(provider);
}

QCoro::Task<> APIKeyValidation::validate(AIProvider::Configurable provider, QString key, quint64 token)
{
    const std::shared_ptr<bool> alive = m_alive;
    m_states[provider].isValidating = true;
    m_states[provider].status = Status::none;
    emit changed(provider);
    QCoro::Task<APIKeyCheckAnswer> checking = checkAPIKey(
        m_deps.checker, provider, key, m_deps.selectedLLMProvider(), m_deps.selectedTranscriptionProvider());
    const APIKeyCheckAnswer answer = co_await std::move(checking);
    if (!*alive || !isLatest(provider, token))
        co_return;
    ProviderState& state = m_states[provider];
    state.isValidating = false;
    const QString name = provider.rawValue();
    switch (answer) {
    case APIKeyCheckAnswer::valid:
        if (!m_deps.keys.storeAPIKey(key, provider)) {
            settingsLog().error(QStringLiteral("Failed to store API key for %1").arg(name));
            state.status = Status::storeFailed;
            break;
        }
        settingsLog().info(QStringLiteral("Successfully validated and stored API key for %1").arg(name));
        state.status = Status::valid;
        state.input.clear();
        emit changed(provider);
        m_deps.keyStored(provider);
        co_return;
    case APIKeyCheckAnswer::rejected:
        if (m_deps.keys.hasAPIKey(provider))
            m_deps.keys.deleteAPIKey(provider);
        settingsLog().info(QStringLiteral("Invalid API key detected for %1").arg(name));
        state.status = Status::invalid;
        break;
    case APIKeyCheckAnswer::unreachable:
        settingsLog().warning(QStringLiteral("Could not reach %1 to check an API key").arg(name));
        state.status = Status::unreachable;
        break;
    }
    emit changed(provider);
}

void APIKeyValidation::retry(AIProvider::Configurable provider)
{
    const ProviderState state = m_states.value(provider);
    if (state.status != Status::unreachable || state.isValidating)
        return;
    edit(provider, state.input, true);
}

bool APIKeyValidation::clear(AIProvider::Configurable provider)
{
    const std::optional<QString> previous = m_deps.keys.getAPIKey(provider);
    if (!m_deps.keys.deleteAPIKey(provider)) {
        // The manager forgets the key whatever the keyring did; the keyring may still hold it, so it is put
        // back as it was, and the row says why nothing changed.
        if (previous && !m_deps.keys.storeAPIKey(*previous, provider))
            m_deps.keys.updateAPIKey(previous, provider);
        settingsLog().error(
            QStringLiteral("The keyring refused to delete the API key for %1").arg(provider.rawValue()));
        ProviderState& state = m_states[provider];
        state.status = Status::clearFailed;
        emit changed(provider);
        return false;
    }
    forget(provider);
    return true;
}

void APIKeyValidation::forget(AIProvider::Configurable provider)
{
    supersede(provider);
    m_states.remove(provider);
    emit changed(provider);
}

void APIKeyValidation::cancelAll()
{
    for (auto it = m_latestToken.begin(); it != m_latestToken.end(); ++it)
        it.value() = ++m_nextToken;
    for (ProviderState& state : m_states)
        state.isValidating = false;
}

} // namespace orvix
