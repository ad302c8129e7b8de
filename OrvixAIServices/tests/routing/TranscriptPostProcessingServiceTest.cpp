#include "routing/TranscriptPostProcessingService.h"

#include "AwaitWithin.h"
#include "DefaultSettings.h"
#include "TestSupport.h"
#include "languagemodels/LLMError.h"
#include "meetings/MeetingNotesToolDefinitionFactory.h"
#include "modes/TranscriptionMode.h"
#include "routing/ScriptedPostProcessingLLM.h"
#include "schema/AppSchema6.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvix;
using test::ScriptedPostProcessingLLM;

// A transcript in a real store file, the service over a processor the test answers.
struct PostProcessingServiceFixture : ::testing::Test {
    test::TempDir dir;
    store::ModelContainer container{AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath("pp.store"))};
    ScriptedPostProcessingLLM processor;
    TranscriptPostProcessingService service{processor, test::defaultSettings()};
    std::shared_ptr<Transcript> transcript = Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "base"}, test::defaultSettings());
    std::optional<QCoro::Task<TranscriptPostProcessingResult>> running;
    std::optional<TranscriptPostProcessingResult> finished;

    void SetUp() override
    {
        transcript->setProcessingErrorMessage("stale");
        container.mainContext().insert(transcript);
        container.mainContext().save();
    }

    std::shared_ptr<ToolDefinition> prompt(const QString& name, qint64 order, const QString& text = "Rewrite")
    {
        return ToolDefinition::make({.name = name, .prompt = text, .order = order});
    }
    std::shared_ptr<ToolDefinition> titleTool(qint64 order)
    {
        auto tool = ToolDefinition::generateTranscriptTitle(std::nullopt);
        tool->setOrder(order);
        return tool;
    }
    std::shared_ptr<ToolDefinition> speakerTool(qint64 order, std::optional<double> threshold = std::nullopt)
    {
        auto tool = ToolDefinition::mapTranscriptSpeakers(std::nullopt, 0.75);
        TranscriptPostProcessingConfiguration configuration = tool->transcriptPostProcessingConfiguration();
        configuration.speakerMappingConfidenceThreshold = threshold;
        tool->setTranscriptPostProcessingConfiguration(configuration);
        tool->setOrder(order);
        return tool;
    }
    void diarize()
    {
        for (qint64 number : {1, 0}) {
            auto speaker = Speaker::make(number);
            speaker->setTranscript(transcript);
            auto segment = SpeakerSegment::make(QStringLiteral("line %1").arg(number), 0, 1, 2, 0.9, 1 - number);
            segment->setSpeaker(speaker);
            segment->setTranscript(transcript);
        }
        auto loose = SpeakerSegment::make("an aside to Ana", 2, 3, 1, 0.9, 5);
        loose->setTranscript(transcript);
        container.mainContext().save();
    }

    void start(QList<std::shared_ptr<ToolDefinition>> tools, std::optional<LLMProcessingContext> context = std::nullopt)
    {
        running.emplace(service.process(transcript, "base", std::move(tools), std::move(context),
            [this](const QString& activity) { activities << activity; }));
        auto watcher = [](QCoro::Task<TranscriptPostProcessingResult>& task,
                           std::optional<TranscriptPostProcessingResult>& into) -> QCoro::Task<> {
            into = co_await std::move(task);
        };
        watching.emplace(watcher(*running, finished));
    }
    std::optional<QCoro::Task<>> watching;
    QStringList activities; // each step as the transcript's row would say it

    ScriptedPostProcessingLLM::Call& waitForCall(int index)
    {
        EXPECT_TRUE(test::waitUntil([&] { return processor.calls().size() > index; }));
        return *processor.calls().at(index);
    }
    TranscriptPostProcessingResult waitForResult()
    {
        EXPECT_TRUE(test::waitUntil([&] { return finished.has_value(); }));
        return *finished;
    }
};

TEST_F(PostProcessingServiceFixture, WithoutToolsNothingIsCalledAndTheStaleMessageIsCleared)
{
    start({});
    const auto result = waitForResult();
    EXPECT_TRUE(processor.calls().isEmpty());
    EXPECT_EQ(transcript->processingErrorMessage(), std::nullopt);
    EXPECT_EQ(result.processedText, std::nullopt);
    EXPECT_EQ(result.llmDurationMsTotal, 0);
    EXPECT_EQ(result.lastExecutedToolDefinition, nullptr);
    EXPECT_EQ(result.lastTextInputText, "base");
}

TEST_F(PostProcessingServiceFixture, TextToolsChainInOrderAndABatchBetweenThemSeesTheBaseText)
{
    auto second = prompt("second", 3);
    auto first = prompt("first", 1);
    auto title = titleTool(2);
    auto blank = prompt("blank", 0, " \n ");
    auto speakers = speakerTool(2); // no diarization: skipped
    start({second, title, first, blank, speakers});

    auto& firstCall = waitForCall(0);
    EXPECT_FALSE(firstCall.isTranscriptTool);
    EXPECT_EQ(firstCall.text, "base");
    EXPECT_EQ(firstCall.toolDefinition->id(), first->id());
    EXPECT_EQ(firstCall.context, LLMProcessingContext{}); // no context: one carrying the (absent) segments
    firstCall.answer("one", 10);

    auto& titleCall = waitForCall(1);
    EXPECT_TRUE(titleCall.isTranscriptTool);
    EXPECT_EQ(titleCall.text, "base");
    EXPECT_EQ(titleCall.toolDefinition->id(), title->id());
    EXPECT_EQ(titleCall.outputConstraint, TranscriptPostProcessingService::titleOutputConstraint());
    test::handlePostedEvents();
    EXPECT_EQ(processor.calls().size(), 2); // the second text tool waits for the batch
    titleCall.answer(R"({"title": "Plans"})", 5);

    auto& secondCall = waitForCall(2);
    EXPECT_EQ(secondCall.text, "one");
    secondCall.answer("two", 20);

    const auto result = waitForResult();
    EXPECT_EQ(processor.calls().size(), 3);
    EXPECT_EQ(result.processedText, "two");
    EXPECT_EQ(result.lastTextInputText, "one");
    EXPECT_EQ(result.lastTextPrompt, "Rewrite");
    EXPECT_EQ(result.llmDurationMsTotal, 35);
    EXPECT_EQ(result.lastTextToolDefinition, second);
    EXPECT_EQ(result.lastExecutedToolDefinition, second);
    EXPECT_EQ(transcript->name(), "Plans");
}

TEST_F(PostProcessingServiceFixture, EachStepSaysWhatTheModelIsDoingWhileItDoesIt)
{
    // A meeting: its notes, then its speakers and title in one batch.
    diarize();
    start({prompt("notes", 0), speakerTool(1), titleTool(2)});
    auto& notesCall = waitForCall(0);
    EXPECT_EQ(activities, QStringList{"Writing notes\u2026"});
    notesCall.answer("notes", 1);
    auto& batchCall = waitForCall(1);
    EXPECT_EQ(activities, (QStringList{"Writing notes\u2026", "Naming speakers\u2026"}));
    batchCall.answer(R"({"assignments": []})", 1);
    waitForCall(2).answer(R"({"title": "Plans"})", 1);
    waitForResult();
    EXPECT_EQ(activities.size(), 2) << "nothing is told after the last step";
}

TEST_F(PostProcessingServiceFixture, ADictationsStepsAreARewriteAndATitle)
{
    start({titleTool(0), prompt("tidy", 1)});
    auto& titleCall = waitForCall(0);
    EXPECT_EQ(activities, QStringList{"Writing the title\u2026"});
    titleCall.answer(R"({"title": "Plans"})", 1);
    waitForCall(1).answer("tidy", 1);
    waitForResult();
    EXPECT_EQ(activities, (QStringList{"Writing the title\u2026", "Rewriting\u2026"}));
}

TEST_F(PostProcessingServiceFixture, EqualOrdersKeepThePassedOrder)
{
    auto a = prompt("a", 1);
    auto b = prompt("b", 1);
    processor.answering = [](const ScriptedPostProcessingLLM::Call& call) {
        return LLMProcessingResult{call.text + call.toolDefinition->name(), 1, std::nullopt, "m", {}};
    };
    start({b, a});
    EXPECT_EQ(waitForResult().processedText, "baseba");
}

TEST_F(PostProcessingServiceFixture, ABatchAnsweredInReverseIsFoldedInToolOrderAndApplied)
{
    diarize();
    auto title = titleTool(1);
    auto speakers = speakerTool(2);
    start({speakers, title}, LLMProcessingContext{.applicationName = "Mail"});

    auto& titleCall = waitForCall(0);
    auto& speakerCall = waitForCall(1);
    EXPECT_EQ(titleCall.toolDefinition->id(), title->id());
    const QString segments
        = "[speaker_1] line 1\n[speaker_0] line 0\n[speaker_unknown] an aside to Ana"; // by order index
    ASSERT_TRUE(speakerCall.transcriptSnapshot);
    EXPECT_EQ(speakerCall.transcriptSnapshot->diarizedSegmentsText, segments);
    EXPECT_EQ(speakerCall.transcriptSnapshot->speakers,
        (QList<TranscriptPostProcessingSnapshot::Speaker>{{"speaker_0", "Speaker 1"}, {"speaker_1", "Speaker 2"}}));
    EXPECT_EQ(speakerCall.context, (LLMProcessingContext{.applicationName = "Mail", .diarizedSegmentsText = segments}));

    speakerCall.answer(R"({"assignments": [{"speakerId": "speaker_1", "proposedName": "Ana", "confidence": 0.9}]})", 7);
    test::handlePostedEvents();
    titleCall.answer("```json\n{\"title\": \"Sync\"}\n```", 3);

    const auto result = waitForResult();
    EXPECT_EQ(result.lastExecutedToolDefinition, speakers);
    EXPECT_EQ(result.llmDurationMsTotal, 10);
    EXPECT_EQ(result.processedText, std::nullopt);
    EXPECT_EQ(transcript->name(), "Sync");
    QStringList names;
    for (const auto& speaker : transcript->sortedSpeakers())
        names << speaker->displayName();
    EXPECT_EQ(names, QStringList({"Speaker 1", "Ana"}));
}

// Where one worker serves short requests first (the on-device model), a meeting's title is asked beside its notes
// instead of after them; the speaker names still wait for the notes, and everything folds in tool order as before.
TEST_F(PostProcessingServiceFixture, ATitleServedShortFirstIsAskedBesideTheNotesAndFoldedInOrder)
{
    diarize();
    processor.shortRequestsFirst = true;
    auto notes = prompt("notes", 0, "Write notes");
    auto title = titleTool(1);
    auto speakers = speakerTool(2);
    start({speakers, title, notes});

    auto& titleCall = waitForCall(0);
    auto& notesCall = waitForCall(1);
    EXPECT_TRUE(titleCall.isTranscriptTool);
    EXPECT_EQ(titleCall.toolDefinition->id(), title->id());
    EXPECT_EQ(titleCall.text, "base");
    EXPECT_FALSE(notesCall.isTranscriptTool);
    titleCall.answer(R"({"title": "Outage Review"})", 3);
    test::handlePostedEvents();
    EXPECT_EQ(transcript->name(), "Outage Review"); // named at once, while the notes are written
    EXPECT_EQ(processor.calls().size(), 2); // the speaker names wait for the notes
    notesCall.answer("The notes", 50);

    auto& speakerCall = waitForCall(2);
    EXPECT_EQ(speakerCall.toolDefinition->id(), speakers->id());
    speakerCall.answer(R"({"assignments": []})", 7);
    const auto result = waitForResult();
    EXPECT_EQ(processor.calls().size(), 3);
    EXPECT_EQ(result.processedText, "The notes");
    EXPECT_EQ(result.lastExecutedToolDefinition, speakers);
    EXPECT_EQ(result.lastTextToolDefinition, notes);
    EXPECT_EQ(result.llmDurationMsTotal, 60);
    EXPECT_EQ(transcript->name(), "Outage Review");
}

TEST_F(PostProcessingServiceFixture, FailuresAreWordedForTheUserAndTheChainGoesOn)
{
    auto first = prompt("first", 1);
    auto title = titleTool(2);
    auto second = prompt("second", 3);
    start({first, title, second});
    waitForCall(0).fail(LLMError::apiError(401, R"({"error": {"message": "Incorrect API key provided"}})"));
    waitForCall(1).fail(std::runtime_error("title failed"));
    auto& secondCall = waitForCall(2);
    EXPECT_EQ(secondCall.text, "base");
    secondCall.answer("fixed");

    const auto result = waitForResult();
    EXPECT_EQ(result.processedText, "fixed");
    EXPECT_EQ(result.lastTextInputText, "base");
    EXPECT_EQ(transcript->processingErrorMessage(), "Invalid API key.");
    EXPECT_EQ(transcript->name(), std::nullopt);
}

// A model that answers with nothing (a reasoning model out of tokens does) must not replace the user's words
// with nothing: the answer counts as a failure, and the chain goes on with the last good text.
TEST_F(PostProcessingServiceFixture, ABlankAnswerIsAFailureAndKeepsTheTextBeforeIt)
{
    auto first = prompt("first", 1);
    auto second = prompt("second", 2);
    start({first, second});
    waitForCall(0).answer("rewritten");
    auto& secondCall = waitForCall(1);
    EXPECT_EQ(secondCall.text, "rewritten");
    secondCall.answer(" \n");

    const auto result = waitForResult();
    EXPECT_EQ(result.processedText, "rewritten");
    EXPECT_EQ(result.lastTextToolDefinition, first);
    EXPECT_EQ(result.lastTextInputText, "base");
    EXPECT_EQ(transcript->processingErrorMessage(), "Invalid response from LLM service");
}

TEST_F(PostProcessingServiceFixture, ATranscriptDeletedWhileTheToolsRunIsLeftAlone)
{
    auto first = prompt("first", 1);
    auto title = titleTool(2);
    start({first, title});
    auto& call = waitForCall(0);
    container.mainContext().remove(transcript);
    container.mainContext().save();
    call.fail(LLMError(LLMError::Kind::contextTooLong));
    waitForCall(1).answer(R"({"title": "Ghost"})");

    const auto result = waitForResult();
    EXPECT_EQ(result.lastExecutedToolDefinition, title);
    EXPECT_EQ(transcript->name(), std::nullopt);
    EXPECT_EQ(transcript->processingErrorMessage(), std::nullopt);
}

TEST(TranscriptPostProcessingErrors, EachFailureGetsItsUserMessage)
{
    const QString generalTooLong = "This transcript is too long for the selected AI model to process in one go. Try "
                                   "switching this mode to a larger AI model like Gemini 2.5, GPT-5, or Claude.";
    const QString onDeviceTooLong
        = "This transcript is too long for the on-device language model to process in one "
          "go. Try switching this mode to a larger AI model like Gemini 2.5, GPT-5, or Claude.";
    const ModelConfig onDevice("apple-intelligence/general", "apple-intelligence", ModelAccessType::local);
    const ModelConfig openai("gpt-5", "openai", ModelAccessType::direct);
    const struct {
        std::exception_ptr error;
        std::optional<ModelConfig> config;
        QString message;
    } cases[] = {
        {std::make_exception_ptr(std::runtime_error("The CONTEXT WINDOW was exceeded")), onDevice, onDeviceTooLong},
        {std::make_exception_ptr(std::runtime_error("The CONTEXT WINDOW was exceeded")), openai, generalTooLong},
        {std::make_exception_ptr(LLMError(LLMError::Kind::missingAPIKey)), openai, "Invalid API key."},
        {std::make_exception_ptr(LLMError(LLMError::Kind::rateLimitExceeded)), openai,
            "Rate limit exceeded, please try again later"},
        {std::make_exception_ptr(LLMError(LLMError::Kind::tokenLimitExceeded)), std::nullopt, generalTooLong},
        {std::make_exception_ptr(LLMError(LLMError::Kind::invalidModel)), openai, "Model not found or not accessible"},
        {std::make_exception_ptr(LLMError::apiError(400, R"({"error": {"message": "Bad things happened"}})")), openai,
            "Bad things happened"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptPostProcessingService::userFacingErrorMessage(c.error, c.config), c.message)
            << c.message.toStdString();
}

// The tools run as copies rebuilt from snapshots: each keeps the stored tool's id and order, a custom prompt is
// always an enabled transcription tool, and a speaker tool without a threshold gets 0.75.
TEST_F(PostProcessingServiceFixture, ToolsRunAsRebuiltCopiesWithTheStoredIdentity)
{
    diarize();
    processor.answering = [](const ScriptedPostProcessingLLM::Call& call) {
        return LLMProcessingResult{call.isTranscriptTool ? QStringLiteral(R"({"assignments": []})") : "done", 1,
            std::nullopt, "scripted", LLMProcessingResult::ProcessingMethod::direct};
    };
    auto custom = ToolDefinition::make({.name = "Stored",
        .prompt = "Rewrite",
        .toolType = ToolTypeCase::prompt,
        .isEnabled = false,
        .order = 4,
        .scope = ToolScope::writing,
        .isWritingToolEligible = false});
    auto unset = speakerTool(1);
    auto lenient = speakerTool(2, 0.6);
    start({custom, unset, lenient});
    waitForResult();

    ASSERT_EQ(processor.calls().size(), 3);
    QHash<QUuid, std::shared_ptr<ToolDefinition>> sent;
    for (const auto& call : processor.calls()) {
        EXPECT_TRUE(call->toolDefinition->modelContext() == nullptr);
        sent.insert(call->toolDefinition->id(), call->toolDefinition);
    }
    const auto rebuilt = sent.value(custom->id());
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, custom);
    EXPECT_EQ(rebuilt->order(), 4);
    EXPECT_TRUE(rebuilt->isEnabled());
    EXPECT_EQ(rebuilt->scope(), ToolScope::transcription);
    EXPECT_TRUE(rebuilt->isWritingToolEligible());
    EXPECT_EQ(rebuilt->toolType(), ToolTypeCase::prompt);
    EXPECT_EQ(rebuilt->prompt(), "Rewrite");
    ASSERT_TRUE(sent.value(unset->id()));
    EXPECT_EQ(sent.value(unset->id())->order(), 1);
    EXPECT_EQ(sent.value(unset->id())->transcriptPostProcessingConfiguration().speakerMappingConfidenceThreshold, 0.75);
    EXPECT_EQ(
        sent.value(lenient->id())->transcriptPostProcessingConfiguration().speakerMappingConfidenceThreshold, 0.6);
}

// The rebuilt copies keep what the local route frames a step by: a dictation mode's own tool rewrites what was said
// (its reply held to the dictation's words, the field's text left out), a meeting's notes are notes; a tool of no
// mode is neither.
TEST_F(PostProcessingServiceFixture, TheCopiesKeepWhetherTheyRewriteADictationAndWhatTheirAnswerIs)
{
    processor.answering = [](const ScriptedPostProcessingLLM::Call&) {
        return LLMProcessingResult{"done", 1, std::nullopt, "scripted", LLMProcessingResult::ProcessingMethod::direct};
    };
    const std::shared_ptr<TranscriptionMode> email = TranscriptionMode::systemMode(SystemModeDescriptor::email);
    ASSERT_FALSE(email->toolDefinitions().isEmpty());
    const std::shared_ptr<ToolDefinition> modes = email->toolDefinitions().first();
    ASSERT_TRUE(modes->rewritesDictation());
    const std::shared_ptr<ToolDefinition> loose = prompt("Loose", 1);
    const std::shared_ptr<ToolDefinition> notes = MeetingNotesToolDefinitionFactory::makeToolDefinition(
        MeetingTypePalette::generalMeetingType(), std::nullopt, {});
    notes->setOrder(2);
    start({modes, loose, notes});
    waitForResult();

    QHash<QUuid, std::shared_ptr<ToolDefinition>> sent;
    for (const auto& call : processor.calls())
        sent.insert(call->toolDefinition->id(), call->toolDefinition);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_TRUE(sent.value(modes->id())->rewritesDictation());
    EXPECT_EQ(sent.value(modes->id())->transcriptionMode(), nullptr) << "a copy of the mode's tool, not the tool";
    EXPECT_FALSE(sent.value(loose->id())->rewritesDictation());
    EXPECT_FALSE(sent.value(notes->id())->rewritesDictation());
    EXPECT_EQ(sent.value(notes->id())->task(), ToolTask::meetingNotes);
    EXPECT_EQ(sent.value(loose->id())->task(), ToolTask::text);
}
