#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace orvix {

// A system-wide center for notifications that carry only a name and cross
// process boundaries. One observer registration per name; the handler gets
// the name of each notification posted under it, from any process of the user.
class DarwinNotificationCenter {
public:
    using Handler = std::function<void(const QString& name)>;
    virtual ~DarwinNotificationCenter() = default;
    virtual void post(const QString& name) = 0;
    virtual void addObserver(const QString& name, Handler handler) = 0;
    virtual void removeObserver(const QString& name) = 0;
};

// The center over the session D-Bus: each notification is the signal
// "Posted" of interface "com.brentavox.orvix.DarwinNotifications" on path
// "/com/brentavox/orvix/DarwinNotifications", its one argument the name as
// given. Observers subscribe with an argument match, so the bus delivers
// only the names they asked for. Without a session bus nothing is delivered.
class DBusDarwinNotificationCenter : public QObject, public DarwinNotificationCenter {
    Q_OBJECT
public:
    static constexpr const char* objectPath = "/com/brentavox/orvix/DarwinNotifications";
    static constexpr const char* interfaceName = "com.brentavox.orvix.DarwinNotifications";
    static constexpr const char* signalName = "Posted";

    explicit DBusDarwinNotificationCenter(QObject* parent = nullptr);
    ~DBusDarwinNotificationCenter() override;

    void post(const QString& name) override;
    void addObserver(const QString& name, Handler handler) override;
    void removeObserver(const QString& name) override;

private slots:
    void onPosted(const QString& name);

private:
    QHash<QString, Handler> m_handlers;
};

// In-process center for tests: posting delivers at once to the observer of
// that name; registrations are counted.
class FakeDarwinNotificationCenter : public DarwinNotificationCenter {
public:
    void post(const QString& name) override
    {
        posted.append(name);
        if (auto it = m_handlers.find(name); it != m_handlers.end())
            (*it)(name);
    }
    void addObserver(const QString& name, Handler handler) override
    {
        ++registrations[name];
        m_handlers.insert(name, std::move(handler));
    }
    void removeObserver(const QString& name) override
    {
        ++removals[name];
        m_handlers.remove(name);
    }
    bool isObserving(const QString& name) const { return m_handlers.contains(name); }

    QStringList posted;
    QHash<QString, int> registrations;
    QHash<QString, int> removals;

private:
    QHash<QString, Handler> m_handlers;
};

} // namespace orvix
