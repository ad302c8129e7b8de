#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace orvix::test {

// Environment variables set for one test (a private sound server's address, a media registry of its own), as they
// were again when it goes.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it)
            it->second ? void(qputenv(it->first, *it->second)) : void(qunsetenv(it->first));
    }

    void set(const char* name, const QByteArray& value)
    {
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv(name, value);
    }

private:
    QList<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

} // namespace orvix::test
