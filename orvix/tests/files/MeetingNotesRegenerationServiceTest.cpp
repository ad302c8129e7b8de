/*
 * Checks how notes are regenerated for a stored transcript, with a scripted model answering in
 * place of a real one. The fixture saves one transcript and records the requests sent through its
 * router. Tests set what the transcript or the settings hold, regenerate, and then look at the
 * last request for what was sent and at the transcript or a reopened store for what was kept.
 * Expected prompts come from the tool definition factory itself, so a change of prompt wording
 * does not break the comparisons. The overlap test alone leaves requests open and answers them by
 * hand.
 */
#include "files/MeetingNotesRegenerationService.h"

#include "AwaitWithin.h"
#include "files/RecordingsStoreFixture.h"
#include "languagemodels/LLMError.h"
#include "meetings/MeetingNotesToolDefinitionFactory.h"
#include "modes/TranscriptionMode.h"
#include "providers/ModelListHelpers.h"
#include "routing/ScriptedPostProcessingLLM.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContainer.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

const QDateTime notesClock(QDate(2026, 4, 1), QTime(9, 30), Qt::UTC);

struct RegenerationFixture : test::RecordingsStoreFixture {
    // Declared ahead of the service because the service's initializer takes it; it is also
    // destroyed after the service.
    test::ScriptedPostProcessingLLM router;
    // Blank space on both sides shows that the answer is trimmed. The lambda below reads this
    // field when a request arrives, so a test can still change it after construction.
    QString answer = QStringLiteral("  \n## Decisions\nShip it.\n\n ");
    MeetingNotesRegenerationService service{
        {.settings = settings, .router = router, .clock = [] { return notesClock; }}};
    std::shared_ptr<Transcript> transcript;

    RegenerationFixture()
    {
        router.answering = [this](const test::ScriptedPostProcessingLLM::Call& call) {
            return LLMProcessingResult{answer, 1, call.toolDefinition->prompt(), QStringLiteral("m")};
        };
        // The raw text and the earlier notes differ, so a request built from the wrong one would
        // show. There is no mode, so the model choice falls to the assistant's setting unless a
        // test adds one.
        transcript = Transcript::make({.audioRecording = nullptr,
                                          .transcriptionMode = nullptr,
                                          .text = QStringLiteral("raw words of the meeting"),
                                          .processedText = QStringLiteral("earlier notes")},
            settings);
        context.insert(transcript);
        context.save();
    }

    // An argument left empty makes the service fall back to what the transcript itself stores.
    QString regenerate(
        std::optional<MeetingTypeDefinition> type = std::nullopt, std::optional<QString> notes = std::nullopt)
    {
        return test::awaitWithin(
            service.regenerateMeetingNotes(transcript, std::move(type), std::move(notes), context));
    }

    // Needs at least one recorded request, since last() must not be called on an empty list.
    const test::ScriptedPostProcessingLLM::Call& lastCall() const { return *router.calls().last(); }

    void addSegment(qint64 order, const QString& text, const std::shared_ptr<Speaker>& speaker)
    {
        // The order number also yields the two floating-point arguments, order and order + 1, so
        // sorting by any of them gives the same sequence.
        auto segment = SpeakerSegment::make(text, double(order), double(order) + 1, 1, 1, order);
        if (speaker)
            segment->setSpeaker(speaker);
        // The setter takes the whole list, so the new segment is joined to the existing ones. They
        // stay in the order of the calls, which lets a test add them unsorted.
        transcript->setSpeakerSegments(transcript->speakerSegments() + QList{segment});
    }
};

std::shared_ptr<Speaker> namedSpeaker(qint64 number, const QString& name)
{
    auto speaker = Speaker::make(number);
    speaker->setDisplayName(name);
    return speaker;
}

MeetingTypeDefinition customType(const QString& id, const QString& name)
{
    // The prompt is made from the name, "Sales call" giving "Sales call notes", so types with
    // different names also differ in their prompts.
    return {id, name, QStringLiteral("bolt"), QString(), MeetingTypeTemplate::prompt(name + QStringLiteral(" notes"))};
}

} // namespace

TEST(MeetingNotesRegenerationServiceTest, StoresTheTrimmedAnswerWithHowItWasMadeAndSavesIt)
{
    RegenerationFixture f;
    const QString notes = f.regenerate();

    EXPECT_EQ(notes, QStringLiteral("## Decisions\nShip it."));
    ASSERT_EQ(f.router.calls().size(), 1);
    EXPECT_EQ(f.lastCall().text, QStringLiteral("raw words of the meeting")) << "never the earlier notes";
    EXPECT_EQ(f.lastCall().toolDefinition->name(), QStringLiteral("Meeting Notes Generator"));

    // What another connection to the store file reads.
    store::ModelContainer reopened{
        AppSchema6::versioned(), store::ModelConfiguration::file(f.root.filePath(QStringLiteral("store.sqlite")))};
    const auto stored = reopened.mainContext().fetch(store::FetchDescriptor<Transcript>{});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->processedText(), notes);
    // Neither the call nor the transcript named a type, so the general one is used and recorded.
    EXPECT_EQ(stored.first()->meetingTypeID(), QStringLiteral("general"));
    EXPECT_EQ(stored.first()->meetingTypeNameSnapshot(), QStringLiteral("General"));
    EXPECT_EQ(stored.first()->meetingNotesGeneratedAt(), notesClock);
}

TEST(MeetingNotesRegenerationServiceTest, TheMeetingTypeIsTheGivenOneElseTheStoredOneElseGeneral)
{
    const MeetingTypeDefinition standup = MeetingTypePalette::standupMeetingType();
    const MeetingTypeDefinition sales = customType(QStringLiteral("sales"), QStringLiteral("Sales call"));
    // Keeps the id of the built-in type and changes only the name, which shows that the user's
    // list is searched before the built-in type is used.
    MeetingTypeDefinition editedGeneral = MeetingTypePalette::generalMeetingType();
    editedGeneral.name = QStringLiteral("Anything");
    // A given type beats the stored id, and a stored id is looked up in the user's list. An id
    // that is no longer there, or none at all, leads to the general type. So "sales" with only the
    // standup type in the list ends as general.
    const struct {
        const char* name;
        QList<MeetingTypeDefinition> userTypes;
        std::optional<QString> storedId;
        std::optional<MeetingTypeDefinition> given;
        MeetingTypeDefinition expected;
    } cases[] = {
        {"given wins over stored", {standup, sales}, QStringLiteral("sales"), standup, standup},
        {"stored id in the user's list", {standup, sales}, QStringLiteral("sales"), std::nullopt, sales},
        {"stored id gone", {standup}, QStringLiteral("sales"), std::nullopt, MeetingTypePalette::generalMeetingType()},
        {"nothing stored", {standup, sales}, std::nullopt, std::nullopt, MeetingTypePalette::generalMeetingType()},
        {"general resolves though the list lacks it", {standup}, QStringLiteral("general"), std::nullopt,
            MeetingTypePalette::generalMeetingType()},
        {"the user's own general", {editedGeneral, sales}, QStringLiteral("general"), std::nullopt, editedGeneral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegenerationFixture f;
        f.settings.setValue(SettingsKeys::meetingTypes, c.userTypes);
        f.transcript->setMeetingTypeID(c.storedId);
        f.regenerate(c.given);
        // Taken from the service for this same transcript, so the prompts compared below can
        // differ only through the meeting type.
        const ModelConfig config = f.service.modelConfig(*f.transcript);
        EXPECT_EQ(f.lastCall().toolDefinition->prompt(),
            MeetingNotesToolDefinitionFactory::makeToolDefinition(c.expected, std::nullopt, config)->prompt());
        // The type actually used replaces the stored one, even when the stored id could not be
        // found.
        EXPECT_EQ(f.transcript->meetingTypeID(), c.expected.id);
        EXPECT_EQ(f.transcript->meetingTypeNameSnapshot(), c.expected.name);
    }
}

TEST(MeetingNotesRegenerationServiceTest, ScratchNotesAreTheGivenOnesElseTheStoredOnesAndBlankIsNone)
{
    const MeetingTypeDefinition general = MeetingTypePalette::generalMeetingType();
    // Given notes go out exactly as typed, outer spaces included. Notes of blank space alone count
    // as none and do not fall back to the stored ones, so giving them is how a caller clears
    // "old".
    const struct {
        const char* name;
        std::optional<QString> stored;
        std::optional<QString> given;
        std::optional<QString> expected;
    } cases[] = {
        {"given, untrimmed", QStringLiteral("old"), QStringLiteral("  ask about budget \n"),
            QStringLiteral("  ask about budget \n")},
        {"stored", QStringLiteral("follow up with Ann"), std::nullopt, QStringLiteral("follow up with Ann")},
        {"only spaces given", QStringLiteral("old"), QStringLiteral("   \n\t"), std::nullopt},
        {"none anywhere", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegenerationFixture f;
        f.transcript->setMeetingScratchNotes(c.stored);
        f.regenerate(general, c.given);
        EXPECT_EQ(f.lastCall().toolDefinition->prompt(),
            MeetingNotesToolDefinitionFactory::makeToolDefinition(
                general, c.expected, f.service.modelConfig(*f.transcript))
                ->prompt());
        // The transcript keeps the same notes that were sent, so a blank argument also removes
        // what was stored.
        EXPECT_EQ(f.transcript->meetingScratchNotes(), c.expected);
    }
}

TEST(MeetingNotesRegenerationServiceTest, SpeakerSegmentsBecomeALabelledContextInDisplayOrder)
{
    RegenerationFixture f;
    // Added out of order, with each odd case once. Sorted, they are: 0 with a name that needs
    // trimming, 1 with blank text, which is dropped, 2 with a blank name, which becomes "Speaker",
    // and 3 without a speaker, which becomes "Unknown Speaker". A blank line separates the
    // entries.
    f.addSegment(3, QStringLiteral("  Agreed.  "), nullptr);
    f.addSegment(0, QStringLiteral("Shall we start?"), namedSpeaker(0, QStringLiteral(" Ann ")));
    f.addSegment(1, QStringLiteral("   "), namedSpeaker(1, QStringLiteral("Bo")));
    f.addSegment(2, QStringLiteral("Numbers first."), namedSpeaker(2, QStringLiteral("  ")));
    f.regenerate();

    ASSERT_TRUE(f.lastCall().context);
    EXPECT_EQ(*f.lastCall().context,
        LLMProcessingContext{.diarizedSegmentsText
            = QStringLiteral("Ann: Shall we start?\n\nSpeaker: Numbers first.\n\nUnknown Speaker: Agreed.")});
}

TEST(MeetingNotesRegenerationServiceTest, WithoutASegmentWithTextNoContextIsSent)
{
    // No segments and only blank segments must look alike: the context is absent, not present with
    // an empty text.
    for (const bool blankSegments : {false, true}) {
        RegenerationFixture f;
        if (blankSegments) {
            f.addSegment(0, QString(), namedSpeaker(0, QStringLiteral("Ann")));
            f.addSegment(1, QStringLiteral(" \n "), nullptr);
        }
        f.regenerate();
        EXPECT_FALSE(f.lastCall().context) << "blank segments: " << blankSegments;
    }
}

TEST(MeetingNotesRegenerationServiceTest, AnEmptyAnswerOrAFailedRequestLeavesTheTranscriptAsItWas)
{
    for (const bool routingFails : {false, true}) {
        SCOPED_TRACE(routingFails ? "routing fails" : "blank answer");
        RegenerationFixture f;
        f.answer = QStringLiteral(" \n\t ");
        if (routingFails)
            f.router.answering = [](const test::ScriptedPostProcessingLLM::Call&) -> LLMProcessingResult {
                // The lambda only throws, so its return type has to be spelled out above to fit
                // the router's callback.
                throw LLMError::configurationError(QStringLiteral("offline"));
            };
        f.transcript->setMeetingScratchNotes(QStringLiteral("keep me"));
        f.context.save();
        try {
            // The type and the blank notes would both change the transcript if they were written
            // before the answer was accepted: the type id would be set and "keep me" would be
            // cleared.
            f.regenerate(MeetingTypePalette::standupMeetingType(), QStringLiteral(" "));
            ADD_FAILURE() << "regeneration succeeded";
        } catch (const MeetingNotesRegenerationError& error) {
            // Each handler also checks which case is running, so a blank answer reported as a
            // model error, or the reverse, fails the test.
            EXPECT_FALSE(routingFails);
            EXPECT_EQ(error.errorDescription(), QStringLiteral("Meeting note generation returned no content"));
        } catch (const LLMError&) {
            EXPECT_TRUE(routingFails);
        }
        EXPECT_EQ(f.transcript->processedText(), QStringLiteral("earlier notes"));
        EXPECT_EQ(f.transcript->meetingScratchNotes(), QStringLiteral("keep me"));
        EXPECT_FALSE(f.transcript->meetingTypeID());
        EXPECT_FALSE(f.transcript->meetingNotesGeneratedAt());
    }
}

TEST(MeetingNotesRegenerationServiceTest, TheModelIsTheModesElseTheAssistantsChoiceElseItsFirstCandidate)
{
    const ModelConfig chat(QStringLiteral("gpt-4.1"), QStringLiteral("openai"), ModelAccessType::direct);
    const ModelConfig chosen(QStringLiteral("claude-sonnet"), QStringLiteral("anthropic"), ModelAccessType::direct);
    // The two configurations differ, so the result shows which setting was read. The first case
    // sets both and expects the default model, because the transcript has a mode; the second drops
    // the mode and expects the assistant's.
    const struct {
        const char* name;
        bool withMode;
        std::optional<ModelConfig> chat;
        std::optional<ModelConfig> chosen;
        ModelConfig expected;
    } cases[] = {
        // A mode without a tool of its own runs on the user's default model, not the assistant's.
        {"mode", true, chat, chosen, chosen},
        {"assistant's", false, chat, chosen, chat},
        // Without a choice the assistant's first candidate, though the user chose a default model.
        {"assistant's candidate", false, std::nullopt, chosen, AIChatModelPreferenceResolver::chatCandidates().first()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegenerationFixture f;
        f.settings.setValue(SettingsKeys::aiChatLLMModelConfig, c.chat);
        f.settings.setValue(SettingsKeys::defaultLLMModelConfig, c.chosen);
        if (c.withMode) {
            auto mode = TranscriptionMode::make({.name = QStringLiteral("Meetings")});
            // The mode joins the same context as the transcript before the two are linked.
            f.context.insert(mode);
            f.transcript->setTranscriptionMode(mode);
        }
        f.regenerate();
        EXPECT_EQ(f.lastCall().toolDefinition->modelConfig(), c.expected);
    }
}

TEST(MeetingNotesRegenerationServiceTest, OverlappingRegenerationsEachWriteTheirAnswerAsItArrives)
{
    RegenerationFixture f;
    // Without an answering function a request stays open until the test answers it, which is what
    // allows two to overlap.
    f.router.answering = nullptr;
    QCoro::Task<QString> standup = f.service.regenerateMeetingNotes(
        f.transcript, MeetingTypePalette::standupMeetingType(), std::nullopt, f.context);
    QCoro::Task<QString> review = f.service.regenerateMeetingNotes(
        f.transcript, MeetingTypePalette::reviewMeetingType(), QStringLiteral("demo"), f.context);
    // Both requests exist before anything is awaited: a QCoro task starts running when it is
    // called and stops at its first unfinished wait.
    ASSERT_EQ(f.router.calls().size(), 2);

    // Answered in the reverse of the starting order, so that the order of arrival, not of
    // starting, decides what the transcript holds at the end.
    f.router.calls()[1]->answer(QStringLiteral("Review notes"));
    // A task can be moved but not copied, so it is handed over to the wait and not used again.
    EXPECT_EQ(test::awaitWithin(std::move(review)), QStringLiteral("Review notes"));
    EXPECT_EQ(f.transcript->meetingTypeID(), MeetingTypePalette::reviewMeetingType().id);

    f.router.calls()[0]->answer(QStringLiteral("Standup notes"));
    EXPECT_EQ(test::awaitWithin(std::move(standup)), QStringLiteral("Standup notes"));
    EXPECT_EQ(f.transcript->processedText(), QStringLiteral("Standup notes"));
    EXPECT_EQ(f.transcript->meetingTypeID(), MeetingTypePalette::standupMeetingType().id);
    // The review stored "demo" when it finished. The standup then wrote its own outcome over it,
    // type, text and notes together, so no mix of the two remains.
    EXPECT_FALSE(f.transcript->meetingScratchNotes()) << "the later answer's own notes: none";
}
