#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace orvix {

class Error;

// The one way a screen's failure reaches the user: every screen reports here, and the channel routes each
// report to what shows it (a panel notification now; the toasts, once they exist, take the route over).
class ErrorChannel : public QObject {
    Q_OBJECT
public:
    using Route = std::function<void(const QString& title, const QString& message)>;

    explicit ErrorChannel(Route route, QObject* parent = nullptr);

    // Where reports go from now on.
    void setRoute(Route route);

    void report(const QString& title, const QString& message);
    // The error's user-facing description is the message.
    void report(const QString& title, const Error& error);

signals:
    // Every report, after it was routed.
    void reported(const QString& title, const QString& message);

private:
    Route m_route;
};

} // namespace orvix
