#pragma once

// A LlamaForCausalLM checkpoint small enough to make in a test: a few layers of fixed-seed random BF16 weights,
// a byte-level tokenizer (ids 0–2 <|endoftext|>, <|im_start|>, <|im_end|>; 3–258 the bytes; then three merges)
// and the ChatML template. Its widths leave tails for the vector kernels (the MLP's 75 columns), and its
// vocabulary is wider than the tokenizer, as real ones are. `smolLM3()` gives one of SmolLM3's shape: some
// layers without rotary positions, four query heads a key-value head, its rotary base, the embedding tied to the
// logits, and the weights written as two shards with their index.

#include "WhisperTestCheckpoint.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <random>

namespace orvix::test {

struct TinyLlamaCheckpoint {
    int hidden = 48;
    int intermediate = 75;
    int layers = 4; // int8 loads keep the last two in half: two are left for int8's paths
    int heads = 4;
    int keyValueHeads = 2;
    int vocabulary = 300;
    bool tied = true;
    QJsonObject config = defaultConfig();
    QJsonObject generationConfig{{"bos_token_id", 1}, {"eos_token_id", 2}};
    QString chatTemplate = smolChatTemplate(QStringLiteral("You are a small test model"));
    // Files the weights are written as: model.safetensors, or with more, model-0000k-of-0000n.safetensors and
    // model.safetensors.index.json naming each tensor's.
    int shards = 1;

    static constexpr auto indexFile = "model.safetensors.index.json";

    // Five layers, the second and the last without rotary positions (layers 0 to 2 stay in int8).
    static TinyLlamaCheckpoint smolLM3()
    {
        TinyLlamaCheckpoint c;
        c.layers = 5;
        c.heads = 8;
        c.keyValueHeads = 2;
        c.shards = 2;
        c.config = c.defaultConfig();
        c.config.insert("architectures", QJsonArray{"SmolLM3ForCausalLM"});
        c.config.insert("model_type", "smollm3");
        c.config.insert("rope_theta", 5000000.0);
        c.config.insert("no_rope_layers", QJsonArray{1, 0, 1, 1, 0});
        c.config.insert("no_rope_layer_interval", 4);
        c.config.insert("layer_types",
            QJsonArray{"full_attention", "full_attention", "full_attention", "full_attention", "full_attention"});
        c.config.insert("use_sliding_window", false);
        c.config.insert("sliding_window", QJsonValue::Null);
        c.config.insert("max_window_layers", 28);
        c.config.insert("pretraining_tp", 2);
        return c;
    }

    static QString shardName(int shard, int count)
    {
        return QStringLiteral("model-%1-of-%2.safetensors")
            .arg(shard, 5, 10, QChar(u'0'))
            .arg(count, 5, 10, QChar(u'0'));
    }

    QJsonObject defaultConfig() const
    {
        return QJsonObject{{"architectures", QJsonArray{"LlamaForCausalLM"}}, {"model_type", "llama"},
            {"hidden_act", "silu"}, {"hidden_size", hidden}, {"intermediate_size", intermediate},
            {"num_hidden_layers", layers}, {"num_attention_heads", heads}, {"num_key_value_heads", keyValueHeads},
            {"vocab_size", vocabulary}, {"max_position_embeddings", 256}, {"rms_norm_eps", 1e-5},
            {"rope_theta", 100000}, {"rope_scaling", QJsonValue::Null}, {"tie_word_embeddings", tied},
            {"bos_token_id", 1}, {"eos_token_id", 2}, {"pad_token_id", 2}, {"attention_bias", false},
            {"mlp_bias", false}};
    }

    static QString smolChatTemplate(const QString& systemLine)
    {
        return QStringLiteral("{% for message in messages %}{% if loop.first and messages[0]['role'] != 'system' "
                              "%}{{ '<|im_start|>system\n")
            + systemLine
            + QStringLiteral("<|im_end|>\n' }}{% endif %}{{'<|im_start|>' + message['role'] + '\n' + "
                             "message['content'] + '<|im_end|>' + '\n'}}{% endfor %}{% if add_generation_prompt "
                             "%}{{ '<|im_start|>assistant\n' }}{% endif %}");
    }

    // The character that stands for each byte in byte-level BPE.
    static QString byteCharacter(int b)
    {
        int next = 256;
        for (int i = 0; i < b; ++i) {
            if (!((i >= 33 && i <= 126) || (i >= 161 && i <= 172) || (i >= 174 && i <= 255)))
                ++next;
        }
        const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        return QString(QChar(char16_t(printable ? b : next)));
    }

    QByteArray tokenizerJson() const
    {
        QJsonObject vocab;
        for (int b = 0; b < 256; ++b)
            vocab.insert(byteCharacter(b), 3 + b);
        const QString space = byteCharacter(' ');
        vocab.insert(space + "t", 259);
        vocab.insert("he", 260);
        vocab.insert(space + "the", 261);
        const QJsonArray merges{space + " t", "h e", space + "t he"};
        QJsonArray added;
        const QStringList names{"<|endoftext|>", "<|im_start|>", "<|im_end|>"};
        for (int id = 0; id < names.size(); ++id)
            added.append(QJsonObject{{"id", id}, {"content", names[id]}, {"special", true}});
        const QJsonObject byteLevel{{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}};
        return QJsonDocument(
            QJsonObject{{"added_tokens", added}, {"normalizer", QJsonValue::Null},
                {"pre_tokenizer",
                    QJsonObject{{"type", "Sequence"},
                        {"pretokenizers",
                            QJsonArray{QJsonObject{{"type", "Digits"}, {"individual_digits", true}}, byteLevel}}}},
                {"model", QJsonObject{{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}}}})
            .toJson(QJsonDocument::Compact);
    }

    QMap<QString, WhisperTestCheckpoint::Tensor> tensors() const
    {
        std::mt19937 generator(112);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        QMap<QString, WhisperTestCheckpoint::Tensor> result;
        const auto add = [&](const QString& name, QList<qint64> shape, float scale, float offset = 0) {
            WhisperTestCheckpoint::Tensor tensor{shape, {}};
            qint64 count = 1;
            for (qint64 d : shape)
                count *= d;
            for (qint64 i = 0; i < count; ++i)
                tensor.values.push_back(offset + scale * normal(generator));
            result.insert(name, tensor);
        };
        const int head = hidden / heads;
        const float spread = 1.0f / std::sqrt(float(hidden));
        add("model.embed_tokens.weight", {vocabulary, hidden}, 1.0f);
        for (int i = 0; i < layers; ++i) {
            const QString p = QStringLiteral("model.layers.%1.").arg(i);
            add(p + "input_layernorm.weight", {hidden}, 0.1f, 1.0f);
            add(p + "post_attention_layernorm.weight", {hidden}, 0.1f, 1.0f);
            add(p + "self_attn.q_proj.weight", {hidden, hidden}, 2 * spread);
            add(p + "self_attn.k_proj.weight", {keyValueHeads * head, hidden}, 2 * spread);
            add(p + "self_attn.v_proj.weight", {keyValueHeads * head, hidden}, spread);
            add(p + "self_attn.o_proj.weight", {hidden, hidden}, spread);
            add(p + "mlp.gate_proj.weight", {intermediate, hidden}, spread);
            add(p + "mlp.up_proj.weight", {intermediate, hidden}, spread);
            add(p + "mlp.down_proj.weight", {hidden, intermediate}, 1.0f / std::sqrt(float(intermediate)));
        }
        add("model.norm.weight", {hidden}, 0.1f, 1.0f);
        if (!tied)
            add("lm_head.weight", {vocabulary, hidden}, spread);
        return result;
    }

    // The folder's files by name, as a hub serves them: written once into `scratch` and read back.
    QMap<QString, QByteArray> files(const QString& scratch) const
    {
        write(scratch);
        QMap<QString, QByteArray> result;
        for (const QString& name : QDir(scratch).entryList(QDir::Files)) {
            QFile file(QDir(scratch).filePath(name));
            file.open(QIODevice::ReadOnly);
            result.insert(name, file.readAll());
        }
        return result;
    }

    // Writes the folder's five files; `tensorsOverride`, when not empty, is written in place of tensors().
    void write(const QString& folder, const QMap<QString, WhisperTestCheckpoint::Tensor>& tensorsOverride = {}) const
    {
        QDir().mkpath(folder);
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                throw std::runtime_error("cannot write the test checkpoint");
        };
        put("config.json", QJsonDocument(config).toJson());
        put("generation_config.json", QJsonDocument(generationConfig).toJson());
        put("tokenizer.json", tokenizerJson());
        put("tokenizer_config.json",
            QJsonDocument(QJsonObject{{"chat_template", chatTemplate}, {"eos_token", "<|im_end|>"}}).toJson());
        const QMap<QString, WhisperTestCheckpoint::Tensor> all
            = tensorsOverride.isEmpty() ? tensors() : tensorsOverride;
        if (shards <= 1) {
            put("model.safetensors", WhisperTestCheckpoint::safeTensors(all, QStringLiteral("BF16"), QString()));
            return;
        }
        // The tensors in name order, split into runs of about equal counts, as the publishers' writers split them.
        QJsonObject weightMap;
        QList<QMap<QString, WhisperTestCheckpoint::Tensor>> parts(shards);
        int index = 0;
        for (auto tensor = all.cbegin(); tensor != all.cend(); ++tensor, ++index) {
            const int shard = int(qint64(index) * shards / all.size());
            parts[shard].insert(tensor.key(), tensor.value());
            weightMap.insert(tensor.key(), shardName(shard + 1, shards));
        }
        for (int shard = 0; shard < shards; ++shard)
            put(shardName(shard + 1, shards),
                WhisperTestCheckpoint::safeTensors(parts[shard], QStringLiteral("BF16"), QString()));
        put(indexFile,
            QJsonDocument(QJsonObject{{"metadata", QJsonObject{{"total_size", 0}}}, {"weight_map", weightMap}})
                .toJson());
    }
};

} // namespace orvix::test
