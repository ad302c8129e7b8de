#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QEventLoop>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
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

// How long test::await waits for a task before it counts the test as hung: far longer than any awaited task
// takes on a loaded machine (a test that awaits a whole recognition says so, with test::awaitWithin), and well
// within CTest's limit, so that a hung test fails saying what it waited for instead of running out CTest's time.
inline constexpr std::chrono::milliseconds awaitHangGuard = std::chrono::minutes(2);

namespace detail {
template <class T>
struct AwaitState {
    std::conditional_t<std::is_void_v<T>, std::optional<bool>, std::optional<T>> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};
// Fails the running test at the awaiting line and leaves it by an exception: there is no result to return.
[[noreturn]] void awaitedTaskHung(const char* file, int line, std::chrono::milliseconds guard);
// Runs `loop` until the task's end quits it or the guard passes; whether the task ended.
bool runUntilDone(QEventLoop& loop, const bool& done, std::chrono::milliseconds guard);
} // namespace detail

// Runs the event loop until the task finishes and returns its result (or rethrows its exception). A task that
// has not finished within `guard` fails the test, naming the line that awaited it, and is left running detached
// (it touches only state shared with it here).
//
// QCoro's own waitFor never returns when the task throws (the error stays in an unawaited helper and the nested
// loop is never quit), so the task is wrapped in one that catches everything and hands the error back here.
template <class T>
T await(QCoro::Task<T>&& task, std::chrono::milliseconds guard = awaitHangGuard, const char* file = __builtin_FILE(),
    int line = __builtin_LINE())
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto guarded = [](QCoro::Task<T> inner, std::shared_ptr<detail::AwaitState<T>> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                s->value.emplace(true);
            } else {
                // Awaited into a variable first: GCC 12 destroys a co_await
                // result twice when it sits inside a braced initialiser.
                T value = co_await std::move(inner);
                s->value.emplace(std::move(value));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->loop)
            s->loop->quit();
    };
    QCoro::Task<> running = guarded(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        const bool done = detail::runUntilDone(loop, state->done, guard);
        state->loop = nullptr;
        if (!done)
            detail::awaitedTaskHung(file, line, guard);
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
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
