/*
 * Drives the models behind the create and edit screens of transcription modes and checks that the
 * stored records, the records in memory and the shortcut registry still agree afterwards. Each
 * test builds its own fixture, fills a form or editor as the screen would, then reads the store
 * back. Refused writes are simulated by a database trigger, which lets a test compare the state
 * after a failed save with the state after a second attempt. A shortcut is kept in the registry
 * and not in the mode's record, so its order matters: it may change only once the store has
 * accepted the mode.
 */
#include "modes/ModeEditorModel.h"
#include "modes/ModeForm.h"

#include "GlobalInputEvents.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "files/RecordingsStoreFixture.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "settings/GlobalShortcutRecorder.h"
#include "settings/SettingsKeys.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "store/ModelContext.h"
#include "store/StoreDatabase.h"
#include "tools/ToolDefinition.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

const GlobalShortcut modeKey{5, QStringLiteral("G"), GlobalShortcut::control | GlobalShortcut::option};

// The mode screens over a real store file, the screens' save function, the real shortcut registry and a
// catalogue of a few models.
struct ModeScreensFixture {
    // Declared first because the saver, the shortcut manager and the dependencies are built from
    // its context and settings: members are initialised in this order and destroyed in reverse.
    test::RecordingsStoreFixture store;
    // Collects the titles of reported errors and drops their messages. The handler below captures
    // the fixture's address, so a fixture must not be copied or moved.
    QStringList reports;
    ErrorChannel errors{[this](const QString& title, const QString&) { reports << title; }};
    RecordSaver saver{store.context, errors};
    ToastManager toasts;
    FakeGlobalInputEvents input;
    ManualDelayScheduler scheduler;
    StaticOnDeviceSpeechModelManager localModels;
    GlobalShortcutManager shortcuts{GlobalShortcutManager::Services{
        .settings = store.settings,
        .input = input,
        .scheduler = scheduler,
        .modelContext = store.context,
    }};
    QList<AIModel> stt{AIModel::defaultSTTModel(),
        TranscriptionModel{.id = "nova",
            .displayName = "Nova",
            .provider = AIProvider::deepgram,
            .accessType = ModelAccessType::serverMediated,
            .supportsStreaming = true,
            .supportsDiarization = true}};
    // The order matters: the tests choose a model by its position, and "1" has to be the GPT entry
    // after the default.
    QList<AIModel> llm{AIModel::defaultLLMModel(),
        LLMModel{.id = "gpt",
            .displayName = "GPT",
            .provider = AIProvider::openai,
            .accessType = ModelAccessType::serverMediated}};

    // The model lists are handed over as functions that read this fixture, so the fixture has to
    // outlive every form and editor made from it. Both toast entries are the same manager, so a
    // toast raised by the page or by its section ends up in the same place.
    ModeScreenDependencies dependencies()
    {
        return {.context = store.context,
            .saver = saver,
            .settings = store.settings,
            .shortcuts = shortcuts,
            .toasts = toasts,
            .section = {.models = {.transcriptionModels = [this] { return stt; },
                            .languageModels = [this] { return llm; },
                            .settings = store.settings,
                            .localModels = localModels,
                            .scheduler = scheduler},
                .toasts = toasts,
                .testCommand = {},
                .loginShell = QStringLiteral("/bin/sh"),
                .locale = QLocale(QLocale::English, QLocale::UnitedStates)}};
    }
    // Calls appeared() before handing the form out, so tests start from a form that is already on
    // screen.
    std::unique_ptr<CreateModeModel> form()
    {
        auto made = std::make_unique<CreateModeModel>(dependencies());
        made->appeared();
        return made;
    }
    // Needs no appeared() call: the mode's values can be read as soon as the editor is
    // constructed.
    std::unique_ptr<ModeEditorModel> editor(const std::shared_ptr<TranscriptionMode>& mode)
    {
        return std::make_unique<ModeEditorModel>(dependencies(), mode);
    }
    std::shared_ptr<TranscriptionMode> storedMode(const QString& name, TranscriptionMode::ToolList tools = {})
    {
        auto mode = TranscriptionMode::make({.name = name, .icon = QStringLiteral("star")});
        // As older versions stored them: a title step beside the prompt tool.
        mode->setToolDefinitions(tools);
        store.context.insert(mode);
        // Inserting the mode may already have brought its tools into the context, so only those
        // still without one are inserted.
        for (const auto& tool : tools) {
            if (!tool->modelContext())
                store.context.insert(tool);
        }
        // Saved at once, so that a later hasChanges() on the context speaks only of what the test
        // did itself.
        store.context.save();
        return mode;
    }
    // What the file holds, read through a fresh container.
    QList<std::shared_ptr<TranscriptionMode>> storedModes()
    {
        // Uses the context the screens work on, so it returns the same objects the tests hold and
        // a record can be compared by pointer.
        return store.context.fetch(store::FetchDescriptor<TranscriptionMode>{});
    }
    // Counts the tools of all modes together, so a tool that was taken off its mode but left in
    // the store still shows.
    int storedToolCount() { return int(store.context.fetch(store::FetchDescriptor<ToolDefinition>{}).size()); }
    // Makes SQLite abort each statement of the given kind that touches a row of the table, while
    // other tables go on accepting writes. With "DELETE" on TranscriptionMode the trigger is
    // refuse_TranscriptionMode, BEFORE DELETE. The name holds only the table, so a table can have
    // one refusal at a time and allowWrites() must come before the next.
    void refuseWrites(const QString& table, const QString& when = QStringLiteral("INSERT"))
    {
        store.container.database()->execute(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %2 ON %1 BEGIN SELECT "
                                                           "RAISE(ABORT, 'disk full'); END")
                                                .arg(table, when));
    }
    // Fails if the table has no refusal in place, because the statement has no IF EXISTS.
    void allowWrites(const QString& table)
    {
        store.container.database()->execute(QStringLiteral("DROP TRIGGER refuse_%1").arg(table));
    }
};

// Has to describe the same model as the second entry of the fixture's language models, since the
// config saved after choosing "1" is compared with this one.
ModelConfig gptConfig()
{
    return AIModel(LLMModel{.id = "gpt",
                       .displayName = "GPT",
                       .provider = AIProvider::openai,
                       .accessType = ModelAccessType::serverMediated})
        .config();
}

} // namespace

TEST(CreateModeModelTest, TheNameIsRequiredTrimmedAndNotAnotherModes)
{
    ModeScreensFixture f;
    f.storedMode(QStringLiteral("Email"));
    auto form = f.form();
    struct Case {
        QString name;
        QString message;
    };
    // " email " clashes with the stored "Email" because it is trimmed and compared without regard
    // to case, yet the message quotes the name as typed, less the spaces. 101 characters is one
    // more than the limit. The valid name stays last, because the check after the loop builds on
    // it.
    const Case cases[] = {
        {"", "Enter a name"},
        {" \n\t", "Enter a name"},
        {" email ", "A mode named \u201Cemail\u201D already exists."},
        {QString(101, QChar('n')), "The name is longer than 100 characters."},
        {"  Standup  ", ""},
    };
    for (const Case& c : cases) {
        form->setName(c.name);
        EXPECT_EQ(form->nameMessage(), c.message) << c.name.toStdString();
        EXPECT_EQ(form->canCreate(), c.message.isEmpty());
    }
    // The name left by the loop is valid, so the instructions, one character too long, are the
    // only thing that can block creation.
    form->setActionPrompt(QString(ModeFormModel::maximumInstructionsLength + 1, QChar('x')));
    EXPECT_FALSE(form->canCreate());
    EXPECT_EQ(form->create(), nullptr);
    // Just "Email", stored at the start: the refused create() added no mode.
    EXPECT_EQ(f.storedModes().size(), 1);
}

// Instructions, a command or a chosen model each suffice on their own for a tool, and text counts
// only after trimming.
TEST(CreateModeModelTest, AToolIsMadeOnlyForSomethingToRun)
{
    struct Case {
        const char* label;
        QString instructions;
        QString command;
        bool chooseModel;
        // Expected both as the length of the mode's tool list and as the number of tools in the
        // whole store, so a stray tool outside the list fails the case.
        int tools;
        QString prompt;
        std::optional<QString> storedCommand;
        std::optional<ModelConfig> model;
    };
    // "  \\n " trims to nothing and with no command or model gives 0 tools. "  say done  " gives
    // one tool with an empty prompt and the command "say done". A missing command is stored as no
    // value, not as an empty string.
    const Case cases[] = {
        {"nothing", "  \n ", "", false, 0, "", std::nullopt, std::nullopt},
        {"a command", "", "  say done  ", false, 1, "", QString("say done"), std::nullopt},
        {"a model", "", "", true, 1, "", std::nullopt, gptConfig()},
        {"instructions", "  Make a list.  ", "", false, 1, "Make a list.", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new store for each case, so the counts start from zero.
        ModeScreensFixture f;
        auto form = f.form();
        form->setName(QStringLiteral("  Lists "));
        form->setActionPrompt(c.instructions);
        form->section()->setCompletionCommand(c.command);
        if (c.chooseModel)
            form->section()->models()->chooseLLM(QStringLiteral("1"));
        const auto mode = form->create();
        ASSERT_TRUE(mode) << c.label;

        const auto stored = f.storedModes();
        // Must stop the test here, as the checks below index the list.
        ASSERT_EQ(stored.size(), 1) << c.label;
        EXPECT_EQ(stored[0]->name(), "Lists");
        EXPECT_FALSE(stored[0]->icon()) << "no icon chosen";
        EXPECT_FALSE(stored[0]->sttModelConfig()) << "the voice model follows the default";
        EXPECT_EQ(stored[0]->kind(), TranscriptionModeKind::user);
        const auto tools = stored[0]->toolDefinitions();
        ASSERT_EQ(tools.size(), c.tools) << c.label;
        EXPECT_EQ(f.storedToolCount(), c.tools);
        if (c.tools == 1) {
            // The tool takes the mode's trimmed name: "  Lists " becomes "Lists" for both.
            EXPECT_EQ(tools[0]->name(), "Lists");
            EXPECT_EQ(tools[0]->prompt(), c.prompt) << c.label;
            EXPECT_EQ(tools[0]->completionCommandShellTemplate(), c.storedCommand) << c.label;
            EXPECT_EQ(tools[0]->modelConfig(), c.model) << c.label;
            EXPECT_EQ(tools[0]->toolType(), ToolTypeCase::textEnhancement);
        }
    }
}

TEST(CreateModeModelTest, TheShortcutIsRegisteredUnderTheNewModesId)
{
    ModeScreensFixture f;
    auto form = f.form();
    QSignalSpy created(form.get(), &CreateModeModel::created);
    form->setName(QStringLiteral("Shortcuts"));
    form->section()->setShortcut(GlobalShortcutRecorder::toVariant(modeKey));
    // While the form is open there is no mode to own the shortcut, so the recorder works under the
    // form's own id.
    EXPECT_EQ(form->section()->shortcutOwner(), "mode:" + form->stableFormId().toString(QUuid::WithoutBraces));
    const auto mode = form->create();
    ASSERT_TRUE(mode);
    EXPECT_EQ(f.shortcuts.transcriptionModeShortcut(mode->id()), modeKey);
    // Together with the lookup above this shows that the mode's id is not the form's, and that
    // nothing stays registered under the form's.
    EXPECT_FALSE(f.shortcuts.transcriptionModeShortcut(form->stableFormId()));
    EXPECT_FALSE(mode->customKeyboardShortcut()) << "the record's own field stays empty";
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0][0].toString(), mode->id().toString(QUuid::WithoutBraces));
}

TEST(CreateModeModelTest, ARefusedSaveLeavesNothingBehindAndTheEntriesAsTheyWere)
{
    ModeScreensFixture f;
    auto form = f.form();
    QSignalSpy created(form.get(), &CreateModeModel::created);
    form->setName(QStringLiteral("Refused"));
    form->setActionPrompt(QStringLiteral("Tidy it up."));
    form->section()->setShortcut(GlobalShortcutRecorder::toVariant(modeKey));
    // Only the mode's table refuses. A tool could still be inserted, so a save that kept half its
    // work would show as a second tool in the final count.
    f.refuseWrites(QStringLiteral("TranscriptionMode"));

    EXPECT_EQ(form->create(), nullptr);
    EXPECT_FALSE(f.store.context.hasChanges()) << "the new mode and its tool left the context";
    EXPECT_TRUE(f.shortcuts.transcriptionModeShortcuts().isEmpty());
    EXPECT_EQ(f.toasts.currentToastConfiguration().type, ToastType::error);
    // One failed save gives one report besides the error toast.
    EXPECT_EQ(f.reports.size(), 1);
    EXPECT_EQ(form->name(), "Refused");
    EXPECT_EQ(form->actionPrompt(), "Tidy it up.");
    EXPECT_TRUE(created.isEmpty());

    f.allowWrites(QStringLiteral("TranscriptionMode"));
    ASSERT_TRUE(form->create());
    EXPECT_EQ(f.storedModes().size(), 1) << "a second Create stores one mode";
    EXPECT_EQ(f.storedToolCount(), 1);
}

TEST(ModeEditorModelTest, LoadingOpensTheDefaultModelsAsFollowingTheDefault)
{
    ModeScreensFixture f;
    // The tool names the default model explicitly and its prompt has spaces around it, the two
    // things that loading and saving treat specially.
    auto tool = ToolDefinition::make(
        {.name = "Notes", .prompt = "  Bullet points.\n", .modelConfig = AIModel::defaultLLMModel().config()});
    auto mode = f.storedMode(QStringLiteral("Notes"), {tool});
    mode->setSttModelConfig(AIModel::defaultSTTModel().config());
    mode->setLanguage(QStringLiteral("de"));
    f.store.context.save();
    f.shortcuts.setTranscriptionModeShortcut(modeKey, mode->id());

    auto editor = f.editor(mode);
    const auto& values = editor->section()->values();
    // A stored config equal to the default model's opens as no choice at all, the same state as a
    // mode that never had one.
    EXPECT_FALSE(values.models.stt);
    EXPECT_FALSE(values.models.llm);
    EXPECT_EQ(values.language, std::optional<QString>("de"));
    EXPECT_EQ(values.shortcut, modeKey);
    EXPECT_EQ(editor->actionPrompt(), "  Bullet points.\n");
    EXPECT_TRUE(editor->hasChanges()) << "the stored models and the untrimmed prompt differ from what opens";

    ASSERT_TRUE(editor->saveChanges());
    EXPECT_FALSE(mode->sttModelConfig()) << "the mode follows the default from now on";
    EXPECT_EQ(mode->toolDefinitions()[0]->prompt(), "Bullet points.");
    // Loading again takes the values just saved as the new baseline, so the trimmed prompt no
    // longer counts as a change.
    editor->loadModeData();
    EXPECT_FALSE(editor->hasChanges());
    // Entry 0 is not the stored "de", so this single choice is enough to make the page differ
    // again.
    editor->section()->chooseLanguage(0);
    EXPECT_TRUE(editor->hasChanges());
}

// Takes one mode through making, updating and deleting its prompt tool. The title step must
// survive all three, and its order has to follow its place in the list: 0, then 1, then 0 again.
TEST(ModeEditorModelTest, SavingChangesOnlyThePrimaryToolAndKeepsTheOthersInOrder)
{
    ModeScreensFixture f;
    auto title = ToolDefinition::generateTranscriptTitle(std::nullopt);
    auto mode = f.storedMode(QStringLiteral("Calls"), {title});
    ASSERT_EQ(mode->toolDefinitions().size(), 1);
    auto editor = f.editor(mode);
    QSignalSpy dismissed(editor.get(), &ModeEditorModel::dismissed);

    // Made: instructions where there was no prompt tool.
    editor->setActionPrompt(QStringLiteral("Summarise the call."));
    ASSERT_TRUE(editor->saveChanges());
    auto tools = mode->toolDefinitions();
    ASSERT_EQ(tools.size(), 2);
    // The new tool goes in front of the title step, not after it.
    EXPECT_EQ(tools[0]->prompt(), "Summarise the call.");
    EXPECT_EQ(tools[0]->order(), 0);
    EXPECT_EQ(tools[1], title) << "the title step stays";
    EXPECT_EQ(tools[1]->order(), 1);
    EXPECT_EQ(f.storedToolCount(), 2);
    const auto made = tools[0];

    // Updated: the same record, with a command and a model.
    editor->loadModeData();
    editor->section()->setCompletionCommand(QStringLiteral(" notify-send done "));
    editor->section()->models()->chooseLLM(QStringLiteral("1"));
    ASSERT_TRUE(editor->saveChanges());
    tools = mode->toolDefinitions();
    ASSERT_EQ(tools.size(), 2);
    // Compares pointers: an update has to change the existing record, not put a new one in its
    // place.
    EXPECT_EQ(tools[0], made);
    EXPECT_EQ(made->completionCommandShellTemplate(), std::optional<QString>("notify-send done"));
    EXPECT_EQ(made->modelConfig(), gptConfig());

    // Deleted: nothing left to keep.
    editor->loadModeData();
    editor->setActionPrompt(QStringLiteral("  "));
    editor->section()->setCompletionCommand(QString());
    // "default" clears the model chosen before. With blank instructions and no command either, the
    // rule used on creation now removes the tool.
    editor->section()->models()->chooseLLM(QStringLiteral("default"));
    ASSERT_TRUE(editor->saveChanges());
    tools = mode->toolDefinitions();
    ASSERT_EQ(tools.size(), 1);
    EXPECT_EQ(tools[0], title);
    EXPECT_EQ(tools[0]->order(), 0);
    EXPECT_EQ(f.storedToolCount(), 1) << "the prompt tool left the store";
    // One signal for each of the three successful saves.
    EXPECT_EQ(dismissed.size(), 3);
}

TEST(ModeEditorModelTest, ARefusedSaveRestoresTheRecordsAndKeepsThePageAndTheRegistry)
{
    ModeScreensFixture f;
    auto mode
        = f.storedMode(QStringLiteral("Draft"), {ToolDefinition::make({.name = "Draft", .prompt = "Keep it short."})});
    auto editor = f.editor(mode);
    QSignalSpy dismissed(editor.get(), &ModeEditorModel::dismissed);
    editor->setName(QStringLiteral("Draft 2"));
    editor->setActionPrompt(QStringLiteral("Keep it very short."));
    editor->section()->setShortcut(GlobalShortcutRecorder::toVariant(modeKey));
    // The mode is already stored, so saving it is an UPDATE, which a refusal of INSERT would not
    // catch. The changed name ensures that its row is written.
    f.refuseWrites(QStringLiteral("TranscriptionMode"), QStringLiteral("UPDATE"));

    EXPECT_FALSE(editor->saveChanges());
    // Back saves first and leaves only if that worked, so the trigger stops it as well.
    EXPECT_FALSE(editor->handleBack()) << "Back stays on the page too";
    EXPECT_TRUE(dismissed.isEmpty());
    EXPECT_EQ(mode->name(), "Draft") << "the record shows what is stored";
    // The tool's own table accepts writes, but its edit is undone along with the mode's.
    EXPECT_EQ(mode->toolDefinitions()[0]->prompt(), "Keep it short.");
    EXPECT_FALSE(f.store.context.hasChanges());
    EXPECT_FALSE(f.shortcuts.transcriptionModeShortcut(mode->id())) << "the registry waits for a stored mode";
    EXPECT_EQ(editor->name(), "Draft 2") << "the edits stay";
    EXPECT_TRUE(editor->canSave());

    f.allowWrites(QStringLiteral("TranscriptionMode"));
    // Nothing is typed again: Back stores the edits kept from the refused attempt, and only then
    // is the shortcut registered.
    ASSERT_TRUE(editor->handleBack());
    EXPECT_EQ(f.storedModes()[0]->name(), "Draft 2");
    EXPECT_EQ(f.shortcuts.transcriptionModeShortcut(mode->id()), modeKey);
    EXPECT_EQ(dismissed.size(), 1);
}

// An explicit save refuses a blank name, whereas Back keeps the stored name and saves the other
// changes.
TEST(ModeEditorModelTest, BackWithABlankNameSavesEverythingButTheName)
{
    ModeScreensFixture f;
    auto mode = f.storedMode(QStringLiteral("Named"));
    auto editor = f.editor(mode);
    editor->setName(QStringLiteral("   "));
    // A change besides the name, to show that Back really saved something.
    editor->section()->setRecordDeviceOutput(true);
    EXPECT_EQ(editor->nameMessage(), "Enter a name");
    EXPECT_FALSE(editor->canSave());
    EXPECT_FALSE(editor->saveChanges());
    ASSERT_TRUE(editor->handleBack());
    EXPECT_EQ(mode->name(), "Named");
    EXPECT_TRUE(mode->recordDeviceOutput());
}

TEST(ModeEditorModelTest, DeletingRemovesTheModeItsToolsAndThenItsShortcut)
{
    ModeScreensFixture f;
    auto mode = f.storedMode(QStringLiteral("Gone"),
        {ToolDefinition::make({.name = "Gone", .prompt = "Shorter."}),
            ToolDefinition::generateTranscriptTitle(std::nullopt)});
    // Has no tools of its own, so once the other mode is deleted the tool count must be 0.
    auto kept = f.storedMode(QStringLiteral("Kept"));
    f.shortcuts.setTranscriptionModeShortcut(modeKey, mode->id());
    auto editor = f.editor(mode);
    EXPECT_TRUE(editor->canDelete());

    // Refuses only the mode's row. Both tools must still be stored afterwards, so their removal
    // cannot stand without the mode's.
    f.refuseWrites(QStringLiteral("TranscriptionMode"), QStringLiteral("DELETE"));
    EXPECT_FALSE(editor->deleteMode());
    EXPECT_EQ(f.shortcuts.transcriptionModeShortcut(mode->id()), modeKey) << "a mode still stored keeps its shortcut";
    EXPECT_EQ(f.storedModes().size(), 2);
    EXPECT_EQ(f.storedToolCount(), 2);

    f.allowWrites(QStringLiteral("TranscriptionMode"));
    ASSERT_TRUE(editor->deleteMode());
    ASSERT_EQ(f.storedModes().size(), 1);
    EXPECT_EQ(f.storedModes()[0], kept);
    EXPECT_EQ(f.storedToolCount(), 0);
    EXPECT_FALSE(f.shortcuts.transcriptionModeShortcut(mode->id()));
}

// The mode comes from its factory, so it is stored here by hand in the same steps as storedMode()
// uses.
TEST(ModeEditorModelTest, SystemModesKeepTheirNameAndTheMeetingModeItsInstructions)
{
    ModeScreensFixture f;
    auto meeting = TranscriptionMode::meetingNotesMode();
    f.store.context.insert(meeting);
    for (const auto& tool : meeting->toolDefinitions()) {
        if (!tool->modelContext())
            f.store.context.insert(tool);
    }
    f.store.context.save();
    auto editor = f.editor(meeting);
    EXPECT_FALSE(editor->canRename());
    EXPECT_FALSE(editor->canDelete());
    EXPECT_TRUE(editor->usesMeetingModeEditor());
    // Holds although the test enters no instructions.
    EXPECT_TRUE(editor->section()->hasValidInstructions());
    editor->setName(QStringLiteral("Renamed"));
    // The save succeeds and the typed name is simply not applied, so a name on a system mode is no
    // error.
    ASSERT_TRUE(editor->saveChanges());
    EXPECT_EQ(meeting->name(), TranscriptionMode::meetingNotesMode()->name());
}
