/*
 * Checks the functions that build the built-in modes: the settings each mode has, the applications
 * that activate it, the exact prompt texts and the new records made on each call. The modes are
 * built directly, with no store or fixture. The tables name the expected result for each mode or
 * application, so a change to a built-in mode has to be made here too.
 */
#include "modes/ModeTestSupport.h"
#include "modes/SystemModeTargets.h"
#include "tools/Prompts.h"

using namespace modetest;

TEST(TranscriptionModeCatalog, SharedArgumentsAndEachModesOwnRow)
{
    // One row for each built-in mode. Where a mode also covers Linux applications, the expected
    // count is a fixed number plus the size of the Linux list, so adding a Linux application does
    // not upset this table, but changing the fixed part does. An empty tool name means the mode
    // carries no tool.
    const struct {
        std::shared_ptr<TranscriptionMode> mode;
        QString name, icon, toolName;
        int applications, domains;
    } rows[] = {
        {TranscriptionMode::voiceMode(), "Dictation", "waveform", {}, 0, 0},
        {TranscriptionMode::notesMode(), "Notes", "long.text.page.and.pencil", "Notes", 0, 0},
        // The design's applications, then the Linux ones of the same kind.
        {TranscriptionMode::emailMode(), "Email", "envelope", "Email Formatting",
            2 + int(SystemModeTargets::linuxEmailApplications().size()), 3},
        {TranscriptionMode::documentMode(), "Document Writing", "doc.text", "Make professional",
            3 + int(SystemModeTargets::linuxDocumentApplications().size()), 2},
        {TranscriptionMode::vibeCodingMode(), "Vibe Coding", "terminal.fill", "Vibe Code Prompt Improver",
            6 + int(SystemModeTargets::linuxVibeCodingApplications().size()), 0},
        {TranscriptionMode::promptImproverMode(), "Prompt Improver", "brain", "Prompt Improver", 3, 3},
        {TranscriptionMode::meetingNotesMode(), "Meeting", "person.2.wave.2", "Meeting Notes Formatter", 3, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        const auto& mode = row.mode;
        EXPECT_EQ(mode->name(), row.name);
        // Each built-in name must be its own canonical form; otherwise later lookups by name would
        // settle on a different spelling from the one created here.
        EXPECT_EQ(TranscriptionMode::canonicalSystemModeName(mode->name()), row.name);
        EXPECT_EQ(mode->icon(), row.icon);
        EXPECT_EQ(mode->kindRaw(), "system");
        EXPECT_TRUE(mode->isDefault());
        EXPECT_EQ(mode->applicationIdentifiers().size(), row.applications);
        EXPECT_EQ(mode->webDomains().size(), row.domains);
        EXPECT_FALSE(mode->customKeyboardShortcutName());
        EXPECT_FALSE(mode->language());
        EXPECT_FALSE(mode->lastUsed());
        EXPECT_FALSE(mode->autoSubmitAfterPaste());
        EXPECT_TRUE(mode->captureApplicationContext());
        // Meeting is the exception in every setting compared with this flag: it records device
        // output, identifies speakers, streams and brings its own speech model, but does not paste
        // the text. For the other six modes each of these is the other way round.
        const bool meeting = row.name == "Meeting";
        EXPECT_EQ(mode->recordDeviceOutput(), meeting);
        EXPECT_EQ(mode->identifySpeakers(), meeting);
        EXPECT_EQ(mode->enableStreaming(), meeting);
        EXPECT_EQ(mode->autoPasteTranscribedText(), !meeting);
        EXPECT_EQ(bool(mode->sttModelConfig()), meeting);
        // Dictation stops here, as it has no tool to inspect; the size check below would otherwise
        // fail and end the whole test.
        if (row.toolName.isEmpty()) {
            EXPECT_TRUE(mode->toolDefinitions().isEmpty());
            continue;
        }
        // An ASSERT rather than an EXPECT, because first() on an empty list is not allowed. A
        // failure leaves the test at once, so later rows go unchecked.
        ASSERT_EQ(mode->toolDefinitions().size(), 1);
        const auto tool = mode->toolDefinitions().first();
        EXPECT_EQ(tool->name(), row.toolName);
        EXPECT_EQ(tool->scope(), ToolScope::transcription);
        EXPECT_EQ(tool->order(), 0);
        EXPECT_FALSE(tool->icon());
        EXPECT_FALSE(tool->modelConfig());
        EXPECT_TRUE(tool->isWritingToolEligible());
        EXPECT_TRUE(tool->isEnabled());
        // Notes is the one tool stored as a plain prompt; the other five are text enhancement
        // tools.
        EXPECT_EQ(tool->toolType(), row.toolName == "Notes" ? ToolTypeCase::prompt : ToolTypeCase::textEnhancement);
    }

    // The indexes follow the order of the table above: 6 is Meeting and 3 is Document Writing.
    // Moving a row means changing them.
    const ModelConfig meetingModel = *rows[6].mode->sttModelConfig();
    EXPECT_EQ(meetingModel.modelId, "deepgram/nova-3");
    EXPECT_EQ(meetingModel.providerId, "deepgram");
    EXPECT_FALSE(meetingModel.customModelId);
    EXPECT_EQ(meetingModel.accessTypeRaw, "server_mediated");
    EXPECT_TRUE(rows[3].mode->applicationIdentifiers().contains("com.google.Chrome"));
    EXPECT_TRUE(rows[6].mode->applicationIdentifiers().contains("com.google.Chrome"));
}

// A new user's modes follow the Linux applications the focused-window monitor names, as given there, beside
// the design's; the modes older versions seeded are left as they were.
TEST(TranscriptionModeCatalog, LinuxApplicationsActivateTheModeOfTheirKind)
{
    // A null mode means that no built-in mode may react to the application. LibreOffice shows how
    // narrow the match is: both Writer identifiers lead to Document Writing, while
    // "libreoffice-calc" leads nowhere.
    const struct {
        const char* identifier;
        const char* mode;
    } rows[] = {
        {"thunderbird", "Email"},
        {"org.gnome.Evolution", "Email"},
        {"org.gnome.Geary", "Email"},
        {"org.kde.kmail2", "Email"},
        {"com.apple.mail", "Email"},
        {"libreoffice-writer", "Document Writing"},
        {"org.libreoffice.LibreOffice.writer", "Document Writing"},
        {"com.microsoft.Word", "Document Writing"},
        {"org.gnome.Terminal", "Vibe Coding"},
        {"org.kde.konsole", "Vibe Coding"},
        {"xterm", "Vibe Coding"},
        {"com.googlecode.iterm2", "Vibe Coding"},
        // Plain-text editors, chats and spreadsheets belong to none of them.
        {"org.gnome.TextEditor", nullptr},
        {"element-desktop", nullptr},
        {"libreoffice-calc", nullptr},
        {"zenity", nullptr},
    };
    // Every built-in mode is asked about every identifier, so an application claimed by two modes
    // fails as well: the list would then hold two names where the row expects one.
    const QList<std::shared_ptr<TranscriptionMode>> modes{TranscriptionMode::voiceMode(),
        TranscriptionMode::notesMode(), TranscriptionMode::emailMode(), TranscriptionMode::documentMode(),
        TranscriptionMode::vibeCodingMode(), TranscriptionMode::promptImproverMode(),
        TranscriptionMode::meetingNotesMode()};
    for (const auto& row : rows) {
        QStringList activated;
        for (const auto& mode : modes) {
            if (mode->shouldActivateForApplication(QString::fromUtf8(row.identifier)))
                activated.append(mode->name());
        }
        EXPECT_EQ(activated, row.mode ? QStringList{QString::fromUtf8(row.mode)} : QStringList{}) << row.identifier;
    }
    // The email mode does react to "thunderbird", as the table shows, so that name has to come
    // from the separate Linux list. Adding it to this older list would break the check.
    EXPECT_FALSE(SystemModeTargets::emailApplications().contains("thunderbird"))
        << "what the older catalogues seeded stays as it was";
}

TEST(TranscriptionModeCatalog, PromptTextsAreExact)
{
    const QString meeting = TranscriptionMode::meetingNotesMode()->toolDefinitions().first()->prompt();
    // The length catches any added or lost character, while the start and middle checks help show
    // where a text changed. The four leading spaces and the line breaks belong to the prompt, so
    // tidying the literal's indentation would fail here.
    EXPECT_EQ(meeting.size(), 246);
    EXPECT_TRUE(meeting.startsWith("    Summarize this meeting transcript with:\n    - Key decisions made\n"));
    EXPECT_TRUE(meeting.contains("Next steps\n\n    Return only"));

    const QString improver = TranscriptionMode::promptImproverMode()->toolDefinitions().first()->prompt();
    EXPECT_EQ(improver.size(), 280);
    EXPECT_TRUE(improver.endsWith("no explanation - just the enhanced prompt text."));

    const QString vibe = TranscriptionMode::vibeCodingMode()->toolDefinitions().first()->prompt();
    EXPECT_EQ(vibe.size(), 3618);
    // The text ends with a blank line, so a plain split would give an empty last piece. Skipping
    // empty parts leaves the 29 paragraphs that hold text.
    EXPECT_EQ(vibe.split("\n\n", Qt::SkipEmptyParts).size(), 29);
    EXPECT_TRUE(vibe.endsWith("Do not include any explanation or preamble.\n\n"));
    EXPECT_TRUE(vibe.contains(R"(Is the task related to "data processing," "API development,")"));
    // The two improver modes carry the built-in prompts themselves, not copies that could drift.
    EXPECT_EQ(vibe, QString(Prompts::vibeCodePromptImprover));
    EXPECT_EQ(improver, QString(Prompts::promptImprover));
}

TEST(TranscriptionModeCatalog, EveryCallMakesNewRecordsAndNotesIconFollowsTheVersion)
{
    const auto first = TranscriptionMode::documentMode(), second = TranscriptionMode::documentMode();
    EXPECT_NE(first->id(), second->id());
    // The tools must be new as well: a tool names a single mode, so two modes cannot share one
    // tool record.
    EXPECT_NE(first->toolDefinitions().first()->id(), second->toolDefinitions().first()->id());
    // Equal times are allowed, since both may be taken within the same clock tick.
    EXPECT_LE(first->createdAt(), first->modifiedAt());

    // Fixes three points and not the exact version at which the icon changes: 15.4, 15.2 and 14.6
    // give three different icons. A switch moved to 15.3 would still pass.
    EXPECT_EQ(TranscriptionMode::notesModeIcon(QVersionNumber(15, 4)), "long.text.page.and.pencil");
    EXPECT_EQ(TranscriptionMode::notesModeIcon(QVersionNumber(15, 2)), "note.text");
    EXPECT_EQ(TranscriptionMode::notesModeIcon(QVersionNumber(14, 6)), "square.and.pencil");
}
