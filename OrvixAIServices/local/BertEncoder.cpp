#include "BertEncoder.h"
#include "ModelFolderFile.h"
#include "SafeTensorsFile.h"
#include "whisper/WhisperMath.h"

#include <Eigen/Core>
#include <unsupported/Eigen/SpecialFunctions>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <vector>

namespace orvix {

using EncoderMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using EncoderRow = Eigen::Matrix<float, 1, Eigen::Dynamic>;

struct BertEncoder::Weights {
    struct Linear {
        EncoderMatrix weight; // out × in, as the checkpoint stores it
        EncoderRow bias;
        // The matrix products are most of an encoding's time: they go through the numeric steps shared with the
        // Whisper runtime, which use AVX2 and FMA where the processor has them. One thread: an encoding already
        // runs off the caller's thread, beside whatever else the application does.
        // Into `y`, whose storage is kept when it already has the size (see encode()).
        void apply(const EncoderMatrix& x, EncoderMatrix& y) const
        {
            y.resize(x.rows(), weight.rows());
            whispermath::linear(
                x.data(), int(x.rows()), int(x.cols()), weight.data(), int(weight.rows()), bias.data(), y.data(), 1);
        }
    };
    struct Norm {
        EncoderRow gamma;
        EncoderRow beta;
    };
    struct Layer {
        Linear query, key, value, attentionOutput, intermediate, output;
        Norm attentionNorm, outputNorm;
    };
    EncoderMatrix wordEmbeddings;
    EncoderMatrix positionEmbeddings;
    EncoderMatrix tokenTypeEmbeddings;
    Norm embeddingNorm;
    std::vector<Layer> layers;
};

namespace {

QJsonDocument encoderJsonDocument(const QString& path, bool required)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readModelFolderFile(path, maximumModelConfigurationBytes);
    } catch (const ModelFolderFileError& error) {
        throw LocalEmbeddingEncoderError(QStringLiteral("The embedding model's %1").arg(error.errorDescription()));
    }
    if (!bytes && required)
        throw LocalEmbeddingEncoderError(
            QStringLiteral("The embedding model's %1 is missing.").arg(QFileInfo(path).fileName()));
    return bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
}

QJsonObject encoderJson(const QString& path, bool required)
{
    return encoderJsonDocument(path, required).object();
}

// The encoder's view of the shared safetensors reader: its failures in the embedding model's words, and the
// names with or without the prefix of a wrapped encoder.
class SafeTensorsReader {
public:
    explicit SafeTensorsReader(const QString& path) : m_file(openedWeights(path))
    {
        // Weights saved from a bare encoder have no prefix; those of a wrapped one carry "bert.".
        m_prefix = m_file->contains("bert.embeddings.word_embeddings.weight") ? QStringLiteral("bert.") : QString();
    }

    // The tensor as a matrix of `rows` × `columns` 32-bit floats (a vector is one row).
    EncoderMatrix matrix(const QString& name, qint64 rows, qint64 columns) const
    {
        if (!m_file->contains(m_prefix + name))
            throw LocalEmbeddingEncoderError(QStringLiteral("The embedding model's weights lack %1.").arg(name));
        const SafeTensorsFile::Tensor& tensor = m_file->tensor(m_prefix + name);
        if (tensor.elementCount() != rows * columns
            || (tensor.dtype != SafeTensorsFile::DType::f32 && tensor.dtype != SafeTensorsFile::DType::f16))
            throw LocalEmbeddingEncoderError(
                QStringLiteral("The embedding model's weight %1 has an unexpected form.").arg(name));
        EncoderMatrix result(rows, columns);
        m_file->readFloats(tensor, result.data());
        return result;
    }

private:
    static std::unique_ptr<SafeTensorsFile> openedWeights(const QString& path)
    {
        try {
            return std::make_unique<SafeTensorsFile>(path);
        } catch (const SafeTensorsError& error) {
            throw LocalEmbeddingEncoderError(
                QStringLiteral("The embedding model's weights cannot be read: %1").arg(error.errorDescription()));
        }
    }

    std::unique_ptr<SafeTensorsFile> m_file;
    QString m_prefix;
};

// In place: each row is read whole (its mean and its centred copy) before it is written.
void layerNormalize(EncoderMatrix& x, const BertEncoder::Weights::Norm& norm, double epsilon)
{
    for (Eigen::Index r = 0; r < x.rows(); ++r) {
        const float mean = x.row(r).mean();
        const EncoderRow centered = x.row(r).array() - mean;
        const float variance = centered.squaredNorm() / float(x.cols());
        x.row(r) = (centered.array() / std::sqrt(variance + float(epsilon))) * norm.gamma.array() + norm.beta.array();
    }
}

// In place, coefficient by coefficient.
void applyGelu(EncoderMatrix& x)
{
    x.array() = x.array() * 0.5f * (1.0f + (x.array() * float(M_SQRT1_2)).erf());
}

} // namespace

BertEncoder::~BertEncoder() = default;

std::unique_ptr<BertEncoder> BertEncoder::load(const QString& modelFolder)
{
    const QDir folder(modelFolder);
    const QJsonObject config = encoderJson(folder.filePath("config.json"), true);
    std::unique_ptr<BertEncoder> encoder(new BertEncoder());
    Config& c = encoder->m_config;
    c.vocabularySize = config.value("vocab_size").toInt();
    c.hiddenSize = config.value("hidden_size").toInt();
    c.layerCount = config.value("num_hidden_layers").toInt();
    c.headCount = config.value("num_attention_heads").toInt();
    c.intermediateSize = config.value("intermediate_size").toInt();
    c.maxPositions = config.value("max_position_embeddings").toInt();
    c.typeVocabularySize = config.value("type_vocab_size").toInt(2);
    c.layerNormEpsilon = config.value("layer_norm_eps").toDouble(1e-12);
    if (c.vocabularySize < 1 || c.hiddenSize < 1 || c.layerCount < 0 || c.headCount < 1
        || c.hiddenSize % c.headCount != 0 || c.intermediateSize < 1 || c.maxPositions < 1 || c.typeVocabularySize < 1)
        throw LocalEmbeddingEncoderError(
            QStringLiteral("The embedding model's config.json is not a supported encoder."));
    const QString activation = config.value("hidden_act").toString(QStringLiteral("gelu"));
    if (activation != u"gelu")
        throw LocalEmbeddingEncoderError(QStringLiteral("The embedding model's activation is not supported."));

    const QJsonObject pooling = encoderJson(folder.filePath("1_Pooling/config.json"), false);
    // Vectors pooled another way than the model was trained with would still look like vectors: refuse them.
    for (const char* mode : {"pooling_mode_max_tokens", "pooling_mode_mean_sqrt_len_tokens",
             "pooling_mode_weightedmean_tokens", "pooling_mode_lasttoken"}) {
        if (pooling.value(QLatin1String(mode)).toBool())
            throw LocalEmbeddingEncoderError(
                QStringLiteral("The embedding model's pooling (%1) is not supported.").arg(QLatin1String(mode)));
    }
    const bool clsPooling = pooling.value("pooling_mode_cls_token").toBool();
    if (clsPooling && pooling.value("pooling_mode_mean_tokens").toBool())
        throw LocalEmbeddingEncoderError(
            QStringLiteral("The embedding model's pooling joins several vectors, which is not supported."));
    encoder->m_pooling = clsPooling ? Pooling::cls : Pooling::mean;
    const QJsonDocument modules = encoderJsonDocument(folder.filePath("modules.json"), false);
    for (const QJsonValue& module : modules.array()) {
        if (module.toObject().value("type").toString().endsWith(u"Normalize"))
            encoder->m_normalizes = true;
    }

    const SafeTensorsReader weights(folder.filePath("model.safetensors"));
    auto w = std::make_unique<Weights>();
    const qint64 h = c.hiddenSize;
    const auto linear = [&](const QString& name, qint64 in, qint64 out) {
        return Weights::Linear{weights.matrix(name + ".weight", out, in), weights.matrix(name + ".bias", 1, out)};
    };
    const auto norm = [&](const QString& name) {
        return Weights::Norm{weights.matrix(name + ".weight", 1, h), weights.matrix(name + ".bias", 1, h)};
    };
    w->wordEmbeddings = weights.matrix("embeddings.word_embeddings.weight", c.vocabularySize, h);
    w->positionEmbeddings = weights.matrix("embeddings.position_embeddings.weight", c.maxPositions, h);
    w->tokenTypeEmbeddings = weights.matrix("embeddings.token_type_embeddings.weight", c.typeVocabularySize, h);
    w->embeddingNorm = norm("embeddings.LayerNorm");
    for (int i = 0; i < c.layerCount; ++i) {
        const QString p = QStringLiteral("encoder.layer.%1.").arg(i);
        w->layers.push_back({linear(p + "attention.self.query", h, h), linear(p + "attention.self.key", h, h),
            linear(p + "attention.self.value", h, h), linear(p + "attention.output.dense", h, h),
            linear(p + "intermediate.dense", h, c.intermediateSize), linear(p + "output.dense", c.intermediateSize, h),
            norm(p + "attention.output.LayerNorm"), norm(p + "output.LayerNorm")});
    }
    encoder->m_weights = std::move(w);
    return encoder;
}

QList<QList<float>> BertEncoder::encode(
    const QList<QList<qint64>>& tokenIds, const QList<QList<qint64>>& mask, bool normalize) const
{
    const Config& c = m_config;
    const Weights& w = *m_weights;
    const int headSize = c.hiddenSize / c.headCount;
    const float scale = 1.0f / std::sqrt(float(headSize));

    // The rows of every input, one block after the other: each linear step multiplies them all by its weights at
    // once, and the matrix product prepares (packs) its weights once per batch instead of once per input, which
    // with inputs of a few dozen tokens was as long as the multiplying. Every other step works on one row or on
    // one input's rows alone, so no input shapes another. Each block starts on a multiple of four rows and is
    // padded with zero rows to one: the product multiplies four rows at a time, adding up in another order for
    // the rows left over, so an input is encoded to the same bits alone as in any batch.
    constexpr Eigen::Index kBlockRows = 4;
    struct Span {
        Eigen::Index first;
        Eigen::Index length;
    };
    std::vector<Span> spans;
    spans.reserve(size_t(tokenIds.size()));
    Eigen::Index rows = 0;
    for (qsizetype row = 0; row < tokenIds.size(); ++row) {
        // Masked positions at the end shape nothing that is kept (no softmax sees them, no pooling counts
        // them), so a row padded for its batch runs at its own length.
        Eigen::Index length = tokenIds[row].size();
        while (length > 1 && mask[row][length - 1] == 0)
            --length;
        if (length > c.maxPositions)
            throw LocalEmbeddingEncoderError(QStringLiteral("An embedding input is longer than the model allows."));
        spans.push_back({rows, length});
        rows += (length + kBlockRows - 1) / kBlockRows * kBlockRows;
    }

    EncoderMatrix x = EncoderMatrix::Zero(rows, c.hiddenSize);
    // Masked positions are left out of every softmax, so they shape no other position.
    EncoderRow maskBias = EncoderRow::Zero(rows);
    for (qsizetype row = 0; row < tokenIds.size(); ++row) {
        const QList<qint64>& ids = tokenIds[row];
        const Span span = spans[size_t(row)];
        for (Eigen::Index t = 0; t < span.length; ++t) {
            const qint64 id = ids[t];
            if (id < 0 || id >= c.vocabularySize)
                throw LocalEmbeddingEncoderError(
                    QStringLiteral("An embedding input has a token outside the vocabulary."));
            x.row(span.first + t)
                = w.wordEmbeddings.row(id) + w.positionEmbeddings.row(t) + w.tokenTypeEmbeddings.row(0);
            maskBias(span.first + t) = mask[row][t] != 0 ? 0.0f : -std::numeric_limits<float>::infinity();
        }
    }
    layerNormalize(x, w.embeddingNorm, c.layerNormEpsilon);

    // Every layer's steps write into the same few matrices, made once for the batch: a batch's matrices are
    // large (hundreds of kilobytes to megabytes), and an allocator that maps each such block afresh has the
    // kernel fault in and clear every page of it again at each step (AddressSanitizer's does, for all of them;
    // that was a sixth of an encoding's time in the sanitizer build). The steps and their order are unchanged.
    EncoderMatrix q, k, v, context, attended, inner, projected;
    for (const Weights::Layer& layer : w.layers) {
        layer.query.apply(x, q);
        layer.key.apply(x, k);
        layer.value.apply(x, v);
        context.setZero(rows, c.hiddenSize);
        for (const Span& span : spans) {
            const auto bias = maskBias.middleCols(span.first, span.length);
            for (int head = 0; head < c.headCount; ++head) {
                const Eigen::Index at = Eigen::Index(head) * headSize;
                EncoderMatrix scores = (q.block(span.first, at, span.length, headSize)
                                           * k.block(span.first, at, span.length, headSize).transpose())
                    * scale;
                scores.rowwise() += bias;
                for (Eigen::Index r = 0; r < span.length; ++r) {
                    const float top = scores.row(r).maxCoeff();
                    scores.row(r) = (scores.row(r).array() - top).exp();
                    scores.row(r) /= scores.row(r).sum();
                }
                context.block(span.first, at, span.length, headSize)
                    = scores * v.block(span.first, at, span.length, headSize);
            }
        }
        layer.attentionOutput.apply(context, attended);
        attended += x;
        layerNormalize(attended, layer.attentionNorm, c.layerNormEpsilon);
        x.swap(attended);
        layer.intermediate.apply(x, inner);
        applyGelu(inner);
        layer.output.apply(inner, projected);
        projected += x;
        layerNormalize(projected, layer.outputNorm, c.layerNormEpsilon);
        x.swap(projected);
    }

    QList<QList<float>> vectors;
    vectors.reserve(tokenIds.size());
    for (qsizetype row = 0; row < tokenIds.size(); ++row) {
        const Span span = spans[size_t(row)];
        EncoderRow pooled = EncoderRow::Zero(c.hiddenSize);
        if (m_pooling == Pooling::cls) {
            pooled = x.row(span.first);
        } else {
            // The mean of the real tokens: padding does not dilute it.
            float count = 0;
            for (Eigen::Index t = 0; t < span.length; ++t) {
                if (mask[row][t] != 0) {
                    pooled += x.row(span.first + t);
                    count += 1;
                }
            }
            if (count > 0)
                pooled /= count;
        }
        if (normalize) {
            const float norm = pooled.norm();
            if (norm > 0)
                pooled /= norm;
        }
        vectors.append(QList<float>(pooled.data(), pooled.data() + pooled.size()));
    }
    return vectors;
}

} // namespace orvix
