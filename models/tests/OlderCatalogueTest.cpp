// Goldens of the built-in tools and modes of the older versions that share
// the short prompts: one typed suite that each such version joins with its
// classes and what it sets of its own.

#include "providers/AIModel.h"
#include "schema/RecordClock.h"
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
#include "tools/Prompts.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Version 4: writing tools without icons, the Email tool on the built-in model.
struct CatalogueVersion4 {
    using Mode = AppSchema4::TranscriptionMode;
    using Tool = AppSchema4::ToolDefinition;
    // Read only by the writing tools test, where it chooses between the expected icon and nullopt.
    static constexpr bool writingToolIcons = false;
    // Worked out from the default model at each call, so the golden follows a change of that
    // default instead of pinning one model.
    static std::optional<ModelConfig> emailModel() { return AIModel::defaultLLMModel().config(); }
};
// Version 5: writing tools with icons, the Email tool without a model.
struct CatalogueVersion5 {
    using Mode = AppSchema5::TranscriptionMode;
    using Tool = AppSchema5::ToolDefinition;
    static constexpr bool writingToolIcons = true;
    // Has the same return type as in version 4, so the tests compare against emailModel() without
    // branching on the version.
    static std::optional<ModelConfig> emailModel() { return std::nullopt; }
};

// Each TYPED_TEST body is compiled once per version, with TypeParam as the traits struct. The
// fixture is a dependent base there, so its helpers and types have to be reached through
// TestFixture.
template <class Version>
struct OlderCatalogueTest : ::testing::Test {
    using Mode = typename Version::Mode;
    using Tool = typename Version::Tool;

    // Flattens the tools to name@order in the sequence of the list, so one comparison checks
    // names, numbers and sequence together. The Meeting mode, for example, has to give "Meeting
    // Notes Formatter@0" and then "Fix grammar@1".
    static QStringList toolNames(const Mode& mode)
    {
        QStringList names;
        for (const auto& t : mode.toolDefinitions())
            names.append(t->name() + u'@' + QString::number(t->order()));
        return names;
    }
    // Lets the same test body run for a tool type with or without an icon accessor. A nullopt
    // result therefore means either that the tool has no icon or that its type cannot have one.
    static std::optional<QString> iconOf(const Tool& tool)
    {
        // The condition depends on the template parameter, so for a type without icon() the call
        // is discarded while compiling. A plain if would have to compile both branches and would
        // break the build for that version.
        if constexpr (requires { tool.icon(); })
            return tool.icon();
        return std::nullopt;
    }
};

using CatalogueVersions = ::testing::Types<CatalogueVersion4, CatalogueVersion5>;
// Adding a version takes a traits struct with Mode, Tool, writingToolIcons and emailModel, plus an
// entry in the type list; the tests below then run for it unchanged.
TYPED_TEST_SUITE(OlderCatalogueTest, CatalogueVersions);

// Walks a table of makers and checks each result field by field. The values that are the same for
// all presets stand in the loop, and only what differs stands in the rows.
TYPED_TEST(OlderCatalogueTest, PresetToolsHaveTheirNamesPromptsTypesOrdersAndModels)
{
    using Tool = typename TestFixture::Tool;
    const struct {
        // A pointer to a static factory rather than a finished tool, so the loop can make a tool
        // under the fixed clock and call the same maker again to compare ids.
        std::shared_ptr<Tool> (*make)();
        // A second maker that has to give the same name, prompt and model as the first; null where
        // the row has none to check.
        std::shared_ptr<Tool> (*alias)();
        const char* name;
        // Points at the prompt constant, so this table proves which constant a tool uses, not how
        // it is worded.
        QLatin1StringView prompt;
        ToolTypeCase type;
        // Code Comment is the one row that expects 1; the other presets start at 0.
        qint64 order;
    } rows[] = {
        {&Tool::makeProfessional, &Tool::professionalFormatting, "Make professional", Prompts::makeProfessional,
            ToolTypeCase::textEnhancement, 0},
        {&Tool::notes, nullptr, "Notes", Prompts::notes, ToolTypeCase::prompt, 0},
        {&Tool::fixGrammar, &Tool::grammarCorrection, "Fix grammar", Prompts::fixGrammar, ToolTypeCase::textEnhancement,
            0},
        {&Tool::makeFriendlier, &Tool::casualTone, "Make friendlier", Prompts::makeFriendlier,
            ToolTypeCase::textEnhancement, 0},
        {&Tool::technicalDocumentation, nullptr, "Technical Documentation", Prompts::technicalDocumentation,
            ToolTypeCase::textEnhancement, 0},
        {&Tool::emailFormatting, nullptr, "Email Formatting", Prompts::emailFormatting, ToolTypeCase::textEnhancement,
            0},
        {&Tool::codeComment, nullptr, "Code Comment", Prompts::codeComment, ToolTypeCase::textEnhancement, 1},
        {&Tool::summarization, nullptr, "Summarize", Prompts::summarization, ToolTypeCase::prompt, 0},
        {&Tool::makeConcise, &Tool::shorten, "Shorten", Prompts::shorten, ToolTypeCase::textEnhancement, 0},
        {&Tool::expand, nullptr, "Expand", Prompts::expand, ToolTypeCase::textEnhancement, 0},
    };
    const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    // createdAt is stamped from this clock, which makes an exact comparison possible. The lambda
    // holds now by reference, so now has to be declared before the override and outlive it.
    RecordClock::Override clock([&] { return now; });
    for (const auto& row : rows) {
        // Adds the row's name to a failure message, since the checks in the loop share their line
        // numbers across the rows.
        SCOPED_TRACE(row.name);
        const auto tool = row.make();
        EXPECT_EQ(tool->name(), row.name);
        EXPECT_EQ(tool->prompt(), QString(row.prompt));
        EXPECT_EQ(tool->toolType(), row.type);
        EXPECT_EQ(tool->order(), row.order);
        // Presets have no icon in either version. For a tool type without icon() this holds by the
        // way iconOf is built.
        EXPECT_EQ(TestFixture::iconOf(*tool), std::nullopt);
        // Wrapping the name in a QByteArray compares the characters; == on two const char pointers
        // would compare addresses.
        const bool email = QByteArray(row.name) == "Email Formatting";
        // Only the Email row can expect a model. For version 5 both arms come to nullopt, so there
        // no preset may have one.
        EXPECT_EQ(tool->modelConfig(), email ? TypeParam::emailModel() : std::nullopt);
        EXPECT_EQ(tool->scope(), ToolScope::transcription);
        EXPECT_TRUE(tool->isEnabled());
        EXPECT_TRUE(tool->isWritingToolEligible());
        EXPECT_EQ(tool->configuration(), std::nullopt);
        EXPECT_EQ(tool->transcriptionMode(), nullptr);
        EXPECT_EQ(tool->createdAt(), now);
        // Each call has to make a new record with its own id; a shared instance returned twice
        // would fail here.
        EXPECT_NE(row.make()->id(), tool->id());
        if (row.alias) {
            const auto alias = row.alias();
            EXPECT_EQ(alias->name(), tool->name());
            EXPECT_EQ(alias->prompt(), tool->prompt());
            EXPECT_EQ(alias->modelConfig(), tool->modelConfig());
        }
    }
    // The maker takes the language as an argument, so it does not fit the table's pointers to
    // makers without parameters and is checked by itself.
    const auto translation = Tool::translation("");
    EXPECT_EQ(translation->name(), "Translate to ");
    EXPECT_EQ(translation->prompt(),
        "Translate this text to  while maintaining the original meaning and tone. Return only the translated text. "
        "No preamble, no introduction, no explanation.");
    EXPECT_EQ(translation->toolType(), ToolTypeCase::prompt);
    EXPECT_EQ(translation->modelConfig(), std::nullopt);
    // The argument is neither trimmed nor checked: its leading space follows the one in the name's
    // own text, which gives two spaces, and the newline stays at the end.
    EXPECT_EQ(Tool::translation(" German\n")->name(), "Translate to  German\n") << "the language as given";
}

// Checks the list position by position. The position, the expected row and the order number all
// have to agree.
TYPED_TEST(OlderCatalogueTest, WritingToolsAreTheShortPromptsRenamedNumberedAndScoped)
{
    const auto tools = TestFixture::Tool::defaultWritingTools();
    // Has to be an ASSERT, because the loop indexes tools 0 to 3 and a shorter list would be read
    // past its end.
    ASSERT_EQ(tools.size(), 4);
    // The four short prompts, word for word.
    const struct {
        const char* name;
        const char* icon;
        // Spelled out here instead of taken from the prompt constants, so a change in the wording
        // fails this test.
        const char* prompt;
    } expected[] = {
        {"Professional", "briefcase",
            "Rewrite this text in a clear, confident, and professional voice. Tighten the structure, remove slang, "
            "and ensure the message sounds polished while keeping the original intent."},
        {"Concise", "text.badge.minus",
            "Shorten this text to the essential points while preserving clarity and intent. Remove repetition, "
            "filler, and unnecessary qualifiers."},
        {"Friendly", "face.smiling",
            "Rewrite this text with a warmer, more encouraging tone while keeping the meaning the same. Use "
            "approachable language, avoid sounding overly formal, and keep it concise."},
        {"Proofread", "text.magnifyingglass",
            "Correct grammar, spelling, and punctuation errors in this text while keeping the original meaning and "
            "voice."},
    };
    // The index doubles as the expected order: Friendly stands at position 2 and has to carry
    // order 2.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(tools[i]->name(), expected[i].name);
        // The expected icon is made an optional<QString> so that both arms of the conditional have
        // a common type with nullopt.
        EXPECT_EQ(TestFixture::iconOf(*tools[i]),
            TypeParam::writingToolIcons ? std::optional<QString>(expected[i].icon) : std::nullopt);
        EXPECT_EQ(tools[i]->prompt(), expected[i].prompt);
        EXPECT_EQ(tools[i]->order(), i);
        EXPECT_EQ(tools[i]->scope(), ToolScope::writing);
        EXPECT_EQ(tools[i]->toolType(), ToolTypeCase::textEnhancement);
        // Holds in both versions: the model that version 4 gives its Email preset has no
        // counterpart among the writing tools.
        EXPECT_EQ(tools[i]->modelConfig(), std::nullopt);
        EXPECT_EQ(tools[i]->transcriptionMode(), nullptr);
        // A new tool must not look edited. No clock is overridden here, so the two stamps are
        // compared with each other instead of with a fixed time.
        EXPECT_EQ(tools[i]->modifiedAt(), tools[i]->createdAt());
    }
}

// Makes each system mode and compares its targets, tools and flags with one row; settings that are
// the same in all seven modes are checked directly in the loop.
TYPED_TEST(OlderCatalogueTest, SystemModesHaveTheirTargetsToolsAndFlags)
{
    using Mode = typename TestFixture::Mode;
    const struct {
        std::shared_ptr<Mode> (*make)();
        const char* name;
        const char* icon;
        QStringList applications;
        QStringList domains;
        // Written in the name@order form that toolNames returns.
        QStringList tools;
        // One flag stands for both recording the device output and identifying speakers: Meeting
        // has the two on, the other rows have them off.
        bool meeting;
        // Empty for Notes, Email and Meeting, the same three names that the last test expects to
        // be absent from defaultModeNames().
        std::optional<QString> description;
    } rows[] = {
        {&Mode::voiceMode, "Voice", "waveform", {}, {}, {}, false,
            "General purpose transcription with standard formatting"},
        {&Mode::notesMode, "Notes", "long.text.page.and.pencil", {}, {}, {"Notes@0"}, false, std::nullopt},
        {&Mode::emailMode, "Email", "envelope", {"com.apple.mail", "com.microsoft.Outlook"},
            {"mail.google.com", "outlook.live.com", "mail.yahoo.com"}, {"Email Formatting@0"}, false, std::nullopt},
        {&Mode::documentMode, "Document Writing", "doc.text",
            {"com.microsoft.Word", "com.apple.Pages", "com.google.Chrome"}, {"docs.google.com", "office.com"},
            {"Make professional@0"}, false, "Professional document composition with formal language and structure"},
        {&Mode::vibeCodingMode, "Vibe Coding", "terminal.fill",
            {"com.todesktop.230313mzl4w4u92", "com.googlecode.iterm2", "com.apple.Terminal", "com.mitchellh.ghostty",
                "net.kovidgoyal.kitty", "com.microsoft.VSCode"},
            {}, {"Vibe Code Prompt Improver@0"}, false,
            "Optimized for prompt-based coding sessions with Cursor, Claude Code, etc."},
        {&Mode::promptImproverMode, "Prompt Improver", "brain",
            {"com.anthropic.claude-macos", "com.openai.chat", "com.lmstudio.app"},
            {"claude.ai", "chatgpt.com", "gemini.google.com"}, {"Prompt Improver@0"}, false,
            "Enhanced writing for AI interactions and prompt engineering"},
        {&Mode::meetingNotesMode, "Meeting", "person.2.wave.2",
            {"us.zoom.xos", "com.microsoft.teams", "com.google.Chrome"},
            {"zoom.us", "teams.microsoft.com", "meet.google.com"}, {"Meeting Notes Formatter@0", "Fix grammar@1"}, true,
            std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto mode = row.make();
        EXPECT_EQ(mode->name(), row.name);
        EXPECT_EQ(mode->icon(), row.icon);
        EXPECT_EQ(mode->applicationIdentifiers(), row.applications);
        EXPECT_EQ(mode->webDomains(), row.domains);
        EXPECT_EQ(TestFixture::toolNames(*mode), row.tools);
        EXPECT_EQ(mode->recordDeviceOutput(), row.meeting);
        EXPECT_EQ(mode->identifySpeakers(), row.meeting);
        EXPECT_TRUE(mode->isDefault());
        EXPECT_FALSE(mode->enableStreaming());
        EXPECT_EQ(mode->sttModelConfig(), std::nullopt);
        EXPECT_EQ(mode->language(), std::nullopt);
        EXPECT_EQ(mode->customKeyboardShortcut(), std::nullopt);
        EXPECT_EQ(mode->lastUsed(), std::nullopt);
        EXPECT_EQ(mode->description(), row.description);
        EXPECT_NE(row.make()->id(), mode->id());
        // Compares two truth values, so it fails both when the Notes tool is not a prompt and when
        // a tool of another mode is one. Voice has no tools and passes without a check.
        for (const auto& tool : mode->toolDefinitions())
            EXPECT_EQ(tool->toolType() == ToolTypeCase::prompt, QByteArray(row.name) == "Notes") << "Notes is a prompt";
    }
    // The name@order strings say nothing about models, so the tool inside the mode is checked
    // separately against the model this version expects.
    EXPECT_EQ(Mode::emailMode()->toolDefinitions().first()->modelConfig(), TypeParam::emailModel());
    // The long prompt is pinned by its length in UTF-16 units and by its ending; the two closing
    // newlines belong to it, so trimming would fail both checks.
    const QString vibe = Mode::vibeCodingMode()->toolDefinitions().first()->prompt();
    EXPECT_EQ(vibe.size(), 3618);
    EXPECT_TRUE(vibe.endsWith("Do not include any explanation or preamble.\n\n"));
    EXPECT_EQ(Mode::promptImproverMode()->toolDefinitions().first()->prompt().size(), 280);
    const QString meeting = Mode::meetingNotesMode()->toolDefinitions().first()->prompt();
    EXPECT_EQ(meeting.size(), 246);
    // The four leading spaces are part of the prompt and count towards its 246 units.
    EXPECT_TRUE(meeting.startsWith("    Summarize this meeting transcript with:\n"));
    EXPECT_TRUE(meeting.endsWith("No preamble, no introduction, no explanation."));
}

// A description depends on both the built-in flag and the current name, so the test changes one at
// a time.
TYPED_TEST(OlderCatalogueTest, DescriptionsBelongToBuiltInModesByExactName)
{
    using Mode = typename TestFixture::Mode;
    EXPECT_EQ(Mode::defaultModeNames().size(), 7);
    // The listed names are not simply those of the system modes: Email Writing, Code Documentation
    // and Social Media are made by no row of the table above.
    for (const char* listed : {"Voice", "Email Writing", "Code Documentation", "Social Media"})
        EXPECT_TRUE(Mode::defaultModeNames().contains(listed)) << listed;
    for (const char* absent : {"Notes", "Email", "Meeting"})
        EXPECT_FALSE(Mode::defaultModeNames().contains(absent)) << absent;

    // Only the name is given. Voice is a listed name, yet without the built-in flag there is no
    // description.
    auto mode = Mode::make({.name = "Voice"});
    EXPECT_EQ(mode->description(), std::nullopt) << "not built in";
    // Set before the rename, so the next check shows that the description follows the mode's
    // present name and is not fixed when the mode is made.
    mode->setIsDefault(true);
    mode->setName("Social Media");
    EXPECT_EQ(mode->description(), "Casual transcription for social media posts with informal language");
    // The lookup is case-sensitive: the flag is still set, but the lower-case name finds nothing.
    mode->setName("social media");
    EXPECT_EQ(mode->description(), std::nullopt);
}

} // namespace
