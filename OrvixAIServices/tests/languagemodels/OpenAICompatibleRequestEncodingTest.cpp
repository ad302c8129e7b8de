/*
 * Checks the JSON that chat messages, tools, tool choices and output constraints turn into, by
 * comparing whole objects with parsed literals. Much of it concerns the difference between an
 * unset optional, an empty value and a written null, since each gives a different request. The
 * last test covers a helper that runs a complete request as a coroutine and feeds its result, or
 * its exception, into a stream.
 */
#include "languagemodels/OpenAICompatibleRequestEncoding.h"

#include "TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Comparing parsed objects makes key order and spacing irrelevant. A literal that fails to parse
// becomes an empty object without any report, so check the literal first when a comparison fails
// unexpectedly.
QJsonObject encodingJson(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The initializers are positional, so a member added or moved in DirectChatMessage changes what
// they fill. The four optionals start unset and tests fill in the ones they need.
DirectChatMessage chatMessage(ChatRole role, const char* content)
{
    return {role, QString::fromUtf8(content), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

ChatCompletionOptions encodingOptions()
{
    ChatCompletionOptions options;
    options.model = QStringLiteral("m");
    return options;
}

} // namespace

TEST(OpenAICompatibleRequestEncoding, WritesMessagesWithTheirToolTraces)
{
    // Empty content together with tool calls is written as null, whereas the same content without
    // calls stays an empty string.
    DirectChatMessage callingTools = chatMessage(ChatRole::assistant, "");
    callingTools.toolCalls = QList<DirectToolCall>{{QStringLiteral("call_1"), QStringLiteral("lookup"),
        QStringLiteral(R"({"q": "x"})"), QStringLiteral("kept here")}};
    // Metadata stays local: the expected object has no key for it, nor for the "kept here" value
    // of the tool call above.
    callingTools.metadata = QJsonObject{{QStringLiteral("note"), 1}};
    DirectChatMessage noCalls = chatMessage(ChatRole::assistant, "");
    // A list that is set but empty must act like an unset one: no tool_calls key, and the content
    // stays "".
    noCalls.toolCalls = QList<DirectToolCall>{};
    DirectChatMessage answer = chatMessage(ChatRole::tool, "42");
    // The optional is set here even though its string is null, so tool_call_id is still written,
    // as "". Presence is decided by the optional, not by the text.
    answer.toolCallId = QString();
    DirectChatMessage named = answer;
    named.name = QStringLiteral("lookup");

    const QJsonArray json = makeChatMessagesJSON({callingTools, noCalls, answer, named});
    // The arguments remain a JSON string inside the JSON, with their quotes escaped and their
    // spacing kept; they are not expanded into an object.
    EXPECT_EQ(json[0].toObject(), encodingJson(R"({"role": "assistant", "content": null, "tool_calls": [
        {"id": "call_1", "type": "function", "function": {"name": "lookup", "arguments": "{\"q\": \"x\"}"}}]})"));
    EXPECT_EQ(json[1].toObject(), encodingJson(R"({"role": "assistant", "content": ""})"));
    EXPECT_EQ(json[2].toObject(), encodingJson(R"({"role": "tool", "tool_call_id": "", "content": "42"})"));
    EXPECT_EQ(
        json[3].toObject(), encodingJson(R"({"role": "tool", "tool_call_id": "", "name": "lookup", "content": "42"})"));
    EXPECT_TRUE(makeChatMessagesJSON({}).isEmpty());
}

TEST(OpenAICompatibleRequestEncoding, WritesToolsAndTheToolChoice)
{
    // The schema carries a name and a flag of its own, but neither reaches the output. The
    // function name comes from the tool, and a missing description is written as null instead of
    // being dropped.
    const DirectChatTool tool{QStringLiteral("lookup"), std::nullopt,
        {QStringLiteral("ignored"), QStringLiteral(R"({"type": "object", "properties": {}})"), true}};
    EXPECT_EQ(makeToolJSON(tool), encodingJson(R"({"type": "function", "function":
        {"name": "lookup", "description": null, "parameters": {"type": "object", "properties": {}}}})"));
    EXPECT_EQ(makeToolsJSON(std::nullopt), std::nullopt);
    // An empty tool list gives no value at all, not an empty array.
    EXPECT_EQ(makeToolsJSON(QList<DirectChatTool>{}), std::nullopt);
    DirectChatTool broken = tool;
    // "[]" is valid JSON but not an object, which a schema has to be. One such tool fails the
    // whole list, even after a good one.
    broken.inputSchema.schemaJSON = QStringLiteral("[]");
    EXPECT_THROW(makeToolsJSON(QList<DirectChatTool>{tool, broken}), LLMError);

    // No choice yields no value, which differs from an explicit auto.
    EXPECT_EQ(makeToolChoiceValue(std::nullopt), std::nullopt);
    EXPECT_EQ(makeToolChoiceValue(ChatToolChoice::auto_()), QJsonValue(QStringLiteral("auto")));
    EXPECT_EQ(makeToolChoiceValue(ChatToolChoice::none()), QJsonValue(QStringLiteral("none")));
    EXPECT_EQ(makeToolChoiceValue(ChatToolChoice::required()), QJsonValue(QStringLiteral("required")));
    EXPECT_EQ(makeToolChoiceValue(ChatToolChoice::tool(QStringLiteral("lookup"))),
        QJsonValue(encodingJson(R"({"type": "function", "function": {"name": "lookup"}})")));
}

TEST(OpenAICompatibleRequestEncoding, WritesBothStructuredOutputForms)
{
    const StructuredOutputSpec spec{QStringLiteral("answer"), QStringLiteral(R"({"type": "object"})"), true};
    // A null pointer in the last two columns means the key must be absent. The two forms differ
    // for a plain JSON object: response_format has a type for it, while output_config expresses it
    // as a schema that allows additional properties. With a schema, only response_format carries
    // the name and the strict flag.
    const struct {
        const char* what;
        std::optional<OutputConstraint> constraint;
        const char* responseFormat;
        const char* outputConfig;
    } cases[] = {
        {"none", std::nullopt, nullptr, nullptr},
        {"text", OutputConstraint::text(), nullptr, nullptr},
        {"a JSON object", OutputConstraint::jsonObject(), R"({"type": "json_object"})",
            R"({"format": {"type": "json_schema", "schema": {"type": "object", "additionalProperties": true}}})"},
        {"a schema", OutputConstraint::jsonSchema(spec),
            R"({"type": "json_schema", "json_schema": {"name": "answer", "strict": true, "schema": {"type": "object"}}})",
            R"({"format": {"type": "json_schema", "schema": {"type": "object"}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject body{{QStringLiteral("model"), QStringLiteral("m")}};
        applyResponseFormat(c.constraint, body);
        // QJsonObject::value returns Undefined for a missing key, so this tells an absent key from
        // one written as null.
        EXPECT_EQ(body.value(QStringLiteral("response_format")),
            c.responseFormat ? QJsonValue(encodingJson(c.responseFormat)) : QJsonValue(QJsonValue::Undefined));
        QJsonObject anthropicBody;
        applyOutputConfig(c.constraint, anthropicBody);
        EXPECT_EQ(anthropicBody.value(QStringLiteral("output_config")),
            c.outputConfig ? QJsonValue(encodingJson(c.outputConfig)) : QJsonValue(QJsonValue::Undefined));
    }
    // Both calls share one body, so the final comparison shows that neither left a partial entry
    // behind when it threw.
    QJsonObject body{{QStringLiteral("model"), QStringLiteral("m")}};
    const auto arraySchema = OutputConstraint::jsonSchema({QStringLiteral("a"), QStringLiteral("[]"), false});
    EXPECT_THROW(applyResponseFormat(arraySchema, body), LLMError);
    EXPECT_THROW(applyOutputConfig(arraySchema, body), LLMError);
    EXPECT_EQ(body, (QJsonObject{{QStringLiteral("model"), QStringLiteral("m")}})) << "a failing schema writes nothing";
}

TEST(OpenAICompatibleRequestEncoding, TellsWhetherARequestInvolvesTools)
{
    ChatCompletionOptions withTools = encodingOptions();
    withTools.tools = QList<DirectChatTool>{{QStringLiteral("t"), std::nullopt, {}}};
    ChatCompletionOptions emptyTools = encodingOptions();
    emptyTools.tools = QList<DirectChatTool>{};
    DirectChatMessage answered = chatMessage(ChatRole::user, "x");
    // A set but null id is enough to count as a tool answer.
    answered.toolCallId = QString();
    DirectChatMessage emptyCalls = chatMessage(ChatRole::assistant, "x");
    emptyCalls.toolCalls = QList<DirectToolCall>{};
    DirectChatMessage calls = emptyCalls;
    // One default-constructed call counts, because the test is whether the list has elements, not
    // what they hold.
    calls.toolCalls = QList<DirectToolCall>{{}};

    // emptyCalls is included so that the false result below also covers an assistant message with
    // an empty call list.
    const QList<DirectChatMessage> plain{chatMessage(ChatRole::user, "hi"), emptyCalls};
    EXPECT_TRUE(requestInvolvesTools(plain, withTools));
    EXPECT_FALSE(requestInvolvesTools(plain, emptyTools));
    EXPECT_TRUE(requestInvolvesTools({chatMessage(ChatRole::function, "r")}, encodingOptions()));
    EXPECT_TRUE(requestInvolvesTools({chatMessage(ChatRole::tool, "r")}, encodingOptions()));
    EXPECT_TRUE(requestInvolvesTools({answered}, encodingOptions()));
    EXPECT_TRUE(requestInvolvesTools({calls}, encodingOptions()));
}

TEST(OpenAICompatibleRequestEncoding, DeliversAWholeCompletionAsOneFinalDeltaOrItsError)
{
    {
        auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        // The operation is passed as a callable that returns a task, so the helper decides when it
        // runs and can turn its failure into the stream's ending.
        streamCompletionAsSingleDelta(continuation, []() -> QCoro::Task<ChatCompletionResult> {
            co_return ChatCompletionResult{QStringLiteral("answer"), ChatRole::assistant, QStringLiteral("m"),
                TokenUsage::make(3, 4), FinishReason::stop,
                QJsonObject{{QStringLiteral("provider"), QStringLiteral("openai")}}, QStringLiteral("id-1"),
                std::nullopt};
        });
        const std::optional<ChatCompletionStreamDelta> delta = test::await(stream.next());
        ASSERT_TRUE(delta);
        EXPECT_EQ(delta->content, QStringLiteral("answer"));
        EXPECT_EQ(delta->role, ChatRole::assistant);
        EXPECT_EQ(delta->model, QStringLiteral("m"));
        EXPECT_EQ(delta->usage, TokenUsage::make(3, 4));
        EXPECT_EQ(delta->id, QStringLiteral("id-1"));
        EXPECT_TRUE(delta->isFinal());
        // One delta is the whole stream: the next read reports the end.
        EXPECT_EQ(test::await(stream.next()), std::nullopt);
    }
    {
        auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        streamCompletionAsSingleDelta(continuation, []() -> QCoro::Task<ChatCompletionResult> {
            throw LLMError::apiError(500, QStringLiteral("down"));
            // This statement is never reached, but it makes the lambda a coroutine. Without it the
            // exception would leave the call itself instead of being stored in the task.
            co_return ChatCompletionResult{};
        });
        try {
            test::await(stream.next());
            // Reached only if next() returns normally, which would mean the error had been
            // swallowed.
            ADD_FAILURE() << "the operation's error ends the stream";
        } catch (const LLMError& error) {
            EXPECT_EQ(error.statusCode, 500);
        }
        // The error is delivered once; reading again gives a plain end instead of throwing a
        // second time.
        EXPECT_EQ(test::await(stream.next()), std::nullopt);
    }
}
