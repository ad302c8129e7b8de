#include "ServerChatStream.h"

#include <gtest/gtest.h>

using namespace orvix;
using Outcome = ServerChatStream::LineOutcome::Kind;

namespace {

struct ServerChatLineCase {
    const char* line;
    Outcome kind;
    const char* content = "";
    std::optional<ChatRole> role = std::nullopt;
    std::optional<FinishReason> finishReason = std::nullopt;
    std::optional<TokenUsage> usage = std::nullopt;
};

} // namespace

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
        if (outcome.kind != Outcome::delta)
            continue;
        EXPECT_EQ(outcome.delta.content, QString::fromUtf8(c.content)) << c.line;
        EXPECT_EQ(outcome.delta.role, c.role) << c.line;
        EXPECT_EQ(outcome.delta.finishReason, c.finishReason) << c.line;
        EXPECT_EQ(outcome.delta.usage, c.usage) << c.line;
        EXPECT_FALSE(outcome.delta.toolCalls) << c.line;
    }
    const auto first
        = ServerChatStream::readLine(R"(data: {"id":"c1","model":"m","choices":[{"delta":{"content":"Hel"}}]})");
    EXPECT_EQ(first.delta.id, u"c1");
    EXPECT_EQ(first.delta.model, u"m");
}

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
        return LLMError(LLMError::Kind::invalidResponse);
    };
    const LLMError overloaded = errorOf(R"(data: {"error": {"message": "Overloaded", "code": "busy"}})");
    EXPECT_EQ(overloaded.kind, LLMError::Kind::apiError);
    EXPECT_EQ(overloaded.statusCode, 200);
    EXPECT_EQ(overloaded.message, u"Overloaded");
    EXPECT_EQ(errorOf(R"(data: {"error": {}})").message, u"Streaming error");
}

TEST(ServerChatStreamTest, AnErrorAnswerIsDescribedByItsBody)
{
    const auto unauthorized
        = ServerChatStream::apiError(401, R"({"error": {"message": "Incorrect API key provided", "code": "x"}})");
    EXPECT_EQ(unauthorized.statusCode, 401);
    EXPECT_EQ(unauthorized.message, u"Invalid API key.");
    EXPECT_EQ(ServerChatStream::apiError(429, R"({"error": {"message": "Slow down"}})").message, u"Slow down");
    EXPECT_EQ(ServerChatStream::apiError(500, "").message, u"");
    EXPECT_EQ(ServerChatStream::apiError(201, "\xff\xfe").message, std::nullopt);
}
