/*
 * Checks how a response format and its optional JSON schema travel between typed records and JSON.
 * Encoded records are compared with literal JSON and read back, broken input must report a given
 * error kind and path, and the schema record is tested for equality and hash. An optional member
 * left unset produces no key, which is why absent and false are kept apart throughout.
 */
#include "CodingTestSupport.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsResponseFormat.h"

#include <gtest/gtest.h>

using namespace orvix;
using ResponseFormat = GithubComAudioTranscriptionBackendInternalModelsResponseFormat;
using ResponseFormatSchema = GithubComAudioTranscriptionBackendInternalModelsResponseFormatSchema;

using test::jsonObject;
using Kind = DecodingError::Kind;

TEST(ResponseFormat, EncodesOnlyWhatIsPresent)
{
    struct Case {
        ResponseFormat format;
        const char* json;
    };
    const QJsonObject schema = jsonObject(R"({"type":"object","additionalProperties":false,
        "properties":{"n":{"type":"integer","minimum":1}}})");
    // C++ wants designators in declaration order, so jsonSchema comes before type here. The last
    // two rows differ in strict: set to false it is written, unset it leaves no key. An empty
    // schema object is still written, as {}.
    const Case cases[] = {
        {{.type = "json_object"}, R"({"type":"json_object"})"},
        {{.jsonSchema = ResponseFormatSchema{.name = "answer", .schema = schema, .strict = false},
             .type = "json_schema"},
            R"({"type":"json_schema","json_schema":{"name":"answer","strict":false,"schema":{"type":"object",
            "additionalProperties":false,"properties":{"n":{"type":"integer","minimum":1}}}}})"},
        {{.jsonSchema = ResponseFormatSchema{.name = "answer", .schema = {}}, .type = "json_schema"},
            R"({"type":"json_schema","json_schema":{"name":"answer","schema":{}}})"},
    };
    for (const Case& c : cases) {
        const QJsonObject json = toJson(c.format).toObject();
        EXPECT_EQ(json, jsonObject(c.json)) << c.json;
        EXPECT_EQ(fromJson<ResponseFormat>(json), c.format) << c.json;
    }
    // The schema keeps its JSON kinds: false stays a boolean and 1 an integer.
    const QJsonObject n = toJson(cases[1].format)["json_schema"]["schema"]["properties"]["n"].toObject();
    EXPECT_TRUE(toJson(cases[1].format)["json_schema"]["schema"]["additionalProperties"].isBool());
    // QJsonObject holds its keys sorted, so minimum comes out before type although the input lists
    // type first.
    EXPECT_EQ(QJsonDocument(n).toJson(QJsonDocument::Compact), R"({"minimum":1,"type":"integer"})");
}

TEST(ResponseFormat, DecodingRequiresTypeAndTheSchemaItsNameAndDocument)
{
    // Each row gives the input, the error kind and the dotted path to the failing key. A missing
    // key and a null one are told apart: {} gives keyNotFound for type, {"type":null} gives
    // valueNotFound.
    test::expectDecodingFailures<ResponseFormat>({
        {R"({})", Kind::keyNotFound, "type"},
        {R"({"type":null})", Kind::valueNotFound, "type"},
        {R"({"type":"json_schema","json_schema":{"schema":{}}})", Kind::keyNotFound, "json_schema.name"},
        {R"({"type":"json_schema","json_schema":{"name":"a"}})", Kind::keyNotFound, "json_schema.schema"},
        {R"({"type":"json_schema","json_schema":{"name":"a","schema":[1,2]}})", Kind::typeMismatch,
            "json_schema.schema"},
        {R"({"type":"json_schema","json_schema":{"name":"a","schema":{},"strict":"true"}})", Kind::typeMismatch,
            "json_schema.strict"},
    });
    // A null schema record is absent; unknown keys are ignored and not written back.
    const auto format = fromJson<ResponseFormat>(jsonObject(R"({"type":"json_object","json_schema":null,"extra":1})"));
    EXPECT_EQ(format, ResponseFormat{.type = "json_object"});
    EXPECT_EQ(toJson(format).toObject(), jsonObject(R"({"type":"json_object"})"));
}

TEST(ResponseFormat, SchemasCompareAndHashByContentNotMemberOrder)
{
    const auto a = fromJson<ResponseFormatSchema>(jsonObject(R"({"name":"s","schema":{"a":1,"b":[true,null]}})"));
    const auto b = fromJson<ResponseFormatSchema>(jsonObject(R"({"schema":{"b":[true,null],"a":1},"name":"s"})"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    ResponseFormatSchema strictFalse = a;
    strictFalse.strict = false;
    EXPECT_NE(strictFalse, a); // absent differs from false
    EXPECT_NE(qHash(strictFalse), qHash(a));
    ResponseFormatSchema reordered = a;
    // Both arrays hold the same two elements, [true,null] against [null,true], so only their order
    // can make the records unequal.
    reordered.schema["b"] = QJsonArray{QJsonValue::Null, true};
    EXPECT_NE(reordered, a); // list order counts
}
