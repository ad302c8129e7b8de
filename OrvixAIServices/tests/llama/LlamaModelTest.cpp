// The runtime on a small generated checkpoint: what a hostile or broken checkpoint is refused with, the
// prompt computed at once against token by token (the cache and the matrix products against the matrix–vector
// ones), a prefix computed once against the whole prompt, and the generation's limits and cancellation.

#include "TestSupport.h"
#include "TinyLlamaCheckpoint.h"
#include "kernels/KernelDispatch.h"
#include "llama/LlamaGeneration.h"
#include "local/SafeTensorsShards.h"
#include "providers/LocalLanguageModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

using namespace orvix;

namespace {

struct HostileLlamaCase {
    const char* name;
    std::function<void(test::TinyLlamaCheckpoint&)> change;
    const char* named; // what the error must name
};

QString llamaLoadError(const test::TinyLlamaCheckpoint& checkpoint)
{
    const test::TempDir dir;
    checkpoint.write(dir.path());
    try {
        LlamaModel::load(dir.path());
    } catch (const Error& error) {
        return error.errorDescription();
    }
    return {};
}

std::shared_ptr<const LlamaModel> tinyLlama(LlamaLoadOptions options = {}, test::TinyLlamaCheckpoint checkpoint = {})
{
    const test::TempDir dir;
    checkpoint.write(dir.path());
    return LlamaModel::load(dir.path(), options);
}

// The root mean square of ours' logits less the reference's after every one of `tokens`, against the reference's.
double llamaRelativeLogitError(const LlamaModel& ours, const LlamaModel& reference, const QList<int>& tokens)
{
    LlamaModel::State a, b;
    const QList<float> x = ours.forward(a, tokens, true);
    const QList<float> y = reference.forward(b, tokens, true);
    double error = 0, spread = 0;
    for (qsizetype i = 0; i < x.size(); ++i) {
        error += double(x[i] - y[i]) * (x[i] - y[i]);
        spread += double(y[i]) * y[i];
    }
    return std::sqrt(error / spread);
}

} // namespace

TEST(LlamaModelTest, AHostileOrBrokenCheckpointIsRefusedNamingWhatIsWrong)
{
    using C = test::TinyLlamaCheckpoint;
    const auto set = [](const char* key, QJsonValue value) {
        return [key, value](C& c) { c.config.insert(QString::fromLatin1(key), value); };
    };
    // The same change to the SmolLM3-shaped checkpoint.
    const auto smol = [](const char* key, QJsonValue value) {
        return [key, value](C& c) {
            c = C::smolLM3();
            c.config.insert(QString::fromLatin1(key), value);
        };
    };
    const HostileLlamaCase cases[] = {
        {"another architecture", set("architectures", QJsonArray{"GPT2LMHeadModel"}), "LlamaForCausalLM"},
        {"another model type", set("model_type", "mistral"), "LlamaForCausalLM"},
        {"no hidden size", [](C& c) { c.config.remove("hidden_size"); }, "hidden_size"},
        {"negative width", set("hidden_size", -48), "hidden_size"},
        {"huge width", set("hidden_size", 1e12), "hidden_size"},
        {"fractional width", set("hidden_size", 48.5), "hidden_size"},
        {"width as text", set("hidden_size", "48"), "hidden_size"},
        {"no layers", set("num_hidden_layers", 0), "num_hidden_layers"},
        {"huge vocabulary", set("vocab_size", 2e9), "vocab_size"},
        {"huge context", set("max_position_embeddings", 1e10), "max_position_embeddings"},
        {"width not split by heads", set("num_attention_heads", 5), "multiple"},
        {"heads not shared by key-value heads", set("num_key_value_heads", 3), "key and value heads"},
        {"more key-value heads than heads", set("num_key_value_heads", 8), "key and value heads"},
        {"head width that disagrees", set("head_dim", 16), "head_dim"},
        {"odd head width",
            [](C& c) {
                c.config.insert("num_attention_heads", 16);
                c.config.insert("num_key_value_heads", 16);
            },
            "even"},
        {"end token past the vocabulary", set("eos_token_id", 300), "eos_token_id"},
        {"end token list past the vocabulary", set("eos_token_id", QJsonArray{2, 5000}), "eos_token_id"},
        {"negative start token", set("bos_token_id", -1), "bos_token_id"},
        {"generation end token past the vocabulary",
            [](C& c) {
                c.generationConfig.insert("eos_token_id", QJsonArray{2, 99999});
            },
            "eos_token_id"},
        {"zero norm epsilon", set("rms_norm_eps", 0), "rms_norm_eps"},
        {"negative rotary base", set("rope_theta", -1), "rope_theta"},
        {"scaled rotary positions", set("rope_scaling", QJsonObject{{"type", "linear"}, {"factor", 2}}),
            "rope_scaling"},
        {"another activation", set("hidden_act", "gelu"), "gelu"},
        {"biases", set("attention_bias", true), "biases"},
        {"tokenizer past the vocabulary", set("vocab_size", 100), "tokenizer"},
        {"weights of another shape", set("intermediate_size", 80), "mlp.gate_proj"},
        {"untied without lm_head", set("tie_word_embeddings", false), "lm_head"},
        {"an unknown chat template", [](C& c) { c.chatTemplate = "{{ messages }}"; }, "chat template"},
        {"a template whose system line breaks out",
            [](C& c) { c.chatTemplate = C::smolChatTemplate("x' + message['content'] + '"); }, "chat template"},
        {"pretraining slices of none", set("pretraining_tp", 0), "pretraining_tp"},
        // SmolLM3's layers.
        {"SmolLM3's architecture with Llama's model type", smol("model_type", "llama"), "SmolLM3ForCausalLM"},
        {"Llama's architecture with SmolLM3's model type", set("model_type", "smollm3"), "LlamaForCausalLM"},
        {"no_rope_layers one short", smol("no_rope_layers", QJsonArray{1, 0, 1, 1}), "no_rope_layers"},
        {"no_rope_layers one long", smol("no_rope_layers", QJsonArray{1, 0, 1, 1, 0, 1}), "no_rope_layers"},
        {"no_rope_layers holding 2", smol("no_rope_layers", QJsonArray{1, 0, 2, 1, 0}), "2"},
        {"no_rope_layers holding a half", smol("no_rope_layers", QJsonArray{1, 0, 0.5, 1, 0}), "0.5"},
        {"no_rope_layers holding text", smol("no_rope_layers", QJsonArray{1, 0, "1", 1, 0}), "\"1\""},
        {"no_rope_layers holding true", smol("no_rope_layers", QJsonArray{1, 0, true, 1, 0}), "true"},
        {"no_rope_layers as one number", smol("no_rope_layers", 1), "no_rope_layers"},
        {"no rope interval of none", smol("no_rope_layer_interval", 0), "no_rope_layer_interval"},
        {"a sliding window", smol("use_sliding_window", true), "sliding window"},
        {"a sliding layer",
            smol("layer_types",
                QJsonArray{
                    "full_attention", "sliding_attention", "full_attention", "full_attention", "full_attention"}),
            "sliding_attention"},
        {"layer_types one short",
            smol("layer_types", QJsonArray{"full_attention", "full_attention", "full_attention", "full_attention"}),
            "layer_types"},
        {"SmolLM3 with a shape of weights that disagrees", smol("num_key_value_heads", 4), "self_attn.k_proj"},
    };
    for (const HostileLlamaCase& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        test::TinyLlamaCheckpoint checkpoint;
        hostile.change(checkpoint);
        const QString error = llamaLoadError(checkpoint);
        EXPECT_TRUE(error.contains(QString::fromLatin1(hostile.named))) << error.toStdString();
    }
    // The unchanged checkpoints load, so each refusal above is the change's.
    EXPECT_EQ(llamaLoadError(test::TinyLlamaCheckpoint{}), QString());
    EXPECT_EQ(llamaLoadError(C::smolLM3()), QString());
}

TEST(LlamaModelTest, TheLayersWithoutRotaryPositionsAreTheConfigurations)
{
    // The publisher's own SmolLM3-3B configuration: every fourth of its 36 layers without rotary positions.
    QFile real(qEnvironmentVariable("ORVIX_SOURCE_DIR")
        + QStringLiteral("/OrvixAIServices/tests/fixtures/llama/smollm3-3b-config.json"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const LlamaConfig config = LlamaConfig::fromConfig(real.readAll());
    QList<bool> everyFourth;
    for (int layer = 0; layer < 36; ++layer)
        everyFourth.append(layer % 4 != 3);
    EXPECT_EQ(config.rotaryLayers, everyFourth);
    EXPECT_EQ(config.attentionHeads, 16);
    EXPECT_EQ(config.keyValueHeads, 4);
    EXPECT_EQ(config.headDimension, 128);
    EXPECT_EQ(config.vocabularySize, 128256);
    EXPECT_EQ(config.ropeTheta, 5e6);
    EXPECT_TRUE(config.tiedEmbeddings);

    // Without the list, the interval decides (4 when absent too); a plain Llama's layers all take positions,
    // whatever keys it carries that its architecture does not read.
    const auto rotaryLayers = [](test::TinyLlamaCheckpoint c, std::function<void(QJsonObject&)> change) {
        change(c.config);
        return LlamaConfig::fromConfig(QJsonDocument(c.config).toJson()).rotaryLayers;
    };
    const auto smol = test::TinyLlamaCheckpoint::smolLM3();
    EXPECT_EQ(rotaryLayers(smol, [](QJsonObject&) {}), (QList<bool>{true, false, true, true, false}));
    EXPECT_EQ(rotaryLayers(smol,
                  [](QJsonObject& c) {
                      c.remove("no_rope_layers");
                      c.insert("no_rope_layer_interval", 2);
                  }),
        (QList<bool>{true, false, true, false, true}));
    EXPECT_EQ(rotaryLayers(smol,
                  [](QJsonObject& c) {
                      c.remove("no_rope_layers");
                      c.remove("no_rope_layer_interval");
                  }),
        (QList<bool>{true, true, true, false, true}));
    EXPECT_EQ(rotaryLayers({},
                  [](QJsonObject& c) {
                      c.insert("no_rope_layers", QJsonArray{0, 0, 0, 0});
                  }),
        QList<bool>(4, true));
}

TEST(LlamaModelTest, ALayerWithoutRotaryPositionsComparesItsQueriesAndKeysAsTheyAre)
{
    // One layer: without rotary positions its attention sees the earlier tokens as a set, so the last token's
    // logits hardly move when they come in another order (only the sums' order differs); with them, the same
    // weights give logits that the order changes throughout.
    const QList<int> ordered{40, 90, 130, 170, 210, 250, 60};
    const QList<int> shuffled{210, 40, 250, 130, 90, 170, 60};
    for (bool rotary : {false, true}) {
        auto checkpoint = test::TinyLlamaCheckpoint::smolLM3();
        checkpoint.layers = 1;
        checkpoint.config.insert("num_hidden_layers", 1);
        checkpoint.config.insert("no_rope_layers", QJsonArray{rotary ? 1 : 0});
        checkpoint.config.insert("layer_types", QJsonArray{"full_attention"});
        checkpoint.config.insert("rope_theta", 10000);
        const auto model = tinyLlama({.weights = LlamaLoadOptions::Weights::f16}, checkpoint);
        LlamaModel::State first, second;
        const QList<float> a = model->forward(first, ordered);
        const QList<float> b = model->forward(second, shuffled);
        double difference = 0, spread = 0;
        for (qsizetype i = 0; i < a.size(); ++i) {
            difference += double(a[i] - b[i]) * (a[i] - b[i]);
            spread += double(a[i]) * a[i];
        }
        const double relative = std::sqrt(difference / spread);
        if (rotary)
            EXPECT_GT(relative, 1e-2) << "rotary positions make the order count";
        else
            EXPECT_LT(relative, 1e-5) << "no positions: the order does not count";
    }
}

TEST(LlamaModelTest, ShardedWeightsAreReadAsTheSingleFileIs)
{
    // The same tensors in one file and in two shards give the same logits, bit for bit; a folder with both reads
    // model.safetensors, as before shards were read.
    const QList<int> tokens{1, 80, 75, 3, 120, 2, 44};
    auto sharded = test::TinyLlamaCheckpoint::smolLM3();
    auto single = sharded;
    single.shards = 1;
    const test::TempDir dir;
    sharded.write(dir.path());
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath("model.safetensors")));
    const auto fromShards = LlamaModel::load(dir.path());
    LlamaModel::State a, b, c;
    const QList<float> expected = tinyLlama({}, single)->forward(a, tokens, true);
    EXPECT_EQ(fromShards->forward(b, tokens, true), expected);
    single.write(dir.path());
    QFile::resize(QDir(dir.path()).filePath(test::TinyLlamaCheckpoint::shardName(2, 2)), 5);
    EXPECT_EQ(LlamaModel::load(dir.path())->forward(c, tokens, true), expected);
}

TEST(LlamaModelTest, AShardedIndexThatIsNotSafeOrWholeIsRefusedNamingTheFileAndWhy)
{
    using C = test::TinyLlamaCheckpoint;
    const QString first = C::shardName(1, 2), second = C::shardName(2, 2);
    // Rewrites the index's weight_map entry for one tensor (or removes it with an empty shard).
    const auto mapped = [](const char* tensor, QJsonValue shard) {
        return [tensor, shard](const QDir& folder) {
            QFile file(folder.filePath(C::indexFile));
            file.open(QIODevice::ReadOnly);
            QJsonObject index = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            QJsonObject map = index.value("weight_map").toObject();
            if (shard.isUndefined())
                map.remove(QString::fromLatin1(tensor));
            else
                map.insert(QString::fromLatin1(tensor), shard);
            index.insert("weight_map", map);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(QJsonDocument(index).toJson());
        };
    };
    const auto indexText = [](std::function<QByteArray(QByteArray)> change) {
        return [change](const QDir& folder) {
            QFile file(folder.filePath(C::indexFile));
            file.open(QIODevice::ReadOnly);
            const QByteArray text = change(file.readAll());
            file.close();
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(text);
        };
    };
    // The embedding is in the first shard, the final norm in the second.
    const char* embedding = "model.embed_tokens.weight";
    const char* norm = "model.norm.weight";
    const struct {
        const char* name;
        std::function<void(const QDir&)> change;
        QStringList named; // what the error must name: the file and the reason
    } cases[] = {
        {"a shard up the tree", mapped(embedding, "../" + first), {C::indexFile, "../" + first, "not a file name"}},
        {"a shard by an absolute path", mapped(embedding, "/tmp/" + first), {C::indexFile, "/tmp/", "not a file name"}},
        {"a shard in a folder below", mapped(embedding, "sub/" + first), {C::indexFile, "not a file name"}},
        {"a shard named ..", mapped(embedding, ".."), {C::indexFile, "not a file name"}},
        {"a shard named by a backslash path", mapped(embedding, "..\\" + first), {C::indexFile, "not a file name"}},
        {"a shard named by a number", mapped(embedding, 1), {C::indexFile, embedding}},
        {"a shard that is not there", mapped(norm, "model-00003-of-00002.safetensors"),
            {C::indexFile, "model-00003-of-00002.safetensors", "does not hold"}},
        {"a tensor in the other shard than the map says", mapped(norm, first), {C::indexFile, norm, first}},
        {"a tensor a shard holds that the map does not name", mapped(norm, QJsonValue::Undefined),
            {C::indexFile, norm, "does not name"}},
        {"a tensor named twice", indexText([&](QByteArray text) {
             return text.replace(
                 "\"weight_map\": {", "\"weight_map\": {\"model.norm.weight\": \"" + second.toUtf8() + "\", ");
         }),
            {C::indexFile, norm, "twice"}},
        {"no weight map", indexText([](QByteArray text) { return text.replace("weight_map", "weights"); }),
            {C::indexFile, "weight_map"}},
        {"an empty weight map", indexText([](QByteArray) { return QByteArray(R"({"weight_map": {}})"); }),
            {C::indexFile, "names no tensor"}},
        {"an index that is not JSON", indexText([](QByteArray text) { return text.left(40); }),
            {C::indexFile, "not a JSON object"}},
        {"a shard cut short",
            [&](const QDir& folder) {
                QFile::resize(folder.filePath(second), QFileInfo(folder.filePath(second)).size() - 8);
            },
            {second, "cut short"}},
        {"a shard missing", [&](const QDir& folder) { QFile::remove(folder.filePath(second)); },
            {C::indexFile, second, "does not hold"}},
        {"a tensor the model needs in neither",
            [&](const QDir& folder) {
                auto checkpoint = C::smolLM3();
                auto tensors = checkpoint.tensors();
                tensors.remove(QString::fromLatin1(norm));
                checkpoint.write(folder.path(), tensors);
            },
            {"lack norm.weight"}},
    };
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.name);
        const test::TempDir dir;
        C::smolLM3().write(dir.path());
        fault.change(QDir(dir.path()));
        QString error;
        try {
            LlamaModel::load(dir.path());
        } catch (const Error& caught) {
            error = caught.errorDescription();
        }
        ASSERT_FALSE(error.isEmpty()) << "loaded";
        for (const QString& part : fault.named)
            EXPECT_TRUE(error.contains(part)) << error.toStdString() << " lacks " << part.toStdString();
    }
    // The index alone gives a download the files to fetch, refusing what the load refuses of it.
    const test::TempDir dir;
    C::smolLM3().write(dir.path());
    QFile index(QDir(dir.path()).filePath(C::indexFile));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QMap<QString, QString> map = SafeTensorsShards::weightMap(index.readAll());
    EXPECT_EQ(map.value(embedding), first);
    EXPECT_EQ(map.value(norm), second);
    EXPECT_THROW(SafeTensorsShards::weightMap(R"({"weight_map": {"a": "../b.safetensors"}})"), SafeTensorsError);
}

TEST(LlamaModelTest, APromptComputedAtOnceGivesTheLogitsOfTokenByToken)
{
    // 70 tokens: more than one chunk of the prompt's products, and a cache that grows while they run.
    QList<int> tokens;
    for (int i = 0; i < 70; ++i)
        tokens.append((i * 37 + 11) % 300);
    // Tied and untied Llama, and SmolLM3's shape (layers without rotary positions in int8 and in half, four
    // query heads a key-value head, two shards), keys and values in floats and in half.
    using KeyValues = LlamaLoadOptions::KeyValues;
    for (auto [weights, keyValues] : {std::pair{LlamaLoadOptions::Weights::int8, KeyValues::f32},
             std::pair{LlamaLoadOptions::Weights::f16, KeyValues::f32},
             std::pair{LlamaLoadOptions::Weights::int8, KeyValues::f16},
             std::pair{LlamaLoadOptions::Weights::q4, KeyValues::f32}}) {
        for (const char* shape : {"tied", "untied", "SmolLM3"}) {
            test::TinyLlamaCheckpoint checkpoint = shape == std::string_view("SmolLM3")
                ? test::TinyLlamaCheckpoint::smolLM3()
                : test::TinyLlamaCheckpoint{};
            if (shape == std::string_view("untied")) {
                checkpoint.tied = false;
                checkpoint.config.insert("tie_word_embeddings", false);
            }
            const auto model = tinyLlama({.weights = weights, .keyValues = keyValues, .threads = 3}, checkpoint);
            for (kernels::InstructionSet set : kernels::availableInstructionSets()) {
                SCOPED_TRACE(testing::Message() << kernels::instructionSetName(set).toStdString()
                                                << (weights == LlamaLoadOptions::Weights::int8        ? " int8 "
                                                           : weights == LlamaLoadOptions::Weights::q4 ? " q4 "
                                                                                                      : " f16 ")
                                                << shape << (keyValues == KeyValues::f16 ? " half cache" : ""));
                const kernels::ForcedInstructionSet forced(set);
                LlamaModel::State atOnce;
                const QList<float> all = model->forward(atOnce, tokens, true);
                LlamaModel::State stepwise;
                QList<float> each;
                for (int token : tokens)
                    each.append(model->forward(stepwise, {token}));
                ASSERT_EQ(all.size(), each.size());
                EXPECT_EQ(atOnce.length(), 70);
                for (qsizetype i = 0; i < all.size(); ++i)
                    ASSERT_EQ(all[i], each[i]) << "at token " << i / 300 << ", logit " << i % 300;
                // The last logits alone are the last row of all of them.
                LlamaModel::State last;
                EXPECT_EQ(model->forward(last, tokens), all.mid(all.size() - 300));
            }
        }
    }
}

TEST(LlamaModelTest, AMatrixThatTheFirstTokensActivationsMakeInt8ErrOutOfIsKeptInHalf)
{
    // As trained checkpoints do, the first layer gives the chat's first token (<|im_start|>) an activation of
    // thousands in one MLP neuron, whose down-projection column is large in two dimensions and tiny in the
    // others: int8 rounds those tiny weights with steps set by their rows' other weights, and the activation
    // multiplies the error over everything else the token's state holds, which every later position attends to.
    test::TinyLlamaCheckpoint planted;
    QMap<QString, test::WhisperTestCheckpoint::Tensor> tensors = planted.tensors();
    const int hidden = planted.hidden, intermediate = planted.intermediate, sink = 1, neuron = 7;
    const std::vector<float>& embedding = tensors["model.embed_tokens.weight"].values;
    std::vector<float> direction(embedding.begin() + sink * hidden, embedding.begin() + (sink + 1) * hidden);
    double length = 0;
    for (float v : direction)
        length += double(v) * v;
    for (const char* name : {"model.layers.0.mlp.gate_proj.weight", "model.layers.0.mlp.up_proj.weight"})
        for (int c = 0; c < hidden; ++c)
            tensors[name].values[size_t(neuron * hidden + c)] = float(10 * direction[size_t(c)] / std::sqrt(length));
    std::vector<float>& down = tensors["model.layers.0.mlp.down_proj.weight"].values;
    for (int r = 0; r < hidden; ++r)
        down[size_t(r * intermediate + neuron)] = r < 2 ? 1.0f : 1e-4f * float(r % 7 - 3);
    // The later norms all but drop those two dimensions, so what the state holds besides them reaches the logits.
    QStringList laterNorms{"model.norm.weight"};
    for (int layer = 1; layer < planted.layers; ++layer)
        laterNorms << QStringLiteral("model.layers.%1.input_layernorm.weight").arg(layer)
                   << QStringLiteral("model.layers.%1.post_attention_layernorm.weight").arg(layer);
    for (const QString& name : laterNorms)
        for (int r = 0; r < 2; ++r)
            tensors[name].values[size_t(r)] = 1e-3f;
    const test::TempDir dir;
    planted.write(dir.path(), tensors);
    const auto int8 = LlamaModel::load(dir.path(), {.weights = LlamaLoadOptions::Weights::int8});
    const auto half = LlamaModel::load(dir.path(), {.weights = LlamaLoadOptions::Weights::f16});
    // 4 bits err past the bar, and so do 8: half as well, with the residual counted once.
    const auto q4 = LlamaModel::load(dir.path(), {.weights = LlamaLoadOptions::Weights::q4});
    EXPECT_EQ(int8->sinkHalfMatrices(), QStringList{"model.layers.0.mlp.down_proj.weight"});
    EXPECT_EQ(q4->sinkHalfMatrices(), int8->sinkHalfMatrices());
    EXPECT_EQ(half->sinkHalfMatrices(), QStringList()) << "nothing to choose in half precision";
    EXPECT_EQ(tinyLlama()->sinkHalfMatrices(), QStringList()) << "no activation of that size, nothing in half";

    // The token's logits stay as close to half precision's as the checkpoint's without the activation (with that
    // matrix in int8: 0.27 of the logits' root mean square, against 0.015).
    const auto relativeError = [&](const LlamaModel& ours, const LlamaModel& reference) {
        return llamaRelativeLogitError(ours, reference, {sink});
    };
    const double usual = relativeError(*tinyLlama(), *tinyLlama({.weights = LlamaLoadOptions::Weights::f16}));
    EXPECT_LT(relativeError(*int8, *half), 2 * usual) << "root mean square error against the logits' own";
    const double usualQ4 = relativeError(*tinyLlama({.weights = LlamaLoadOptions::Weights::q4}),
        *tinyLlama({.weights = LlamaLoadOptions::Weights::f16}));
    EXPECT_LT(relativeError(*q4, *half), 2 * usualQ4) << "root mean square error against the logits' own";
}

TEST(LlamaModelTest, Int8RoundingInTheLastTwoLayersNeverReachesTheLogits)
{
    // One input dimension that the norm before the MLP all but drops, and a weight on it some two hundred times the
    // others in every row of the gate and up projections: int8 steps each row by that weight, which leaves the
    // others a few levels, while the product hardly feels it (at a hundred times, the second layer's error was 5.0
    // times the usual with x in floats and 4.3 times with the MLP's x in 8-bit integers: too near the bar to tell).
    // Planted in an early layer, int8 shows that error in the logits; in either of the last two, whose errors reach the
    // logits with at most one layer after them, the load sees their groups' rounding err past its bar, keeps those
    // matrices in half, and the logits stay as close to half precision's as the plain checkpoint's.
    const test::TinyLlamaCheckpoint checkpoint;
    const auto relativeError = [](const LlamaModel& ours, const LlamaModel& reference) {
        return llamaRelativeLogitError(ours, reference, {1, 80, 75, 3, 120, 2, 44});
    };
    const double usual = relativeError(*tinyLlama(), *tinyLlama({.weights = LlamaLoadOptions::Weights::f16}));
    for (int layer = 0; layer < checkpoint.layers; ++layer) {
        QMap<QString, test::WhisperTestCheckpoint::Tensor> tensors = checkpoint.tensors();
        const QString p = QStringLiteral("model.layers.%1.").arg(layer);
        tensors[p + "post_attention_layernorm.weight"].values[0] = 1e-2f;
        for (const QString& name : {p + "mlp.gate_proj.weight", p + "mlp.up_proj.weight"})
            for (int r = 0; r < checkpoint.intermediate; ++r)
                tensors[name].values[size_t(r * checkpoint.hidden)] = 30.0f;
        const test::TempDir dir;
        checkpoint.write(dir.path(), tensors);
        const double error = relativeError(
            *LlamaModel::load(dir.path()), *LlamaModel::load(dir.path(), {.weights = LlamaLoadOptions::Weights::f16}));
        if (layer >= checkpoint.layers - 2)
            EXPECT_LT(error, 2 * usual) << "planted in layer " << layer << ", kept in half";
        else
            EXPECT_GT(error, 5 * usual) << "planted in layer " << layer << ", int8 shows it";
    }
}

TEST(LlamaModelTest, TheCataloguesWeightBytesAreTheLoadedWeights)
{
    // What Settings and the memory check count for a shape is what loading holds, tied and untied.
    for (bool tied : {true, false}) {
        test::TinyLlamaCheckpoint checkpoint;
        checkpoint.tied = tied;
        checkpoint.config.insert("tie_word_embeddings", tied);
        const LocalLanguageModelShape shape{checkpoint.hidden, checkpoint.intermediate, checkpoint.layers,
            checkpoint.heads, checkpoint.keyValueHeads, checkpoint.vocabulary, tied};
        EXPECT_EQ(tinyLlama({}, checkpoint)->weightBytes().held, shape.weightBytes()) << (tied ? "tied" : "untied");
    }
}

TEST(LlamaModelTest, TheWeightsBuffersTakeNoRoomPastTheirBytes)
{
    // Room past a list's size lay on pages the allocator had reused, resident though never written.
    for (const auto weights :
        {LlamaLoadOptions::Weights::int8, LlamaLoadOptions::Weights::f16, LlamaLoadOptions::Weights::q4}) {
        for (bool tied : {true, false}) {
            test::TinyLlamaCheckpoint checkpoint;
            checkpoint.tied = tied;
            checkpoint.config.insert("tie_word_embeddings", tied);
            const LlamaModel::WeightBytes bytes = tinyLlama({.weights = weights}, checkpoint)->weightBytes();
            EXPECT_EQ(bytes.allocated, bytes.held) << "weights " << int(weights) << (tied ? ", tied" : ", untied");
        }
    }
}

TEST(LlamaModelTest, TheCacheHoldsAtMostABlockMoreThanItsPositions)
{
    // A long prompt and a reply token by token after it: the cache grows with them, never by a share of what it
    // holds (a cache grown by half again held 972 positions for these 700).
    test::TinyLlamaCheckpoint checkpoint;
    checkpoint.config.insert("max_position_embeddings", 2048);
    const auto model = tinyLlama({}, checkpoint);
    const qint64 block = model->keyValueBytes(256);
    QList<int> prompt;
    for (int i = 0; i < 600; ++i)
        prompt.append(3 + (i * 37) % 256);
    LlamaModel::State state;
    model->forward(state, prompt);
    EXPECT_EQ(state.cacheBytes(), 3 * block);
    for (int i = 0; i < 100; ++i)
        model->forward(state, {3 + i});
    EXPECT_EQ(state.length(), 700);
    EXPECT_EQ(state.cacheBytes(), 3 * block);
    model->forward(state, QList<int>(68, 5));
    EXPECT_EQ(state.cacheBytes(), 3 * block) << "768 positions fill three blocks";
    model->forward(state, {5});
    EXPECT_EQ(state.cacheBytes(), 4 * block);
    const LlamaModel::State copy = state;
    EXPECT_EQ(copy.cacheBytes(), state.cacheBytes());
}

TEST(LlamaModelTest, KeysAndValuesAreKeptInHalfUnlessFloatsAreAskedForAndKeepTheLogits)
{
    // Over two blocks of positions, so that a position's place in a later block and in a key-value head other than
    // the first is read back where it was put; SmolLM3's shape has four query heads a key-value head. The default
    // keeps two bytes an element: a key and a value of every key-value head's width, every layer, a position.
    QList<int> tokens;
    for (int i = 0; i < 300; ++i)
        tokens.append((i * 37 + 11) % 300);
    for (const bool smolLM3 : {false, true}) {
        SCOPED_TRACE(smolLM3 ? "SmolLM3" : "Llama");
        test::TinyLlamaCheckpoint checkpoint
            = smolLM3 ? test::TinyLlamaCheckpoint::smolLM3() : test::TinyLlamaCheckpoint{};
        checkpoint.config.insert("max_position_embeddings", 2048);
        const auto floats = tinyLlama(
            {.weights = LlamaLoadOptions::Weights::f16, .keyValues = LlamaLoadOptions::KeyValues::f32, .threads = 2},
            checkpoint);
        const auto halves = tinyLlama({.weights = LlamaLoadOptions::Weights::f16, .threads = 2}, checkpoint);
        const qint64 headWidth = checkpoint.hidden / checkpoint.heads;
        EXPECT_EQ(halves->keyValueBytes(300), 300 * checkpoint.layers * 2 * checkpoint.keyValueHeads * headWidth * 2);
        EXPECT_EQ(2 * halves->keyValueBytes(300), floats->keyValueBytes(300));
        LlamaModel::State state;
        halves->forward(state, tokens);
        EXPECT_EQ(state.cacheBytes(), halves->keyValueBytes(512));
        // Each key and value rounded to 11 significant bits: the logits move by about that share of theirs
        // (1.1e-3 and 1.5e-3 of their root mean square here). A position or head read from the wrong place moves
        // them by their own size.
        const double error = llamaRelativeLogitError(*halves, *floats, tokens);
        EXPECT_GT(error, 0) << "the keys and values are not rounded";
        EXPECT_LT(error, 5e-3);
    }
}

TEST(LlamaModelTest, FourBitWeightsTakeUnderTwoThirdsOfInt8sBytesAndReadEachWeightWhereItIs)
{
    // Every weight made a level in [-8, 7] of a half scale, each group of 32 holding −8 and 7 times it (so its least
    // weight is the minimum and a fifteenth of its range the scale): 4 bits then hold every weight of the layers
    // they take (all but the last two) exactly, and the logits differ from half precision's only by x's rounding to
    // 8-bit integers and int8's rounding of the embedding and the logits' matrix (untied, so that both are read). A
    // nibble, a scale, a minimum or a panel's row read from the wrong place moves them by their own size (1.1 of their
    // root mean square, against 0.017 for int8).
    // Widths that fill whole groups and panels, so that padding does not blur what each form holds a weight.
    test::TinyLlamaCheckpoint checkpoint;
    checkpoint.hidden = 64;
    checkpoint.intermediate = 96;
    checkpoint.tied = false;
    checkpoint.config = checkpoint.defaultConfig();
    QMap<QString, test::WhisperTestCheckpoint::Tensor> tensors = checkpoint.tensors();
    for (auto tensor = tensors.begin(); tensor != tensors.end(); ++tensor) {
        if (tensor->shape.size() != 2)
            continue;
        const int cols = int(tensor->shape[1]);
        std::vector<float>& values = tensor->values;
        for (std::size_t start = 0; start < values.size(); start += std::size_t(cols))
            for (int group = 0; group < cols; group += 32) {
                const int end = std::min(cols, group + 32);
                float largest = 0;
                for (int c = group; c < end; ++c)
                    largest = std::max(largest, std::fabs(values[start + std::size_t(c)]));
                const float scale = kernels::fromHalf(kernels::toHalf(largest / 8));
                for (int c = group; c < end; ++c) {
                    float& w = values[start + std::size_t(c)];
                    w = c == group       ? -8 * scale
                        : c == group + 1 ? 7 * scale
                                         : scale * std::clamp(std::nearbyint(w / scale), -8.0f, 7.0f);
                }
            }
    }
    const test::TempDir dir;
    checkpoint.write(dir.path(), tensors);
    const auto q4 = LlamaModel::load(dir.path(), {.weights = LlamaLoadOptions::Weights::q4, .threads = 2});
    const auto int8 = LlamaModel::load(dir.path(), {.weights = LlamaLoadOptions::Weights::int8, .threads = 2});
    const auto half = LlamaModel::load(dir.path(), {.weights = LlamaLoadOptions::Weights::f16, .threads = 2});
    QList<int> tokens;
    for (int i = 0; i < 40; ++i)
        tokens.append((i * 37 + 11) % 300);
    // int8 rounds x the same way (in groups of 64, its attention's in floats) and these weights besides.
    EXPECT_LT(llamaRelativeLogitError(*q4, *half, tokens), 2 * llamaRelativeLogitError(*int8, *half, tokens));
    // Per 32 weights, 16 bytes and a half scale and minimum against int8's 32 bytes and its scales: the first two
    // layers' MLP (3 × 96 × 64 each) alone save more than 12 bytes in 32 of what int8 takes.
    const qint64 converted = 2 * 3 * qint64(checkpoint.intermediate) * checkpoint.hidden;
    EXPECT_LT(q4->weightBytes().held, int8->weightBytes().held - converted * 12 / 32)
        << q4->weightBytes().held << " against int8's " << int8->weightBytes().held;
}

TEST(LlamaModelTest, AReplyAfterAPrefixComputedOnceIsTheReplyToTheWholePrompt)
{
    const auto model = tinyLlama();
    const LlamaTokenizer& tokenizer = model->tokenizer();
    const QList<LlamaChatTurn> turns{{"system", "Answer briefly."}, {"user", "the tea then"}};
    const QList<int> whole = tokenizer.encodeChat(turns, true);
    const LlamaGenerationOptions options{.maximumTokens = 12};
    LlamaModel::State fresh;
    const LlamaGenerationResult expected = llamaGenerate(*model, fresh, whole, options);
    ASSERT_EQ(expected.tokens.size(), 12);

    // The instructions once, then two conversations continuing from a copy of them.
    LlamaSession instructed(model, "Answer briefly.");
    const int prefix = instructed.computedLength();
    EXPECT_EQ(prefix, tokenizer.encodeTurn(turns[0]).size());
    for (int copy = 0; copy < 2; ++copy) {
        LlamaSession session = instructed;
        const LlamaGenerationResult reply = session.respond("the tea then", options);
        EXPECT_EQ(reply.tokens, expected.tokens);
        EXPECT_EQ(reply.stop, LlamaGenerationResult::Stop::tokenLimit);
    }
    EXPECT_EQ(instructed.computedLength(), prefix);

    // A second turn continues the cache: the same as the whole conversation rendered afresh.
    LlamaSession session = instructed;
    const LlamaGenerationResult first = session.respond("the tea then", options);
    const LlamaGenerationResult second = session.respond("he", options);
    QList<int> conversation = whole + first.tokens;
    conversation.append(tokenizer.imEnd());
    conversation.append(tokenizer.encode("\n"));
    conversation.append(tokenizer.encodeTurn({"user", "he"}));
    conversation.append(tokenizer.generationPrompt());
    LlamaModel::State all;
    EXPECT_EQ(llamaGenerate(*model, all, conversation, options).tokens, second.tokens);
    ASSERT_EQ(session.transcript().size(), 5);
    EXPECT_EQ(session.transcript()[4].role, "assistant");
}

TEST(LlamaModelTest, ACancelledStreamStopsAtTheNextStepAndTheTextArrivesWhole)
{
    const auto model = tinyLlama();
    const QList<int> prompt = model->tokenizer().encodeChat({{"user", "the"}}, true);
    QString streamed;
    int deltas = 0;
    bool cancelled = false;
    LlamaGenerationOptions options{.maximumTokens = 40};
    options.onText = [&](const QString& delta) {
        streamed += delta;
        ++deltas;
    };
    options.isCancelled = [&] {
        cancelled = cancelled || deltas >= 1;
        return cancelled;
    };
    LlamaModel::State state;
    const LlamaGenerationResult result = llamaGenerate(*model, state, prompt, options);
    EXPECT_EQ(result.stop, LlamaGenerationResult::Stop::cancelled);
    // Stopped right after the step whose text arrived first, with nothing computed past it.
    EXPECT_LE(result.tokens.size(), 4);
    EXPECT_EQ(state.length(), prompt.size() + result.tokens.size() - 1);
    EXPECT_EQ(streamed, result.text);
}

TEST(LlamaModelTest, SamplingIsTheSameForTheSameSeedAndGreedyAtTemperatureZero)
{
    const auto model = tinyLlama();
    const QList<int> prompt = model->tokenizer().encodeChat({{"user", "then the"}}, true);
    const auto run = [&](double temperature, double topP, quint64 seed) {
        LlamaModel::State state;
        return llamaGenerate(
            *model, state, prompt, {.maximumTokens = 16, .temperature = temperature, .topP = topP, .seed = seed})
            .tokens;
    };
    const QList<int> greedy = run(0, 1, 1);
    EXPECT_EQ(run(0, 0.5, 7), greedy);
    EXPECT_EQ(run(1.0, 0.9, 42), run(1.0, 0.9, 42));
    EXPECT_NE(run(1.5, 1.0, 1), run(1.5, 1.0, 2));
    // A nucleus so small that only the likeliest token is left is greedy decoding, whatever the seed.
    EXPECT_EQ(run(1.0, 1e-9, 3), greedy);
    // A limit of tokens is kept.
    EXPECT_EQ(run(1.0, 1.0, 5).size(), 16);
}

TEST(LlamaModelTest, APromptPastTheContextOrOutsideTheVocabularyIsRefused)
{
    const auto model = tinyLlama();
    LlamaModel::State state;
    EXPECT_THROW(model->forward(state, {5, 300}), LlamaModelError);
    EXPECT_THROW(model->forward(state, {-1}), LlamaModelError);
    EXPECT_EQ(state.length(), 0);
    EXPECT_THROW(model->forward(state, QList<int>(257, 5)), LlamaModelError);
    // Generation that reaches the end of the context stops there, with every position used.
    const LlamaGenerationResult result = llamaGenerate(*model, state, QList<int>(250, 5), {.maximumTokens = 100});
    EXPECT_EQ(result.stop, LlamaGenerationResult::Stop::contextFull);
    EXPECT_EQ(state.length(), 256);
    EXPECT_EQ(result.tokens.size(), 7);
}

TEST(LlamaModelTest, AWeightThatIsNotAFiniteNumberIsRefusedNamingItsTensor)
{
    // One damaged weight wherever it lies and whatever form its matrix takes: int8 would read it as 0 and load, a
    // matrix preferring half would fall back to int8 and load, half would keep it and spread it through every sum.
    using Weights = LlamaLoadOptions::Weights;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* tensor;
        float value;
        Weights weights = Weights::int8;
        bool tied = true;
    };
    const Case cases[] = {
        {"model.layers.0.self_attn.q_proj.weight", nan}, // int8
        {"model.embed_tokens.weight", infinity}, // int8, tied to the logits
        {"model.embed_tokens.weight", -infinity, Weights::f16},
        {"model.layers.3.mlp.down_proj.weight", nan}, // the last layer: half where half holds it
        {"model.layers.2.self_attn.k_proj.weight", -infinity}, {"model.layers.1.input_layernorm.weight", nan},
        {"model.norm.weight", infinity}, {"model.layers.0.self_attn.v_proj.weight", nan, Weights::f16},
        {"lm_head.weight", nan, Weights::int8, false},
        {"model.layers.0.mlp.gate_proj.weight", infinity, Weights::q4}, // 4 bits
        {"model.layers.1.mlp.down_proj.weight", nan, Weights::q4}, // 4 bits measured by the first token's probe
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.tensor)
            + (item.weights == Weights::f16       ? ", f16"
                    : item.weights == Weights::q4 ? ", q4"
                                                  : ", int8"));
        test::TinyLlamaCheckpoint checkpoint;
        checkpoint.tied = item.tied;
        checkpoint.config.insert("tie_word_embeddings", item.tied);
        QMap<QString, test::WhisperTestCheckpoint::Tensor> tensors = checkpoint.tensors();
        ASSERT_TRUE(tensors.contains(item.tensor));
        std::vector<float>& values = tensors[item.tensor].values;
        values[values.size() * 2 / 3] = item.value;
        const test::TempDir dir;
        checkpoint.write(dir.path(), tensors);
        QString error;
        try {
            LlamaModel::load(dir.path(), {.weights = item.weights});
        } catch (const LlamaModelError& caught) {
            error = caught.errorDescription();
        }
        EXPECT_TRUE(error.contains(item.tensor) && error.contains("not a finite number")) << error.toStdString();
    }
}
