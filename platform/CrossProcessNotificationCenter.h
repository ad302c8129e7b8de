#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvix {

// A system-wide center for notifications that carry only a name and cross
// process boundaries. One observer registration per name; the handler gets
// the name of each notification posted under it, from any process of the user.
class CrossProcessNotificationCenter {
public:
    using Handler = std::function<void(const QString& name)>;
    virtual ~CrossProcessNotificationCenter() = default;
    virtual void post(const QString& name) = 0;
    virtual void addObserver(const QString& name, Handler handler) = 0;
    virtual void removeObserver(const QString& name) = 0;
};

// In-process center for tests: posting delivers at once to the observer of
// that name; registrations are counted.
class FakeCrossProcessNotificationCenter : public CrossProcessNotificationCenter {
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
