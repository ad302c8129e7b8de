/*
 * Tries the store migration check on a small made-up schema first, then runs it on the
 * application's current one. A version-1 file is written, snapshotted and closed, then opened
 * again through a plan, and the second snapshot is compared with the first against a table of
 * allowed changes. One test expects that comparison to come out empty; the next breaks the stage
 * and the table to see the differences named. A container has to go out of scope before the same
 * path is opened again, while the snapshots hold plain values and outlive it.
 */
#include "TestSupport.h"
#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "providers/CustomAIModel.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "schema/StoreVersionCheck.h"
#include "store/ModelContainer.h"
#include "tools/ToolCall.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"
#include "writing/WritingToolInvocation.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;
using orvix::test::TempDir;

// Two throwaway versions of a small schema. From 1 to 2 a reel's seconds
// become milliseconds (carried by the stage), its plays turn from whole to
// real numbers, its tag becomes optional, it gains a rating, and the stage
// rewrites every clip's text.
namespace storecheck1 {
class Clip;
// The class names repeat in both namespaces because a snapshot keys a record by entity name and
// id: the key has to come out the same before and after the migration for the two records to be
// matched.
class Reel : public Model<Reel> {
    ORVIX_MODEL(Reel)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, title, setTitle)
    ORVIX_ATTRIBUTE(double, seconds, setSeconds)
    ORVIX_ATTRIBUTE(qint64, plays, setPlays)
    ORVIX_ATTRIBUTE(QString, tag, setTag)
    ORVIX_TO_MANY(Clip, clips, setClips, .deleteRule = DeleteRule::cascade, .inverse = "reel")
};
ORVIX_DEFINE_MODEL(Reel)
class Clip : public Model<Clip> {
    ORVIX_MODEL(Clip)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, text, setText)
    ORVIX_TO_ONE(Reel, reel, setReel)
};
ORVIX_DEFINE_MODEL(Clip)
} // namespace storecheck1

namespace storecheck2 {
class Clip;
// Nothing in the new class says that milliseconds comes from seconds, so the stage has to fill it.
// rating has no source in version 1 at all, which is why the table lists it as added.
class Reel : public Model<Reel> {
    ORVIX_MODEL(Reel)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, title, setTitle)
    ORVIX_ATTRIBUTE(qint64, milliseconds, setMilliseconds)
    ORVIX_ATTRIBUTE(double, plays, setPlays)
    ORVIX_ATTRIBUTE(std::optional<QString>, tag, setTag)
    ORVIX_ATTRIBUTE(qint64, rating, setRating, 3)
    ORVIX_TO_MANY(Clip, clips, setClips, .deleteRule = DeleteRule::cascade, .inverse = "reel")
};
ORVIX_DEFINE_MODEL(Reel)
class Clip : public Model<Clip> {
    ORVIX_MODEL(Clip)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, text, setText)
    ORVIX_TO_ONE(Reel, reel, setReel)
};
ORVIX_DEFINE_MODEL(Clip)
} // namespace storecheck2

namespace {

const VersionedSchema kStoreCheckV1{{1, 0, 0}, Schema::of<storecheck1::Reel, storecheck1::Clip>()};
const VersionedSchema kStoreCheckV2{{2, 0, 0}, Schema::of<storecheck2::Reel, storecheck2::Clip>()};

// The stage from 1 to 2; without `carry` it forgets the seconds.
MigrationPlan storeCheckPlan(bool carry = true)
{
    // The hash is the only link between the two steps: the first sees the old classes, the second
    // the new ones. It is shared so that it lives on in both lambdas after this function returns.
    auto seconds = std::make_shared<QHash<QUuid, double>>();
    MigrationStage::Step before = [seconds, carry](ModelContext& context) {
        for (const auto& reel : context.fetch<storecheck1::Reel>()) {
            // With carry false the hash stays empty, and the second step leaves milliseconds as
            // the mapping made it.
            if (carry)
                seconds->insert(reel->id(), reel->seconds());
        }
    };
    MigrationStage::Step after = [seconds](ModelContext& context) {
        for (const auto& reel : context.fetch<storecheck2::Reel>()) {
            // 1.5 seconds become 1500; the cast cuts any fraction of a millisecond. A reel without
            // an entry is left alone.
            if (seconds->contains(reel->id()))
                reel->setMilliseconds(qint64(seconds->value(reel->id()) * 1000));
        }
        // A text ending in "·filled" now ends in "·FILLED", a change the comparison reports unless
        // the table permits it.
        for (const auto& clip : context.fetch<storecheck2::Clip>())
            clip->setText(clip->text().toUpper());
        if (context.hasChanges())
            context.save();
    };
    return {{kStoreCheckV1, kStoreCheckV2},
        {MigrationStage::custom({1, 0, 0}, {2, 0, 0}, std::move(before), std::move(after))}};
}

// The conversion repeats the stage's own arithmetic, cast included, so the two results match
// exactly: 1.5 gives 1500 on both sides. plays and tag need no entry, since a whole number equals
// the same number stored as real, and an optional text is stored like a plain one.
const test::AllowedDifferences kStoreCheckAllowed{.rewritten = {"Clip.text"},
    .carried = {{"Reel.seconds", "Reel.milliseconds",
        [](const SqlValue& s) { return SqlValue::fromInteger(qint64(s.real * 1000)); }}},
    .added = {"Reel.rating"}};

// A version-1 file: two reels, every property off its default, each with a clip.
test::StoreSnapshot writeStoreCheckV1(const QString& path)
{
    // The container ends with this function, so the caller can open the path again under another
    // version.
    ModelContainer container(kStoreCheckV1, ModelConfiguration::file(path));
    auto& context = container.mainContext();
    for (int i = 0; i < 2; ++i) {
        auto reel = std::make_shared<storecheck1::Reel>();
        auto clip = std::make_shared<storecheck1::Clip>();
        // A property left at its default would look intact even if the migration lost it and the
        // new class filled in the default, so an empty list is required.
        EXPECT_EQ(test::fillOffDefault(*reel), QStringList());
        EXPECT_EQ(test::fillOffDefault(*clip), QStringList());
        clip->setReel(reel);
        // The clip is not inserted itself; it comes in through its link to the reel, which the
        // count of four in the first test confirms.
        context.insert(reel);
    }
    context.save();
    return test::snapshotStore(context);
}

using test::filledRecord;
using test::storedText;

} // namespace

TEST(SchemaVersionStore, ThrowawayVersionsMigrateWithinTheirTableOfDifferences)
{
    TempDir dir;
    const QString path = dir.filePath("check.store");
    const test::StoreSnapshot before = writeStoreCheckV1(path);
    ASSERT_EQ(before.size(), 4);
    QStringList stages;
    {
        ModelContainer container(
            kStoreCheckV2, test::loggingStages(storeCheckPlan(), stages), ModelConfiguration::file(path));
        // The stage has a step before the mapping, so one run leaves two lines, in the order they
        // ran.
        EXPECT_EQ(stages, (QStringList{"1.0.0→2.0.0 before", "1.0.0→2.0.0"}));
        EXPECT_EQ(test::unexpectedDifferences(before, test::snapshotStore(container.mainContext()), kStoreCheckAllowed),
            QStringList());
    }
    stages.clear();
    ModelContainer reopened(
        kStoreCheckV2, test::loggingStages(storeCheckPlan(), stages), ModelConfiguration::file(path));
    EXPECT_TRUE(stages.isEmpty()) << "a current store runs no stage";
}

TEST(SchemaVersionStore, CheckNamesEveryDifferenceItsTableDoesNotAllow)
{
    TempDir dir;
    const QString path = dir.filePath("check.store");
    const test::StoreSnapshot before = writeStoreCheckV1(path);
    QString reel;
    for (const auto& record : before) {
        if (record.entity == "Reel")
            reel = "Reel " + record.id;
    }
    // The stage forgets the seconds: the table's carry fails.
    ModelContainer container(kStoreCheckV2, storeCheckPlan(false), ModelConfiguration::file(path));
    const test::StoreSnapshot after = test::snapshotStore(container.mainContext());
    EXPECT_TRUE(test::unexpectedDifferences(before, after, kStoreCheckAllowed)
                    .contains(reel + ": seconds not carried into milliseconds"));

    // A table without the carry or the rewrite: the dropped and new fields and
    // the rewritten text each fail, named by entity, id and property.
    const QStringList differences = test::unexpectedDifferences(before, after, {});
    EXPECT_TRUE(differences.contains(reel + ": seconds dropped")) << differences.join("\n").toStdString();
    EXPECT_TRUE(differences.contains(reel + ": milliseconds added"));
    EXPECT_TRUE(differences.contains(reel + ": rating added"));
    EXPECT_EQ(differences.filter(": text changed").size(), 2);
    EXPECT_TRUE(differences.filter(": plays").isEmpty()) << "a retyped number keeps its value";
    EXPECT_TRUE(differences.filter(": tag").isEmpty()) << "a value turned optional keeps its stored form";

    // A record lost, or one more, is named too.
    test::StoreSnapshot fewer = after;
    // Works on a copy with one key taken out. Passed as the later snapshot it shows a loss, as the
    // earlier one a gain.
    fewer.remove(reel);
    EXPECT_TRUE(test::unexpectedDifferences(before, fewer, kStoreCheckAllowed).contains(reel + ": record lost"));
    EXPECT_TRUE(test::unexpectedDifferences(fewer, after, kStoreCheckAllowed).contains(reel + ": record gained"));
}

// The current version through the same test: every class, every property
// off its default, every relationship linked; opening it with the
// application's plan runs no stage and changes nothing.
TEST(SchemaVersionStore, FilledCurrentStoreOpensUnchanged)
{
    TempDir dir;
    const QString path = dir.filePath("current.store");
    test::StoreSnapshot before;
    {
        ModelContainer container(AppSchema6::versioned(), ModelConfiguration::file(path));
        auto& context = container.mainContext();
        QStringList unfilled;
        const SqlValue modelConfig
            = storedText(R"({"modelId": "m", "providerId": "groq", "customModelId": "c", "accessTypeRaw": "direct"})");
        auto recording = filledRecord<AudioRecording>(unfilled);
        auto mode = filledRecord<TranscriptionMode>(unfilled, {{"sttModelConfig", modelConfig}});
        auto tool = filledRecord<ToolDefinition>(unfilled,
            {{"toolType", storedText("prompt")}, {"modelConfig", modelConfig}, {"scope", storedText("writing")}});
        auto transcript = filledRecord<Transcript>(unfilled,
            {{"status", storedText("completed")}, {"transcriptionSource", storedText("file")},
                {"diarizedTranscript", storedText(R"({"segments": [], "speaker_count": 2})")},
                {"words", storedText(R"([{"text": "hi", "startTime": 0, "endTime": 1}])")}});
        auto speaker = filledRecord<Speaker>(unfilled);
        auto segment = filledRecord<SpeakerSegment>(unfilled);
        auto session = filledRecord<ConversationSession>(unfilled, {{"kind", storedText("generalAssistant")}});
        auto message = filledRecord<ConversationMessage>(unfilled, {{"role", storedText("tool")}});
        transcript->setAudioRecording(recording);
        transcript->setTranscriptionMode(mode);
        tool->setTranscriptionMode(mode);
        speaker->setTranscript(transcript);
        segment->setTranscript(transcript);
        segment->setSpeaker(speaker);
        session->setTranscript(transcript);
        message->setSession(session);
        // Only the recording is inserted from the eight linked records; the rest are reached from
        // it through the transcript and its relationships.
        context.insert(recording);
        context.insert(filledRecord<CustomAIModel>(unfilled));
        context.insert(filledRecord<TextReplacement>(unfilled));
        context.insert(filledRecord<ToolCall>(unfilled,
            {{"toolType", storedText("prompt")}, {"state", storedText("failed")},
                {"modelConfig", storedText(R"({"modelId": "m", "providerId": "p", "accessTypeRaw": "local"})")}}));
        context.insert(filledRecord<VocabularyWord>(unfilled));
        context.insert(filledRecord<WritingToolInvocation>(
            unfilled, {{"toolType", storedText("prompt")}, {"state", storedText("cancelled")}}));
        // The agent has one case only.
        EXPECT_EQ(unfilled, QStringList{"ToolCall.agent"}) << unfilled.join(", ").toStdString();
        context.save();
        before = test::snapshotStore(context);
    }
    QSet<QString> entities;
    for (const auto& record : before) {
        entities.insert(record.entity);
        // An empty relationship could not show a lost link, so each must hold at least one record.
        for (const auto& [property, ids] : record.related.asKeyValueRange())
            EXPECT_FALSE(ids.isEmpty()) << record.entity.toStdString() << "." << property.toStdString() << " linked";
    }
    // Eight linked records and five that stand alone, one of each class; an entity missing here
    // would go unchecked below.
    EXPECT_EQ(entities.size(), 13);

    QStringList stages;
    // The second round reads the file after the first container has closed it, so a change made by
    // merely opening it would show as well.
    for (int open = 0; open < 2; ++open) {
        ModelContainer container(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
            ModelConfiguration::file(path));
        EXPECT_TRUE(stages.isEmpty());
        EXPECT_EQ(test::unexpectedDifferences(before, test::snapshotStore(container.mainContext()), {}), QStringList());
    }
}
