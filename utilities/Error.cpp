/*
 * Turns a thrown error into text, for callers holding a std::exception or an exception_ptr.
 */
#include "Error.h"

namespace orvix {

const char* Error::what() const noexcept
{
    try {
        // Kept in the member so the returned pointer outlives this call; the next what() replaces
        // it.
        m_what = errorDescription().toUtf8();
        return m_what.constData();
    } catch (...) {
        return "orvix::Error";
    }
}

QString describeError(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace orvix
