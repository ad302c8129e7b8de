/*
 * Pins the built-in prompt texts by length, line count, ending and heading order instead of
 * repeating them in full.
 */
#include "tools/Prompts.h"

#include <QString>

#include <gtest/gtest.h>

using namespace orvix;

TEST(Prompts, BuiltInTexts)
{
    const QString improver = Prompts::promptImprover;
    // Counts UTF-16 units, so an edit that alters the length must update this number.
    EXPECT_EQ(improver.size(), 280);
    EXPECT_EQ(improver.count('\n'), 7);
    EXPECT_TRUE(improver.endsWith("prompt text."));

    const QString vibe = Prompts::vibeCodePromptImprover;
    EXPECT_TRUE(vibe.endsWith("Return only the enhanced prompt. Do not include any explanation or preamble.\n\n"));
    qsizetype last = 0;
    for (const char* heading : {"You will analyze the user's DRAFT PROMPT and then generate a new, ENHANCED PROMPT.",
             "1. Establish a Hyper-Specific Persona:", "2. Maximize Context-Awareness:",
             "3. Define a Clear, Singular Goal:", "4. Provide Step-by-Step Instructions:",
             "5. Adapt to the User's Language:"}) {
        const qsizetype at = vibe.indexOf(QLatin1String(heading));
        // Each heading must start after the previous one; a missing heading gives -1 and fails
        // too.
        EXPECT_GT(at, last) << heading;
        last = at;
    }
    // Paragraphs are separated by exactly one empty line.
    EXPECT_FALSE(vibe.contains("\n\n\n"));
}
