#include "languagemodels/DirectLLMService.h"
#include "providers/CustomOpenAIService.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "routing/LLMRoutingService.h"
#include "routing/TranscriptPostProcessingService.h"

#include "DefaultSettings.h"
#include "DirectOpenAIRouting.h"
#include "FakeSecretStore.h"
#include "OnDeviceLanguageModel.h"
#include "OpenAITestSupport.h"
#include "OrvixAPIClientAPI.h"
#include "schema/AppSchema6.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace orvix;
using test::LoopbackHttpServer;

namespace {

// What a chat-completions answer says for each of the transcript's tools, told apart by the shape asked.
QString routedToolAnswer(const QJsonObject& body)
{
    const QString format = body["response_format"].toObject()["json_schema"].toObject()["name"].toString();
    if (format == "generated_transcript_title")
        return R"({"title": "Launch Review"})";
    if (format == "speaker_assignments")
        return R"({"assignments": [{"speakerId": "speaker_0", "proposedName": "Ana", "confidence": 0.95}]})";
    return "Cleaned text.";
}

QByteArray routedChatAnswer(const QString& content)
{
    const QJsonObject answer{{"id", "x"}, {"object", "chat.completion"}, {"created", 1}, {"model", "m"},
        {"choices",
            QJsonArray{
                QJsonObject{{"index", 0}, {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}};
    return QJsonDocument(answer).toJson();
}

} // namespace

// A stored transcript's title, speaker and text tools through the post-processing service over the router,
// with the tools' model reached directly on a loopback OpenAI and through the backend on loopback.
class RoutedPostProcessingFixture : public test::OpenAIServiceFixture {
protected:
    void SetUp() override
    {
        test::OpenAIServiceFixture::SetUp();
        server.setHandler([](const LoopbackHttpServer::Request& request) {
            return LoopbackHttpServer::Response{
                200, routedChatAnswer(routedToolAnswer(QJsonDocument::fromJson(request.body).object()))};
        });
        container.mainContext().insert(transcript);
        speaker->setTranscript(transcript);
        segment->setSpeaker(speaker);
        segment->setTranscript(transcript);
        container.mainContext().save();
    }

    TranscriptPostProcessingResult run(const ModelConfig& config)
    {
        auto title = ToolDefinition::generateTranscriptTitle(config);
        auto names = ToolDefinition::mapTranscriptSpeakers(config, 0.75);
        auto clean = ToolDefinition::make({.name = "Clean", .prompt = "Fix it.", .modelConfig = config, .order = 2});
        TranscriptPostProcessingService postProcessing(router, test::defaultSettings());
        TranscriptPostProcessingResult result = test::awaitWithin(
            postProcessing.process(transcript, transcript->text(), {title, names, clean}, std::nullopt));
        container.mainContext().save();
        return result;
    }

    OpenAIService openai = service();
    test::DirectOpenAIRouting routing{keys, openai, session};
    OrvixAPIClientAPI& backend = routing.backend;
    LLMRoutingService& router = routing.router;

    test::TempDir dir;
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath("routed.store"))};
    std::shared_ptr<Transcript> transcript
        = Transcript::make({.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "i'm ana lets start"},
            test::defaultSettings());
    std::shared_ptr<Speaker> speaker = Speaker::make(0);
    std::shared_ptr<SpeakerSegment> segment = SpeakerSegment::make("i'm ana lets start", 0, 2, 4, 0.9, 0);
};

TEST_F(RoutedPostProcessingFixture, ToolsReachADirectProviderThroughTheRouter)
{
    // The provider's list says the model can answer in a declared shape.
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        if (request.target.endsWith("/models"))
            return LoopbackHttpServer::Response{200, R"({"object":"list","data":[{"id":"gpt-5","object":"model",
                "created":1,"owned_by":"openai"}]})"};
        return LoopbackHttpServer::Response{
            200, routedChatAnswer(routedToolAnswer(QJsonDocument::fromJson(request.body).object()))};
    });
    const TranscriptPostProcessingResult result = run(ModelConfig("gpt-5", "openai", ModelAccessType::direct));

    EXPECT_EQ(result.processedText, "Cleaned text.");
    EXPECT_EQ(result.lastExecutedResult->processingMethod, LLMProcessingResult::ProcessingMethod::direct);
    EXPECT_EQ(transcript->name(), "Launch Review");
    EXPECT_EQ(speaker->displayName(), "Ana");
    EXPECT_EQ(transcript->processingErrorMessage(), std::nullopt);
    EXPECT_TRUE(
        result.lastTextPrompt->contains("<diarized_segments>[speaker_0] i'm ana lets start</diarized_segments>"));
}

TEST_F(RoutedPostProcessingFixture, ToolsReachTheBackendThroughTheRouter)
{
    backend.setBasePath(server.url().toString());
    router.setServerLLMModelsLoader([]() -> QCoro::Task<QList<AIModel>> {
        co_return QList<AIModel>{LLMModel{.id = "openrouter/structured",
            .displayName = "Structured",
            .provider = AIProvider::openrouter,
            .accessType = ModelAccessType::serverMediated,
            .contextWindow = 128000,
            .featureSupport = LLMFeatureSupport::all(LLMFeatureSupportStatus::supported)}};
    });
    const TranscriptPostProcessingResult result
        = run(ModelConfig("openrouter/structured", "openrouter", ModelAccessType::serverMediated));

    EXPECT_EQ(result.processedText, "Cleaned text.");
    EXPECT_EQ(transcript->name(), "Launch Review");
    EXPECT_EQ(speaker->displayName(), "Ana");
    ASSERT_EQ(server.requests().size(), 3);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.target, "/api/v1/llm/chat/completions");
}

TEST_F(RoutedPostProcessingFixture, WithoutABackendTheTextIsKeptAndTheFailureRecorded)
{
    const ModelConfig serverModel("openrouter/structured", "openrouter", ModelAccessType::serverMediated);
    const TranscriptPostProcessingResult result = run(serverModel);

    EXPECT_EQ(result.processedText, std::nullopt);
    EXPECT_EQ(result.lastTextInputText, "i'm ana lets start");
    EXPECT_EQ(transcript->processingErrorMessage(), LLMRoutingService::noBackendMessage);
    EXPECT_EQ(speaker->displayName(), "Speaker 1");
    EXPECT_TRUE(server.requests().isEmpty());
}
