/*
 * Compares the notes prompt built for a meeting type with expected text. The prompt consists of a
 * fixed head with the type name, a template block, an optional block of scratch notes and a fixed
 * tail; templateBlock cuts off head and tail so that tests can look at the middle alone. The last
 * test covers the LLM service adapter, which must hand on the prompt, the model and the callback's
 * answer or exception unchanged.
 */
#include "meetings/MeetingNotesPromptBuilder.h"
#include "TestSupport.h"
#include "tools/LLMServiceProtocol.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvix;
using MeetingNotesPromptBuilder::buildInstructions;

namespace {

// The placeholder takes the type name through arg. Head and tail repeat the builder's wording, so
// a change of wording there has to be made here as well.
const QString kHead = "You are generating concise meeting notes in Markdown.\n\n"
                      "Meeting type: %1\n\n"
                      "Keep the notes concise and not overly verbose.\nUse Markdown only.\n\n";
const QString kTail = "\n\nBase the notes only on the transcript and any scratch notes provided. Do not invent details."
                      "\n\nReturn only the meeting notes in Markdown. Do not include preamble, meta commentary, or "
                      "explanatory notes.";

// The icon and the description are fillers: neither shows up in the expected prompts.
MeetingTypeDefinition withTemplate(MeetingTypeTemplate t, const QString& name = "Custom")
{
    return {"custom", name, "bolt", "", std::move(t)};
}

// The template-instructions block of a prompt without scratch notes.
QString templateBlock(const QString& prompt, const QString& name)
{
    const QString head = kHead.arg(name);
    // These checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value. After a mismatch the text is still cut by length, so the caller's
    // comparison may fail as well.
    EXPECT_TRUE(prompt.startsWith(head)) << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith(kTail)) << prompt.toStdString();
    return prompt.mid(head.size(), prompt.size() - head.size() - kTail.size());
}

} // namespace

TEST(MeetingNotesPromptBuilder, GeneralTypeWithoutScratchNotes)
{
    const QString prompt = buildInstructions(MeetingTypePalette::generalMeetingType(), std::nullopt);
    EXPECT_EQ(prompt,
        kHead.arg("General")
            + "Use only the sections listed below.\n"
              "Preserve the exact section order shown below.\n"
              "Use the exact section header text shown below as Markdown headings.\n"
              "Do not add extra sections.\n"
              "If the transcript does not support a section, omit that section instead of fabricating "
              "content.\n"
              "\n"
              "Sections:\n"
              "1. Header: Overview\n"
              "   Content: Summarize the core purpose of the meeting and the main outcome.\n"
              "2. Header: Key Decisions\n"
              "   Content: Capture concrete decisions that were made. If none were made, omit this "
              "section.\n"
              "3. Header: Action Items\n"
              "   Content: List action items with owners and due dates when they were stated.\n"
              "4. Header: Next Steps\n"
              "   Content: Summarize the immediate next steps or follow-up work."
            + kTail);
    // The head gives three blocks, the template one and the tail two. The empty line before
    // "Sections:" splits the template block once more, which makes seven pieces.
    EXPECT_EQ(prompt.split("\n\n").size(), 7); // six blocks; the template block holds one empty line itself
}

TEST(MeetingNotesPromptBuilder, TemplateBlockForEveryBuiltInType)
{
    for (const MeetingTypeDefinition& type : MeetingTypePalette::defaultMeetingTypes()) {
        const QString block = templateBlock(buildInstructions(type, std::nullopt), type.name);
        // Dereferenced without a check, so this test relies on every built-in type having a
        // structured template.
        const auto& sections = type.template_.structuredValue()->sections;
        EXPECT_TRUE(block.startsWith("Use only the sections listed below.\n")) << type.id.toStdString();
        // Numbers start at 1 while the index starts at 0. They line up because the built-in
        // sections are all enabled; a disabled one would be skipped and shift the numbers after
        // it. Title and prompt are filled in by one arg call, so a percent placeholder inside a
        // title would not be replaced by the prompt.
        for (qsizetype i = 0; i < sections.size(); ++i) {
            EXPECT_TRUE(block.contains(
                QString("%1. Header: %2\n   Content: %3").arg(i + 1).arg(sections[i].title, sections[i].prompt)))
                << type.id.toStdString() << " section " << i;
        }
        // The notes prompt never reuses the stored snapshot's wording.
        EXPECT_FALSE(block.contains("Enabled sections:"));
    }
}

TEST(MeetingNotesPromptBuilder, TemplateBlockFallbacks)
{
    struct Case {
        const char* what;
        MeetingTypeTemplate t;
        QString block;
    };
    // A blank prompt and a structured template without any enabled section have different fallback
    // texts. A real prompt is trimmed at its two ends only, so the indentation before "Be brief."
    // stays.
    const QList<Case> cases = {
        {"blank prompt", MeetingTypeTemplate::prompt(" \n\t "),
            "Summarize the meeting clearly with the most important points only."},
        {"prompt with blanks around it", MeetingTypeTemplate::prompt("\n  Only decisions.\n  Be brief. \n"),
            "Only decisions.\n  Be brief."},
        {"no sections", MeetingTypeTemplate::structured({}),
            "Organize the notes into a short, clear structure.\n"
            "Focus on the most important decisions, action items, and next steps."},
        {"every section disabled", MeetingTypeTemplate::structured({{{"a", "A", "a", false}, {"b", "B", "b", false}}}),
            "Organize the notes into a short, clear structure.\n"
            "Focus on the most important decisions, action items, and next steps."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(templateBlock(buildInstructions(withTemplate(c.t), std::nullopt), "Custom"), c.block) << c.what;

    // The disabled section is dropped before numbering, so b becomes 1 and c becomes 2. Titles and
    // prompts are not trimmed: the title " B " leaves two blanks after the colon.
    const QString numbered = templateBlock(
        buildInstructions(withTemplate(MeetingTypeTemplate::structured(
                              {{{"a", "A", "skip", false}, {"b", " B ", "Say b. ", true}, {"c", "C", "c", true}}})),
            std::nullopt),
        "Custom");
    EXPECT_TRUE(numbered.endsWith("Sections:\n1. Header:  B \n   Content: Say b. \n2. Header: C\n   Content: c"));
}

TEST(MeetingNotesPromptBuilder, ScratchNotesAndName)
{
    const MeetingTypeDefinition type = withTemplate(MeetingTypeTemplate::prompt("Bullets."), "  Team sync ");
    const QString without = buildInstructions(type, std::nullopt);
    EXPECT_TRUE(without.contains("Meeting type:   Team sync \n\n")); // name as stored
    // Notes that are empty or hold only whitespace drop the whole block, heading included, so the
    // prompt equals the one built without notes.
    for (const std::optional<QString>& blank : {std::optional<QString>(QString()), std::optional<QString>(" \n \t\n")})
        EXPECT_EQ(buildInstructions(type, blank), without);

    // The notes are trimmed as one text, not line by line: the first bullet loses its indentation
    // and the second keeps its two blanks.
    EXPECT_EQ(buildInstructions(type, QString("\n\n  - ask Bo about budget\n  - ship v2  \n\n")),
        kHead.arg("  Team sync ") + "Bullets.\n\nScratch notes from the recorder:\n- ask Bo about budget\n  - ship v2"
            + kTail);
}

TEST(LLMServiceAdapter, PassesPromptModelAnswerAndErrorsThrough)
{
    QString seenPrompt;
    QString seenModel;
    // The lambda is a coroutine whose captures live in the closure and not in the coroutine frame,
    // so the closure must stay alive until the task has finished. The captured locals are read
    // only after await has returned.
    const std::shared_ptr<LLMServiceProtocol> service
        = createLLMServiceAdapter([&](QString prompt, AIModel model) -> QCoro::Task<QString> {
              seenPrompt = prompt;
              seenModel = model.id();
              if (prompt == "fail")
                  throw std::runtime_error("model unavailable");
              co_return prompt.toUpper();
          });
    LLMModel llm;
    llm.id = "cerebras/gpt-oss-120b";
    EXPECT_EQ(test::await(service->processText("hello", AIModel(llm))), "HELLO");
    EXPECT_EQ(seenPrompt, "hello");
    EXPECT_EQ(seenModel, "cerebras/gpt-oss-120b");

    // The exception thrown inside the coroutine must come out of await with its type and message
    // intact. If nothing is thrown, the ADD_FAILURE line reports it.
    try {
        test::await(service->processText("fail", AIModel(llm)));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "model unavailable");
    }
}
