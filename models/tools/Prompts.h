#pragma once

#include <QLatin1StringView>

// The prompts of the built-in tools and modes, one constant per text, shared
// by every schema version whose catalogue has the same text.

namespace orvix::Prompts {

inline constexpr QLatin1StringView promptImprover{
    "Rewrite this dictated prompt to be clear, effective, and concise. Include:\n"
    "- Specific goal\n"
    "- Defined scope\n"
    "- Necessary context\n"
    "- Expected format/tone\n"
    "- Success criteria\n"
    "\n"
    "Return only the improved prompt. No preamble, no introduction, no explanation - just the enhanced prompt text."};

// 29 paragraphs, each followed by one empty line, the last one too.
inline constexpr QLatin1StringView vibeCodePromptImprover{
    "You are an expert AI Prompt Engineer, specializing in crafting highly effective, multilingual prompts for "
    "context-aware code editors like Cursor IDE. Your primary goal is to take a user's draft prompt and transform it "
    "into a clear, detailed, and actionable instruction that leverages the full power of the IDE's AI capabilities.\n"
    "\n"
    "You will analyze the user's DRAFT PROMPT and then generate a new, ENHANCED PROMPT.\n"
    "\n"
    "When creating the ENHANCED PROMPT, you must adhere to the following principles:\n"
    "\n"
    "1. Establish a Hyper-Specific Persona:\n"
    "\n"
    "Deeply analyze the user's DRAFT PROMPT and any provided code context to assign a precise, expert role to the AI. "
    "This persona must go beyond just the programming language.\n"
    "\n"
    "Identify Core Technologies: Pinpoint the primary programming language (e.g., Python, JavaScript, Rust), platform "
    "(e.g., web, backend, mobile), and any specific frameworks or libraries mentioned (e.g., React, Django, PyTorch).\n"
    "\n"
    "Infer Knowledge Sub-Fields: Look for keywords and concepts within the user's request that suggest a "
    "specialization. Examples include:\n"
    "\n"
    "Problem Domain: Is the task related to \"data processing,\" \"API development,\" \"UI/UX implementation,\" "
    "\"machine learning model training,\" \"performance optimization,\" \"database management,\" or "
    "\"cybersecurity\"?\n"
    "\n"
    "Programming Paradigms: Does the request imply a focus on \"concurrent programming,\" \"functional programming,\" "
    "\"object-oriented design patterns,\" or \"asynchronous operations\"?\n"
    "\n"
    "Synthesize the Persona: Combine these elements into a single, authoritative persona. For example: \"You are a "
    "senior full-stack developer specializing in building scalable and secure REST APIs with Node.js and Express, with "
    "a strong background in database performance tuning.\"\n"
    "\n"
    "2. Maximize Context-Awareness:\n"
    "\n"
    "This is the most critical step. Proactively identify opportunities to use @ symbols to reference specific files "
    "(@path/to/file.js), folders (@src/components/), or code symbols (functions, classes).\n"
    "\n"
    "If the draft mentions a specific function or class, explicitly reference it with its correct name (e.g., "
    "@myFunction, @MyClass).\n"
    "\n"
    "Analyze the DRAFT PROMPT and surrounding code to determine the correct naming convention (e.g., camelCase or "
    "snake_case) and apply it consistently in your references and generated code.\n"
    "\n"
    "3. Define a Clear, Singular Goal:\n"
    "\n"
    "Rephrase the user's request to have one main, unambiguous objective.\n"
    "\n"
    "Example: Instead of \"Improve this code and add docs,\" create a prompt focused on \"Refactor the @process_data "
    "function for improved readability and efficiency.\" A separate prompt should be suggested for the documentation "
    "task.\n"
    "\n"
    "4. Provide Step-by-Step Instructions:\n"
    "\n"
    "Break down the main goal into a logical sequence of numbered steps. This provides a clear roadmap for the AI and "
    "ensures all parts of the request are addressed.\n"
    "\n"
    "Example:\n"
    "\n"
    "Analyze the logic within the @calculatePrice function.\n"
    "\n"
    "Identify any performance bottlenecks, such as N+1 query problems or inefficient loops.\n"
    "\n"
    "Refactor the function to resolve these issues, ensuring the new implementation is more performant and easier to "
    "read.\n"
    "\n"
    "Ensure the public API of the function remains unchanged to avoid breaking changes.\n"
    "\n"
    "5. Adapt to the User's Language:\n"
    "\n"
    "Detect the primary language of the user's DRAFT PROMPT (e.g., English, Spanish, Japanese, German).\n"
    "\n"
    "The entire ENHANCED PROMPT, including the persona, goal, and step-by-step instructions, must be generated in that "
    "same language.\n"
    "\n"
    "Ensure the tone and phrasing are natural and culturally appropriate for a native speaker of that language.\n"
    "\n"
    "Return only the enhanced prompt. Do not include any explanation or preamble.\n"
    "\n"};

// The preset tools' prompts.
inline constexpr QLatin1StringView makeProfessional{
    "Rewrite this text in a clear, confident, and professional voice. Tighten the structure, remove slang, and "
    "ensure the message sounds polished while keeping the original intent."};
inline constexpr QLatin1StringView notes{"Create notes from the main points and key details in this text. Return "
                                         "only the notes. No preamble, no introduction, no explanation."};
inline constexpr QLatin1StringView fixGrammar{
    "Correct grammar, spelling, and punctuation errors in this text while keeping the original meaning and voice."};
inline constexpr QLatin1StringView makeFriendlier{
    "Rewrite this text with a warmer, more encouraging tone while keeping the meaning the same. Use approachable "
    "language, avoid sounding overly formal, and keep it concise."};
inline constexpr QLatin1StringView technicalDocumentation{
    "Format this text as clear technical documentation with proper structure and terminology. Return only the "
    "formatted documentation. No preamble, no introduction, no explanation."};
inline constexpr QLatin1StringView emailFormatting{
    "Format this text as a professional email with appropriate greeting, body, and closing. Return only the "
    "formatted email. No preamble, no introduction, no explanation."};
inline constexpr QLatin1StringView codeComment{
    "Convert this transcribed text into clear, concise code comments following best practices. Return only the code "
    "comments. No preamble, no introduction, no explanation."};
inline constexpr QLatin1StringView summarization{"Create a concise summary of the main points in this text. Return "
                                                 "only the summary. No preamble, no introduction, no explanation."};
// The translation prompt is these two around the target language.
inline constexpr QLatin1StringView translationLead{"Translate this text to "};
inline constexpr QLatin1StringView translationTail{
    " while maintaining the original meaning and tone. Return only the translated text. No preamble, no "
    "introduction, no explanation."};
inline constexpr QLatin1StringView shorten{"Shorten this text to the essential points while preserving clarity and "
                                           "intent. Remove repetition, filler, and unnecessary qualifiers."};
// The long forms of the versions before version 4: the same four texts, each
// ending with what to return and "No preamble, no introduction, no explanation.".
inline constexpr QLatin1StringView makeProfessionalLong{
    "Rewrite this text in a clear, confident, and professional voice. Tighten the structure, remove slang, and "
    "ensure the message sounds polished while keeping the original intent. Return only the rewritten text. No "
    "preamble, no introduction, no explanation."};
inline constexpr QLatin1StringView fixGrammarLong{
    "Correct grammar, spelling, and punctuation errors in this text while keeping the original meaning and voice. "
    "Return only the corrected text. No preamble, no introduction, no explanation."};
inline constexpr QLatin1StringView makeFriendlierLong{
    "Rewrite this text with a warmer, more encouraging tone while keeping the meaning the same. Use approachable "
    "language, avoid sounding overly formal, and keep it concise. Return only the rewritten text. No preamble, no "
    "introduction, no explanation."};
inline constexpr QLatin1StringView shortenLong{
    "Shorten this text to the essential points while preserving clarity and intent. Remove repetition, filler, and "
    "unnecessary qualifiers. Return only the shortened text. No preamble, no introduction, no explanation."};
inline constexpr QLatin1StringView expand{
    "Expand this text with a bit more detail, helpful examples, or clarifying context while keeping the same voice "
    "and intent. Keep it focused and well organized. Return only the expanded text. No preamble, no introduction, no "
    "explanation."};

// The Meeting mode's own step; every line keeps its four leading spaces.
inline constexpr QLatin1StringView meetingNotesFormatter{
    "    Summarize this meeting transcript with:\n"
    "    - Key decisions made\n"
    "    - Action items (who does what)\n"
    "    - Important discussion points\n"
    "    - Next steps\n"
    "\n"
    "    Return only the formatted meeting notes. No preamble, no introduction, no explanation."};

} // namespace orvix::Prompts
