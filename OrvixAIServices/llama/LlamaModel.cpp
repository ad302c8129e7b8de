#include "LlamaModel.h"

#include "kernels/AttentionKernels.h"
#include "kernels/KernelThreadPool.h"
#include "kernels/ProductGroup.h"
#include "local/ModelFolderFile.h"
#include "local/SafeTensorsShards.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <optional>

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

// The key and value projections and the MLP's up projection take their input (a normed residual) rounded to 8-bit
// integers in groups of 16 columns, their weights grouped as finely, so that they run on the integer units; the
// attention's output projection takes its input in groups of 64, as the gate projection does, and the query
// projection in 16-bit levels (llamaInt16InputMatrix). In groups of 64 the residual's few large entries set a group's
// step for the rest: over the publisher's reference sequences the mean divergence of the 135M's and the 360M's int8
// next-token distributions from their half-precision ones went from 0.00168 and 0.00110 (those inputs in floats) to
// 0.00372 and 0.00249 with the query, key and value projections' alone in groups of 64, to 0.00194 and 0.00147 in
// groups of 16. With the keys and values cached in half, the query's input in groups of 16 as well left the 135M's
// top-1 agreement at 443 of 453 positions (under 98 %) and its Email reply without a dictated number; in floats, 445 of
// 453 and 430 of 438 for the 360M (divergence 0.00206 and 0.00143), for 7 % of the 256-token prompt's speed; in 16-bit
// levels with the down projection and the logits, 446 of 453 and 433 of 438.
constexpr int llamaFineInputGroup = 16;

// With int8 weights, how many layers at the end take their input in floats over weights in groups of
// llamaLastLayersGroup columns (see load).
constexpr int llamaFineLastLayers = 2;
// Their errors reach the logits with at most one layer after them. In half (2 bytes a weight) they were 18 MB of
// SmolLM2-360M's 408; in groups of 16 (1.25 bytes a weight) the teacher-forced argmax agreement with the publisher's
// stayed where half left it (SmolLM2-135M 446 of 453 positions, the 360M 431 of 438, every reply position of the
// 360M), though the 360M's mean next-token divergence from half precision rose from 0.0015 to 0.0028 (0.0018 with the
// last layer alone in half, but the 135M then at 444). In groups of 32 (1.16 bytes) the 135M fell to 445 and the
// 360M's divergence to 0.0031; both layers on x in 8-bit integers in groups of 16, the 135M to 444 and the 360M's
// divergence to 0.0037.
constexpr int llamaLastLayersGroup = 16;
// Their rounding there errs by 0.55 to 0.63 % of the root mean square of the weights but each group's largest in every
// matrix of SmolLM2-135M's, 360M's and 1.7B's last two layers; a matrix past 2 % has weights far past the rest of
// their groups, whose levels they take (a planted weight 200 times the others in every row: 29 to 30 %).
constexpr double llamaLastLayersRoundingShare = 0.02;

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
void llamaReadFloats(const SafeTensorsShards& file, const SafeTensorsFile::Tensor& tensor, float* out)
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

// A weight that is not a finite number (a damaged download or conversion) is refused, naming its tensor: NaN
// spreads through every sum it enters, and no conversion can keep one (int8 would read it as 0, half as itself).
void llamaRequireFinite(const float* values, qint64 count, const QString& name)
{
    for (qint64 i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            throw LlamaModelError(
                QStringLiteral("The language model's %1 holds a weight that is not a finite number: the file is "
                               "damaged.")
                    .arg(name));
    }
}

std::vector<float> llamaVector(const SafeTensorsShards& file, const QString& name, int size)
{
    const SafeTensorsFile::Tensor& tensor = file.tensor(name);
    file.requireShape(tensor, {size});
    std::vector<float> values(static_cast<size_t>(size));
    file.readFloats(tensor, values.data());
    llamaRequireFinite(values.data(), size, name);
    return values;
}

// A matrix tensor read a block of rows at a time straight from the mapped file, each block's weights checked and
// its file pages given back once it is converted: the whole matrix in float (SmolLM3-3B's embedding, 1 GB) is never
// held, and neither are its file's pages. `use(rows, first, count)` gets each block.
template <class Use>
void llamaForEachRowBlock(const SafeTensorsShards& file, const QString& name, int rows, int cols, Use&& use)
{
    const SafeTensorsFile::Tensor& tensor = file.tensor(name);
    file.requireShape(tensor, {rows, cols});
    // About a megabyte of floats a block: small beside any matrix, large enough that the pages it gives back are
    // whole.
    const int blockRows = std::max(1, (1 << 18) / std::max(cols, 1));
    const qint64 rowBytes = rows > 0 ? tensor.byteCount / rows : 0;
    std::vector<float> block(size_t(std::min(blockRows, rows)) * size_t(cols));
    for (int first = 0; first < rows; first += blockRows) {
        const int count = std::min(blockRows, rows - first);
        SafeTensorsFile::Tensor part = tensor;
        part.shape = {count, cols};
        part.data = tensor.data + qint64(first) * rowBytes;
        part.byteCount = qint64(count) * rowBytes;
        llamaReadFloats(file, part, block.data());
        llamaRequireFinite(block.data(), qint64(count) * cols, name);
        use(static_cast<const float*>(block.data()), first, count);
        file.release(part);
    }
    file.release(tensor);
}

// One row of W x with a double sum: the float weights' own product, against which their int8 form is measured.
// Four partial sums, so that the compiler's baseline vectors carry them (the 1.7B's probe is 1.4 G multiply-adds).
float llamaExactRow(const float* row, int cols, const float* x)
{
    double lanes[4] = {};
    int c = 0;
    for (; c + 4 <= cols; c += 4)
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] += double(row[c + lane]) * x[c + lane];
    double sum = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
    for (; c < cols; ++c)
        sum += double(row[c]) * x[c];
    return float(sum);
}

// The exact product of a matrix being converted with one input, when the sink probe asks for it.
struct LlamaExactProduct {
    const float* input = nullptr;
    std::vector<float>* output = nullptr;
    void rows(const float* block, int first, int count, int cols) const
    {
        if (!input)
            return;
        output->resize(size_t(first + count));
        for (int r = 0; r < count; ++r)
            (*output)[size_t(first + r)] = llamaExactRow(block + size_t(r) * size_t(cols), cols, input);
    }
};

// 8-bit weights with a scale per `group` columns of a row, quantised a block of rows at a time: each row's values
// and scales are its own, so the blocks give the bits of the whole matrix quantised at once. Unless `floatInput`,
// the input is rounded to 8-bit integers too, a scale per row of each group, and the product runs on the integer
// dot-product units (Int8Products.h). The MLP's down projection and the logits take theirs in 16-bit levels
// (llamaInt16InputMatrix): with the down projection's input in 8-bit integers, SmolLM3-3B's notes of a 4,000-token
// meeting copied one sentence over and over and kept 2 of its 7 facts (7 of 7 with that input alone in floats: the
// SwiGLU product's outliers take a group's levels). The gate's input matters least: SiLU flattens the error of its
// negative half. With `roundingShare`, the root mean square of the rounding's error over that of the weights but each
// group's largest.
LlamaModel::Matrix llamaInt8Matrix(const SafeTensorsShards& file, const QString& name, int rows, int cols,
    bool floatInput, LlamaExactProduct exact = {}, int group = llamaInt8Group, double* roundingShare = nullptr)
{
    LlamaModel::Matrix matrix;
    matrix.rows = rows;
    matrix.cols = cols;
    kernels::Int8Matrix int8;
    int8.rows = rows;
    int8.cols = cols;
    int8.group = group;
    const int perRow = int8.scalesPerRow();
    // Reserved first, so that the lists take their size and no room past it (WeightBytes::allocated).
    int8.values.reserve(qsizetype(rows) * cols);
    int8.scales.reserve(qsizetype(rows) * perRow);
    int8.values.resize(qsizetype(rows) * cols);
    int8.scales.resize(qsizetype(rows) * perRow);
    bool fits = true;
    double squares = 0, misses = 0;
    llamaForEachRowBlock(file, name, rows, cols, [&](const float* block, int first, int count) {
        if (!fits)
            return;
        // The panels keep their scales in half, and the levels are rounded against those.
        std::optional<kernels::Int8Matrix> part = floatInput
            ? std::optional<kernels::Int8Matrix>(kernels::quantizeInt8(block, count, cols, group))
            : kernels::quantizeInt8HalfScales(block, count, cols, group);
        fits = part.has_value();
        if (!fits)
            return;
        std::copy(part->values.cbegin(), part->values.cend(), int8.values.begin() + qsizetype(first) * cols);
        std::copy(part->scales.cbegin(), part->scales.cend(), int8.scales.begin() + qsizetype(first) * perRow);
        exact.rows(block, first, count, cols);
        if (!roundingShare)
            return;
        // Each group's weights but its largest: what a weight far past the rest takes the levels from.
        for (int r = 0; r < count; ++r) {
            const float* row = block + size_t(r) * size_t(cols);
            for (int begin = 0; begin < cols; begin += group) {
                const int end = std::min(cols, begin + group);
                int largest = begin;
                for (int c = begin; c < end; ++c) {
                    const double level = part->values[qsizetype(r) * cols + c];
                    const double miss = double(row[c]) - level * part->scales[qsizetype(r) * perRow + begin / group];
                    misses += miss * miss;
                    squares += double(row[c]) * row[c];
                    if (std::fabs(row[c]) > std::fabs(row[largest]))
                        largest = c;
                }
                squares -= double(row[largest]) * row[largest];
            }
        }
    });
    if (roundingShare)
        *roundingShare = squares > 0 ? std::sqrt(misses / squares) : 0.0;
    // A scale past half's range (a weight of 8.3 million or more): rows by x in floats, with float scales.
    if (!fits)
        return llamaInt8Matrix(file, name, rows, cols, true, exact, group);
    if (floatInput)
        matrix.int8Rows = std::move(int8);
    else
        matrix.int8 = kernels::packInt8Panels(int8);
    return matrix;
}

// 8-bit weights in the integer units' panels by x rounded to 16-bit levels a group at a time (Int8Products.h): the
// query projection, the MLP's down projection and the logits, whose inputs have outliers that 8-bit levels lose.
// Against x in floats: SmolLM2-135M's teacher-forced agreement 446 of 453 either way, the 360M's 433 of 438 against
// 431, SmolLM3-3B's meeting notes 55 of 66 facts against 58 (bar 80 %); one or two of the three in 16-bit levels and
// the rest in floats left the 135M or the 360M under 98 %. A matrix with a scale past half's range stays rows by x in
// floats.
LlamaModel::Matrix llamaInt16InputMatrix(
    const SafeTensorsShards& file, const QString& name, int rows, int cols, LlamaExactProduct exact = {})
{
    LlamaModel::Matrix matrix = llamaInt8Matrix(file, name, rows, cols, false, exact);
    matrix.int16Input = matrix.int8.rows > 0;
    return matrix;
}

// 4-bit weights with a half scale and minimum per 32 columns of a row, quantised a block of rows at a time (each
// row's levels, scales and minimums its own, as with int8), x rounded to 8-bit integers 32 columns at a time
// (Q4Products.h). A matrix with a group whose scale or minimum half cannot hold (a weight of 65,520 or more in size)
// is kept in int8 instead.
LlamaModel::Matrix llamaQ4Matrix(
    const SafeTensorsShards& file, const QString& name, int rows, int cols, int threads, LlamaExactProduct exact = {})
{
    LlamaModel::Matrix matrix;
    matrix.rows = rows;
    matrix.cols = cols;
    matrix.q4 = kernels::q4Panels(rows, cols);
    bool fits = true;
    llamaForEachRowBlock(file, name, rows, cols, [&](const float* block, int first, int count) {
        fits = kernels::quantizeQ4Rows(block, first, count, matrix.q4, threads) && fits;
        exact.rows(block, first, count, cols);
    });
    if (!fits)
        return llamaInt8Matrix(file, name, rows, cols, false);
    return matrix;
}

// In IEEE half (exact for BF16 weights within its range), or nothing when a weight lies past its range. A weight
// past it is refused when half was asked for; when half was only preferred for its precision, the caller keeps
// the matrix in int8.
std::optional<LlamaModel::Matrix> llamaHalfMatrix(
    const SafeTensorsShards& file, const QString& name, int rows, int cols, bool asked, LlamaExactProduct exact = {})
{
    LlamaModel::Matrix matrix;
    matrix.rows = rows;
    matrix.cols = cols;
    matrix.half.resize(size_t(rows) * size_t(cols));
    bool fits = true;
    llamaForEachRowBlock(file, name, rows, cols, [&](const float* block, int first, int count) {
        quint16* halves = matrix.half.data() + size_t(first) * size_t(cols);
        for (size_t i = 0; fits && i < size_t(count) * size_t(cols); ++i) {
            halves[i] = kernels::toHalf(block[i]);
            fits = (halves[i] & 0x7c00) != 0x7c00;
        }
        exact.rows(block, first, count, cols);
    });
    if (fits)
        return matrix;
    if (asked)
        throw LlamaModelError(QStringLiteral("The language model's %1 holds a weight that half precision cannot hold; "
                                             "load it as 8-bit integers.")
                                  .arg(name));
    return std::nullopt;
}

// A matrix of the last layers: int8 in groups of llamaLastLayersGroup on x in floats, unless that rounding errs by more
// than llamaLastLayersRoundingShare of the root mean square of the weights but each group's largest (a few weights
// far past the rest coarsening their groups), then half where half holds it.
LlamaModel::Matrix llamaFineMatrix(const SafeTensorsShards& file, const QString& name, int rows, int cols)
{
    double share = 0;
    LlamaModel::Matrix fine = llamaInt8Matrix(file, name, rows, cols, true, {}, llamaLastLayersGroup, &share);
    if (share <= llamaLastLayersRoundingShare)
        return fine;
    std::optional<LlamaModel::Matrix> half = llamaHalfMatrix(file, name, rows, cols, false);
    return half ? std::move(*half) : std::move(fine);
}

LlamaModel::Matrix llamaMatrix(
    const SafeTensorsShards& file, const QString& name, int rows, int cols, LlamaLoadOptions::Weights weights)
{
    // The logits read their input in 16-bit levels with 8-bit weights, as the down projection does (in 8-bit levels
    // the larger models' long replies were lost). With 4-bit weights the embedding and the logits stay in 8 bits, on
    // 8-bit inputs as the 4-bit products are: in 4 bits as well (the attention's projections then in int8), the
    // teacher-forced argmax of SmolLM3-3B agreed with the publisher's at 89.3 % of its reference positions against
    // 94.1 % (SmolLM2-135M: 81.2 % against 87.0 %).
    if (weights == LlamaLoadOptions::Weights::int8)
        return llamaInt16InputMatrix(file, name, rows, cols);
    if (weights == LlamaLoadOptions::Weights::q4)
        return llamaInt8Matrix(file, name, rows, cols, false);
    return *llamaHalfMatrix(file, name, rows, cols, true);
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

// Runs `work(firstToken, endToken)` over a prompt part's `count` tokens in shares on up to `threads` of the kernels'
// pool, eight tokens a share at least (a decoding step stays on the caller). The work between a prompt's products (the
// norms, the MLP's activation, the residual's sums) is each token's own, so the shares change no bit; on the caller
// alone it left the other threads waiting (kernels/README.md has the figures).
template <typename Work>
void llamaForTokenShares(int count, int threads, Work&& work)
{
    constexpr int tokensAShare = 8;
    kernels::runInShares(count, threads, tokensAShare, std::forward<Work>(work));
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

// Where 8-bit weights hurt, measured while the checkpoint loads. Every chat starts with the same token at
// position 0, and every later position attends to it. An early layer's MLP gives that token activations of
// thousands (SmolLM2-360M: 3,300 into the fourth layer's down projection, against at most 13 in the others, and a
// residual of 25,000): the int8 error of the columns they multiply then outweighs everything else the token's
// state holds, and through the attention moves every later position. So the token is carried in float through
// the layers as they are converted, each matrix's exact output feeding the next, and a matrix that writes to the
// residual (the attention's output projection, the MLP's down projection) is kept in half when its int8 error at
// the token exceeds `largestShare` of the residual outside its `outlierEntries` largest entries, which the
// following norms divide by and the error hardly moves. SmolLM2-360M: 12 % in the fourth layer's down
// projection, at most 3.6 % elsewhere; SmolLM2-135M: 8 % and 7 % in two down projections, at most 2.3 % elsewhere.
class LlamaSinkProbe {
public:
    static constexpr double largestShare = 0.05;
    static constexpr size_t outlierEntries = 8;

    LlamaSinkProbe(const LlamaConfig& config, std::vector<float> embeddingRow)
        : m_config(config)
        , m_residual(std::move(embeddingRow))
        , m_normed(size_t(config.hiddenSize))
    {
    }

    // Where a matrix being converted writes its exact product with the normed residual.
    LlamaExactProduct ofNormed(std::vector<float>& output) const { return {m_normed.data(), &output}; }

    // The normed residual, the input of the query, key and value projections or of the gate and up ones.
    const float* normed(const std::vector<float>& norm)
    {
        llamaRmsNorm(m_residual.data(), norm.data(), m_config.hiddenSize, m_config.rmsNormEpsilon, m_normed.data());
        return m_normed.data();
    }

    // The attention at position 0 from the value projection's exact output there: the attention over one
    // position is that position's values, each head reading its key-value head's.
    std::vector<float> attention(const std::vector<float>& values) const
    {
        const int width = m_config.headDimension;
        std::vector<float> out(size_t(m_config.hiddenSize));
        const int group = m_config.attentionHeads / m_config.keyValueHeads;
        for (int h = 0; h < m_config.attentionHeads; ++h)
            std::copy_n(values.data() + size_t(h / group) * width, width, out.data() + size_t(h) * width);
        return out;
    }

    // The MLP's activations, from the gate and up projections' exact outputs at the normed residual.
    static std::vector<float> activations(const std::vector<float>& gate, std::vector<float> up)
    {
        std::vector<float> out = std::move(up);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] *= gate[i] / (1.0f + std::exp(-gate[i]));
        return out;
    }

    // Adds a residual writer's exact output for `input` and says whether its quantised form (`int8`) errs past the
    // bar.
    bool addAndMeasure(const std::vector<float>& exact, const LlamaModel::Matrix& int8, const float* input)
    {
        add(exact);
        return errsPastBar(exact, int8, input);
    }
    // The same without adding: whether the residual with this writer's output added would be missed past the bar.
    bool measure(const std::vector<float>& exact, const LlamaModel::Matrix& quantized, const float* input)
    {
        const std::vector<float> before = m_residual;
        add(exact);
        const bool past = errsPastBar(exact, quantized, input);
        m_residual = before;
        return past;
    }
    void add(const std::vector<float>& exact)
    {
        for (int i = 0; i < m_config.hiddenSize; ++i)
            m_residual[size_t(i)] += exact[size_t(i)];
    }

private:
    bool errsPastBar(const std::vector<float>& exact, const LlamaModel::Matrix& quantized, const float* input) const
    {
        const int hidden = m_config.hiddenSize;
        std::vector<float> out(static_cast<size_t>(hidden));
        quantized.times(input, out.data(), 1);
        std::vector<int> order(static_cast<size_t>(hidden));
        for (int i = 0; i < hidden; ++i)
            order[size_t(i)] = i;
        const size_t outliers = std::min(outlierEntries, order.size());
        std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(outliers), order.end(),
            [this](int a, int b) { return std::fabs(m_residual[size_t(a)]) > std::fabs(m_residual[size_t(b)]); });
        double error = 0, rest = 0;
        for (size_t k = outliers; k < order.size(); ++k) {
            const size_t i = size_t(order[k]);
            error += double(out[i] - exact[i]) * double(out[i] - exact[i]);
            rest += double(m_residual[i]) * m_residual[i];
        }
        return error > largestShare * largestShare * rest;
    }

    const LlamaConfig& m_config;
    std::vector<float> m_residual;
    std::vector<float> m_normed;
};

// Where a cache block (`block` positions) holds its elements, head by head: each key-value head's keys packed in
// the attention kernel's tiles (block / 64 of them), then, in the values' block, its values as rows side by side.
inline size_t llamaCachedKey(int block, int kv, int width, int at, int i)
{
    constexpr int tile = kernels::attentionKeyTile;
    return (size_t(kv) * block + size_t(at / tile) * tile) * width + size_t(i) * tile + size_t(at % tile);
}
inline size_t llamaCachedValue(int block, int kv, int width, int at)
{
    return (size_t(kv) * block + size_t(at)) * width;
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

void LlamaModel::State::releaseUnusedBlocks()
{
    const size_t used = size_t((m_length + cacheBlock - 1) / cacheBlock);
    for (std::vector<Blocks>* layers : {&m_keys, &m_values})
        for (Blocks& blocks : *layers)
            if (blocks.size() > used) {
                blocks.resize(used);
                blocks.shrink_to_fit();
            }
}

LlamaModel::State LlamaModel::State::firstPositions(int length) const
{
    State copy;
    copy.m_length = std::clamp(length, 0, m_length);
    const size_t used = size_t((copy.m_length + cacheBlock - 1) / cacheBlock);
    for (auto [from, to] : {std::pair{&m_keys, &copy.m_keys}, std::pair{&m_values, &copy.m_values}}) {
        to->reserve(from->size());
        for (const Blocks& blocks : *from)
            to->emplace_back(blocks.begin(), blocks.begin() + qsizetype(std::min(used, blocks.size())));
    }
    return copy;
}

qint64 LlamaModel::State::cacheBytes() const
{
    qint64 bytes = 0;
    for (const std::vector<Blocks>* layers : {&m_keys, &m_values})
        for (const Blocks& blocks : *layers)
            for (const std::vector<quint16>& block : blocks)
                bytes += qint64(block.size() * sizeof(quint16));
    return bytes;
}

void LlamaModel::Matrix::times(const float* x, float* y, int threads) const
{
    if (q4.rows > 0)
        kernels::matMatQ4Panels(q4, x, 1, y, threads);
    else if (!half.empty())
        kernels::matVecF16(half.data(), rows, cols, x, nullptr, y, threads);
    else if (int8Rows.rows > 0)
        kernels::matVecInt8(int8Rows, x, nullptr, y, threads);
    else if (int16Input)
        kernels::matMatInt8PanelsInt16(int8, x, 1, y, threads);
    else
        kernels::matMatInt8Panels(int8, x, 1, y, threads);
}

void LlamaModel::Matrix::timesTokens(const float* x, int tokens, float* y, int threads) const
{
    if (q4.rows > 0)
        kernels::matMatQ4Panels(q4, x, tokens, y, threads);
    else if (!half.empty())
        kernels::matMatF16(half.data(), rows, cols, x, tokens, y, threads);
    else if (int8Rows.rows > 0)
        kernels::matMatInt8(int8Rows, x, tokens, y, threads);
    else if (int16Input)
        kernels::matMatInt8PanelsInt16(int8, x, tokens, y, threads);
    else
        kernels::matMatInt8Panels(int8, x, tokens, y, threads);
}

void LlamaModel::Matrix::addTo(kernels::ProductGroup& group, const float* x, int tokens, float* y, int threads) const
{
    if (q4.rows > 0)
        kernels::matMatQ4Panels(q4, x, tokens, y, threads);
    else if (!half.empty())
        group.addF16(half.data(), rows, cols, x, tokens, y);
    else if (int8Rows.rows > 0)
        group.addInt8(int8Rows, x, tokens, y);
    else if (int16Input)
        group.addInt8PanelsInt16(int8, x, tokens, y);
    else
        group.addInt8Panels(int8, x, tokens, y);
}

void LlamaModel::Matrix::row(int r, float* out) const
{
    const size_t start = size_t(r) * size_t(cols);
    if (q4.rows > 0) {
        for (int c = 0; c < cols; ++c)
            out[c] = q4.weight(r, c);
        return;
    }
    if (!half.empty()) {
        for (int c = 0; c < cols; ++c)
            out[c] = kernels::fromHalf(half[start + c]);
        return;
    }
    if (int8Rows.rows > 0) {
        for (int c = 0; c < cols; ++c)
            out[c] = float(int8Rows.values[qsizetype(start + c)])
                * int8Rows.scales[qsizetype(r) * int8Rows.scalesPerRow() + c / int8Rows.group];
        return;
    }
    for (int c = 0; c < cols; ++c)
        out[c] = float(int8.value(r, c)) * int8.scale(r, c);
}

qint64 LlamaModel::Matrix::bytes() const
{
    if (q4.rows > 0)
        return q4.bytes();
    if (!half.empty())
        return qint64(half.size()) * qint64(sizeof(quint16));
    if (int8Rows.rows > 0)
        return qint64(int8Rows.values.size()) + qint64(int8Rows.scales.size()) * qint64(sizeof(float));
    return int8.bytes();
}

qint64 LlamaModel::Matrix::allocatedBytes() const
{
    return qint64(int8.values.capacity()) + qint64(int8.scales.capacity() * sizeof(quint16))
        + qint64(int8Rows.values.capacity()) + qint64(int8Rows.scales.capacity()) * qint64(sizeof(float))
        + qint64(q4.values.capacity()) + qint64(q4.scales.capacity() * sizeof(quint16))
        + qint64(half.capacity() * sizeof(quint16));
}

LlamaModel::WeightBytes LlamaModel::weightBytes() const
{
    const auto floats = [](const std::vector<float>& v) { return qint64(v.size() * sizeof(float)); };
    const auto room = [](const std::vector<float>& v) { return qint64(v.capacity() * sizeof(float)); };
    WeightBytes bytes;
    for (const Layer& layer : m_layers) {
        for (const Matrix* m :
            {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down}) {
            bytes.decodeStep += m->bytes();
            bytes.allocated += m->allocatedBytes();
        }
        bytes.decodeStep += floats(layer.inputNorm) + floats(layer.postAttentionNorm);
        bytes.allocated += room(layer.inputNorm) + room(layer.postAttentionNorm);
    }
    bytes.allocated += room(m_finalNorm) + m_embedding.allocatedBytes() + m_lmHead.allocatedBytes();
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
    return qint64(m_config.layers) * 2 * m_config.keyValueHeads * m_config.headDimension * keyValueSlots()
        * qint64(sizeof(quint16)) * positions;
}

std::shared_ptr<const LlamaModel> LlamaModel::load(
    const QString& folder, const LlamaLoadOptions& options, std::shared_ptr<const LlamaTokenizer> tokenizer)
{
    const QDir dir(folder);
    auto model = std::make_shared<LlamaModel>();
    model->m_options = options;
    model->m_options.threads = std::clamp(options.threads, 1, 64);
    LlamaConfig config = LlamaConfig::fromConfig(llamaModelFile(dir, QStringLiteral("config.json"), true));
    const QByteArray generation = llamaModelFile(dir, QStringLiteral("generation_config.json"), false);
    if (!generation.isEmpty())
        config.applyGenerationConfig(generation);
    model->m_tokenizer
        = tokenizer ? std::move(tokenizer) : std::make_shared<const LlamaTokenizer>(LlamaTokenizer::load(folder));
    // Every id the tokenizer gives indexes the embedding.
    if (model->m_tokenizer->size() > config.vocabularySize)
        throw LlamaModelError(QStringLiteral("The language model's tokenizer has ids up to %1, past its vocabulary "
                                             "of %2.")
                                  .arg(model->m_tokenizer->size() - 1)
                                  .arg(config.vocabularySize));
    model->m_stopTokens = config.eosTokenIds;
    if (!model->m_stopTokens.contains(model->m_tokenizer->imEnd()))
        model->m_stopTokens.append(model->m_tokenizer->imEnd());

    // model.safetensors, or the shards its index names, as one set of tensors.
    const SafeTensorsShards file(dir);
    const auto name = [&file](const QString& bare) {
        const QString prefixed = QStringLiteral("model.") + bare;
        return file.contains(bare) || !file.contains(prefixed) ? bare : prefixed;
    };
    const int hidden = config.hiddenSize;
    const int keyValueWidth = config.keyValueHeads * config.headDimension;
    const LlamaLoadOptions::Weights weights = options.weights;
    // 8-bit weights, but for the last two layers, whose errors reach the logits with at most one layer after them,
    // finer groups on x in floats (llamaLastLayersGroup; in 64-column groups as the others, SmolLM2-360M's prediction
    // after its first token flipped in every chat from the rounding of the layer before the last, whose up
    // projection's int8 error there was 5.3 % of the residual against at most 1.2 % in the layers between), and half
    // precision for the matrices the sink token shows int8 hurts (LlamaSinkProbe). With 4-bit weights the last two
    // layers are int8 in groups of 64: the other layers' 4-bit rounding outweighs what half kept there (SmolLM2-135M's
    // and 360M's teacher-forced argmax agreement moved by at most 0.7 points), and decoding reads 18 MB fewer a token
    // (360M).
    const bool int8
        = options.weights == LlamaLoadOptions::Weights::int8 || options.weights == LlamaLoadOptions::Weights::q4;
    const bool q4 = options.weights == LlamaLoadOptions::Weights::q4;
    const int sinkToken = model->m_tokenizer->imStart() >= 0 ? model->m_tokenizer->imStart() : config.bosTokenId;
    std::optional<LlamaSinkProbe> probe;
    const QString embeddingName = name("embed_tokens.weight");
    if (int8 && sinkToken >= 0 && sinkToken < config.vocabularySize) {
        // The sink token's row alone, read before the embedding is converted and its pages given back.
        const SafeTensorsFile::Tensor& tensor = file.tensor(embeddingName);
        file.requireShape(tensor, {config.vocabularySize, hidden});
        SafeTensorsFile::Tensor row = tensor;
        row.shape = {1, hidden};
        row.byteCount = tensor.byteCount / config.vocabularySize;
        row.data = tensor.data + qint64(sinkToken) * row.byteCount;
        std::vector<float> values(static_cast<size_t>(hidden));
        llamaReadFloats(file, row, values.data());
        probe.emplace(config, std::move(values));
    }
    model->m_embedding = llamaMatrix(file, embeddingName, config.vocabularySize, hidden, weights);
    for (int i = 0; i < config.layers; ++i) {
        const QString p = QStringLiteral("layers.%1.").arg(i);
        const bool lastLayer = i >= config.layers - llamaFineLastLayers;
        Layer layer;
        layer.inputNorm = llamaVector(file, name(p + "input_layernorm.weight"), hidden);
        layer.postAttentionNorm = llamaVector(file, name(p + "post_attention_layernorm.weight"), hidden);
        const auto convert = [&](const QString& tensor, int rows, int cols, bool floatInput,
                                 LlamaExactProduct exact = {}, int group = llamaInt8Group, bool fourBits = true) {
            // With 4-bit weights the int8 matrices stay as they were measured with them: float inputs (the gate's
            // aside) in groups of 64.
            if (q4) {
                floatInput = floatInput || group != llamaInt8Group;
                group = llamaInt8Group;
            }
            if (!int8)
                return *llamaHalfMatrix(file, tensor, rows, cols, true);
            if (lastLayer && !q4)
                return llamaFineMatrix(file, tensor, rows, cols);
            if (q4 && fourBits && !lastLayer)
                return llamaQ4Matrix(file, tensor, rows, cols, model->m_options.threads, exact);
            return llamaInt8Matrix(file, tensor, rows, cols, floatInput, exact, group);
        };
        // A residual writer: int8 unless the probe (when there is one) measures it past the bar, then half where
        // half holds it.
        const auto writer = [&](const QString& tensor, int cols, const float* input, bool floatInput) {
            if (!int8 || lastLayer)
                return convert(tensor, hidden, cols, floatInput);
            std::vector<float> exact;
            const LlamaExactProduct product = probe ? LlamaExactProduct{input, &exact} : LlamaExactProduct{};
            if (q4) {
                // 4 bits where they pass the probe's bar, else on to int8's measure (the residual added once).
                LlamaModel::Matrix four = llamaQ4Matrix(file, tensor, hidden, cols, model->m_options.threads, product);
                if (!probe || !probe->measure(exact, four, input)) {
                    if (probe)
                        probe->add(exact);
                    return four;
                }
            }
            LlamaModel::Matrix quantized = floatInput && !q4
                ? llamaInt16InputMatrix(file, tensor, hidden, cols, product)
                : llamaInt8Matrix(file, tensor, hidden, cols, floatInput, product);
            if (!probe || !probe->addAndMeasure(exact, quantized, input))
                return quantized;
            model->m_sinkHalfMatrices.append(tensor);
            std::optional<LlamaModel::Matrix> half = llamaHalfMatrix(file, tensor, hidden, cols, false);
            return half ? std::move(*half) : std::move(quantized);
        };
        // The probe's exact outputs at the normed residual, for the layers that are int8.
        const bool probed = probe && !lastLayer;
        std::vector<float> values, gate, up;
        // The query projection takes its input in 16-bit levels (see llamaFineInputGroup).
        layer.query = int8 && !q4 && !lastLayer
            ? llamaInt16InputMatrix(file, name(p + "self_attn.q_proj.weight"), hidden, hidden)
            : convert(name(p + "self_attn.q_proj.weight"), hidden, hidden, true);
        // With 4-bit weights the keys' and values' projections stay in int8, on x in floats: they are a sixteenth
        // of a layer's weights (SmolLM2: three key-value heads), and every later position reads what they wrote.
        // One kind at a time back to int8, the value projection moved the teacher-forced argmax agreement the most
        // (SmolLM2-135M 80.1 to 85.2 %, 360M 82.4 to 85.6 %; both 86.1 and 87.0 %, at 3 % more bytes).
        layer.key = convert(
            name(p + "self_attn.k_proj.weight"), keyValueWidth, hidden, false, {}, llamaFineInputGroup, false);
        if (probed)
            probe->normed(layer.inputNorm);
        layer.value = convert(name(p + "self_attn.v_proj.weight"), keyValueWidth, hidden, false,
            probed ? probe->ofNormed(values) : LlamaExactProduct{}, llamaFineInputGroup, false);
        const std::vector<float> attention = probed ? probe->attention(values) : std::vector<float>();
        layer.output = writer(name(p + "self_attn.o_proj.weight"), hidden, attention.data(), q4);

        const int intermediate = config.intermediateSize;
        if (probed)
            probe->normed(layer.postAttentionNorm);
        layer.gate = convert(name(p + "mlp.gate_proj.weight"), intermediate, hidden, false,
            probed ? probe->ofNormed(gate) : LlamaExactProduct{});
        layer.up = convert(name(p + "mlp.up_proj.weight"), intermediate, hidden, false,
            probed ? probe->ofNormed(up) : LlamaExactProduct{}, llamaFineInputGroup);
        const std::vector<float> activations
            = probed ? LlamaSinkProbe::activations(gate, std::move(up)) : std::vector<float>();
        layer.down = writer(name(p + "mlp.down_proj.weight"), intermediate, activations.data(), true);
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
    // The row blocks read and the int8 forms packed into panels leave free pages among the weights, which the
    // allocator would keep resident through every request (the 1.7B's: 3 MB); they go back to the system now.
    malloc_trim(0);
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
    kernels::ProductGroup together(threads);

    const int half = width / 2;
    std::vector<float> cosines(size_t(count) * half), sines(cosines.size());
    std::vector<quint16> keyHalves(static_cast<size_t>(width));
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
        llamaForTokenShares(count, threads, [&](int firstToken, int endToken) {
            for (int t = firstToken; t < endToken; ++t)
                llamaRmsNorm(b.hidden.data() + size_t(t) * hidden, layer.inputNorm.data(), hidden, c.rmsNormEpsilon,
                    b.normed.data() + size_t(t) * hidden);
        });
        // The products that read the same input go to the pool's threads together: the step waits once for them.
        layer.query.addTo(together, b.normed.data(), count, b.queries.data(), threads);
        layer.key.addTo(together, b.normed.data(), count, b.keys.data(), threads);
        layer.value.addTo(together, b.normed.data(), count, b.values.data(), threads);
        together.run();
        // A layer without rotary positions (SmolLM3's every fourth) compares its queries and keys as they are.
        for (int t = 0; t < count && c.rotaryLayers[qsizetype(l)]; ++t) {
            const float* cos = cosines.data() + size_t(t) * half;
            const float* sin = sines.data() + size_t(t) * half;
            for (int h = 0; h < c.attentionHeads; ++h)
                llamaRotate(b.queries.data() + size_t(t) * hidden + size_t(h) * width, width, cos, sin);
            for (int h = 0; h < c.keyValueHeads; ++h)
                llamaRotate(b.keys.data() + size_t(t) * keyValueWidth + size_t(h) * width, width, cos, sin);
        }
        State::Blocks& keys = state.m_keys[l];
        State::Blocks& values = state.m_values[l];
        const int perElement = keyValueSlots();
        while (keys.size() * State::cacheBlock < size_t(first + count)) {
            keys.emplace_back(size_t(State::cacheBlock) * keyValueWidth * perElement);
            values.emplace_back(size_t(State::cacheBlock) * keyValueWidth * perElement);
        }
        for (int t = 0; t < count; ++t) {
            const int position = first + t;
            const int at = position % State::cacheBlock;
            quint16* keySlots = keys[size_t(position / State::cacheBlock)].data();
            quint16* valueSlots = values[size_t(position / State::cacheBlock)].data();
            for (int h = 0; h < c.keyValueHeads; ++h) {
                const float* key = b.keys.data() + size_t(t) * keyValueWidth + size_t(h) * width;
                const float* value = b.values.data() + size_t(t) * keyValueWidth + size_t(h) * width;
                quint16* valueAt = valueSlots + llamaCachedValue(State::cacheBlock, h, width, at) * perElement;
                if (perElement == 1) {
                    kernels::toHalves(value, width, valueAt);
                    kernels::toHalves(key, width, keyHalves.data());
                } else {
                    std::memcpy(valueAt, value, size_t(width) * sizeof(float));
                }
                for (int i = 0; i < width; ++i) {
                    quint16* slot = keySlots + llamaCachedKey(State::cacheBlock, h, width, at, i) * perElement;
                    if (perElement == 1)
                        *slot = keyHalves[size_t(i)];
                    else
                        std::memcpy(slot, key + i, sizeof(float));
                }
            }
        }
        attend(state, int(l), first, count, b.queries.data(), b.attention.data());
        apply(layer.output, b.attention.data(), b.projected.data());
        llamaForTokenShares(count, threads, [&](int firstToken, int endToken) {
            for (size_t i = size_t(firstToken) * hidden; i < size_t(endToken) * hidden; ++i)
                b.hidden[i] += b.projected[i];
            for (int t = firstToken; t < endToken; ++t)
                llamaRmsNorm(b.hidden.data() + size_t(t) * hidden, layer.postAttentionNorm.data(), hidden,
                    c.rmsNormEpsilon, b.normed.data() + size_t(t) * hidden);
        });
        layer.gate.addTo(together, b.normed.data(), count, b.gate.data(), threads);
        layer.up.addTo(together, b.normed.data(), count, b.up.data(), threads);
        together.run();
        const size_t intermediate = size_t(c.intermediateSize);
        llamaForTokenShares(count, threads, [&](int firstToken, int endToken) {
            for (size_t i = size_t(firstToken) * intermediate; i < size_t(endToken) * intermediate; ++i) {
                const float g = b.gate[i];
                b.gate[i] = g / (1.0f + std::exp(-g)) * b.up[i];
            }
        });
        apply(layer.down, b.gate.data(), b.projected.data());
        llamaForTokenShares(count, threads, [&](int firstToken, int endToken) {
            for (size_t i = size_t(firstToken) * hidden; i < size_t(endToken) * hidden; ++i)
                b.hidden[i] += b.projected[i];
        });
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
    const int group = c.attentionHeads / c.keyValueHeads;
    const int positions = first + count;
    const bool half = keyValueSlots() == 1;
    const State::Blocks& keyBlocks = state.m_keys[size_t(layer)];
    const State::Blocks& valueBlocks = state.m_values[size_t(layer)];
    const int pairs = count * c.keyValueHeads;
    const int parts = std::clamp(std::min(m_options.threads, pairs), 1, 64);
    // Where each key-value head's keys and values start in each block the positions reach: the kernel reads them
    // where the cache holds them, block by block. (Copying a head's whole cache out of the blocks for every token
    // had been a fixed cost per position and layer, most of a decoding step's attention at long contexts.)
    const size_t blocks = size_t((positions + State::cacheBlock - 1) / State::cacheBlock);
    std::vector<const void*> heads(2 * blocks * size_t(c.keyValueHeads));
    const size_t halves = half ? 1 : 2;
    for (int kv = 0; kv < c.keyValueHeads; ++kv) {
        const size_t at = llamaCachedValue(State::cacheBlock, kv, width, 0) * halves;
        for (size_t b = 0; b < blocks; ++b) {
            heads[2 * blocks * size_t(kv) + b] = keyBlocks[b].data() + at;
            heads[2 * blocks * size_t(kv) + blocks + b] = valueBlocks[b].data() + at;
        }
    }
    // The attention kernel's (kernels/AttentionKernels.h): a token's query heads that share a key-value head are
    // that head's rows, over the keys up to the token's own position. Each row is computed alone, whichever rows
    // are beside it and however many keys lie past its own, so a prompt computed at once and token by token agree
    // to the bit, on any number of threads. Each (key-value head, token) pair is computed whole by one thread.
    // The caller's instruction path's kernel, which the pool's threads run too.
    const kernels::AttendFunction attendHead = kernels::attendFunction();
    auto part = [&](int index) {
        for (int pair = pairs * index / parts; pair < pairs * (index + 1) / parts; ++pair) {
            const int kv = pair / count;
            const int t = pair % count;
            kernels::AttentionHead head;
            head.q = queries + size_t(t) * c.hiddenSize + size_t(kv) * group * width;
            head.qStride = width;
            head.rows = group;
            head.keyBlocks = heads.data() + 2 * blocks * size_t(kv);
            head.valueBlocks = head.keyBlocks + blocks;
            head.blockTiles = State::cacheBlock / kernels::attentionKeyTile;
            head.halfKeys = half;
            head.halfValues = half;
            head.valueStride = width;
            head.kvRows = first + t + 1;
            head.headDim = width;
            head.out = out + size_t(t) * c.hiddenSize + size_t(kv) * group * width;
            head.outStride = width;
            attendHead(head);
        }
    };
    if (parts == 1)
        part(0);
    else
        kernels::KernelThreadPool::shared().run(parts, part);
}

} // namespace orvix
