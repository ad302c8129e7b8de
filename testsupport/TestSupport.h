#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace orvix::test {

// A fresh directory removed when the object goes away.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

namespace detail {
template <class T>
struct AwaitResult {
    T value;
};
template <>
struct AwaitResult<void> {
};
} // namespace detail

// Runs the event loop until the task finishes and returns its result (or
// rethrows its exception).
//
// QCoro's own waitFor never returns when the task throws (the error stays in
// an unawaited helper and the nested loop is never quit), so the task is
// wrapped in one that catches everything and hands the error back here.
template <class T>
T await(QCoro::Task<T>&& task)
{
    std::optional<detail::AwaitResult<T>> result;
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::optional<detail::AwaitResult<T>>& out,
                       std::exception_ptr& failure) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out.emplace();
            } else {
                // Awaited into a variable first: GCC 12 destroys a co_await
                // result twice when it sits inside a braced initialiser.
                T value = co_await std::move(inner);
                out.emplace(detail::AwaitResult<T>{std::move(value)});
            }
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), result, error));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(result->value);
}

// Whether this is the run of a test meant for a desktop session of its own: its CTest entry sets `variable` and
// starts the session (a display). Elsewhere, in the shared run, such a test skips.
inline bool inItsOwnDesktop(const char* variable)
{
    return qEnvironmentVariableIsSet(variable) && !qEnvironmentVariableIsEmpty("DISPLAY");
}

// How long a test waits for something that should come before it counts as hung. Waits are for events,
// never for time: a long guard costs nothing when the event comes, and a loaded machine is no failure.
inline constexpr std::chrono::milliseconds hangGuard = std::chrono::seconds(30);
// The same for a whole recognition by the real on-device recogniser (a minute of speech decoded in batch, its
// refinements): minutes of processor time on a loaded machine, and still no failure there.
inline constexpr std::chrono::milliseconds recognitionHangGuard = std::chrono::minutes(10);

// Runs the event loop until `predicate` holds or the timeout passes.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = hangGuard);

// Waits for one emission of the spied signal.
bool waitForSignal(QSignalSpy& spy, std::chrono::milliseconds timeout = hangGuard);

// Runs the event loop until the events already posted to this thread have been handled, and those they post
// in turn, `rounds` deep: a marker posted behind them runs after them. With it a test shows that queued work
// did not happen, instead of sleeping.
void handlePostedEvents(int rounds = 1);

// Runs the event loop until a precise timer of `interval` started now has fired. Every timer due earlier has
// fired by then, so a test shows that a stopped timer did not; give a coarse timer of the same interval 5 %
// more, as Qt may fire those that much late.
void runTimersDueWithin(std::chrono::milliseconds interval);

// Waits until the system clock reads later than `instant`, so that the next time stamp differs from it.
void waitForClockToPass(const QDateTime& instant);

} // namespace orvix::test
