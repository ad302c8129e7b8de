/*
 * Checks how a transcription mode derives its kind, language, models and runnable steps from
 * stored fields, and what editing it does to the saved data. The plain tests work on objects in
 * memory, while the fixture tests share a settings object and a store context. Tests of the
 * derived values put their tool lists in unfiltered, so the method under test has to do the
 * choosing. Tests of editing save first and then count tools or reopen the store, which separates
 * a deleted tool from one that merely left the list.
 */
#include "modes/ModeTestSupport.h"
#include "tools/ToolFactory.h"

using namespace modetest;
using Kind = TranscriptionModeKind;
using ToolList = TranscriptionMode::ToolList;

namespace {

// The tools go in through the setter after make(), so lists holding several, disabled or blank
// tools reach the method under test whole.
std::shared_ptr<TranscriptionMode> modeWith(ToolList tools, bool identifySpeakers = false)
{
    auto mode = TranscriptionMode::make({.name = "Mine", .identifySpeakers = identifySpeakers});
    mode->setToolDefinitions(std::move(tools)); // stored as given, not normalised
    return mode;
}

} // namespace

TEST(TranscriptionModeRecord, KindReadsStoredTextElseIsDefault)
{
    // Recognised text wins over the flag: "summarizer" with isDefault true stays summarizer. With
    // no text the flag decides, true giving system and false giving user.
    const struct {
        std::optional<QString> raw;
        bool isDefault;
        Kind expected;
    } cases[] = {
        {std::nullopt, true, Kind::system},
        {std::nullopt, false, Kind::user},
        {"System", true, Kind::system},
        {" user", false, Kind::user},
        {"summarizer", true, Kind::summarizer},
        {"smart", false, Kind::smart},
    };
    for (const auto& c : cases) {
        TranscriptionMode mode;
        mode.setKindRaw(c.raw);
        mode.setIsDefault(c.isDefault);
        EXPECT_EQ(mode.kind(), c.expected) << c.raw.value_or("<none>").toStdString();
    }
    // setKind() rewrites the raw text but leaves isDefault alone. The two can therefore disagree,
    // and the flag by itself is enough to keep the mode a system mode.
    TranscriptionMode marked;
    marked.setIsDefault(true);
    marked.setKind(Kind::user);
    EXPECT_EQ(marked.kindRaw(), "user");
    EXPECT_TRUE(marked.isDefault());
    EXPECT_TRUE(marked.isSystemMode());
}

TEST(TranscriptionModeRecord, InitialValuesAndDesignatedInitializer)
{
    const TranscriptionMode blank;
    EXPECT_EQ(blank.kindRaw(), "user");
    EXPECT_TRUE(blank.autoPasteTranscribedText());
    EXPECT_TRUE(blank.captureApplicationContext());
    EXPECT_FALSE(blank.autoSubmitAfterPaste());
    EXPECT_FALSE(blank.id().isNull());
    const ToolDefinition blankTool;
    EXPECT_TRUE(blankTool.isEnabled());
    EXPECT_EQ(blankTool.scope(), ToolScope::transcription);
    EXPECT_TRUE(blankTool.isWritingToolEligible());

    // Unlike the setters, make() brings the flag and the kind into line. An explicit kind wins, so
    // Kind::user with isDefault true ends with the flag false, and Kind::system with false ends
    // with it true. Without a kind, the flag picks the raw text.
    const struct {
        std::optional<Kind> kind;
        bool isDefault;
        QString raw;
        bool expectedDefault;
    } cases[] = {
        {std::nullopt, true, "system", true},
        {Kind::user, true, "user", false},
        {Kind::system, false, "system", true},
        {std::nullopt, false, "user", false},
    };
    for (const auto& c : cases) {
        const auto mode = TranscriptionMode::make({.name = "M", .isDefault = c.isDefault, .kind = c.kind});
        EXPECT_EQ(mode->kindRaw(), c.raw);
        EXPECT_EQ(mode->isDefault(), c.expectedDefault);
        // Less-or-equal, because both times may fall on the same clock tick during construction.
        EXPECT_LE(mode->createdAt(), mode->modifiedAt());
    }

    const auto web = TranscriptionMode::makeForWebDomains("Web", {"example.com"});
    EXPECT_EQ(web->kindRaw(), "user");
    EXPECT_FALSE(web->isDefault());
    EXPECT_EQ(web->webDomains(), QStringList{"example.com"});
    EXPECT_TRUE(web->applicationIdentifiers().isEmpty());
    EXPECT_TRUE(web->autoPasteTranscribedText());
    // The prompt is only whitespace and the tool has neither command nor model, so the factory's
    // normalisation leaves nothing to keep.
    const auto apps = TranscriptionMode::makeForApplications("App", {"com.example"}, {tool("Dropped", "  \n")});
    EXPECT_EQ(apps->applicationIdentifiers(), QStringList{"com.example"});
    EXPECT_TRUE(apps->toolDefinitions().isEmpty());
}

TEST(TranscriptionModeRecord, NormalisedToolListKeepsOneRunnableStep)
{
    // Orders are 3, 1 and 1. The lowest order wins, and the tie between the two ones goes to the
    // tool listed first, so One A is kept.
    const auto three = tool("Three", "p", 3), oneA = tool("One A", "p", 1), oneB = tool("One B", "p", 1);
    EXPECT_EQ(TranscriptionMode::normalizedToolDefinitions({three, oneA, oneB}), ToolList{oneA});

    // Both have order 0, lower than the other candidates except the blank one, so they would win
    // if order alone decided. Their kinds rule them out before order is compared.
    const auto titled = tool("Title", "Make a title", 0, configurationOfKind("generateTitle"));
    const auto speakers = tool("Speakers", "Map", 0, configurationOfKind("mapSpeakers"));
    // An unreadable configuration doesn't disqualify a tool by itself. This one is kept for its
    // model, while the next, with the same bytes but no model, has nothing left to run.
    const auto brokenJson
        = tool("Broken", "", 5, QByteArray("{not json"), config("m", "openai", ModelAccessType::direct));
    const auto brokenNoModel = tool("Broken bare", "", 5, QByteArray("{not json"));
    const auto commandOnly = tool("Command", " ", 7, configurationOfKind("customPrompt", "say done"));
    const auto modelOnly = tool("Model", "", 9, std::nullopt, config("m", "openai", ModelAccessType::direct));
    const auto blank = tool("Blank", "\n\t ", 0);

    // Each entry fails for its own reason: the first two by kind, the last two because they have
    // no prompt text, command or model.
    EXPECT_TRUE(TranscriptionMode::normalizedToolDefinitions({titled, speakers, brokenNoModel, blank}).isEmpty());
    EXPECT_EQ(TranscriptionMode::normalizedToolDefinitions({titled, brokenJson}), ToolList{brokenJson});
    // The command's order 7 beats the model's 9 although it is listed second. The line after shows
    // that a model alone is enough when there is no rival.
    EXPECT_EQ(TranscriptionMode::normalizedToolDefinitions({modelOnly, commandOnly}), ToolList{commandOnly});
    EXPECT_EQ(TranscriptionMode::normalizedToolDefinitions({modelOnly}), ToolList{modelOnly});
}

TEST(TranscriptionModeRecord, SystemModeQuestions)
{
    // The second row is a system mode through its flag although its text says "user". Only a
    // system mode with a meeting name is protected from deletion and gets the meeting editor:
    // "Standup" can be deleted but not renamed, and a user's own "Meeting" is an ordinary mode.
    const struct {
        QString name;
        std::optional<QString> raw;
        bool isDefault, system, canDelete, meetingEditor;
    } cases[] = {
        {"Meeting Notes", "system", false, true, false, true},
        {"Meeting", "user", true, true, false, true},
        {"Standup", "system", false, true, true, false},
        {"Meeting", "user", false, false, true, false},
    };
    for (const auto& c : cases) {
        TranscriptionMode mode;
        mode.setName(c.name);
        mode.setKindRaw(c.raw);
        mode.setIsDefault(c.isDefault);
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(mode.isSystemMode(), c.system);
        EXPECT_EQ(mode.canRename(), !c.system);
        EXPECT_EQ(mode.canDelete(), c.canDelete);
        EXPECT_EQ(mode.usesMeetingModeEditor(), c.meetingEditor);
    }
}

using ModeModels = StoreFixture;

TEST_F(ModeModels, LanguageChain)
{
    TranscriptionMode mode;
    // With no language on the mode or in the settings, the locale decides. The C locale names no
    // real language, so the chain ends at "en".
    EXPECT_EQ(mode.effectiveLanguage(settings, QLocale(QLocale::German)), "de");
    EXPECT_EQ(mode.effectiveLanguage(settings, QLocale::c()), "en");
    settings.setValue(SettingsKeys::transcriptionLanguage, std::optional<QString>("fr"));
    // The locale is still German here, so "fr" shows that the stored setting outranks it.
    EXPECT_EQ(mode.effectiveLanguage(settings, QLocale(QLocale::German)), "fr");
    mode.setLanguage(QString(""));
    // The mode's own language comes first in the chain; the setting still holds "fr" at this
    // point.
    EXPECT_EQ(mode.effectiveLanguage(settings), "");
}

TEST_F(ModeModels, SpeechModelChainReadsTheUsersDefault)
{
    TranscriptionMode mode;
    // Neither the mode nor the settings name a model yet, so this is the built-in end of the
    // chain. It must run before the setting is written below.
    EXPECT_EQ(mode.effectiveSTTModelConfig(settings).modelId, "openai/gpt-4o-mini-transcribe");
    EXPECT_EQ(mode.providerDisplayName(settings), "OpenAI");

    settings.setValue(SettingsKeys::defaultSTTModelConfig,
        std::optional(config("deepgram/nova-3", "deepgram", ModelAccessType::direct)));
    // The mode itself is unchanged. Model, provider and streaming support all follow the newly
    // stored default, so they are worked out on each call and not kept from the earlier one.
    EXPECT_EQ(mode.model(settings), "deepgram/nova-3");
    EXPECT_EQ(mode.providerEnum(settings), AIProvider::deepgram);
    EXPECT_TRUE(mode.supportsStreaming(settings));

    // The mode's own configuration outranks the stored default. Neither "acme" nor "my-model" is
    // known, so there is no provider enum value and the raw texts serve as display names.
    mode.setSttModelConfig(config("my-model", "acme", ModelAccessType::local));
    EXPECT_EQ(mode.model(settings), "my-model");
    EXPECT_EQ(mode.modelDisplayName(settings), "my-model");
    EXPECT_FALSE(mode.providerEnum(settings));
    EXPECT_EQ(mode.providerDisplayName(settings), "acme");
}

TEST_F(ModeModels, PromptStepAndPostProcessingSteps)
{
    // Only the lower order of two enabled prompt tools; a title tool never counts.
    const auto later = tool("Later", "p", 3), earlier = tool("Earlier", "p", 1);
    const auto title
        = tool("Title", "t", 0, configurationOfKind("generateTitle"), config("x", "openai", ModelAccessType::direct));
    EXPECT_EQ(modeWith({later, title, earlier})->enabledToolDefinitions(), ToolList{earlier});
    // The title tool's model "x" is passed over as well, and with no default stored yet the
    // built-in language model is used.
    EXPECT_EQ(modeWith({title})->effectivePostProcessingModelConfig(settings), ModelConfig::defaultLLMModel());

    // A disabled tool still counts as a tool, but not as a step.
    auto disabled = tool("Off", "p");
    disabled->setIsEnabled(false);
    const auto off = modeWith({disabled});
    EXPECT_TRUE(off->hasToolDefinitions());
    EXPECT_TRUE(off->enabledToolDefinitions().isEmpty());
    EXPECT_FALSE(off->supportsPostProcessing(settings));

    // A blank prompt still supplies the model, but runs nothing.
    const auto blankWithModel = tool("Blank", " ", 0, std::nullopt, config("b", "openai", ModelAccessType::direct));
    const auto blankMode = modeWith({blankWithModel});
    EXPECT_EQ(blankMode->effectivePostProcessingModelConfig(settings).modelId, "b");
    EXPECT_TRUE(blankMode->postProcessingToolDefinitions(settings).isEmpty());

    // A speaker mode adds mapping and title steps after the prompt step.
    const auto speakersOnly = modeWith({}, true)->postProcessingToolDefinitions(settings);
    // ASSERT stops the test here on a wrong size, since the indexing below would otherwise run
    // past the end of the list.
    ASSERT_EQ(speakersOnly.size(), 2);
    EXPECT_EQ(speakersOnly[0]->name(), "Map Speakers");
    EXPECT_EQ(speakersOnly[1]->name(), "Generate Title");
    EXPECT_EQ(speakersOnly[1]->order(), 1);
    EXPECT_EQ(speakersOnly[0]->modelConfig(), ModelConfig::defaultLLMModel());

    // Stored only now, because the check just above relies on the settings holding no default
    // language model.
    settings.setValue(
        SettingsKeys::defaultLLMModelConfig, std::optional(config("mine", "groq", ModelAccessType::direct)));
    // The prompt step takes place 0, so the built-in steps move up by one: mapping from 0 to 1 and
    // title from 1 to 2. They now carry the user's default model "mine".
    const auto withPrompt = modeWith({tool("Prompt", "p", 0)}, true)->postProcessingToolDefinitions(settings);
    ASSERT_EQ(withPrompt.size(), 3);
    EXPECT_EQ(withPrompt[0]->name(), "Prompt");
    EXPECT_EQ(withPrompt[1]->order(), 1);
    EXPECT_EQ(withPrompt[2]->order(), 2);
    EXPECT_EQ(withPrompt[2]->modelConfig()->modelId, "mine");
    EXPECT_EQ(toolCount(), 0); // the built-in steps are never stored
}

TEST_F(ModeModels, GetToolsRunsThePromptStepThroughTheGivenService)
{
    // Tools carry their own model, so running them reads no shared settings.
    const auto model = config("g", "groq", ModelAccessType::direct);
    // Four tools go in and one should come out. "Off" and "Title" have the lowest order, 0, but
    // are ruled out by being disabled and by kind, and of the remaining two "Earlier" wins with 1
    // against 3.
    auto later = tool("Later", "Later prompt", 3, std::nullopt, model);
    auto earlier = tool("Earlier", "Earlier prompt", 1, std::nullopt, model);
    earlier->setToolType(ToolTypeCase::prompt);
    auto disabled = tool("Off", "Off prompt", 0, std::nullopt, model);
    disabled->setIsEnabled(false);
    const auto title = tool("Title", "t", 0, configurationOfKind("generateTitle"), model);
    const auto mode = modeWith({later, disabled, title, earlier});

    // Declared before the service, because the callback holds a reference to this list and writes
    // to it when the tool runs.
    QStringList prompts;
    // The prompt is taken by value, so it lives in the coroutine's own frame and can't dangle if
    // the task is resumed after the caller's argument is gone.
    auto service = createLLMServiceAdapter([&](QString prompt, AIModel) -> QCoro::Task<QString> {
        prompts << prompt;
        co_return QStringLiteral("rewritten");
    });
    const auto tools = mode->getTools(service, settings);
    ASSERT_EQ(tools.size(), 1);
    // The runnable tool's id is the definition's UUID as text, in upper case and without braces.
    // Code that matches the two has to use the same form.
    EXPECT_EQ(tools[0]->id(), earlier->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(tools[0]->name(), "Earlier");
    EXPECT_EQ(tools[0]->modelConfig(), model);
    // The tool is of its definition's kind and asks the given service.
    const auto prompt = std::dynamic_pointer_cast<const Tool<ToolType::Prompt>>(tools[0]);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(test::await(prompt->call("draft")), "rewritten");
    // One call to the tool means one request to the service. That request carries both the
    // definition's prompt and the text to rewrite; the wording around them is left open.
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].contains("Earlier prompt") && prompts[0].contains("draft"));

    // No service: the tool exists but refuses to run.
    const auto unserved
        = std::dynamic_pointer_cast<const Tool<ToolType::Prompt>>(mode->getTools(nullptr, settings).value(0));
    ASSERT_TRUE(unserved);
    // Written as try/catch and not EXPECT_THROW because the error's case has to be checked too.
    // ADD_FAILURE covers the path on which nothing is thrown.
    try {
        test::await(unserved->call("draft"));
        ADD_FAILURE() << "expected the missing service to be reported";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.errorCase(), ToolError::Case::llmServiceUnavailable);
    }

    // Nothing enabled to run: no tools.
    EXPECT_TRUE(modeWith({disabled, title})->getTools(service, settings).isEmpty());
    EXPECT_TRUE(modeWith({})->getTools(service, settings).isEmpty());
}

TEST_F(ModeModels, DistinctStageFollowsWhereModelsRun)
{
    // The tool has no model of its own, so it falls back to the built-in default, which doesn't
    // count as a separate stage.
    const auto serverOnly = modeWith({tool("Prompt", "p")});
    EXPECT_TRUE(serverOnly->distinctPostProcessingToolDefinitions(settings).isEmpty());
    EXPECT_FALSE(serverOnly->supportsDistinctPostProcessingStage(settings));

    // Moving only the speech model onto the device is enough: the same prompt tool now forms a
    // stage of its own.
    serverOnly->setSttModelConfig(config("local-stt", "orvix", ModelAccessType::local));
    EXPECT_TRUE(serverOnly->supportsDistinctPostProcessingStage(settings));

    // Here the speech model stays at its default and the tool's direct model creates the stage.
    const auto direct = modeWith({tool("Prompt", "p", 0, std::nullopt, config("g", "groq", ModelAccessType::direct))});
    EXPECT_EQ(direct->distinctPostProcessingToolDefinitions(settings).size(), 1);
    EXPECT_TRUE(direct->supportsDistinctPostProcessingStage(settings));

    // Same provider and model id as the case above, with only the access text unknown. It isn't
    // taken for direct access, so no separate step results.
    auto unknownAccess = config("g", "groq", ModelAccessType::direct);
    unknownAccess.accessTypeRaw = "carrier-pigeon";
    const auto odd = modeWith({tool("Prompt", "p", 0, std::nullopt, unknownAccess)});
    EXPECT_TRUE(odd->distinctPostProcessingToolDefinitions(settings).isEmpty());
    EXPECT_FALSE(modeWith({})->supportsDistinctPostProcessingStage(settings));
}

TEST(TranscriptionModeActivation, DomainsMatchThemselvesAndSubdomains)
{
    // An entry matches itself or anything that ends in a dot followed by it. "a.b.example.com"
    // passes, "myexample.com" fails for lack of the dot, and "Example.com" fails because case
    // counts.
    const auto mode = TranscriptionMode::makeForWebDomains("Docs", {"example.com"});
    const struct {
        QString domain;
        bool expected;
    } cases[] = {
        {"example.com", true},
        {"docs.example.com", true},
        {"a.b.example.com", true},
        {"Example.com", false},
        {"myexample.com", false},
        {"example.org", false},
        {"com", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mode->shouldActivateForWebDomain(c.domain), c.expected) << c.domain.toStdString();
    // Matching goes one way only: an entry for a subdomain doesn't cover its parent.
    EXPECT_FALSE(
        TranscriptionMode::makeForWebDomains("W", {"docs.example.com"})->shouldActivateForWebDomain("example.com"));

    // Application identifiers are compared whole and with case, so "Mail" and "mail" differ.
    const auto app = TranscriptionMode::makeForApplications("Mail", {"com.apple.mail"});
    EXPECT_TRUE(app->shouldActivate("com.apple.mail", std::nullopt));
    EXPECT_FALSE(app->shouldActivate("com.apple.Mail", std::nullopt));
    // Either list is enough on its own. This mode has no applications, so the domain alone
    // activates it, and without a domain it stays inactive.
    EXPECT_TRUE(mode->shouldActivate("any.app", QString("docs.example.com")));
    EXPECT_FALSE(mode->shouldActivate("any.app", std::nullopt));
    const auto nothing = TranscriptionMode::make({.name = "None"});
    EXPECT_FALSE(nothing->shouldActivate("", QString("")));
    EXPECT_FALSE(nothing->shouldActivate("com.apple.mail", QString("example.com")));
}

using ModeEditing = StoreFixture;

TEST_F(ModeEditing, EditsKeepOneToolAndDeleteWhatLeaves)
{
    // Order 4 is lower than the replacement's 8 below, so keeping the lowest order would favour
    // this tool. Adding has to prefer the newcomer anyway.
    const auto old = tool("Old", "p", 4);
    auto mode = TranscriptionMode::make({.name = "Edit me", .toolDefinitions = {old}});
    context().insert(mode);
    context().save();
    // A minute in the past, so "modified later" holds even when the edit falls within the same
    // clock tick. It is set again before the steps below because an earlier edit has moved
    // modifiedAt.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);

    // A speaker-mapping tool is refused, without touching modifiedAt.
    mode->setModifiedAt(before);
    mode->addToolDefinition(tool("Speakers", "Map", 0, configurationOfKind("mapSpeakers")));
    EXPECT_EQ(mode->toolDefinitions(), ToolList{old});
    EXPECT_EQ(mode->modifiedAt(), before);

    const auto replacement = tool("New", "p", 8);
    mode->addToolDefinition(replacement);
    EXPECT_EQ(mode->toolDefinitions(), ToolList{replacement});
    // The survivor is renumbered from 8 to 0.
    EXPECT_EQ(replacement->order(), 0);
    EXPECT_GT(mode->modifiedAt(), before);
    context().save();
    // Counts tools in the store and not in the mode: the replaced tool must be deleted, not just
    // detached and left behind.
    EXPECT_EQ(toolCount(), 1);

    // Toggling an unknown id changes nothing; a known one flips the tool.
    mode->setModifiedAt(before);
    mode->toggleToolDefinition(QUuid::createUuid());
    EXPECT_EQ(mode->modifiedAt(), before);
    mode->toggleToolDefinition(replacement->id());
    EXPECT_FALSE(replacement->isEnabled());
    EXPECT_GT(mode->modifiedAt(), before);

    // Removing an unknown id only moves modifiedAt; a known one deletes the tool.
    mode->setModifiedAt(before);
    mode->removeToolDefinition(QUuid::createUuid());
    EXPECT_EQ(mode->toolDefinitions().size(), 1);
    EXPECT_GT(mode->modifiedAt(), before);
    mode->removeToolDefinition(replacement->id());
    EXPECT_TRUE(mode->toolDefinitions().isEmpty());
    context().save();
    // Counted after reopening, so the result comes from what was saved and not from objects still
    // held in memory.
    EXPECT_EQ(reopen().fetchCount<ToolDefinition>(), 0);
}

TEST_F(ModeEditing, ReorderNormalisesAndRenumbers)
{
    const auto high = tool("High", "p", 5), low = tool("Low", "p", 2);
    auto mode = TranscriptionMode::make({.name = "Reorder"});
    // The raw setter lets both tools into the store, which gives the reorder below something to
    // delete.
    mode->setToolDefinitions({high, low});
    context().insert(mode);
    context().save();

    // "High" comes first in the list, yet "Low" is kept because its old order, 2, is below 5. The
    // choice uses the old orders and renumbering to 0 follows, so swapping those steps would
    // change the winner.
    mode->reorderToolDefinitions({high, low});
    EXPECT_EQ(mode->toolDefinitions(), ToolList{low});
    EXPECT_EQ(low->order(), 0);
    context().save();
    EXPECT_EQ(toolCount(), 1);

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    mode->setModifiedAt(before);
    // An empty list is a valid edit: it clears the mode, moves modifiedAt and deletes the
    // remaining tool on save.
    mode->reorderToolDefinitions({});
    EXPECT_TRUE(mode->toolDefinitions().isEmpty());
    EXPECT_GT(mode->modifiedAt(), before);
    context().save();
    EXPECT_EQ(toolCount(), 0);
}

TEST_F(ModeEditing, CopyIsAUserModeAndLeavesTheSourceIntact)
{
    auto meeting = TranscriptionMode::meetingNotesMode();
    // These three fields belong to the source's own use and must not reach the copy. They are set
    // here so that their absence in the copy means something.
    meeting->setCustomKeyboardShortcutName("meeting-key");
    meeting->setLanguage("de");
    meeting->setLastUsed(QDateTime::currentDateTimeUtc());
    context().insert(meeting);
    context().save();
    // Remembered to show later that the source keeps this very tool while the copy gets a new one
    // with the same prompt.
    const QUuid sourceTool = meeting->toolDefinitions().first()->id();

    auto copy = meeting->copy("  My meeting ");
    context().insert(copy);
    context().save();

    EXPECT_NE(copy->id(), meeting->id());
    // The name is taken as given, with its surrounding spaces.
    EXPECT_EQ(copy->name(), "  My meeting ");
    EXPECT_EQ(copy->kindRaw(), "user");
    EXPECT_FALSE(copy->isDefault());
    EXPECT_TRUE(copy->identifySpeakers());
    EXPECT_TRUE(copy->recordDeviceOutput());
    EXPECT_TRUE(copy->enableStreaming());
    EXPECT_FALSE(copy->autoPasteTranscribedText());
    EXPECT_EQ(copy->applicationIdentifiers(), meeting->applicationIdentifiers());
    EXPECT_EQ(copy->sttModelConfig(), meeting->sttModelConfig());
    EXPECT_FALSE(copy->customKeyboardShortcutName());
    EXPECT_FALSE(copy->language());
    EXPECT_FALSE(copy->lastUsed());

    // Both modes are read back from the store, since a tool shared between them or moved to the
    // copy might only show up after saving.
    auto& reopened = reopen();
    const auto source = modeWithId(reopened, meeting->id());
    ASSERT_EQ(source->toolDefinitions().size(), 1);
    EXPECT_EQ(source->toolDefinitions().first()->id(), sourceTool);
    const auto copied = modeWithId(reopened, copy->id());
    ASSERT_EQ(copied->toolDefinitions().size(), 1);
    EXPECT_NE(copied->toolDefinitions().first()->id(), sourceTool);
    EXPECT_EQ(copied->toolDefinitions().first()->prompt(), source->toolDefinitions().first()->prompt());
}

TEST_F(ModeEditing, UserInitiatedListLeavesOutSummarizers)
{
    // Covers a summarizer, a missing kind, a known kind and an unknown one. Only the first is
    // hidden.
    for (std::optional<QString> raw : {std::optional<QString>("summarizer"), std::optional<QString>(),
             std::optional<QString>("user"), std::optional<QString>("odd")}) {
        auto mode = std::make_shared<TranscriptionMode>();
        mode->setName(raw.value_or("none"));
        mode->setKindRaw(raw);
        // The method and the query predicate below state the same rule separately, so a change to
        // one needs the same change in the other. An empty optional compares unequal to the text,
        // so a missing kind counts as visible.
        EXPECT_EQ(mode->isVisibleForUserInitiatedTranscription(), raw != "summarizer");
        context().insert(mode);
    }
    context().save();
    QStringList names;
    for (const auto& mode : reopen().fetch(store::FetchDescriptor<TranscriptionMode>{
             TranscriptionMode::userInitiatedTranscriptionPredicate(), {}, {}}))
        names.append(mode->name());
    // Sorted so that the comparison doesn't depend on the order in which the store returns the
    // modes.
    names.sort();
    EXPECT_EQ(names, (QStringList{"none", "odd", "user"}));
}

TEST(TranscriptionModeIdentity, EqualAndHashedById)
{
    TranscriptionMode a, b;
    // Sharing the id makes the two equal in spite of different names. Their hashes must then agree
    // too, or hashed containers would treat equal modes as different keys.
    b.setId(a.id());
    b.setName("Other");
    EXPECT_TRUE(a == b);
    EXPECT_EQ(qHash(a), qHash(b));
}
