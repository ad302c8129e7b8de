#pragma once

#include "WakeUp.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace orvix {

// The portal's file filters, a(sa(us)): each a name and its patterns, a pattern a kind (0 a glob, 1 a MIME type)
// and its text. Outside the anonymous namespace, as D-Bus types.
struct PortalFilePattern {
    uint kind = 0;
    QString pattern;
    bool operator==(const PortalFilePattern&) const = default;
};
struct PortalFileFilter {
    QString name;
    QList<PortalFilePattern> patterns;
    bool operator==(const PortalFileFilter&) const = default;

    // The filters of a Qt name filter ("Audio (*.wav *.mp3);;Text (*.txt)"); none for an empty one. A filter
    // without patterns in parentheses is its text as one pattern.
    static QList<PortalFileFilter> fromNameFilter(const QString& nameFilter);
    // Registers the D-Bus types once.
    static void registerTypes();
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilePattern& pattern);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilePattern& pattern);
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFileFilter& filter);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFileFilter& filter);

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

Q_DECLARE_METATYPE(orvix::PortalFilePattern)
Q_DECLARE_METATYPE(orvix::PortalFileFilter)
