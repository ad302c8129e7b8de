// Reading a prompt a part at a time: the same reply whatever the parts, a stop between two parts, and what the
// model refuses still refused before anything is computed.

#include "llama/LlamaGeneration.h"
#include "TestSupport.h"
#include "TinyLlamaCheckpoint.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

std::shared_ptr<const LlamaModel> tinyGenerationModel()
{
    const test::TempDir dir;
    test::TinyLlamaCheckpoint().write(dir.path());
    return LlamaModel::load(dir.path(), {.weights = LlamaLoadOptions::Weights::int8, .threads = 2});
}

// A prompt of 150 tokens: three parts of 64 by default.
QList<int> longGenerationPrompt(const LlamaModel& model)
{
    QList<int> prompt = model.tokenizer().encodeChat({{"user", QString(140, u'y')}}, true);
    EXPECT_GT(prompt.size(), 128);
    EXPECT_LT(prompt.size(), 200);
    return prompt;
}

} // namespace

TEST(LlamaGenerationTest, APromptReadInPartsGivesTheReplyOfThePromptReadAtOnce)
{
    const auto model = tinyGenerationModel();
    const QList<int> prompt = longGenerationPrompt(*model);
    LlamaModel::State once;
    const LlamaGenerationResult expected
        = llamaGenerate(*model, once, prompt, {.maximumTokens = 12, .promptPart = 1 << 20});
    for (const int part : {1, 10, 64, 100}) {
        SCOPED_TRACE(part);
        LlamaModel::State state;
        QList<int> reads;
        LlamaGenerationOptions options{.maximumTokens = 12, .promptPart = part};
        options.onPromptPart = [&reads](int read) { reads << read; };
        const LlamaGenerationResult result = llamaGenerate(*model, state, prompt, options);
        EXPECT_EQ(result.tokens, expected.tokens);
        EXPECT_EQ(state.length(), once.length());
        EXPECT_EQ(reads.size(), (prompt.size() - 1) / part);
        if (!reads.isEmpty()) {
            EXPECT_EQ(reads.first(), part);
        }
    }
}

TEST(LlamaGenerationTest, ACancelledPromptStopsBetweenTwoPartsWithNoReply)
{
    const auto model = tinyGenerationModel();
    const QList<int> prompt = longGenerationPrompt(*model);
    // Cancelled before the prompt is read through: only its first part is computed, and nothing is decoded.
    LlamaModel::State state;
    int asked = 0;
    LlamaGenerationOptions options{.maximumTokens = 20};
    options.isCancelled = [&asked] { return ++asked >= 1; };
    const LlamaGenerationResult result = llamaGenerate(*model, state, prompt, options);
    EXPECT_EQ(result.stop, LlamaGenerationResult::Stop::cancelled);
    EXPECT_TRUE(result.tokens.isEmpty());
    EXPECT_EQ(state.length(), 64);
    EXPECT_EQ(asked, 1);

    // A session's unread instructions stop the same way, and a later reply reads the rest first.
    const QString instructions(150, u'z');
    LlamaSession unread(model, instructions, LlamaSession::Unread());
    EXPECT_FALSE(unread.readInstructions({.isCancelled = [] { return true; }, .promptPart = 32}));
    EXPECT_EQ(unread.computedLength(), 32);
    EXPECT_FALSE(unread.isComputed());
    LlamaSession read(model, instructions);
    EXPECT_EQ(unread.respond("hello", {.maximumTokens = 8}).tokens, read.respond("hello", {.maximumTokens = 8}).tokens);
}

TEST(LlamaGenerationTest, WhatTheModelRefusesIsRefusedBeforeAnyPartIsRead)
{
    const auto model = tinyGenerationModel();
    const int vocabulary = model->config().vocabularySize;
    QList<int> badLast = longGenerationPrompt(*model);
    badLast.append(vocabulary);
    const QList<QList<int>> refused{badLast, QList<int>(257, 5), QList<int>(100, 5) + QList<int>{-1}};
    for (const QList<int>& prompt : refused) {
        LlamaModel::State state;
        EXPECT_THROW(llamaGenerate(*model, state, prompt, {.promptPart = 16}), LlamaModelError);
        EXPECT_EQ(state.length(), 0);
    }
}
