/*
 * Takes stores through the versions of the application schema and checks both the plan and the
 * records that come out. The migration tests write a file with the record classes of an older
 * version, close it, and open it again with a newer schema and a plan, which runs the stages.
 * Smaller plans pick out single stretches, 3 to 5 and 5 to 6, while the application's own plan is
 * used for fresh stores and for the guarantee that no record is dropped. Some checks read the
 * SQLite file directly, so they do not depend on the store layer.
 */
#include "DefaultSettings.h"
#include "TestSupport.h"
#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "providers/CustomAIModel.h"
#include "schema/AppSchema1.h"
#include "schema/AppSchema2.h"
#include "schema/AppSchema3.h"
#include "schema/AppSchema4.h"
#include "schema/AppSchema5.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "schema/MigrationSteps.h"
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
#include "schema/v5/AudioRecording.h"
#include "schema/v5/Speaker.h"
#include "schema/v5/SpeakerSegment.h"
#include "schema/v5/ToolDefinition.h"
#include "schema/v5/Transcript.h"
#include "schema/v5/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "store/Predicate.h"
#include "store/StoreError.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"
#include "writing/VocabularyWord.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;
using orvix::test::TempDir;

namespace v3 = orvix::AppSchema3;
namespace v4 = orvix::AppSchema4;
namespace v5 = orvix::AppSchema5;

namespace {
const VersionedSchema kV3 = AppSchema3::versioned();
const VersionedSchema kV4 = AppSchema4::versioned();
const VersionedSchema kV5 = AppSchema5::versioned();

// Ends at version 5, so the tests can look at the result of the earlier stages before the step to
// version 6 changes it further. A store that is already at version 4 enters the plan at its second
// stage.
MigrationPlan olderPlan()
{
    return {{kV3, kV4, kV5}, {AppSchemaMigrationPlan::migrateV3toV4(), AppSchemaMigrationPlan::migrateV4toV5()}};
}

// The application's own 5 → 6 stage.
MigrationPlan toCurrentPlan()
{
    return {{kV5, AppSchema6::versioned()}, {AppSchemaMigrationPlan::migrateV5toV6()}};
}

// Reads the version from the file itself through a second, read-only connection, which also works
// while a container has the store open. execAndGet throws if the row is missing, so a store
// without a version fails the test.
QString storedVersion(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return QString::fromStdString(
        db.execAndGet("SELECT value FROM \"_metadata\" WHERE key = 'schemaVersion'").getString());
}

// Finds a record of whichever version's class is given by its exact name. It returns null when
// there is none and the first match when there are several, so callers use names that are unique
// in their store.
template <class Record>
std::shared_ptr<Record> named(ModelContext& context, const QString& name)
{
    const auto found = context.fetch(FetchDescriptor<Record>{Record::nameKey == name});
    return found.isEmpty() ? nullptr : found.first();
}
} // namespace

TEST(AppSchemaMigration, PlanListsSixVersionsAndFiveStagesInOrder)
{
    QStringList versions;
    for (const auto& schema : AppSchemaMigrationPlan::schemas())
        versions << schema.versionIdentifier.toString();
    EXPECT_EQ(versions, (QStringList{"1.0.0", "2.0.0", "3.0.0", "4.0.0", "5.0.0", "6.0.0"}));

    const auto& stages = AppSchemaMigrationPlan::stages();
    // Has to stop the test on a mismatch, because the stages are indexed from here on.
    ASSERT_EQ(stages.size(), 5);
    for (int i = 0; i < 5; ++i) {
        // Index 0 is the stage from 1.0.0 to 2.0.0 and index 4 the one from 5.0.0 to 6.0.0, so
        // each stage starts where the one before it ended.
        EXPECT_EQ(stages[i].fromVersion, (SchemaVersion{i + 1, 0, 0}));
        EXPECT_EQ(stages[i].toVersion, (SchemaVersion{i + 2, 0, 0}));
        // Only 3→4 has a step before the mapping: it keeps the durations that
        // version 4 no longer stores in seconds.
        EXPECT_EQ(bool(stages[i].willMigrate), i == 2) << i + 1 << "→" << i + 2;
    }
    EXPECT_TRUE(stages[0].isLightweight());
    EXPECT_TRUE(stages[1].isLightweight());
    EXPECT_TRUE(stages[4].didMigrate);
    // Equal addresses mean that the stage is one object handed out by reference, not built anew
    // for each call.
    EXPECT_EQ(&AppSchemaMigrationPlan::migrateV5toV6(), &AppSchemaMigrationPlan::migrateV5toV6());

    // Every version is declared, so the plan takes all five stages.
    QList<SchemaVersion> planned;
    for (const auto& stage : AppSchemaMigrationPlan::plan().stages)
        planned.append(stage.fromVersion);
    EXPECT_EQ(planned, (QList<SchemaVersion>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}));
    // 10, 10, 10, 11, 11 and 13 entities, the custom model second in each and
    // the writing-tool run last in the current one.
    const QList<int> counts{10, 10, 10, 11, 11, 13};
    int index = 0;
    for (const auto& versioned : AppSchemaMigrationPlan::schemas()) {
        SCOPED_TRACE(versioned.versionIdentifier.toString().toStdString());
        const auto& listed = versioned.schema.entities();
        // The index advances with the schemas, so counts has to have one entry per version in the
        // same order.
        ASSERT_EQ(listed.size(), counts[index++]);
        EXPECT_EQ(listed[1]->name, "CustomAIModel");
    }
    EXPECT_EQ(AppSchemaMigrationPlan::schemas().last().schema.entities().last()->name, "WritingToolInvocation");

    // The current version lists the classes of its own, the custom model second.
    const store::Schema schema = AppSchema6::models();
    const auto& entities = schema.entities();
    // Guards the indexing below, and asks for a minimum where the count of 13 has been checked
    // above.
    ASSERT_GE(entities.size(), 9);
    EXPECT_EQ(entities[0]->name, "AudioRecording");
    EXPECT_EQ(entities[1]->name, "CustomAIModel");
    EXPECT_TRUE(AppSchema6::models().entity(u"ConversationSession"));
    EXPECT_TRUE(AppSchema6::models().entity(u"ConversationMessage"));
}

// Each version's entities, in order, once the version declares its classes.
TEST(AppSchemaMigration, EveryDeclaredVersionListsItsEntitiesInOrder)
{
    // The names common to all six versions, in order. The longer lists are built from it, so a
    // change here applies to each version.
    const QStringList ten{"AudioRecording", "CustomAIModel", "Speaker", "SpeakerSegment", "TextReplacement",
        "ToolDefinition", "ToolCall", "TranscriptionMode", "VocabularyWord", "Transcript"};
    const QStringList eleven = ten + QStringList{"WritingToolInvocation"};
    // The two conversation classes stand before WritingToolInvocation, which stays last; appending
    // them to the list of eleven would give the wrong order.
    const QStringList thirteen
        = ten + QStringList{"ConversationSession", "ConversationMessage", "WritingToolInvocation"};
    const struct {
        bool declared;
        store::Schema schema;
        QStringList names;
    } versions[] = {
        {AppSchema1::isDeclared(), AppSchema1::models(), ten},
        {AppSchema2::isDeclared(), AppSchema2::models(), ten},
        {AppSchema3::isDeclared(), AppSchema3::models(), ten},
        {AppSchema4::isDeclared(), AppSchema4::models(), eleven},
        {AppSchema5::isDeclared(), AppSchema5::models(), eleven},
        {AppSchema6::isComplete(), AppSchema6::models(), thirteen},
    };
    EXPECT_TRUE(AppSchema6::isComplete());
    int number = 0;
    for (const auto& v : versions) {
        // Incremented before use, so the trace shows the version number, starting at 1.
        SCOPED_TRACE(++number);
        QStringList names;
        for (const auto* entity : v.schema.entities())
            names.append(entity->name);
        // The list of a version that is not declared has to be empty, not partly filled, so that a
        // stage cannot run against half a schema.
        if (v.declared)
            EXPECT_EQ(names, v.names);
        else
            EXPECT_TRUE(names.isEmpty()) << "an undeclared version lists nothing";
    }
}

TEST(AppSchemaMigration, FreshApplicationStoreStartsAtTheCurrentVersion)
{
    // Declared before the containers, so the directory is removed after they have been closed.
    TempDir dir;
    const QString path = dir.filePath("orvix.store");
    {
        ModelContainer container(
            AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), ModelConfiguration::file(path));
        // There was no older store to convert, so no backup was made. An empty path is the sign
        // used here that no migration ran.
        EXPECT_TRUE(container.backupPath().isEmpty());
        auto& context = container.mainContext();
        auto model = CustomAIModel::make(
            {.name = "Mine", .provider = AIProvider::Configurable::groq, .modelId = {}, .customEndpointBaseURL = {}});
        // The record is there to be counted after the second opening.
        context.insert(model);
        context.save();
    }
    EXPECT_EQ(storedVersion(path), "6.0.0");
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        // One prepared statement serves all entities. The name is bound as a parameter, with
        // SQLite counting parameters from 1.
        SQLite::Statement table(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
        const store::Schema schema = AppSchema6::models();
        for (const auto* entity : schema.entities()) {
            table.bind(1, entity->name.toStdString());
            ASSERT_TRUE(table.executeStep());
            EXPECT_EQ(table.getColumn(0).getInt(), 1) << entity->name.toStdString();
            // SQLite refuses a new binding on a statement that has been stepped and not reset, so
            // the next round depends on this.
            table.reset();
        }
    }
    // Opening the store a second time with the same plan must change nothing: the version is
    // current already and the record is still there.
    ModelContainer again(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), ModelConfiguration::file(path));
    EXPECT_TRUE(again.backupPath().isEmpty()) << "a current store runs no stage";
    EXPECT_EQ(again.mainContext().fetchCount<CustomAIModel>(), 1);
}

TEST(AppSchemaMigration, StagesIntoVersionsFourAndFiveSetScopesAndSources)
{
    TempDir dir;
    const QString path = dir.filePath("v3.store");
    {
        ModelContainer container(kV3, ModelConfiguration::file(path));
        auto& context = container.mainContext();
        // The records are made with the classes of version 3, since the container accepts the
        // schema of that version.
        auto mode = std::make_shared<v3::TranscriptionMode>();
        mode->setName("Email");
        auto owned = std::make_shared<v3::ToolDefinition>();
        owned->setName("owned");
        // This tool is not inserted by itself. Its relation to the mode, which is inserted below,
        // is enough to have it stored.
        owned->setTranscriptionMode(mode);
        auto loose = std::make_shared<v3::ToolDefinition>();
        loose->setName("loose");
        auto transcript = std::make_shared<v3::Transcript>();
        transcript->setText("hello");
        context.insert(mode);
        context.insert(loose);
        context.insert(transcript);
        context.save();
    }
    // Opening the file with the schema of version 5 runs both stages, from 3 to 4 and from 4 to 5,
    // before the constructor returns.
    ModelContainer container(kV5, olderPlan(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    // The scope is derived from the relation: a tool that belongs to a mode becomes a
    // transcription tool, and one without a mode a writing tool.
    EXPECT_EQ(named<v5::ToolDefinition>(context, "owned")->scope(), ToolScope::transcription);
    EXPECT_EQ(named<v5::ToolDefinition>(context, "loose")->scope(), ToolScope::writing);
    const auto transcripts = context.fetch<v5::Transcript>();
    ASSERT_EQ(transcripts.size(), 1);
    // No source was set on the old record, so the dictation value has been filled in on the way.
    EXPECT_EQ(transcripts[0]->transcriptionSource(), TranscriptionSourceType(TranscriptionSourceType::dictation));
}

TEST(AppSchemaMigration, StageIntoVersionFiveKeepsFileSourcesAndFillsMissingOnes)
{
    TempDir dir;
    const QString path = dir.filePath("v4.store");
    {
        ModelContainer container(kV4, ModelConfiguration::file(path));
        auto& context = container.mainContext();
        for (const char* text : {"from a file", "dictated", "unknown"}) {
            auto t = std::make_shared<v4::Transcript>();
            t->setText(QString::fromLatin1(text));
            // One transcript gets an explicit source. The other two keep what the class gives
            // them, until one of them is cleared in the file below.
            if (QByteArray(text) == "from a file")
                t->setTranscriptionSource(TranscriptionSourceType::file);
            context.insert(t);
        }
        context.save();
    }
    {
        // Writes the missing value straight into the table, after the container has been closed by
        // the end of its block, so that the stage meets a real NULL.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE \"Transcript\" SET \"transcriptionSource\" = NULL WHERE \"text\" = 'unknown'");
    }
    ModelContainer container(kV5, olderPlan(), ModelConfiguration::file(path));
    QHash<QString, std::optional<TranscriptionSourceType>> sources;
    for (const auto& t : container.mainContext().fetch<v5::Transcript>())
        sources[t->text()] = t->transcriptionSource();
    // The file source has to survive; a stage that set dictation on every record would pass the
    // other two checks and fail this one.
    EXPECT_EQ(sources.value("from a file"), TranscriptionSourceType(TranscriptionSourceType::file));
    EXPECT_EQ(sources.value("dictated"), TranscriptionSourceType(TranscriptionSourceType::dictation));
    EXPECT_EQ(sources.value("unknown"), TranscriptionSourceType(TranscriptionSourceType::dictation));
}

TEST(AppSchemaMigration, VersionFiveStoreMigratesToTheCurrentRecords)
{
    TempDir dir;
    const QString path = dir.filePath("v5.store");
    // A fixed moment in the past, so a capture time copied from the record cannot be confused with
    // the time at which the migration runs.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'650'000'000'000, Qt::UTC);
    {
        ModelContainer container(kV5, ModelConfiguration::file(path));
        auto& context = container.mainContext();
        // The names differ in surrounding spaces, in case and in the default flag, because the
        // step has to tell the built-in modes from modes a user happened to name alike.
        const struct {
            const char* name;
            bool isDefault;
        } modes[] = {{" Voice\n", true}, {"Voice", false}, {"Summarize ", true}, {"Meeting", true}, {"meeting", false},
            {"Notes", false}};
        for (const auto& m : modes) {
            auto mode = std::make_shared<v5::TranscriptionMode>();
            mode->setName(QString::fromLatin1(m.name));
            mode->setIsDefault(m.isDefault);
            context.insert(mode);
        }
        auto owned = std::make_shared<v5::ToolDefinition>();
        owned->setName("owned");
        // The mode is found although nothing has been saved yet, so the fetch also sees pending
        // records. As above, the relation alone gets the tool stored.
        owned->setTranscriptionMode(named<v5::TranscriptionMode>(context, "Notes"));
        auto loose = std::make_shared<v5::ToolDefinition>();
        loose->setName("loose");
        context.insert(loose);
        // The blank texts are deliberate. Spaces or a line break do not count as context, so
        // "blank title" has none, while "domain only" has its web domain in spite of a blank
        // selection.
        const struct {
            const char* text;
            std::optional<QString> selected, windowTitle, webDomain;
        } transcripts[] = {{"selected", "some text", {}, {}}, {"blank title", {}, "   ", {}},
            {"domain only", "\n", {}, "example.com"}, {"nothing", {}, {}, {}}};
        for (const auto& t : transcripts) {
            auto record = std::make_shared<v5::Transcript>();
            record->setText(QString::fromLatin1(t.text));
            record->setCreatedAt(created);
            record->setContextSelectedText(t.selected);
            record->setSourceWindowTitle(t.windowTitle);
            record->setSourceWebDomain(t.webDomain);
            context.insert(record);
        }
        context.save();
    }

    ModelContainer container(AppSchema6::versioned(), toCurrentPlan(), ModelConfiguration::file(path));
    EXPECT_EQ(storedVersion(path), "6.0.0");
    // A migration did run this time, so the path of the backup is set.
    EXPECT_FALSE(container.backupPath().isEmpty());
    auto& context = container.mainContext();

    // A default mode is recognised by its name without surrounding spaces: " Voice\n" becomes the
    // system mode "Dictation". "Summarize " keeps its name, space included, but turns into a
    // summarizer that is no longer default. The same names without the default flag, or in another
    // case as with "meeting", stay user modes. Automatic pasting is off for the default Summarize
    // and Meeting modes and on for the others.
    const struct {
        const char* storedName;
        bool wasDefault;
        const char* name;
        const char* kind;
        bool isDefault;
        bool autoPaste;
    } expected[] = {
        {" Voice\n", true, "Dictation", "system", true, true},
        {"Voice", false, "Voice", "user", false, true},
        {"Summarize ", true, "Summarize ", "summarizer", false, false},
        {"Meeting", true, "Meeting", "system", true, false},
        {"meeting", false, "meeting", "user", false, true},
        {"Notes", false, "Notes", "user", false, true},
    };
    const auto modes = context.fetch<TranscriptionMode>();
    // Six in and six out, so no mode was merged, dropped or added by the renaming.
    ASSERT_EQ(modes.size(), 6);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.storedName);
        // The lookup uses the new name, since "Dictation" did not exist in the old store.
        const auto mode = named<TranscriptionMode>(context, QString::fromLatin1(e.name));
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->kindRaw(), e.kind);
        EXPECT_EQ(mode->isDefault(), e.isDefault);
        EXPECT_EQ(mode->autoPasteTranscribedText(), e.autoPaste);
        EXPECT_FALSE(mode->autoSubmitAfterPaste());
        EXPECT_TRUE(mode->captureApplicationContext());
        EXPECT_FALSE(mode->id().isNull());
    }
    EXPECT_EQ(named<ToolDefinition>(context, "owned")->scope(), ToolScope::transcription);
    EXPECT_EQ(named<ToolDefinition>(context, "owned")->transcriptionMode()->name(), "Notes");
    EXPECT_EQ(named<ToolDefinition>(context, "loose")->scope(), ToolScope::writing);

    // Keyed by text, which is unique among the four transcripts and is not changed by the
    // migration.
    QHash<QString, std::optional<QDateTime>> captured;
    for (const auto& t : context.fetch<Transcript>())
        captured[t->text()] = t->contextCapturedAt();
    // The old version has no capture time, so the creation time takes its place, and a record
    // without context stays without one.
    EXPECT_EQ(captured.value("selected"), created);
    EXPECT_EQ(captured.value("domain only"), created) << "checking goes on past a blank text";
    EXPECT_EQ(captured.value("blank title"), std::nullopt) << "spaces are not context";
    EXPECT_EQ(captured.value("nothing"), std::nullopt);
    EXPECT_EQ(context.fetchCount<ConversationSession>(), 0);
}

TEST(AppSchemaMigration, StepToVersionSixKeepsWhatIsAlreadyRight)
{
    TempDir dir;
    // Opened at version 6 without a plan, so the step does not run by itself and can be called
    // directly on chosen records.
    ModelContainer container(AppSchema6::versioned(), ModelConfiguration::file(dir.filePath("s.store")));
    auto& context = container.mainContext();
    // A store without modes, tools or transcripts: nothing to save.
    migration::didMigrateV5toV6(context);
    // With nothing to change, the step must not leave the context marked as changed.
    EXPECT_FALSE(context.hasChanges());

    const QDateTime capturedAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
    auto transcript = Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "t"}, test::defaultSettings());
    transcript->setContextClipboardText("copied");
    // The transcript has context and a capture time already. Without the existing time the step
    // would fill in the creation time, so this shows that a present value wins.
    transcript->setContextCapturedAt(capturedAt);
    auto mode = std::make_shared<TranscriptionMode>();
    mode->setName("Voice");
    mode->setIsDefault(true);
    // Both flags are set to the opposite of what the step writes, otherwise the checks at the end
    // would pass without it doing anything.
    mode->setAutoSubmitAfterPaste(true);
    mode->setCaptureApplicationContext(false);
    context.insert(transcript);
    context.insert(mode);
    context.save();

    migration::didMigrateV5toV6(context);
    EXPECT_FALSE(context.hasChanges()) << "the step saves its own changes";
    EXPECT_EQ(transcript->contextCapturedAt(), capturedAt);
    // The objects held by the test show the new values without being fetched again, because the
    // step works in the same context.
    EXPECT_EQ(mode->name(), "Dictation");
    EXPECT_FALSE(mode->autoSubmitAfterPaste());
    EXPECT_TRUE(mode->captureApplicationContext());
}

// Records of classes that a version does not declare yet must survive the
// application's plan: a stage is taken only once both its versions are
// declared, and a store that no stage leads on from stays as it was.
TEST(AppSchemaMigration, ApplicationPlanNeverDropsTheRecordsOfAnOlderStore)
{
    // Asked from the schemas and not written down as constants, so the expectation follows the
    // declarations: a stage from i + 1 to i + 2 is due when both neighbours are declared.
    const bool declared[] = {AppSchema1::isDeclared(), AppSchema2::isDeclared(), AppSchema3::isDeclared(),
        AppSchema4::isDeclared(), AppSchema5::isDeclared(), AppSchema6::isComplete()};
    QList<SchemaVersion> expectedFrom;
    for (int i = 0; i < 5; ++i) {
        if (declared[i] && declared[i + 1])
            expectedFrom.append(SchemaVersion{i + 1, 0, 0});
    }
    QList<SchemaVersion> planned;
    for (const auto& stage : AppSchemaMigrationPlan::plan().stages)
        planned.append(stage.fromVersion);
    EXPECT_EQ(planned, expectedFrom);

    TempDir dir;
    const QString path = dir.filePath("v5.store");
    {
        ModelContainer container(kV5, ModelConfiguration::file(path));
        // The word is the record to be preserved; it is counted in the file at the end.
        auto word = std::make_shared<VocabularyWord>();
        word->setWord("Orvix");
        container.mainContext().insert(word);
        container.mainContext().save();
    }
    // Either outcome is accepted as long as it fits the declarations. If versions 5 and 6 are both
    // declared the store must open, and if not it must be refused with this error.
    try {
        ModelContainer container(
            AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), ModelConfiguration::file(path));
        EXPECT_TRUE(declared[4] && declared[5]);
    } catch (const StoreError& e) {
        EXPECT_FALSE(declared[4] && declared[5]) << e.errorDescription().toStdString();
        EXPECT_TRUE(e.errorDescription().contains("no migration stage leads on from version 5.0.0"));
        // A refused opening has to leave the file at its old version, so that it can still be
        // opened later.
        EXPECT_EQ(storedVersion(path), "5.0.0");
    }
    // Runs after both outcomes and reads the table directly, so the record has to be in the file
    // whether the store was migrated or refused.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM \"VocabularyWord\"").getInt(), 1);
}
