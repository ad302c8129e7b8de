/*
 * Checks how OpenAI's JSON answers decode into typed records, and in one case how a record is
 * written back. Valid samples show which members may be missing or null, and the last test lists
 * broken samples with the kind and path of the error each must raise. No network is involved: text
 * goes through fromJson and the fields are compared directly.
 */
#include "providers/OpenAIWireRecords.h"

#include "CodingTestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using Kind = DecodingError::Kind;

// The word list at the top level is passed over; words are read from inside their segments. The
// second segment has a seek of 1.5, so that member has to accept fractions, and its empty text is
// valid.
TEST(OpenAIWireRecordsTest, VerboseAnswerReadsSegmentsAndTheirWordsOnly)
{
    const auto answer = fromJson<OpenAIVerboseTranscriptionResponse>(test::jsonObject(R"({
        "text": "Hi there", "language": "english", "duration": 1.5,
        "words": [{"text": "ignored", "start": 0, "end": 1}],
        "segments": [
          {"id": 3, "seek": 0, "start": 0.0, "end": 1.5, "text": "Hi there",
           "words": [{"text": "Hi", "start": 0.0, "end": 0.4}, {"text": "there", "start": 0.5, "end": 1.5}]},
          {"id": 4, "seek": 1.5, "start": 1.5, "end": 1.6, "text": ""}]})"));
    // The fatal checks come first because the lines below dereference the optional and index the
    // list.
    ASSERT_TRUE(answer.segments);
    ASSERT_EQ(answer.segments->size(), 2);
    EXPECT_EQ(answer.segments->at(0).seek, 0.0);
    EXPECT_EQ(answer.segments->at(0).words->at(1), (OpenAIWord{"there", 0.5, 1.5}));
    EXPECT_FALSE(answer.segments->at(1).words);
    EXPECT_EQ(answer.language, u"english");

    // A missing list and an empty one stay distinct after decoding.
    EXPECT_FALSE(fromJson<OpenAIVerboseTranscriptionResponse>(test::jsonObject(R"({"text": "a"})")).segments);
    EXPECT_EQ(
        fromJson<OpenAIVerboseTranscriptionResponse>(test::jsonObject(R"({"text": "a", "segments": []})")).segments,
        QList<OpenAISegment>());
    // Absent fields are not written.
    EXPECT_EQ(toJson(OpenAIVerboseTranscriptionResponse{.text = "a", .segments = QList<OpenAISegment>()}).toObject(),
        test::jsonObject(R"({"text": "a", "segments": []})"));
}

// A speaker given as null and one left out both read as no speaker. In the chat answer a null
// content sits beside tool calls, and the second choice has nothing but its index, so a choice
// without a message still decodes.
TEST(OpenAIWireRecordsTest, DiarizedSpeakerAndChatOptionalsMayBeMissingOrNull)
{
    const auto diarized = fromJson<OpenAIDiarizedTranscriptionResponse>(test::jsonObject(R"({"text": "x",
        "segments": [{"start": 0, "end": 1, "text": "a", "speaker": null}, {"start": 1, "end": 2, "text": "b"},
                     {"start": 2, "end": 3, "text": "c", "speaker": "A"}]})"));
    EXPECT_FALSE(diarized.segments->at(0).speaker);
    EXPECT_FALSE(diarized.segments->at(1).speaker);
    EXPECT_EQ(diarized.segments->at(2).speaker, u"A");

    const auto chat = fromJson<OpenAIChatResponse>(test::jsonObject(R"({"id": "c1", "object": "chat.completion",
        "created": 1700000000, "model": "gpt-4o", "choices": [
          {"index": 0, "message": {"role": "assistant", "content": null,
            "tool_calls": [{"id": "t1", "type": "function", "function": {"name": "f", "arguments": "{}"}}]},
           "finish_reason": "tool_calls"},
          {"index": 1}]})"));
    EXPECT_FALSE(chat.usage);
    EXPECT_FALSE(chat.choices[0].message->content);
    EXPECT_EQ(chat.choices[0].message->toolCalls->at(0).function->name, u"f");
    EXPECT_EQ(chat.choices[0].finishReason, u"tool_calls");
    EXPECT_FALSE(chat.choices[1].message);
    // An empty list of choices is valid here, while a missing one is an error in the test below.
    EXPECT_TRUE(fromJson<OpenAIChatResponse>(
        test::jsonObject(R"({"id": "c", "object": "o", "created": 1, "model": "m", "choices": []})"))
                    .choices.isEmpty());
}

// One bad member deep in a list fails the whole answer, and the error path names the spot, with
// list positions written as "Index 0".
TEST(OpenAIWireRecordsTest, RequiredFieldsAndTypesFailTheWholeAnswer)
{
    // The id "3" in quotes is not converted to a number. A required member that is null gives
    // valueNotFound, while one that is absent gives keyNotFound.
    test::expectDecodingFailures<OpenAIVerboseTranscriptionResponse>({
        {R"({"text": "a", "segments": [{"id": "3", "seek": 0, "start": 0, "end": 1, "text": ""}]})", Kind::typeMismatch,
            "segments.Index 0.id"},
        {R"({"text": "a", "segments": [{"id": 1, "seek": 0, "start": 0, "end": 1, "text": "",
            "words": [{"word": "a", "start": 0, "end": 1}]}]})",
            Kind::keyNotFound, "segments.Index 0.words.Index 0.text"},
        {R"({"text": "a", "duration": "long"})", Kind::typeMismatch, "duration"},
        {R"({"text": null})", Kind::valueNotFound, "text"},
    });
    // The 1.5 is a number, the right JSON type, but not a whole one, so it is dataCorrupted and
    // not typeMismatch. Usage may be absent, yet once present it must be complete.
    test::expectDecodingFailures<OpenAIChatResponse>({
        {R"({"id": "c", "object": "o", "created": 1.5, "model": "m", "choices": []})", Kind::dataCorrupted, "created"},
        {R"({"id": "c", "object": "o", "created": 1, "model": "m", "choices": [],
            "usage": {"prompt_tokens": 1, "completion_tokens": 2}})",
            Kind::keyNotFound, "usage.total_tokens"},
        {R"({"id": "c", "object": "o", "created": 1, "model": "m"})", Kind::keyNotFound, "choices"},
    });
    test::expectDecodingFailures<OpenAIModelsResponse>({
        {R"({"object": "list", "data": [{"id": "m", "object": "model", "created": 1}]})", Kind::keyNotFound,
            "data.Index 0.owned_by"},
    });
}
