// The runtime on the publisher's SmolLM2-135M-Instruct, downloaded once into the test model cache, against the
// reference its library computed in float32 (tests/fixtures/llama/smollm2-135m-instruct-reference.json): greedy
// replies token for token, the highest logits, the 8-bit weights' argmax over the reference's sequence; and a
// reply streamed in whole characters.

#include "SmolLM2TestModel.h"
#include "llama/LlamaGeneration.h"
#include "llama/LlamaReferenceCheck.h"

#include <gtest/gtest.h>

#include <QDebug>

#include <algorithm>
#include <map>
#include <utility>

using namespace orvix;
using orvix::test::LlamaReference;

namespace {

// The weights in `weights`, the keys and values as the runtime keeps them by default (in half) or in floats.
std::shared_ptr<const LlamaModel> smolLm2(
    LlamaLoadOptions::Weights weights, LlamaLoadOptions::KeyValues keyValues = LlamaLoadOptions{}.keyValues)
{
    static std::map<std::pair<LlamaLoadOptions::Weights, LlamaLoadOptions::KeyValues>,
        std::shared_ptr<const LlamaModel>>
        loaded;
    std::shared_ptr<const LlamaModel>& model = loaded[{weights, keyValues}];
    if (!model)
        model = LlamaModel::load(test::smolLm2Folder(), {.weights = weights, .keyValues = keyValues, .threads = 2});
    return model;
}

// Float32 sums in another order over the same weights: the logits (tens) came within 1e-4 of the reference's, its
// rounding to four places; a fault in the forward pass moves them by tenths.
constexpr double halfPrecisionLogitTolerance = 0.002;

} // namespace

TEST(SmolLM2HubTest, GreedyRepliesInHalfPrecisionAreThePublishersTokens)
{
    // Half precision holds the BF16 weights exactly, so only the order of float sums differs from the reference:
    // the same tokens for the whole reply (32 tokens, or up to the end of the turn), with the keys and values in
    // floats and as the runtime keeps them, in half.
    const LlamaReference reference = test::smolLM2Reference(QStringLiteral("HuggingFaceTB/SmolLM2-135M-Instruct"));
    ASSERT_EQ(reference.prompts.size(), 5);
    for (const auto keyValues : {LlamaLoadOptions::KeyValues::f32, LlamaLoadOptions::KeyValues::f16})
        for (const test::LlamaReferencePrompt& prompt : reference.prompts) {
            SCOPED_TRACE(
                prompt.name.toStdString() + (keyValues == LlamaLoadOptions::KeyValues::f16 ? ", half cache" : ""));
            const auto model = smolLm2(LlamaLoadOptions::Weights::f16, keyValues);
            const LlamaGenerationResult reply = test::llamaGreedyReply(*model, prompt);
            EXPECT_EQ(reply.tokens, test::llamaReferenceReply(prompt)) << reply.text.toStdString();
            EXPECT_EQ(reply.stop,
                prompt.endedAtEnd ? LlamaGenerationResult::Stop::stopToken : LlamaGenerationResult::Stop::tokenLimit);
            // The reference's text shows a character the limit cut as U+FFFD; the reply leaves it out.
            QString expectedText = QString(prompt.generatedText).remove(QStringLiteral("<|im_end|>"));
            while (expectedText.endsWith(QChar::ReplacementCharacter))
                expectedText.chop(1);
            EXPECT_EQ(reply.text, expectedText);
        }
}

TEST(SmolLM2HubTest, HalfPrecisionLogitsAreThePublishersBeforeTheFirstReplyTokens)
{
    // The highest logits themselves, not only their order: a fault that shifts or scales every logit (a norm, the
    // rotary angles, the attention's scale) keeps many argmaxes but not these values. With the keys and values in
    // floats, so that only the order of sums differs: in half they moved by up to 0.009.
    const LlamaReference reference = test::smolLM2Reference(QStringLiteral("HuggingFaceTB/SmolLM2-135M-Instruct"));
    const auto model = smolLm2(LlamaLoadOptions::Weights::f16, LlamaLoadOptions::KeyValues::f32);
    const qsizetype vocabulary = model->config().vocabularySize;
    for (const test::LlamaReferencePrompt& prompt : reference.prompts) {
        SCOPED_TRACE(prompt.name.toStdString());
        // The prompt and the reply's tokens up to the last step read: the positions after them change none of these.
        LlamaModel::State state;
        const QList<float> logits = model->forward(
            state, prompt.sequence().mid(0, prompt.promptTokens.size() + prompt.firstSteps.size() - 1), true);
        for (int step = 0; step < prompt.firstSteps.size(); ++step) {
            const float* row = logits.constData() + (prompt.promptTokens.size() - 1 + step) * vocabulary;
            const test::LlamaReferenceStep& top = prompt.firstSteps[step];
            for (int i = 0; i < top.tokens.size(); ++i)
                EXPECT_NEAR(row[top.tokens[i]], top.logits[i], halfPrecisionLogitTolerance)
                    << "step " << step << ", token " << top.tokens[i];
        }
    }
}

TEST(SmolLM2HubTest, EightBitWeightsAgreeWithThePublishersArgmaxOverItsOwnSequence)
{
    // Teacher-forced over every position of the reference's prompts and replies: rounding each weight to 8 bits
    // may flip the argmax only where the reference's lead is small. One scale per row instead of per 64 columns
    // agreed at 95.6 %, its flips at leads of up to 0.25 against 0.12; fewer positions would not tell them apart.
    // The keys and values in half, as the runtime keeps them.
    const LlamaReference reference = test::smolLM2Reference(QStringLiteral("HuggingFaceTB/SmolLM2-135M-Instruct"));
    const auto model = smolLm2(LlamaLoadOptions::Weights::int8);
    test::LlamaTopOneAgreement total;
    for (const test::LlamaReferencePrompt& prompt : reference.prompts)
        total.add(test::llamaTeacherForcedAgreement(*model, prompt));
    EXPECT_GE(total.positions, 300);
    EXPECT_GE(total.fraction(), 0.98) << total.agreeing << " of " << total.positions << "; the reference's leads "
                                      << "where ours differs: "
                                      << QDebug::toString(total.referenceMargins).toStdString();
}

TEST(SmolLM2HubTest, AReplyInAnotherScriptIsStreamedInWholeCharacters)
{
    // The greedy reply to this is Japanese, most of its characters split over two or three tokens, and the limit
    // stops it inside one.
    const auto model = smolLm2(LlamaLoadOptions::Weights::int8);
    const QList<int> prompt = model->tokenizer().encodeChat({{"user", "Say hello in Japanese."}}, true);
    QStringList deltas;
    LlamaGenerationOptions options{.maximumTokens = 24};
    options.onText = [&](const QString& delta) { deltas.append(delta); };
    LlamaModel::State state;
    const LlamaGenerationResult reply = llamaGenerate(*model, state, prompt, options);
    EXPECT_EQ(deltas.join(QString()), reply.text);
    EXPECT_FALSE(reply.text.contains(QChar::ReplacementCharacter)) << reply.text.toStdString();
    for (const QString& delta : deltas)
        EXPECT_FALSE(delta.isEmpty() || delta.contains(QChar::ReplacementCharacter)) << delta.toStdString();
    // Tokens that ended inside a character gave no text of their own.
    EXPECT_LT(deltas.size(), reply.tokens.size());
    EXPECT_GE(std::count_if(reply.text.cbegin(), reply.text.cend(), [](QChar c) { return c.unicode() >= 0x3000; }), 5);
}
