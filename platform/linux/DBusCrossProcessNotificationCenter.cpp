#include "DBusCrossProcessNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace orvix {

namespace {
QString text(const char* s)
{
    return QString::fromLatin1(s);
}
} // namespace

DBusCrossProcessNotificationCenter::DBusCrossProcessNotificationCenter(QObject* parent) : QObject(parent) { }

DBusCrossProcessNotificationCenter::~DBusCrossProcessNotificationCenter()
{
    for (const QString& name : m_handlers.keys())
        removeObserver(name);
}

void DBusCrossProcessNotificationCenter::post(const QString& name)
{
    QDBusMessage signal = QDBusMessage::createSignal(text(objectPath), text(interfaceName), text(signalName));
    signal << name;
    QDBusConnection::sessionBus().send(signal);
}

void DBusCrossProcessNotificationCenter::addObserver(const QString& name, Handler handler)
{
    const bool isNew = !m_handlers.contains(name);
    m_handlers.insert(name, std::move(handler));
    if (isNew) {
        QDBusConnection::sessionBus().connect(QString(), text(objectPath), text(interfaceName), text(signalName),
            QStringList{name}, QStringLiteral("s"), this, SLOT(onPosted(QString)));
    }
}

void DBusCrossProcessNotificationCenter::removeObserver(const QString& name)
{
    if (m_handlers.remove(name) == 0)
        return;
    QDBusConnection::sessionBus().disconnect(QString(), text(objectPath), text(interfaceName), text(signalName),
        QStringList{name}, QStringLiteral("s"), this, SLOT(onPosted(QString)));
}

void DBusCrossProcessNotificationCenter::onPosted(const QString& name)
{
    // The bus filters by name, but one object serves every name: dispatch.
    if (auto it = m_handlers.constFind(name); it != m_handlers.constEnd())
        (*it)(name);
}

} // namespace orvix
