#pragma once

#include "WakeUp.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

namespace orvix {

// An event that fires once `call` has its answer (a reply, an error or its time-out), for a coroutine to await
// without blocking its thread. Made in a plain function: a lambda capturing a coroutine's locals is miscompiled.
inline WakeUp wakeUpWhenAnswered(const QDBusPendingCall& call)
{
    WakeUp answered;
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [answered](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        answered.fire();
    });
    return answered;
}

} // namespace orvix
