#include "AsyncStream.h"
#include "Error.h"
#include "TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>

using namespace orvix;

namespace {

class StreamTestError : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("producer failed"); }
};

using IntStream = AsyncStream<int>;

QCoro::Task<QList<int>> collectStream(IntStream stream)
{
    QList<int> seen;
    QCoro::AsyncGenerator<int> values = std::move(stream).values();
    auto it = co_await values.begin();
    while (it != values.end()) {
        seen.append(*it);
        co_await ++it;
    }
    co_return seen;
}

// A consumer suspended in next() until a value or the end comes, which it leaves in `result`.
QCoro::Task<> awaitNext(IntStream& stream, std::optional<std::optional<int>>& result)
{
    QCoro::Task<std::optional<int>> pending = stream.next();
    result = co_await std::move(pending);
}

std::unique_ptr<QThread> startProducer(std::function<void()> work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->start();
    return thread;
}

} // namespace

TEST(AsyncStream, DeliversEveryValueOfAProducerOnAnotherThreadInOrder)
{
    auto [stream, continuation] = IntStream::makeStream();
    std::atomic<int> terminations = 0;
    continuation.onTermination([&](IntStream::Termination reason) {
        EXPECT_EQ(reason, IntStream::Termination::finished);
        ++terminations;
    });
    auto producer = startProducer([continuation = continuation] {
        for (int i = 0; i < 5000; ++i)
            continuation.yield(i);
        continuation.finish();
    });

    const QList<int> seen = test::await(collectStream(std::move(stream)));
    ASSERT_TRUE(producer->wait(test::hangGuard.count()));
    ASSERT_EQ(seen.size(), 5000);
    for (int i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_EQ(terminations, 1);
}

TEST(AsyncStream, EndsExactlyOnceAndIgnoresWhatComesAfterTheEnd)
{
    auto [stream, continuation] = IntStream::makeStream();
    QList<IntStream::Termination> terminations;
    continuation.onTermination([&](IntStream::Termination reason) { terminations.append(reason); });
    continuation.yield(1);
    continuation.yield(2);
    continuation.finish();
    continuation.yield(3);
    continuation.finish(std::make_exception_ptr(StreamTestError()));

    EXPECT_EQ(test::await(stream.next()), std::optional<int>(1)) << "values before the end are still read";
    stream.cancel();
    EXPECT_EQ(test::await(stream.next()), std::optional<int>(2)) << "cancelling an ended stream drops nothing";
    EXPECT_EQ(test::await(stream.next()), std::nullopt);
    EXPECT_EQ(test::await(stream.next()), std::nullopt);
    EXPECT_EQ(terminations, QList<IntStream::Termination>{IntStream::Termination::finished});
    EXPECT_FALSE(continuation.token().isCancelled()) << "the producer ended it, not the consumer";

    bool late = false;
    continuation.onTermination(
        [&](IntStream::Termination reason) { late = reason == IntStream::Termination::finished; });
    EXPECT_TRUE(late) << "a handler set after the end runs at once";
}

TEST(AsyncStream, ThrowsTheProducersErrorAfterItsValuesAndThenEnds)
{
    {
        auto [stream, continuation] = IntStream::makeStream();
        auto producer = startProducer([continuation = continuation] {
            continuation.yield(1);
            continuation.yield(2);
            continuation.finish(std::make_exception_ptr(StreamTestError()));
        });
        ASSERT_TRUE(producer->wait(test::hangGuard.count()));
        EXPECT_EQ(test::await(stream.next()), std::optional<int>(1));
        EXPECT_EQ(test::await(stream.next()), std::optional<int>(2));
        EXPECT_THROW(test::await(stream.next()), StreamTestError);
        EXPECT_EQ(test::await(stream.next()), std::nullopt) << "the error is thrown once";
    }
    {
        auto [stream, continuation] = IntStream::makeStream();
        continuation.yield(7);
        QList<int> seen;
        auto consume = [](IntStream stream, QList<int>& seen) -> QCoro::Task<> {
            QCoro::AsyncGenerator<int> values = std::move(stream).values();
            auto it = co_await values.begin();
            while (it != values.end()) {
                seen.append(*it);
                co_await ++it;
            }
        };
        QCoro::Task<> consuming = consume(std::move(stream), seen);
        auto producer = startProducer(
            [continuation = continuation] { continuation.finish(std::make_exception_ptr(StreamTestError())); });
        EXPECT_THROW(test::await(std::move(consuming)), StreamTestError);
        ASSERT_TRUE(producer->wait(test::hangGuard.count()));
        EXPECT_EQ(seen, QList<int>{7});
    }
}

TEST(AsyncStream, ADroppedConsumerCancelsTheProducer)
{
    std::atomic<int> yielded = 0;
    std::atomic<bool> abortedRequest = false;
    std::atomic<int> cancelledTerminations = 0;
    std::unique_ptr<QThread> producer;
    {
        auto [stream, continuation] = IntStream::makeStream();
        continuation.onTermination([&](IntStream::Termination reason) {
            if (reason == IntStream::Termination::cancelled)
                ++cancelledTerminations;
        });
        continuation.token().onCancel([&] { abortedRequest = true; });
        producer = startProducer([continuation = continuation, &yielded] {
            // Goes on until the consumer has gone, as a request streaming an answer would.
            while (!continuation.token().isCancelled()) {
                continuation.yield(yielded);
                ++yielded;
                QThread::yieldCurrentThread();
            }
        });
        for (int expected = 0; expected < 3; ++expected)
            ASSERT_EQ(test::await(stream.next()), std::optional<int>(expected));
    }
    ASSERT_TRUE(producer->wait(test::hangGuard.count())) << "the producer saw the cancellation";
    EXPECT_TRUE(abortedRequest);
    EXPECT_EQ(cancelledTerminations, 1);
}

TEST(AsyncStream, CancellingDropsWhatIsUnreadAndWakesAWaitingConsumerWithTheEnd)
{
    {
        auto [stream, continuation] = IntStream::makeStream();
        for (int value : {1, 2, 3})
            continuation.yield(value);
        ASSERT_EQ(test::await(stream.next()), std::optional<int>(1));
        stream.cancel();
        EXPECT_EQ(test::await(stream.next()), std::nullopt) << "2 and 3 were never read";
    }
    auto [stream, continuation] = IntStream::makeStream();
    std::optional<std::optional<int>> result;
    QCoro::Task<> waiting = awaitNext(stream, result);
    test::handlePostedEvents();
    EXPECT_FALSE(result.has_value()) << "nothing has come yet";
    stream.cancel();
    continuation.yield(3);
    test::await(std::move(waiting));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_TRUE(continuation.token().isCancelled());
}

TEST(AsyncStream, TheRestOfAFinishedSequenceIsTakenAtOnceAndAWaitingConsumerThenSeesTheEnd)
{
    {
        // A consumer waiting when the values and the end come: the rest is taken before its wake-up runs.
        auto [stream, continuation] = IntStream::makeStream();
        std::optional<std::optional<int>> result;
        QCoro::Task<> waiting = awaitNext(stream, result);
        test::handlePostedEvents();
        for (int value : {1, 2, 3})
            continuation.yield(value);
        EXPECT_EQ(stream.takeRestIfFinished(), std::nullopt) << "not finished yet";
        continuation.finish();
        EXPECT_EQ(stream.takeRestIfFinished(), std::optional(std::deque<int>{1, 2, 3}));
        test::await(std::move(waiting));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, std::nullopt) << "the values were taken once";
        EXPECT_EQ(stream.takeRestIfFinished(), std::optional(std::deque<int>{}));
    }
    {
        // Part of a batch already read: the rest follows it in order.
        auto [stream, continuation] = IntStream::makeStream();
        for (int value : {1, 2, 3})
            continuation.yield(value);
        ASSERT_EQ(test::await(stream.next()), std::optional<int>(1));
        continuation.yield(4);
        continuation.finish();
        EXPECT_EQ(stream.takeRestIfFinished(), std::optional(std::deque<int>{2, 3, 4}));
        EXPECT_EQ(test::await(stream.next()), std::nullopt);
    }
    {
        // Ended by an error: nothing is taken, and the consumer reads the values and the error as before.
        auto [stream, continuation] = IntStream::makeStream();
        continuation.yield(1);
        continuation.finish(std::make_exception_ptr(StreamTestError()));
        EXPECT_EQ(stream.takeRestIfFinished(), std::nullopt);
        EXPECT_EQ(test::await(stream.next()), std::optional<int>(1));
        EXPECT_THROW(test::await(stream.next()), StreamTestError);
    }
    {
        auto [stream, continuation] = IntStream::makeStream();
        continuation.yield(1);
        stream.cancel();
        EXPECT_EQ(stream.takeRestIfFinished(), std::nullopt) << "cancelled, not finished";
    }
}

TEST(CancellationToken, RunsItsHandlersOnceWhenCancelledAndAtOnceAfterwards)
{
    CancellationToken token;
    int calls = 0;
    token.onCancel([&] { ++calls; });
    const CancellationToken copy = token;
    copy.cancel();
    token.cancel();
    EXPECT_EQ(calls, 1);
    token.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    CancellationToken::none().onCancel([&] { ++calls; });
    CancellationToken::none().cancel();
    EXPECT_EQ(calls, 2);
}

TEST(CancellationToken, ARemovedHandlerIsForgottenAndTheOthersStillRun)
{
    CancellationToken token;
    QList<int> ran;
    const auto first = token.onCancel([&] { ran.append(1); });
    const auto second = token.onCancel([&] { ran.append(2); });
    EXPECT_NE(first, second);
    EXPECT_EQ(token.cancelHandlerCount(), 2);
    token.removeCancelHandler(first);
    token.removeCancelHandler(first);
    EXPECT_EQ(token.cancelHandlerCount(), 1);
    token.cancel();
    EXPECT_EQ(ran, QList<int>{2});
    EXPECT_EQ(token.cancelHandlerCount(), 0);
    token.removeCancelHandler(second); // ran already: nothing to forget
    EXPECT_EQ(token.onCancel([&] { ran.append(3); }), 0u);
    EXPECT_EQ(ran, (QList<int>{2, 3}));
}

TEST(AsyncStream, BoundedBuffersDropByPolicyAndReportEveryOffer)
{
    using Policy = IntStream::BufferingPolicy;
    using Result = IntStream::YieldResult;
    const struct {
        const char* name;
        Policy policy;
        QList<Result> results; // of yielding 1, 2, 3, 4
        QList<int> read;
    } cases[] = {
        {"unbounded", Policy::unbounded(), {Result::enqueued, Result::enqueued, Result::enqueued, Result::enqueued},
            {1, 2, 3, 4}},
        {"oldest 2", Policy::bufferingOldest(2), {Result::enqueued, Result::enqueued, Result::dropped, Result::dropped},
            {1, 2}},
        {"newest 2", Policy::bufferingNewest(2), {Result::enqueued, Result::enqueued, Result::dropped, Result::dropped},
            {3, 4}},
        {"newest 0", Policy::bufferingNewest(0), {Result::dropped, Result::dropped, Result::dropped, Result::dropped},
            {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [stream, continuation] = IntStream::makeStream(c.policy);
        QList<Result> results;
        for (int i = 1; i <= 4; ++i)
            results.append(continuation.yield(i));
        continuation.finish();
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(continuation.yield(5), Result::terminated);
        EXPECT_EQ(test::await(collectStream(std::move(stream))), c.read);
    }

    // A consumer that went away makes every later offer report the end.
    auto [stream, continuation] = IntStream::makeStream(Policy::bufferingNewest(2));
    stream.cancel();
    EXPECT_EQ(continuation.yield(1), Result::terminated);
}
