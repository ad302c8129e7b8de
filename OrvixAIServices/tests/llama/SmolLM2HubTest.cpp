// The runtime on the publisher's SmolLM2-135M-Instruct, downloaded once into the test model cache: greedy
// replies token for token what the publisher's library generates, and a reply streamed in whole characters.

#include "SmolLM2TestModel.h"
#include "llama/LlamaGeneration.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>

using namespace orvix;

namespace {

std::shared_ptr<const LlamaModel> smolLm2(LlamaLoadOptions::Weights weights)
{
    static std::shared_ptr<const LlamaModel> int8, f16;
    std::shared_ptr<const LlamaModel>& model = weights == LlamaLoadOptions::Weights::int8 ? int8 : f16;
    if (!model)
        model = LlamaModel::load(test::smolLm2Folder(), {.weights = weights, .threads = 2});
    return model;
}

} // namespace

TEST(SmolLM2HubTest, GreedyRepliesAreThePublishersTokens)
{
    const QJsonArray chats = test::smolLm2Reference().value("chats").toArray();
    ASSERT_GE(chats.size(), 2);
    for (const QJsonValue& entry : chats) {
        const QJsonObject chat = entry.toObject();
        const QList<int> prompt = test::smolLm2Ids(chat.value("prompt"));
        QList<int> expected = test::smolLm2Ids(chat.value("greedy"));
        ASSERT_EQ(expected.takeLast(), 2); // the reference ends at <|im_end|>
        // Half precision holds the BF16 weights exactly: the same tokens to the end of the reply.
        LlamaModel::State state;
        const LlamaGenerationResult reply
            = llamaGenerate(*smolLm2(LlamaLoadOptions::Weights::f16), state, prompt, {.maximumTokens = 40});
        EXPECT_EQ(reply.tokens, expected) << reply.text.toStdString();
        EXPECT_EQ(reply.stop, LlamaGenerationResult::Stop::stopToken);
        EXPECT_EQ(reply.text, chat.value("text").toString());
    }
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

TEST(SmolLM2HubTest, EightBitWeightsGiveThePublishersReplyTokens)
{
    const QJsonArray chats = test::smolLm2Reference().value("chats").toArray();
    for (const QJsonValue& entry : chats) {
        const QJsonObject chat = entry.toObject();
        const QList<int> expected = test::smolLm2Ids(chat.value("greedy"));
        LlamaModel::State state;
        const LlamaGenerationResult reply = llamaGenerate(*smolLm2(LlamaLoadOptions::Weights::int8), state,
            test::smolLm2Ids(chat.value("prompt")), {.maximumTokens = 40});
        qsizetype same = 0;
        while (same < reply.tokens.size() && same < expected.size() && reply.tokens[same] == expected[same])
            ++same;
        // Every token of the reply; whether the rounded weights end it where the publisher's do is not asked.
        EXPECT_EQ(same, expected.size() - 1) << reply.text.toStdString();
    }
}
