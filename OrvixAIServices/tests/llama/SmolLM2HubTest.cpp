// The runtime on the publisher's SmolLM2-135M-Instruct, downloaded once into the test model cache: greedy
// replies token for token what the publisher's library generates, and a reply streamed in whole characters.

#include "SmolLM2TestModel.h"
#include "llama/LlamaGeneration.h"

#include <gtest/gtest.h>

#include <QJsonArray>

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
