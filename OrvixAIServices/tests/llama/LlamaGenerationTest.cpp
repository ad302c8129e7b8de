// Reading a prompt a part at a time: the same reply whatever the parts, a stop between two parts, and what the
// model refuses still refused before anything is computed.

#include "llama/LlamaGeneration.h"
#include "TestSupport.h"
#include "TinyLlamaCheckpoint.h"

#include <gtest/gtest.h>

#include <optional>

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

namespace {

// What a reply does as it is written, for comparing two ways of computing it.
struct DraftedReplyTrace {
    LlamaGenerationResult result;
    QStringList deltas;
    QList<int> picked;
    int cancelAsks = 0;
    int stateLength = 0;
    QList<float> nextLogits; // one more position after the reply: stale drafted positions would move them
};

DraftedReplyTrace tracedReply(
    const LlamaModel& model, const QList<int>& prompt, LlamaGenerationOptions options, int cancelAfter, bool mask)
{
    DraftedReplyTrace trace;
    LlamaModel::State state;
    options.onText = [&trace](const QString& delta) { trace.deltas << delta; };
    options.onToken = [&trace](int token) { trace.picked << token; };
    if (cancelAfter >= 0)
        options.isCancelled = [&trace, cancelAfter] { return ++trace.cancelAsks > cancelAfter; };
    // A mask that changes with every token picked, as a guide's does: after an even count only even ids (and the
    // stop token), after an odd one any id below two thirds of the vocabulary.
    GuidedJsonMask even(model.config().vocabularySize), low(model.config().vocabularySize);
    for (int id = 0; id < model.config().vocabularySize; ++id) {
        if (id % 2 == 0 || model.stopTokens().contains(id))
            even.allow(id);
        if (id < model.config().vocabularySize * 2 / 3)
            low.allow(id);
    }
    if (mask)
        options.allowedTokens = [&](int) -> const GuidedJsonMask& { return trace.picked.size() % 2 == 0 ? even : low; };
    trace.result = llamaGenerate(model, state, prompt, options);
    trace.stateLength = state.length();
    if (state.length() < model.config().maximumPositions)
        trace.nextLogits = model.forward(state, {3});
    return trace;
}

} // namespace

// Drafted tokens checked several positions a pass must give the reply of one token a pass exactly, whatever
// decides the picks (the likeliest token, a seeded sampler, a mask that follows the picks) and whatever ends it
// (a stop, the limit, the context, a cancellation between two drafted tokens); the state must hold the same
// positions afterwards, none of the drafts it did not take.
TEST(LlamaGenerationTest, DraftedRepliesAreTheRepliesOfOneTokenAPass)
{
    const auto model = tinyGenerationModel();
    // Repeats for the drafts to copy, and the tiny model's replies loop, which they copy as well.
    const QList<int> prompt = model->tokenizer().encodeChat({{"user", QString("ab ab ab cd ab cd ab cd ")}}, true);
    const QList<int> nearContext = prompt + QList<int>(230 - prompt.size(), 7);
    struct Case {
        const char* name;
        LlamaGenerationOptions options;
        int cancelAfter = -1;
        bool mask = false;
        const QList<int>* prompt = nullptr;
        std::optional<LlamaGenerationResult::Stop> stop = std::nullopt;
    };
    using Stop = LlamaGenerationResult::Stop;
    const Case cases[] = {
        {"greedy", {.maximumTokens = 80}},
        {"sampled", {.maximumTokens = 80, .temperature = 0.7, .topP = 0.9, .seed = 11}},
        {"masked", {.maximumTokens = 80}, -1, true},
        {"following the copy", {.maximumTokens = 80, .draftsFollowTheCopy = true}},
        {"following the copy, masked", {.maximumTokens = 80, .draftsFollowTheCopy = true}, -1, true},
        {"following the copy, cancelled", {.maximumTokens = 80, .draftsFollowTheCopy = true}, 13, false, nullptr,
            Stop::cancelled},
        {"limit inside a draft", {.maximumTokens = 23}, -1, false, nullptr, Stop::tokenLimit},
        {"cancelled", {.maximumTokens = 80}, 17, false, nullptr, Stop::cancelled},
        {"cancelled, masked", {.maximumTokens = 80}, 9, true, nullptr, Stop::cancelled},
        {"context", {.maximumTokens = 80}, -1, false, &nearContext, Stop::contextFull},
    };
    int drafted = 0;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const QList<int>& tokens = item.prompt ? *item.prompt : prompt;
        LlamaGenerationOptions plainOptions = item.options;
        plainOptions.draftTokens = 0;
        const DraftedReplyTrace plain = tracedReply(*model, tokens, plainOptions, item.cancelAfter, item.mask);
        const DraftedReplyTrace draftedReply = tracedReply(*model, tokens, item.options, item.cancelAfter, item.mask);
        EXPECT_EQ(draftedReply.result.tokens, plain.result.tokens);
        EXPECT_EQ(draftedReply.result.text, plain.result.text);
        EXPECT_EQ(draftedReply.result.stop, plain.result.stop);
        if (item.stop) {
            EXPECT_EQ(plain.result.stop, *item.stop);
        }
        EXPECT_EQ(draftedReply.deltas, plain.deltas);
        EXPECT_EQ(draftedReply.picked, plain.picked);
        EXPECT_EQ(draftedReply.cancelAsks, plain.cancelAsks);
        EXPECT_EQ(draftedReply.stateLength, plain.stateLength);
        EXPECT_EQ(draftedReply.nextLogits, plain.nextLogits);
        EXPECT_GE(plain.result.decodingPasses, plain.result.tokens.size() - 1);
        if (draftedReply.result.decodingPasses < plain.result.decodingPasses)
            ++drafted;
    }
    // The drafts were taken, in more than one case: what is compared above went through the multi-position pass.
    EXPECT_GE(drafted, 2);
}

// An earlier reply given as a draft source (the same prompt asked again) is copied where the prompt and the reply
// hold no run to copy: the same reply in fewer passes, guided or not. A source that has nothing to do with the
// reply, or whose end the reply's first token matches (a draft copied from there would run into what parts the
// source from the prompt), changes nothing.
TEST(LlamaGenerationTest, AnEarlierReplyAsADraftSourceGivesTheSameReplyInFewerPasses)
{
    const auto model = tinyGenerationModel();
    const QList<int> prompt = model->tokenizer().encodeChat({{"user", QString("wxyz quod erat")}}, true);
    for (const bool mask : {false, true}) {
        SCOPED_TRACE(mask ? "masked" : "greedy");
        const DraftedReplyTrace first = tracedReply(*model, prompt, {.maximumTokens = 40}, -1, mask);
        ASSERT_GT(first.result.tokens.size(), 8);
        QList<int> unrelated;
        for (int id = 0; id < 30; ++id)
            unrelated.append((id * 7 + 3) % model->config().vocabularySize);
        const QList<int> sources[] = {first.result.tokens, unrelated, {first.result.tokens.first()}};
        for (const QList<int>& source : sources) {
            LlamaGenerationOptions again{.maximumTokens = 40};
            again.draftSource = source;
            const DraftedReplyTrace second = tracedReply(*model, prompt, again, -1, mask);
            EXPECT_EQ(second.result.tokens, first.result.tokens);
            EXPECT_EQ(second.picked, first.picked);
            EXPECT_EQ(second.stateLength, first.stateLength);
            EXPECT_EQ(second.nextLogits, first.nextLogits);
        }
        LlamaGenerationOptions again{.maximumTokens = 40};
        again.draftSource = first.result.tokens;
        EXPECT_LT(tracedReply(*model, prompt, again, -1, mask).result.decodingPasses, first.result.decodingPasses);
    }
}

namespace {

// Words as tokens for the drafts: each distinct word of the texts an id, in order of first sight; "|" is the part
// between a draft source and the prompt (-1), "<end>" a stop token.
struct DraftWords {
    QList<QByteArray> texts;
    int id(const QByteArray& text)
    {
        if (text == "|")
            return -1;
        if (!texts.contains(text))
            texts.append(text);
        return int(texts.indexOf(text));
    }
    // Words parted by "_", a leading space kept: "so_ the_ report".
    QList<int> ids(const QByteArray& words)
    {
        QList<int> result;
        for (const QByteArray& word : words.split('_'))
            result.append(id(word));
        return result;
    }
    QByteArray text(const QList<int>& tokens) const
    {
        QByteArrayList words;
        for (const int token : tokens)
            words.append(texts.value(token));
        return words.join('_');
    }
};

} // namespace

// Where a rewrite's reply stands in what it copies decides its drafts: a word left out, a comma put in, a capital
// changed, the first word capitalised all draft what follows in the copy, never what follows the latest place of a
// common word (which drafts a reply that does not follow a copy); and no draft runs into a stop token or across
// what parts a draft source from the prompt.
TEST(LlamaGenerationTest, DraftsFollowWhereTheCopyStands)
{
    struct Case {
        const char* name;
        QByteArray history;
        QByteArray reply;
        int wanted;
        QByteArray expected;
        bool follows = true;
    };
    const QByteArray marco = "hey_ marco_ can_ you_ send_ me_ the_ slides_ from_ the_ meeting_,_ eggs";
    const Case cases[] = {
        {"first word capitalised", "so_ the_ report_ is_ due_._ send_ the_ chart", "So", 4, " the_ report_ is_ due"},
        {"first word capitalised, not following", "so_ the_ report_ is_ due_._ send_ the_ chart", "So", 4, "", false},
        {"a comma put in", marco, "Hey_ marco_,", 4, " can_ you_ send_ me"},
        {"a comma put in, not following: the latest comma's", marco, "Hey_ marco_,", 1, " eggs", false},
        {"a word said twice once", "send_ me_ the_ the_ slides_ from_ it", "send_ me_ the_ slides", 2, " from_ it"},
        {"a filler left out, a capital changed", "thursday_._ and_,_ like_,_ we_ still_ need", "Thursday_._ We", 2,
            " still_ need"},
        {"a copy going on", "a_ b_ c_ d_ e_ f", " b_ c", 3, " d_ e_ f"},
        {"a copy going on, not following", "a_ b_ c_ d_ e_ f", " b_ c", 3, " d_ e_ f", false},
        {"up to a stop token", "a_ b_<end>_ c", " a", 4, " b"},
        {"nothing past a stop token", "a_ b_<end>_ c", " b", 4, ""},
        {"not across the source's end", " x_ y_|_ z", " y", 4, ""},
        {"the source where the prompt has nothing", " x_ y_ w_|_ z", " y", 4, " w"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        DraftWords words;
        const QList<int> history = words.ids(item.history);
        const QList<int> reply = words.ids(item.reply);
        const int stop = words.id("<end>");
        LlamaCopyDrafts drafts(
            std::vector<int>(history.cbegin(), history.cend()), [&words](int id) { return words.texts.value(id); },
            {stop}, item.follows);
        // Asked after every token, as the loop asks after each one a draft did not foresee.
        QList<int> draft;
        for (const int token : reply) {
            drafts.picked(token);
            draft = drafts.draft(item.wanted);
        }
        EXPECT_EQ(words.text(draft), item.expected);
    }
}
