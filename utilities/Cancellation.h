#pragma once

#include "Error.h"

#include <atomic>
#include <memory>

namespace orvix {

// Thrown by work that stops because its task was cancelled.
class CancellationError : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("The operation was cancelled."); }
};

// Shared cancellation flag of one task. Copies share the flag: the owner keeps
// one copy to cancel(), the work checks another. A default token can be
// cancelled too; CancellationToken::none() never is.
class CancellationToken {
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic_bool>(false)) { }

    static CancellationToken none() { return CancellationToken(nullptr); }

    void cancel() const
    {
        if (m_flag)
            m_flag->store(true);
    }
    bool isCancelled() const { return m_flag && m_flag->load(); }
    // Throws CancellationError once cancelled.
    void checkCancellation() const
    {
        if (isCancelled())
            throw CancellationError();
    }

private:
    explicit CancellationToken(std::nullptr_t) { }
    std::shared_ptr<std::atomic_bool> m_flag;
};

} // namespace orvix
