// The on-device language model behind the application's seam, over a generated checkpoint: availability, the
// computed instructions, tools, the context's end, unloading, a process that ends while it computes. Over
// SmolLM2-135M-Instruct: LlamaOnDeviceHubTest.cpp.

#include "llama/LlamaOnDeviceLanguageModel.h"

#include "GuidedJsonTestSupport.h"
#include "GuidedRewriteTestSupport.h"
#include "KillWorkerProcess.h"
#include "OnDeviceTokenGate.h"
#include "TestSupport.h"
#include "ThreadPriority.h"
#include "TinyLlamaCheckpoint.h"
#include "llama/LlamaTokenizer.h"
#include "providers/OnDeviceLanguageModelService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sched.h>
#include <vector>

using namespace orvix;

namespace {

using OnDeviceInstalled = LlamaOnDeviceInstallation::State;
using OnDeviceReason = OnDeviceLanguageModelUnavailableReason;
const OnDeviceLanguageModelUseCase onDeviceGeneralUse = OnDeviceLanguageModelUseCase::general;

} // namespace

struct TinyOnDeviceFixture : testing::Test {
    test::TempDir dir;
    QString folder = dir.filePath("tiny");
    LlamaOnDeviceInstallation installation{OnDeviceInstalled::installed, QStringLiteral("Tiny 1M"), folder, 1 << 20};
    qint64 freeMemory = qint64(1) << 34;
    // Reply tokens (or prompt tokens read) the worker waits at, through `gate` unless another is put in its place.
    std::atomic<int> waitAtToken = -1;
    std::atomic<int> waitAtRead = -1;
    OnDeviceTokenGate gate;
    std::atomic<OnDeviceTokenGate*> activeGate = &gate;
    std::atomic<int> uses = 0;
    // The priority of the thread that computed the last reply token.
    std::atomic<int> workerNice = -100;
    std::atomic<bool> workerBatch = false;
    // Applied last to the options makeModel gives.
    std::function<void(LlamaOnDeviceLanguageModel::Options&)> adjustOptions;

    void SetUp() override { test::TinyLlamaCheckpoint().write(folder); }

    std::unique_ptr<LlamaOnDeviceLanguageModel> makeModel(int maximumReplyTokens = 24, int shortCharacters = 6000)
    {
        LlamaOnDeviceLanguageModel::Options options;
        options.installation = [this] { return installation; };
        options.availableMemory = [this] { return freeMemory; };
        options.load = {.weights = LlamaLoadOptions::Weights::int8, .threads = 1};
        options.maximumReplyTokens = maximumReplyTokens;
        options.afterToken = [this](int tokens) {
            const ThreadPriority worker = currentThreadPriority();
            workerNice = worker.niceValue;
            workerBatch = worker.batch;
            if (tokens == waitAtToken)
                activeGate.load()->wait();
        };
        options.afterPromptPart = [this](int read) {
            if (read == waitAtRead)
                activeGate.load()->wait();
        };
        options.shortRequestCharacters = shortCharacters;
        options.recordConversations = true;
        if (adjustOptions)
            adjustOptions(options);
        auto model = std::make_unique<LlamaOnDeviceLanguageModel>(std::move(options));
        model->setOnUse([this] { ++uses; });
        return model;
    }

    // The same conversation run straight on the runtime: what the seam must give.
    QString directReply(const QString& instructions, const QList<LlamaChatTurn>& turns, int maximumTokens = 24)
    {
        LlamaSession session(LlamaModel::load(folder, {.weights = LlamaLoadOptions::Weights::int8}), instructions);
        return session.respond(turns, {.maximumTokens = maximumTokens}).text;
    }
};

namespace {

QString onDeviceAnswer(OnDeviceLanguageModelSession& session, const QString& prompt)
{
    return test::await(session.respond(prompt));
}

template <class Failure, class T>
bool onDeviceFailsWith(QCoro::Task<T>&& task)
{
    try {
        test::await(std::move(task));
    } catch (const Failure&) {
        return true;
    }
    return false;
}

} // namespace

TEST_F(TinyOnDeviceFixture, AvailabilityFollowsTheInstallationAndTheFreeMemory)
{
    const auto model = makeModel();
    // The tiny model's cache of 256 positions (its layers, two key-value heads of 12 halves, keys and values) and
    // the positions the kept instructions may take besides.
    const qint64 positionBytes = test::TinyLlamaCheckpoint().layers * 2 * 2 * 12 * 2;
    const qint64 needed
        = (1 << 20) + (256 + LlamaOnDeviceLanguageModel::Options().prefilledInstructionPositions) * positionBytes;
    struct Case {
        const char* name;
        OnDeviceInstalled state;
        qint64 free;
        OnDeviceLanguageModelAvailability expected;
    };
    const Case cases[] = {
        {"nothing downloaded", OnDeviceInstalled::notInstalled, freeMemory,
            OnDeviceLanguageModelAvailability::unavailable(OnDeviceReason::modelNotEnabled)},
        {"downloading", OnDeviceInstalled::downloading, freeMemory,
            OnDeviceLanguageModelAvailability::unavailable(OnDeviceReason::modelNotReady)},
        {"installed with room", OnDeviceInstalled::installed, needed, OnDeviceLanguageModelAvailability::available()},
        {"installed, a byte short", OnDeviceInstalled::installed, needed - 1,
            OnDeviceLanguageModelAvailability::unavailable(OnDeviceReason::deviceNotEligible)},
        {"memory unreadable", OnDeviceInstalled::installed, -1, OnDeviceLanguageModelAvailability::available()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        installation.state = row.state;
        freeMemory = row.free;
        for (const OnDeviceLanguageModelUseCase useCase : OnDeviceLanguageModelUseCase::allCases())
            EXPECT_EQ(model->availability(useCase), row.expected);
        EXPECT_EQ(model->supportStatus(onDeviceGeneralUse),
            (OnDeviceLanguageModelSupport::Status{row.expected, QStringLiteral("Tiny 1M")}));
    }

    // A request while unavailable says why, and loads nothing.
    installation.state = OnDeviceInstalled::downloading;
    const auto session = model->makeSession(onDeviceGeneralUse, {}, std::nullopt);
    try {
        onDeviceAnswer(*session, "Hi");
        ADD_FAILURE() << "answered while downloading";
    } catch (const OnDeviceLanguageModelError& error) {
        EXPECT_EQ(error.status.reason, OnDeviceReason::modelNotReady);
    }
    EXPECT_EQ(model->loadCount(), 0);

    // Once loaded, the memory it holds is no reason to refuse it.
    installation.state = OnDeviceInstalled::installed;
    freeMemory = needed;
    onDeviceAnswer(*session, "Hi");
    freeMemory = 0;
    EXPECT_EQ(model->availability(onDeviceGeneralUse), OnDeviceLanguageModelAvailability::available());
}

TEST_F(TinyOnDeviceFixture, TheCataloguesMemoryFigureIsWhatTheMemoryCheckAsksFor)
{
    // A checkpoint that reads the whole context the figures are given for: what the first run's offer, Settings
    // and the default's choice say a model takes is what the runtime then asks of the free memory, kept
    // instructions included.
    test::TinyLlamaCheckpoint checkpoint;
    checkpoint.config.insert("max_position_embeddings", LocalLanguageModelShape::memoryContextTokens);
    checkpoint.write(folder);
    const LocalLanguageModelShape shape{checkpoint.hidden, checkpoint.intermediate, checkpoint.layers, checkpoint.heads,
        checkpoint.keyValueHeads, checkpoint.vocabulary, checkpoint.tied};
    installation.weightBytes = shape.weightBytes();
    const auto model = makeModel();
    freeMemory = shape.memoryBytes();
    EXPECT_EQ(model->availability(onDeviceGeneralUse), OnDeviceLanguageModelAvailability::available());
    freeMemory = shape.memoryBytes() - 1;
    EXPECT_EQ(model->availability(onDeviceGeneralUse),
        OnDeviceLanguageModelAvailability::unavailable(OnDeviceReason::deviceNotEligible));
}

TEST_F(TinyOnDeviceFixture, InstructionsAreComputedOnceAndSharedBySessions)
{
    const auto model = makeModel();
    const QString email = QStringLiteral("Rewrite the text as an email.");
    const QString notes = QStringLiteral("Rewrite the text as notes.");
    QStringList answers;
    for (const QString& instructions : {email, notes, email, email}) {
        const auto session = model->makeSession(onDeviceGeneralUse, {}, instructions);
        answers << onDeviceAnswer(*session, "meet at noon");
    }
    EXPECT_EQ(model->loadCount(), 1);
    EXPECT_EQ(model->prefillCount(), 2);
    // Each reply followed its own session's instructions, however they were computed.
    const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = model->generations();
    ASSERT_EQ(records.size(), 4);
    const QString expected[] = {email, notes, email, email};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(records[i].conversation, (QList<LlamaChatTurn>{{"system", expected[i]}, {"user", "meet at noon"}}));
    // A conversation started from computed instructions replies as one computed afresh.
    EXPECT_EQ(answers[2], directReply(email, {{"user", "meet at noon"}}));
    // Every load and every request restarted the idle wait.
    EXPECT_GE(uses.load(), 5);
}

// The kept instructions' caches are bounded in bytes as the memory check counts them: here two sets of one block.
TEST_F(TinyOnDeviceFixture, KeptInstructionsStayWithinThePositionsTheMemoryCheckCounts)
{
    adjustOptions = [](LlamaOnDeviceLanguageModel::Options& options) { options.prefilledInstructionPositions = 512; };
    const auto model = makeModel(2);
    const QStringList instructions{"Rewrite as an email.", "Rewrite as notes.", "Rewrite as a list."};
    for (const QString& text : instructions)
        onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, text), "meet at noon");
    EXPECT_EQ(model->prefillCount(), 3);
    // The second and third are kept; the first made room for the third and is computed again.
    onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, instructions[2]), "meet at noon");
    onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, instructions[1]), "meet at noon");
    EXPECT_EQ(model->prefillCount(), 3);
    onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, instructions[0]), "meet at noon");
    EXPECT_EQ(model->prefillCount(), 4);
}

// Instructions computed in a session that started from a long request's positions are kept at their own size, not
// at that request's: counted at its size, the new set pushed every kept set out of the budget, itself included.
TEST_F(TinyOnDeviceFixture, InstructionsReadAfterALongRequestAreKeptAtTheirOwnSize)
{
    test::TinyLlamaCheckpoint checkpoint;
    checkpoint.config.insert("max_position_embeddings", 1024);
    checkpoint.write(folder);
    // Two blocks of 256 positions: room for two short sets.
    adjustOptions = [](LlamaOnDeviceLanguageModel::Options& options) { options.prefilledInstructionPositions = 512; };
    const auto model = makeModel(4);
    const QString email = QStringLiteral("Rewrite as an email.");
    const QString notes = QStringLiteral("Rewrite as notes.");
    // Three blocks of prompt after the email's instructions; the notes' session starts from them.
    onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, email), QString("meet at noon ").repeated(50));
    onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, notes), "meet at noon");
    EXPECT_EQ(model->prefillCount(), 2);
    for (const QString& instructions : {email, notes})
        onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, instructions), "lunch at one");
    EXPECT_EQ(model->prefillCount(), 2);
    const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = model->generations();
    ASSERT_EQ(records.size(), 4);
    EXPECT_GT(records[0].promptLength, 512);
    for (int i = 2; i < 4; ++i)
        EXPECT_GT(records[i].reusedLength, 10);
}

// A mode's message opens with the same lines before each dictation: once two requests of its instructions shared
// them, the next one starts from them too, whatever ran in between, and replies as one computed afresh.
TEST_F(TinyOnDeviceFixture, TheOpeningAModesMessagesShareIsKeptWithItsInstructions)
{
    const auto model = makeModel(4);
    const QString email = QStringLiteral("Rewrite as an email.");
    const QString opening = QStringLiteral("Clean up the dictation between the markers as told.\n\n<dictation>\n");
    const auto ask = [&](const QString& instructions, const QString& message) {
        return onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, instructions), message);
    };
    ask(email, opening + "meet at noon\n</dictation>");
    ask("Rewrite as notes.", "lunch at one");
    ask(email, opening + "call the bank\n</dictation>");
    ask("Rewrite as notes.", "lunch at two");
    const QString last = opening + "book the room\n</dictation>";
    const QString answer = ask(email, last);
    const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = model->generations();
    ASSERT_EQ(records.size(), 5);
    // The second email had its instructions alone; the third their opening too.
    EXPECT_GT(records[4].reusedLength, records[2].reusedLength + 40);
    EXPECT_LT(records[4].reusedLength, records[4].promptLength);
    EXPECT_EQ(answer, directReply(email, {{"user", last}}, 4));
    EXPECT_EQ(model->prefillCount(), 2);
}

// A reply asked for again starts from the last request's positions and drafts from that reply too: the same
// answer in fewer passes than the first asking's, whose drafts had the prompt and its own reply alone.
TEST_F(TinyOnDeviceFixture, AReplyAskedAgainDraftsFromTheLastOne)
{
    const auto model = makeModel(40);
    const QString notes = QStringLiteral("Rewrite as notes.");
    const QString part = QStringLiteral("wxyz quod erat");
    const QString first = onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, notes), part);
    const QString again = onDeviceAnswer(*model->makeSession(onDeviceGeneralUse, {}, notes), part);
    EXPECT_EQ(again, first);
    const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = model->generations();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].reusedLength, records[1].promptLength - 1);
    EXPECT_GT(records[0].tokens, 8);
    EXPECT_LT(records[1].decodingPasses, records[0].decodingPasses);
}

// The application keeps the last few requests' figures and none of their texts: every dictation, tool output and
// deleted transcript stayed in memory for the process's life.
TEST_F(TinyOnDeviceFixture, OnlyTheLastRequestsFiguresAreKeptAndNoneOfTheirTexts)
{
    const LlamaOnDeviceLanguageModel::Options defaults;
    EXPECT_FALSE(defaults.recordConversations);
    EXPECT_GT(defaults.keptGenerations, 0);
    adjustOptions = [](LlamaOnDeviceLanguageModel::Options& options) {
        options.recordConversations = false;
        options.keptGenerations = 3;
    };
    const auto model = makeModel(2);
    const auto session = model->makeSession(onDeviceGeneralUse, {}, QStringLiteral("Be brief."));
    for (int i = 0; i < 5; ++i)
        onDeviceAnswer(*session, QStringLiteral("the code is %1").arg(i));
    EXPECT_EQ(model->generationCount(), 5);
    const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = model->generations();
    ASSERT_EQ(records.size(), 3);
    for (const LlamaOnDeviceLanguageModel::GenerationRecord& record : records) {
        EXPECT_TRUE(record.conversation.isEmpty());
        EXPECT_TRUE(record.reply.isEmpty());
        EXPECT_GT(record.promptLength, 0);
        EXPECT_GT(record.tokens, 0);
    }
}

// A model imported over the one in use (another checkpoint in the same folder) answers as itself: its weights, its
// context and its system line; and a change of what is installed drops the weights without waiting for a request.
TEST_F(TinyOnDeviceFixture, ACheckpointPutOverTheLoadedOneIsLoadedInItsPlaceAndARemovalUnloadsIt)
{
    const auto model = makeModel();
    const auto session = model->makeSession(onDeviceGeneralUse, {}, std::nullopt);
    onDeviceAnswer(*session, "meet at noon");
    EXPECT_EQ(model->contextTokens(), 256);
    EXPECT_EQ(model->generations().last().conversation.first().content, "You are a small test model");

    test::TinyLlamaCheckpoint other;
    other.config["max_position_embeddings"] = 128;
    other.chatTemplate = test::TinyLlamaCheckpoint::smolChatTemplate(QStringLiteral("You are another test model"));
    other.write(folder);
    EXPECT_EQ(model->contextTokens(), 128);
    const QString reply = onDeviceAnswer(*session, "meet at noon");
    EXPECT_EQ(model->loadCount(), 2);
    EXPECT_EQ(model->generations().last().conversation.first().content, "You are another test model");
    EXPECT_EQ(reply, directReply(QString(), {{"user", "meet at noon"}}));

    // Told of a change that left the files as they are, it keeps them loaded.
    model->installationChanged();
    onDeviceAnswer(*session, "meet at noon");
    EXPECT_EQ(model->loadCount(), 2);
    EXPECT_TRUE(model->isLoaded());

    // Removed: the weights go at once.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    installation.state = OnDeviceInstalled::notInstalled;
    model->installationChanged();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isLoaded(); }));
}

TEST_F(TinyOnDeviceFixture, ToolsAreCalledOnTheCallersThreadAndReachTheModelAsToolTurns)
{
    const auto model = makeModel();
    QList<QThread*> callers;
    const QList<OnDeviceModelTool> tools{
        {"getSpeakerRoster", "The roster.",
            [&callers] {
                callers << QThread::currentThread();
                return QStringLiteral("speaker_0: Speaker 1");
            }},
        {"getDiarizedSegments", "The segments.",
            [&callers] {
                callers << QThread::currentThread();
                return QStringLiteral("[speaker_0] I'm Ana");
            }},
    };
    const auto session = model->makeSession(onDeviceGeneralUse, tools, QStringLiteral("Name the speakers."));
    const QString answer = onDeviceAnswer(*session, "Who spoke?");
    EXPECT_EQ(callers, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));
    const QList<LlamaChatTurn> turns{
        {"tool", "getSpeakerRoster (The roster.) returned:\nspeaker_0: Speaker 1"},
        {"tool", "getDiarizedSegments (The segments.) returned:\n[speaker_0] I'm Ana"},
        {"user", "Who spoke?"},
    };
    ASSERT_EQ(model->generations().size(), 1);
    const LlamaOnDeviceLanguageModel::GenerationRecord record = model->generations().first();
    QList<LlamaChatTurn> conversation{{"system", "Name the speakers."}};
    conversation.append(turns);
    EXPECT_EQ(record.conversation, conversation);
    EXPECT_EQ(record.reply, answer);
    // Computed as the template renders those turns.
    const LlamaTokenizer tokenizer = LlamaTokenizer::load(folder);
    EXPECT_EQ(record.promptLength, tokenizer.encodeChat(conversation, true).size());
    EXPECT_EQ(answer, directReply("Name the speakers.", turns));
}

TEST_F(TinyOnDeviceFixture, WhatDoesNotFitTheContextIsRefusedBeforeItIsComputed)
{
    const auto model = makeModel(1024);
    EXPECT_EQ(model->contextTokens(), 256);
    // The byte-level tokenizer: one token a byte, but for its three merges.
    EXPECT_EQ(model->countTokens("abc"), 3);
    EXPECT_EQ(model->countTokens(QString()), 0);
    const auto session = model->makeSession(onDeviceGeneralUse, {}, QStringLiteral("Be brief."));
    const QString tooLong(300, u'x');
    EXPECT_TRUE(onDeviceFailsWith<OnDeviceContextWindowExceededError>(session->respond(tooLong)));
    const OnDeviceGenerationSchema schema{"Note", {test::guidedProperty("title", "string")}};
    EXPECT_TRUE(onDeviceFailsWith<OnDeviceContextWindowExceededError>(session->respondGenerating(tooLong, schema)));
    EXPECT_TRUE(model->generations().isEmpty()) << "a prompt past the context went through the model";
    // Instructions past the checkpoint's positions are refused as the context's end, before they are computed.
    const auto verbose = model->makeSession(onDeviceGeneralUse, {}, tooLong);
    EXPECT_TRUE(onDeviceFailsWith<OnDeviceContextWindowExceededError>(verbose->respond("hi")));
    EXPECT_TRUE(onDeviceFailsWith<OnDeviceContextWindowExceededError>(verbose->respondGenerating("hi", schema)));
    EXPECT_EQ(model->prefillCount(), 0);
    // A reply limit that no value of the shape fits is no context failure, however much room there is.
    const auto terse = model->makeSession(onDeviceGeneralUse, {}, QStringLiteral("Be brief."));
    terse->setRequestOptions({.maximumReplyTokens = 2});
    EXPECT_TRUE(onDeviceFailsWith<GuidedJsonError>(terse->respondGenerating("hi", schema)));
    EXPECT_TRUE(model->generations().isEmpty());

    // The longest prompt that goes through the model leaves its reply one token: a reply that reaches the
    // context's end did not fit.
    int length = model->contextTokens();
    bool exceeded = false;
    while (model->generations().isEmpty() && length > 0) {
        try {
            onDeviceAnswer(*session, QString(length--, u'y'));
        } catch (const OnDeviceContextWindowExceededError&) {
            exceeded = true;
        }
    }
    ASSERT_EQ(model->generations().size(), 1);
    EXPECT_TRUE(exceeded);
    EXPECT_EQ(model->generations().first().tokens, 1);
    EXPECT_EQ(model->generations().first().stop, LlamaGenerationResult::Stop::tokenLimit);
}

namespace {

// The prompts each reply followed, in the order the replies ended.
QStringList onDeviceRepliedPrompts(const LlamaOnDeviceLanguageModel& model)
{
    QStringList prompts;
    for (const LlamaOnDeviceLanguageModel::GenerationRecord& record : model.generations())
        prompts << record.conversation.last().content;
    return prompts;
}

} // namespace

TEST_F(TinyOnDeviceFixture, ADroppedRequestReadsNoFurtherThanThePartBeingRead)
{
    // The parts read are counted from the kept instructions: nothing is taken from the request before.
    adjustOptions = [](LlamaOnDeviceLanguageModel::Options& options) { options.reuseLastRequest = false; };
    const auto model = makeModel();
    const QString instructions = QStringLiteral("Be brief.");
    const auto session = model->makeSession(onDeviceGeneralUse, {}, instructions);
    const QString longPrompt(150, u'y');

    // Dropped while another request runs: it is never read.
    waitAtToken = 2;
    QCoro::Task<QString> first = session->respond("meet at noon");
    ASSERT_TRUE(test::waitUntil([&] { return gate.reached(); }));
    session->streamResponse(longPrompt); // dropped at once
    gate.open();
    EXPECT_EQ(test::await(std::move(first)), directReply(instructions, {{"user", "meet at noon"}}));
    ASSERT_TRUE(test::waitUntil([&] { return !model->isInUse(); }));
    EXPECT_EQ(onDeviceRepliedPrompts(*model), QStringList{"meet at noon"});

    // Dropped while its prompt is read: the part being read is the last.
    OnDeviceTokenGate reading;
    activeGate = &reading;
    waitAtToken = -1;
    waitAtRead = 64;
    {
        AsyncStream<QString> stream = session->streamResponse(longPrompt);
        ASSERT_TRUE(test::waitUntil([&] { return reading.reached(); }));
    }
    reading.open();
    ASSERT_TRUE(test::waitUntil([&] { return model->generations().size() == 2; }));
    const LlamaOnDeviceLanguageModel::GenerationRecord dropped = model->generations().last();
    EXPECT_EQ(dropped.stop, LlamaGenerationResult::Stop::cancelled);
    EXPECT_EQ(dropped.tokens, 0);
    const int instructionsLength = LlamaSession(LlamaModel::load(folder), instructions).computedLength();
    EXPECT_EQ(dropped.computedLength, instructionsLength + 64);
    EXPECT_GT(dropped.promptLength, dropped.computedLength + 64);
}

TEST_F(TinyOnDeviceFixture, AShortRequestGoesBeforeLongerOnesAndRunsInALongOnesPause)
{
    // Prompts of more than 40 characters are long here. The long prompt is asked again and again, and each time
    // its parts are read from the instructions: nothing is taken from the request before.
    adjustOptions = [](LlamaOnDeviceLanguageModel::Options& options) { options.reuseLastRequest = false; };
    const auto model = makeModel(24, 40);
    const QString instructions = QStringLiteral("Be brief.");
    const auto session = model->makeSession(onDeviceGeneralUse, {}, instructions);
    const QString shortPrompt = QStringLiteral("meet at noon");
    const QString longPrompt(150, u'y');
    const QString shortReply = directReply(instructions, {{"user", shortPrompt}});
    const QString longReply = directReply(instructions, {{"user", longPrompt}});

    // Waiting behind a running request, the short one made after a long one goes first.
    waitAtToken = 2;
    QCoro::Task<QString> running = session->respond(QStringLiteral("hello"));
    ASSERT_TRUE(test::waitUntil([&] { return gate.reached(); }));
    QCoro::Task<QString> longer = session->respond(longPrompt);
    QCoro::Task<QString> shorter = session->respond(shortPrompt);
    gate.open();
    test::await(std::move(running));
    EXPECT_EQ(test::await(std::move(longer)), longReply);
    EXPECT_EQ(test::await(std::move(shorter)), shortReply);
    EXPECT_EQ(onDeviceRepliedPrompts(*model), (QStringList{"hello", shortPrompt, longPrompt}));

    // Made while a long one reads its prompt or writes its reply, it runs at the next pause; the long one then
    // goes on to the reply it would have given alone.
    struct Pause {
        const char* name;
        int readAt;
        int tokenAt;
    };
    for (const Pause& pause : {Pause{"reading", 64, -1}, Pause{"writing", -1, 3}}) {
        SCOPED_TRACE(pause.name);
        const qsizetype before = model->generations().size();
        OnDeviceTokenGate held;
        activeGate = &held;
        waitAtRead = pause.readAt;
        waitAtToken = pause.tokenAt;
        QCoro::Task<QString> slow = session->respond(longPrompt);
        ASSERT_TRUE(test::waitUntil([&] { return held.reached(); }));
        QCoro::Task<QString> quick = session->respond(shortPrompt);
        held.open();
        EXPECT_EQ(test::await(std::move(slow)), longReply);
        EXPECT_EQ(test::await(std::move(quick)), shortReply);
        EXPECT_EQ(onDeviceRepliedPrompts(*model).mid(before), (QStringList{shortPrompt, longPrompt}));
    }
}

// A part of a meeting's notes is background work however short its text: a title asked while it waits goes first,
// and one asked while it runs is served in its pause, not after its reply of a minute.
TEST_F(TinyOnDeviceFixture, BackgroundWorkGivesWayToAShortRequestHoweverShortItsOwnInput)
{
    const auto model = makeModel(24, 40);
    const QString instructions = QStringLiteral("Be brief.");
    const auto background = model->makeSession(onDeviceGeneralUse, {}, instructions);
    background->setRequestOptions({.isBackground = true});
    const auto waited = model->makeSession(onDeviceGeneralUse, {}, instructions);
    const QString part = QStringLiteral("notes part");
    const QString title = QStringLiteral("title");

    waitAtToken = 2;
    QCoro::Task<QString> running = waited->respond(QStringLiteral("hello"));
    ASSERT_TRUE(test::waitUntil([&] { return gate.reached(); }));
    QCoro::Task<QString> notes = background->respond(part);
    QCoro::Task<QString> named = waited->respond(title);
    gate.open();
    test::await(std::move(running));
    test::await(std::move(notes));
    test::await(std::move(named));
    EXPECT_EQ(onDeviceRepliedPrompts(*model), (QStringList{"hello", title, part}));

    const qsizetype before = model->generations().size();
    OnDeviceTokenGate held;
    activeGate = &held;
    waitAtToken = 3;
    QCoro::Task<QString> slow = background->respond(part);
    ASSERT_TRUE(test::waitUntil([&] { return held.reached(); }));
    QCoro::Task<QString> quick = waited->respond(title);
    held.open();
    EXPECT_EQ(test::await(std::move(slow)), directReply(instructions, {{"user", part}}));
    test::await(std::move(quick));
    EXPECT_EQ(onDeviceRepliedPrompts(*model).mid(before), (QStringList{title, part}));
}

// A session's reply limit ends its replies there, plain and generated, and is no context failure.
TEST_F(TinyOnDeviceFixture, ASessionsReplyLimitEndsItsRepliesThere)
{
    const auto model = makeModel(24);
    const QString instructions = QStringLiteral("Be brief.");
    const auto session = model->makeSession(onDeviceGeneralUse, {}, instructions);
    session->setRequestOptions({.maximumReplyTokens = 5});
    EXPECT_EQ(onDeviceAnswer(*session, "hello"), directReply(instructions, {{"user", "hello"}}, 5));
    EXPECT_EQ(model->generations().last().tokens, 5);
    // Above the model's own limit, the model's holds.
    session->setRequestOptions({.maximumReplyTokens = 500});
    EXPECT_EQ(onDeviceAnswer(*session, "hello"), directReply(instructions, {{"user", "hello"}}, 24));
}

// A rewrite guided to its source: whatever the seeded weights prefer, the reply is the source's words (and the
// extra ones) with punctuation between them, ends after a whole word with the source's question, within the
// session's limit; a limit too short for any word is refused before anything is computed.
TEST_F(TinyOnDeviceFixture, AGuidedRewriteWritesOnlyTheSourcesWordsAndEndsAfterAWholeOne)
{
    const auto model = makeModel(64);
    const auto session = model->makeSession(onDeviceGeneralUse, {}, QStringLiteral("Write it down."));
    const QStringList extra{QStringLiteral("and"), QStringLiteral("Kind regards")};
    for (const QString& source : {QStringLiteral("What is the capital of France?"),
             QStringLiteral("hi tom send invoice three hundred twelve"), QStringLiteral("¿Dónde está Éric?")}) {
        for (const int limit : {6, 40}) {
            SCOPED_TRACE(testing::Message() << source.toStdString() << ", limit " << limit);
            session->setRequestOptions(
                {.maximumReplyTokens = limit, .rewriteGuide = OnDeviceRewriteGuide{source, extra}});
            const QString reply = onDeviceAnswer(*session, QStringLiteral("<dictation>\n") + source);
            EXPECT_FALSE(reply.isEmpty());
            EXPECT_EQ(test::guidedRewriteStranger(reply, source, extra), QString()) << reply.toStdString();
            GuidedRewriteGrammar grammar(source, extra);
            GuidedRewriteGrammar::State state = grammar.initialState();
            for (const char byte : reply.toUtf8())
                ASSERT_TRUE(grammar.step(state, quint8(byte))) << reply.toStdString();
            EXPECT_TRUE(grammar.canStop(state)) << reply.toStdString();
            EXPECT_LE(model->generations().last().tokens, limit);
        }
    }
    session->setRequestOptions(
        {.maximumReplyTokens = 2, .rewriteGuide = OnDeviceRewriteGuide{QStringLiteral("Wonderful?"), {}}});
    EXPECT_TRUE(onDeviceFailsWith<OnDeviceContextWindowExceededError>(session->respond(QStringLiteral("x"))));
}

TEST_F(TinyOnDeviceFixture, GuidedGenerationAtTheContextsEndStillEndsInAValueThatFits)
{
    // Room for the schemas' descriptions, which the prompt carries.
    test::TinyLlamaCheckpoint checkpoint;
    checkpoint.config["max_position_embeddings"] = 1024;
    checkpoint.write(folder);
    const auto model = makeModel(1024);
    ASSERT_EQ(model->contextTokens(), 1024);
    const auto session = model->makeSession(onDeviceGeneralUse, {}, QStringLiteral("Be brief."));
    for (const test::GuidedSchemaCase& schema : test::guidedSchemaCases()) {
        SCOPED_TRACE(schema.name);
        // From the longest prompts down (refused before anything is computed) to the first that fits: its reply
        // has room for the shortest value and no more, since every "z" is a token of its own.
        int longest = -1;
        for (int length = model->contextTokens(); length > 0 && longest < 0; --length) {
            try {
                const QJsonObject value = test::await(session->respondGenerating(QString(length, u'z'), schema.schema));
                EXPECT_NO_THROW(checkGuidedJson(value, schema.schema));
                longest = length;
            } catch (const OnDeviceContextWindowExceededError&) {
            }
        }
        ASSERT_GT(longest, 0);
        for (int slack : {1, 3, 40}) {
            SCOPED_TRACE(slack);
            const QJsonObject value
                = test::await(session->respondGenerating(QString(longest - slack, u'z'), schema.schema));
            EXPECT_NO_THROW(checkGuidedJson(value, schema.schema));
        }
    }
}

TEST_F(TinyOnDeviceFixture, AnIdleUnloadDropsTheWeightsAndTheNextRequestLoadsThemAgain)
{
    const int tokenizerLoads = LlamaTokenizer::loadCount();
    const auto model = makeModel();
    const int counted = model->countTokens(QStringLiteral("hello"));
    const auto session = model->makeSession(onDeviceGeneralUse, {}, QStringLiteral("Be brief."));
    EXPECT_FALSE(model->isLoaded());
    const QString first = onDeviceAnswer(*session, "hello");
    EXPECT_TRUE(model->isLoaded());
    EXPECT_FALSE(model->isInUse());

    model->unload();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isLoaded(); }));
    EXPECT_EQ(onDeviceAnswer(*session, "hello"), first);
    EXPECT_EQ(model->loadCount(), 2);
    // The computed instructions went with the weights.
    EXPECT_EQ(model->prefillCount(), 2);
    // The tokenizer did not: the counters and both loads of the weights read the one read at the first count.
    EXPECT_EQ(model->countTokens(QStringLiteral("hello")), counted);
    EXPECT_EQ(LlamaTokenizer::loadCount() - tokenizerLoads, 1);

    // An unload asked while a reply runs waits for it; the reply is whole.
    waitAtToken = 2;
    QCoro::Task<QString> running = session->respond("hello");
    ASSERT_TRUE(test::waitUntil([&] { return gate.reached(); }));
    EXPECT_TRUE(model->isInUse());
    model->unload();
    gate.open();
    EXPECT_EQ(test::await(std::move(running)), first);
    ASSERT_TRUE(test::waitUntil([&] { return !model->isLoaded(); }));
    EXPECT_FALSE(model->isInUse());
}

TEST(LlamaOnDeviceThreadsTest, TheModelRunsOnTheCoresTheProcessMayUseUpToFour)
{
    // Pinned to a few cores (as `taskset -c 0,1` does), the model reads and writes on all of them: on two cores half
    // of them was one thread, twice as slow as the computer allows.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cores.push_back(cpu);
    const auto threadsOn = [](const std::vector<int>& some) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : some)
            CPU_SET(cpu, &set);
        EXPECT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        return LlamaOnDeviceLanguageModel::defaultLoadOptions().threads;
    };
    for (std::size_t count = 1; count <= std::min<std::size_t>(cores.size(), 6); ++count)
        EXPECT_EQ(threadsOn({cores.begin(), cores.begin() + std::ptrdiff_t(count)}), std::min<int>(int(count), 4))
            << count << " cores";
    sched_setaffinity(0, sizeof allowed, &allowed);
}

TEST_F(TinyOnDeviceFixture, RepliesAreComputedAtBackgroundPriorityWhileTheCallerKeepsItsOwn)
{
    // On two cores the model's threads at the window's priority took half of each from its GUI and render threads,
    // and frames ran long; at background priority they yield, and run as fast when nothing else wants the cores.
    const ThreadPriority caller = currentThreadPriority();
    std::unique_ptr<LlamaOnDeviceLanguageModel> model = makeModel(4);
    const auto session = model->makeSession(onDeviceGeneralUse, {}, QStringLiteral("Answer briefly."));
    onDeviceAnswer(*session, QStringLiteral("Hello?"));
    ASSERT_GT(workerNice.load(), -100) << "no reply token was computed";
    EXPECT_GE(workerNice.load(), backgroundNiceValue);
    EXPECT_TRUE(workerBatch.load());
    EXPECT_EQ(currentThreadPriority(), caller);
}

namespace {

// What the worker process below holds to its end, as the hub tests' shared model does and a singleton would: a model
// destroyed among the static destructors, after main has returned, with its worker computing until then.
struct OnDeviceExitingProcess {
    OnDeviceTokenGate gate;
    std::mutex lock;
    std::condition_variable used;
    std::unique_ptr<LlamaOnDeviceLanguageModel> model;
};

OnDeviceExitingProcess& onDeviceExitingProcess()
{
    static OnDeviceExitingProcess process;
    return process;
}

} // namespace

// Started by the test below in a process of its own: its test ends with one reply held between two tokens and another
// waiting behind it, and the process ends as a test binary does.
TEST(LlamaOnDeviceExitWorker, DISABLED_EndsWhileARequestRuns)
{
    OnDeviceExitingProcess& process = onDeviceExitingProcess();
    // Registered before the runtime makes any static of its own, so this runs after those are destroyed and before
    // the model is: the held reply goes on, and the waiting one is read and computed, over what is left.
    std::atexit([] {
        OnDeviceExitingProcess& exiting = onDeviceExitingProcess();
        exiting.gate.open();
        std::unique_lock lock(exiting.lock);
        exiting.used.wait(lock, [&] { return !exiting.model->isInUse(); });
        std::printf("replies computed at the exit: %d\n", int(exiting.model->generationCount()));
        std::fflush(stdout);
    });
    const QString folder = qEnvironmentVariable("ORVIX_TINY_LLAMA_FOLDER");
    LlamaOnDeviceLanguageModel::Options options;
    options.installation = [folder] {
        return LlamaOnDeviceInstallation{OnDeviceInstalled::installed, QStringLiteral("Tiny 1M"), folder, 1 << 20};
    };
    options.availableMemory = [] { return qint64(1) << 34; };
    // Two threads: the products and the attention go through the kernels' pool. Few tokens: the worker's threads run
    // at background priority, and on busy cores their parts wait long for each other.
    options.load = {.weights = LlamaLoadOptions::Weights::int8, .threads = 2};
    options.maximumReplyTokens = 4;
    options.afterToken = [](int tokens) {
        if (tokens == 2)
            onDeviceExitingProcess().gate.wait();
    };
    process.model = std::make_unique<LlamaOnDeviceLanguageModel>(std::move(options));
    process.model->setOnUse([] {
        OnDeviceExitingProcess& used = onDeviceExitingProcess();
        {
            const std::lock_guard lock(used.lock);
        }
        used.used.notify_all();
    });
    const auto session = process.model->makeSession(onDeviceGeneralUse, {}, QStringLiteral("Be brief."));
    // Dropped at the test's end unanswered, as a test that fails leaves them; the model computes them regardless.
    QCoro::Task<QString> held = session->respond(QStringLiteral("hello"));
    QCoro::Task<QString> waiting = session->respond(QStringLiteral("and again"));
    ASSERT_TRUE(test::waitUntil([&] { return process.gate.reached(); }));
}

TEST_F(TinyOnDeviceFixture, AProcessEndingWhileARequestRunsAndAnotherWaitsExitsCleanly)
{
    // The kernels' pools, first made by the model's worker, were destroyed before the model that stops it: its next
    // product read the pools' freed list, and grew it by freeing its buffer again (the hub tests' double free at the
    // exit, where the kernels are built without the sanitizers).
    test::KillWorkerProcess worker(QStringLiteral("LlamaOnDeviceExitWorker.DISABLED_EndsWhileARequestRuns"),
        {{QStringLiteral("ORVIX_TINY_LLAMA_FOLDER"), folder}});
    const test::KillWorkerProcess::Exit ended = worker.waitForExit();
    const std::string output = ended.output.toStdString();
    EXPECT_EQ(ended.code, 0) << output;
    EXPECT_TRUE(ended.output.contains("[  PASSED  ] 1 test")) << output;
    // Both replies were computed while the process ended.
    EXPECT_TRUE(ended.output.contains("replies computed at the exit: 2")) << output;
}
