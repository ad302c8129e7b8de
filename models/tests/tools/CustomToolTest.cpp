/*
 * Runs custom tools against a recording service and checks the exact prompt sent, the model used,
 * the result and the errors. A definition supplies the instruction, scope, kind and model; the
 * tool combines it with the input and passes one prompt to the service. The transcription scope
 * yields plain headed sections, the writing scope an escaped, tagged envelope. The last tests
 * cover character counting and the JSON and raw-value forms of the tool types.
 */
#include "tools/CustomTool.h"
#include "DefaultSettings.h"
#include "tools/ToolFactory.h"

#include "RecordTestSchema.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::await;

namespace {

// Records what it was asked and answers with a fixed text, or fails.
class RecordingLLMService : public LLMServiceProtocol {
public:
    // Prompts and models grow together, one entry per call, so equal indexes belong to the same
    // call.
    QStringList prompts;
    QList<AIModel> models;
    QString answer = QStringLiteral("answer");
    // When set, its text becomes the message of the thrown executionFailed error and no answer is
    // returned.
    std::optional<QString> failure;

    QCoro::Task<QString> processText(QString prompt, AIModel model) override
    {
        // Recorded before the failure check, so a failing call still leaves its prompt and model
        // behind.
        prompts.append(prompt);
        models.append(model);
        if (failure)
            throw ToolError::executionFailed(*failure);
        co_return answer;
    }
};

// The type given here must match the kind of the CustomTool built on it, or the call fails before
// reaching the service.
std::shared_ptr<ToolDefinition> definition(ToolScope scope, ToolTypeCase type, QString prompt)
{
    auto tool = ToolDefinition::make({.name = "Tool", .prompt = std::move(prompt), .toolType = type, .scope = scope});
    // Its own model, so no run depends on the user's settings.
    tool->setModelConfig(ModelConfig("m/1", "openai", ModelAccessType::direct));
    return tool;
}

// Compared character for character as the start of each writing-scope prompt, so the indentation
// and the final newline count.
const QString kSystem = QStringLiteral(
    "  <system>You are a writing assistant embedded in a text editor.\n\n"
    "Your job is to transform user-provided text according to the user's selected instruction\n"
    "(e.g., rewrite, make more concise, make more professional, make more friendly, improve clarity).\n\n"
    "Follow these rules strictly:\n"
    "- Preserve the original meaning and intent of the text.\n"
    "- Do NOT add new facts, opinions, or assumptions.\n"
    "- Do NOT remove important details unless explicitly instructed.\n"
    "- Do NOT hallucinate or invent information.\n"
    "- Maintain the original point of view (first/second/third person).\n"
    "- Match the requested tone and style exactly.\n"
    "- If no tone is specified, produce a neutral, natural rewrite.\n"
    "- Keep formatting (paragraphs, lists, punctuation) as close as possible unless instructed otherwise.\n\n"
    "Output only the rewritten text.\n"
    "Do not explain your changes.\n"
    "Do not include commentary, analysis, or metadata.</system>\n");

// Runs a single call and returns the prompt that reached the service. The definition's type comes
// from K, so the two kinds agree. The size check is an EXPECT because gtest's ASSERT macros need a
// function returning void, and value(0) yields an empty string if nothing was sent.
template <class K>
QString sentPrompt(ToolScope scope, const QString& instruction, typename K::Input input)
{
    auto service = std::make_shared<RecordingLLMService>();
    CustomTool<K> tool(definition(scope, K::typeCase, instruction), service, test::defaultSettings());
    await(tool.call(std::move(input)));
    EXPECT_EQ(service->prompts.size(), 1);
    return service->prompts.value(0);
}

} // namespace

TEST(CustomTool, TranscriptionScopeSendsPlainSections)
{
    using TE = ToolType::TextEnhancement;
    struct Case {
        const char* name;
        EnhancedTextInput input;
        QString expected;
    };
    // The instruction "Fix" comes from the definition; the input's own prompt field never shows up
    // in the output. Selected text goes ahead of the main text, the other context after it. A
    // section with an empty value vanishes with its heading and separator, so empty text alone
    // leaves just "Fix".
    const Case cases[] = {
        {"only the text", {.text = "hello", .prompt = "ignored"}, "Fix\n\n## Text to process:\nhello"},
        {"empty text and nothing else", {.text = "", .prompt = "ignored"}, "Fix"},
        {"every value, in section order",
            {.text = "T",
                .prompt = "p",
                .preceedingText = "B",
                .followingText = "A",
                .clipboardText = "C",
                .selectedText = "S"},
            "Fix\n\n## Reference Context (User's Selected Text):\nS\n\n## Text to process:\nT"
            "\n\n## Preceding context:\nB\n\n## Following context:\nA\n\n## Clipboard content:\nC"},
        {"spaces count, empty values do not, nothing is escaped",
            {.text = "a<b>&c", .prompt = "", .preceedingText = "", .selectedText = "   "},
            "Fix\n\n## Reference Context (User's Selected Text):\n   \n\n## Text to process:\na<b>&c"},
    };
    for (const Case& c : cases) {
        // Names the failing row in the test output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentPrompt<TE>(ToolScope::transcription, "Fix", c.input), c.expected);
    }
    // The prompt kind has no headings and keeps its separator even for empty input, unlike the
    // text-enhancement kind above.
    EXPECT_EQ(sentPrompt<ToolType::Prompt>(ToolScope::transcription, "Fix", ""), "Fix\n\n");
    EXPECT_EQ(sentPrompt<ToolType::Prompt>(ToolScope::transcription, "Fix", "x & y"), "Fix\n\nx & y");
}

TEST(CustomTool, WritingScopeSendsTheEscapedEnvelope)
{
    using TE = ToolType::TextEnhancement;
    // The instruction keeps its outer spaces. Angle brackets are escaped, double quotes are not.
    const QString input = QStringLiteral("  <instructions>  Be &lt;brief&gt; \"now\"  </instructions>\n"
                                         "  <input>\n");
    struct Case {
        const char* name;
        EnhancedTextInput input;
        QString tail;
    };
    // The text element keeps its spaces, while context values are trimmed: " t " stays whole but "
    // sel " becomes "sel". A context value that is blank after trimming is left out, and with none
    // remaining the whole context element goes too.
    const Case cases[] = {
        {"no context", {.text = "a<&b", .prompt = "ignored"}, "    <text>a&lt;&amp;b</text>\n  </input>"},
        {"an entity is escaped again", {.text = "x &amp; y", .prompt = ""},
            "    <text>x &amp;amp; y</text>\n  </input>"},
        {"blank context only: no context element", {.text = " t ", .prompt = "", .selectedText = "   "},
            "    <text> t </text>\n  </input>"},
        {"context trimmed, in order, escaped",
            {.text = "t",
                .prompt = "",
                .preceedingText = "\n before ",
                .followingText = "after>",
                .clipboardText = " c ",
                .selectedText = " sel "},
            "    <text>t</text>\n  </input>\n  <context>\n    <selected_text>sel</selected_text>\n"
            "    <preceding_text>before</preceding_text>\n    <following_text>after&gt;</following_text>\n"
            "    <clipboard>c</clipboard>\n  </context>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentPrompt<TE>(ToolScope::writing, "  Be <brief> \"now\"  ", c.input), kSystem + input + c.tail);
    }
    // The prompt kind shares the same envelope, without a context element; the apostrophe passes
    // through unescaped.
    EXPECT_EQ(sentPrompt<ToolType::Prompt>(ToolScope::writing, "  Be <brief> \"now\"  ", "it's <b>"),
        kSystem + input + "    <text>it's &lt;b&gt;</text>\n  </input>");
}

TEST(CustomTool, RunsWithTheDefinitionsModelAndReturnsTheAnswerUnchanged)
{
    struct Case {
        QString providerId;
        QString accessTypeRaw;
        AIProvider provider;
        ModelAccessType accessType;
    };
    // The first row maps directly. In the second, the unknown provider "nobody" falls back to
    // openai while "local" is still honoured. In the third, "Direct" does not match the lower-case
    // raw value, so access becomes serverMedited by default rather than direct.
    const Case cases[] = {
        {"anthropic", "direct", AIProvider::anthropic, ModelAccessType::direct},
        {"nobody", "local", AIProvider::openai, ModelAccessType::local},
        {"groq", "Direct", AIProvider::groq, ModelAccessType::serverMediated},
    };
    for (const Case& c : cases) {
        // A fresh service for each row keeps the count of recorded models at one.
        auto service = std::make_shared<RecordingLLMService>();
        service->answer = "  raw answer\n";
        auto def = definition(ToolScope::transcription, ToolTypeCase::textEnhancement, "Fix");
        ModelConfig config("vendor/model", c.providerId, ModelAccessType::direct, QStringLiteral("custom-1"));
        // Overwrites the raw text behind the typed constructor argument, which is how a spelling
        // the enum does not know gets into the config.
        config.accessTypeRaw = c.accessTypeRaw;
        def->setModelConfig(config);
        CustomTool<ToolType::TextEnhancement> tool(def, service, test::defaultSettings());
        EXPECT_EQ(tool.id(), def->id().toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(tool.name(), "Tool");
        // The tool itself reports a default config; the definition's model shows up only in what
        // the service receives, checked below.
        EXPECT_EQ(tool.modelConfig(), ModelConfig());

        const EnhancedTextResult result = await(tool.call({.text = "t", .prompt = ""}));
        EXPECT_EQ(result.text, "  raw answer\n");
        ASSERT_EQ(service->models.size(), 1);
        // Points into the service's recorded list, so the service has to outlive these checks.
        const LLMModel* model = service->models.front().llmPayload();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->id, "vendor/model");
        // With no separate name available in the config, the model id doubles as the display name.
        EXPECT_EQ(model->displayName, "vendor/model");
        EXPECT_EQ(model->provider, c.provider);
        EXPECT_EQ(model->accessType, c.accessType);
        EXPECT_EQ(model->customModelId, std::optional<QString>("custom-1")) << "the user's own endpoint is kept";
        EXPECT_FALSE(model->contextWindow);
        EXPECT_FALSE(model->supportsVision);
    }
}

TEST(CustomTool, Failures)
{
    auto service = std::make_shared<RecordingLLMService>();

    // A prompt definition called as a text-enhancement tool never reaches the service.
    CustomTool<ToolType::TextEnhancement> mismatched(
        definition(ToolScope::transcription, ToolTypeCase::prompt, "Fix"), service, test::defaultSettings());
    try {
        await(mismatched.call({.text = "t", .prompt = ""}));
        // Reached only if the call returns normally, which would otherwise let the test pass
        // without checking anything.
        ADD_FAILURE() << "expected a failure";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.errorCase(), ToolError::Case::invalidInputType);
        EXPECT_EQ(error.errorDescription(), "Invalid input type for tool");
    }
    // Has to come before the failing run below, which uses the same service and records its prompt
    // there.
    EXPECT_TRUE(service->prompts.isEmpty());

    // Building a tool without a service is allowed; the error appears when it is called.
    CustomTool<ToolType::Prompt> withoutService(
        definition(ToolScope::writing, ToolTypeCase::prompt, "Fix"), nullptr, test::defaultSettings());
    try {
        await(withoutService.call("t"));
        ADD_FAILURE() << "expected a failure";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.errorDescription(), "LLM service is not available");
    }

    // The service's own error passes through unwrapped.
    service->failure = "quota";
    CustomTool<ToolType::Prompt> failing(
        definition(ToolScope::writing, ToolTypeCase::prompt, "Fix"), service, test::defaultSettings());
    try {
        await(failing.call("t"));
        ADD_FAILURE() << "expected a failure";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.errorDescription(), "Tool execution failed: quota");
    }
}

TEST(CustomTool, PromptLengthCountsCharactersNotCodeUnits)
{
    // A precomposed accented letter and a base letter followed by a combining accent both count as
    // one character, though the second takes two code units.
    EXPECT_EQ(custom_tool_detail::characterCount(QString::fromUtf8("\u00e9")), 1);
    EXPECT_EQ(custom_tool_detail::characterCount(QString::fromUtf8("e\u0301")), 1);
    // Two emoji joined by a zero-width joiner form one character made of five UTF-16 units (2 + 1
    // + 2). The exclamation mark brings the count to 2.
    EXPECT_EQ(custom_tool_detail::characterCount(QString::fromUtf8("\U0001F469\u200D\U0001F4BB!")), 2);
}

TEST(ToolVocabulary, EnhancedTextInputJsonAndToolTypeCase)
{
    // Unset optional fields are left out instead of written as null, and the keys come out sorted:
    // prompt precedes text although text is set first.
    EXPECT_EQ(encodeJson(EnhancedTextInput{.text = "t", .prompt = "p"}), QByteArray(R"({"prompt":"p","text":"t"})"));
    // A null selectedText reads like an absent one, and the unknown key "x" is ignored.
    const auto decoded
        = decodeJson<EnhancedTextInput>(R"({"text":"t","prompt":"p","selectedText":null,"preceedingText":"b","x":1})");
    EXPECT_EQ(decoded, (EnhancedTextInput{.text = "t", .prompt = "p", .preceedingText = "b"}));
    // Both text and prompt are required: leaving out the prompt is an error even though the tools
    // above do not send it.
    EXPECT_THROW(decodeJson<EnhancedTextInput>(R"({"text":"t"})"), DecodingError);
    EXPECT_THROW(decodeJson<EnhancedTextResult>(R"({})"), DecodingError);

    // Raw values match case-sensitively.
    EXPECT_FALSE(ToolTypeCase::fromRawValue(u"Prompt"));
    EXPECT_EQ(ToolTypeCase::fromRawValue(u"prompt"), ToolTypeCase::prompt);
    EXPECT_EQ(ToolError::invalidOutputType().errorDescription(), "Invalid output type for tool");
}
