#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvix {

// Carries a download's progress from the thread that fetches to the thread of the object that shows it. The
// fetch reports every few kilobytes; at most one report waits for the object's thread at a time, holding the
// latest figures, so that however fast the bytes come a busy main thread is never handed a backlog of reports to
// work through before the user's clicks. Reports for an object gone are dropped.
template <class Target, class Report>
std::function<void(const Report&)> latestProgressRelay(
    QPointer<Target> target, std::function<void(Target&, const Report&)> apply)
{
    struct Waiting {
        std::mutex lock;
        std::optional<Report> latest;
    };
    const auto waiting = std::make_shared<Waiting>();
    return [target, waiting, apply = std::move(apply)](const Report& report) {
        QObject* receiver = target.data();
        if (!receiver)
            return;
        {
            std::lock_guard lock(waiting->lock);
            const bool posted = waiting->latest.has_value();
            waiting->latest = report;
            if (posted)
                return;
        }
        QMetaObject::invokeMethod(
            receiver,
            [target, waiting, apply] {
                std::optional<Report> latest;
                {
                    std::lock_guard lock(waiting->lock);
                    latest = std::exchange(waiting->latest, std::nullopt);
                }
                if (target && latest)
                    apply(*target, *latest);
            },
            Qt::QueuedConnection);
    };
}

} // namespace orvix
