/*
 * Follows a tool run from its definition to its stored record. The first tests check the record
 * alone: its defaults, how typed input and output are read back, and how the marks change state
 * and times. The factory tests cover choosing the tool kind, filtering and sorting. The last two
 * run a tool through executeAndTrack with a scripted service; one saves the returned record and
 * reads it back from the file, the other expects the error to come through.
 */
#include "DefaultSettings.h"
#include "RecordTestSchema.h"

#include "tools/ToolFactory.h"

#include "TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace orvix;
using namespace recordtest;
using orvix::test::await;
using orvix::test::TempDir;

namespace {

class ScriptedLLMService : public LLMServiceProtocol {
public:
    QString answer = QStringLiteral("done");
    bool fail = false;
    // Blocks the calling thread for this long, giving a run a duration with a known lower bound.
    int delayMs = 0;

    QCoro::Task<QString> processText(QString, AIModel) override
    {
        if (delayMs)
            QThread::msleep(delayMs);
        if (fail)
            throw ToolError::executionFailed(QStringLiteral("quota"));
        co_return answer;
    }
};

// The order also forms the name, so order 2 gives "T2". The model carries a custom id, which lets
// a test show that the call record leaves it out.
std::shared_ptr<ToolDefinition> definition(ToolTypeCase type, qint64 order = 0, bool enabled = true)
{
    auto tool = ToolDefinition::make({.name = QStringLiteral("T%1").arg(order),
        .prompt = "Fix",
        .toolType = type,
        .isEnabled = enabled,
        .order = order});
    tool->setModelConfig(ModelConfig("anthropic/claude", "anthropic", ModelAccessType::direct, QStringLiteral("c-1")));
    return tool;
}

// Yields null when the tool is of another kind, so a plain truth check on the result verifies the
// kind.
template <ToolKind K>
std::shared_ptr<const Tool<K>> as(const std::shared_ptr<AnyTool>& tool)
{
    return std::dynamic_pointer_cast<const Tool<K>>(tool);
}

} // namespace

TEST(ToolCall, DefaultsAndRecordsMadeWithOrWithoutAnOutput)
{
    auto plain = std::make_shared<ToolCall>();
    EXPECT_EQ(plain->toolType(), ToolTypeCase::textEnhancement);
    EXPECT_EQ(plain->version(), 1);
    EXPECT_EQ(plain->state(), ToolCallState::pending);
    EXPECT_EQ(plain->agent(), AgentType::user);
    EXPECT_EQ(plain->modelConfig(), AppSchema1::ModelConfig::defaultLLMModel());
    EXPECT_EQ(plain->status(), "Pending");

    // No service is needed because the tool is never run; the record takes only its id and kind.
    const CustomTool<ToolType::Prompt> tool(definition(ToolTypeCase::prompt), nullptr, test::defaultSettings());
    auto pending = ToolCall::make<ToolType::Prompt>(tool, "abc", std::nullopt, 3, AgentType::user, {"m", "p", "a"});
    // Input is stored as JSON, so the quotation marks are part of the bytes.
    EXPECT_EQ(pending->rawInput(), QByteArray("\"abc\""));
    EXPECT_FALSE(pending->rawOutput());
    EXPECT_EQ(pending->state(), ToolCallState::pending);
    EXPECT_EQ(pending->version(), 3);
    EXPECT_EQ(pending->toolId(), tool.id());
    EXPECT_EQ(pending->toolType(), ToolTypeCase::prompt);
    EXPECT_FALSE(pending->isFinished());

    // Supplying an output makes the record completed from the start. It still has no completion
    // time or duration, since no mark was called.
    auto done = ToolCall::make<ToolType::Prompt>(tool, "abc", QStringLiteral("xyz"), 1, AgentType::user, {});
    EXPECT_EQ(done->state(), ToolCallState::completed);
    EXPECT_TRUE(done->isSuccessful());
    EXPECT_TRUE(done->isFinished());
    EXPECT_FALSE(done->completedAt());
    EXPECT_FALSE(done->duration());
    EXPECT_EQ(done->output<ToolType::Prompt>(), "xyz");
    // The other kind reads nothing, whatever the bytes hold.
    EXPECT_FALSE(done->input<ToolType::TextEnhancement>());
    // The stored bytes stay the same; changing the recorded type alone is enough to make the
    // prompt read return nothing.
    done->setToolType(ToolTypeCase::textEnhancement);
    EXPECT_FALSE(done->input<ToolType::Prompt>());
    // Bytes that do not decode read as nothing.
    done->setRawOutput(QByteArray("{"));
    EXPECT_FALSE(done->output<ToolType::TextEnhancement>());
}

TEST(ToolCall, MarksSetStatesTimesAndDuration)
{
    auto call = std::make_shared<ToolCall>();
    // Completing a call that was never started records the completion time, but a duration needs a
    // start as well.
    call->markCompleted(EnhancedTextResult{"r"});
    EXPECT_TRUE(call->completedAt());
    EXPECT_FALSE(call->duration()); // never started
    EXPECT_EQ(call->output<ToolType::TextEnhancement>(), EnhancedTextResult{"r"});

    call->markStarted();
    const QDateTime firstStart = *call->startedAt();
    EXPECT_EQ(call->state(), ToolCallState::inProgress);
    EXPECT_EQ(call->status(), "In Progress");
    // Without the wait, both starts could fall on the same clock reading and the strict comparison
    // below would fail.
    test::waitForClockToPass(firstStart);
    // Starting again replaces the earlier start time.
    call->markStarted();
    EXPECT_GT(*call->startedAt(), firstStart);
    call->markFailed(ToolError::llmServiceUnavailable());
    EXPECT_EQ(call->state(), ToolCallState::failed);
    EXPECT_EQ(call->errorMessage(), "LLM service is not available");
    ASSERT_TRUE(call->duration());
    // The duration is in seconds, worked out from milliseconds: 1500 ms would give 1.5.
    EXPECT_DOUBLE_EQ(*call->duration(), call->startedAt()->msecsTo(*call->completedAt()) / 1000.0);
    EXPECT_LT(*call->duration(), firstStart.msecsTo(*call->completedAt()) / 1000.0) << "counted from the second start";

    // Cancelling replaces the failed state. A cancelled call counts as finished but not as
    // successful.
    call->markCancelled();
    EXPECT_EQ(call->state(), ToolCallState::cancelled);
    EXPECT_TRUE(call->isFinished());
    EXPECT_FALSE(call->isSuccessful());

    // Neither the snake-case form nor the capitalised one is a known raw value.
    EXPECT_FALSE(ToolCallState::fromRawValue(u"in_progress"));
    EXPECT_FALSE(AgentType::fromRawValue(u"User"));
}

TEST(ToolFactory, BuildsToolsOfTheDefinitionsKindInOrder)
{
    ToolFactory factory(test::defaultSettings());
    EXPECT_TRUE(factory.createTools({}).isEmpty());

    const auto kinds
        = factory.createTools({definition(ToolTypeCase::textEnhancement), definition(ToolTypeCase::prompt)});
    ASSERT_EQ(kinds.size(), 2);
    EXPECT_TRUE(as<ToolType::TextEnhancement>(kinds[0]));
    EXPECT_TRUE(as<ToolType::Prompt>(kinds[1]));

    // The middle definition is disabled, so the result is T0 followed by T2, in the order given.
    auto a = definition(ToolTypeCase::prompt, 0), b = definition(ToolTypeCase::prompt, 1, false),
         c = definition(ToolTypeCase::prompt, 2);
    const auto enabled = factory.createEnabledTools({a, b, c});
    ASSERT_EQ(enabled.size(), 2);
    EXPECT_EQ(enabled[0]->name(), a->name());
    EXPECT_EQ(enabled[1]->name(), c->name());

    // The orders 2, 0, 2, 1 sort to 0, 1, 2, 2, and the two equal ones keep their input order.
    // Those two share the name "T2", so the check compares ids.
    auto two = definition(ToolTypeCase::prompt, 2), zero = definition(ToolTypeCase::prompt, 0),
         twoAgain = definition(ToolTypeCase::prompt, 2), one = definition(ToolTypeCase::prompt, 1);
    QStringList ids;
    for (const auto& tool : factory.createSortedTools({two, zero, twoAgain, one}))
        ids << tool->id();
    EXPECT_EQ(ids,
        (QStringList{zero->id().toString(QUuid::WithoutBraces).toUpper(),
            one->id().toString(QUuid::WithoutBraces).toUpper(), two->id().toString(QUuid::WithoutBraces).toUpper(),
            twoAgain->id().toString(QUuid::WithoutBraces).toUpper()}));
}

TEST(ToolFactory, ExecuteAndTrackRecordsTheRunWithTheModelThatRan)
{
    TempDir dir;
    const QString path = dir.filePath("calls.store");
    auto service = std::make_shared<ScriptedLLMService>();
    // Makes the lower bound of 0.015 seconds below meaningful.
    service->delayMs = 15;
    ToolFactory factory(test::defaultSettings(), service);
    auto def = definition(ToolTypeCase::textEnhancement);
    // The factory returns the untyped base, while executeAndTrack is called here with a tool of a
    // known kind.
    auto tool = as<ToolType::TextEnhancement>(factory.createTool(def));
    ASSERT_TRUE(tool);

    auto [output, call] = await(ToolFactory::executeAndTrack<ToolType::TextEnhancement>(
        tool, EnhancedTextInput{.text = "t", .prompt = "p"}, AgentType::user));
    EXPECT_EQ(output.text, "done");
    EXPECT_EQ(call->state(), ToolCallState::completed);
    ASSERT_TRUE(call->duration());
    EXPECT_GE(*call->duration(), 0.015);
    // The definition's own model, without its custom id.
    EXPECT_EQ(call->modelConfig(), (AppSchema1::ModelConfig{"anthropic/claude", "anthropic", "direct"}));
    // The run leaves the record outside any context; the test inserts and saves it itself.
    EXPECT_EQ(call->modelContext(), nullptr);

    {
        // This store handle ends with the inner scope, before the same path is opened again, so
        // the checks below work on a record fetched through a second store.
        auto store = openStore(path);
        store->mainContext().insert(call);
        store->mainContext().save();
    }
    auto store = openStore(path);
    auto stored = store->mainContext().fetch(store::FetchDescriptor<ToolCall>{});
    ASSERT_EQ(stored.size(), 1);
    // Refers to an object held by the fetched list, which must stay alive for the checks.
    const ToolCall& reread = *stored.front();
    EXPECT_EQ(reread.id(), call->id());
    EXPECT_EQ(reread.toolId(), def->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(reread.input<ToolType::TextEnhancement>(), (EnhancedTextInput{.text = "t", .prompt = "p"}));
    EXPECT_EQ(reread.output<ToolType::TextEnhancement>(), EnhancedTextResult{"done"});
    // The times have to survive saving unchanged, or the duration compared next would differ as
    // well.
    EXPECT_EQ(reread.startedAt(), call->startedAt());
    EXPECT_EQ(reread.duration(), call->duration());
    EXPECT_EQ(reread.modelConfig(), call->modelConfig());
    EXPECT_EQ(reread.state(), ToolCallState::completed);
}

TEST(ToolFactory, ExecuteAndTrackPassesTheToolsErrorOn)
{
    auto service = std::make_shared<ScriptedLLMService>();
    // The service now throws instead of answering.
    service->fail = true;
    ToolFactory factory(test::defaultSettings(), service);
    auto tool = as<ToolType::Prompt>(factory.createTool(definition(ToolTypeCase::prompt)));
    try {
        // The error leaves as an exception, so the caller gets neither an output nor a call
        // record.
        await(ToolFactory::executeAndTrack<ToolType::Prompt>(tool, "t", AgentType::user));
        ADD_FAILURE() << "expected the tool's error";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.errorDescription(), "Tool execution failed: quota");
    }
}
