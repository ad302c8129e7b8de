#include "LlamaModel.h"

#include "local/ModelFolderFile.h"
#include "local/SafeTensorsFile.h"
#include "whisper/kernels/KernelThreadPool.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvix {

namespace {

// Tokens that go through the matrices together: enough to read each weight once for many of them, few enough
// that a long prompt's activations stay small.
constexpr int llamaPrefillChunk = 64;

// Columns that share an 8-bit scale (a float: a sixteenth more bytes than the values alone). With one scale per
// row, a row's largest weight set the step for all of its others: over the publisher's reference sequences the
// 135M's logits differed from our half-precision ones by 0.34 (root mean square), 0.20 with groups of 64, 0.17
// with groups of 16, which cost four times the scales' bytes for little more.
constexpr int llamaInt8Group = 64;

QByteArray llamaModelFile(const QDir& folder, const QString& name, bool required)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readModelFolderFile(folder.filePath(name), maximumModelConfigurationBytes);
    } catch (const ModelFolderFileError&) {
        throw LlamaModelError(QStringLiteral("The language model's %1 is too large to be a configuration.").arg(name));
    }
    if (!bytes && required)
        throw LlamaModelError(QStringLiteral("The language model's %1 is missing.").arg(name));
    return bytes.value_or(QByteArray());
}

// BF16 (what these checkpoints hold) widened here, in a file optimised in every build: the sanitizers' unoptimised
// reader would take most of a test's time over the 135M weights. Other types go through the reader.
void llamaReadFloats(const SafeTensorsFile& file, const SafeTensorsFile::Tensor& tensor, float* out)
{
    if (tensor.dtype != SafeTensorsFile::DType::bf16) {
        file.readFloats(tensor, out);
        return;
    }
    const uchar* data = tensor.data;
    const qint64 count = tensor.elementCount();
    for (qint64 i = 0; i < count; ++i) {
        const quint32 bits = quint32(quint32(data[2 * i]) | (quint32(data[2 * i + 1]) << 8)) << 16;
        std::memcpy(out + i, &bits, sizeof(float));
    }
}

std::vector<float> llamaVector(const SafeTensorsFile& file, const QString& name, int size)
{
    const SafeTensorsFile::Tensor& tensor = file.tensor(name);
    file.requireShape(tensor, {size});
    std::vector<float> values(static_cast<size_t>(size));
    file.readFloats(tensor, values.data());
    for (float value : values) {
        if (!std::isfinite(value))
            throw LlamaModelError(
                QStringLiteral("The language model's %1 holds a value that is not a number.").arg(name));
    }
    return values;
}

LlamaModel::Matrix llamaMatrix(
    const SafeTensorsFile& file, const QString& name, int rows, int cols, LlamaLoadOptions::Weights weights)
{
    const SafeTensorsFile::Tensor& tensor = file.tensor(name);
    file.requireShape(tensor, {rows, cols});
    std::vector<float> values(size_t(rows) * size_t(cols));
    llamaReadFloats(file, tensor, values.data());
    LlamaModel::Matrix matrix;
    matrix.rows = rows;
    matrix.cols = cols;
    if (weights == LlamaLoadOptions::Weights::int8) {
        matrix.int8 = whisperkernels::quantizeInt8(values.data(), rows, cols, llamaInt8Group);
    } else {
        matrix.half.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const quint16 half = whisperkernels::toHalf(values[i]);
            // An infinity or NaN (a weight past half's range, or a damaged file) would spread through every sum.
            if ((half & 0x7c00) == 0x7c00)
                throw LlamaModelError(QStringLiteral("The language model's %1 holds a weight that half precision "
                                                     "cannot hold; load it as 8-bit integers.")
                                          .arg(name));
            matrix.half[i] = half;
        }
    }
    file.release(tensor);
    return matrix;
}

void llamaRmsNorm(const float* x, const float* weight, int size, double epsilon, float* out)
{
    double squares = 0;
    for (int i = 0; i < size; ++i)
        squares += double(x[i]) * x[i];
    const float scale = float(1.0 / std::sqrt(squares / size + epsilon));
    for (int i = 0; i < size; ++i)
        out[i] = weight[i] * (x[i] * scale);
}

// Eight partial sums, so that the compiler's baseline vectors can carry them without reordering any addition.
inline float llamaDot(const float* a, const float* b, int size)
{
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= size; i += 8)
        for (int lane = 0; lane < 8; ++lane)
            lanes[lane] += a[i + lane] * b[i + lane];
    float sum = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
    for (; i < size; ++i)
        sum += a[i] * b[i];
    return sum;
}

// Rotary positions in the rotate-half layout: the first half of each head pairs with its second half.
void llamaRotate(float* head, int width, const float* cosines, const float* sines)
{
    const int half = width / 2;
    for (int i = 0; i < half; ++i) {
        const float first = head[i];
        const float second = head[i + half];
        head[i] = first * cosines[i] - second * sines[i];
        head[i + half] = second * cosines[i] + first * sines[i];
    }
}

} // namespace

struct LlamaModel::Buffers {
    std::vector<float> hidden, normed, queries, keys, values, attention, projected, gate, up;
    Buffers(const LlamaConfig& c, int count)
        : hidden(size_t(count) * c.hiddenSize)
        , normed(hidden.size())
        , queries(hidden.size())
        , keys(size_t(count) * c.keyValueHeads * c.headDimension)
        , values(keys.size())
        , attention(hidden.size())
        , projected(hidden.size())
        , gate(size_t(count) * c.intermediateSize)
        , up(gate.size())
    {
    }
};

void LlamaModel::State::truncate(int length)
{
    m_length = std::clamp(length, 0, m_length);
}

qint64 LlamaModel::State::cacheBytes() const
{
    qint64 bytes = 0;
    for (const std::vector<Blocks>* layers : {&m_keys, &m_values})
        for (const Blocks& blocks : *layers)
            for (const std::vector<float>& block : blocks)
                bytes += qint64(block.size() * sizeof(float));
    return bytes;
}

void LlamaModel::Matrix::times(const float* x, float* y, int threads) const
{
    if (!half.empty())
        whisperkernels::matVecF16(half.data(), rows, cols, x, nullptr, y, threads);
    else
        whisperkernels::matVecInt8(int8, x, nullptr, y, threads);
}

void LlamaModel::Matrix::timesTokens(const float* x, int tokens, float* y, int threads) const
{
    if (!half.empty())
        whisperkernels::matMatF16(half.data(), rows, cols, x, tokens, y, threads);
    else
        whisperkernels::matMatInt8(int8, x, tokens, y, threads);
}

void LlamaModel::Matrix::row(int r, float* out) const
{
    const size_t start = size_t(r) * size_t(cols);
    if (!half.empty()) {
        for (int c = 0; c < cols; ++c)
            out[c] = whisperkernels::fromHalf(half[start + c]);
        return;
    }
    const int perRow = int8.scalesPerRow();
    for (int c = 0; c < cols; ++c)
        out[c] = float(int8.values[qsizetype(start + c)])
            * int8.scales[qsizetype(r) * perRow + (int8.group > 0 ? c / int8.group : 0)];
}

qint64 LlamaModel::Matrix::bytes() const
{
    if (!half.empty())
        return qint64(half.size()) * qint64(sizeof(quint16));
    return qint64(int8.values.size()) + qint64(int8.scales.size()) * qint64(sizeof(float));
}

LlamaModel::WeightBytes LlamaModel::weightBytes() const
{
    const auto floats = [](const std::vector<float>& v) { return qint64(v.size() * sizeof(float)); };
    WeightBytes bytes;
    for (const Layer& layer : m_layers) {
        for (const Matrix* m :
            {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down})
            bytes.decodeStep += m->bytes();
        bytes.decodeStep += floats(layer.inputNorm) + floats(layer.postAttentionNorm);
    }
    bytes.decodeStep += floats(m_finalNorm);
    const qint64 embedding = m_embedding.bytes();
    const qint64 row = m_embedding.rows > 0 ? embedding / m_embedding.rows : 0;
    if (m_lmHead.rows > 0) {
        bytes.held = bytes.decodeStep + embedding + m_lmHead.bytes();
        bytes.decodeStep += m_lmHead.bytes() + row;
    } else {
        bytes.decodeStep += embedding;
        bytes.held = bytes.decodeStep;
    }
    return bytes;
}

qint64 LlamaModel::keyValueBytes(int positions) const
{
    return qint64(m_config.layers) * 2 * m_config.keyValueHeads * m_config.headDimension * qint64(sizeof(float))
        * positions;
}

std::shared_ptr<const LlamaModel> LlamaModel::load(const QString& folder, const LlamaLoadOptions& options)
{
    const QDir dir(folder);
    auto model = std::make_shared<LlamaModel>();
    model->m_options = options;
    model->m_options.threads = std::clamp(options.threads, 1, 64);
    LlamaConfig config = LlamaConfig::fromConfig(llamaModelFile(dir, QStringLiteral("config.json"), true));
    const QByteArray generation = llamaModelFile(dir, QStringLiteral("generation_config.json"), false);
    if (!generation.isEmpty())
        config.applyGenerationConfig(generation);
    model->m_tokenizer = LlamaTokenizer::load(folder);
    // Every id the tokenizer gives indexes the embedding.
    if (model->m_tokenizer.size() > config.vocabularySize)
        throw LlamaModelError(QStringLiteral("The language model's tokenizer has ids up to %1, past its vocabulary "
                                             "of %2.")
                                  .arg(model->m_tokenizer.size() - 1)
                                  .arg(config.vocabularySize));
    model->m_stopTokens = config.eosTokenIds;
    if (!model->m_stopTokens.contains(model->m_tokenizer.imEnd()))
        model->m_stopTokens.append(model->m_tokenizer.imEnd());

    const SafeTensorsFile file(dir.filePath(QStringLiteral("model.safetensors")));
    const auto name = [&file](const QString& bare) {
        const QString prefixed = QStringLiteral("model.") + bare;
        return file.contains(bare) || !file.contains(prefixed) ? bare : prefixed;
    };
    const int hidden = config.hiddenSize;
    const int keyValueWidth = config.keyValueHeads * config.headDimension;
    const LlamaLoadOptions::Weights weights = options.weights;
    model->m_embedding = llamaMatrix(file, name("embed_tokens.weight"), config.vocabularySize, hidden, weights);
    for (int i = 0; i < config.layers; ++i) {
        const QString p = QStringLiteral("layers.%1.").arg(i);
        Layer layer;
        layer.inputNorm = llamaVector(file, name(p + "input_layernorm.weight"), hidden);
        layer.postAttentionNorm = llamaVector(file, name(p + "post_attention_layernorm.weight"), hidden);
        layer.query = llamaMatrix(file, name(p + "self_attn.q_proj.weight"), hidden, hidden, weights);
        layer.key = llamaMatrix(file, name(p + "self_attn.k_proj.weight"), keyValueWidth, hidden, weights);
        layer.value = llamaMatrix(file, name(p + "self_attn.v_proj.weight"), keyValueWidth, hidden, weights);
        layer.output = llamaMatrix(file, name(p + "self_attn.o_proj.weight"), hidden, hidden, weights);
        layer.gate = llamaMatrix(file, name(p + "mlp.gate_proj.weight"), config.intermediateSize, hidden, weights);
        layer.up = llamaMatrix(file, name(p + "mlp.up_proj.weight"), config.intermediateSize, hidden, weights);
        layer.down = llamaMatrix(file, name(p + "mlp.down_proj.weight"), hidden, config.intermediateSize, weights);
        model->m_layers.push_back(std::move(layer));
    }
    model->m_finalNorm = llamaVector(file, name("norm.weight"), hidden);
    // A tied checkpoint may still carry lm_head (a copy of the embedding); the embedding is what it means.
    if (!config.tiedEmbeddings) {
        if (!file.contains(QStringLiteral("lm_head.weight")))
            throw LlamaModelError(QStringLiteral("The language model's embedding is not tied and it has no "
                                                 "lm_head.weight."));
        model->m_lmHead = llamaMatrix(file, QStringLiteral("lm_head.weight"), config.vocabularySize, hidden, weights);
    }
    const int half = config.headDimension / 2;
    for (int i = 0; i < half; ++i)
        model->m_inverseFrequencies.push_back(
            float(1.0 / std::pow(config.ropeTheta, double(float(2 * i) / float(config.headDimension)))));
    model->m_config = config;
    return model;
}

QList<float> LlamaModel::forward(State& state, const QList<int>& tokens, bool everyPosition) const
{
    for (int token : tokens) {
        if (token < 0 || token >= m_config.vocabularySize)
            throw LlamaModelError(
                QStringLiteral("The token %1 is outside the language model's vocabulary.").arg(token));
    }
    if (qint64(state.m_length) + tokens.size() > m_config.maximumPositions)
        throw LlamaModelError(QStringLiteral("The text is longer than the language model's context of %1 tokens.")
                                  .arg(m_config.maximumPositions));
    if (tokens.isEmpty())
        return {};
    if (state.m_keys.size() != m_layers.size()) {
        state.m_keys.assign(m_layers.size(), {});
        state.m_values.assign(m_layers.size(), {});
    }
    const int vocabulary = m_config.vocabularySize;
    QList<float> logits(qsizetype(everyPosition ? tokens.size() : 1) * vocabulary);
    for (qsizetype first = 0; first < tokens.size(); first += llamaPrefillChunk) {
        const int count = int(std::min<qsizetype>(llamaPrefillChunk, tokens.size() - first));
        const bool last = first + count == tokens.size();
        float* out = everyPosition ? logits.data() + first * vocabulary : (last ? logits.data() : nullptr);
        forwardChunk(state, tokens.constData() + first, count, everyPosition, out);
    }
    return logits;
}

void LlamaModel::forwardChunk(State& state, const int* tokens, int count, bool everyPosition, float* logits) const
{
    const LlamaConfig& c = m_config;
    const int hidden = c.hiddenSize;
    const int width = c.headDimension;
    const int keyValueWidth = c.keyValueHeads * width;
    const int threads = m_options.threads;
    const int first = state.m_length;
    Buffers b(c, count);
    // One token goes through the matrix–vector products, several through the matrix products.
    const auto apply = [&](const Matrix& m, const float* x, float* y) {
        if (count == 1)
            m.times(x, y, threads);
        else
            m.timesTokens(x, count, y, threads);
    };
    for (int t = 0; t < count; ++t)
        m_embedding.row(tokens[t], b.hidden.data() + size_t(t) * hidden);

    const int half = width / 2;
    std::vector<float> cosines(size_t(count) * half), sines(cosines.size());
    for (int t = 0; t < count; ++t) {
        const float position = float(first + t);
        for (int i = 0; i < half; ++i) {
            const float angle = position * m_inverseFrequencies[i];
            cosines[size_t(t) * half + i] = float(std::cos(double(angle)));
            sines[size_t(t) * half + i] = float(std::sin(double(angle)));
        }
    }
    for (size_t l = 0; l < m_layers.size(); ++l) {
        const Layer& layer = m_layers[l];
        for (int t = 0; t < count; ++t)
            llamaRmsNorm(b.hidden.data() + size_t(t) * hidden, layer.inputNorm.data(), hidden, c.rmsNormEpsilon,
                b.normed.data() + size_t(t) * hidden);
        apply(layer.query, b.normed.data(), b.queries.data());
        apply(layer.key, b.normed.data(), b.keys.data());
        apply(layer.value, b.normed.data(), b.values.data());
        for (int t = 0; t < count; ++t) {
            const float* cos = cosines.data() + size_t(t) * half;
            const float* sin = sines.data() + size_t(t) * half;
            for (int h = 0; h < c.attentionHeads; ++h)
                llamaRotate(b.queries.data() + size_t(t) * hidden + size_t(h) * width, width, cos, sin);
            for (int h = 0; h < c.keyValueHeads; ++h)
                llamaRotate(b.keys.data() + size_t(t) * keyValueWidth + size_t(h) * width, width, cos, sin);
        }
        State::Blocks& keys = state.m_keys[l];
        State::Blocks& values = state.m_values[l];
        while (keys.size() * State::cacheBlock < size_t(first + count)) {
            keys.emplace_back(size_t(State::cacheBlock) * keyValueWidth);
            values.emplace_back(size_t(State::cacheBlock) * keyValueWidth);
        }
        for (int t = 0; t < count; ++t) {
            const int position = first + t;
            const size_t at = size_t(position % State::cacheBlock) * keyValueWidth;
            const float* key = b.keys.data() + size_t(t) * keyValueWidth;
            const float* value = b.values.data() + size_t(t) * keyValueWidth;
            std::copy(
                key, key + keyValueWidth, keys[size_t(position / State::cacheBlock)].begin() + std::ptrdiff_t(at));
            std::copy(value, value + keyValueWidth,
                values[size_t(position / State::cacheBlock)].begin() + std::ptrdiff_t(at));
        }
        attend(state, int(l), first, count, b.queries.data(), b.attention.data());
        apply(layer.output, b.attention.data(), b.projected.data());
        for (size_t i = 0; i < b.hidden.size(); ++i)
            b.hidden[i] += b.projected[i];

        for (int t = 0; t < count; ++t)
            llamaRmsNorm(b.hidden.data() + size_t(t) * hidden, layer.postAttentionNorm.data(), hidden, c.rmsNormEpsilon,
                b.normed.data() + size_t(t) * hidden);
        apply(layer.gate, b.normed.data(), b.gate.data());
        apply(layer.up, b.normed.data(), b.up.data());
        for (size_t i = 0; i < b.gate.size(); ++i) {
            const float g = b.gate[i];
            b.gate[i] = g / (1.0f + std::exp(-g)) * b.up[i];
        }
        apply(layer.down, b.gate.data(), b.projected.data());
        for (size_t i = 0; i < b.hidden.size(); ++i)
            b.hidden[i] += b.projected[i];
    }
    state.m_length = first + count;
    if (!logits)
        return;
    const Matrix& head = m_lmHead.rows > 0 ? m_lmHead : m_embedding;
    if (everyPosition) {
        for (int t = 0; t < count; ++t)
            llamaRmsNorm(b.hidden.data() + size_t(t) * hidden, m_finalNorm.data(), hidden, c.rmsNormEpsilon,
                b.normed.data() + size_t(t) * hidden);
        apply(head, b.normed.data(), logits);
        return;
    }
    llamaRmsNorm(
        b.hidden.data() + size_t(count - 1) * hidden, m_finalNorm.data(), hidden, c.rmsNormEpsilon, b.normed.data());
    head.times(b.normed.data(), logits, threads);
}

void LlamaModel::attend(const State& state, int layer, int first, int count, const float* queries, float* out) const
{
    const LlamaConfig& c = m_config;
    const int width = c.headDimension;
    const int keyValueWidth = c.keyValueHeads * width;
    const int group = c.attentionHeads / c.keyValueHeads;
    const float scale = float(1.0 / std::sqrt(double(width)));
    const State::Blocks& keyBlocks = state.m_keys[size_t(layer)];
    const State::Blocks& valueBlocks = state.m_values[size_t(layer)];
    // Position s of the cache, at a head's offset.
    const auto keyAt = [&](int s, size_t offset) {
        return keyBlocks[size_t(s / State::cacheBlock)].data() + size_t(s % State::cacheBlock) * keyValueWidth + offset;
    };
    const auto valueAt = [&](int s, size_t offset) {
        return valueBlocks[size_t(s / State::cacheBlock)].data() + size_t(s % State::cacheBlock) * keyValueWidth
            + offset;
    };
    const int pairs = count * c.attentionHeads;
    const int parts = std::clamp(std::min(m_options.threads, pairs), 1, 64);
    // Each (token, head) pair is computed whole by one thread, so the split changes no bits.
    auto part = [&](int index) {
        std::vector<float> scores(size_t(first + count));
        for (int pair = pairs * index / parts; pair < pairs * (index + 1) / parts; ++pair) {
            const int t = pair / c.attentionHeads;
            const int h = pair % c.attentionHeads;
            const int kv = h / group;
            const float* query = queries + size_t(t) * c.hiddenSize + size_t(h) * width;
            const int visible = first + t + 1;
            float largest = -INFINITY;
            for (int s = 0; s < visible; ++s) {
                scores[s] = llamaDot(query, keyAt(s, size_t(kv) * width), width) * scale;
                largest = std::max(largest, scores[s]);
            }
            float total = 0;
            for (int s = 0; s < visible; ++s) {
                scores[s] = std::exp(scores[s] - largest);
                total += scores[s];
            }
            float* result = out + size_t(t) * c.hiddenSize + size_t(h) * width;
            std::fill(result, result + width, 0.0f);
            for (int s = 0; s < visible; ++s) {
                const float weight = scores[s] / total;
                const float* value = valueAt(s, size_t(kv) * width);
                for (int i = 0; i < width; ++i)
                    result[i] += weight * value[i];
            }
        }
    };
    if (parts == 1)
        part(0);
    else
        whisperkernels::KernelThreadPool::shared().run(parts, part);
}

} // namespace orvix
