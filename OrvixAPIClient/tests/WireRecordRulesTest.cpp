/*
 * Pins the rules that the backend's wire records share, using the chat completion request and its
 * message as samples. Records go from JSON to a C++ value and back, and the tests cover what is
 * written, what is refused and with which path, what counts as equal, and how keys are looked up.
 * The key table links these: its texts are the JSON member names and also appear in the failure
 * paths.
 */
#include "CodingKeys.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest.h"
#include "WireRecordTesting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;
using ChatCompletionRequest = GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest;
using Message = GithubComAudioTranscriptionBackendInternalModelsMessage;
using Kind = DecodingError::Kind;
using test::jsonObject;

TEST(WireRecordRules, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent)
{
    // Besides comparing the JSON, expectWrites decodes it again, so each such line checks both
    // directions.
    test::expectWrites(ChatCompletionRequest{}, "{}");
    test::expectWrites(ChatCompletionRequest{.model = "m", .temperature = 0.2}, R"({"model":"m","temperature":0.2})");

    const auto request = fromJson<ChatCompletionRequest>(jsonObject(R"({"stop":null,"seed":7})"));
    // The null "stop" leaves no trace: the record equals one that never had it, and writing gives
    // only the seed, not a null member.
    EXPECT_EQ(request, ChatCompletionRequest{.seed = 7});
    EXPECT_EQ(toJson(request).toObject(), jsonObject(R"({"seed":7})"));

    // Unknown keys, and keys that differ from a listed one in letter case, are ignored and never written.
    const auto unknown
        = fromJson<ChatCompletionRequest>(jsonObject(R"({"provider":"x","Max_Tokens":3,"MAX_TOKENS":4})"));
    EXPECT_EQ(unknown, ChatCompletionRequest{});
    EXPECT_EQ(toJson(unknown).toObject(), QJsonObject());

    // An integral number reads as a double; empty text is a value and is written.
    EXPECT_EQ(fromJson<ChatCompletionRequest>(jsonObject(R"({"temperature":1})")).temperature, 1.0);
    test::expectWrites(
        Message{.content = "", .role = Message::Role::assistant}, R"({"content":"","role":"assistant"})");
}

TEST(WireRecordRules, StrictTypesFailTheWholeRecordWithItsPath)
{
    // Each row gives the input, the failure kind and the path to the bad value. A wrong JSON type
    // is typeMismatch, with no conversion from "5" to 5. A right type with an unusable value is
    // dataCorrupted, such as 12.5 for an integer or 1e19, which exceeds a signed 64-bit integer. A
    // missing required key is keyNotFound, and a null where a value is needed is valueNotFound.
    // List positions count from zero, so the null in ["a",null] is at "models.Index 1".
    test::expectDecodingFailures<ChatCompletionRequest>({
        {R"([])", Kind::typeMismatch, ""},
        {R"({"max_tokens":12.5})", Kind::dataCorrupted, "max_tokens"},
        {R"({"max_tokens":"5"})", Kind::typeMismatch, "max_tokens"},
        {R"({"max_tokens":1e19})", Kind::dataCorrupted, "max_tokens"},
        {R"({"temperature":"0.5"})", Kind::typeMismatch, "temperature"},
        {R"({"stream":"true"})", Kind::typeMismatch, "stream"},
        {R"({"stream":1})", Kind::typeMismatch, "stream"},
        {R"({"model":42})", Kind::typeMismatch, "model"},
        {R"({"logit_bias":{"50256":"-100"}})", Kind::typeMismatch, "logit_bias.50256"},
        {R"({"models":["a",null]})", Kind::valueNotFound, "models.Index 1"},
        {R"({"messages":[{"content":"hi","role":"user"},{"content":"x","role":"User"}]})", Kind::dataCorrupted,
            "messages.Index 1.role"},
        {R"({"messages":[{"role":"user"}]})", Kind::keyNotFound, "messages.Index 0.content"},
        {R"({"messages":[{"content":null,"role":"user","tool_calls":[]}]})", Kind::valueNotFound,
            "messages.Index 0.content"},
        {R"({"tools":[{"type":"function","function":{"name":"f","parameters":[]}}]})", Kind::typeMismatch,
            "tools.Index 0.function.parameters"},
    });
    // An optional enumeration is absent only when missing or null: an unknown text still fails.
    test::expectDecodingFailures<Message>({
        {R"({"content":"c"})", Kind::keyNotFound, "role"},
        {R"({"content":"c","role":null})", Kind::valueNotFound, "role"},
        {R"({"content":"c","role":"function"})", Kind::dataCorrupted, "role"},
    });
}

TEST(WireRecordRules, EqualityAndHashingCoverEveryFieldAndPresence)
{
    const ChatCompletionRequest absent{.model = "m"};
    // A list that is present but empty is not the same as no list, so presence must take part in
    // both equality and hashing.
    const ChatCompletionRequest empty{.model = "m", .transforms = QList<QString>{}};
    EXPECT_NE(absent, empty);
    // Unequal values may in general share a hash; this expects that presence really feeds into it.
    EXPECT_NE(qHash(absent), qHash(empty));

    // Maps compare and hash as entry sets, whatever order their members came in.
    const auto a = fromJson<ChatCompletionRequest>(jsonObject(R"({"logit_bias":{"1":0.5,"2":-1,"3":2}})"));
    const auto b = fromJson<ChatCompletionRequest>(jsonObject(R"({"logit_bias":{"3":2,"1":0.5,"2":-1.0}})"));
    EXPECT_EQ(a, b);
    // Equal records must hash alike, or a QHash or QSet would miss an entry it holds. A hash that
    // depended on the order of the map's members would fail here.
    EXPECT_EQ(qHash(a), qHash(b));

    // Lists keep their order; JSON values compare by value.
    const auto stopAB = fromJson<ChatCompletionRequest>(jsonObject(R"({"stop":["a","b"]})"));
    const auto stopBA = fromJson<ChatCompletionRequest>(jsonObject(R"({"stop":["b","a"]})"));
    EXPECT_NE(stopAB, stopBA);

    // Numbers compare numerically: 0 equals -0, and NaN equals nothing, not even itself.
    EXPECT_EQ((ChatCompletionRequest{.temperature = 0.0}), (ChatCompletionRequest{.temperature = -0.0}));
    // The two zeros differ in their sign bit, so hashing the raw bytes would give equal records
    // different hashes.
    EXPECT_EQ(qHash(ChatCompletionRequest{.temperature = 0.0}), qHash(ChatCompletionRequest{.temperature = -0.0}));
    const ChatCompletionRequest nan{.temperature = std::numeric_limits<double>::quiet_NaN()};
    // As a consequence, a record holding NaN cannot be found again by equality, even through the
    // very same object.
    EXPECT_NE(nan, nan);
}

TEST(WireRecordRules, CodingKeysAreTheTableInOrderFoundByExactText)
{
    using Keys = CodingKeys<ChatCompletionRequest>;
    QStringList texts;
    for (const Keys& key : Keys::allCases())
        texts.append(key.stringValue());
    // The whole list is compared in order, so adding, renaming or moving a key of the request
    // means changing this expectation too. The order is alphabetical by wire text.
    EXPECT_EQ(texts,
        (QStringList{"frequency_penalty", "logit_bias", "max_tokens", "messages", "min_p", "model", "models",
            "prediction", "presence_penalty", "prompt", "repetition_penalty", "response_format", "route", "seed",
            "stop", "stream", "temperature", "tool_choice", "tools", "top_a", "top_k", "top_logprobs", "top_p",
            "transforms", "user"}));

    // A pointer to a member finds its key, which ties the C++ name to the wire name without
    // repeating the text: maxTokens gives "max_tokens".
    EXPECT_EQ(Keys::of(&ChatCompletionRequest::maxTokens).stringValue(), "max_tokens");
    EXPECT_EQ(Keys::of(&ChatCompletionRequest::topLogprobs).stringValue(), "top_logprobs");
    EXPECT_EQ(Keys::of(&ChatCompletionRequest::frequencyPenalty).stringValue(), "frequency_penalty");
    EXPECT_EQ(CodingKeys<Message>::of(&Message::toolCallId).stringValue(), "tool_call_id");

    EXPECT_EQ(Keys::fromString(u"max_tokens"), Keys::of(&ChatCompletionRequest::maxTokens));
    // A key hashes like its own text. The dereference relies on the lookup having succeeded, as
    // the line before expects.
    EXPECT_EQ(qHash(*Keys::fromString("max_tokens")), qHash(QStringLiteral("max_tokens")));
    // The lookup neither folds case nor trims, does not accept the C++ member name, and does not
    // read "0" as a position in the table.
    for (const char* unknown : {"Max_Tokens", "maxTokens", "max_tokens ", "", "0"})
        EXPECT_FALSE(Keys::fromString(unknown)) << unknown;
}
