// Goldens of the built-in tools and modes of the older versions: one typed
// suite that each such version joins with its classes and what it sets of its
// own (long or short prompts, writing tools, the table its descriptions come
// from, the Email tool's model).

#include "providers/AIModel.h"
#include "schema/RecordClock.h"
#include "schema/v1/AudioRecording.h"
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
#include "tools/Prompts.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Version 1: the long prompts, no writing tools, descriptions from its own
// table, the Email tool without a model.
struct CatalogueVersion1 {
    using Mode = AppSchema1::TranscriptionMode;
    using Tool = AppSchema1::ToolDefinition;
    // Chooses the expected text in the preset test. When true, a row that has a longPrompt is
    // compared with it; a row without one is compared with its Prompts text in either case.
    static constexpr bool longPrompts = true;
    // Compared with whether Tool::defaultWritingTools() exists in the version's class, so a wrong
    // value fails a test instead of skipping the checks.
    static constexpr bool writingTools = false;
    // Read only in expectWritingTools, which runs only for versions that declare writing tools, so
    // the value has no effect here.
    static constexpr bool writingToolIcons = false;
    // Picks the column of expected descriptions. When false, "Social Media" has a description and
    // "Dictation" has none; when true it is the other way round.
    static constexpr bool currentDescriptions = false;
    // A function returning a typed optional, because the preset test writes "email ? emailModel()
    // : std::nullopt" and that expression takes its type from this side.
    static std::optional<AppSchema1::ModelConfig> emailModel() { return std::nullopt; }
};
// Version 2: the long prompts, no writing tools, descriptions from its own
// table, the Email tool on version 1's literal default.
struct CatalogueVersion2 {
    using Mode = AppSchema2::TranscriptionMode;
    using Tool = AppSchema2::ToolDefinition;
    static constexpr bool longPrompts = true;
    static constexpr bool writingTools = false;
    static constexpr bool writingToolIcons = false;
    static constexpr bool currentDescriptions = false;
    static std::optional<AppSchema1::ModelConfig> emailModel()
    {
        // The three values are spelled out instead of being read from AIModel, so a change of the
        // built-in model does not move what this version is expected to hold.
        return AppSchema1::ModelConfig("cerebras/gpt-oss-120b", "cerebras", "server_mediated");
    }
};
// Version 3: the long prompts, no writing tools, descriptions from the
// current table, the Email tool on the built-in model.
struct CatalogueVersion3 {
    using Mode = AppSchema3::TranscriptionMode;
    using Tool = AppSchema3::ToolDefinition;
    static constexpr bool longPrompts = true;
    static constexpr bool writingTools = false;
    static constexpr bool writingToolIcons = false;
    static constexpr bool currentDescriptions = true;
    // Asked of AIModel at run time, so the expected value follows any change of the built-in
    // model, unlike version 2's literal.
    static std::optional<ModelConfig> emailModel() { return AIModel::defaultLLMModel().config(); }
};
// Version 4: writing tools without icons, the Email tool on the built-in model.
struct CatalogueVersion4 {
    using Mode = AppSchema4::TranscriptionMode;
    using Tool = AppSchema4::ToolDefinition;
    // With false, all ten preset rows are compared with the constants in Prompts and the kLong
    // texts are ignored.
    static constexpr bool longPrompts = false;
    static constexpr bool writingTools = true;
    // Expects no icon on each writing tool. iconOf gives the same nullopt for a class without
    // icon() and for one whose icon() is unset, so either form satisfies this.
    static constexpr bool writingToolIcons = false;
    static constexpr bool currentDescriptions = false;
    static std::optional<ModelConfig> emailModel() { return AIModel::defaultLLMModel().config(); }
};
// Version 5: writing tools with icons, the Email tool without a model.
struct CatalogueVersion5 {
    using Mode = AppSchema5::TranscriptionMode;
    using Tool = AppSchema5::ToolDefinition;
    static constexpr bool longPrompts = false;
    static constexpr bool writingTools = true;
    // Needs a Tool class with an icon() member: without it iconOf returns nullopt, and the
    // comparison with "briefcase" and the other names fails.
    static constexpr bool writingToolIcons = true;
    static constexpr bool currentDescriptions = false;
    static std::optional<ModelConfig> emailModel() { return std::nullopt; }
};

// The four prompts that the versions before 4 end with what to return, word for word.
const char* const kLongMakeProfessional
    = "Rewrite this text in a clear, confident, and professional voice. Tighten the structure, remove slang, and "
      "ensure the message sounds polished while keeping the original intent. Return only the rewritten text. No "
      "preamble, no introduction, no explanation.";
// Neighbouring literals are joined with nothing between them, so the space before a closing quote
// is part of the text. The first sentence equals the "Proofread" prompt in expectWritingTools; the
// rest is the instruction on what to return.
const char* const kLongFixGrammar
    = "Correct grammar, spelling, and punctuation errors in this text while keeping the original meaning and voice. "
      "Return only the corrected text. No preamble, no introduction, no explanation.";
// Equals the "Friendly" writing prompt followed by the instruction on what to return. An edit to
// the shared part has to be made in both places.
const char* const kLongMakeFriendlier
    = "Rewrite this text with a warmer, more encouraging tone while keeping the meaning the same. Use approachable "
      "language, avoid sounding overly formal, and keep it concise. Return only the rewritten text. No preamble, no "
      "introduction, no explanation.";
// Expected of makeConcise and, through the alias check, of shorten as well.
const char* const kLongShorten
    = "Shorten this text to the essential points while preserving clarity and intent. Remove repetition, filler, and "
      "unnecessary qualifiers. Return only the shortened text. No preamble, no introduction, no explanation.";

// Hashes the UTF-8 bytes of the text. toHex() gives lower-case digits, so the expected hashes must
// be written in lower case too.
QByteArray catalogueSha256(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Instantiated once for each version struct, which the tests also see as TypeParam. The helpers
// are static and are called through TestFixture, because names from a dependent base class are not
// found unqualified inside a typed test.
template <class Version>
struct OlderCatalogueTest : ::testing::Test {
    using Mode = typename Version::Mode;
    using Tool = typename Version::Tool;

    // Flattens a mode's tools into strings such as "Fix grammar@1", so that one list comparison
    // covers names, order numbers, the count and the sequence. The sequence is that of
    // toolDefinitions(); nothing is sorted here, so a change in it shows up.
    static QStringList toolNames(const Mode& mode)
    {
        QStringList names;
        for (const auto& t : mode.toolDefinitions())
            names.append(t->name() + u'@' + QString::number(t->order()));
        return names;
    }
    // Lets the tests ask any version for an icon, including those whose tools have no such member.
    static std::optional<QString> iconOf(const Tool& tool)
    {
        // Tool depends on the template parameter, so a missing icon() makes the requires
        // expression false instead of a compile error, and the call below it is discarded.
        if constexpr (requires { tool.icon(); })
            return tool.icon();
        return std::nullopt;
    }
    // The four writing tools: the short prompts, renamed, numbered and scoped.
    static void expectWritingTools(const QList<std::shared_ptr<Tool>>& tools)
    {
        // A fatal check, as the loop below indexes four elements. ASSERT_EQ leaves the function
        // with a plain return, which is why this helper has to return void.
        ASSERT_EQ(tools.size(), 4);
        // The four short prompts, word for word.
        const struct {
            // The position of a row counts: row i is compared with tools[i], and i is also the
            // expected order(). Moving a row therefore changes two expectations.
            const char* name;
            const char* icon;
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
        // Place in the list and order() must agree: "Friendly" is the third tool and has order 2.
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(tools[i]->name(), expected[i].name);
            // Both branches need a common type, hence the explicit std::optional<QString> around
            // the icon name.
            EXPECT_EQ(
                iconOf(*tools[i]), Version::writingToolIcons ? std::optional<QString>(expected[i].icon) : std::nullopt);
            // Compared with the literals above and not with the constants in Prompts. The preset
            // test reads those constants and so moves along when they are edited; this check does
            // not.
            EXPECT_EQ(tools[i]->prompt(), expected[i].prompt);
            EXPECT_EQ(tools[i]->order(), i);
            // Called without a requires guard, so a version with writing tools must have scope().
            // Versions without them never instantiate this function, as its only call is discarded
            // for them.
            EXPECT_EQ(tools[i]->scope(), ToolScope::writing);
            EXPECT_EQ(tools[i]->toolType(), ToolTypeCase::textEnhancement);
            EXPECT_EQ(tools[i]->modelConfig(), std::nullopt);
            EXPECT_EQ(tools[i]->transcriptionMode(), nullptr);
            // The same moment to which the calling test sets the record clock. The two must be
            // changed together.
            EXPECT_EQ(tools[i]->createdAt(), QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
            EXPECT_EQ(tools[i]->modifiedAt(), tools[i]->createdAt());
        }
    }
    // A preset is for transcription and may become a writing tool, where the
    // version's tool has a scope at all.
    static void expectTranscriptionScope(const Tool& tool)
    {
        // For a class without scope() the whole block is discarded and the helper checks nothing,
        // so the preset test can call it for all versions.
        if constexpr (requires { tool.scope(); }) {
            EXPECT_EQ(tool.scope(), ToolScope::transcription);
            EXPECT_TRUE(tool.isWritingToolEligible());
        }
    }
};

using CatalogueVersions
    = ::testing::Types<CatalogueVersion1, CatalogueVersion2, CatalogueVersion3, CatalogueVersion4, CatalogueVersion5>;
// Has to come before the first TYPED_TEST of the suite. Each test below runs once per listed
// version: four tests and five versions give twenty runs.
TYPED_TEST_SUITE(OlderCatalogueTest, CatalogueVersions);

// Walks a table of factory functions, builds each preset under a fixed clock and compares it with
// its row. Differences between versions come in through TypeParam only: the long prompts and the
// Email tool's model.
TYPED_TEST(OlderCatalogueTest, PresetToolsHaveTheirNamesPromptsTypesOrdersAndModels)
{
    using Tool = typename TestFixture::Tool;
    // Rows hold pointers to the factories, not finished tools, so that nothing is built before the
    // clock is overridden below.
    const struct {
        std::shared_ptr<Tool> (*make)();
        // A second factory name that must give the same tool, or null where the preset has only
        // one name.
        std::shared_ptr<Tool> (*alias)();
        const char* name;
        QLatin1StringView prompt;
        // Null means the Prompts text is expected even in versions with long prompts, as for
        // "Notes".
        const char* longPrompt; // where the long prompts differ
        ToolTypeCase type;
        qint64 order;
    } rows[] = {
        {&Tool::makeProfessional, &Tool::professionalFormatting, "Make professional", Prompts::makeProfessional,
            kLongMakeProfessional, ToolTypeCase::textEnhancement, 0},
        {&Tool::notes, nullptr, "Notes", Prompts::notes, nullptr, ToolTypeCase::prompt, 0},
        {&Tool::fixGrammar, &Tool::grammarCorrection, "Fix grammar", Prompts::fixGrammar, kLongFixGrammar,
            ToolTypeCase::textEnhancement, 0},
        {&Tool::makeFriendlier, &Tool::casualTone, "Make friendlier", Prompts::makeFriendlier, kLongMakeFriendlier,
            ToolTypeCase::textEnhancement, 0},
        {&Tool::technicalDocumentation, nullptr, "Technical Documentation", Prompts::technicalDocumentation, nullptr,
            ToolTypeCase::textEnhancement, 0},
        {&Tool::emailFormatting, nullptr, "Email Formatting", Prompts::emailFormatting, nullptr,
            ToolTypeCase::textEnhancement, 0},
        {&Tool::codeComment, nullptr, "Code Comment", Prompts::codeComment, nullptr, ToolTypeCase::textEnhancement, 1},
        {&Tool::summarization, nullptr, "Summarize", Prompts::summarization, nullptr, ToolTypeCase::prompt, 0},
        {&Tool::makeConcise, &Tool::shorten, "Shorten", Prompts::shorten, kLongShorten, ToolTypeCase::textEnhancement,
            0},
        {&Tool::expand, nullptr, "Expand", Prompts::expand, nullptr, ToolTypeCase::textEnhancement, 0},
    };
    const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    // The lambda refers to now, so now has to be declared first and thereby outlive the override.
    RecordClock::Override clock([&] { return now; });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tool = row.make();
        EXPECT_EQ(tool->name(), row.name);
        // The condition groups as (longPrompts && longPrompt). For "Shorten", version 1 expects
        // kLongShorten and version 4 expects Prompts::shorten; for "Notes" both expect
        // Prompts::notes.
        EXPECT_EQ(tool->prompt(),
            TypeParam::longPrompts && row.longPrompt ? QString::fromUtf8(row.longPrompt) : QString(row.prompt));
        EXPECT_EQ(tool->toolType(), row.type);
        EXPECT_EQ(tool->order(), row.order);
        // Presets carry no icon in any version, even in version 5, where the writing tools do.
        EXPECT_EQ(TestFixture::iconOf(*tool), std::nullopt);
        // Wrapped in QByteArray to compare characters; == on two const char pointers would compare
        // addresses.
        const bool email = QByteArray(row.name) == "Email Formatting";
        // Only the Email preset may carry a model. The other nine must have none, whatever
        // emailModel() returns.
        EXPECT_EQ(tool->modelConfig(), email ? TypeParam::emailModel() : std::nullopt);
        TestFixture::expectTranscriptionScope(*tool);
        EXPECT_TRUE(tool->isEnabled());
        EXPECT_EQ(tool->configuration(), std::nullopt);
        EXPECT_EQ(tool->transcriptionMode(), nullptr);
        EXPECT_EQ(tool->createdAt(), now);
        // Calls the factory a second time: each call must make a new record with its own id, not
        // hand out a shared one.
        EXPECT_NE(row.make()->id(), tool->id());
        // Name, prompt and model of the alias are compared with the main factory's result, so the
        // version's long or short prompt is covered for the alias too.
        if (row.alias) {
            const auto alias = row.alias();
            EXPECT_EQ(alias->name(), tool->name());
            EXPECT_EQ(alias->prompt(), tool->prompt());
            EXPECT_EQ(alias->modelConfig(), tool->modelConfig());
        }
    }
    // Kept out of the table because this factory takes an argument and does not fit the type of
    // the make pointer.
    const auto translation = Tool::translation("");
    EXPECT_EQ(translation->name(), "Translate to ");
    // This prompt ends with the instruction on what to return in every version, also in those that
    // expect the short presets, so longPrompts plays no part here.
    EXPECT_EQ(translation->prompt(),
        "Translate this text to  while maintaining the original meaning and tone. Return only the translated text. "
        "No preamble, no introduction, no explanation.");
    EXPECT_EQ(translation->toolType(), ToolTypeCase::prompt);
    EXPECT_EQ(translation->modelConfig(), std::nullopt);
    // The argument is neither trimmed nor altered: its leading space follows the one in "Translate
    // to ", which gives two spaces, and the line feed stays.
    EXPECT_EQ(Tool::translation(" German\n")->name(), "Translate to  German\n") << "the language as given";
}

// Checks first that the class declares writing tools exactly when the version struct says so, then
// the tools themselves where they exist.
TYPED_TEST(OlderCatalogueTest, WritingToolsAreTheShortPromptsRenamedNumberedAndScoped)
{
    using Tool = typename TestFixture::Tool;
    // Tool depends on the type parameter, so a class without the function yields false here
    // instead of failing to compile.
    constexpr bool declared = requires
    {
        Tool::defaultWritingTools();
    };
    // Catches a flag and a class that disagree. Without it, a version that lost its writing tools
    // would skip the check below and still pass.
    EXPECT_EQ(declared, TypeParam::writingTools);
    // A fixed clock: both times are read from it, and two readings of the system clock can fall in two
    // milliseconds.
    const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    // Must be in place before defaultWritingTools() is called, since expectWritingTools compares
    // createdAt() with this fixed moment.
    RecordClock::Override clock([&] { return now; });
    // Has to be if constexpr: under a plain if, the call would also be compiled for versions 1 to
    // 3, whose classes do not have the function.
    if constexpr (declared)
        TestFixture::expectWritingTools(Tool::defaultWritingTools());
}

// Compares each built-in mode with a table row, then checks where the prompts of its tools come
// from: the preset factories, or long texts pinned by length and hash.
TYPED_TEST(OlderCatalogueTest, SystemModesHaveTheirTargetsToolsAndFlags)
{
    using Mode = typename TestFixture::Mode;
    const struct {
        std::shared_ptr<Mode> (*make)();
        const char* name;
        const char* icon;
        // Compared as a list, so the sequence of identifiers counts as well as their presence. The
        // same holds for domains and tools.
        QStringList applications;
        QStringList domains;
        // In the form that toolNames() produces, the name followed by @ and the order.
        QStringList tools;
        // One flag for two settings, recordDeviceOutput and identifySpeakers, which are expected
        // to be on together and only for "Meeting".
        bool meeting;
        // nullopt where the table has no entry under the mode's name. "Voice" is found only in the
        // versions' own table, "Notes", "Email" and "Meeting" only in the current one, and the
        // other three in both.
        std::optional<QString> ownDescription; // from the version's own table
        std::optional<QString> currentDescription; // from the current record's
    } rows[] = {
        {&Mode::voiceMode, "Voice", "waveform", {}, {}, {}, false,
            "General purpose transcription with standard formatting", std::nullopt},
        {&Mode::notesMode, "Notes", "long.text.page.and.pencil", {}, {}, {"Notes@0"}, false, std::nullopt,
            "Capture thoughts quickly with light cleanup and readable structure"},
        {&Mode::emailMode, "Email", "envelope", {"com.apple.mail", "com.microsoft.Outlook"},
            {"mail.google.com", "outlook.live.com", "mail.yahoo.com"}, {"Email Formatting@0"}, false, std::nullopt,
            "Optimized for professional email composition with proper formatting and punctuation"},
        {&Mode::documentMode, "Document Writing", "doc.text",
            {"com.microsoft.Word", "com.apple.Pages", "com.google.Chrome"}, {"docs.google.com", "office.com"},
            {"Make professional@0"}, false, "Professional document composition with formal language and structure",
            "Professional document composition with formal language and structure"},
        {&Mode::vibeCodingMode, "Vibe Coding", "terminal.fill",
            {"com.todesktop.230313mzl4w4u92", "com.googlecode.iterm2", "com.apple.Terminal", "com.mitchellh.ghostty",
                "net.kovidgoyal.kitty", "com.microsoft.VSCode"},
            {}, {"Vibe Code Prompt Improver@0"}, false,
            "Optimized for prompt-based coding sessions with Cursor, Claude Code, etc.",
            "Optimized for prompt-based coding sessions with Cursor, Claude Code, etc."},
        {&Mode::promptImproverMode, "Prompt Improver", "brain",
            {"com.anthropic.claude-macos", "com.openai.chat", "com.lmstudio.app"},
            {"claude.ai", "chatgpt.com", "gemini.google.com"}, {"Prompt Improver@0"}, false,
            "Enhanced writing for AI interactions and prompt engineering",
            "Enhanced writing for AI interactions and prompt engineering"},
        {&Mode::meetingNotesMode, "Meeting", "person.2.wave.2",
            {"us.zoom.xos", "com.microsoft.teams", "com.google.Chrome"},
            {"zoom.us", "teams.microsoft.com", "meet.google.com"}, {"Meeting Notes Formatter@0", "Fix grammar@1"}, true,
            std::nullopt, "Meeting transcription with speaker identification and automatic note formatting"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto mode = row.make();
        EXPECT_EQ(mode->name(), row.name);
        EXPECT_EQ(mode->icon(), row.icon);
        EXPECT_EQ(mode->applicationIdentifiers(), row.applications);
        EXPECT_EQ(mode->webDomains(), row.domains);
        // "Voice" expects an empty list, so a tool added to that mode fails here.
        EXPECT_EQ(TestFixture::toolNames(*mode), row.tools);
        EXPECT_EQ(mode->recordDeviceOutput(), row.meeting);
        EXPECT_EQ(mode->identifySpeakers(), row.meeting);
        EXPECT_TRUE(mode->isDefault());
        EXPECT_FALSE(mode->enableStreaming());
        EXPECT_EQ(mode->sttModelConfig(), std::nullopt);
        EXPECT_EQ(mode->language(), std::nullopt);
        EXPECT_EQ(mode->customKeyboardShortcut(), std::nullopt);
        EXPECT_EQ(mode->lastUsed(), std::nullopt);
        // For "Voice", version 1 expects its own text while version 3, which reads the current
        // table, expects no description at all.
        EXPECT_EQ(mode->description(), TypeParam::currentDescriptions ? row.currentDescription : row.ownDescription);
        // A second call must give a mode with a new id.
        EXPECT_NE(row.make()->id(), mode->id());
        // Checks both directions: every tool of "Notes" is of type prompt and no tool of another
        // mode is. For "Voice" the loop has nothing to visit.
        for (const auto& tool : mode->toolDefinitions())
            EXPECT_EQ(tool->toolType() == ToolTypeCase::prompt, QByteArray(row.name) == "Notes") << "Notes is a prompt";
    }
    // The Email tool inside the mode must carry the same model as the one the preset factory
    // returns on its own.
    EXPECT_EQ(Mode::emailMode()->toolDefinitions().first()->modelConfig(), TypeParam::emailModel());
    // The modes' preset tools carry the version's prompts.
    using Tool = typename TestFixture::Tool;
    // Compared with the factory's result and not with a text. The preset test already pins that
    // text for each version, so long and short prompts need no case here.
    EXPECT_EQ(Mode::documentMode()->toolDefinitions().first()->prompt(), Tool::makeProfessional()->prompt());
    // last() is "Fix grammar", the second of the meeting mode's two tools; the first carries a
    // text of its own and is covered by the hashes below.
    EXPECT_EQ(Mode::meetingNotesMode()->toolDefinitions().last()->prompt(), Tool::fixGrammar()->prompt());
    // The three long texts the modes bring themselves, byte for byte: the
    // SHA-256 of each text as written out in full.
    const struct {
        std::shared_ptr<Mode> (*make)();
        // Counted by QString::size(), that is in UTF-16 units and not in UTF-8 bytes, while the
        // hash is taken over the UTF-8 bytes.
        qsizetype size;
        const char* sha256;
    } texts[] = {
        {&Mode::vibeCodingMode, 3618, "ce125b46cac4068c16cf684c13bdd0a8b243311812659bc565427cb2e1c330c9"},
        {&Mode::promptImproverMode, 280, "1f1f0f9bc718fed2ed41ab2b6c105acd2d3a34d0858722d996fb6ba2be88df6c"},
        {&Mode::meetingNotesMode, 246, "9a54d672d130cdda96e5bb14a697aa56c5fd195dcf9ae3ddc099288143d3c28e"},
    };
    for (const auto& text : texts) {
        const QString prompt = text.make()->toolDefinitions().first()->prompt();
        // The length is checked beside the hash because a failed hash says only that something
        // differs, while the two sizes show how much text was gained or lost.
        EXPECT_EQ(prompt.size(), text.size);
        // On failure the first 40 characters are printed, to tell which of the three texts it was.
        EXPECT_EQ(catalogueSha256(prompt), text.sha256) << prompt.left(40).toStdString();
    }
    const QString vibe = Mode::vibeCodingMode()->toolDefinitions().first()->prompt();
    // The two line feeds at the end belong to the text; trimming it would change both the size and
    // the hash.
    EXPECT_TRUE(vibe.endsWith("Do not include any explanation or preamble.\n\n"));
    const QString meeting = Mode::meetingNotesMode()->toolDefinitions().first()->prompt();
    // The four leading spaces are part of the prompt as well.
    EXPECT_TRUE(meeting.startsWith("    Summarize this meeting transcript with:\n"));
    EXPECT_TRUE(meeting.endsWith("No preamble, no introduction, no explanation."));
}

// Covers the lookup of descriptions apart from the mode factories: it depends on the default flag,
// on the exact name and on the table that the version reads.
TYPED_TEST(OlderCatalogueTest, DescriptionsBelongToBuiltInModesByExactName)
{
    using Mode = typename TestFixture::Mode;
    // The list of default names is not the list of names the mode factories give: it has "Email
    // Writing", while the factory's mode is called "Email". The count of 7 keeps additions from
    // going unnoticed.
    EXPECT_EQ(Mode::defaultModeNames().size(), 7);
    for (const char* listed : {"Voice", "Email Writing", "Code Documentation", "Social Media"})
        EXPECT_TRUE(Mode::defaultModeNames().contains(listed)) << listed;
    // These three are names of modes made by the factories, yet they must stay out of this list.
    for (const char* absent : {"Notes", "Email", "Meeting"})
        EXPECT_FALSE(Mode::defaultModeNames().contains(absent)) << absent;

    // A built-in mode finds its description under its exact name, in the
    // table the version reads: its own, or the current record's.
    const struct {
        // "social media" and "notes" differ from known names only in case and must find nothing in
        // either table.
        const char* name;
        std::optional<QString> own, current;
    } names[] = {
        {"Social Media", "Casual transcription for social media posts with informal language", std::nullopt},
        {"social media", std::nullopt, std::nullopt},
        {"Dictation", std::nullopt, "General purpose transcription with standard formatting"},
        {"notes", std::nullopt, std::nullopt},
    };
    // The name alone matches an entry of the older table, but without the default flag no
    // description may be returned.
    auto mode = Mode::make({.name = "Social Media"});
    EXPECT_EQ(mode->description(), std::nullopt) << "not built in";
    // From here on only the name changes. One mode serves all rows, which also shows that
    // description() follows the present name and is not fixed when the mode is made.
    mode->setIsDefault(true);
    for (const auto& row : names) {
        mode->setName(row.name);
        // Version 1 finds "Social Media" and not "Dictation"; version 3 finds "Dictation" and not
        // "Social Media".
        EXPECT_EQ(mode->description(), TypeParam::currentDescriptions ? row.current : row.own) << row.name;
    }
}

} // namespace
