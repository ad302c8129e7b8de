#include "CodingKeys.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsProviderPreferences.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest.h"
#include "WireRecordTesting.h"

#include <gtest/gtest.h>

using namespace orvix;
using ChatCompletionRequest = GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest;
using ChatCompletionResponse = GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse;
using Choice = GithubComAudioTranscriptionBackendInternalModelsChoice;
using FunctionCall = GithubComAudioTranscriptionBackendInternalModelsFunctionCall;
using FunctionDescription = GithubComAudioTranscriptionBackendInternalModelsFunctionDescription;
using Message = GithubComAudioTranscriptionBackendInternalModelsMessage;
using OpenRouterErrorResponse = GithubComAudioTranscriptionBackendInternalModelsOpenRouterErrorResponse;
using Prediction = GithubComAudioTranscriptionBackendInternalModelsPrediction;
using ProviderPreferences = GithubComAudioTranscriptionBackendInternalModelsProviderPreferences;
using ResponseUsage = GithubComAudioTranscriptionBackendInternalModelsResponseUsage;
using Tool = GithubComAudioTranscriptionBackendInternalModelsTool;
using ToolCall = GithubComAudioTranscriptionBackendInternalModelsToolCall;
using UnifiedChatCompletionRequest = GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest;
using Kind = DecodingError::Kind;
using test::jsonObject;

TEST(ChatRecords, RequestPartsRoundTripAsWritten)
{
    test::expectRoundTrips<ChatCompletionRequest>({
        R"({"messages":[{"content":"","role":"assistant","tool_calls":[{"function":{"arguments":"{\"q\":1}",
            "name":"search"},"id":"call_1","type":"function"}]},{"content":"3 results","name":"search",
            "role":"tool","tool_call_id":"call_1"}],"stream":false})",
        R"({"frequency_penalty":0.5,"logit_bias":{"50256":-100,"11":2.5},"max_tokens":512,"min_p":0.05,
            "model":"m","models":["a","b"],"prediction":{"content":"draft","type":"content"},
            "presence_penalty":-0.5,"prompt":"p","repetition_penalty":1.1,
            "response_format":{"type":"json_object"},"route":"fallback","seed":-7,"stop":"END","stream":true,
            "temperature":0,"tool_choice":"auto","tools":[{"function":{"description":"Finds","name":"search",
            "parameters":{"type":"object","properties":{"q":{"type":"integer","minimum":1}},"required":["q"],
            "additionalProperties":false}},"type":"function"}],"top_a":0.1,"top_k":40,"top_logprobs":5,
            "top_p":0.9,"transforms":["middle-out"],"user":"U"})",
        // Stop sequences and the tool choice keep whatever JSON they were given.
        R"({"stop":["a","b"],"tool_choice":{"type":"function","function":{"name":"search"}}})",
        R"({"stop":{"nested":[1,2.5,true,null]},"tool_choice":"none"})",
    });
    test::expectRoundTrips<FunctionCall>({"{}", R"({"arguments":"{}","name":"f"})"});
    test::expectRoundTrips<FunctionDescription>({R"({"name":"f","parameters":{}})"});
    test::expectRoundTrips<ProviderPreferences>({R"({"order":["cerebras","groq"]})",
        R"({"allow_fallbacks":false,"data_collection":"deny","ignore_unknown_tools":true,"order":[],
            "require_parameters":false})"});
    test::expectRoundTrips<ToolCall>({"{}"});

    // Null leaves a JSON value absent; it is not written back.
    const auto nulls = fromJson<ChatCompletionRequest>(jsonObject(R"({"stop":null,"tool_choice":null})"));
    EXPECT_EQ(nulls, ChatCompletionRequest{});
    test::expectWrites(Prediction{.content = "", .type = ""}, R"({"content":"","type":""})");
    test::expectWrites(Tool{.function = {.name = "f", .parameters = {}}, .type = "function"},
        R"({"function":{"name":"f","parameters":{}},"type":"function"})");
}

TEST(ChatRecords, RequestPartsRequireTheirFields)
{
    test::expectDecodingFailures<FunctionDescription>({
        {R"({"parameters":{}})", Kind::keyNotFound, "name"},
        {R"({"name":"f"})", Kind::keyNotFound, "parameters"},
        {R"({"name":"f","parameters":null})", Kind::valueNotFound, "parameters"},
        {R"({"name":"f","parameters":"{}"})", Kind::typeMismatch, "parameters"},
        {R"({"name":"f","parameters":{},"description":7})", Kind::typeMismatch, "description"},
    });
    test::expectDecodingFailures<Prediction>({
        {R"({"type":"content"})", Kind::keyNotFound, "content"},
        {R"({"content":"c"})", Kind::keyNotFound, "type"},
    });
    test::expectDecodingFailures<Tool>({
        {R"({"type":"function"})", Kind::keyNotFound, "function"},
        {R"({"function":{"name":"f","parameters":{}}})", Kind::keyNotFound, "type"},
    });
    test::expectDecodingFailures<ToolCall>({
        {R"({"function":{"name":1}})", Kind::typeMismatch, "function.name"},
        {R"({"id":5})", Kind::typeMismatch, "id"},
    });
    test::expectDecodingFailures<ProviderPreferences>({
        {R"({"allow_fallbacks":"yes"})", Kind::typeMismatch, "allow_fallbacks"},
        {R"({"order":"cerebras"})", Kind::typeMismatch, "order"},
    });
}

TEST(ChatRecords, AnswersRoundTripAsWritten)
{
    test::expectRoundTrips<ChatCompletionResponse>({
        R"({"choices":[],"created":1734430000,"id":"gen-1"})",
        R"({"choices":[{"finish_reason":"stop","message":{"content":"Hello","role":"assistant"},
            "native_finish_reason":"end_turn","text":"ignored when a message is there"},{}],
            "created":0,"id":"gen-2","model":"m","object":"chat.completion","system_fingerprint":"fp_1",
            "usage":{"completion_tokens":5,"prompt_tokens":10,"total_tokens":15}})",
        R"({"choices":[{"delta":{"content":"Hel","role":"assistant"}}],"created":1,"id":"c",
            "object":"chat.completion.chunk"})",
        R"({"choices":[{"error":{"code":429,"message":"slow down","metadata":{"raw":{"retry":[1,2.5]},
            "flag":true,"none":null,"n":3},"type":"device_id_conflict"}}],"created":1,"id":"e"})",
    });

    const auto answer = fromJson<ChatCompletionResponse>(jsonObject(R"({"choices":[{"error":{"code":1,"message":"m",
        "type":null}}],"created":1,"id":"e","object":null,"usage":null})"));
    EXPECT_EQ(answer.object, std::nullopt);
    EXPECT_EQ(answer.usage, std::nullopt);
    EXPECT_EQ(answer.choices.at(0).error, (OpenRouterErrorResponse{.code = 1, .message = "m"}));
    EXPECT_EQ(fromJson<ChatCompletionResponse>(jsonObject(R"({"choices":[],"created":1,"id":"c",
        "object":"chat.completion.chunk"})"))
                  .object,
        ChatCompletionResponse::Object::completionPeriodChunk);
}

TEST(ChatRecords, AnAnswerFailsAsAWholeOnAnyBadPart)
{
    test::expectDecodingFailures<ChatCompletionResponse>({
        {R"({"created":1,"id":"c"})", Kind::keyNotFound, "choices"},
        {R"({"choices":[],"id":"c"})", Kind::keyNotFound, "created"},
        {R"({"choices":[],"created":1})", Kind::keyNotFound, "id"},
        {R"({"choices":[],"created":1.5,"id":"c"})", Kind::dataCorrupted, "created"},
        {R"({"choices":[],"created":1,"id":"c","object":"chat.completions"})", Kind::dataCorrupted, "object"},
        {R"({"choices":[],"created":1,"id":"c","model":3})", Kind::typeMismatch, "model"},
        {R"({"choices":[{},{"message":"hi"}],"created":1,"id":"c"})", Kind::typeMismatch, "choices.Index 1.message"},
        {R"({"choices":[{"message":{"content":"x","role":"Assistant"}}],"created":1,"id":"c"})", Kind::dataCorrupted,
            "choices.Index 0.message.role"},
        {R"({"choices":[{"delta":{"content":null,"role":"assistant","tool_calls":[]}}],"created":1,"id":"c"})",
            Kind::valueNotFound, "choices.Index 0.delta.content"},
        {R"({"choices":[{"error":{"message":"m"}}],"created":1,"id":"c"})", Kind::keyNotFound,
            "choices.Index 0.error.code"},
        {R"({"choices":[{"error":{"code":1}}],"created":1,"id":"c"})", Kind::keyNotFound,
            "choices.Index 0.error.message"},
        {R"({"choices":[{"error":{"code":1,"message":"m","type":"token_expired"}}],"created":1,"id":"c"})",
            Kind::dataCorrupted, "choices.Index 0.error.type"},
        {R"({"choices":[{"error":{"code":1,"message":"m","metadata":[]}}],"created":1,"id":"c"})", Kind::typeMismatch,
            "choices.Index 0.error.metadata"},
        {R"({"choices":[],"created":1,"id":"c","usage":{"prompt_tokens":10,"completion_tokens":5}})", Kind::keyNotFound,
            "usage.total_tokens"},
        {R"({"choices":[],"created":1,"id":"c","usage":{"prompt_tokens":10,"completion_tokens":null,
            "total_tokens":15}})",
            Kind::valueNotFound, "usage.completion_tokens"},
        {R"({"choices":[],"created":1,"id":"c","usage":{"prompt_tokens":10,"completion_tokens":5,
            "total_tokens":15.5}})",
            Kind::dataCorrupted, "usage.total_tokens"},
    });
}

TEST(ChatRecords, UnifiedRequestNeedsOnlyItsProvider)
{
    test::expectWrites(UnifiedChatCompletionRequest{.provider = "OpenRouter"}, R"({"provider":"OpenRouter"})");
    test::expectWrites(UnifiedChatCompletionRequest{.provider = "Cerebras", .stream = false},
        R"({"provider":"Cerebras","stream":false})");
    EXPECT_EQ(fromJson<UnifiedChatCompletionRequest>(jsonObject(R"({"provider":"Cerebras","extra":1})")),
        UnifiedChatCompletionRequest{.provider = "Cerebras"});
    EXPECT_EQ(
        fromJson<UnifiedChatCompletionRequest>(jsonObject(R"({"provider":"p","temperature":1})")).temperature, 1.0);

    test::expectRoundTrips<UnifiedChatCompletionRequest>({
        R"({"application_name":"Mail","clipboard_text":"c","focused_input_area_text":"f","following_text":"after",
            "frequency_penalty":0.1,"logit_bias":{"1":1},"max_tokens":100,"messages":[{"content":"Fix this",
            "role":"user"}],"min_p":0.2,"model":"gpt-oss-120b","models":["x"],"preceding_text":"before",
            "prediction":{"content":"p","type":"content"},"presence_penalty":0.3,"prompt":"q","provider":"Cerebras",
            "repetition_penalty":1.2,"response_format":{"json_schema":{"name":"n","schema":{"type":"object"},
            "strict":true},"type":"json_schema"},"route":"r","seed":3,"selected_text":"sel","stop":[],
            "stream":true,"temperature":0.7,"tool_choice":"required","tools":[{"function":{"name":"f",
            "parameters":{}},"type":"function"}],"top_a":0.4,"top_k":5,"top_logprobs":2,"top_p":0.95,
            "transforms":[],"user":"u"})",
    });
    EXPECT_EQ(CodingKeys<UnifiedChatCompletionRequest>::count, 32u);

    test::expectDecodingFailures<UnifiedChatCompletionRequest>({
        {R"({})", Kind::keyNotFound, "provider"},
        {R"({"provider":null})", Kind::valueNotFound, "provider"},
        {R"({"provider":1})", Kind::typeMismatch, "provider"},
        {R"({"provider":"p","max_tokens":12.5})", Kind::dataCorrupted, "max_tokens"},
        {R"({"provider":"p","selected_text":["a"]})", Kind::typeMismatch, "selected_text"},
        {R"({"provider":"p","response_format":{}})", Kind::keyNotFound, "response_format.type"},
    });
}
