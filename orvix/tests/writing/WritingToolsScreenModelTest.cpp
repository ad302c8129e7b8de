/*
 * Drives the Writing Tools screen model against a store file in a temporary folder, with user
 * defaults held in memory. Each test builds its own ScreenFixture, calls appear() and then acts as
 * the view would: it opens or creates a tool, edits the draft, and saves, closes or deletes. Tool
 * records go to the store while shortcuts go to settings, so the two are checked apart. What was
 * really stored is read through a second container on the same file, since the screen's own
 * context could also show changes not yet saved.
 */
#include "writing/WritingToolsScreenModel.h"

#include "TestSupport.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "modes/TranscriptionMode.h"
#include "providers/LLMModel.h"
#include "schema/AppSchema6.h"
#include "settings/GlobalShortcutRecorder.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "store/StoreDatabase.h"
#include "tools/ToolDefinition.h"
#include "tray/KeySymbols.h"
#include "writing/WritingToolStore.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;

namespace {

// The member order matters, because each member is built from the ones above it: settings from
// defaults and cloud, the container from path, the saver from context and errors, and the screen
// from nearly all of them. Two lambdas capture this, so a fixture has to stay where it was made.
struct ScreenFixture {
    test::TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    QString path = dir.filePath(QStringLiteral("store.sqlite"));
    store::ModelContainer container{AppSchema6::versioned(), store::ModelConfiguration::file(path)};
    store::ModelContext& context = container.mainContext();
    // Each reported error lands here as "title: message", so a test can check both how many errors
    // came and their text.
    QStringList reported;
    ErrorChannel errors{
        [this](const QString& title, const QString& message) { reported.append(title + ": " + message); }};
    RecordSaver saver{context, errors};
    WritingToolStore store{settings};
    // The picker's list: the built-in default model and one other.
    QList<AIModel> models{AIModel::defaultLLMModel(),
        LLMModel{.id = QStringLiteral("claude"),
            .displayName = QStringLiteral("Claude"),
            .provider = AIProvider::anthropic,
            .accessType = ModelAccessType::direct}};
    // The models are handed over as a callable, so the screen gets the fixture's list as it stands
    // at the moment of the call.
    WritingToolsScreenModel screen{
        {.settings = settings, .context = context, .store = store, .saver = saver, .models = [this] {
             return models;
         }}};
    const GlobalShortcut chord{9, QStringLiteral("V"), GlobalShortcut::control | GlobalShortcut::option};

    // Reads the filtered list, so both the current search text and the sort order show in the
    // result.
    QStringList names() const
    {
        QStringList list;
        for (const auto& tool : screen.filteredTools())
            list.append(tool->name());
        return list;
    }
    // Finds a tool only while the current search lets it through, and gives an empty string
    // otherwise. QUuid writes its text in lower case, which is why look-ups in the shortcut map
    // add toUpper().
    QString idOf(const QString& name) const
    {
        for (const auto& tool : screen.filteredTools()) {
            if (tool->name() == name)
                return tool->id().toString(QUuid::WithoutBraces);
        }
        return {};
    }
    // Opens a second container on the same file, so edits still pending in the fixture's context
    // do not appear. The names are sorted to keep the result independent of the fetch order.
    QStringList storedNames() const
    {
        store::ModelContainer other(AppSchema6::versioned(), store::ModelConfiguration::file(path));
        QStringList list;
        for (const auto& tool : other.mainContext().fetch<ToolDefinition>())
            list.append(tool->name());
        list.sort();
        return list;
    }
    QHash<QString, GlobalShortcut> shortcuts() const { return settings.value(SettingsKeys::writingToolShortcuts); }
};

} // namespace

TEST(WritingToolsScreenModelTest, ANewToolIsStoredOnlyWhenSavedWithItsShortcut)
{
    ScreenFixture f;
    f.screen.appear();
    EXPECT_EQ(f.names().size(), 4) << "the built-in tools";
    f.screen.createTool();
    EXPECT_TRUE(f.screen.isNewTool());
    EXPECT_FALSE(f.screen.hasChanges()) << "a new tool as made has nothing to save";
    EXPECT_EQ(f.screen.promptMessage(), QStringLiteral("Add instructions"));
    f.screen.setShortcut(GlobalShortcutRecorder::toVariant(f.chord));
    EXPECT_TRUE(f.shortcuts().isEmpty()) << "a new tool's chord waits for Save";
    f.screen.closeEditor();
    EXPECT_TRUE(f.shortcuts().isEmpty()) << "left unsaved, it holds no chord";
    // Still the four built-in tools: a draft that was closed unsaved has left no record behind.
    EXPECT_EQ(f.storedNames().size(), 4);

    f.screen.createTool();
    // The padding shows what saving does to each field: "  Pirate  " is stored as "Pirate", the
    // prompt loses its outer spaces, and an icon of three spaces becomes no icon at all.
    f.screen.setName(QStringLiteral("  Pirate  "));
    f.screen.setIcon(QStringLiteral("   "));
    f.screen.setPrompt(QStringLiteral(" Talk like a pirate. "));
    f.screen.setShortcut(GlobalShortcutRecorder::toVariant(f.chord));
    EXPECT_EQ(f.screen.editorTitle(), QStringLiteral("New Writing Tool")) << "the header keeps the stored name";
    ASSERT_TRUE(f.screen.canSave());
    ASSERT_TRUE(f.screen.save());
    EXPECT_FALSE(f.screen.isEditing());
    const QString id = f.idOf(QStringLiteral("Pirate"));
    ASSERT_FALSE(id.isEmpty());
    // names() walks the same filtered list, so a name's position there is also the tool's position
    // here. The id check above has already made sure that the name is found and the index is not
    // -1.
    const auto saved = f.screen.filteredTools()[f.names().indexOf(QStringLiteral("Pirate"))];
    EXPECT_EQ(saved->prompt(), QStringLiteral("Talk like a pirate."));
    EXPECT_FALSE(saved->icon().has_value());
    EXPECT_EQ(saved->order(), 4) << "after the built-in tools' 0 to 3";
    EXPECT_EQ(saved->shortcutName(), displayString(f.chord));
    // The map's keys are upper-case ids, so the lower-case text from idOf would find nothing.
    EXPECT_EQ(f.shortcuts().value(id.toUpper()), f.chord);
    EXPECT_TRUE(f.storedNames().contains(QStringLiteral("Pirate")));
}

TEST(WritingToolsScreenModelTest, TheChosenModelAndIconWaitInTheDraftUntilSave)
{
    ScreenFixture f;
    f.screen.appear();
    const QString id = f.idOf(QStringLiteral("Concise"));
    ASSERT_TRUE(f.screen.openTool(id));
    // The default entry, then every model: the default one is listed again as itself.
    const QVariantList options = f.screen.modelOptions();
    // Two models give three entries: 0 is the default entry, 1 the default model as itself and 2
    // Claude. An entry from 1 up therefore stands for the model at its index minus one.
    ASSERT_EQ(options.size(), f.models.size() + 1);
    const QString defaultName = f.models[0].displayName();
    EXPECT_EQ(options[0].toMap().value("label").toString(), defaultName + " (Default)");
    EXPECT_EQ(options[1].toMap().value("label").toString(), defaultName);
    EXPECT_EQ(options[0].toMap().value("cardIndex").toInt(), 0) << "the default entry's card is its model's";
    EXPECT_EQ(f.screen.modelIndex(), 0) << "a tool without its own model shows the default entry";

    // Entry 2 is models[1], Claude. Neither this nor the icon is saved before the editor closes,
    // so opening the tool again has to show the stored values.
    f.screen.chooseModel(2);
    f.screen.setIcon(QStringLiteral("scissors"));
    EXPECT_EQ(f.screen.modelIndex(), 2);
    EXPECT_TRUE(f.screen.hasChanges());
    f.screen.closeEditor();
    ASSERT_TRUE(f.screen.openTool(id));
    EXPECT_EQ(f.screen.modelIndex(), 0) << "closed unsaved, the choice is dropped";
    EXPECT_FALSE(f.screen.hasChanges());

    f.screen.chooseModel(2);
    f.screen.chooseModel(7);
    EXPECT_EQ(f.screen.modelIndex(), 2) << "an entry outside the list changes nothing";
    f.screen.setIcon(QStringLiteral("scissors"));
    ASSERT_TRUE(f.screen.save());
    // Reads the tool's model from the file through a second container. A stored tool without a
    // model and a missing tool both come back as nullopt, so the missing one also records a
    // failure; otherwise the later comparison with nullopt could pass for the wrong reason.
    const auto storedConcise = [&f]() -> std::optional<ModelConfig> {
        store::ModelContainer other(AppSchema6::versioned(), store::ModelConfiguration::file(f.path));
        for (const auto& tool : other.mainContext().fetch<ToolDefinition>()) {
            if (tool->name() == QStringLiteral("Concise"))
                return tool->modelConfig();
        }
        ADD_FAILURE() << "no Concise tool stored";
        return std::nullopt;
    };
    EXPECT_EQ(storedConcise(), f.models[1].config());

    // The default model's own entry pins the tool to it; the default entry stores none, to follow the default.
    ASSERT_TRUE(f.screen.openTool(id));
    f.screen.chooseModel(1);
    EXPECT_EQ(f.screen.modelConfig(), f.models[0].config());
    EXPECT_EQ(f.screen.modelIndex(), 1) << "the pinned model's own entry, not the default entry";
    ASSERT_TRUE(f.screen.save());
    EXPECT_EQ(storedConcise(), f.models[0].config());
    // Opening again rebuilds the draft from the record, which shows that a stored config equal to
    // the default model's still selects entry 1 and does not fall back to entry 0.
    ASSERT_TRUE(f.screen.openTool(id));
    EXPECT_EQ(f.screen.modelIndex(), 1);
    f.screen.chooseModel(0);
    EXPECT_FALSE(f.screen.modelConfig().has_value()) << "the default is kept as none, to follow a later change of it";
    ASSERT_TRUE(f.screen.save());
    EXPECT_EQ(storedConcise(), std::nullopt);
    ASSERT_TRUE(f.screen.openTool(id));
    EXPECT_EQ(f.screen.modelIndex(), 0);
}

TEST(WritingToolsScreenModelTest, TheDraftIsCheckedAtItsFields)
{
    ScreenFixture f;
    f.screen.appear();
    f.screen.openTool(f.idOf(QStringLiteral("Concise")));
    EXPECT_FALSE(f.screen.hasChanges());
    // One pair of typed values with the messages expected beside them; an empty message means the
    // field is accepted.
    struct Case {
        QString name;
        QString prompt;
        QString nameMessage;
        QString promptMessage;
    };
    // The lengths are one past their limits: 101 characters against 100, and 20,001 against
    // 20,000. "PROFESSIONAL" clashes with the built-in "Professional", so names are compared
    // without regard to case. The last row gives the open tool its own name, which must not count
    // as a duplicate.
    const QList<Case> cases{
        {QStringLiteral("   "), QStringLiteral("x"), QStringLiteral("Enter a name"), {}},
        {QString(101, QLatin1Char('n')), QStringLiteral("x"), QStringLiteral("Use at most 100 characters."), {}},
        {QStringLiteral("PROFESSIONAL"), QStringLiteral("x"),
            QStringLiteral("A tool named \u201cProfessional\u201d already exists."), {}},
        {QStringLiteral("Brief"), QStringLiteral(" \n"), {}, QStringLiteral("Add instructions")},
        {QStringLiteral("Brief"), QString(20001, QLatin1Char('p')), {},
            QStringLiteral("Use at most 20,000 characters.")},
        {QStringLiteral("Concise"), QStringLiteral("Shorter."), {}, {}},
    };
    for (const Case& c : cases) {
        // Cut to 20 characters so that the 101-character name does not flood a failure message.
        SCOPED_TRACE(c.name.left(20).toStdString());
        f.screen.setName(c.name);
        f.screen.setPrompt(c.prompt);
        EXPECT_EQ(f.screen.nameMessage(), c.nameMessage);
        EXPECT_EQ(f.screen.promptMessage(), c.promptMessage);
        EXPECT_EQ(f.screen.canSave(), c.nameMessage.isEmpty() && c.promptMessage.isEmpty());
    }
}

TEST(WritingToolsScreenModelTest, ARefusedSaveKeepsTheEditorAndTheDraftAndStoresNothing)
{
    ScreenFixture f;
    f.screen.appear();
    // The trigger aborts every UPDATE of a ToolDefinition row with the text "disk full", so saving
    // an edited tool fails inside SQLite itself. Inserts are not touched by it.
    f.container.database()->execute(QStringLiteral(
        "CREATE TRIGGER refuse_tool BEFORE UPDATE ON ToolDefinition BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    f.screen.openTool(f.idOf(QStringLiteral("Friendly")));
    f.screen.setName(QStringLiteral("Warm"));
    EXPECT_FALSE(f.screen.save());
    EXPECT_TRUE(f.screen.isEditing()) << "the editor stays";
    EXPECT_EQ(f.screen.name(), QStringLiteral("Warm")) << "with what was typed";
    // One failed save gives exactly one report, and SQLite's own text has to come through in it.
    ASSERT_EQ(f.reported.size(), 1);
    EXPECT_TRUE(f.reported.first().contains(QStringLiteral("disk full")));
    EXPECT_FALSE(f.storedNames().contains(QStringLiteral("Warm")));
    // A rename left pending in the context would be written by the next save of something else, so
    // the refused edit must be undone there while the draft keeps it.
    EXPECT_FALSE(f.context.hasChanges()) << "the record is as it was";
}

TEST(WritingToolsScreenModelTest, SearchStarAndDeleteWithTheShortcutGoingWithTheTool)
{
    ScreenFixture f;
    f.screen.appear();
    // If the accented letter were simply dropped, the rest, "friendl", could match Friendly. The
    // outer spaces and the capitals are ignored, as the next search shows.
    f.screen.setSearchText(QStringLiteral("  FRIENDLÍ "));
    EXPECT_TRUE(f.names().isEmpty()) << "accents are not letters dropped";
    f.screen.setSearchText(QStringLiteral(" friendly "));
    EXPECT_EQ(f.names(), QStringList{QStringLiteral("Friendly")});
    // Asked for while one tool still matches: the message follows from the search text being set,
    // not from the list being empty.
    EXPECT_EQ(f.screen.emptyMessage(), QStringLiteral("No tools match your search."));
    f.screen.setSearchText(QString());

    f.screen.toggleStar(f.idOf(QStringLiteral("Proofread")));
    EXPECT_EQ(f.names().first(), QStringLiteral("Proofread")) << "starred first";

    const QString id = f.idOf(QStringLiteral("Concise"));
    f.screen.openTool(id);
    // No save() follows. Unlike a new tool's chord, this one is in settings at once, and closing
    // the editor does not take it back.
    f.screen.setShortcut(GlobalShortcutRecorder::toVariant(f.chord));
    EXPECT_EQ(f.shortcuts().value(id.toUpper()), f.chord) << "a stored tool's chord is written at once";
    f.screen.closeEditor();
    // Deleting takes two steps: requestDelete only remembers the tool, and nothing is removed
    // before confirmDelete. Cancelling leaves the tool listed.
    f.screen.requestDelete(id);
    EXPECT_EQ(f.screen.pendingDeleteName(), QStringLiteral("Concise"));
    f.screen.cancelDelete();
    EXPECT_TRUE(f.names().contains(QStringLiteral("Concise")));
    f.screen.requestDelete(id);
    EXPECT_TRUE(f.screen.confirmDelete());
    EXPECT_FALSE(f.names().contains(QStringLiteral("Concise")));
    EXPECT_FALSE(f.storedNames().contains(QStringLiteral("Concise")));
    EXPECT_FALSE(f.shortcuts().contains(id.toUpper())) << "no chord left held by a deleted tool";

    // A transcription mode's tool leaves the writing tools but stays with its mode.
    auto mode = std::make_shared<TranscriptionMode>();
    auto modeTool = ToolDefinition::make({.name = QStringLiteral("Mode cleanup"),
        .prompt = QStringLiteral("p"),
        .scope = ToolScope::transcription,
        .isWritingToolEligible = true});
    f.context.insert(mode);
    f.context.insert(modeTool);
    modeTool->setTranscriptionMode(mode);
    f.context.save();
    // The tool was added through the context and not through the screen. The refresh comes before
    // idOf, which reads the screen's list and would return an empty id for a tool that is not in
    // it.
    f.screen.refresh();
    f.screen.requestDelete(f.idOf(QStringLiteral("Mode cleanup")));
    EXPECT_TRUE(f.screen.confirmDelete());
    EXPECT_FALSE(f.names().contains(QStringLiteral("Mode cleanup")));
    // For a tool that belongs to a mode, confirming clears its eligibility as a writing tool and
    // keeps the record, so it leaves the list but is still found in the file.
    EXPECT_TRUE(f.storedNames().contains(QStringLiteral("Mode cleanup")));
    EXPECT_FALSE(modeTool->isWritingToolEligible());
}
