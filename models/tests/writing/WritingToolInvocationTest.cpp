/*
 * Checks the record of one writing tool run: the length and ratio metrics, the text document
 * assembled for embedding, the optional views of model and provider identifiers, and storage of
 * the fields. Metrics are not kept up to date by make; updateEditMetrics derives them from the
 * three texts when called, so a caller runs it once the texts are set and before saving. Absent
 * and empty texts are distinct for the metrics but alike for the embedding document.
 */
#include "writing/WritingToolInvocation.h"
#include "RecordTestSchema.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace recordtest;
using orvix::test::TempDir;

TEST(WritingToolInvocation, EditMetricsCountCharactersAndLeaveUndefinedRatiosAbsent)
{
    using O = std::optional<QString>;
    using N = std::optional<qint64>;
    using R = std::optional<double>;
    // An absent text has no length, while an empty one has length 0. A ratio is absent when either
    // length is absent or the divisor is 0, but a zero numerator gives 0.0. For abcd, abcdef and
    // abc the ratios are 6/4 = 1.5, 3/6 = 0.5 and 3/4 = 0.75.
    struct Case {
        QString input;
        O output;
        O submitted;
        N inLength, outLength, subLength;
        R outToIn, subToOut, subToIn;
    } cases[] = {
        {"abcd", "abcdef", "abc", 4, 6, 3, 1.5, 0.5, 0.75},
        {"", "abc", "ab", 0, 3, 2, {}, 2.0 / 3.0, {}},
        {"abcd", {}, "ab", 4, {}, 2, {}, {}, 0.5},
        {"abcd", "", {}, 4, 0, {}, 0.0, {}, {}},
        {"abcd", "ab", "", 4, 2, 0, 0.5, 0.0, 0.0},
        // A letter with a combining accent and a two-symbol flag are one character each.
        {"e\u0301\U0001F1EB\U0001F1F7", "x", {}, 2, 1, {}, 0.5, {}, {}},
    };
    for (const auto& c : cases) {
        // The metrics start with wrong values, 99 and 9, so a field that the update fails to
        // overwrite or clear shows up.
        auto r = WritingToolInvocation::make({.inputText = c.input,
            .outputText = c.output,
            .submittedText = c.submitted,
            .promptText = {},
            .modelConfig = {},
            .sourceAppBundleId = {},
            .inputLengthChars = 99,
            .outputLengthChars = 99,
            .submittedLengthChars = 99,
            .outputToInputRatio = 9,
            .submittedToOutputRatio = 9,
            .submittedToInputRatio = 9});
        // Lengths count what a reader sees as characters. The accented letter plus the flag give
        // 2, although the string holds six UTF-16 units, so one output character gives the ratio
        // 1/2 = 0.5.
        r->updateEditMetrics();
        const auto label = c.input.toStdString();
        EXPECT_EQ(r->inputLengthChars(), c.inLength) << label;
        EXPECT_EQ(r->outputLengthChars(), c.outLength) << label;
        EXPECT_EQ(r->submittedLengthChars(), c.subLength) << label;
        EXPECT_EQ(r->outputToInputRatio(), c.outToIn) << label;
        EXPECT_EQ(r->submittedToOutputRatio(), c.subToOut) << label;
        EXPECT_EQ(r->submittedToInputRatio(), c.subToIn) << label;
    }
}

TEST(WritingToolInvocation, EmbedDocAndModelIdentifiers)
{
    auto r = WritingToolInvocation::make({});
    EXPECT_EQ(r->embedDoc(), "");
    r->setInputText("abc");
    EXPECT_EQ(r->embedDoc(), "INPUT:\nabc");
    // A prompt of two spaces counts as present and is kept as it is, which gives three spaces
    // after the TASK label.
    r->setPromptText("  ");
    r->setOutputText("out");
    // An empty submitted text adds no FINAL section, just as an absent one does not.
    r->setSubmittedText("");
    EXPECT_EQ(r->embedDoc(), "TASK:   \nINPUT:\nabc\nOUTPUT:\nout");
    r->setSubmittedText("final");
    // Sections keep a fixed order whatever order the setters ran in: task, input, output, final.
    EXPECT_EQ(r->embedDoc(), "TASK:   \nINPUT:\nabc\nOUTPUT:\nout\nFINAL:\nfinal");

    // The optional view reads the same stored identifier as modelId: empty text is seen as no
    // value, and setting no value stores empty text. Other text passes through untrimmed.
    r->setModelId("");
    EXPECT_FALSE(r->llmModelId());
    r->setLlmModelId(QStringLiteral(" gpt "));
    EXPECT_EQ(r->modelId(), " gpt ");
    EXPECT_EQ(r->llmModelId(), " gpt ");
    r->setLlmModelId(std::nullopt);
    EXPECT_EQ(r->modelId(), "");
    r->setLlmProviderId(QStringLiteral("groq"));
    EXPECT_EQ(r->providerId(), "groq");
    r->setLlmProviderId(std::nullopt);
    EXPECT_EQ(r->providerId(), "");
    EXPECT_FALSE(r->llmProviderId());
}

TEST(WritingToolInvocation, ReopensFromTheFileWithEveryField)
{
    TempDir dir;
    const QString path = dir.filePath("records.store");
    // Three different random identifiers reveal a mix-up between the identifier fields.
    const QUuid tool = QUuid::createUuid(), call = QUuid::createUuid(), transcript = QUuid::createUuid();
    const QDateTime submittedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, Qt::UTC);
    QUuid id;
    QDateTime createdAt;
    {
        auto store = openStore(path);
        // Designated initializers must follow the declaration order of the fields, so a field
        // moved there has to move here too.
        auto r = WritingToolInvocation::make({.toolDefinitionId = tool,
            .toolCallId = call,
            .transcriptId = transcript,
            .toolType = ToolTypeCase::prompt,
            .inputText = "in",
            .outputText = "out",
            .submittedText = "sub",
            .submittedAt = submittedAt,
            .promptText = "Rewrite",
            .modelConfig = ModelConfig("gpt-4o", "openai", ModelAccessType::direct, QStringLiteral("custom-1")),
            .sourceAppBundleId = "org.example.editor",
            .sourceAppName = "Editor",
            .sourceWindowTitle = "Draft",
            .selectionStart = 3,
            .selectionLength = 4,
            .selectionDescription = "a word",
            .state = ToolCallState::completed,
            .errorMessage = "none",
            .durationMs = 812,
            .schemaVersion = 1,
            .metadataJson = QByteArray(R"({"k":1})"),
            .embeddingModelId = "e5",
            .embeddingTextVersion = "v2",
            .embeddingState = "done",
            .embeddingId = "emb-1",
            .modelNumericId = 11,
            .promptNumericId = 12});
        // The metrics have to be computed before the save for the reopened record to carry them.
        r->updateEditMetrics();
        // The identifier and creation time are copied out because the record goes away with this
        // scope, and the identifier is the key for finding it again.
        id = r->id();
        createdAt = r->createdAt();
        store->mainContext().insert(r);
        // A record built without make shows which values the declarations alone supply.
        store->mainContext().insert(std::make_shared<WritingToolInvocation>());
        store->mainContext().save();
    }
    auto store = openStore(path);
    auto all
        = store->mainContext().fetch(store::FetchDescriptor<WritingToolInvocation>{WritingToolInvocation::idKey == id});
    ASSERT_EQ(all.size(), 1);
    const auto& r = all.first();
    EXPECT_EQ(r->createdAt(), createdAt);
    EXPECT_EQ(r->toolDefinitionId(), tool);
    EXPECT_EQ(r->toolCallId(), call);
    EXPECT_EQ(r->transcriptId(), transcript);
    EXPECT_EQ(r->toolType(), ToolTypeCase::prompt);
    EXPECT_EQ(r->inputText(), "in");
    EXPECT_EQ(r->outputText(), "out");
    EXPECT_EQ(r->submittedText(), "sub");
    EXPECT_EQ(r->submittedAt(), submittedAt);
    EXPECT_EQ(r->promptText(), "Rewrite");
    // The model configuration passed to make is spread over four properties: model, provider,
    // access type as text, and custom model.
    EXPECT_EQ(r->modelId(), "gpt-4o");
    EXPECT_EQ(r->providerId(), "openai");
    EXPECT_EQ(r->accessTypeRaw(), "direct");
    EXPECT_EQ(r->customModelId(), "custom-1");
    EXPECT_EQ(r->sourceAppBundleId(), "org.example.editor");
    EXPECT_EQ(r->sourceAppName(), "Editor");
    EXPECT_EQ(r->sourceWindowTitle(), "Draft");
    EXPECT_EQ(r->selectionStart(), 3);
    EXPECT_EQ(r->selectionLength(), 4);
    EXPECT_EQ(r->selectionDescription(), "a word");
    EXPECT_EQ(r->state(), ToolCallState::completed);
    EXPECT_EQ(r->errorMessage(), "none");
    EXPECT_EQ(r->durationMs(), 812);
    EXPECT_EQ(r->schemaVersion(), 1);
    EXPECT_EQ(r->metadataJson(), QByteArray(R"({"k":1})"));
    // The texts in, out and sub have 2, 3 and 3 characters, so the ratios are 3/2, 3/3 and 3/2.
    EXPECT_EQ(r->inputLengthChars(), 2);
    EXPECT_EQ(r->outputLengthChars(), 3);
    EXPECT_EQ(r->submittedLengthChars(), 3);
    EXPECT_EQ(r->outputToInputRatio(), 1.5);
    EXPECT_EQ(r->submittedToOutputRatio(), 1.0);
    EXPECT_EQ(r->submittedToInputRatio(), 1.5);
    EXPECT_EQ(r->embeddingModelId(), "e5");
    EXPECT_EQ(r->embeddingTextVersion(), "v2");
    EXPECT_EQ(r->embeddingState(), "done");
    EXPECT_EQ(r->embeddingId(), "emb-1");
    EXPECT_EQ(r->modelNumericId(), 11);
    EXPECT_EQ(r->promptNumericId(), 12);

    // The record the store made bare carries the declared defaults.
    auto bare
        = store->mainContext().fetch(store::FetchDescriptor<WritingToolInvocation>{WritingToolInvocation::idKey != id});
    ASSERT_EQ(bare.size(), 1);
    EXPECT_EQ(bare.first()->toolType(), ToolTypeCase::textEnhancement);
    EXPECT_EQ(bare.first()->state(), ToolCallState::pending);
    EXPECT_EQ(bare.first()->accessTypeRaw(), "server_mediated");
    EXPECT_EQ(bare.first()->schemaVersion(), 1);
    EXPECT_EQ(bare.first()->inputText(), "");
    // The output starts absent, not empty, so a run without a result differs from one that
    // returned empty text.
    EXPECT_FALSE(bare.first()->outputText());
    EXPECT_FALSE(*bare.first() == *r);
}
