/*
 * Follows a streamed chat answer from single lines up to a real HTTP exchange. The first tests
 * call readLine, the tool call assembler and apiError directly with literal input. The fixture
 * then runs readServerChatStream against a loopback server and checks the deltas collected and the
 * way the stream ended. A line is skipped, ends the stream, becomes a delta or throws, and the
 * loopback cases show what those outcomes look like to a consumer.
 */
#include "languagemodels/ServerChatStream.h"

#include "OpenAITestSupport.h"
#include "TransportError.h"

#include <gtest/gtest.h>

using namespace orvix;
using Outcome = ServerChatStream::LineOutcome::Kind;

namespace {

// Fields after kind describe the expected delta and are compared only when kind is delta. Their
// defaults mean "not present", so a row states just what its line carries.
struct ServerChatLineCase {
    const char* line;
    Outcome kind;
    const char* content = "";
    std::optional<ChatRole> role = std::nullopt;
    std::optional<FinishReason> finishReason = std::nullopt;
    std::optional<TokenUsage> usage = std::nullopt;
};

} // namespace

// A delta needs something to report. An unknown finish reason, a null content or a usage with only
// one of its two counts leaves nothing, so the line is skipped. An unknown role is dropped while
// its content survives. With several choices the first one is read, and a usage of 3 and 4 gets
// the total 7.
TEST(ServerChatStreamTest, LinesBecomeDeltasSkipsOrTheEnd)
{
    const ServerChatLineCase cases[] = {
        {"", Outcome::skip},
        {"   \r", Outcome::skip},
        {": keep-alive comment", Outcome::skip},
        {"event: message", Outcome::skip},
        {"id: 7", Outcome::skip},
        {"[DONE]", Outcome::skip}, // without its field name
        {"data: [DONE]", Outcome::done},
        {"data:[DONE]\r", Outcome::done},
        {R"(data: {"id":"c1","model":"m","choices":[{"delta":{"content":"Hel"}}]})", Outcome::delta, "Hel"},
        {R"(data:{"choices":[{"delta":{"content":" lo "}}]})", Outcome::delta, " lo "},
        {R"(data: {"choices":[{"delta":{"role":"assistant","content":""}}]})", Outcome::delta, "", ChatRole::assistant},
        {R"(data: {"choices":[{"delta":{"role":"narrator","content":"x"}}]})", Outcome::delta, "x"},
        {R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})", Outcome::delta, "", std::nullopt,
            FinishReason::stop},
        {R"(data: {"choices":[{"delta":{},"finish_reason":"mystery"}]})", Outcome::skip},
        {R"(data: {"choices":[{"delta":{"content":null}}]})", Outcome::skip},
        {R"(data: {"choices":[{"delta":{}}],"usage":{"prompt_tokens":3,"completion_tokens":4}})", Outcome::delta, "",
            std::nullopt, std::nullopt, TokenUsage{3, 4, 7}},
        {R"(data: {"choices":[{"delta":{}}],"usage":{"prompt_tokens":3}})", Outcome::skip},
        // Usage without a choice is lost.
        {R"(data: {"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":4}})", Outcome::skip},
        {R"(data: {"usage":{"prompt_tokens":3,"completion_tokens":4}})", Outcome::skip},
        {R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", Outcome::delta, "a"},
    };
    for (const ServerChatLineCase& c : cases) {
        const ServerChatStream::LineOutcome outcome = ServerChatStream::readLine(QByteArrayView(c.line));
        EXPECT_EQ(outcome.kind, c.kind) << c.line;
        // Skipped lines and the end marker carry no expectations about the delta, so the field
        // checks would have nothing to compare.
        if (outcome.kind != Outcome::delta)
            continue;
        EXPECT_EQ(outcome.delta.content, QString::fromUtf8(c.content)) << c.line;
        EXPECT_EQ(outcome.delta.role, c.role) << c.line;
        EXPECT_EQ(outcome.delta.finishReason, c.finishReason) << c.line;
        EXPECT_EQ(outcome.delta.usage, c.usage) << c.line;
        // Tool calls never appear in a delta from a single line; they come out as fragments that
        // still have to be joined.
        EXPECT_FALSE(outcome.delta.toolCalls) << c.line;
    }
    const auto first
        = ServerChatStream::readLine(R"(data: {"id":"c1","model":"m","choices":[{"delta":{"content":"Hel"}}]})");
    EXPECT_EQ(first.delta.id, u"c1");
    EXPECT_EQ(first.delta.model, u"m");
}

TEST(ServerChatStreamTest, ToolCallFragmentsAreReadAndJoinedByTheirIndex)
{
    using Fragment = ServerChatStream::ToolCallFragment;
    // Checks the kind as well, because a line holding only tool call fragments has to count as a
    // delta and not be skipped.
    const auto fragmentsOf = [](const char* line) {
        const ServerChatStream::LineOutcome outcome = ServerChatStream::readLine(QByteArrayView(line));
        EXPECT_EQ(outcome.kind, Outcome::delta) << line;
        return outcome.toolCallFragments;
    };
    // A line of fragments alone is a delta; without an index its place in the event stands for it.
    EXPECT_EQ(fragmentsOf(R"(data: {"choices":[{"delta":{"tool_calls":[
        {"index":1,"id":"b","type":"function","function":{"name":"second","arguments":"{\"q\":"}}]}}]})"),
        (QList<Fragment>{{1, "b", "second", R"({"q":)"}}));
    // Neither entry has an index, so they get 0 and 1 from their positions. Parts that are missing
    // stay unset instead of becoming empty strings, which lets the assembler tell them apart.
    EXPECT_EQ(fragmentsOf(R"(data: {"choices":[{"delta":{"tool_calls":[{"id":"a","function":{"name":"first"}},
        {"id":"b"}]}}]})"),
        (QList<Fragment>{{0, "a", "first", std::nullopt}, {1, "b", std::nullopt, std::nullopt}}));
    EXPECT_EQ(fragmentsOf(R"(data: {"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"1}"}}]}}]})"),
        (QList<Fragment>{{0, std::nullopt, std::nullopt, "1}"}}));

    // Calls are keyed by index, so fragments may arrive in any order and over several add() calls.
    ServerChatStream::ToolCallAssembler assembler;
    EXPECT_TRUE(assembler.isEmpty());
    assembler.add({{2, "c", "third", "{}"}, {0, "a", "first", std::nullopt}});
    // A repeated id or name is the same call's; the arguments' pieces join in order.
    assembler.add({{2, "c", "third", std::nullopt}, {1, "b", "second", R"({"q":)"}, {1, std::nullopt, "x", "1}"}});
    // A call that never got its name is left out.
    assembler.add({{3, "d", std::nullopt, "{}"}});
    // Results are sorted by index although 2 was added first. Call 1 joins {"q": and 1} into
    // {"q":1} and keeps the name "second" over the later "x". Call 0 never received arguments and
    // gets "{}". Call 3 has arguments but no name, so it is missing.
    EXPECT_EQ(assembler.calls(),
        (QList<DirectToolCall>{{"a", "first", "{}"}, {"b", "second", R"({"q":1})"}, {"c", "third", "{}"}}));
}

// Two exception types separate the failures: DecodingError for an event that doesn't have the
// expected shape, LLMError for a well-formed error event. An error whose code is a number belongs
// to the first group, as does a choices value that is an object instead of an array.
TEST(ServerChatStreamTest, UndecodableEventsAndErrorEventsThrow)
{
    // Nothing after the field name, JSON spread over two lines, and a numeric error code.
    for (const char* line : {"data:", "data: {\"choices\": [", "data: {\"error\": {\"message\": \"x\", \"code\": 5}}",
             "data: {\"choices\": {}}"})
        EXPECT_THROW(ServerChatStream::readLine(QByteArrayView(line)), DecodingError) << line;

    const auto errorOf = [](const char* line) {
        try {
            ServerChatStream::readLine(QByteArrayView(line));
        } catch (const LLMError& error) {
            return error;
        }
        // Returned when nothing was thrown. Its kind differs from apiError, so the kind check
        // below would fail.
        return LLMError(LLMError::Kind::invalidResponse);
    };
    const LLMError overloaded = errorOf(R"(data: {"error": {"message": "Overloaded", "code": "busy"}})");
    EXPECT_EQ(overloaded.kind, LLMError::Kind::apiError);
    // The status is 200 because an error event arrives inside an answer that had already started
    // successfully.
    EXPECT_EQ(overloaded.statusCode, 200);
    EXPECT_EQ(overloaded.message, u"Overloaded");
    // An error object without a message still ends the stream, with a fixed text in its place.
    EXPECT_EQ(errorOf(R"(data: {"error": {}})").message, u"Streaming error");
}

TEST(ServerChatStreamTest, AnErrorAnswerIsDescribedByItsBody)
{
    const auto unauthorized
        = ServerChatStream::apiError(401, R"({"error": {"message": "Incorrect API key provided", "code": "x"}})");
    EXPECT_EQ(unauthorized.statusCode, 401);
    // For this 401 the provider's wording gives way to a fixed message, while the 429 below passes
    // its own through.
    EXPECT_EQ(unauthorized.message, u"Invalid API key.");
    EXPECT_EQ(ServerChatStream::apiError(429, R"({"error": {"message": "Slow down"}})").message, u"Slow down");
    // An empty body gives a message that is set but empty. The bytes in the next check are not
    // valid UTF-8 and give no message at all.
    EXPECT_EQ(ServerChatStream::apiError(500, "").message, u"");
    EXPECT_EQ(ServerChatStream::apiError(201, "\xff\xfe").message, std::nullopt);
}

using test::LoopbackHttpServer;

// Each test gets a fresh network session and server. Both are members so that they outlive the
// streams a test opens.
class ServerChatStreamLoopbackFixture : public ::testing::Test {
protected:
    // Starts the request and returns the reading end of the stream; the writing end goes to
    // readServerChatStream. The caller therefore holds nothing but the stream, and both tests
    // install the server's handler before calling this.
    AsyncStream<ChatCompletionStreamDelta> open(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        auto made = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        QNetworkRequest request(QUrl(server.url().toString() + QStringLiteral("/v1/chat/completions")));
        request.setRawHeader("Authorization", "Bearer sk-test");
        readServerChatStream(session, request, "POST", "{}", HttpRequestOptions{.timeout = timeout}, made.second);
        return std::move(made.first);
    }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
};

namespace {

// An exception_ptr can only be inspected by rethrowing it. A null pointer and an exception of
// another type both give nullopt, so a caller sees a wrong type as a missing error.
template <class E>
std::optional<E> serverChatErrorOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

// Each case lists the contents expected before the ending as well as the ending itself, so deltas
// delivered ahead of a failure are checked too. A 201 counts as an error even though its body
// looks like a stream, and a body that simply stops without [DONE] ends normally, with its
// unterminated last line still read.
TEST_F(ServerChatStreamLoopbackFixture, AnswersBecomeDeltasAndTheirEnding)
{
    enum class Ending { normal, apiError, decoding, transport, invalidResponse };
    // A delta with a role and empty content, which is why the first case expects "" ahead of
    // "Hel".
    const QByteArray first = R"({"id":"c1","model":"m","choices":[{"delta":{"role":"assistant","content":""}}]})";
    // The status and message columns are compared only for the apiError ending. In the first case
    // the text "after" follows [DONE] and must not show up in the contents.
    const struct {
        const char* name;
        LoopbackHttpServer::Response response;
        QStringList contents;
        Ending ending;
        int status = 0;
        const char* message = "";
    } cases[] = {
        {"comments, event lines, CR LF and [DONE]",
            {.body = ": hello\nevent: message\nid: 1\ndata: " + first
                    + "\n\ndata: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\r\n\r\n"
                      "data:{\"choices\":[{\"delta\":{\"content\":\"lo\"},\"finish_reason\":\"stop\"}]}\n"
                      "data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"after\"}}]}\n"},
            {"", "Hel", "lo"}, Ending::normal},
        {"[DONE] without a space", {.body = "data:[DONE]\n"}, {}, Ending::normal},
        {"usage alone is lost, usage with a choice is a delta",
            {.body = "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":2}}\n"
                     "data: {\"choices\":[{\"delta\":{}}],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":4}}\n"},
            {""}, Ending::normal},
        {"data split over two lines", {.body = "data: {\"choices\":\ndata: [{\"delta\":{\"content\":\"x\"}}]}\n"}, {},
            Ending::decoding},
        {"an error chunk",
            {.body = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
                     "data: {\"error\":{\"message\":\"Overloaded\"}}\ndata: [DONE]\n"},
            {"a"}, Ending::apiError, 200, "Overloaded"},
        {"a 401 with a provider body",
            {.status = 401, .body = R"({"error": {"message": "Incorrect API key provided: sk-t***", "code":
                "invalid_api_key"}})"},
            {}, Ending::apiError, 401, "Invalid API key."},
        {"a 201 is an error", {.status = 201, .body = "data: [DONE]\n"}, {}, Ending::apiError, 201, "data: [DONE]"},
        {"a body that ends without [DONE] or a last line feed",
            {.body = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
                     "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}"},
            {"a", "b"}, Ending::normal},
        {"a drop mid-body",
            {.body = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n" + QByteArray(400, ' '),
                .dropMidBody = true},
            {"a"}, Ending::transport},
        {"not HTTP", {.raw = "garbage\r\n\r\n"}, {}, Ending::invalidResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler refers to the current row. That holds because the stream is collected to its
        // end before the loop moves on and installs the next handler.
        server.setHandler([&c](const LoopbackHttpServer::Request&) { return c.response; });
        const test::CollectedChatStream collected = test::awaitWithin(test::collectChatStream(open()));
        EXPECT_EQ(collected.contents(), c.contents);
        switch (c.ending) {
        case Ending::normal:
            EXPECT_FALSE(collected.error) << describeError(collected.error).toStdString();
            break;
        case Ending::apiError: {
            const std::optional<LLMError> error = serverChatErrorOf<LLMError>(collected.error);
            // A failed ASSERT leaves the whole test function, so the remaining rows would not run.
            // It guards the dereferences that follow.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, LLMError::Kind::apiError);
            EXPECT_EQ(error->statusCode, c.status);
            EXPECT_EQ(error->message, QString::fromUtf8(c.message));
            break;
        }
        case Ending::decoding:
            EXPECT_TRUE(serverChatErrorOf<DecodingError>(collected.error));
            break;
        case Ending::transport:
            EXPECT_TRUE(serverChatErrorOf<TransportError>(collected.error));
            break;
        case Ending::invalidResponse:
            // The fallback is deliberately of another kind, so a missing or differently typed
            // error fails the comparison.
            EXPECT_EQ(serverChatErrorOf<LLMError>(collected.error).value_or(LLMError(LLMError::Kind::apiError)).kind,
                LLMError::Kind::invalidResponse);
            break;
        }
    }
}

TEST_F(ServerChatStreamLoopbackFixture, EachEventIsDeliveredAsItArrivesAndDroppingTheStreamAbortsTheRequest)
{
    // Shared between the test, which feeds the body piece by piece, and the handler, which hands
    // it to the server.
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    server.setHandler(
        [body](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{.pacedBody = body}; });
    // Held in an optional so that the stream can be destroyed in the middle of the test.
    std::optional<AsyncStream<ChatCompletionStreamDelta>> stream = open();
    body->send("data: {\"choices\":[{\"delta\":{\"content\":\"one\"}}]}\n");
    // The response is still open at this point, so getting the delta proves that an event isn't
    // held back until the body ends.
    const std::optional<ChatCompletionStreamDelta> delta = test::awaitWithin(stream->next());
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->content, u"one");
    // Half a line is no event yet; its end makes one.
    body->send("data: {\"choices\":[{\"delta\":");
    // The two pieces form one line, and the line feed completes it. The content "two" shows that
    // the first half was kept until the rest arrived.
    body->send("{\"content\":\"two\"}}]}\n");
    EXPECT_EQ(test::awaitWithin(stream->next())->content, u"two");
    // Confirms that the connection is still up, so the disconnect awaited below can be put down to
    // the reset.
    ASSERT_TRUE(body->isConnected());
    stream.reset();
    // The server notices the closed connection some time after the reset, so the test has to wait
    // for it instead of checking once.
    EXPECT_TRUE(test::waitUntil([&] { return !body->isConnected(); }));
}
