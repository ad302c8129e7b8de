/*
 * Checks the live assistant's language models end to end: a question goes through the router and
 * the OpenAI service as real HTTP to a loopback server, and the answer comes back either as a
 * stream or whole. Each fixture test sets the keys, the server's handler or the catalogue it
 * needs, then calls the models and looks at both the result and the requests the server recorded.
 * The last test needs no server: it starts the application on fake platform services and checks
 * that the preview window is wired to the application's own models.
 */
#include "recorder/RoutedLiveAssistantLanguageModels.h"

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "recorder/DictationPreviewWindowModel.h"
#include "routing/LLMRoutingService.h"
#include "shell/OrvixApp.h"
#include "tests/DirectOpenAIRouting.h"
#include "tests/FakeProviderKeys.h"
#include "tools/ToolDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackHttpServer;

namespace {

const ModelConfig assistantDirectGPT("gpt-5", "openai", ModelAccessType::direct);

// Builds a server-sent event body with one chunk per piece and the closing [DONE] marker. Two
// pieces give two data events, each ended by a blank line, and the reader has to join their
// contents itself.
QByteArray assistantStreamedAnswer(const QStringList& pieces)
{
    QByteArray body;
    for (const QString& piece : pieces) {
        const QJsonObject chunk{{"id", "c"}, {"object", "chat.completion.chunk"}, {"created", 1}, {"model", "gpt-5"},
            {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", piece}}}}}}};
        body += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
    }
    return body + "data: [DONE]\n\n";
}

// The non-streaming counterpart: one JSON object with the text under message rather than delta.
QByteArray assistantWholeAnswer(const QString& content)
{
    const QJsonObject answer{{"id", "x"}, {"object", "chat.completion"}, {"created", 1}, {"model", "gpt-5"},
        {"choices",
            QJsonArray{QJsonObject{{"index", 0}, {"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
                {"finish_reason", "stop"}}}}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The provider must be a raw value AIProvider knows, because the lookup's result is dereferenced
// directly. The id doubles as the display name.
AIModel assistantCatalogueModel(const QString& id, const QString& provider, ModelAccessType access)
{
    return LLMModel{.id = id, .displayName = id, .provider = *AIProvider::fromRawValue(provider), .accessType = access};
}

} // namespace

// The router with OpenAI reached directly on a loopback server, and the assistant's models over it.
class RoutedLiveAssistantFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filter rules apply to the whole process, so TearDown replaces them before the next test
        // runs.
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.LLMRoutingService=false\n"
                                                        "com.brentavox.orvix.DirectLLMService=false\n"
                                                        "com.brentavox.orvix.OpenAIService=false"));
        keys.keys.insert(AIProvider::Configurable::openai, QStringLiteral("sk-test"));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    std::shared_ptr<ToolDefinition> tool() const
    {
        // The model config names gpt-5 with direct access, so the route depends on the OpenAI key
        // the fixture holds.
        return ToolDefinition::make({.name = "Live Conversation Assistant",
            .prompt = "Answer from the transcript.",
            .modelConfig = assistantDirectGPT});
    }
    // What the stream gave until it ended, and the error it ended with.
    std::pair<QString, std::exception_ptr> readAll(AsyncStream<ChatCompletionStreamDelta> stream)
    {
        // Declared outside the try so that text received before a failure is still returned with
        // the error.
        QString text;
        try {
            // An empty optional marks the normal end of the stream; a failure arrives as an
            // exception from the await.
            while (std::optional<ChatCompletionStreamDelta> delta = test::awaitWithin(stream.next()))
                text += delta->content;
        } catch (...) {
            return {text, std::current_exception()};
        }
        return {text, nullptr};
    }

    // Members are built in this order, and the later ones use the earlier: the service needs the
    // server's address, the routing needs the keys and the service, and the models need the
    // router.
    QNetworkAccessManager session;
    LoopbackHttpServer server;
    test::FakeProviderKeys keys;
    OpenAIService openai{
        server.url().toString() + QStringLiteral("/v1"), AIProvider::Configurable::openai, keys, session};
    test::DirectOpenAIRouting routing{keys, openai, session};
    QList<AIModel> catalogue;
    // The catalogue is read through the lambda at the time of the call, so a test can fill it
    // after the fixture is built.
    RoutedLiveAssistantLanguageModels models{routing.router, [this] { return catalogue; }};
};

TEST_F(RoutedLiveAssistantFixture, QuestionsStreamOrAnswerWholeFromTheRoutedProvider)
{
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        // The request's own stream flag picks the reply. The two replies differ in wording, so the
        // text received shows which way the question was sent.
        const bool streaming = QJsonDocument::fromJson(request.body).object()["stream"].toBool();
        return LoopbackHttpServer::Response{200,
            streaming ? assistantStreamedAnswer({"They agreed ", "on Friday."}) : assistantWholeAnswer("On Friday.")};
    });

    const auto [streamed, error] = readAll(models.processTextStream("When is the launch?", tool()));
    EXPECT_FALSE(error);
    EXPECT_EQ(streamed, "They agreed on Friday.");
    // Stops the test here if nothing arrived, since last() needs a non-empty list.
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(server.requests().last().target, "/v1/chat/completions");
    EXPECT_EQ(sent["model"].toString(), "gpt-5");
    // The tool's prompt and the question go out together.
    const QString prompt = QJsonDocument(sent["messages"].toArray()).toJson();
    EXPECT_TRUE(prompt.contains("Answer from the transcript.")) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains("When is the launch?")) << prompt.toStdString();

    EXPECT_EQ(test::awaitWithin(models.processText("When is the launch?", tool())), "On Friday.");
    // The second request must have the flag false or absent; toBool gives false for both.
    EXPECT_FALSE(QJsonDocument::fromJson(server.requests().last().body).object()["stream"].toBool());
}

TEST_F(RoutedLiveAssistantFixture, ARouteThatFailsEndsTheStreamWithItsError)
{
    // Without a key the router refuses before any request; the provider's refusal ends a started stream.
    keys.keys.clear();
    const auto [none, refused] = readAll(models.processTextStream("hi", tool()));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    // With the key back, the router lets the request through and the failure now comes from the
    // server's 500.
    keys.keys.insert(AIProvider::Configurable::openai, QStringLiteral("sk-test"));
    server.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{500, R"({"error": {"message": "overloaded"}})"};
    });
    const auto [nothing, failed] = readAll(models.processTextStream("hi", tool()));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(nothing.isEmpty());
    // Without a stream to carry the error, the whole answer reports it by throwing from the await.
    EXPECT_THROW(test::awaitWithin(models.processText("hi", tool())), std::exception);
}

TEST_F(RoutedLiveAssistantFixture, TheLanguageModelsComeInTheOrderTheyAreReached)
{
    // Listed out of order on purpose: the direct model sits between the two server-mediated ones,
    // and server-b comes before server-a. The result must put gpt-5 first, then server-a, then
    // server-b.
    catalogue = {assistantCatalogueModel("server-b", "openrouter", ModelAccessType::serverMediated),
        assistantCatalogueModel("gpt-5", "openai", ModelAccessType::direct),
        assistantCatalogueModel("server-a", "openrouter", ModelAccessType::serverMediated)};
    QStringList ids;
    for (const AIModel& listed : test::awaitWithin(models.languageModels()))
        ids.append(listed.id());
    EXPECT_EQ(ids, QStringList({"gpt-5", "server-a", "server-b"}));
}

TEST(OrvixAppLiveAssistantTest, ThePreviewsChatAsksTheApplicationsRouter)
{
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.start();
    app.windows().openOrFocusWindow("dictationPreview");
    QWindow* window = app.windows().findWindow("dictationPreview");
    ASSERT_NE(window, nullptr);
    // The value is null if the property is missing or holds another type, which the next check
    // catches before the pointer is used.
    auto* preview = window->property("model").value<DictationPreviewWindowModel*>();
    ASSERT_NE(preview, nullptr);
    // Compares addresses: the preview must hold the application's own instance, not an equal one.
    EXPECT_EQ(preview->languageModels(), &app.liveAssistantModels());
}
