#include "providers/AnthropicResponse.h"
#include "providers/AnthropicStreamParser.h"

#include "LLMClientTestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

ChatCompletionOptions anthropicAnswerOptions()
{
    ChatCompletionOptions options;
    options.model = QStringLiteral("claude-asked");
    return options;
}

AnthropicChatResponse anthropicAnswer(const QByteArray& content, const char* stopReason = "null")
{
    return decodeJson<AnthropicChatResponse>(R"({"id": "msg_1", "type": "message", "role": "assistant",
        "model": "claude-answered", "stop_sequence": null, "extra": {"x": 1}, "stop_reason": )"
        + QByteArray(stopReason) + R"(, "usage": {"input_tokens": 10, "output_tokens": 5}, "content": )" + content
        + "}");
}

// Feeds the lines and the end of the body; what came out, and the error that stopped it.
struct AnthropicParsed {
    QList<ChatCompletionStreamDelta> deltas;
    std::exception_ptr error;
    bool stopped = false;
};

AnthropicParsed anthropicParse(const QByteArrayList& lines)
{
    AnthropicStreamParser parser(QStringLiteral("claude-asked"));
    AnthropicParsed parsed;
    try {
        for (const QByteArray& line : lines) {
            if (std::optional<ChatCompletionStreamDelta> delta = parser.feed(line))
                parsed.deltas.append(*delta);
            if (parser.isFinished())
                break;
        }
        if (std::optional<ChatCompletionStreamDelta> delta = parser.finishBody())
            parsed.deltas.append(*delta);
    } catch (...) {
        parsed.error = std::current_exception();
    }
    parsed.stopped = parser.isFinished();
    return parsed;
}

const QByteArray anthropicStart
    = R"(data: {"type": "message_start", "message": {"id": "msg_9", "model": "claude-answering", "usage": {"input_tokens": 25}}})";

QByteArray anthropicText(const char* text)
{
    return R"(data: {"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": ")"
        + QByteArray(text) + R"("}})";
}

TEST(AnthropicResponse, TheChatResultJoinsTextsCollectsToolCallsAndNamesTheRequestedModel)
{
    const AnthropicChatResponse answer = anthropicAnswer(R"([
        {"type": "text", "text": "Hel"},
        {"type": "tool_use", "id": "t1", "name": "look", "input": {"q": [1, null, {"b": true}]}},
        {"type": "text"},
        {"type": "thinking", "thinking": "..."},
        {"type": "text", "text": "lo"},
        {"type": "tool_use", "id": "t2", "name": "other"},
        {"type": "tool_use", "name": "no id"}])",
        R"("tool_use")");
    const ChatCompletionResult result = answer.chatResult(anthropicAnswerOptions());
    EXPECT_EQ(result.content, QStringLiteral("Hello"));
    EXPECT_EQ(result.role, ChatRole::assistant);
    EXPECT_EQ(result.model, QStringLiteral("claude-asked"));
    EXPECT_EQ(result.usage, (TokenUsage{10, 5, 15}));
    EXPECT_EQ(result.finishReason, FinishReason::toolCalls);
    EXPECT_EQ(result.metadata, (QJsonObject{{QStringLiteral("provider"), QStringLiteral("anthropic")}}));
    EXPECT_EQ(result.id, QStringLiteral("msg_1"));
    ASSERT_TRUE(result.toolCalls);
    ASSERT_EQ(result.toolCalls->size(), 2);
    EXPECT_EQ(result.toolCalls->at(0).id, QStringLiteral("t1"));
    EXPECT_EQ(result.toolCalls->at(0).name, QStringLiteral("look"));
    EXPECT_EQ(
        test::jsonOf(result.toolCalls->at(0).argumentsJSON.toUtf8()), test::jsonOf(R"({"q": [1, null, {"b": true}]})"));
    EXPECT_EQ(result.toolCalls->at(0).thoughtSignature, std::nullopt);
    EXPECT_EQ(result.toolCalls->at(1).argumentsJSON, QStringLiteral("{}"));

    for (const char* empty : {"[]", R"([{"type": "tool_use", "id": "t"}, {"type": "text"}])"}) {
        SCOPED_TRACE(empty);
        try {
            anthropicAnswer(empty).chatResult(anthropicAnswerOptions());
            ADD_FAILURE() << "an answer without text or tool calls is refused";
        } catch (const LLMError& error) {
            EXPECT_EQ(error.kind, LLMError::Kind::invalidResponse);
        }
    }
}

TEST(AnthropicResponse, StopReasonsForTheChatAndTheStructuredResult)
{
    struct Case {
        const char* stopReason;
        std::optional<FinishReason> chat;
        std::optional<FinishReason> structured;
        bool refusal;
    };
    const Case cases[] = {
        {"null", std::nullopt, FinishReason::stop, false},
        {R"("end_turn")", FinishReason::stop, std::nullopt, false},
        {R"("stop_sequence")", FinishReason::stop, std::nullopt, false},
        {R"("max_tokens")", FinishReason::length, std::nullopt, false},
        {R"("tool_use")", FinishReason::toolCalls, std::nullopt, false},
        {R"("refusal")", FinishReason::contentFilter, std::nullopt, true},
        {R"("pause_turn")", std::nullopt, std::nullopt, false},
        {R"("length")", std::nullopt, FinishReason::length, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopReason);
        const AnthropicChatResponse answer
            = anthropicAnswer(R"([{"type": "text", "text": "{\"a\": 1}"}])", c.stopReason);
        EXPECT_EQ(answer.chatResult(anthropicAnswerOptions()).finishReason, c.chat);
        const StructuredChatCompletionResult structured = answer.structuredResult(anthropicAnswerOptions());
        EXPECT_EQ(structured.finishReason, c.structured);
        EXPECT_EQ(structured.rawJSON, QStringLiteral(R"({"a": 1})"));
        EXPECT_EQ(structured.refusal, c.refusal ? std::optional<QString>(structured.rawJSON) : std::nullopt);
        EXPECT_EQ(structured.model, QStringLiteral("claude-asked"));
    }
    EXPECT_EQ(anthropicAnswer("[]").structuredResult(anthropicAnswerOptions()).rawJSON, QString());
}

TEST(AnthropicResponse, RequiredFieldsFailTheWholeAnswer)
{
    for (const char* broken :
        {
            R"({"id": "m", "type": "message", "role": "assistant", "content": [], "model": "x"})",
            R"({"type": "message", "role": "assistant", "content": [], "model": "x", "usage": {"input_tokens": 1, "output_tokens": 1}})",
            R"({"id": "m", "type": "message", "role": "assistant", "content": [], "usage": {"input_tokens": 1, "output_tokens": 1}})",
            R"({"id": "m", "type": "message", "role": "assistant", "content": [{"text": "no type"}], "model": "x", "usage": {"input_tokens": 1, "output_tokens": 1}})",
            R"({"id": "m", "type": "message", "role": "assistant", "content": [], "model": "x", "usage": {"input_tokens": "1", "output_tokens": 1}})",
        }) {
        EXPECT_THROW(decodeJson<AnthropicChatResponse>(broken), DecodingError) << broken;
    }
}

TEST(AnthropicStreamParser, ATypicalAnswerBecomesStartTextAndEndDeltas)
{
    const AnthropicParsed parsed = anthropicParse({
        "event: message_start",
        anthropicStart,
        "",
        "event: content_block_start",
        R"(data: {"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": ""}})",
        "",
        "event: ping",
        R"(data: {"type": "ping"})",
        "",
        "event: content_block_delta",
        anthropicText("Hel"),
        "",
        ": a comment",
        "id: 4",
        "event: content_block_delta",
        anthropicText("lo"),
        "",
        "event: content_block_delta",
        anthropicText("!"),
        "",
        "event: message_delta",
        R"(data: {"type": "message_delta", "delta": {"stop_reason": "end_turn", "stop_sequence": null}, "usage": {"output_tokens": 12}})",
        "",
        "event: message_stop",
        R"(data: {"type": "message_stop"})",
        "",
        "event: content_block_delta",
        anthropicText("after the end"),
        "",
    });
    EXPECT_FALSE(parsed.error);
    EXPECT_TRUE(parsed.stopped);
    ASSERT_EQ(parsed.deltas.size(), 5);
    EXPECT_EQ(parsed.deltas[0].role, ChatRole::assistant);
    EXPECT_EQ(parsed.deltas[0].content, QString());
    EXPECT_EQ(parsed.deltas[0].id, QStringLiteral("msg_9"));
    EXPECT_EQ(parsed.deltas[0].model, QStringLiteral("claude-answering"));
    QStringList texts;
    for (int i = 1; i < 4; ++i) {
        texts.append(parsed.deltas[i].content);
        EXPECT_EQ(parsed.deltas[i].role, std::nullopt);
        EXPECT_EQ(parsed.deltas[i].id, QStringLiteral("msg_9"));
        EXPECT_EQ(parsed.deltas[i].model, QStringLiteral("claude-answering"));
    }
    EXPECT_EQ(texts, (QStringList{"Hel", "lo", "!"}));
    EXPECT_EQ(parsed.deltas[4].finishReason, FinishReason::stop);
    EXPECT_EQ(parsed.deltas[4].usage, (TokenUsage{25, 12, 37}));
    EXPECT_EQ(parsed.deltas[4].content, QString());
}

TEST(AnthropicStreamParser, EventsAndLinesAtTheEdges)
{
    struct Case {
        const char* name;
        QByteArrayList lines;
        QStringList contents; // one per delta; "<end>" for an end-of-message delta
        std::optional<FinishReason> finish = std::nullopt;
        std::optional<TokenUsage> usage = std::nullopt;
    };
    const Case cases[] = {
        {"text before message_start names the requested model", {anthropicText("x"), ""}, {"x"}},
        {"no usage at the start gives 0 prompt tokens",
            {R"(data: {"type": "message_start", "message": {"id": "m", "model": "c"}})", "",
                R"(data: {"type": "message_delta", "usage": {"output_tokens": 3}})", ""},
            {"", "<end>"}, std::nullopt, TokenUsage{0, 3, 3}},
        {"a message delta with neither word nor count yields nothing",
            {R"(data: {"type": "message_delta", "delta": {}})", ""}, {}},
        {"max_tokens without usage", {R"(data: {"type": "message_delta", "delta": {"stop_reason": "max_tokens"}})", ""},
            {"<end>"}, FinishReason::length},
        {"the event line's name wins over the JSON type",
            {"event: ping", anthropicText("ignored"), "", anthropicText("by type"), ""}, {"by type"}},
        {"one event over two data lines",
            {R"(data: {"type": "content_block_delta",)",
                R"(data:    "delta": {"type": "text_delta", "text": "joined"}}   )", ""},
            {"joined"}},
        {"partial tool input and empty text yield nothing",
            {R"(data: {"type": "content_block_delta", "delta": {"type": "input_json_delta", "partial_json": "{"}})", "",
                R"(data: {"type": "content_block_delta", "delta": {"type": "text_delta", "text": ""}})", ""},
            {}},
        {"the last event without a blank line after it", {anthropicText("last")}, {"last"}},
        {"two events parted by an event line alone",
            {"event: content_block_delta", anthropicText("one"), "event: content_block_delta", anthropicText("two")},
            {"one", "two"}},
        {"other fields and blank lines change nothing", {"retry: 10", "", "", "id: 1", anthropicText("x"), "\r"},
            {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnthropicParsed parsed = anthropicParse(c.lines);
        EXPECT_FALSE(parsed.error);
        QStringList contents;
        for (const ChatCompletionStreamDelta& delta : parsed.deltas) {
            const bool end = delta.finishReason || delta.usage;
            contents.append(end ? QStringLiteral("<end>") : delta.content);
            if (end) {
                EXPECT_EQ(delta.finishReason, c.finish);
                EXPECT_EQ(delta.usage, c.usage);
            } else if (!delta.role) {
                EXPECT_EQ(delta.model, QStringLiteral("claude-asked"));
                EXPECT_EQ(delta.id, std::nullopt);
            }
        }
        EXPECT_EQ(contents, c.contents);
    }
}

TEST(AnthropicStreamParser, AnEventThatDoesNotDecodeOrAnErrorEventEndsTheAnswerWithAFailure)
{
    const AnthropicParsed malformed
        = anthropicParse({anthropicText("kept"), "", "data: {nope", "", anthropicText("lost"), ""});
    ASSERT_EQ(malformed.deltas.size(), 1);
    EXPECT_THROW(std::rethrow_exception(malformed.error), DecodingError);

    EXPECT_THROW(std::rethrow_exception(anthropicParse({"data:", "data:", ""}).error), DecodingError);
    EXPECT_THROW(std::rethrow_exception(
                     anthropicParse({R"(data: {"type": "message_start", "message": {"model": "c"}})", ""}).error),
        DecodingError);

    const AnthropicParsed broken = anthropicParse({anthropicText("partial"), "", "event: error",
        R"(data: {"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}})", "",
        R"(data: {"type": "message_stop"})", ""});
    ASSERT_EQ(broken.deltas.size(), 1);
    const LLMError error = test::llmErrorAs<LLMError>(broken.error);
    EXPECT_EQ(error.kind, LLMError::Kind::apiError);
    EXPECT_EQ(error.message, QStringLiteral("Overloaded"));
    EXPECT_FALSE(broken.stopped);
}

} // namespace
