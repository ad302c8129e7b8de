/*
 * Writes a store file through version 3's own record classes, opens it as version 6 with the
 * migration plan, and compares the records before and after. The writer hands back a snapshot and
 * the ids of chosen records; a table lists the differences the stages may cause, and any other
 * difference fails the test. Each container must close before the next one opens the same file,
 * which is why they sit in scopes or helper functions. A second opening shows that a migrated
 * store is not migrated again. The last test runs the stage from 3 to 4 alone, over edge values of
 * the seconds.
 */
#include "DefaultSettings.h"
#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "schema/AppSchema3.h"
#include "schema/AppSchema4.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "schema/RecordClock.h"
#include "schema/StoreVersionCheck.h"
#include "schema/v3/AudioRecording.h"
#include "schema/v3/Speaker.h"
#include "schema/v3/SpeakerSegment.h"
#include "schema/v3/ToolDefinition.h"
#include "schema/v3/Transcript.h"
#include "schema/v3/TranscriptionMode.h"
#include "schema/v4/AudioRecording.h"
#include "schema/v4/Speaker.h"
#include "schema/v4/SpeakerSegment.h"
#include "schema/v4/ToolDefinition.h"
#include "schema/v4/Transcript.h"
#include "schema/v4/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;
using namespace orvix::store;
using orvix::test::TempDir;

namespace v3 = orvix::AppSchema3;

namespace {

// The milliseconds a version-3 transcript should reach version 4 with: its
// own when it has any, else its seconds.
SqlValue v3CarriedMilliseconds(const test::StoredRecord& old)
{
    // Zero stands for "no milliseconds", since version 3 leaves the field at 0 when it completes a
    // transcript.
    const qint64 milliseconds = old.values.value("transcriptionDurationMs").integer;
    if (milliseconds != 0)
        return SqlValue::fromInteger(milliseconds);
    // The cast cuts toward zero, so 90.5 s gives 90,500. It is defined only while the product fits
    // a qint64, which holds for the small durations written below; the extreme ones have their own
    // test with literal results.
    return SqlValue::fromInteger(qint64(old.values.value("transcriptionDuration").real * 1000));
}

// What the stages from 3 to 6 may change. From 3 to 4: the seconds go into
// the milliseconds, tools gain a scope (writing for a loose tool) and four
// fields at their defaults, transcripts gain a name, context, source
// (dictation) and embedding fields. From 4 to 5: tools gain an icon. From 5
// to 6: the modes' names and flags, the capture time of transcripts with
// context, and what version 6 adds.
const test::AllowedDifferences kVersion3Allowed{
    .rewritten = {"TranscriptionMode.name", "TranscriptionMode.isDefault", "Transcript.transcriptionDurationMs"},
    .carried = {{.from = "Transcript.transcriptionDuration",
        .to = "Transcript.transcriptionDurationMs",
        .fromRecord = &v3CarriedMilliseconds}},
    .added = {"ToolDefinition.scope", "ToolDefinition.isWritingToolEligible", "ToolDefinition.isStarred",
        "ToolDefinition.lastUsedAt", "ToolDefinition.shortcutName", "ToolDefinition.icon", "Transcript.name",
        "Transcript.submittedText", "Transcript.submittedAt", "Transcript.llmModelId", "Transcript.llmProviderId",
        "Transcript.sourceAppBundleId", "Transcript.sourceAppName", "Transcript.sourceWindowTitle",
        "Transcript.sourceWebDomain", "Transcript.contextClipboardText", "Transcript.transcriptionSource",
        "Transcript.metadataJson", "Transcript.embeddingModelId", "Transcript.embeddingTextVersion",
        "Transcript.embeddingState", "Transcript.embeddingId", "TranscriptionMode.kindRaw",
        "TranscriptionMode.autoPasteTranscribedText", "TranscriptionMode.autoSubmitAfterPaste",
        "TranscriptionMode.captureApplicationContext", "Transcript.conversationSessions",
        "Transcript.contextFocusedInputText", "Transcript.contextCapturedAt", "Transcript.sourceURL"}};

// Holds ids instead of records, because the version-3 objects belong to a container that closes
// when the writer returns. The tests look the same ids up again as current types.
struct Version3Store {
    test::StoreSnapshot before;
    // The transcripts cover the cases of the duration rule: filled and timed have milliseconds,
    // completed has seconds only, untimed has neither. The two tools differ in whether a mode owns
    // them.
    QUuid filled, completed, timed, untimed, looseTool, ownedTool, voice;
};

// A version-3 file written through the version's own classes: every class,
// every property off its default and every relationship linked on one set of
// records, beside the records each rule of the stages looks at.
Version3Store writeVersion3Store(const QString& path)
{
    Version3Store written;
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    // Moving now further down moves the time these records read, without a new override.
    RecordClock::Override clock([&] { return now; });
    ModelContainer container(AppSchema3::versioned(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    // Receives the properties the helper could not move off their default. The exact comparison
    // below makes a newly added property that stays unfilled fail here, before it could weaken the
    // migration check.
    QStringList unfilled;
    const auto [recording, mode, tool, transcript]
        = test::insertFilledOlderRecords<v3::AudioRecording, v3::TranscriptionMode, v3::ToolDefinition, v3::Transcript,
            v3::Speaker, v3::SpeakerSegment>(context, unfilled, false);
    // The agent has one case only.
    EXPECT_EQ(unfilled, QStringList{"ToolCall.agent"}) << unfilled.join(", ").toStdString();
    written.filled = transcript->id();
    written.ownedTool = tool->id();

    // The seven built-in modes, as version 3 seeded them.
    const auto voice = test::insertOlderBuiltInModes<v3::TranscriptionMode>(context);
    // Found again by id, because the stages may rewrite a mode's name.
    written.voice = voice->id();

    // The recording's next version, completed 90.5 s after it began: version 3
    // writes only the seconds, so its milliseconds stay 0.
    auto completed = recording->retranscribe(voice, "again", test::defaultSettings());
    // These two words yield two speakers and two segments, the counts expected again after the
    // migration.
    completed->createSegmentsFromWords({WordData{"Hi", 0, 1, 0.9, 0}, WordData{" there", 1, 2, 0.7, 1}});
    // The clock has to move between retranscribe and complete, since the duration is the time
    // between them. Without this step it would be 0 and there would be no seconds to carry.
    now = now.addMSecs(90'500);
    completed->complete("again");
    EXPECT_EQ(completed->transcriptionDuration(), 90.5);
    // This zero is what makes the stage turn to the seconds; any other value would be kept as it
    // is.
    EXPECT_EQ(completed->transcriptionDurationMs(), 0);
    EXPECT_EQ(completed->speakerCount(), 2);
    written.completed = completed->id();
    // A transcript that has both (12 s, 3,000 ms), and one that has neither.
    auto timed = v3::Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "timed"}, test::defaultSettings());
    // The two durations disagree: 12 s would become 12,000 ms, so a result of 3,000 shows that the
    // stored milliseconds won.
    timed->setTranscriptionDuration(12);
    timed->setTranscriptionDurationMs(3000);
    written.timed = timed->id();
    context.insert(timed);
    auto untimed = v3::Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "untimed"}, test::defaultSettings());
    written.untimed = untimed->id();
    context.insert(untimed);

    // No mode is given or linked later, which is what makes the stage choose the writing scope for
    // it.
    auto loose = v3::ToolDefinition::make({.name = "loose", .prompt = "Tidy."});
    written.looseTool = loose->id();
    context.insert(loose);
    context.save();
    // Taken after the save and as the last step, so it describes what the file holds. A record
    // changed after this point would show up later as a difference the migration did not cause.
    written.before = test::snapshotStore(context);
    return written;
}

} // namespace

TEST(SchemaVersion3Store, DeclaresItsTenClassesAndJoinsThePlanWithAStepBeforeTheMapping)
{
    EXPECT_TRUE(AppSchema3::isDeclared());
    const Schema schema = AppSchema3::models();
    QStringList names;
    for (const auto* entity : schema.entities())
        names.append(entity->name);
    // The order of the entities is compared too, not just their names.
    EXPECT_EQ(names,
        (QStringList{"AudioRecording", "CustomAIModel", "Speaker", "SpeakerSegment", "TextReplacement",
            "ToolDefinition", "ToolCall", "TranscriptionMode", "VocabularyWord", "Transcript"}));
    const auto plan = AppSchemaMigrationPlan::plan();
    const auto stage = std::find_if(plan.stages.begin(), plan.stages.end(), [](const MigrationStage& s) {
        return s.fromVersion == SchemaVersion{3, 0, 0};
    });
    // Stops the test here, as the lines below would otherwise dereference the end iterator.
    ASSERT_NE(stage, plan.stages.end());
    // The seconds have to be carried before the mapping, because version 4's transcripts no longer
    // have that property.
    EXPECT_TRUE(stage->willMigrate);
    EXPECT_TRUE(stage->didMigrate);
}

TEST(SchemaVersion3Store, FilledStoreReachesTheCurrentSchemaWithEveryDurationKept)
{
    TempDir dir;
    const QString path = dir.filePath("v3.store");
    const Version3Store written = writeVersion3Store(path);
    // Ten different entity names match the ten declared classes, so the comparison below leaves no
    // class without a record.
    QSet<QString> entities;
    for (const auto& record : written.before)
        entities.insert(record.entity);
    EXPECT_EQ(entities.size(), 10);

    QStringList stages;
    {
        // The migration runs inside this constructor, so the log is complete and can be checked
        // right after it.
        ModelContainer container(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
            ModelConfiguration::file(path));
        // Only the first stage logs a "before" entry, the step that carries the seconds; it must
        // come ahead of its own mapping.
        EXPECT_EQ(stages, (QStringList{"3.0.0→4.0.0 before", "3.0.0→4.0.0", "4.0.0→5.0.0", "5.0.0→6.0.0"}));
        auto& context = container.mainContext();
        EXPECT_EQ(
            test::unexpectedDifferences(written.before, test::snapshotStore(context), kVersion3Allowed), QStringList());

        const struct {
            QUuid id;
            qint64 milliseconds;
            const char* why;
        } durations[] = {{written.completed, 90'500, "the seconds, carried"},
            {written.timed, 3000, "milliseconds already there stay"}, {written.untimed, 0, "nothing to carry"},
            {written.filled, 1, "as filled"}};
        // The filled record has 1 ms from being moved off its default, so it keeps that value like
        // the timed one. Each of the four also gets dictation as its source, a field version 3 did
        // not have.
        for (const auto& expected : durations) {
            const auto t = test::storedRecord<Transcript>(context, expected.id);
            ASSERT_TRUE(t) << expected.why;
            EXPECT_EQ(t->transcriptionDurationMs(), expected.milliseconds) << expected.why;
            EXPECT_EQ(t->transcriptionSource(), TranscriptionSourceType(TranscriptionSourceType::dictation));
        }
        const auto completed = test::storedRecord<Transcript>(context, written.completed);
        // The current type has only the milliseconds to format: 90,500 ms is 1 minute 30.5
        // seconds, and the half second is cut.
        EXPECT_EQ(completed->formattedTranscriptionDuration(), "1:30");
        EXPECT_EQ(completed->audioRecording()->transcriptionVersions().size(), 2);
        EXPECT_EQ(completed->sortedSpeakers().size(), 2);
        EXPECT_EQ(completed->sortedSpeakerSegments().size(), 2);
        const auto filled = test::storedRecord<Transcript>(context, written.filled);
        // A transcript that has context takes its creation time as capture time; one without
        // context, like the completed one below, stays without.
        EXPECT_EQ(filled->contextCapturedAt(), filled->createdAt()) << "it has selected text";
        EXPECT_EQ(completed->contextCapturedAt(), std::nullopt);

        EXPECT_EQ(test::storedRecord<TranscriptionMode>(context, written.voice)->name(), "Dictation");
        EXPECT_EQ(context.fetchCount(FetchDescriptor<TranscriptionMode>{TranscriptionMode::isDefaultKey == true}), 8)
            << "the seven built-in modes and the filled one";
        // The fields tools gain take their defaults; a loose tool is for writing.
        for (const auto& tool : context.fetch<ToolDefinition>()) {
            SCOPED_TRACE(tool->name().toStdString());
            // The expected scope is worked out from the migrated tool's own link, for the built-in
            // modes' tools as well as for those written by hand.
            EXPECT_EQ(tool->scope(), tool->transcriptionMode() ? ToolScope::transcription : ToolScope::writing);
            EXPECT_TRUE(tool->isWritingToolEligible());
            EXPECT_FALSE(tool->isStarred());
            EXPECT_EQ(tool->lastUsedAt(), std::nullopt);
            EXPECT_EQ(tool->shortcutName(), std::nullopt);
            EXPECT_EQ(tool->icon(), std::nullopt);
        }
        // The loop would still agree with itself if a tool lost its mode on the way, since the
        // expectation would change along with it. These two checks go by how the tools were
        // written instead.
        EXPECT_EQ(test::storedRecord<ToolDefinition>(context, written.looseTool)->scope(), ToolScope::writing);
        EXPECT_EQ(test::storedRecord<ToolDefinition>(context, written.ownedTool)->scope(), ToolScope::transcription);
        const auto email
            = context.fetch(FetchDescriptor<ToolDefinition>{ToolDefinition::nameKey == QString("Email Formatting")});
        ASSERT_EQ(email.size(), 1);
        // Version 3 gives this preset the built-in default model, and the stages have to leave
        // that stored configuration alone.
        EXPECT_EQ(email[0]->modelConfig(), AIModel::defaultLLMModel().config());
        const auto professional
            = context.fetch(FetchDescriptor<ToolDefinition>{ToolDefinition::nameKey == QString("Make professional")});
        ASSERT_EQ(professional.size(), 1);
        EXPECT_TRUE(professional[0]->prompt().endsWith("No preamble, no introduction, no explanation."))
            << "the long prompt, as stored";
    }
    // The log still holds the four entries of the first opening and would hide whether the second
    // adds some.
    stages.clear();
    ModelContainer reopened(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
        ModelConfiguration::file(path));
    EXPECT_TRUE(stages.isEmpty()) << "a current store runs no stage";
}

// The step before the mapping, over the seconds a version-3 file can hold.
TEST(SchemaVersion3Store, StageIntoVersionFourCarriesSecondsOnlyWhereNoMillisecondsAre)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // The text names the case and is also the key for finding its record again, so each must be
    // unique. 1.2345 s is 1234.5 ms, cut to 1234, and negative seconds are carried with their
    // sign. 9.2e15 s gives 9.2e18 ms, just under the qint64 limit of about 9.22e18; 1e17 s would
    // give 1e20, so it counts as nothing to carry, as do infinity and NaN.
    const struct {
        const char* text;
        double seconds;
        qint64 milliseconds;
        qint64 expected;
    } cases[] = {
        {"a minute and a half", 90.5, 0, 90'500},
        {"both kept", 12, 3000, 3000},
        {"milliseconds alone", 0, 750, 750},
        {"none", 0, 0, 0},
        {"cut toward zero", 1.2345, 0, 1234},
        {"under a millisecond", 0.0004, 0, 0},
        {"negative", -2.5, 0, -2500},
        {"largest that fits", 9.2e15, 0, 9'200'000'000'000'000'000},
        {"too large", 1e17, 0, 0},
        {"infinite", infinity, 0, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    TempDir dir;
    const QString path = dir.filePath("v3.store");
    {
        ModelContainer container(AppSchema3::versioned(), ModelConfiguration::file(path));
        for (const auto& c : cases) {
            // Built directly and not through make and complete, so that the two durations can be
            // set to pairs no completion would produce.
            auto t = std::make_shared<v3::Transcript>();
            t->setText(QString::fromLatin1(c.text));
            t->setTranscriptionDuration(c.seconds);
            t->setTranscriptionDurationMs(c.milliseconds);
            container.mainContext().insert(t);
        }
        container.mainContext().save();
    }
    // A plan with this one stage stops at version 4, so the values read below are its work alone.
    const MigrationPlan toVersion4{
        {AppSchema3::versioned(), AppSchema4::versioned()}, {AppSchemaMigrationPlan::migrateV3toV4()}};
    ModelContainer container(AppSchema4::versioned(), toVersion4, ModelConfiguration::file(path));
    QHash<QString, qint64> milliseconds;
    for (const auto& t : container.mainContext().fetch<AppSchema4::Transcript>())
        milliseconds.insert(t->text(), t->transcriptionDurationMs());
    // QHash::value returns 0 for a missing key, which would pass for the five cases that expect 0.
    // The count has to be settled first, so that a lost record cannot look like a correct zero.
    ASSERT_EQ(milliseconds.size(), int(std::size(cases)));
    for (const auto& c : cases)
        EXPECT_EQ(milliseconds.value(c.text), c.expected) << c.text;
}
