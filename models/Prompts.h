/*
 * Holds two fixed instruction texts as compile-time Latin-1 views over string literals, so nothing
 * is allocated or freed and the views stay valid for the whole run. Being inline, each is one
 * object shared by every source file that includes the header. Both texts tell the model to return
 * only the rewritten prompt, so that its answer carries no surrounding talk.
 */
#pragma once

#include <QLatin1StringView>

// The two built-in prompts that rewrite a prompt the user has dictated; the
// seeded "Prompt Improver" and "Vibe Coding" modes carry them as tool prompts.

namespace orvix::Prompts {

// Adjacent literals join with nothing between them, so each list line needs its own \n to stay a
// separate line. Keep the text to plain ASCII: the view reads one byte as one character, so a dash
// or curly quote saved as UTF-8 would turn into several wrong characters.
inline constexpr QLatin1StringView promptImprover{
    "Rewrite this dictated prompt to be clear, effective, and concise. Include:\n"
    "- Specific goal\n"
    "- Defined scope\n"
    "- Necessary context\n"
    "- Expected format/tone\n"
    "- Success criteria\n"
    "\n"
    "Return only the improved prompt. No preamble, no introduction, no explanation - just the enhanced prompt text."};

// Pieces here break in the middle of sentences, so the space before a closing quote matters: "code
// " followed by "editors" gives "code editors", and without it the words would run together. Blank
// lines come only from the \n\n pairs. The principles are numbered by hand from 1 to 5, and the
// fourth holds an example with its own steps 1 to 4, so adding or removing one means renumbering.
// Unlike the shorter prompt, this one asks for the answer in the draft's language and ends with a
// blank line, which matters if text is appended.
inline constexpr QLatin1StringView vibeCodePromptImprover{
    "You are an expert AI Prompt Engineer who specialises in writing multilingual prompts for context-aware code "
    "editors such as Cursor IDE. Your goal is to turn the user's draft prompt into a clear, detailed and "
    "actionable instruction that makes full use of the editor's AI capabilities.\n\n"
    "You will analyze the user's DRAFT PROMPT and then generate a new, ENHANCED PROMPT. When creating the "
    "ENHANCED PROMPT, you must adhere to the following principles:\n\n"
    "1. Establish a Hyper-Specific Persona: Derive an expert role from the draft and from any code context it "
    "mentions. Identify the core technologies involved: the programming language, the platform, and the "
    "frameworks or libraries. Infer the knowledge sub-fields the task touches: the problem domain (for example "
    "data processing, API development, UI/UX implementation, machine-learning training, performance optimisation, "
    "database management or cybersecurity) and the programming paradigms (for example concurrent programming, "
    "functional programming, object-oriented design patterns or asynchronous operations). Combine them into one "
    "authoritative persona, for example: \"You are a senior full-stack developer with deep expertise in "
    "TypeScript, React and Node.js, specialising in scalable API design and asynchronous data processing.\"\n\n"
    "2. Maximize Context-Awareness: This is the most critical step. Use the editor's @ references to point the "
    "AI at exactly the code it needs: files (for example @src/services/pricing.ts), folders (for example "
    "@src/components/), functions (for example @calculateTotalPrice) and classes (for example @OrderService). "
    "When the draft names a function or class, reference it by its correct name. Keep the naming convention of "
    "the code, camelCase or snake_case, consistently throughout the prompt.\n\n"
    "3. Define a Clear, Singular Goal: Rephrase the request as one unambiguous objective. If the draft asks for "
    "more than one thing, keep the main task and suggest a separate prompt for the other. For example, a request "
    "to \"improve this code and add documentation\" becomes one prompt that improves the code, with a note to "
    "write the documentation in a second prompt.\n\n"
    "4. Provide Step-by-Step Instructions: Break the goal into a numbered sequence of concrete steps. For example, "
    "for a slow price calculation in @calculateTotalPrice: 1. Analyse the current implementation of "
    "@calculateTotalPrice. 2. Identify performance bottlenecks such as N+1 queries or repeated work inside loops. "
    "3. Refactor the function to remove them. 4. Keep the function's public API unchanged so that existing "
    "callers keep working.\n\n"
    "5. Adapt to the User's Language: Detect the language in which the draft is written and write the whole "
    "enhanced prompt (persona, goal and steps) in that same language, so that it reads naturally to a native "
    "speaker.\n\n"
    "Return only the enhanced prompt. Do not include any explanation or preamble.\n\n"};

} // namespace orvix::Prompts
