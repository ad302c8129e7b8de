// What version 1's records do differently from version 2's; what they share
// runs through the shared operations and is tested there and in the typed
// suites.

#include "DefaultSettings.h"
#include "TestSupport.h"
#include "schema/AppSchema1.h"
#include "schema/RecordClock.h"
#include "schema/v1/AudioRecording.h"
#include "schema/v1/CustomAIModel.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"
#include "schema/v2/AudioRecording.h"
#include "schema/v2/Speaker.h"
#include "schema/v2/SpeakerSegment.h"
#include "schema/v2/ToolDefinition.h"
#include "schema/v2/Transcript.h"
#include "schema/v2/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;

namespace {

namespace r1 = orvix::AppSchema1;

// Names come back in the order the entity declares them, so comparing two of these lists checks
// the order of the properties as well as their names.
QStringList v1PropertyNames(const EntityDescription& entity)
{
    QStringList names;
    for (const auto& p : entity.properties)
        names.append(p.name);
    return names;
}

// The transcript operations that version 2 has and version 1 does not.
template <class T>
concept HasStatusOperations = requires(T t)
{
    // None of these calls runs. The concept only asks whether each one compiles for T, so a single
    // missing operation, or one whose arguments no longer fit, makes it false without a compile
    // error.
    t.isFailed();
    t.isProcessing();
    t.markAsFailed(QString());
    t.updateStatus(TranscriptionStatus::failed);
    t.setProcessedText(QString(), std::optional<QString>());
    t.wordCount();
};
// The arguments are typed explicitly, as in qint64(0), so that a call is judged with the parameter
// types version 2 uses.
template <class T>
concept HasSpeakerOperations = requires(T t)
{
    t.speakerCount();
    t.sortedSpeakers();
    t.sortedSpeakerSegments();
    t.findOrCreateSpeaker(qint64(0));
    t.createSegmentsFromWords(QList<WordData>());
    t.setDiarizedTranscript(DiarizedTranscript());
};
// The first half looks for a nested Arguments type and the second for an sttProviderId member in
// it. A type lacking either gives false instead of stopping the build.
template <class T>
concept TakesAProvider = requires
{
    typename T::Arguments;
}
&&requires(typename T::Arguments a)
{
    a.sttProviderId;
};

} // namespace

TEST(SchemaVersion1Records, PropertiesAreVersionTwosWithoutTheSelectedText)
{
    // The expected list is derived from version 2 rather than written out. removeOne reports
    // whether it found the name, so the test also fails if version 2 stops declaring
    // contextSelectedText.
    QStringList expected = v1PropertyNames(AppSchema2::Transcript::entity());
    EXPECT_TRUE(expected.removeOne("contextSelectedText"));
    EXPECT_EQ(v1PropertyNames(r1::Transcript::entity()), expected);
    // The comparison above would still hold if one property vanished from both versions; the fixed
    // count catches that.
    EXPECT_EQ(expected.size(), 30);
    EXPECT_EQ(v1PropertyNames(r1::ToolDefinition::entity()), v1PropertyNames(AppSchema2::ToolDefinition::entity()));
    EXPECT_EQ(
        v1PropertyNames(r1::TranscriptionMode::entity()), v1PropertyNames(AppSchema2::TranscriptionMode::entity()));
    EXPECT_EQ(v1PropertyNames(r1::AudioRecording::entity()), v1PropertyNames(AppSchema2::AudioRecording::entity()));
    EXPECT_EQ(v1PropertyNames(r1::Speaker::entity()), v1PropertyNames(AppSchema2::Speaker::entity()));
    EXPECT_EQ(v1PropertyNames(r1::SpeakerSegment::entity()), v1PropertyNames(AppSchema2::SpeakerSegment::entity()));
}

// What version 1 alone sets: the transcript's narrower operations and
// initialiser, its store-identity equality, and the Email tool without a model.
TEST(SchemaVersion1Records, TheTranscriptHasOnlyWhatTheRecordingUses)
{
    // These are settled while compiling, so a version 1 transcript that gained the whole set would
    // stop this test from building. The negation already holds when one listed operation is
    // missing, so it does not show that each is absent.
    static_assert(!HasStatusOperations<r1::Transcript>);
    static_assert(!HasSpeakerOperations<r1::Transcript>);
    static_assert(!TakesAProvider<r1::Transcript>);
    // The same checks hold version 2's transcript, so they test what they name.
    static_assert(HasStatusOperations<AppSchema2::Transcript>);
    static_assert(HasSpeakerOperations<AppSchema2::Transcript>);
    static_assert(TakesAProvider<AppSchema2::Transcript>);
    EXPECT_EQ(r1::ToolDefinition::emailFormatting()->modelConfig(), std::nullopt);
    EXPECT_EQ(r1::TranscriptionMode::emailMode()->toolDefinitions().first()->modelConfig(), std::nullopt);
    EXPECT_EQ(AppSchema2::ToolDefinition::emailFormatting()->modelConfig(),
        AppSchema1::ModelConfig("cerebras/gpt-oss-120b", "cerebras", "server_mediated"));
}

TEST(SchemaVersion1Records, TheInitialiserTakesProviderModelAndFlagsFromTheModeOrTheDefaults)
{
    Settings& settings = test::defaultSettings();
    // Each row pairs the mode's inputs with the expected transcript. The single flags column is
    // checked against both enableDiarization and includeTimestamps, because identifySpeakers
    // drives the two together.
    const struct {
        const char* name;
        std::optional<AppSchema1::ModelConfig> modeConfig; // no mode when absent
        bool identifySpeakers;
        QString provider, model;
        bool flags;
    } cases[] = {
        {"no mode", std::nullopt, false, "openai", "openai/gpt-4o-mini-transcribe", false},
        {"mode with a model, speakers on", AppSchema1::ModelConfig("nova-3", "deepgram", "direct"), true, "deepgram",
            "nova-3", true},
        {"mode with a model, speakers off", AppSchema1::ModelConfig("scribe", "elevenlabs", "direct"), false,
            "elevenlabs", "scribe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode stays null in the first row, so provider and model have to come from the
        // settings and both flags are expected false.
        std::shared_ptr<r1::TranscriptionMode> mode;
        if (c.modeConfig) {
            mode = r1::TranscriptionMode::make(
                {.name = "M", .identifySpeakers = c.identifySpeakers, .sttModelConfig = c.modeConfig});
        }
        // Version 3 is passed explicitly to show that the argument is kept. Text is given too, yet
        // the duration must still start at 0.
        const auto t = r1::Transcript::make({.transcriptionMode = mode, .text = "hi", .version = 3}, settings);
        EXPECT_EQ(t->provider(), c.provider);
        EXPECT_EQ(t->model(), c.model);
        EXPECT_EQ(t->enableDiarization(), c.flags);
        EXPECT_EQ(t->includeTimestamps(), c.flags);
        EXPECT_EQ(t->version(), 3);
        EXPECT_EQ(t->numberOfSpeakers(), std::nullopt);
        EXPECT_EQ(t->transcriptionDuration(), 0);
    }
}

TEST(SchemaVersion1Records, TranscriptsCompareByStoreRecordNotById)
{
    ModelContainer container(AppSchema1::versioned(), ModelConfiguration::inMemory());
    auto& context = container.mainContext();
    auto first = std::make_shared<r1::Transcript>(), second = std::make_shared<r1::Transcript>();
    // Both objects now carry the same id. The save below still keeps two records, which is what
    // lets the test tell identity by record from identity by id.
    second->setId(first->id());
    context.insert(first);
    context.insert(second);
    context.save();
    EXPECT_FALSE(*first == *second) << "one id, two records";

    // Another context's object for the first record is equal to it and hashes alike.
    ModelContext other(container);
    const auto fetched = other.fetch(FetchDescriptor<r1::Transcript>{r1::Transcript::idKey == first->id(), {}, {}});
    // Stops here on a wrong count, since with no objects the loop below would pass without
    // checking anything.
    ASSERT_EQ(fetched.size(), 2);
    for (const auto& object : fetched) {
        // The expected answer comes from the persistent id, so one rule covers the matching object
        // and the one that merely shares its id.
        const bool same = object->persistentModelID() == first->persistentModelID();
        EXPECT_EQ(*object == *first, same);
        if (same) {
            // Hashes are compared only for equal objects; unequal ones may collide without
            // breaking the hash contract.
            EXPECT_EQ(qHash(*object), qHash(*first));
        }
    }
}

// Completing, superseding and searching are what the recording uses; the
// speaker and segment keep their statistics and display values.
TEST(SchemaVersion1Records, RecordingVersionsAndSpeakersWorkThroughTheNarrowTranscript)
{
    QDateTime now = QDateTime(QDate(2024, 6, 3), QTime(9, 30), Qt::UTC);
    // The lambda captures now by reference, so assigning to now later in the test moves the clock
    // the records read.
    RecordClock::Override clock([&] { return now; });
    Settings& settings = test::defaultSettings();
    ModelContainer container(AppSchema1::versioned(), ModelConfiguration::inMemory());
    auto& context = container.mainContext();
    auto recording
        = r1::AudioRecording::make({.filename = "a.wav", .filePath = "/nonexistent/a.wav", .audioFormat = "wav"});
    context.insert(recording);
    recording->setTranscription(" Hello World ", nullptr, settings);
    const auto first = recording->activeTranscription();
    ASSERT_TRUE(first);
    EXPECT_TRUE(recording->isTranscribed());
    // The text was passed with a space at each end and is stored trimmed. The search on the next
    // line ignores case, while an empty query matches nothing.
    EXPECT_EQ(recording->transcriptionText(), "Hello World");
    EXPECT_TRUE(recording->matchesSearchQuery("HELLO"));
    EXPECT_FALSE(first->matchesSearchQuery(""));

    auto mode = r1::TranscriptionMode::make({.name = "M", .identifySpeakers = true});
    // Retranscribing retires the active version at the clock's time and links the new one to it as
    // parent. Until complete is called on the new version, the recording counts as not
    // transcribed.
    const auto second = recording->retranscribe(mode, "again", settings);
    EXPECT_FALSE(first->isActive());
    EXPECT_EQ(first->supersededAt(), now);
    EXPECT_EQ(second->version(), 2);
    EXPECT_EQ(second->parentTranscriptionId(), first->id());
    EXPECT_TRUE(second->enableDiarization());
    EXPECT_FALSE(recording->isTranscribed()) << "the new version is pending";
    now = now.addSecs(90);
    second->complete("again");
    // The duration is the clock's time at completion less the time the version was made: 09:31:30
    // less 09:30:00 gives 90 seconds.
    EXPECT_EQ(second->transcriptionDuration(), 90);
    EXPECT_TRUE(recording->isTranscribed());

    auto speaker = r1::Speaker::createFromBackend(1, second);
    EXPECT_EQ(speaker->transcript(), second);
    EXPECT_EQ(speaker->displayName(), r1::Speaker::defaultName(1));
    auto segment = r1::SpeakerSegment::createFromBackend("one two three", 61, 64.5, 3, 0.5, 0);
    segment->setTranscript(second);
    segment->updateSpeaker(speaker);
    // The totals follow from the linked segments, so this comes after updateSpeaker. The one
    // segment has 3 words and runs from 61 to 64.5, giving 3.5 seconds; its start of 61 seconds is
    // shown as 01:01.
    speaker->updateStatistics();
    EXPECT_EQ(speaker->totalWordCount(), 3);
    EXPECT_DOUBLE_EQ(speaker->totalSpeakingTime(), 3.5);
    EXPECT_EQ(segment->speakerName(), speaker->displayName());
    EXPECT_EQ(segment->startFormatted(), "01:01");
    context.save();
    // The speaker was not inserted by name. It reaches the store through its link to the
    // transcript of an inserted recording.
    EXPECT_EQ(context.fetchCount<r1::Speaker>(), 1);
}
