#pragma once

#include "kernels/MatrixKernels.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace orvix::test {

// A Whisper checkpoint small enough to write in a test, laid out as the hub publishes one: config.json,
// generation_config.json, a byte-level BPE tokenizer (tokenizer.json, or vocab.json + merges.txt +
// added_tokens.json) and model.safetensors with fixed-seed weights in F32, F16 or BF16. The weights it keeps
// are the values the file holds (rounded to its type), for a reference computed from them.
//
// Tokens: 0–255 the bytes, 256–263 the merges below, then <|endoftext|>, <|startoftranscript|>, three
// languages, the tasks, <|startoflm|>, <|startofprev|>, <|nocaptions|>, <|notimestamps|> and the timestamps
// <|0.00|> … of one whole window.
struct WhisperTestCheckpoint {
    struct Tensor {
        QList<qint64> shape;
        std::vector<float> values;
    };

    int width = 16;
    int heads = 2;
    int encoderLayers = 2;
    int decoderLayers = 2;
    int feedForward = 32;
    int melBins = 80;
    int sourcePositions = 50; // a whole window of 1 s
    int targetPositions = 448;
    QString dtype = QStringLiteral("F32");
    bool tokenizerJson = true;
    bool withPrefix = true; // names under "model."
    bool multilingual = true; // false: an English-only checkpoint's is_multilingual, its language tokens unused
    quint32 seed = 7;

    static QStringList merges() { return {"h e", "l l", "Ġ t", "Ġt he", "he ll", "hell o", "Ġ w", "o r"}; }
    static constexpr int endOfText = 264;
    static constexpr int startOfTranscript = 265;
    static constexpr int english = 266;
    static constexpr int german = 267;
    static constexpr int french = 268;
    static constexpr int translate = 269;
    static constexpr int transcribe = 270;
    static constexpr int startOfLm = 271;
    static constexpr int startOfPrevious = 272;
    static constexpr int noCaptions = 273;
    static constexpr int noTimestamps = 274;
    static constexpr int timestampBegin = 275;
    static constexpr int maxInitialTimestampIndex = 5;
    static QList<int> suppressTokens()
    {
        return {1, 2, 7, translate, startOfLm, startOfPrevious, noCaptions, startOfTranscript};
    }
    static QList<int> beginSuppressTokens() { return {32, endOfText}; }

    int timestampCount() const { return sourcePositions + 1; }
    int vocabularySize() const { return timestampBegin + timestampCount(); }

    static QString byteCharacter(int byte)
    {
        int next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
            const int character = printable ? b : next++;
            if (b == byte)
                return QString(QChar(char16_t(character)));
        }
        return {};
    }

    QMap<QString, int> specialTokens() const
    {
        QMap<QString, int> tokens{{"<|endoftext|>", endOfText}, {"<|startoftranscript|>", startOfTranscript},
            {"<|en|>", english}, {"<|de|>", german}, {"<|fr|>", french}, {"<|translate|>", translate},
            {"<|transcribe|>", transcribe}, {"<|startoflm|>", startOfLm}, {"<|startofprev|>", startOfPrevious},
            {"<|nocaptions|>", noCaptions}, {"<|notimestamps|>", noTimestamps}};
        for (int i = 0; i < timestampCount(); ++i)
            tokens.insert(QStringLiteral("<|%1|>").arg(i * 0.02, 0, 'f', 2), timestampBegin + i);
        return tokens;
    }

    QMap<QString, int> vocabulary() const
    {
        QMap<QString, int> pieces;
        for (int b = 0; b < 256; ++b)
            pieces.insert(byteCharacter(b), b);
        int id = 256;
        for (const QString& merge : merges())
            pieces.insert(QString(merge).remove(u' '), id++);
        pieces.insert(QStringLiteral("<|endoftext|>"), endOfText);
        return pieces;
    }

    QMap<QString, Tensor> tensors() const
    {
        std::mt19937 random(seed);
        QMap<QString, Tensor> result;
        const auto add = [&](const QString& name, QList<qint64> shape, float scale, float offset = 0) {
            qint64 count = 1;
            for (qint64 d : shape)
                count *= d;
            Tensor tensor{shape, std::vector<float>(size_t(count))};
            for (float& value : tensor.values)
                value = stored(offset + scale * (float(random()) / 4294967296.0f * 2.0f - 1.0f));
            result.insert(name, tensor);
        };
        const auto attention = [&](const QString& p) {
            for (const char* projection : {"q_proj", "k_proj", "v_proj", "out_proj"}) {
                add(p + "." + projection + ".weight", {width, width}, 0.4f);
                if (QLatin1String(projection) != QLatin1String("k_proj"))
                    add(p + "." + projection + ".bias", {width}, 0.1f);
            }
        };
        const auto norm = [&](const QString& p) {
            add(p + ".weight", {width}, 0.2f, 1.0f);
            add(p + ".bias", {width}, 0.1f);
        };
        const auto feedForwardBlock = [&](const QString& p) {
            add(p + "fc1.weight", {feedForward, width}, 0.4f);
            add(p + "fc1.bias", {feedForward}, 0.1f);
            add(p + "fc2.weight", {width, feedForward}, 0.3f);
            add(p + "fc2.bias", {width}, 0.1f);
            norm(p + "final_layer_norm");
        };
        add("encoder.conv1.weight", {width, melBins, 3}, 0.1f);
        add("encoder.conv1.bias", {width}, 0.1f);
        add("encoder.conv2.weight", {width, width, 3}, 0.2f);
        add("encoder.conv2.bias", {width}, 0.1f);
        add("encoder.embed_positions.weight", {sourcePositions, width}, 0.5f);
        for (int i = 0; i < encoderLayers; ++i) {
            const QString p = QStringLiteral("encoder.layers.%1.").arg(i);
            attention(p + "self_attn");
            norm(p + "self_attn_layer_norm");
            feedForwardBlock(p);
        }
        norm("encoder.layer_norm");
        add("decoder.embed_tokens.weight", {vocabularySize(), width}, 1.0f);
        add("decoder.embed_positions.weight", {targetPositions, width}, 0.3f);
        for (int i = 0; i < decoderLayers; ++i) {
            const QString p = QStringLiteral("decoder.layers.%1.").arg(i);
            attention(p + "self_attn");
            norm(p + "self_attn_layer_norm");
            attention(p + "encoder_attn");
            norm(p + "encoder_attn_layer_norm");
            feedForwardBlock(p);
        }
        norm("decoder.layer_norm");
        return result;
    }

    // The value as the file's type holds it.
    float stored(float value) const
    {
        if (dtype == u"F16")
            return kernels::fromHalf(kernels::toHalf(value));
        if (dtype == u"BF16") {
            quint32 bits;
            std::memcpy(&bits, &value, 4);
            bits = (bits + 0x7FFF + ((bits >> 16) & 1)) & 0xFFFF0000u;
            std::memcpy(&value, &bits, 4);
        }
        return value;
    }

    static QByteArray safeTensors(const QMap<QString, Tensor>& tensors, const QString& dtype, const QString& prefix)
    {
        QJsonObject header;
        QByteArray data;
        for (auto tensor = tensors.cbegin(); tensor != tensors.cend(); ++tensor) {
            const qint64 begin = data.size();
            for (float value : tensor->values) {
                if (dtype == u"F32") {
                    data.append(reinterpret_cast<const char*>(&value), 4);
                } else {
                    quint32 bits;
                    std::memcpy(&bits, &value, 4);
                    const quint16 half = dtype == u"F16" ? kernels::toHalf(value) : quint16(bits >> 16);
                    data.append(reinterpret_cast<const char*>(&half), 2);
                }
            }
            QJsonArray shape;
            for (qint64 d : tensor->shape)
                shape.append(d);
            header.insert(prefix + tensor.key(),
                QJsonObject{{"dtype", dtype}, {"shape", shape}, {"data_offsets", QJsonArray{begin, data.size()}}});
        }
        header.insert("__metadata__", QJsonObject{{"format", "pt"}});
        QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
        while (json.size() % 8 != 0)
            json.append(' ');
        QByteArray file(8, '\0');
        const quint64 length = quint64(json.size());
        std::memcpy(file.data(), &length, 8);
        return file + json + data;
    }

    QByteArray configJson() const
    {
        return QJsonDocument(
            QJsonObject{{"model_type", "whisper"}, {"d_model", width}, {"encoder_layers", encoderLayers},
                {"decoder_layers", decoderLayers}, {"encoder_attention_heads", heads},
                {"decoder_attention_heads", heads}, {"encoder_ffn_dim", feedForward}, {"decoder_ffn_dim", feedForward},
                {"num_mel_bins", melBins}, {"max_source_positions", sourcePositions},
                {"max_target_positions", targetPositions}, {"vocab_size", vocabularySize()},
                {"activation_function", "gelu"}, {"scale_embedding", false},
                {"decoder_start_token_id", startOfTranscript}, {"eos_token_id", endOfText}})
            .toJson();
    }

    QByteArray generationConfigJson() const
    {
        const auto list = [](const QList<int>& tokens) {
            QJsonArray array;
            for (int token : tokens)
                array.append(token);
            return array;
        };
        return QJsonDocument(
            QJsonObject{{"suppress_tokens", list(suppressTokens())},
                {"begin_suppress_tokens", list(beginSuppressTokens())},
                {"lang_to_id", QJsonObject{{"<|en|>", english}, {"<|de|>", german}, {"<|fr|>", french}}},
                {"task_to_id", QJsonObject{{"transcribe", transcribe}, {"translate", translate}}},
                {"decoder_start_token_id", startOfTranscript}, {"eos_token_id", endOfText},
                {"no_timestamps_token_id", noTimestamps}, {"prev_sot_token_id", startOfPrevious},
                {"is_multilingual", multilingual}, {"max_initial_timestamp_index", maxInitialTimestampIndex}})
            .toJson();
    }

    void writeTo(const QString& folder) const
    {
        const QDir dir(folder);
        dir.mkpath(QStringLiteral("."));
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(bytes);
        };
        write("config.json", configJson());
        write("generation_config.json", generationConfigJson());
        write("model.safetensors", safeTensors(tensors(), dtype, withPrefix ? QStringLiteral("model.") : QString()));
        QJsonObject vocab;
        const QMap<QString, int> pieces = vocabulary();
        for (auto piece = pieces.cbegin(); piece != pieces.cend(); ++piece)
            vocab.insert(piece.key(), piece.value());
        QJsonArray added;
        QJsonObject addedTokens;
        const QMap<QString, int> specials = specialTokens();
        for (auto special = specials.cbegin(); special != specials.cend(); ++special) {
            added.append(QJsonObject{{"id", special.value()}, {"content", special.key()}, {"special", true}});
            if (special.value() != endOfText)
                addedTokens.insert(special.key(), special.value());
        }
        if (tokenizerJson) {
            QJsonArray mergeList;
            for (const QString& merge : merges())
                mergeList.append(merge);
            write("tokenizer.json",
                QJsonDocument(QJsonObject{{"added_tokens", added},
                                  {"model", QJsonObject{{"type", "BPE"}, {"vocab", vocab}, {"merges", mergeList}}}})
                    .toJson());
        } else {
            write("vocab.json", QJsonDocument(vocab).toJson());
            write("merges.txt", ("#version: 0.2\n" + merges().join(u'\n') + u'\n').toUtf8());
            write("added_tokens.json", QJsonDocument(addedTokens).toJson());
        }
    }
};

} // namespace orvix::test
