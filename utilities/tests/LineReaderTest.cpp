#include "LineReader.h"
#include "TransportError.h"

#include "AwaitWithin.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

QCoro::Task<QList<QByteArray>> collectLineReaderLines(AsyncStream<QByteArray> lines, std::exception_ptr* failure)
{
    QList<QByteArray> all;
    try {
        while (true) {
            QCoro::Task<std::optional<QByteArray>> arriving = lines.next();
            std::optional<QByteArray> line = co_await std::move(arriving);
            if (!line)
                break;
            all.append(*line);
        }
    } catch (...) {
        *failure = std::current_exception();
    }
    co_return all;
}

QList<QByteArray> linesOfChunks(
    const QList<QByteArray>& chunks, std::exception_ptr ending = nullptr, std::exception_ptr* failure = nullptr)
{
    auto [bytes, producer] = AsyncStream<QByteArray>::makeStream();
    for (const QByteArray& chunk : chunks)
        producer.yield(chunk);
    producer.finish(ending);
    std::exception_ptr thrown;
    QList<QByteArray> lines = test::awaitWithin(collectLineReaderLines(readLines(std::move(bytes)), &thrown));
    if (failure)
        *failure = thrown;
    else
        EXPECT_FALSE(thrown);
    return lines;
}

TEST(LineReaderTest, SplitsAtLineFeedsWhereverTheChunksBreak)
{
    struct Case {
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
    };
    const QList<Case> cases = {
        {{"one\ntwo\n"}, {"one", "two"}},
        {{"one\r\ntwo"}, {"one", "two"}}, // the last line needs no line feed
        {{"da", "ta: x", "\n"}, {"data: x"}},
        {{"one\r", "\ntwo\r\n"}, {"one", "two"}}, // CR LF split between chunks
        {{"data: 1\n\ndata: 2\n\n"}, {"data: 1", "", "data: 2", ""}}, // empty lines are kept
        {{"\n", "", "\n"}, {"", ""}},
        {{"a\rb\n"}, {"a\rb"}}, // a lone CR is text
        {{"end\r"}, {"end"}},
        {{}, {}},
        {{""}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linesOfChunks(c.chunks), c.lines) << c.chunks.join("|").toStdString();
}

TEST(LineReaderTest, TheBytesErrorEndsTheLinesAfterTheCompleteOnes)
{
    std::exception_ptr failure;
    const auto dropped = std::make_exception_ptr(TransportError(QNetworkReply::RemoteHostClosedError, "closed"));
    const QList<QByteArray> lines = linesOfChunks({"whole\n", "{\"cut"}, dropped, &failure);
    EXPECT_EQ(lines, QList<QByteArray>{"whole"});
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), TransportError);
}

TEST(LineReaderTest, ALineLongerThanTheLimitEndsTheLinesWithADecodingError)
{
    const QByteArray longest(maximumLineLength, 'x');
    const QByteArray tooLong(maximumLineLength + 1, 'x');
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
        bool fails;
    };
    const QList<Case> cases = {
        {"the longest line, with CR LF", {"a\n", longest + "\r", "\nb\n"}, {"a", longest, "b"}, false},
        {"the longest line, unterminated", {longest}, {longest}, false},
        {"too long inside one chunk", {"a\n" + tooLong + "\nb\n"}, {"a"}, true},
        // A peer that never sends a line feed is stopped once the limit is passed, not at the body's end.
        {"too long without a line feed", {"a\n", tooLong, QByteArray(1, 'x')}, {"a"}, true},
        {"too long at the body's end", {tooLong}, {}, true},
    };
    for (const Case& c : cases) {
        std::exception_ptr failure;
        EXPECT_EQ(linesOfChunks(c.chunks, nullptr, &failure), c.lines) << c.name;
        EXPECT_EQ(bool(failure), c.fails) << c.name;
        if (failure) {
            EXPECT_THROW(std::rethrow_exception(failure), DecodingError) << c.name;
        }
    }
}

TEST(LineReaderTest, ABodyEndingInsideALineIsToldApart)
{
    struct Case {
        QList<QByteArray> chunks;
        bool endedMidLine;
    };
    const QList<Case> cases = {{{"whole\n"}, false}, {{"whole\n", "cut"}, true}, {{"cut\r"}, true}, {{}, false}};
    for (const Case& c : cases) {
        auto [bytes, producer] = AsyncStream<QByteArray>::makeStream();
        for (const QByteArray& chunk : c.chunks)
            producer.yield(chunk);
        producer.finish();
        auto endedMidLine = std::make_shared<bool>(false);
        std::exception_ptr thrown;
        test::awaitWithin(collectLineReaderLines(readLines(std::move(bytes), endedMidLine), &thrown));
        EXPECT_EQ(*endedMidLine, c.endedMidLine) << c.chunks.join("|").toStdString();
    }

    // Only a failed read of that last line counts as the connection's failure.
    const auto undecodable = [] { return decodeJson<QJsonObject>("{\"cut"); };
    EXPECT_THROW(readLineOfBody(true, undecodable), TransportError);
    EXPECT_THROW(readLineOfBody(false, undecodable), DecodingError);
    EXPECT_EQ(readLineOfBody(true, [] { return 3; }), 3);
}

TEST(LineReaderTest, DroppingTheLinesCancelsTheBytes)
{
    auto [bytes, producer] = AsyncStream<QByteArray>::makeStream();
    std::optional<AsyncStream<QByteArray>> lines = readLines(std::move(bytes));
    producer.yield("first\n");
    EXPECT_EQ(test::awaitWithin(lines->next()), QByteArray("first"));
    EXPECT_FALSE(producer.token().isCancelled());
    lines.reset();
    EXPECT_TRUE(test::waitUntil([&producer = producer] { return producer.token().isCancelled(); }));
    EXPECT_EQ(producer.yield("late\n"), AsyncStream<QByteArray>::YieldResult::terminated);
}

} // namespace
