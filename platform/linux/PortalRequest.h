#pragma once

#include "WakeUp.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace orvix {

// One question to the portal's file chooser: the method call, then the Response signal of the request object
// it names. The object's path is known before the call (the handle token), so the answer cannot come before
// this listens for it.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    enum class Outcome { pending, chosen, cancelled, unavailable };

    PortalRequest(QDBusConnection bus, QString service);
    ~PortalRequest() override;

    void ask(const QString& method, quint64 parentWindow, const QString& title, QVariantMap options, int timeoutMs);

    Outcome outcome() const { return m_outcome; }
    const std::optional<QString>& path() const { return m_path; }
    // Every chosen file, for a question that allows several.
    const QStringList& paths() const { return m_paths; }
    // Fires once the outcome is known.
    WakeUp finished;

private slots:
    void response(uint code, const QVariantMap& results);

private:
    void listen(const QString& requestPath);
    void stopListening();
    void finish(Outcome outcome, std::optional<QString> path = std::nullopt);

    QDBusConnection m_bus;
    QString m_service;
    QString m_requestPath;
    Outcome m_outcome = Outcome::pending;
    std::optional<QString> m_path;
    QStringList m_paths;
};

} // namespace orvix
