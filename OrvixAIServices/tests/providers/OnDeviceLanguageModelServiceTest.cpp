#include "providers/OnDeviceLanguageModelService.h"

#include "LLMClientTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvix;

namespace {

const QString onDeviceModelId = QStringLiteral("apple-intelligence/general");

OnDeviceLanguageModelAvailability onDeviceAvailable()
{
    return OnDeviceLanguageModelAvailability::available();
}

} // namespace

class OnDeviceServiceFixture : public ::testing::Test {
protected:
    FakeOnDeviceLanguageModel model;
    OnDeviceLanguageModelService service{model};
    TranscriptPostProcessingSnapshot snapshot{
        true, QStringLiteral("[speaker_0] I'm Ana"), {{"speaker_0", "Speaker 1"}, {"speaker_1", "Bo"}}};
};

TEST_F(OnDeviceServiceFixture, OnThisDesktopEveryRequestFindsTheModelUnavailable)
{
    SystemOnDeviceLanguageModel system;
    OnDeviceLanguageModelService real(system);
    const auto error
        = test::llmErrorAs<OnDeviceLanguageModelError>(test::llmFailureOf(real.process("Hi", onDeviceModelId)));
    EXPECT_EQ(error.kind, OnDeviceLanguageModelError::Kind::unavailable);
    EXPECT_EQ(error.status.reason, OnDeviceLanguageModelUnavailableReason::unsupportedPlatform);
    EXPECT_EQ(error.errorDescription(), "The on-device language model is unavailable.");
    EXPECT_EQ(test::llmErrorAs<OnDeviceLanguageModelError>(
                  test::llmFailureOf(real.proposeTranscriptTitle("T", "text", snapshot, std::nullopt, onDeviceModelId)))
                  .kind,
        OnDeviceLanguageModelError::Kind::unavailable);
    auto stream = real.stream("Hi", onDeviceModelId);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_TRUE(read.deltas.isEmpty());
    EXPECT_EQ(
        test::llmErrorAs<OnDeviceLanguageModelError>(read.error).kind, OnDeviceLanguageModelError::Kind::unavailable);

    for (const auto reason : OnDeviceLanguageModelUnavailableReason::allCases())
        EXPECT_EQ(OnDeviceLanguageModelError::unavailable(OnDeviceLanguageModelAvailability::unavailable(reason))
                      .errorDescription(),
            "The on-device language model is unavailable.");
    const auto refused = test::llmErrorAs<OnDeviceLanguageModelError>(
        test::llmFailureOf(service.process("Hi", "apple-intelligence/content-tagging")));
    EXPECT_EQ(refused.errorDescription(), "Unsupported on-device language model: apple-intelligence/content-tagging");
}

TEST_F(OnDeviceServiceFixture, PlainAnswersUseTheGeneralModelAndTheContextWindowBecomesTooLong)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    model.statuses.insert(OnDeviceLanguageModelUseCase::contentTagging, onDeviceAvailable());
    model.answer
        = [](const FakeOnDeviceLanguageModel::SessionRecord& session) { return session.prompts.last() + "! "; };
    EXPECT_EQ(test::awaitWithin(service.process("Hi", onDeviceModelId)), "Hi! ");
    EXPECT_EQ(model.sessions.last()->useCase, OnDeviceLanguageModelUseCase::general);
    EXPECT_EQ(model.sessions.last()->instructions, std::nullopt);
    EXPECT_TRUE(model.sessions.last()->tools.isEmpty());

    model.answer = [](const auto&) -> QString { throw OnDeviceContextWindowExceededError(); };
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(service.process("Hi", onDeviceModelId))).kind,
        LLMError::Kind::contextTooLong);
    model.answer = [](const auto&) -> QString { throw std::runtime_error("guardrail"); };
    EXPECT_THROW(test::awaitWithin(service.process("Hi", onDeviceModelId)), std::runtime_error);
}

TEST_F(OnDeviceServiceFixture, StreamedSnapshotsBecomeDeltasCountedInCharacters)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // one character of four code units
    model.snapshots = {"ab" + flag, "ab" + flag + "cd", "ab" + flag + "cd"};
    auto stream = service.stream("Hi", onDeviceModelId);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_EQ(read.error, nullptr);
    ASSERT_EQ(read.deltas.size(), 2);
    EXPECT_EQ(read.deltas[0].content, "ab" + flag);
    EXPECT_EQ(read.deltas[1].content, "cd");
    EXPECT_EQ(read.deltas[1].role, ChatRole::assistant);

    model.snapshots = {"x"};
    model.streamError = std::make_exception_ptr(OnDeviceContextWindowExceededError());
    auto failing = service.stream("Hi", onDeviceModelId);
    const test::ReadDeltas failed = test::readAllDeltas(failing);
    EXPECT_EQ(failed.deltas.size(), 1);
    EXPECT_EQ(test::llmErrorAs<LLMError>(failed.error).kind, LLMError::Kind::contextTooLong);

    model.streamError = nullptr;
    model.keepStreamOpen = true;
    {
        auto dropped = service.stream("Hi", onDeviceModelId);
        EXPECT_EQ(test::awaitWithin(dropped.next())->content, "x");
    }
    EXPECT_TRUE(test::waitUntil([&] { return model.streamCancelled; }));
}

TEST_F(OnDeviceServiceFixture, TheTitleIsGeneratedOnTheTaggingModelWithItsInstructionsAndPrompt)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::contentTagging, onDeviceAvailable());
    model.generate = [](const auto&) { return QJsonObject{{"title", " Budget \"Review\" "}}; };
    const LLMProcessingContext context{.selectedText = "  picked \n", .applicationName = "   "};
    EXPECT_EQ(
        test::awaitWithin(service.proposeTranscriptTitle("Name it.", "We met.", snapshot, context, onDeviceModelId)),
        " Budget \"Review\" ");
    const auto& session = *model.sessions.last();
    EXPECT_EQ(session.useCase, OnDeviceLanguageModelUseCase::contentTagging);
    EXPECT_EQ(session.instructions,
        "Name it.\n\nUse guided generation for the response shape rather than hand-formatting output.\n"
        "Keep the title concise, specific, and anchored to the transcript topic.");
    EXPECT_TRUE(session.tools.isEmpty());
    EXPECT_EQ(session.prompts, QStringList({"Transcript text:\nWe met.\n\nSelected text:\npicked"}));
    EXPECT_EQ(session.schema->properties.first().name, "title");

    model.statuses.clear();
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    test::awaitWithin(service.proposeTranscriptTitle("Name it.", "We met.", snapshot, std::nullopt, onDeviceModelId));
    EXPECT_EQ(model.sessions.last()->useCase, OnDeviceLanguageModelUseCase::general);
}

TEST_F(OnDeviceServiceFixture, SpeakerNamesAreGeneratedWithTheRosterAndSegmentsTools)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    QStringList toolOutputs;
    model.generate = [&toolOutputs](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        for (const OnDeviceModelTool& tool : session.tools)
            toolOutputs << tool.name + "=" + tool.call();
        return QJsonObject{{"assignments",
            QJsonArray{QJsonObject{{"speakerId", "speaker_0"}, {"proposedName", "Ana"}, {"confidence", 1.4}}}}};
    };
    const QList<SpeakerAssignment> assignments = test::awaitWithin(service.proposeSpeakerAssignments(
        "Map them.", "I'm Ana", snapshot, LLMProcessingContext{.applicationName = " Zoom "}, onDeviceModelId));
    EXPECT_EQ(assignments, (QList<SpeakerAssignment>{{"speaker_0", "Ana", 1.4}}));
    EXPECT_EQ(toolOutputs,
        QStringList(
            {"getSpeakerRoster=speaker_0: Speaker 1\nspeaker_1: Bo", "getDiarizedSegments=[speaker_0] I'm Ana"}));
    const auto& session = *model.sessions.last();
    EXPECT_EQ(session.prompts.last(),
        "\nDiarized segments:\n[speaker_0] I'm Ana\n\nTranscript text:\nI'm Ana\n\nApplication: Zoom");
    EXPECT_TRUE(
        session.instructions->startsWith("Map them.\n\nUse guided generation for the response shape rather than "
                                         "hand-formatting JSON.\n"));
    EXPECT_TRUE(session.instructions->endsWith("\nPrefer assigning fewer names over making a risky assignment."));
    EXPECT_EQ(session.instructions->count(u'\n'), 15);

    // Without segments anywhere the tool says so and the prompt leaves the block out; an empty text stays.
    const auto tools = OnDeviceLanguageModelService::makeTranscriptTools(std::nullopt, {}, std::nullopt);
    EXPECT_EQ(tools[0].call(), "");
    EXPECT_EQ(tools[1].call(), "No diarized segments available.");
    EXPECT_EQ(OnDeviceLanguageModelService::makeTranscriptTools(QString(""), {}, std::nullopt)[1].call(), "");
    EXPECT_EQ(OnDeviceLanguageModelService::makeTranscriptPrompt("t", std::nullopt, std::nullopt, true),
        "Transcript text:\nt");
    EXPECT_EQ(OnDeviceLanguageModelService::makeTranscriptPrompt("t", QString(""), std::nullopt, true),
        "\nDiarized segments:\n\n\nTranscript text:\nt");
}

TEST_F(OnDeviceServiceFixture, AGeneratedAnswerWithoutARequiredPropertyFailsToDecode)
{
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, onDeviceAvailable());
    const QJsonObject ana{{"speakerId", "speaker_0"}, {"proposedName", "Ana"}, {"confidence", 0.9}};
    const auto assignmentWith = [&ana](const QString& key, const QJsonValue& value) {
        QJsonObject changed = ana;
        if (value.isUndefined())
            changed.remove(key);
        else
            changed.insert(key, value);
        return QJsonObject{{"assignments", QJsonArray{ana, changed}}};
    };
    // A missing property is named by the error and its path is the object's; any other, the property's own path.
    struct Case {
        const char* name;
        QJsonObject answer;
        DecodingError::Kind kind;
        const char* codingPath;
    };
    const Case cases[] = {
        {"assignments", {}, DecodingError::Kind::keyNotFound, ""},
        {"null assignments", {{"assignments", QJsonValue::Null}}, DecodingError::Kind::valueNotFound, "assignments"},
        {"confidence", assignmentWith("confidence", QJsonValue::Undefined), DecodingError::Kind::keyNotFound,
            "assignments.Index 1"},
        {"confidence as text", assignmentWith("confidence", "high"), DecodingError::Kind::typeMismatch,
            "assignments.Index 1.confidence"},
        {"proposedName", assignmentWith("proposedName", QJsonValue::Undefined), DecodingError::Kind::keyNotFound,
            "assignments.Index 1"},
        {"null speaker", assignmentWith("speakerId", QJsonValue::Null), DecodingError::Kind::valueNotFound,
            "assignments.Index 1.speakerId"},
    };
    for (const Case& c : cases) {
        model.generate = [&c](const FakeOnDeviceLanguageModel::SessionRecord&) { return c.answer; };
        const auto error = test::llmErrorAs<DecodingError>(test::llmFailureOf(
            service.proposeSpeakerAssignments("Map them.", "I'm Ana", snapshot, std::nullopt, onDeviceModelId)));
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_EQ(error.codingPath.join(u'.').toStdString(), c.codingPath) << c.name;
        if (c.kind == DecodingError::Kind::keyNotFound) {
            EXPECT_TRUE(error.debugDescription.contains(QStringLiteral("\"%1\"").arg(c.name))) << c.name;
        }
    }

    // An empty list is an answer: no name was proposed.
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) {
        return QJsonObject{{"assignments", QJsonArray{}}};
    };
    EXPECT_TRUE(test::awaitWithin(
        service.proposeSpeakerAssignments("Map them.", "I'm Ana", snapshot, std::nullopt, onDeviceModelId))
                    .isEmpty());
    // A title is required the same way.
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QJsonObject{{"name", "Budget"}}; };
    EXPECT_EQ(test::llmErrorAs<DecodingError>(test::llmFailureOf(service.proposeTranscriptTitle(
                                                  "Name it.", "We met.", snapshot, std::nullopt, onDeviceModelId)))
                  .kind,
        DecodingError::Kind::keyNotFound);
}
