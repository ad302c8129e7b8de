// Goldens of version 5's built-in tools and modes.

#include "schema/RecordClock.h"
#include "schema/v5/ToolDefinition.h"
#include "schema/v5/TranscriptionMode.h"
#include "tools/Prompts.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

namespace c5 = orvix::AppSchema5;
using C5Tool = c5::ToolDefinition;
using C5Mode = c5::TranscriptionMode;

// Joins name and order as "Fix grammar@1" and keeps the list's sequence, so a tool that is
// missing, renumbered or moved changes the result.
QStringList c5ToolNames(const C5Mode& mode)
{
    QStringList names;
    for (const auto& t : mode.toolDefinitions())
        names.append(t->name() + u'@' + QString::number(t->order()));
    return names;
}

} // namespace

// Makes each preset from a table under a fixed clock and checks it; translation, which needs an
// argument, follows after the loop.
TEST(SchemaVersion5Catalogue, PresetToolsHaveTheirNamesPromptsTypesAndOrders)
{
    const struct {
        // The maker is kept as a pointer so that it runs inside the loop, after the clock is
        // fixed, and can run twice for the id check.
        std::shared_ptr<C5Tool> (*make)();
        // Null marks a preset with no second maker to compare; the loop tests for this before it
        // calls.
        std::shared_ptr<C5Tool> (*alias)();
        const char* name;
        // A view of the prompt constant, turned into a QString for the comparison with the tool's
        // own prompt.
        QLatin1StringView prompt;
        ToolTypeCase type;
        qint64 order;
    } rows[] = {
        {&C5Tool::makeProfessional, &C5Tool::professionalFormatting, "Make professional", Prompts::makeProfessional,
            ToolTypeCase::textEnhancement, 0},
        {&C5Tool::notes, nullptr, "Notes", Prompts::notes, ToolTypeCase::prompt, 0},
        {&C5Tool::fixGrammar, &C5Tool::grammarCorrection, "Fix grammar", Prompts::fixGrammar,
            ToolTypeCase::textEnhancement, 0},
        {&C5Tool::makeFriendlier, &C5Tool::casualTone, "Make friendlier", Prompts::makeFriendlier,
            ToolTypeCase::textEnhancement, 0},
        {&C5Tool::technicalDocumentation, nullptr, "Technical Documentation", Prompts::technicalDocumentation,
            ToolTypeCase::textEnhancement, 0},
        {&C5Tool::emailFormatting, nullptr, "Email Formatting", Prompts::emailFormatting, ToolTypeCase::textEnhancement,
            0},
        {&C5Tool::codeComment, nullptr, "Code Comment", Prompts::codeComment, ToolTypeCase::textEnhancement, 1},
        {&C5Tool::summarization, nullptr, "Summarize", Prompts::summarization, ToolTypeCase::prompt, 0},
        {&C5Tool::makeConcise, &C5Tool::shorten, "Shorten", Prompts::shorten, ToolTypeCase::textEnhancement, 0},
        {&C5Tool::expand, nullptr, "Expand", Prompts::expand, ToolTypeCase::textEnhancement, 0},
    };
    // Any fixed moment would do; it only has to be the same in the override and in the createdAt
    // check.
    const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    // Has to stand before the loop, as tools made earlier would not carry the fixed time. The
    // lambda refers to now, which therefore must live as long as the override.
    RecordClock::Override clock([&] { return now; });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tool = row.make();
        EXPECT_EQ(tool->name(), row.name);
        EXPECT_EQ(tool->prompt(), QString(row.prompt));
        EXPECT_EQ(tool->toolType(), row.type);
        EXPECT_EQ(tool->order(), row.order);
        // Icons come only with the writing tools; a preset such as Make professional has none,
        // although its writing counterpart shows a briefcase.
        EXPECT_EQ(tool->icon(), std::nullopt);
        // Applies to Email Formatting as well, so no row needs an exception here.
        EXPECT_EQ(tool->modelConfig(), std::nullopt);
        EXPECT_EQ(tool->scope(), ToolScope::transcription);
        EXPECT_TRUE(tool->isEnabled());
        EXPECT_TRUE(tool->isWritingToolEligible());
        EXPECT_EQ(tool->createdAt(), now);
        // Calling the maker again has to give a separate record, not the same one.
        EXPECT_NE(row.make()->id(), tool->id());
        // The second makers are compared by name and prompt only, since their ids differ like
        // those of any two new tools.
        if (row.alias) {
            EXPECT_EQ(row.alias()->name(), tool->name());
            EXPECT_EQ(row.alias()->prompt(), tool->prompt());
        }
    }
    // The table compares tools with this same constant and would not notice a change in its text,
    // so the opening words are pinned here.
    EXPECT_TRUE(QString(Prompts::makeProfessional).startsWith("Rewrite this text in a clear, confident"));
    const auto translation = C5Tool::translation("");
    EXPECT_EQ(translation->name(), "Translate to ");
    EXPECT_EQ(translation->prompt(),
        "Translate this text to  while maintaining the original meaning and tone. Return only the translated text. "
        "No preamble, no introduction, no explanation.");
    EXPECT_EQ(translation->toolType(), ToolTypeCase::prompt);
    // The language is added to the end of the fixed text: "German" gives "Translate to German".
    EXPECT_EQ(C5Tool::translation("German")->name(), "Translate to German");
}

// The writing tools reuse prompts of the presets under other names, so each row pairs the new name
// with the prompt constant it must keep.
TEST(SchemaVersion5Catalogue, WritingToolsAreRenamedNumberedAndScopedWithIcons)
{
    const auto tools = C5Tool::defaultWritingTools();
    // Stops the test on a wrong count, because the loop below reads four elements by index.
    ASSERT_EQ(tools.size(), 4);
    const struct {
        const char* name;
        const char* icon;
        // The names differ from the constants: Concise takes the shorten prompt and Proofread the
        // fixGrammar prompt.
        QLatin1StringView prompt;
    } expected[] = {{"Professional", "briefcase", Prompts::makeProfessional},
        {"Concise", "text.badge.minus", Prompts::shorten}, {"Friendly", "face.smiling", Prompts::makeFriendlier},
        {"Proofread", "text.magnifyingglass", Prompts::fixGrammar}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(tools[i]->name(), expected[i].name);
        // An empty optional never equals a text, so a missing icon fails here just as a wrong one
        // does.
        EXPECT_EQ(tools[i]->icon(), expected[i].icon);
        EXPECT_EQ(tools[i]->prompt(), QString(expected[i].prompt));
        // The numbering has no gaps and follows the list, from Professional at 0 to Proofread at
        // 3.
        EXPECT_EQ(tools[i]->order(), i);
        EXPECT_EQ(tools[i]->scope(), ToolScope::writing);
        EXPECT_EQ(tools[i]->toolType(), ToolTypeCase::textEnhancement);
    }
}

// Each row holds what sets a mode apart; streaming, speech model, language, shortcut and last use
// have one expected value for all modes and stay in the loop.
TEST(SchemaVersion5Catalogue, SystemModesHaveTheirTargetsToolsAndFlags)
{
    const struct {
        std::shared_ptr<C5Mode> (*make)();
        const char* name;
        const char* icon;
        QStringList applications;
        QStringList domains;
        // Expected output of c5ToolNames; an empty list, as for Voice, means the mode has to come
        // without tools.
        QStringList tools;
        // Expected value of two settings at once, device output recording and speaker
        // identification, which are on only for Meeting.
        bool meeting;
        // nullopt means that description() has to be empty for a built-in mode, as for Notes,
        // Email and Meeting.
        std::optional<QString> description;
    } rows[] = {
        {&C5Mode::voiceMode, "Voice", "waveform", {}, {}, {}, false,
            "General purpose transcription with standard formatting"},
        {&C5Mode::notesMode, "Notes", "long.text.page.and.pencil", {}, {}, {"Notes@0"}, false, std::nullopt},
        {&C5Mode::emailMode, "Email", "envelope", {"com.apple.mail", "com.microsoft.Outlook"},
            {"mail.google.com", "outlook.live.com", "mail.yahoo.com"}, {"Email Formatting@0"}, false, std::nullopt},
        {&C5Mode::documentMode, "Document Writing", "doc.text",
            {"com.microsoft.Word", "com.apple.Pages", "com.google.Chrome"}, {"docs.google.com", "office.com"},
            {"Make professional@0"}, false, "Professional document composition with formal language and structure"},
        {&C5Mode::vibeCodingMode, "Vibe Coding", "terminal.fill",
            {"com.todesktop.230313mzl4w4u92", "com.googlecode.iterm2", "com.apple.Terminal", "com.mitchellh.ghostty",
                "net.kovidgoyal.kitty", "com.microsoft.VSCode"},
            {}, {"Vibe Code Prompt Improver@0"}, false,
            "Optimized for prompt-based coding sessions with Cursor, Claude Code, etc."},
        {&C5Mode::promptImproverMode, "Prompt Improver", "brain",
            {"com.anthropic.claude-macos", "com.openai.chat", "com.lmstudio.app"},
            {"claude.ai", "chatgpt.com", "gemini.google.com"}, {"Prompt Improver@0"}, false,
            "Enhanced writing for AI interactions and prompt engineering"},
        {&C5Mode::meetingNotesMode, "Meeting", "person.2.wave.2",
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
        // Comparing the joined names as a list also fixes the sequence, so Fix grammar may not
        // come before the meeting formatter.
        EXPECT_EQ(c5ToolNames(*mode), row.tools);
        EXPECT_EQ(mode->recordDeviceOutput(), row.meeting);
        EXPECT_EQ(mode->identifySpeakers(), row.meeting);
        EXPECT_TRUE(mode->isDefault());
        EXPECT_FALSE(mode->enableStreaming());
        EXPECT_EQ(mode->sttModelConfig(), std::nullopt);
        EXPECT_EQ(mode->language(), std::nullopt);
        EXPECT_EQ(mode->customKeyboardShortcut(), std::nullopt);
        EXPECT_EQ(mode->lastUsed(), std::nullopt);
        EXPECT_EQ(mode->description(), row.description);
        // The built-in modes are made anew at each call too, so two calls must not share an id.
        EXPECT_NE(row.make()->id(), mode->id());
    }
    // Only the length of this long prompt is pinned, so an edit that keeps 3618 UTF-16 units would
    // pass.
    EXPECT_EQ(C5Mode::vibeCodingMode()->toolDefinitions().first()->prompt().size(), 3618);
    EXPECT_EQ(C5Mode::promptImproverMode()->toolDefinitions().first()->prompt(), QString(Prompts::promptImprover));
    // The indentation at the start is part of the prompt and has to survive.
    EXPECT_TRUE(C5Mode::meetingNotesMode()->toolDefinitions().first()->prompt().startsWith("    Summarize this"));
}

// Shows that a description needs the built-in flag and an exact, case-sensitive match of the name.
TEST(SchemaVersion5Catalogue, DescriptionsBelongToBuiltInModesByExactName)
{
    EXPECT_EQ(C5Mode::defaultModeNames().size(), 7);
    EXPECT_TRUE(C5Mode::defaultModeNames().contains("Social Media"));
    // These are names of system modes, yet they are not in the list, which fits their empty
    // descriptions in the table above.
    for (const char* absent : {"Notes", "Email", "Meeting"})
        EXPECT_FALSE(C5Mode::defaultModeNames().contains(absent)) << absent;

    // The flag is left out, so even a listed name gives nothing.
    auto mode = C5Mode::make({.name = "Voice"});
    EXPECT_EQ(mode->description(), std::nullopt) << "not built in";
    // From here on only the name changes, which ties the next two results to the name alone.
    mode->setIsDefault(true);
    mode->setName("Social Media");
    EXPECT_EQ(mode->description(), "Casual transcription for social media posts with informal language");
    mode->setName("social media");
    EXPECT_EQ(mode->description(), std::nullopt);
}
