#pragma once

#include "TestSupport.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace orvix::test {

// Runs the event loop until the task finishes, at most `timeout`, and returns
// its result or rethrows its error. A task that does not finish in time fails
// the test with an exception instead of hanging it; the task is left running
// detached and only touches state shared with it here.
template <class T>
T awaitWithin(QCoro::Task<T>&& task, std::chrono::milliseconds timeout = hangGuard)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                s->value.emplace(true);
            } else {
                T value = co_await std::move(inner);
                s->value.emplace(std::move(value));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    };
    QCoro::Task<> running = runner(std::move(task), state);
    if (!waitUntil([&] { return state->done; }, timeout))
        throw std::runtime_error("the task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

} // namespace orvix::test
