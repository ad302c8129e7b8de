#include "languagemodels/DirectLLMService.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "routing/TranscriptPostProcessingService.h"

#include "DefaultSettings.h"
#include "OpenAITestSupport.h"
#include "providers/CustomOpenAIService.h"
#include "schema/AppSchema6.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QJsonDocument>

using namespace orvix;
using test::LoopbackHttpServer;

// The direct route as the routing service will take it: the envelope as one user message to the tool's
// provider, with the transcript tools' constraint.
class DirectRouteForPostProcessing : public TranscriptPostProcessingLLMProcessing {
public:
    explicit DirectRouteForPostProcessing(DirectLLMService& direct) : m_direct(direct) { }

    QCoro::Task<LLMProcessingResult> processText(
        QString text, std::shared_ptr<ToolDefinition> tool, std::optional<LLMProcessingContext> context) override
    {
        const QString envelope = makePromptEnvelope(tool->prompt().trimmed(), text, context);
        const ModelConfig config = *tool->modelConfig();
        QCoro::Task<ChatCompletionResult> completing = m_direct.chatCompletion({{ChatRole::user, envelope}},
            *AIProvider::Configurable::fromRawValue(config.providerId), {.model = config.modelId});
        const ChatCompletionResult result = co_await std::move(completing);
        co_return LLMProcessingResult{
            result.content, 0, envelope, config.modelId, LLMProcessingResult::ProcessingMethod::direct};
    }
    QCoro::Task<LLMProcessingResult> processTranscriptTool(QString text, std::shared_ptr<ToolDefinition> tool,
        TranscriptPostProcessingSnapshot, std::optional<LLMProcessingContext> context,
        OutputConstraint constraint) override
    {
        const QString envelope = makePromptEnvelope(tool->prompt().trimmed(), text, context);
        const ModelConfig config = *tool->modelConfig();
        QCoro::Task<StructuredChatCompletionResult> completing = m_direct.chatStructuredCompletion(
            {{ChatRole::user, envelope}}, *AIProvider::Configurable::fromRawValue(config.providerId),
            {.model = config.modelId, .outputConstraint = constraint});
        const StructuredChatCompletionResult result = co_await std::move(completing);
        co_return LLMProcessingResult{
            result.rawJSON, 0, envelope, config.modelId, LLMProcessingResult::ProcessingMethod::direct};
    }

private:
    DirectLLMService& m_direct;
};

class PostProcessingOverDirectServiceFixture : public test::OpenAIServiceFixture { };

TEST_F(PostProcessingOverDirectServiceFixture, AStoredTranscriptGetsItsTitleSpeakerNamesAndTextFromOpenAI)
{
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString format = body["response_format"].toObject()["json_schema"].toObject()["name"].toString();
        QString content = "Cleaned text.";
        if (format == "generated_transcript_title")
            content = R"({"title": "Launch Review"})";
        else if (format == "speaker_assignments")
            content = R"({"assignments": [{"speakerId": "speaker_0", "proposedName": "Ana", "confidence": 0.95}]})";
        const QJsonObject answer{{"id", "x"}, {"object", "chat.completion"}, {"created", 1}, {"model", "gpt-5"},
            {"choices",
                QJsonArray{
                    QJsonObject{{"index", 0}, {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}};
        return LoopbackHttpServer::Response{200, QJsonDocument(answer).toJson()};
    });
    OpenAIService openai = service();
    CustomOpenAIService custom(session, test::defaultSettings());
    DirectLLMService direct(keys, custom, [&openai](AIProvider::Configurable provider) -> LLMProviding* {
        return provider == AIProvider::Configurable::openai ? &openai : nullptr;
    });
    DirectRouteForPostProcessing route(direct);
    TranscriptPostProcessingService postProcessing(route, test::defaultSettings());

    test::TempDir dir;
    store::ModelContainer container(AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath("t.store")));
    auto transcript
        = Transcript::make({.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "i'm ana lets start"},
            test::defaultSettings());
    container.mainContext().insert(transcript);
    auto speaker = Speaker::make(0);
    speaker->setTranscript(transcript);
    auto segment = SpeakerSegment::make("i'm ana lets start", 0, 2, 4, 0.9, 0);
    segment->setSpeaker(speaker);
    segment->setTranscript(transcript);
    container.mainContext().save();

    const ModelConfig gpt("gpt-5", "openai", ModelAccessType::direct);
    auto title = ToolDefinition::generateTranscriptTitle(gpt);
    auto names = ToolDefinition::mapTranscriptSpeakers(gpt, 0.75);
    auto clean = ToolDefinition::make({.name = "Clean", .prompt = "Fix it.", .modelConfig = gpt, .order = 2});
    const TranscriptPostProcessingResult result = test::awaitWithin(
        postProcessing.process(transcript, transcript->text(), {title, names, clean}, std::nullopt));
    container.mainContext().save();

    EXPECT_EQ(result.processedText, "Cleaned text.");
    EXPECT_EQ(result.lastTextToolDefinition, clean);
    EXPECT_EQ(transcript->name(), "Launch Review");
    EXPECT_EQ(speaker->displayName(), "Ana");
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(
        result.lastTextPrompt->contains("<diarized_segments>[speaker_0] i'm ana lets start</diarized_segments>"));
}
