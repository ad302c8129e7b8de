#pragma once

#include "CrossProcessNotificationCenter.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

namespace orvix {

// Posts and observes name-only notifications shared with companion
// processes. Any thread may post, start or stop observing; callbacks always
// run later on the main thread, one after another, never under the lock.
class CrossProcessNotificationManager {
public:
    struct Token {
        QUuid id;
        bool operator==(const Token&) const = default;
        friend size_t qHash(const Token& token, size_t seed = 0) { return qHash(token.id, seed); }
    };
    using Callback = std::function<void()>;

    explicit CrossProcessNotificationManager(CrossProcessNotificationCenter& center) : m_center(center) { }

    void postNotification(const QString& name);
    Token startObserving(const QString& name, Callback callback);
    // Unknown names and tokens are ignored.
    void stopObserving(const QString& name, const Token& token);

private:
    void deliver(const QString& name);

    CrossProcessNotificationCenter& m_center;
    QHash<QString, QHash<Token, Callback>> m_listeners;
    QSet<QString> m_registeredNames;
    QRecursiveMutex m_lock;
};

} // namespace orvix
