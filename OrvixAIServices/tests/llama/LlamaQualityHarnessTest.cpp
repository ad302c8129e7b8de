#include "llama/LlamaQualityHarness.h"

#include "OnDeviceLanguageModel.h"
#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "tools/ToolDefinition.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::test;

namespace {

// A value of the schema's shape: every string a sentence of the meeting below, every list one item.
QJsonObject filled(const OnDeviceGenerationSchema& schema)
{
    QJsonObject value;
    for (const OnDeviceGenerationSchema::Property& property : schema.properties) {
        if (property.type == QStringLiteral("array"))
            value.insert(property.name, QJsonArray{property.items ? filled(*property.items) : QJsonObject{}});
        else if (property.type == QStringLiteral("number"))
            value.insert(property.name, 1);
        else if (!property.choices.isEmpty())
            value.insert(property.name, property.choices.first());
        else
            value.insert(property.name, QStringLiteral("The launch moves to April 16."));
    }
    return value;
}

// A model that answers every request at once and keeps what each session was given.
struct HarnessModel {
    HarnessModel()
    {
        for (const OnDeviceLanguageModelUseCase useCase : OnDeviceLanguageModelUseCase::allCases())
            fake.statuses.insert(useCase, OnDeviceLanguageModelAvailability::available());
        fake.contextTokenCount = 8192;
        fake.answer = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QStringLiteral("Cleaned text."); };
        fake.generate = [](const FakeOnDeviceLanguageModel::SessionRecord& session) {
            if (session.schema && session.schema->name == QStringLiteral("GeneratedTranscriptTitle"))
                return QJsonObject{{"title", "Moving the launch date"}};
            if (session.schema && session.schema->properties.first().name == QStringLiteral("assignments"))
                return QJsonObject{{"assignments",
                    QJsonArray{
                        QJsonObject{{"speakerId", "speaker_0"}, {"proposedName", "Priya"}, {"confidence", 0.9}}}}};
            return session.schema ? filled(*session.schema) : QJsonObject{};
        };
    }

    FakeOnDeviceLanguageModel fake;
    QualityRecordingModel recorder{fake};
};

QualityMeeting smallMeeting()
{
    QualityMeeting meeting;
    meeting.id = QStringLiteral("launch");
    meeting.speakers = {{QStringLiteral("Speaker 1"), QStringLiteral("Priya")}, {QStringLiteral("Speaker 2"), {}}};
    meeting.turns = {{QStringLiteral("Speaker 1"), QStringLiteral("Hi all, Priya here. The launch moves to April 16.")},
        {QStringLiteral("Speaker 2"), QStringLiteral("Thanks Priya, I will tell the press team today.")},
        {QStringLiteral("Speaker 1"), QStringLiteral("Good. The budget stays at 48,000 dollars.")}};
    return meeting;
}

} // namespace

// A dictation is post-processed in its mode as the application does it: the model is given what the mode's own tool
// gives it through the local route, framed as a dictation where the mode rewrites what was said. A post-processing
// whose copy of the tool lost something on the way (its task, that it rewrites a dictation) hands the model another
// request.
TEST(LlamaQualityHarnessTest, CleanupsRunAsTheModesPostProcessingAndGiveTheModelWhatTheModesToolGivesIt)
{
    const QString dictation = QStringLiteral("so tell Dana the report is due Thursday");
    const struct {
        SystemModeDescriptor mode;
        bool framed;
    } modes[] = {{SystemModeDescriptor::notes, true}, {SystemModeDescriptor::email, true},
        {SystemModeDescriptor::documentWriting, true}, {SystemModeDescriptor::vibeCoding, false},
        {SystemModeDescriptor::promptImprover, false}};
    for (const auto& [mode, framed] : modes) {
        SCOPED_TRACE(mode.rawValue().toStdString());
        const std::shared_ptr<TranscriptionMode> systemMode = TranscriptionMode::systemMode(mode);
        const auto tools = systemMode->postProcessingToolDefinitions(defaultSettings());
        ASSERT_FALSE(tools.isEmpty());
        HarnessModel model;
        const QualityCall call = qualityCleanup(model.recorder, mode, dictation);
        EXPECT_EQ(call.failure, std::nullopt);
        EXPECT_EQ(call.answer, "Cleaned text.");

        HarnessModel direct;
        QualityRouting routing(direct.recorder);
        tools.first()->setModelConfig(QualityRouting::onDeviceConfig());
        awaitUnguarded(routing.router.processText(dictation, tools.first(), LLMProcessingContext{}));
        const QList<QualityTurn> conversation = model.recorder.conversation();
        EXPECT_EQ(conversation, direct.recorder.conversation());
        ASSERT_EQ(conversation.size(), 3);
        EXPECT_EQ(
            conversation[1].content.contains(QStringLiteral("<dictation>\n") + dictation + "\n</dictation>"), framed)
            << conversation[1].content.toStdString();
    }

    // The plain Dictation mode has no step: the words are pasted as recognised, and there is nothing to score.
    HarnessModel model;
    EXPECT_TRUE(qualityCleanup(model.recorder, SystemModeDescriptor::dictation, dictation).failure);
    EXPECT_TRUE(model.fake.sessions.isEmpty());
}

// A text step whose answer the post-processing refuses (an empty one would take the user's words away) is a failure,
// with no text, as the application reports it.
TEST(LlamaQualityHarnessTest, ACleanupThePostProcessingRefusesIsAFailure)
{
    HarnessModel model;
    model.fake.answer = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QStringLiteral(" \n"); };
    const QualityCall call = qualityCleanup(model.recorder, SystemModeDescriptor::email, QStringLiteral("Hi Dana."));
    EXPECT_TRUE(call.failure);
    EXPECT_EQ(call.answer, "");
}

// The meeting's steps run over its stored transcript: the prompts the model is given are the ones the harness counts
// from the segments and the roster it lists, so the stored speakers and segments hand the steps that same snapshot.
// The title is the name the step gives the stored transcript.
TEST(LlamaQualityHarnessTest, MeetingStepsRunOverTheStoredTranscriptWithTheSnapshotTheHarnessCounts)
{
    const QualityMeetingInput input = qualityMeetingInput(smallMeeting());
    ASSERT_EQ(input.snapshot.diarizedSegmentsText,
        "[speaker_0] Hi all, Priya here. The launch moves to April 16.\n[speaker_1] Thanks Priya, I will tell the "
        "press team today.\n[speaker_0] Good. The budget stays at 48,000 dollars.");

    HarnessModel titleModel;
    const QualityCall title = qualityTitle(titleModel.recorder, input);
    EXPECT_EQ(title.failure, std::nullopt);
    EXPECT_EQ(title.answer, "Moving the launch date");
    ASSERT_EQ(titleModel.fake.sessions.size(), 1);
    const auto& titleSession = *titleModel.fake.sessions.first();
    ASSERT_EQ(titleSession.prompts.size(), 1);
    EXPECT_EQ(title.given, titleSession.instructions.value_or(QString()) + u'\n' + titleSession.prompts.first());

    HarnessModel speakerModel;
    const QualityCall speakers = qualitySpeakerNames(speakerModel.recorder, input);
    EXPECT_EQ(speakers.failure, std::nullopt);
    ASSERT_EQ(speakerModel.fake.sessions.size(), 1);
    const auto& speakerSession = *speakerModel.fake.sessions.first();
    ASSERT_EQ(speakerSession.prompts.size(), 1);
    EXPECT_EQ(speakers.given, speakerSession.instructions.value_or(QString()) + u'\n' + speakerSession.prompts.first());
    ASSERT_EQ(speakers.assignments.size(), 1);
    EXPECT_EQ(speakers.assignments.first().speakerId, "speaker_0");
    EXPECT_EQ(speakers.assignments.first().proposedName, "Priya");

    HarnessModel notesModel;
    const QualityCall notes = qualitySummary(notesModel.recorder, input);
    EXPECT_EQ(notes.failure, std::nullopt);
    EXPECT_TRUE(notes.answer.contains(QStringLiteral("April 16"))) << notes.answer.toStdString();
    ASSERT_FALSE(notesModel.fake.sessions.isEmpty());
    EXPECT_TRUE(notesModel.fake.sessions.first()->prompts.join(u'\n').contains(QStringLiteral("press team")));
}
