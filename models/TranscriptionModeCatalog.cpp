/*
 * Builds the built-in modes from fixed names, icons, application and site lists, and prompt texts.
 * Each factory hands its own values to systemArguments, which adds the fields common to them, and
 * passes the result to make; the Meeting factory alone changes the arguments in between. Prompts
 * private to one mode are kept in function-local statics and wrapped by modeOwnTool, while Notes,
 * Email and Document Writing take their tool from ToolDefinition. systemMode is the way in by
 * descriptor and only picks the factory. No mode is cached here, so each request runs its factory
 * again.
 */
#include "TranscriptionMode.h"

#include "AIModelIdentifiers.h"
#include "Prompts.h"

// The seven built-in system modes as they are first made.

namespace orvix {

namespace {

// The prompt steps that exist only inside one built-in mode.
const QString& vibeCodePromptImproverPrompt()
{
    // Adjacent literals are joined into one string at compile time, so a line breaks only where
    // "\n" is written, and a line left without it would run into the next. A lone "\n" is an empty
    // line. The text ends in two line breaks, which are part of what the tool receives. The static
    // is built on the first call and lives to the end of the program, so handing out a reference
    // to it is valid.
    static const QString prompt = QStringLiteral(
        "You are an expert AI Prompt Engineer, specializing in crafting highly effective, multilingual prompts for context-aware code editors like Cursor IDE. Your primary goal is to take a user's draft prompt and transform it into a clear, detailed, and actionable instruction that leverages the full power of the IDE's AI capabilities.\n"
        "\n"
        "You will analyze the user's DRAFT PROMPT and then generate a new, ENHANCED PROMPT.\n"
        "\n"
        "When creating the ENHANCED PROMPT, you must adhere to the following principles:\n"
        "\n"
        "1. Establish a Hyper-Specific Persona:\n"
        "\n"
        "Deeply analyze the user's DRAFT PROMPT and any provided code context to assign a precise, expert role to the AI. This persona must go beyond just the programming language.\n"
        "\n"
        "Identify Core Technologies: Pinpoint the primary programming language (e.g., Python, JavaScript, Rust), platform (e.g., web, backend, mobile), and any specific frameworks or libraries mentioned (e.g., React, Django, PyTorch).\n"
        "\n"
        "Infer Knowledge Sub-Fields: Look for keywords and concepts within the user's request that suggest a specialization. Examples include:\n"
        "\n"
        "Problem Domain: Is the task related to \"data processing,\" \"API development,\" \"UI/UX implementation,\" \"machine learning model training,\" \"performance optimization,\" \"database management,\" or \"cybersecurity\"?\n"
        "\n"
        "Programming Paradigms: Does the request imply a focus on \"concurrent programming,\" \"functional programming,\" \"object-oriented design patterns,\" or \"asynchronous operations\"?\n"
        "\n"
        "Synthesize the Persona: Combine these elements into a single, authoritative persona. For example: \"You are a senior full-stack developer specializing in building scalable and secure REST APIs with Node.js and Express, with a strong background in database performance tuning.\"\n"
        "\n"
        "2. Maximize Context-Awareness:\n"
        "\n"
        "This is the most critical step. Proactively identify opportunities to use @ symbols to reference specific files (@path/to/file.js), folders (@src/components/), or code symbols (functions, classes).\n"
        "\n"
        "If the draft mentions a specific function or class, explicitly reference it with its correct name (e.g., @myFunction, @MyClass).\n"
        "\n"
        "Analyze the DRAFT PROMPT and surrounding code to determine the correct naming convention (e.g., camelCase or snake_case) and apply it consistently in your references and generated code.\n"
        "\n"
        "3. Define a Clear, Singular Goal:\n"
        "\n"
        "Rephrase the user's request to have one main, unambiguous objective.\n"
        "\n"
        "Example: Instead of \"Improve this code and add docs,\" create a prompt focused on \"Refactor the @process_data function for improved readability and efficiency.\" A separate prompt should be suggested for the documentation task.\n"
        "\n"
        "4. Provide Step-by-Step Instructions:\n"
        "\n"
        "Break down the main goal into a logical sequence of numbered steps. This provides a clear roadmap for the AI and ensures all parts of the request are addressed.\n"
        "\n"
        "Example:\n"
        "\n"
        "Analyze the logic within the @calculatePrice function.\n"
        "\n"
        "Identify any performance bottlenecks, such as N+1 query problems or inefficient loops.\n"
        "\n"
        "Refactor the function to resolve these issues, ensuring the new implementation is more performant and easier to read.\n"
        "\n"
        "Ensure the public API of the function remains unchanged to avoid breaking changes.\n"
        "\n"
        "5. Adapt to the User's Language:\n"
        "\n"
        "Detect the primary language of the user's DRAFT PROMPT (e.g., English, Spanish, Japanese, German).\n"
        "\n"
        "The entire ENHANCED PROMPT, including the persona, goal, and step-by-step instructions, must be generated in that same language.\n"
        "\n"
        "Ensure the tone and phrasing are natural and culturally appropriate for a native speaker of that language.\n"
        "\n"
        "Return only the enhanced prompt. Do not include any explanation or preamble.\n"
        "\n");
    return prompt;
}

const QString& promptImproverPrompt()
{
    // Built on the first call rather than at program start, so it does not depend on the order in
    // which globals of different source files are initialized. Later calls reuse the same string.
    static const QString prompt = QString(Prompts::promptImprover);
    return prompt;
}

// Every line keeps its four leading spaces: they are part of the prompt.
const QString& meetingNotesFormatterPrompt()
{
    // The empty line in the middle has no spaces, and the last line has no line break, so the text
    // stops right after "explanation.". Reindenting the literals to suit the code would change the
    // prompt itself.
    static const QString prompt = QStringLiteral(
        "    Summarize this meeting transcript with:\n"
        "    - Key decisions made\n"
        "    - Action items (who does what)\n"
        "    - Important discussion points\n"
        "    - Next steps\n"
        "\n"
        "    Return only the formatted meeting notes. No preamble, no introduction, no explanation.");
    return prompt;
}

// Wraps a prompt of this file as an enabled text enhancement tool; only the name and the prompt
// differ between callers. Order 0 fits because each caller makes it the single tool of its mode.
// Two such tools in one mode would start out with the same order.
std::shared_ptr<ToolDefinition> modeOwnTool(const QString& name, const QString& prompt)
{
    // Designated initializers must follow the order in which the fields are declared, so a new
    // field has to be put at its declared place or this stops compiling. The empty modelConfig
    // means that the tool names no model of its own.
    return ToolDefinition::make({.name = name,
                                 .prompt = prompt,
                                 .toolType = ToolTypeCase::textEnhancement,
                                 .modelConfig = std::nullopt,
                                 .isEnabled = true,
                                 .order = 0,
                                 .icon = std::nullopt,
                                 .scope = ToolScope::transcription,
                                 .isWritingToolEligible = true});
}

// What every built-in mode shares; the Meeting mode changes five of these.
TranscriptionMode::Arguments systemArguments(QString name, QString icon, QStringList applications,
                                             QStringList domains, TranscriptionMode::ToolList tools)
{
    // The parameters are taken by value and moved on, so temporaries from the factories are not
    // copied. Fields not named here keep the defaults of Arguments, among them the recording,
    // speaker and streaming switches that meetingNotesMode sets later. Setting isDefault and kind
    // in this one place keeps a new factory from forgetting them.
    return {.name = std::move(name),
            .icon = std::move(icon),
            .applicationIdentifiers = std::move(applications),
            .webDomains = std::move(domains),
            .toolDefinitions = std::move(tools),
            .isDefault = true,
            .kind = TranscriptionModeKind::system};
}

} // namespace

// The thresholds are tested from newest to oldest, and the first match wins: 15.4 and 15.10 give
// the long page, 15.2 gives "note.text", and 14.7 falls through to "square.and.pencil". Segments
// compare as numbers, which is why 15.10 ranks above 15.4. With the tests swapped, the 15.4 branch
// could not be reached.
QString TranscriptionMode::notesModeIcon(const QVersionNumber& systemVersion)
{
    if (systemVersion >= QVersionNumber(15, 4))
        return QStringLiteral("long.text.page.and.pencil");
    if (systemVersion >= QVersionNumber(15, 0))
        return QStringLiteral("note.text");
    return QStringLiteral("square.and.pencil");
}

// The empty lists are, in order, applications, sites and tools: this mode is bound to no program
// or page and adds no tool step. systemMode also falls back to it.
std::shared_ptr<TranscriptionMode> TranscriptionMode::voiceMode()
{
    return make(systemArguments(QStringLiteral("Dictation"), QStringLiteral("waveform"), {}, {}, {}));
}

// Has a tool but no applications or sites. The fixed version 15.4 takes the first branch of
// notesModeIcon, whatever system this runs on.
std::shared_ptr<TranscriptionMode> TranscriptionMode::notesMode()
{
    // The symbol names are those of the newest symbol set, which the icon
    // theme of this desktop maps; there is no older set to fall back to.
    return make(systemArguments(QStringLiteral("Notes"), notesModeIcon(QVersionNumber(15, 4)), {}, {},
                                {ToolDefinition::notes()}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::emailMode()
{
    // The first list holds application identifiers and the second holds host names. Both are
    // QStringList, so exchanging them would still compile and put each under the wrong field.
    return make(systemArguments(QStringLiteral("Email"), QStringLiteral("envelope"),
                                {QStringLiteral("com.apple.mail"), QStringLiteral("com.microsoft.Outlook")},
                                {QStringLiteral("mail.google.com"), QStringLiteral("outlook.live.com"),
                                 QStringLiteral("mail.yahoo.com")},
                                {ToolDefinition::emailFormatting()}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::documentMode()
{
    // Chrome's identifier is listed here and in the Meeting mode too, so that identifier alone
    // does not tell the two modes apart. Their site lists have no entry in common and do.
    return make(systemArguments(
        QStringLiteral("Document Writing"), QStringLiteral("doc.text"),
        {QStringLiteral("com.microsoft.Word"), QStringLiteral("com.apple.Pages"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("docs.google.com"), QStringLiteral("office.com")}, {ToolDefinition::makeProfessional()}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::vibeCodingMode()
{
    // The site list is empty on purpose of position: the tools come fifth, so the empty braces
    // must stay to keep the tool list from landing in the place of the sites.
    return make(systemArguments(QStringLiteral("Vibe Coding"), QStringLiteral("terminal.fill"),
                                {QStringLiteral("com.todesktop.230313mzl4w4u92"), QStringLiteral("com.googlecode.iterm2"),
                                 QStringLiteral("com.apple.Terminal"), QStringLiteral("com.mitchellh.ghostty"),
                                 QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("com.microsoft.VSCode")},
                                {},
                                {modeOwnTool(QStringLiteral("Vibe Code Prompt Improver"), vibeCodePromptImproverPrompt())}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::promptImproverMode()
{
    // The mode and its tool carry the same name in two separate literals, so renaming one leaves
    // the other as it was.
    return make(systemArguments(
        QStringLiteral("Prompt Improver"), QStringLiteral("brain"),
        {QStringLiteral("com.anthropic.claude-macos"), QStringLiteral("com.openai.chat"), QStringLiteral("com.lmstudio.app")},
        {QStringLiteral("claude.ai"), QStringLiteral("chatgpt.com"), QStringLiteral("gemini.google.com")},
        {modeOwnTool(QStringLiteral("Prompt Improver"), promptImproverPrompt())}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::meetingNotesMode()
{
    // Kept in a named variable, unlike in the other factories, because the fields below must be
    // changed before make takes the arguments.
    Arguments arguments = systemArguments(
        QStringLiteral("Meeting"), QStringLiteral("person.2.wave.2"),
        {QStringLiteral("us.zoom.xos"), QStringLiteral("com.microsoft.teams"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("zoom.us"), QStringLiteral("teams.microsoft.com"), QStringLiteral("meet.google.com")},
        {modeOwnTool(QStringLiteral("Meeting Notes Formatter"), meetingNotesFormatterPrompt())});
    // These switches are not parameters of systemArguments, so the other built-in modes keep the
    // defaults for them. A change here touches meetings only.
    arguments.recordDeviceOutput = true;
    arguments.identifySpeakers = true;
    arguments.enableStreaming = true;
    arguments.autoPasteTranscribedText = false;
    // The speech model of the mode, which is separate from the model of its tool: the formatter
    // made by modeOwnTool still has no model set. The model identifier and the provider name
    // belong together and have to be changed together.
    arguments.sttModelConfig = ModelConfig(QString(AIModelIdentifiers::Transcription::deepgramNova3),
                                           QStringLiteral("deepgram"), ModelAccessType::serverMediated);
    return make(std::move(arguments));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::systemMode(SystemModeDescriptor descriptor)
{
    // There is no default label, so a compiler that checks switches over enums can warn when a new
    // descriptor has no case here.
    switch (descriptor) {
    case SystemModeDescriptor::dictation:
        return voiceMode();
    case SystemModeDescriptor::notes:
        return notesMode();
    case SystemModeDescriptor::email:
        return emailMode();
    case SystemModeDescriptor::documentWriting:
        return documentMode();
    case SystemModeDescriptor::vibeCoding:
        return vibeCodingMode();
    case SystemModeDescriptor::promptImprover:
        return promptImproverMode();
    case SystemModeDescriptor::meeting:
        return meetingNotesMode();
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum. The
    // caller then gets the Dictation mode rather than a null pointer.
    return voiceMode();
}

} // namespace orvix
