/*
 * Runs the Groq transcription and chat wrappers against a loopback HTTP server and checks both
 * what they return and what they send. A test sets the reply with answer(), awaits a call, then
 * reads the request the server recorded. One reply can serve several requests, so it is set before
 * the first call that needs it. Recorded requests pile up within a test, so last() has to be read
 * before the next call. A call the wrapper itself refuses shows as an error with no new request.
 */
#include "providers/GroqServices.h"

#include "OpenAITestSupport.h"

#include "CodingTestSupport.h"

#include <QJsonDocument>

using namespace orvix;
using test::LoopbackHttpServer;
using test::openAIErrorOf;

class GroqServicesFixture : public test::OpenAIServiceFixture {
protected:
    // The version path belongs to the base and the wrappers add only the endpoint, so a chat
    // request reaches the server as /openai/v1/chat/completions.
    QString groqBase() const { return server.url().toString() + QStringLiteral("/openai/v1"); }
};

namespace {

// The message content is itself an empty JSON object, so the same reply suits a plain chat and a
// structured completion.
const char* const groqChatAnswer = R"({"id": "g1", "object": "chat.completion", "created": 1, "model": "x",
    "choices": [{"index": 0, "message": {"role": "assistant", "content": "{}"}}]})";

} // namespace

TEST_F(GroqServicesFixture, BothWrappersTalkToGroqsOpenAIBaseWithTheGroqKey)
{
    GroqTranscriptionService transcription(keys, session, groqBase(), configuration());
    answer({.status = 200, .body = R"({"text": "Hallo"})"});
    const DirectTranscriptionResult result = test::awaitWithin(
        transcription.transcribe(test::generatedWav(160), {.model = QStringLiteral("whisper-large-v3")}));
    EXPECT_EQ(result.metadata, test::jsonObject(R"({"model": "whisper-large-v3", "provider": "groq"})"));
    EXPECT_EQ(server.requests().last().target, "/openai/v1/audio/transcriptions");
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer gsk-test");

    GroqLLMService llm(keys, session, groqBase(), configuration());
    answer({.status = 200, .body = groqChatAnswer});
    const ChatCompletionResult chat = test::awaitWithin(
        llm.chatCompletion({{ChatRole::user, QStringLiteral("Hi")}}, {.model = QStringLiteral("llama-3.3-70b")}));
    // The reply names a model, yet the provider alone is expected here, unlike in the
    // transcription's metadata. The objects are compared whole, so an extra key fails too.
    EXPECT_EQ(chat.metadata, test::jsonObject(R"({"provider": "groq"})"));
    EXPECT_EQ(server.requests().last().target, "/openai/v1/chat/completions");

    // Serves both checks below. A 401 must come back as false, not as an exception; the target
    // read afterwards is that of the later check, the transcription's.
    answer({.status = 401, .body = "{}"});
    EXPECT_FALSE(test::awaitWithin(llm.validateConfiguration()));
    EXPECT_FALSE(test::awaitWithin(transcription.validateAPIKey()));
    EXPECT_EQ(server.requests().last().target, "/openai/v1/models");
}

TEST_F(GroqServicesFixture, StructuredOutputIsOfferedOnlyForTheAllowedModels)
{
    GroqLLMService groq(keys, session, groqBase(), configuration());
    answer({.status = 200, .body = groqChatAnswer});
    const auto schema = [](bool strict) {
        return OutputConstraint::jsonSchema(
            StructuredOutputSpec{QStringLiteral("s"), QStringLiteral(R"({"type":"object"})"), strict});
    };
    // The requested name comes last in both messages, spelled as the caller gave it.
    const QString strictText = GroqLLMService::unsupportedStructuredModelMessage(QStringLiteral("X"), true);
    const QString looseText = GroqLLMService::unsupportedStructuredModelMessage(QStringLiteral("X"), false);
    EXPECT_TRUE(strictText.startsWith(u"Groq strict structured outputs are only supported for openai/gpt-oss-20b "
                                      u"and openai/gpt-oss-120b. Requested model: "));
    EXPECT_TRUE(looseText.endsWith(u"meta-llama/llama-4-scout-17b-16e-instruct. Requested model: X"));

    // No failure means the request must be sent; an empty text leaves the message unchecked. The
    // safeguard model is refused with a strict schema and accepted with a loose one. A plain JSON
    // object is not tied to the model list. The streamed case also has a text constraint, but
    // streaming is what gets reported.
    const struct {
        const char* name;
        ChatCompletionOptions options;
        std::optional<LLMError::Kind> failure;
        const char* text = "";
    } cases[] = {
        {"strict, safeguard", {.model = "openai/gpt-oss-safeguard-20b", .outputConstraint = schema(true)},
            LLMError::Kind::configurationError,
            "Groq strict structured outputs are only supported for openai/gpt-oss-20b and openai/gpt-oss-120b. "
            "Requested model: openai/gpt-oss-safeguard-20b"},
        {"loose, safeguard", {.model = "openai/gpt-oss-safeguard-20b", .outputConstraint = schema(false)}, {}},
        {"strict, capitals", {.model = "OpenAI/GPT-OSS-20B", .outputConstraint = schema(true)}, {}},
        {"schema, other model", {.model = "some-other-model", .outputConstraint = schema(false)},
            LLMError::Kind::configurationError},
        {"json object, other model", {.model = "some-other-model", .outputConstraint = OutputConstraint::jsonObject()},
            {}},
        {"json format, other model", {.model = "some-other-model", .responseFormat = ResponseFormat::json}, {}},
        {"no constraint", {.model = "openai/gpt-oss-20b"}, LLMError::Kind::configurationError,
            "Structured completion requires an output constraint"},
        {"streamed", {.model = "openai/gpt-oss-20b", .stream = true, .outputConstraint = OutputConstraint::text()},
            LLMError::Kind::unsupportedFeature},
        {"text", {.model = "openai/gpt-oss-20b", .outputConstraint = OutputConstraint::text()},
            LLMError::Kind::configurationError, "Structured completion requires a JSON output constraint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases leave their requests on the server, so each case is measured from here:
        // one more when accepted, none when refused.
        const qsizetype sent = server.requests().size();
        auto task = groq.chatStructuredCompletion({{ChatRole::user, QStringLiteral("Hi")}}, c.options);
        if (!c.failure) {
            test::awaitWithin(std::move(task));
            // Has to stop the test on a mismatch: last() below would otherwise read an older
            // case's request, or an empty list.
            ASSERT_EQ(server.requests().size(), sent + 1);
            // The name is matched without regard to case but sent unchanged: OpenAI/GPT-OSS-20B
            // keeps its capitals.
            EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object().value("model").toString(),
                c.options.model);
            continue;
        }
        const auto error = openAIErrorOf<LLMError>(failureOf(std::move(task)));
        EXPECT_EQ(error.kind, *c.failure);
        if (*c.text) {
            EXPECT_EQ(error.message, QString::fromUtf8(c.text));
        }
        if (error.kind == LLMError::Kind::unsupportedFeature) {
            EXPECT_EQ(error.feature, LLMFeatureKey::structuredOutputs);
        }
        // The refusal comes before anything is sent.
        EXPECT_EQ(server.requests().size(), sent);
    }
}

TEST_F(GroqServicesFixture, StreamingUnderAnOutputConstraintFailsAtOnce)
{
    GroqLLMService groq(keys, session, groqBase(), configuration());
    // A working stream is ready before the refused call, so the empty request list below shows a
    // refusal and not a server without a reply. The second call then reads this same stream: one
    // delta, then the end mark.
    answer({.body = "data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}\n\ndata: [DONE]\n\n"});
    // The JSON response format alone counts as a constraint here, and the error arrives through
    // the stream.
    const test::CollectedChatStream refused
        = test::awaitWithin(test::collectChatStream(groq.chatCompletionStream({{ChatRole::user, QStringLiteral("Hi")}},
            {.model = "openai/gpt-oss-20b", .responseFormat = ResponseFormat::json})));
    const auto error = openAIErrorOf<LLMError>(refused.error);
    EXPECT_EQ(error.kind, LLMError::Kind::unsupportedFeature);
    EXPECT_EQ(error.feature, LLMFeatureKey::structuredOutputs);
    EXPECT_TRUE(server.requests().isEmpty());

    // The same model streams once the format is left out, so the refusal was not about the model.
    const test::CollectedChatStream streamed = test::awaitWithin(test::collectChatStream(
        groq.chatCompletionStream({{ChatRole::user, QStringLiteral("Hi")}}, {.model = "openai/gpt-oss-20b"})));
    EXPECT_EQ(streamed.contents(), QStringList{"hi"});
    EXPECT_EQ(server.requests().last().target, "/openai/v1/chat/completions");
}
