/*
 * Pins three rules for preparing a chat request (which context text is sent, which provider name
 * and which model name the backend gets) and the parsing of text into a structured output schema.
 * The request rules are plain functions run over tables of input and expected result, so a new
 * case is one more row. The schema tests separate text that is not JSON from JSON that is not an
 * object, because the parser reports the two with different exception types.
 */
#include "UnifiedChatCompletionRules.h"
#include "StructuredOutputSchema.h"

#include "Coding.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(UnifiedChatCompletionRules, ContextTextsAreTrimmedAndBlankOnesLeftOut)
{
    const struct {
        std::optional<QString> text;
        // No value means the text is left out, so blank context does not go out as an empty
        // string. Blank includes Unicode spaces such as U+00A0 and U+2003, while line breaks
        // inside the text stay.
        std::optional<QString> sent;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \n\t \r\n ", std::nullopt},
        {QString::fromUtf16(u"\u00a0\u2003\n"), std::nullopt},
        {"  \n word \n", "word"},
        {"two words", "two words"},
        {"\n  keeps\ninner\n\nbreaks  ", "keeps\ninner\n\nbreaks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unifiedRequestContextText(c.text), c.sent) << c.text.value_or("(none)").toStdString();
}

TEST(UnifiedChatCompletionRules, ProviderAndModelForTheBackend)
{
    // The provider id must match "cerebras" exactly: "Cerebras" falls through to OpenRouter, which
    // also takes every other id here and keeps the model id whole. The model prefix is matched
    // without regard to case, and is removed only with its slash and only for Cerebras:
    // "CEREBRAS/gpt-oss-120b" gives "gpt-oss-120b", while "cerebras" alone stays.
    const struct {
        const char* providerId;
        const char* modelId;
        const char* provider;
        const char* model;
    } cases[] = {
        {"cerebras", "cerebras/gpt-oss-120b", "Cerebras", "gpt-oss-120b"},
        {"cerebras", "CEREBRAS/gpt-oss-120b", "Cerebras", "gpt-oss-120b"},
        {"cerebras", "Cerebras/Llama-3.3-70B", "Cerebras", "Llama-3.3-70B"},
        {"cerebras", "llama-3.3-70b", "Cerebras", "llama-3.3-70b"},
        {"cerebras", "cerebras/", "Cerebras", ""},
        {"cerebras", "cerebras", "Cerebras", "cerebras"},
        {"cerebras", "xcerebras/m", "Cerebras", "xcerebras/m"},
        {"openrouter", "cerebras/gpt-oss-120b", "OpenRouter", "cerebras/gpt-oss-120b"},
        {"Cerebras", "cerebras/gpt-oss-120b", "OpenRouter", "cerebras/gpt-oss-120b"},
        {"anthropic", "anthropic/claude-sonnet-4.5", "OpenRouter", "anthropic/claude-sonnet-4.5"},
        {"", "m", "OpenRouter", "m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.providerId) + " " + c.modelId);
        EXPECT_EQ(unifiedRequestProvider(c.providerId), c.provider);
        EXPECT_EQ(unifiedRequestModel(c.providerId, c.modelId), c.model);
    }
}

TEST(StructuredOutputSchema, KeepsEveryJsonKindThroughEveryLevel)
{
    const QJsonObject schema = parseStructuredOutputSchema(R"({"type":"object","additionalProperties":false,
        "properties":{"n":{"type":"integer","minimum":1,"maximum":2.5,"default":null,"enum":[1,true,"x",{}]}}})");
    // Checks the type and not just the value: false must not come back as the number 0.
    EXPECT_TRUE(schema["additionalProperties"].isBool());
    const QJsonObject n = schema["properties"]["n"].toObject();
    // The keys come out alphabetically because QJsonObject keeps them sorted. A null default stays
    // a member, and 1, true and "x" keep their separate kinds inside the list.
    EXPECT_EQ(
        serializeJson(n), R"({"default":null,"enum":[1,true,"x",{}],"maximum":2.5,"minimum":1,"type":"integer"})");
    EXPECT_EQ(parseStructuredOutputSchema("{}"), QJsonObject());
}

TEST(StructuredOutputSchema, OnlyAnObjectIsASchema)
{
    for (const char* text : {"[1, 2]", "\"object\"", "42", "true", "null"}) {
        // Caught by hand because the message is compared too. An exception of another type escapes
        // the handler and fails the test.
        try {
            parseStructuredOutputSchema(text);
            ADD_FAILURE() << "parsed " << text;
        } catch (const StructuredOutputSchemaError& error) {
            EXPECT_EQ(error.errorDescription(), "Structured output schema must be a JSON object") << text;
        }
    }
    // None of these is JSON, so the decoder fails before the object check. Single quotes and a
    // trailing comma are refused as well.
    for (const char* text : {"", "{", "{'type': 'object'}", "{\"a\":1,}", "not json"})
        EXPECT_THROW(parseStructuredOutputSchema(text), DecodingError) << text;
}
