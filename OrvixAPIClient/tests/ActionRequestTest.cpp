/*
 * Pins how an action request is written to JSON and read back: which keys it has and in what
 * order, which may be absent, and how errors inside the nested response format are reported. One
 * fully filled request serves the write and round-trip checks, while short JSON texts cover the
 * failures. The model and the prompt are required; the other fields count as absent when missing
 * or null.
 */
#include "ActionRequest.h"
#include "CodingTestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using test::jsonObject;
using Kind = DecodingError::Kind;

namespace {

// Sets all eleven fields, so the size check below notices one that is not written. A new field has
// to be added here, to the key list and to that count.
ActionRequest fullActionRequest()
{
    return ActionRequest{
        .model = "gpt-4o-mini",
        .prompt = "Fix the grammar",
        .toolId = "7D3C1C0E-1111-4A4A-8B8B-000000000001",
        .toolKind = "rewrite",
        .responseFormat = GithubComAudioTranscriptionBackendInternalModelsResponseFormat{.jsonSchema
            = GithubComAudioTranscriptionBackendInternalModelsResponseFormatSchema{.name = "fix",
                .schema = jsonObject(R"({"type":"object"})"),
                .strict = true},
            .type = "json_schema"},
        .selectedText = "",
        .focusedInputAreaText = "Dear Sam,",
        .applicationName = "Mail",
        .precedingText = "Dear",
        .followingText = "Sam,",
        .clipboardText = "clip",
    };
}

} // namespace

TEST(ActionRequest, KeysInTableOrder)
{
    QStringList keys;
    // std::apply hands over the field table as separate arguments, and the comma fold appends
    // their keys from left to right, which keeps the table's order.
    std::apply(
        [&](const auto&... f) { (keys.append(QString::fromLatin1(f.key)), ...); }, ActionRequest::codingFields());
    EXPECT_EQ(keys,
        (QStringList{"model", "prompt", "tool_id", "tool_kind", "response_format", "selected_text",
            "focused_input_area_text", "application_name", "preceding_text", "following_text", "clipboard_text"}));
}

TEST(ActionRequest, EncodesOnlyPresentFieldsAndRoundTrips)
{
    EXPECT_EQ(
        toJson(ActionRequest{.model = "m", .prompt = "p"}).toObject(), jsonObject(R"({"model":"m","prompt":"p"})"));

    const ActionRequest full = fullActionRequest();
    const QJsonObject json = toJson(full).toObject();
    EXPECT_EQ(json.size(), 11);
    EXPECT_EQ(json["selected_text"], QJsonValue("")); // empty text is a value, not absence
    // The embedded format is written by its own rules.
    EXPECT_EQ(json["response_format"].toObject(), toJson(*full.responseFormat).toObject());
    EXPECT_EQ(json["response_format"]["json_schema"]["strict"], QJsonValue(true));
    // Equality covers the nested format and its schema as well, so a loss at any depth shows.
    EXPECT_EQ(fromJson<ActionRequest>(json), full);

    // A list of them, as the upload's "actions" field carries it.
    const QList<ActionRequest> list{full, ActionRequest{.model = "m", .prompt = "p"}};
    EXPECT_EQ(decodeJson<QList<ActionRequest>>(encodeJson(list)), list);
}

TEST(ActionRequest, DecodingNeedsModelAndPromptAndIgnoresTheRest)
{
    test::expectDecodingFailures<ActionRequest>({
        {R"({"model":"m"})", Kind::keyNotFound, "prompt"},
        {R"({"prompt":"p"})", Kind::keyNotFound, "model"},
        {R"({"model":"m","prompt":null})", Kind::valueNotFound, "prompt"},
        {R"({"model":"m","prompt":"p","tool_id":5})", Kind::typeMismatch, "tool_id"},
        // A present format must be a valid one; it fails the whole request.
        {R"({"model":"m","prompt":"p","response_format":{}})", Kind::keyNotFound, "response_format.type"},
    });

    // Null optionals read as absent, and toolId and Tool_Kind are ignored because keys must match
    // exactly.
    const auto request = fromJson<ActionRequest>(jsonObject(
        R"({"model":"m","prompt":"p","tool_id":null,"toolId":"camel","Tool_Kind":"x","response_format":null,"extra":[1]})"));
    EXPECT_EQ(request, (ActionRequest{.model = "m", .prompt = "p"}));
    // Ignored keys and nulls are not remembered, so writing the request again gives just the two
    // required keys.
    EXPECT_EQ(toJson(request).toObject(), jsonObject(R"({"model":"m","prompt":"p"})"));
}
