/*
 * Hands each report to one replaceable route and then to the signal's listeners; the Error
 * overload ends in the text one.
 */
#include "library/ErrorChannel.h"

#include "Error.h"

namespace orvix {

ErrorChannel::ErrorChannel(Route route, QObject* parent) : QObject(parent), m_route(std::move(route)) { }

void ErrorChannel::setRoute(Route route)
{
    m_route = std::move(route);
}

void ErrorChannel::report(const QString& title, const QString& message)
{
    // Calling an empty std::function throws, so without a route only the signal carries the
    // report.
    if (m_route)
        m_route(title, message);
    emit reported(title, message);
}

void ErrorChannel::report(const QString& title, const Error& error)
{
    report(title, error.errorDescription());
}

} // namespace orvix
