#pragma once

#include "providers/AIProvider.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvix {

// For tests only: a server of the test's own standing in for a provider, so that a whole dictation, chat or key
// check of the application runs against loopback. One environment variable per provider,
// ORVIX_TEST_<PROVIDER>_BASE_URL (OPENAI, ANTHROPIC, GOOGLE, OPENROUTER, DEEPGRAM, ELEVENLABS, GROQ, CEREBRAS),
// read once for the process, the first time a client asks (the executable asks at start). A set variable names the
// server by its scheme, host, port and any leading path; each fixed address of that provider's clients keeps its
// own path and query behind it, an HTTP address taking http or https and a socket ws or wss after the variable's
// scheme. The clients send the user's keys there, so only a server on this machine (127.0.0.0/8, ::1,
// "localhost") is taken; any other value is ignored with a warning. No screen shows or changes them.
class ProviderEndpointOverrides {
public:
    static ProviderEndpointOverrides fromEnvironment(const QProcessEnvironment& environment);
    // The process's table, read from its environment on first use.
    static const ProviderEndpointOverrides& current();

    // A table that stands for the process's while it lives, for a test whose process may have read the
    // environment's before the test's servers were up (a test binary run whole). Made and ended on one thread;
    // nothing may read the table as it ends.
    class Scoped;
    // The variable that overrides `provider`'s addresses; empty for the OpenAI-compatible endpoints, which are
    // the user's own.
    static QString variableName(AIProvider::Configurable provider);

    // `fixed` unchanged when `provider` has no override.
    QUrl resolve(AIProvider::Configurable provider, const QUrl& fixed) const;
    QString resolve(AIProvider::Configurable provider, const QString& fixed) const;
    std::optional<QUrl> server(AIProvider::Configurable provider) const;
    bool isEmpty() const { return m_servers.isEmpty(); }
    // The variables that were set but not taken.
    QStringList ignoredVariables() const { return m_ignored; }

private:
    QHash<int, QUrl> m_servers;
    QStringList m_ignored;
};

class ProviderEndpointOverrides::Scoped {
public:
    explicit Scoped(ProviderEndpointOverrides overrides);
    ~Scoped();
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    ProviderEndpointOverrides m_overrides;
    const ProviderEndpointOverrides* m_previous;
};

} // namespace orvix
