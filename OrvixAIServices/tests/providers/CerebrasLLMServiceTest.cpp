/*
 * Tests which JSON schemas the Cerebras client refuses before sending a request, and how it puts
 * its model list together. Small builders make schemas that land just on or just past a limit, and
 * a table runs them through the static check, comparing the refusal text. The fixture tests then
 * put the same check in front of real calls to a loopback server, where the recorded requests show
 * whether anything was sent. The model list test answers two targets, the account's list and the
 * public catalogue, and checks how the two are joined and when the whole listing fails.
 */
#include "providers/CerebrasLLMService.h"

#include "LLMClientTestSupport.h"
#include "OpenAITestSupport.h"
#include "languagemodels/DirectProviderError.h"

using namespace orvix;
using test::LoopbackHttpServer;

namespace {

// The schema goes in as raw text and is not parsed here, so a caller can also pass text that is
// not JSON and see how the check reacts.
ChatCompletionOptions cerebrasSchemaOptions(const QString& schema, bool strict)
{
    return {.model = QStringLiteral("gpt-oss-120b"),
        .outputConstraint = OutputConstraint::jsonSchema({QStringLiteral("s"), schema, strict})};
}

// The check's verdict: empty when the schema passes, else the refusal's text.
QString cerebrasVerdict(const QString& schema, bool strict)
{
    try {
        CerebrasLLMService::validateOutputConstraint(cerebrasSchemaOptions(schema, strict));
        return {};
    } catch (const LLMError& error) {
        // The kind is checked here for each refusal, which lets the table carry only texts. A
        // DecodingError is not caught and would end the calling test, so unparsable text has to be
        // tested without this helper.
        EXPECT_EQ(error.kind, LLMError::Kind::configurationError);
        return error.message.value_or(QString());
    }
}

// An object schema nested `levels` deep (the root is level 1).
QString nestedCerebrasSchema(int levels)
{
    // The string leaf counts as a level of its own, so the loop wraps it levels - 1 times: 3 gives
    // two objects around a string, and 1 gives the bare string, which has no object root.
    QString schema = R"({"type": "string"})";
    for (int level = 1; level < levels; ++level)
        schema = QStringLiteral(R"({"type": "object", "additionalProperties": false, "properties": {"p": %1}})")
                     .arg(schema);
    return schema;
}

// A definition of 49 properties, referenced by each of the root's `references` properties. A definition counts
// once under "$defs" and once per reference, so the totals grow past 500 while the text stays short.
QString cerebrasPropertiesSchema(int references)
{
    // The null type keeps each entry near 20 characters. With 10 references the whole schema stays
    // well below 5000 characters, so in strict mode the property limit is what refuses it and not
    // the length limit.
    QStringList definition;
    for (int i = 0; i < 49; ++i)
        definition << QStringLiteral(R"("p%1":{"type":"null"})").arg(i);
    QStringList properties;
    for (int i = 0; i < references; ++i)
        properties << QStringLiteral(R"("r%1":{"$ref":"#/$defs/D"})").arg(i);
    return QStringLiteral(R"({"type":"object","additionalProperties":false,"properties":{%1},)"
                          R"("$defs":{"D":{"type":"object","additionalProperties":false,"properties":{%2}}}})")
        .arg(properties.join(u','), definition.join(u','));
}

QString cerebrasEnumSchema(int count, int longest)
{
    // Produces exactly count distinct values: one string of longest letters, then the numbers 1 to
    // count - 1. For 501 and 1 that is "x" and 1 to 500, about 2000 characters in all, so the
    // length rule does not answer before the enum rule.
    QStringList values;
    values << QStringLiteral("\"%1\"").arg(QString(longest, u'x'));
    for (int i = 1; i < count; ++i)
        values << QString::number(i);
    return QStringLiteral(R"({"type": "object", "additionalProperties": false, "properties": {"e": {"enum": [%1]}}})")
        .arg(values.join(u','));
}

QString paddedCerebrasSchema(int length)
{
    QString schema = R"({"type": "object", "additionalProperties": false, "description": ""})";
    // Inserting two characters before the end lands between the quotes of the empty description,
    // which keeps the JSON valid. The base is 68 characters long, so 5000 adds 4932 letters. A
    // length below 68 can't be reached, since nothing is cut off.
    schema.insert(schema.size() - 2, QString(length - schema.size(), u'd'));
    return schema;
}

} // namespace

TEST(CerebrasSchemaCheck, EachRuleRefusesWithItsOwnMessage)
{
    // The %1 takes the reference under test. Loop refers to itself, which makes this variant
    // recursive whatever the root points to.
    const QString defs = R"({"type": "object", "additionalProperties": false, "properties": {"a": {"$ref": "%1"}},
        "$defs": {"Person": {"type": "object", "additionalProperties": false,
                             "properties": {"name": {"type": "string"}}},
                  "Loop": {"type": "object", "additionalProperties": false, "properties": {"me": {"$ref": "#/$defs/Loop"}}}}})";
    // Cuts the Loop definition and the comma before it. The search text must match the literal
    // above to the last space and line break; if the two drift apart, nothing is replaced and the
    // rows built on loopFree still contain a recursive definition.
    const QString loopFree = QString(defs).replace(R"(,
                  "Loop": {"type": "object", "additionalProperties": false, "properties": {"me": {"$ref": "#/$defs/Loop"}}})",
        "");
    // Limits are tried on both sides: 5000 characters pass and 5001 fail, 10 levels pass and 11
    // fail. The schema padded to 5002 has its one "object" replaced by "array", which leaves 5001
    // characters and a wrong root type. The length text expected for it shows that length is
    // checked before the root type.
    const struct {
        // The reference rows fix several rules: a pointer may go deeper than a definition's name,
        // two definitions that refer to each other count as recursive, and Loop is refused even
        // when the root refers only to Person, so unused definitions are examined too. The type
        // "tuple" passes beside a $ref, because a type next to a reference is not checked.
        QString schema;
        // Some schemas appear with both values, since the rules on depth, additionalProperties and
        // items: true apply in strict mode only. The root type, reference and type name rules
        // refuse with the flag off as well.
        bool strict;
        // Empty means that the schema must pass.
        QString message;
    } cases[] = {
        {R"({"type": "object", "properties": {"a": {"type": "string"}}})", true,
            "Cerebras strict structured outputs require additionalProperties: false for every object."},
        {R"({"type": "object", "properties": {"a": {"type": "string"}}})", false, ""},
        {R"({"type": "object", "additionalProperties": false, "properties": {"a": {"type": "string"}}})", true, ""},
        {R"({"properties": {}})", false, "Cerebras structured outputs require the root schema type to be \"object\"."},
        {R"({"type": "array"})", true, "Cerebras structured outputs require the root schema type to be \"object\"."},
        {R"([1])", false, "Structured output schema must be a JSON object"},
        {paddedCerebrasSchema(5000), true, ""},
        {paddedCerebrasSchema(5001), true,
            "Cerebras strict structured outputs require schemas no longer than 5000 characters."},
        {QString(paddedCerebrasSchema(5002)).replace("object", "array"), true,
            "Cerebras strict structured outputs require schemas no longer than 5000 characters."},
        {nestedCerebrasSchema(10), true, ""},
        {nestedCerebrasSchema(11), true,
            "Cerebras strict structured outputs support nested schemas up to 10 levels deep."},
        {nestedCerebrasSchema(11), false, ""},
        {R"({"type": "object", "additionalProperties": false, "properties": {"a": {"type": "string", "pattern": "x"}}})",
            true, "Cerebras strict structured outputs do not support string pattern constraints."},
        {R"({"type": "object", "additionalProperties": false, "properties": {"a": {"type": "string", "format": "date"}}})",
            true, "Cerebras strict structured outputs do not support string format constraints."},
        {R"({"type": "object", "additionalProperties": false, "$anchor": "a"})", true,
            "Cerebras strict structured outputs do not support the $anchor keyword."},
        {R"({"type": "object", "additionalProperties": false, "properties": {"a": {"type": "array", "maxItems": 2}}})",
            true, "Cerebras strict structured outputs do not support minItems or maxItems."},
        {QString(loopFree).arg("https://x/#/$defs/Person"), false,
            "Cerebras structured outputs do not support external $ref references."},
        {QString(loopFree).arg("#"), false, "Cerebras structured outputs do not support recursive root references."},
        {QString(loopFree).arg("#/definitions/Person"), false,
            "Cerebras structured outputs only support internal $ref references under #/$defs/."},
        {QString(loopFree).arg("#/$defs/Nobody"), false,
            "Cerebras structured outputs reference an unknown definition at #/$defs/Nobody."},
        {QString(loopFree).arg("#/$defs/Person/properties/name"), true, ""},
        {QString(defs).arg("#/$defs/Person"), false,
            "Cerebras structured outputs do not support recursive schema definitions."},
        {R"({"type": "object", "properties": {"a": {"$ref": "#/$defs/A"}},
            "$defs": {"A": {"$ref": "#/$defs/B"}, "B": {"$ref": "#/$defs/A"}}})",
            false, "Cerebras structured outputs do not support recursive schema definitions."},
        {R"({"type": "object", "properties": {"a": {"$ref": "#/$defs/A", "type": "tuple"}}, "$defs": {"A": {"type": "string"}}})",
            false, ""},
        {R"({"type": "object", "properties": {"a": {"type": "date"}}})", false,
            "Cerebras structured outputs do not support schema type date."},
        {R"({"type": "object", "properties": {"a": {"type": ["date"], "anyOf": [{"type": "date"}]}}})", false,
            "Cerebras structured outputs do not support schema type date."},
        {R"({"type": "object", "additionalProperties": false, "properties": {"a": {"type": "array", "items": true}}})",
            true, "Cerebras strict structured outputs do not support items: true."},
        {R"({"type": "object", "properties": {"a": {"type": "array", "items": true}}})", false, ""},
        {R"({"type": "object", "additionalProperties": false, "properties": {"a": {"type": "array", "items": false}}})",
            true, ""},
        {cerebrasPropertiesSchema(9), true, ""}, // 9 + 10 × 49 = 499
        {cerebrasPropertiesSchema(10), true, // 10 + 11 × 49 = 549
            "Cerebras strict structured outputs support at most 500 object properties across the schema."},
        {cerebrasEnumSchema(501, 1), true,
            "Cerebras strict structured outputs support at most 500 enum values across the schema."},
        // Outside strict mode there is no limit on enum strings (nor on the schema's length).
        {cerebrasEnumSchema(251, 7501), false, ""},
    };
    // The start of the schema is printed on failure because the rows have no names; the cut at 200
    // characters keeps the padded ones readable.
    for (const auto& c : cases)
        EXPECT_EQ(cerebrasVerdict(c.schema, c.strict).toStdString(), c.message.toStdString())
            << c.schema.left(200).toStdString();
    // Text that does not parse raises DecodingError, while valid JSON that is not an object, such
    // as [1] in the table, is a configuration error.
    EXPECT_THROW(CerebrasLLMService::validateOutputConstraint(cerebrasSchemaOptions("not json", true)), DecodingError);
}

class CerebrasServiceFixture : public test::OpenAIServiceFixture {
protected:
    // Points the client at the loopback server, so that its requests can be answered and counted
    // by the test.
    CerebrasLLMService cerebras()
    {
        return CerebrasLLMService(keys, session, server.url().toString(), configuration());
    }
};

TEST_F(CerebrasServiceFixture, ARefusedSchemaSendsNothingAndAGoodOneIsSentAsGiven)
{
    CerebrasLLMService service = cerebras();
    // A good answer is in place before the refused calls, so their failures come from the schema
    // and not from the server.
    answer({.status = 200, .body = R"({"id": "c1", "object": "chat.completion", "created": 1, "model": "x",
            "choices": [{"index": 0, "message": {"role": "assistant", "content": "{\"a\": 1}"}}]})"});
    const QList<DirectChatMessage> messages{{ChatRole::user, QStringLiteral("Hi")}};
    const auto refused = cerebrasSchemaOptions(R"({"type": "object"})", true);
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatCompletion(messages, refused))).kind,
        LLMError::Kind::configurationError);
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatStructuredCompletion(messages, refused))).kind,
        LLMError::Kind::configurationError);
    // The streaming call itself returns normally. The refusal arrives while reading, as the
    // stream's error after zero deltas.
    auto stream = service.chatCompletionStream(messages, refused);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_TRUE(read.deltas.isEmpty());
    EXPECT_EQ(test::llmErrorAs<LLMError>(read.error).message,
        "Cerebras strict structured outputs require additionalProperties: false for every object.");
    // Three refused calls and no request: the check runs before the network is used on each of
    // these paths.
    EXPECT_TRUE(server.requests().isEmpty());

    const QString schema
        = R"({"type": "object", "additionalProperties": false, "properties": {"a": {"type": "integer"}}})";
    const StructuredChatCompletionResult result
        = test::awaitWithin(service.chatStructuredCompletion(messages, cerebrasSchemaOptions(schema, true)));
    EXPECT_EQ(result.rawJSON, R"({"a": 1})");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().last().target, "/v1/chat/completions");
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer csk-test");
    const QJsonObject sent = test::jsonOf(server.requests().last().body).toObject();
    // Both sides are parsed JSON, so spacing and key order do not matter, but the schema must be
    // sent as an object and not as a string.
    EXPECT_EQ(sent["response_format"].toObject()["json_schema"].toObject()["schema"], test::jsonOf(schema.toUtf8()));
}

TEST_F(CerebrasServiceFixture, TheAccountsModelsAreDescribedFromThePublicCatalogue)
{
    // The two entries differ where a rule decides: a context of 128000 against 127999, and prices
    // written as "0.6", "$1" and " 1".
    const QByteArray catalogue = R"({"data": [
        {"id": "llama-4", "name": "Llama 4 Scout", "pricing": {"prompt": "0.6", "completion": "$1"},
         "capabilities": {"streaming": true, "function_calling": false, "structured_outputs": true, "vision": false,
                          "json_mode": false, "response_format": true},
         "limits": {"max_context_length": 128000, "max_completion_tokens": 8192}},
        {"id": "small", "name": "Small", "pricing": {"prompt": " 1", "completion": "2"},
         "capabilities": {"streaming": false, "function_calling": true, "structured_outputs": false, "vision": true,
                          "json_mode": false, "response_format": false},
         "limits": {"max_context_length": 127999, "max_completion_tokens": 1}}]})";
    QByteArray publicAnswer = catalogue;
    // The answer is captured by reference, so assigning publicAnswer later changes the reply
    // without a new handler.
    server.setHandler([&publicAnswer](const LoopbackHttpServer::Request& request) {
        if (request.target == "/v1/models")
            return LoopbackHttpServer::Response{200, R"({"object": "list", "data": [
                {"id": "llama-4", "object": "model", "created": 1, "owned_by": "c"},
                {"id": "small", "object": "model", "created": 1, "owned_by": "c"},
                {"id": "whisper-x", "object": "model", "created": 1, "owned_by": "c"},
                {"id": "Whisper-y", "object": "model", "created": 1, "owned_by": "c"},
                {"id": "QWEN-3-235B-A22B-INSTRUCT-2507", "object": "model", "created": 1, "owned_by": "c"},
                {"id": "unlisted-model", "object": "model", "created": 1, "owned_by": "c"}]})"};
        return LoopbackHttpServer::Response{200, publicAnswer};
    });
    CerebrasLLMService service = cerebras();
    const QList<DirectLLMModel> models = test::awaitWithin(service.listLLMModels());
    QStringList ids;
    for (const auto& model : models)
        ids << model.id;
    // Three rules show in this list. The prefix "whisper" is matched with case, so Whisper-y stays
    // and whisper-x goes; the excluded QWEN id is matched without case; and the order is by
    // character code, which puts the capital W before "llama-4".
    EXPECT_EQ(ids, QStringList({"Whisper-y", "llama-4", "small", "unlisted-model"}));
    // The indexes below follow that sorted list: 1 is llama-4, 2 is small and 3 is unlisted-model.
    const DirectLLMModel& llama = models[1];
    EXPECT_EQ(llama.displayName, "Llama 4 Scout");
    EXPECT_EQ(llama.contextWindow, 128000);
    EXPECT_EQ(llama.maxOutputTokens, 8192);
    EXPECT_EQ(llama.inputCostPer1K, 0.6);
    // A price that is not a bare number gives no cost at all, neither zero nor a cleaned-up value.
    // The "$" causes it here and the leading space of " 1" does the same for the small model.
    EXPECT_EQ(llama.outputCostPer1K, std::nullopt);
    ASSERT_TRUE(llama.featureSupport);
    // JSON counts as supported although json_mode is false, because the entry also has
    // structured_outputs and response_format set.
    EXPECT_TRUE(llama.featureSupport->supports(LLMFeatureKey::json));
    // 128000 itself already counts as long context; the small model, one token below, does not.
    EXPECT_TRUE(llama.featureSupport->supports(LLMFeatureKey::longContext));
    EXPECT_FALSE(llama.featureSupport->supports(LLMFeatureKey::functions));
    EXPECT_EQ(models[2].inputCostPer1K, std::nullopt);
    EXPECT_FALSE(models[2].featureSupport->supports(LLMFeatureKey::longContext));
    EXPECT_TRUE(models[2].featureSupport->supports(LLMFeatureKey::multimodal));
    // A model that the catalogue lacks is kept. Its name is derived from the id, and its features
    // are unset, which means unknown and not unsupported.
    EXPECT_EQ(models[3].displayName, OpenAIService::displayName("unlisted-model"));
    EXPECT_EQ(models[3].featureSupport, std::nullopt);
    const auto& publicRequest = server.requests().last();
    EXPECT_EQ(publicRequest.target, "/public/v1/models");
    EXPECT_EQ(publicRequest.headers.value("authorization"), "Bearer csk-test");

    // Only the llama-4 entry matches this text, since the other has response_format false. One
    // missing capability key must fail the whole listing, not read as false or drop the model.
    publicAnswer
        = QByteArray(catalogue).replace(R"("json_mode": false, "response_format": true)", R"("response_format": true)");
    EXPECT_EQ(
        test::llmErrorAs<DecodingError>(failureOf(service.listLLMModels())).kind, DecodingError::Kind::keyNotFound);
    publicAnswer = "{}";
    // The account has no models now, yet the catalogue is still requested, and its 503 fails the
    // listing with the reply's status and body.
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        if (request.target == "/v1/models")
            return LoopbackHttpServer::Response{200, R"({"object": "list", "data": []})"};
        return LoopbackHttpServer::Response{503, "down"};
    });
    const auto failed = test::llmErrorAs<DirectProviderError>(failureOf(service.listLLMModels()));
    EXPECT_EQ(failed.statusCode, 503);
    EXPECT_EQ(failed.message, "down");
}
