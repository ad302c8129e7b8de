#pragma once

#include "CrossProcessNotificationCenter.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace orvix {

// The center over the session D-Bus: each notification is the signal
// "Posted" of interface "com.brentavox.orvix.DarwinNotifications" on path
// "/com/brentavox/orvix/DarwinNotifications", its one argument the name as
// given. Observers subscribe with an argument match, so the bus delivers
// only the names they asked for. Without a session bus nothing is delivered.
class DBusCrossProcessNotificationCenter : public QObject, public CrossProcessNotificationCenter {
    Q_OBJECT
public:
    static constexpr const char* objectPath = "/com/brentavox/orvix/DarwinNotifications";
    static constexpr const char* interfaceName = "com.brentavox.orvix.DarwinNotifications";
    static constexpr const char* signalName = "Posted";

    explicit DBusCrossProcessNotificationCenter(QObject* parent = nullptr);
    ~DBusCrossProcessNotificationCenter() override;

    void post(const QString& name) override;
    void addObserver(const QString& name, Handler handler) override;
    void removeObserver(const QString& name) override;

private slots:
    void onPosted(const QString& name);

private:
    QHash<QString, Handler> m_handlers;
};

} // namespace orvix
