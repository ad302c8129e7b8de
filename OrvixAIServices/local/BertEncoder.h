#pragma once

#include "Error.h"

#include <QList>
#include <QString>

#include <memory>

namespace orvix {

class LocalEmbeddingEncoderError : public Error {
public:
    explicit LocalEmbeddingEncoderError(QString message) : m_message(std::move(message)) { }
    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

// A BERT-style text encoder read from a model folder: "config.json", the weights of "model.safetensors"
// (32-bit floats, or 16-bit ones widened; names with or without a "bert." prefix, mapped from the file),
// and the pooling of "1_Pooling/config.json" (the first token, or the mean of the unmasked ones) with unit
// length when "modules.json" names a normalising step. One forward pass takes a whole padded batch; padded
// positions change no other position's result. Safe to run from one thread at a time.
class BertEncoder {
public:
    struct Config {
        int vocabularySize = 0;
        int hiddenSize = 0;
        int layerCount = 0;
        int headCount = 0;
        int intermediateSize = 0;
        int maxPositions = 0;
        int typeVocabularySize = 0;
        double layerNormEpsilon = 1e-12;
    };
    enum class Pooling { cls, mean };

    // Throws LocalEmbeddingEncoderError.
    static std::unique_ptr<BertEncoder> load(const QString& modelFolder);
    ~BertEncoder();

    const Config& config() const { return m_config; }
    Pooling pooling() const { return m_pooling; }
    bool normalizesInFolder() const { return m_normalizes; }

    // Rows of token ids and masks of one length; returns one vector of hiddenSize values per row, pooled,
    // and of unit length when `normalize`.
    QList<QList<float>> encode(
        const QList<QList<qint64>>& tokenIds, const QList<QList<qint64>>& mask, bool normalize) const;

    struct Weights;

private:
    BertEncoder() = default;
    Config m_config;
    Pooling m_pooling = Pooling::mean;
    bool m_normalizes = false;
    std::unique_ptr<Weights> m_weights;
};

} // namespace orvix
