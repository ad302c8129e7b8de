#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace orvix::test {

// A BERT-shaped model small enough to write in a test (2 layers, hidden size 32), with fixed-seed weights,
// a WordPiece vocabulary, its pooling and normalising files, and a plain double-precision forward pass to
// check the encoder against.
struct TinyEmbeddingModel {
    static constexpr int hidden = 32;
    static constexpr int layers = 2;
    static constexpr int heads = 4;
    static constexpr int intermediate = 64;
    static constexpr int positions = 64;
    static constexpr int typeVocabulary = 2;

    QStringList vocabulary{"[PAD]", "[UNK]", "[CLS]", "[SEP]", "represent", "this", "sentence", "for", "searching",
        "relevant", "passages", ":", "the", "quick", "brown", "fox", "jump", "##s", "over", "lazy", "dog", ",", ".",
        "!", "un", "##aff", "##able", "cafe", "hello", "world", "search", "notes", "meeting", "budget", "plan"};
    // name → (shape, values), in the order they are written
    QMap<QString, std::pair<std::vector<qint64>, std::vector<double>>> tensors;
    bool meanPooling = true;

    explicit TinyEmbeddingModel(unsigned seed = 7, bool meanPooling = true) : meanPooling(meanPooling)
    {
        std::mt19937 generator(seed);
        std::normal_distribution<double> normal(0.0, 0.2);
        const auto add = [&](const QString& name, std::vector<qint64> shape, double offset = 0, bool random = true) {
            qint64 count = 1;
            for (qint64 d : shape)
                count *= d;
            std::vector<double> values(size_t(count), offset);
            if (random) {
                for (double& v : values)
                    v = offset + normal(generator);
            }
            tensors.insert(name, {shape, values});
        };
        const qint64 v = vocabulary.size();
        add("embeddings.word_embeddings.weight", {v, hidden});
        add("embeddings.position_embeddings.weight", {positions, hidden});
        add("embeddings.token_type_embeddings.weight", {typeVocabulary, hidden});
        add("embeddings.LayerNorm.weight", {hidden}, 1.0);
        add("embeddings.LayerNorm.bias", {hidden});
        for (int l = 0; l < layers; ++l) {
            const QString p = QStringLiteral("encoder.layer.%1.").arg(l);
            for (const char* name :
                {"attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"}) {
                add(p + name + ".weight", {hidden, hidden});
                add(p + name + ".bias", {hidden});
            }
            add(p + "attention.output.LayerNorm.weight", {hidden}, 1.0);
            add(p + "attention.output.LayerNorm.bias", {hidden});
            add(p + "intermediate.dense.weight", {intermediate, hidden});
            add(p + "intermediate.dense.bias", {intermediate});
            add(p + "output.dense.weight", {hidden, intermediate});
            add(p + "output.dense.bias", {hidden});
            add(p + "output.LayerNorm.weight", {hidden}, 1.0);
            add(p + "output.LayerNorm.bias", {hidden});
        }
    }

    // Every file of the model folder, by relative path.
    QMap<QString, QByteArray> files(bool halfPrecision = false, const QString& prefix = {}) const
    {
        QMap<QString, QByteArray> result;
        result["config.json"] = QJsonDocument(
            QJsonObject{{"vocab_size", int(vocabulary.size())}, {"hidden_size", hidden}, {"num_hidden_layers", layers},
                {"num_attention_heads", heads}, {"intermediate_size", intermediate},
                {"max_position_embeddings", positions}, {"type_vocab_size", typeVocabulary}, {"layer_norm_eps", 1e-12},
                {"hidden_act",
                    "gelu"}}).toJson();
        QJsonObject vocab;
        for (int i = 0; i < vocabulary.size(); ++i)
            vocab.insert(vocabulary[i], i);
        const auto special = [](const QString& name, int id) {
            return QJsonObject{{"id", name}, {"ids", QJsonArray{id}}, {"tokens", QJsonArray{name}}};
        };
        result["tokenizer.json"] = QJsonDocument(
            QJsonObject{
                {"normalizer",
                    QJsonObject{{"type", "BertNormalizer"}, {"clean_text", true}, {"handle_chinese_chars", true},
                        {"strip_accents", QJsonValue::Null}, {"lowercase", true}}},
                {"pre_tokenizer", QJsonObject{{"type", "BertPreTokenizer"}}},
                {"post_processor",
                    QJsonObject{{"type", "TemplateProcessing"},
                        {"single",
                            QJsonArray{QJsonObject{{"SpecialToken", QJsonObject{{"id", "[CLS]"}, {"type_id", 0}}}},
                                QJsonObject{{"Sequence", QJsonObject{{"id", "A"}, {"type_id", 0}}}},
                                QJsonObject{{"SpecialToken", QJsonObject{{"id", "[SEP]"}, {"type_id", 0}}}}}},
                        {"special_tokens",
                            QJsonObject{{"[CLS]", special("[CLS]", 2)}, {"[SEP]", special("[SEP]", 3)}}}}},
                {"model",
                    QJsonObject{{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"continuing_subword_prefix", "##"},
                        {"max_input_chars_per_word", 100}, {"vocab", vocab}}}})
                                       .toJson();
        result["1_Pooling/config.json"] = QJsonDocument(
            QJsonObject{{"word_embedding_dimension", hidden}, {"pooling_mode_cls_token", !meanPooling},
                {"pooling_mode_mean_tokens",
                    meanPooling}}).toJson();
        result["modules.json"] = QJsonDocument(
            QJsonArray{QJsonObject{{"idx", 0}, {"path", ""}, {"type", "sentence_transformers.models.Transformer"}},
                QJsonObject{{"idx", 1}, {"path", "1_Pooling"}, {"type", "sentence_transformers.models.Pooling"}},
                QJsonObject{{"idx", 2}, {"path", "2_Normalize"}, {"type", "sentence_transformers.models.Normalize"}}})
                                     .toJson();
        for (const char* name : {"config_sentence_transformers.json", "tokenizer_config.json",
                 "special_tokens_map.json", "sentence_bert_config.json"})
            result[name] = "{}";
        result["vocab.txt"] = vocabulary.join('\n').toUtf8();
        result["model.safetensors"] = safetensors(halfPrecision, prefix);
        return result;
    }

    void writeTo(const QString& folder, bool halfPrecision = false, const QString& prefix = {}) const
    {
        const QMap<QString, QByteArray> all = files(halfPrecision, prefix);
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString path = QDir(folder).filePath(it.key());
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(it.value());
        }
    }

    QByteArray safetensors(bool halfPrecision, const QString& prefix) const
    {
        QJsonObject header;
        QByteArray data;
        for (auto it = tensors.begin(); it != tensors.end(); ++it) {
            const qint64 begin = data.size();
            for (double value : it.value().second) {
                const float f = float(value);
                if (halfPrecision) {
                    const quint16 h = toHalf(f);
                    data.append(reinterpret_cast<const char*>(&h), 2);
                } else {
                    data.append(reinterpret_cast<const char*>(&f), 4);
                }
            }
            QJsonArray shape;
            for (qint64 d : it.value().first)
                shape.append(d);
            header.insert(prefix + it.key(),
                QJsonObject{{"dtype", halfPrecision ? "F16" : "F32"}, {"shape", shape},
                    {"data_offsets", QJsonArray{begin, qint64(data.size())}}});
        }
        const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
        const quint64 length = quint64(json.size());
        QByteArray file(reinterpret_cast<const char*>(&length), 8);
        return file + json + data;
    }

    // Plain double-precision forward of one sequence without padding; pooled and of unit length.
    std::vector<double> reference(const QList<qint64>& ids, bool halfPrecision = false) const
    {
        const size_t n = size_t(ids.size());
        // Every weight as the encoder reads it (rounded to float, or to half when written so), looked up once
        // per tensor rather than per product.
        QMap<QString, std::vector<double>> rounded;
        for (auto it = tensors.begin(); it != tensors.end(); ++it) {
            std::vector<double> values;
            values.reserve(it.value().second.size());
            for (double value : it.value().second)
                values.push_back(halfPrecision ? double(fromHalf(toHalf(float(value)))) : double(float(value)));
            rounded.insert(it.key(), std::move(values));
        }
        const auto w = [&](const QString& name, size_t i) { return rounded[name][i]; };
        std::vector<std::vector<double>> x(n, std::vector<double>(hidden));
        for (size_t t = 0; t < n; ++t)
            for (int h = 0; h < hidden; ++h)
                x[t][size_t(h)] = w("embeddings.word_embeddings.weight", size_t(ids[qsizetype(t)]) * hidden + size_t(h))
                    + w("embeddings.position_embeddings.weight", t * hidden + size_t(h))
                    + w("embeddings.token_type_embeddings.weight", size_t(h));
        const auto norm = [&](std::vector<std::vector<double>>& m, const QString& name) {
            for (auto& row : m) {
                double mean = 0, var = 0;
                for (double v : row)
                    mean += v;
                mean /= double(row.size());
                for (double v : row)
                    var += (v - mean) * (v - mean);
                var /= double(row.size());
                for (size_t h = 0; h < row.size(); ++h)
                    row[h] = (row[h] - mean) / std::sqrt(var + 1e-12) * w(name + ".weight", h) + w(name + ".bias", h);
            }
        };
        const auto dense
            = [&](const std::vector<std::vector<double>>& in, const QString& name, int inSize, int outSize) {
                  std::vector<std::vector<double>> out(in.size(), std::vector<double>(size_t(outSize)));
                  for (size_t t = 0; t < in.size(); ++t)
                      for (int o = 0; o < outSize; ++o) {
                          double sum = w(name + ".bias", size_t(o));
                          for (int i = 0; i < inSize; ++i)
                              sum += in[t][size_t(i)] * w(name + ".weight", size_t(o) * size_t(inSize) + size_t(i));
                          out[t][size_t(o)] = sum;
                      }
                  return out;
              };
        norm(x, "embeddings.LayerNorm");
        const int d = hidden / heads;
        for (int l = 0; l < layers; ++l) {
            const QString p = QStringLiteral("encoder.layer.%1.").arg(l);
            const auto q = dense(x, p + "attention.self.query", hidden, hidden);
            const auto k = dense(x, p + "attention.self.key", hidden, hidden);
            const auto v = dense(x, p + "attention.self.value", hidden, hidden);
            std::vector<std::vector<double>> context(n, std::vector<double>(hidden, 0.0));
            for (int head = 0; head < heads; ++head)
                for (size_t i = 0; i < n; ++i) {
                    std::vector<double> score(n);
                    double top = -1e300, total = 0;
                    for (size_t j = 0; j < n; ++j) {
                        double s = 0;
                        for (int c = 0; c < d; ++c)
                            s += q[i][size_t(head * d + c)] * k[j][size_t(head * d + c)];
                        score[j] = s / std::sqrt(double(d));
                        top = std::max(top, score[j]);
                    }
                    for (double& s : score)
                        total += (s = std::exp(s - top));
                    for (size_t j = 0; j < n; ++j)
                        for (int c = 0; c < d; ++c)
                            context[i][size_t(head * d + c)] += score[j] / total * v[j][size_t(head * d + c)];
                }
            auto attended = dense(context, p + "attention.output.dense", hidden, hidden);
            for (size_t t = 0; t < n; ++t)
                for (int h = 0; h < hidden; ++h)
                    attended[t][size_t(h)] += x[t][size_t(h)];
            norm(attended, p + "attention.output.LayerNorm");
            auto inner = dense(attended, p + "intermediate.dense", hidden, intermediate);
            for (auto& row : inner)
                for (double& value : row)
                    value = 0.5 * value * (1 + std::erf(value / std::sqrt(2.0)));
            auto out = dense(inner, p + "output.dense", intermediate, hidden);
            for (size_t t = 0; t < n; ++t)
                for (int h = 0; h < hidden; ++h)
                    out[t][size_t(h)] += attended[t][size_t(h)];
            norm(out, p + "output.LayerNorm");
            x = out;
        }
        std::vector<double> pooled(hidden, 0.0);
        for (size_t t = 0; t < (meanPooling ? n : 1); ++t)
            for (int h = 0; h < hidden; ++h)
                pooled[size_t(h)] += x[t][size_t(h)] / (meanPooling ? double(n) : 1.0);
        double length = 0;
        for (double value : pooled)
            length += value * value;
        for (double& value : pooled)
            value /= std::sqrt(length);
        return pooled;
    }

    static quint16 toHalf(float value)
    {
        quint32 bits;
        std::memcpy(&bits, &value, 4);
        const quint32 sign = (bits >> 16) & 0x8000;
        const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
        quint32 mantissa = bits & 0x7FFFFF;
        if (exponent <= 0)
            return quint16(sign); // the tiny weights here never need subnormals
        if (exponent >= 31)
            return quint16(sign | 0x7C00);
        // Round to nearest.
        quint32 half = sign | (quint32(exponent) << 10) | (mantissa >> 13);
        if (mantissa & 0x1000)
            ++half;
        return quint16(half);
    }
    static float fromHalf(quint16 h)
    {
        const quint32 sign = quint32(h & 0x8000) << 16;
        const quint32 exponent = (h >> 10) & 0x1F;
        const quint32 mantissa = h & 0x3FF;
        quint32 bits = exponent == 0 ? sign : sign | ((exponent + 112) << 23) | (mantissa << 13);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
};

} // namespace orvix::test
