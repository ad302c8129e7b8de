#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace orvix {

// Base of every error the application throws. Each error enumeration of the
// system is one subclass carrying its case and data; errorDescription() is the
// text a user may see.
class Error : public std::exception {
public:
    virtual QString errorDescription() const = 0;
    const char* what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The description of a thrown error: an orvix::Error's user text, else what(),
// else "unknown error"; empty for a null pointer.
QString describeError(std::exception_ptr error);

} // namespace orvix
