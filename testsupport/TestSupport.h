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

// Where ctest does not say (ORVIX_SOURCE_DIR, ORVIX_BINARY_DIR), as when a test binary is run by hand, names the
// checkout and the build it was made from, so that its tests find their fixtures and helper programs there. Called
// at the top of a test binary's main().
void defaultToTheBuildsCheckout();

namespace detail {
template <class T>
struct AwaitState {
    std::conditional_t<std::is_void_v<T>, std::optional<bool>, std::optional<T>> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};
// Fails the running test at the awaiting line, saying that the task is still awaited to its end.
void reportAwaitedTaskHung(const char* file, int line, std::chrono::milliseconds guard);
// Leaves the test by an exception once the hung task has ended: there is no result to return.
[[noreturn]] void leaveAfterHungTask(const char* file, int line, std::chrono::milliseconds guard);
// Runs `loop` until the task's end quits it or the guard, when there is one, passes; whether the task ended.
bool runUntilDone(QEventLoop& loop, const bool& done, std::optional<std::chrono::milliseconds> guard);
} // namespace detail

// Runs the event loop until the task finishes and returns its result (or rethrows its exception). A task that
// has not finished within `guard` fails the test there and then, naming the line that awaited it; it is still
// awaited to its end, since it may touch what the test is about to tear down, and then the test is left by an
// exception (a task that never ends leaves the test to CTest's limit, its failure already reported).
//
// QCoro's own waitFor never returns when the task throws (the error stays in an unawaited helper and the nested
// loop is never quit), so the task is wrapped in one that catches everything and hands the error back here.
namespace detail {
template <class T>
T awaitTask(QCoro::Task<T>&& task, std::optional<std::chrono::milliseconds> guard, const char* file, int line)
{
    auto state = std::make_shared<AwaitState<T>>();
    auto guarded = [](QCoro::Task<T> inner, std::shared_ptr<AwaitState<T>> s) -> QCoro::Task<> {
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
    bool hung = false;
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        if (!runUntilDone(loop, state->done, guard)) {
            hung = true;
            reportAwaitedTaskHung(file, line, *guard);
            runUntilDone(loop, state->done, std::nullopt);
        }
        state->loop = nullptr;
    }
    if (hung)
        leaveAfterHungTask(file, line, *guard);
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}
} // namespace detail

template <class T>
T await(QCoro::Task<T>&& task, std::chrono::milliseconds guard = awaitHangGuard, const char* file = __builtin_FILE(),
    int line = __builtin_LINE())
{
    return detail::awaitTask(std::move(task), guard, file, line);
}

// test::await with no guard, for a benchmark's calls that may rightly take longer than any test's (a long
// meeting's notes on a slow model).
template <class T>
T awaitUnguarded(QCoro::Task<T>&& task)
{
    return detail::awaitTask(std::move(task), std::nullopt, "", 0);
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

// The memory of a computer that takes the on-device language models' default (16 GiB), for a model manager in a
// test that would otherwise pick its default by the memory of the machine it runs on.
inline qint64 computerWithTheDefaultsMemory()
{
    return qint64(16) << 30;
}

// The free memory of that computer (half of it), for an on-device model in a test that would otherwise read the
// free memory of the machine it runs on, and find too little when other work there takes it.
inline qint64 freeMemoryOfTheDefaultsComputer()
{
    return computerWithTheDefaultsMemory() / 2;
}

} // namespace orvix::test
