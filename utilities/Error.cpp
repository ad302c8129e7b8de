#include "Error.h"

namespace orvix {

const char* Error::what() const noexcept
{
    try {
        m_what = errorDescription().toUtf8();
        return m_what.constData();
    } catch (...) {
        return "orvix::Error";
    }
}

} // namespace orvix
