#include "WhisperModel.h"

#include "WhisperMath.h"
#include "kernels/AttentionKernels.h"
#include "kernels/MatrixKernels.h"
#include "local/ModelFolderFile.h"
#include "local/SafeTensorsFile.h"

#include <QDir>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <deque>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace orvix {

namespace {

QByteArray whisperFolderFile(const QDir& folder, const QString& name, bool required)
{
    return whisperCheckpointFile(folder.path(), name, required, maximumModelConfigurationBytes);
}

} // namespace

// Weights by the form each step reads them in. 32-bit tensors point into the map when the file holds them
// so, aligned; the others are copies.
struct WhisperModel::Weights {
    struct Floats {
        const float* data = nullptr;
    };
    // A matrix the decoder multiplies one vector by.
    struct VectorMatrix {
        const float* full = nullptr;
        std::vector<quint16> half;
        kernels::Int8Matrix int8; // when rows > 0, in place of the two above
        int rows = 0;
        int cols = 0;
    };
    struct Norm {
        const float* gamma = nullptr;
        const float* beta = nullptr;
    };
    // Packed once for the encoder's products; the file's pages given back.
    struct EncoderLayer {
        Norm attentionNorm, feedForwardNorm;
        whispermath::PackedWeights qkv; // the queries', keys' and values' matrices as one product
        whispermath::PackedWeights out, fc1, fc2;
    };
    struct DecoderLayer {
        Norm selfNorm, crossNorm, feedForwardNorm;
        // The self-attention's queries, keys and values as one product of three times the width (the keys'
        // bias zeros): one hand-off to the second thread where three cost their waits.
        VectorMatrix qkv, out, crossQ, crossOut, fc1, fc2;
        const float *qkvBias, *outBias, *crossQBias, *crossOutBias, *fc1Bias, *fc2Bias;
        // The window's keys and values as one product, once per window: packed at load in half-precision panels
        // (the file's 32-bit pages given back), as the keys and values they make are held; the values' bias in it.
        whispermath::PackedWeights crossKV;
    };

    std::deque<std::vector<float>> owned; // copies that the pointers above may point into
    // The convolutions' weights in (tap, channel) order, so that three neighbouring frames side by side are a row.
    whispermath::PackedWeights conv1, conv2;
    const float* encoderPositions = nullptr;
    std::vector<EncoderLayer> encoderLayers;
    Norm encoderNorm;
    const float* tokenEmbedding = nullptr; // when the file holds 32-bit floats
    const SafeTensorsFile::Tensor* tokenEmbeddingTensor = nullptr; // otherwise, a row widened when needed
    const SafeTensorsFile::Tensor* tokenEmbeddingPages = nullptr; // the file's rows read in place, when they are
    VectorMatrix logits; // the token embedding again, tied
    kernels::Int8Matrix int8Logits; // or so, when rows > 0
    const float* decoderPositions = nullptr;
    std::vector<DecoderLayer> decoderLayers;
    Norm decoderNorm;
};

namespace {

class WhisperWeightReader {
public:
    WhisperWeightReader(const SafeTensorsFile& file, WhisperModel::Weights& weights, bool half, bool int8)
        : m_file(file)
        , m_weights(weights)
        , m_half(half)
        , m_int8(int8)
    {
        m_prefix = file.contains(QStringLiteral("model.encoder.conv1.weight")) ? QStringLiteral("model.") : QString();
    }

    const SafeTensorsFile::Tensor& tensor(const QString& name, const QList<qint64>& shape) const
    {
        const QString full = m_prefix + name;
        if (!m_file.contains(full))
            throw WhisperModelError(QStringLiteral("The speech model's weights lack %1.").arg(name));
        const SafeTensorsFile::Tensor& found = m_file.tensor(full);
        if (m_owned) {
            m_lowest = m_lowest ? std::min(m_lowest, found.data) : found.data;
            m_highest = std::max(m_highest, found.data + found.byteCount);
        }
        if (found.shape != shape)
            throw WhisperModelError(
                QStringLiteral("The speech model's weight %1 does not have the shape its configuration gives.")
                    .arg(name));
        if (found.dtype == SafeTensorsFile::DType::other)
            throw WhisperModelError(
                QStringLiteral("The speech model's weight %1 has the unsupported type %2.").arg(name, found.dtypeName));
        return found;
    }

    // In place when the file holds aligned 32-bit floats, unless `owned` (then, as otherwise, a copy).
    const float* floats(const QString& name, const QList<qint64>& shape)
    {
        const SafeTensorsFile::Tensor& found = tensor(name, shape);
        if (!m_owned && found.dtype == SafeTensorsFile::DType::f32 && quintptr(found.data) % alignof(float) == 0)
            return reinterpret_cast<const float*>(found.data);
        std::vector<float>& copy = m_weights.owned.emplace_back(size_t(found.elementCount()));
        m_file.readFloats(found, copy.data());
        return copy.data();
    }

    WhisperModel::Weights::VectorMatrix vectorMatrix(const QString& name, int rows, int cols)
    {
        WhisperModel::Weights::VectorMatrix matrix;
        matrix.rows = rows;
        matrix.cols = cols;
        if (m_int8) {
            matrix.int8 = int8Matrix(tensor(name, {rows, cols}), rows, cols);
            return matrix;
        }
        if (!m_half) {
            matrix.full = floats(name, {rows, cols});
            return matrix;
        }
        const SafeTensorsFile::Tensor& found = tensor(name, {rows, cols});
        matrix.half.resize(size_t(rows) * cols);
        if (found.dtype == SafeTensorsFile::DType::f16) {
            std::memcpy(matrix.half.data(), found.data, matrix.half.size() * 2);
        } else {
            std::vector<float> row(cols);
            for (int r = 0; r < rows; ++r) {
                readRow(found, r, cols, row.data());
                for (int c = 0; c < cols; ++c)
                    matrix.half[size_t(r) * cols + c] = kernels::toHalf(row[c]);
            }
        }
        m_file.release(found);
        return matrix;
    }

    // Matrices of `rows` × `cols` one under another, as one product reads them.
    WhisperModel::Weights::VectorMatrix stackedVectorMatrix(const QStringList& names, int rows, int cols)
    {
        WhisperModel::Weights::VectorMatrix stacked;
        stacked.rows = rows * int(names.size());
        stacked.cols = cols;
        if (!m_int8 && !m_half) {
            // Read under each other into one copy (each alone may lie in place in the file).
            const size_t size = size_t(rows) * size_t(cols);
            std::vector<float>& full = m_weights.owned.emplace_back(size * size_t(names.size()));
            for (qsizetype i = 0; i < names.size(); ++i)
                m_file.readFloats(tensor(names[i], {rows, cols}), full.data() + size * size_t(i));
            stacked.full = full.data();
            return stacked;
        }
        for (const QString& name : names) {
            const WhisperModel::Weights::VectorMatrix part = vectorMatrix(name, rows, cols);
            if (m_int8) {
                stacked.int8.rows = stacked.rows;
                stacked.int8.cols = cols;
                stacked.int8.values.append(part.int8.values);
                stacked.int8.scales.append(part.int8.scales);
            } else {
                stacked.half.insert(stacked.half.end(), part.half.begin(), part.half.end());
            }
        }
        return stacked;
    }

    // Their biases likewise, zeros for an empty name.
    const float* stackedBiases(const QStringList& names, int rows)
    {
        std::vector<float>& stacked = m_weights.owned.emplace_back(size_t(rows) * size_t(names.size()), 0.0f);
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (!names[i].isEmpty())
                std::copy_n(floats(names[i], {rows}), rows, stacked.begin() + std::ptrdiff_t(rows) * i);
        }
        return stacked.data();
    }

    // A scale per row, quantized a row at a time and the file's pages given back as it goes: a whole matrix
    // widened at once left its freed floats in the heap, and the token embedding's 32-bit pages (the largest
    // tensor) all resident at once beside the encoder's were most of the peak while loading.
    kernels::Int8Matrix int8Matrix(const SafeTensorsFile::Tensor& found, int rows, int cols) const
    {
        kernels::Int8Matrix matrix;
        matrix.rows = rows;
        matrix.cols = cols;
        matrix.values.resize(qsizetype(rows) * cols);
        matrix.scales.resize(rows);
        std::vector<float> row(cols);
        const qint64 rowBytes = found.byteCount / std::max(rows, 1);
        constexpr int rowsPerRelease = 256;
        for (int r = 0; r < rows; ++r) {
            readRow(found, r, cols, row.data());
            const kernels::Int8Matrix one = kernels::quantizeInt8(row.data(), 1, cols);
            std::memcpy(matrix.values.data() + qsizetype(r) * cols, one.values.constData(), size_t(cols));
            matrix.scales[r] = one.scales[0];
            if ((r + 1) % rowsPerRelease == 0) {
                SafeTensorsFile::Tensor done = found;
                done.data = found.data + qint64(r + 1 - rowsPerRelease) * rowBytes;
                done.byteCount = rowsPerRelease * rowBytes;
                m_file.release(done);
            }
        }
        m_file.release(found);
        return matrix;
    }

    // Matrices of `rows` × `channels` (× `taps`) stacked by output row (Q, K and V as one product), with their
    // biases (none where the name is empty), packed for the encoder's products; the file's pages are given back
    // as each is packed, so that the weights are resident once. A convolution's weights, stored (channel, tap),
    // are packed (tap, channel).
    struct PackedPart {
        QString weight;
        QString bias;
    };
    whispermath::PackedWeights packed(const QList<PackedPart>& parts, int rows, int channels, int taps = 1)
    {
        return packed(parts, rows, channels, taps, m_encoderPrecision);
    }
    whispermath::PackedWeights packed(
        const QList<PackedPart>& parts, int rows, int channels, int taps, whispermath::PackedPrecision precision)
    {
        const int in = channels * taps;
        const QList<qint64> shape = taps == 1 ? QList<qint64>{rows, channels} : QList<qint64>{rows, channels, taps};
        QList<const SafeTensorsFile::Tensor*> tensors;
        std::vector<float> bias(size_t(rows) * size_t(parts.size()), 0.0f);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            tensors.append(&tensor(parts[i].weight, shape));
            if (!parts[i].bias.isEmpty())
                std::copy_n(floats(parts[i].bias, {rows}), rows, bias.begin() + i * rows);
        }
        std::vector<float> stored(static_cast<size_t>(in));
        whispermath::PackedWeights packed = whispermath::packWeights(
            rows * int(parts.size()), in,
            [&](int r, float* row) {
                const SafeTensorsFile::Tensor& found = *tensors[r / rows];
                if (taps == 1) {
                    readRow(found, r % rows, in, row);
                    return;
                }
                readRow(found, r % rows, in, stored.data());
                for (int c = 0; c < channels; ++c)
                    for (int tap = 0; tap < taps; ++tap)
                        row[tap * channels + c] = stored[size_t(c) * taps + tap];
            },
            bias.data(), precision, 0,
            precision == whispermath::PackedPrecision::int8 || precision == whispermath::PackedPrecision::int16
                ? m_integerGroup
                : 0);
        for (const SafeTensorsFile::Tensor* found : tensors)
            m_file.release(*found);
        return packed;
    }

    // group: the integer forms' columns per scale (whispermath::packWeights), 0 for one scale per output.
    void setEncoderPrecision(whispermath::PackedPrecision precision, int integerGroup = 0)
    {
        m_encoderPrecision = precision;
        m_integerGroup = integerGroup;
    }

    WhisperModel::Weights::Norm norm(const QString& name, int width)
    {
        return {floats(name + ".weight", {width}), floats(name + ".bias", {width})};
    }

    // From here on every tensor is copied. The decoder's small ones (norms, biases, positions) lie between its
    // large ones in the file: read in place at each step, each page of them brought in the pages around it too
    // (the kernel maps 64 KB around a fault), several megabytes of the file resident for a few kilobytes.
    void copyFromNowOn() { m_owned = true; }

    // Gives back the pages of the file read so far, which now live in copies or come back when read again (the
    // rows of a token embedding read in place).
    void releaseWhatWasRead() const
    {
        if (m_highest <= m_lowest)
            return;
        SafeTensorsFile::Tensor span;
        span.data = m_lowest;
        span.byteCount = qint64(m_highest - m_lowest);
        m_file.release(span);
    }

private:
    void readRow(const SafeTensorsFile::Tensor& found, int row, int cols, float* out) const
    {
        SafeTensorsFile::Tensor slice = found;
        const qint64 width = found.dtype == SafeTensorsFile::DType::f32 ? 4 : 2;
        slice.data = found.data + qint64(row) * cols * width;
        slice.shape = {cols};
        slice.byteCount = cols * width;
        m_file.readFloats(slice, out);
    }

    const SafeTensorsFile& m_file;
    WhisperModel::Weights& m_weights;
    bool m_half;
    bool m_int8;
    whispermath::PackedPrecision m_encoderPrecision = whispermath::PackedPrecision::f32;
    int m_integerGroup = 0;
    QString m_prefix;
    bool m_owned = false;
    // The span of the file the tensors read since copyFromNowOn lie in.
    mutable const uchar* m_lowest = nullptr;
    mutable const uchar* m_highest = nullptr;
};

} // namespace

WhisperPageMemory::WhisperPageMemory(size_t bytes)
{
    if (bytes == 0)
        return;
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    m_data = pages;
    m_bytes = bytes;
}

WhisperPageMemory::~WhisperPageMemory()
{
    if (m_data)
        munmap(m_data, m_bytes);
}

WhisperPageMemory::WhisperPageMemory(WhisperPageMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

WhisperPageMemory& WhisperPageMemory::operator=(WhisperPageMemory&& other) noexcept
{
    if (this != &other) {
        WhisperPageMemory gone(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

size_t WhisperPageMemory::residentBytes() const
{
    if (!m_data)
        return 0;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pages = (m_bytes + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    if (mincore(m_data, m_bytes, resident.data()) != 0)
        return 0;
    return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char flags) { return flags & 1; }))
        * page;
}

void WhisperPageMemory::giveBack()
{
    // A private anonymous mapping's pages read as zeros after this, as when it was made.
    if (m_data)
        madvise(m_data, m_bytes, MADV_DONTNEED);
}

namespace {

struct ReleasedWhisperMemory {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> memory;
    bool releasing = false; // a thread frees and trims
};

ReleasedWhisperMemory& releasedWhisperMemory()
{
    static ReleasedWhisperMemory* released = new ReleasedWhisperMemory; // outlives a thread left at the exit
    return *released;
}

} // namespace

void releaseWhisperMemoryInBackground(std::vector<std::shared_ptr<void>> memory)
{
    ReleasedWhisperMemory& released = releasedWhisperMemory();
    {
        std::lock_guard lock(released.mutex);
        for (std::shared_ptr<void>& held : memory)
            released.memory.push_back(std::move(held));
        if (std::exchange(released.releasing, true))
            return;
    }
    const auto release = [&released] {
        const sched_param priority{};
        for (;;) {
            // Freed at once (a millisecond or two): a thread starved with the memory in its hands would leave the
            // next recognition's beside it. The trim, which walks the whole heap, only when nothing else would run:
            // on a busy core the release's paste comes first.
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &priority);
            freeReleasedWhisperMemory();
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &priority);
            malloc_trim(0);
            std::lock_guard lock(released.mutex);
            if (released.memory.empty()) {
                released.releasing = false;
                return;
            }
        }
    };
    try {
        std::thread(release).detach();
    } catch (const std::system_error&) {
        // No thread to be had (a destructor calls this, and must not throw): freed and trimmed here.
        {
            std::lock_guard lock(released.mutex);
            released.releasing = false;
        }
        freeReleasedWhisperMemory();
        malloc_trim(0);
    }
}

void freeReleasedWhisperMemory()
{
    ReleasedWhisperMemory& released = releasedWhisperMemory();
    // Freed once the lock is let go (`taken` outlives it), before the caller goes on.
    std::vector<std::shared_ptr<void>> taken;
    std::lock_guard lock(released.mutex);
    taken.swap(released.memory);
}

size_t WhisperModel::DecoderState::residentCacheBytes() const
{
    size_t bytes = 0;
    for (const std::vector<WhisperPageFloats>* caches : {&m_keys, &m_values})
        for (const WhisperPageFloats& cache : *caches)
            bytes += cache.residentBytes();
    return bytes;
}

size_t WhisperModel::DecoderState::residentWindowBytes() const
{
    size_t bytes = 0;
    for (const std::vector<WhisperPages<quint16>>* window : {&m_crossKeys, &m_crossValues})
        for (const WhisperPages<quint16>& layer : *window)
            bytes += layer.residentBytes();
    return bytes;
}

void WhisperModel::DecoderState::releaseWindow()
{
    m_length = 0;
    m_positions = 0;
    m_passCount = 0;
    m_passBlockStart = -1;
    for (std::vector<WhisperPages<quint16>>* window : {&m_crossKeys, &m_crossValues})
        for (WhisperPages<quint16>& layer : *window)
            layer.giveBack();
    for (std::vector<float>* rows : {&m_crossRows, &m_stepsRows, &m_passBlock}) {
        rows->clear();
        rows->shrink_to_fit();
    }
}

// The encoder's buffers, kept for the next window (each encoding in progress has its own).
// Pages of their own, given back as each encoding ends: the decoder's start, and the window's decoding after it,
// need none of them, and they would lie beside its keys and values (as many bytes again) until the next window.
struct WhisperModel::EncoderBuffers {
    WhisperPageFloats x; // the residual stream, positions × width
    WhisperPageFloats h; // the norms' output and attention's; first the padded log-mel frames
    WhisperPageFloats wide; // Q, K and V side by side, or the feed-forward's; first the padded first convolution
};

WhisperModel::~WhisperModel() = default;

std::shared_ptr<const WhisperModel> WhisperModel::load(const QString& folder, Options options)
{
    const QDir dir(folder);
    std::shared_ptr<WhisperModel> model(new WhisperModel());
    const QByteArray config = whisperFolderFile(dir, QStringLiteral("config.json"), true);
    model->m_dimensions = WhisperDimensions::fromConfig(config);
    model->m_tokenizer = WhisperTokenizer::load(folder);
    model->m_rules
        = WhisperGenerationRules::fromConfig(whisperFolderFile(dir, QStringLiteral("generation_config.json"), false),
            config, model->m_tokenizer.addedTokens());
    const WhisperDimensions& d = model->m_dimensions;
    const WhisperGenerationRules& r = model->m_rules;
    // A prompt's tokens come from the tokenizer and go to the decoder as they are.
    if (model->m_tokenizer.size() > d.vocabularySize)
        throw WhisperModelError(
            QStringLiteral("The speech model's tokenizer has ids up to %1, outside its vocabulary of %2 tokens.")
                .arg(model->m_tokenizer.size() - 1)
                .arg(d.vocabularySize));
    r.check(d);
    model->m_frontEnd = std::make_unique<WhisperLogMel>(d.melBins);
    model->m_threads = options.threads > 0 ? options.threads : whispermath::availableCores();
    model->m_halfPrecisionDecoder = options.halfPrecisionDecoder;
    model->m_int8Logits = options.int8Logits;
    model->m_int8Decoder = options.int8Decoder;
    model->m_int16DecoderInput = options.int16DecoderInput;
    model->m_integerEncoder = options.integerEncoder;
    model->m_integerEncoderGroup = options.integerEncoder ? options.integerEncoderGroup : 0;
    model->m_int8EncoderWeights = options.integerEncoder && options.int8EncoderWeights;
    model->m_integerFirstLayer = options.integerEncoder && options.integerFirstLayer;
    model->m_integerConvolutions = options.integerEncoder && options.integerConvolutions;
    model->m_integerAttention = options.integerEncoder && options.integerAttention;

    try {
        model->m_file = std::make_unique<SafeTensorsFile>(dir.filePath(QStringLiteral("model.safetensors")));
    } catch (const SafeTensorsError& error) {
        throw WhisperModelError(error.errorDescription());
    }
    auto w = std::make_unique<Weights>();
    WhisperWeightReader read(*model->m_file, *w, options.halfPrecisionDecoder, options.int8Decoder);
    const whispermath::PackedPrecision floatEncoder
        = options.halfPrecisionEncoder ? whispermath::PackedPrecision::f16 : whispermath::PackedPrecision::f32;
    // The convolutions and the first layer in the integers of the later layers, or each in the panels.
    const auto packIntegers = [&](bool integer) {
        if (integer && options.integerEncoder)
            read.setEncoderPrecision(
                options.int8EncoderWeights ? whispermath::PackedPrecision::int8 : whispermath::PackedPrecision::int16,
                options.integerEncoderGroup);
        else
            read.setEncoderPrecision(floatEncoder);
    };
    packIntegers(options.integerConvolutions);
    const int width = d.modelWidth;
    try {
        w->conv1 = read.packed({{"encoder.conv1.weight", "encoder.conv1.bias"}}, width, d.melBins, 3);
        w->conv2 = read.packed({{"encoder.conv2.weight", "encoder.conv2.bias"}}, width, width, 3);
        w->encoderPositions = read.floats(QStringLiteral("encoder.embed_positions.weight"), {d.sourcePositions, width});
        for (int i = 0; i < d.encoderLayers; ++i) {
            const QString p = QStringLiteral("encoder.layers.%1.").arg(i);
            const int ff = d.encoderFeedForward;
            packIntegers(i > 0 || options.integerFirstLayer);
            Weights::EncoderLayer layer;
            layer.attentionNorm = read.norm(p + "self_attn_layer_norm", width);
            layer.feedForwardNorm = read.norm(p + "final_layer_norm", width);
            // The keys have no bias.
            layer.qkv = read.packed(
                {{p + "self_attn.q_proj.weight", p + "self_attn.q_proj.bias"}, {p + "self_attn.k_proj.weight", {}},
                    {p + "self_attn.v_proj.weight", p + "self_attn.v_proj.bias"}},
                width, width);
            layer.out = read.packed({{p + "self_attn.out_proj.weight", p + "self_attn.out_proj.bias"}}, width, width);
            layer.fc1 = read.packed({{p + "fc1.weight", p + "fc1.bias"}}, ff, width);
            layer.fc2 = read.packed({{p + "fc2.weight", p + "fc2.bias"}}, width, ff);
            w->encoderLayers.push_back(std::move(layer));
        }
        w->encoderNorm = read.norm(QStringLiteral("encoder.layer_norm"), width);
        read.copyFromNowOn();
        // A token's embedding is read from the file's own floats when it has them (the few rows read come back
        // from the file after the logits' copy is made), else widened row by row from the file.
        const QString embedding = QStringLiteral("decoder.embed_tokens.weight");
        const SafeTensorsFile::Tensor& embeddingTensor = read.tensor(embedding, {d.vocabularySize, width});
        if (embeddingTensor.dtype == SafeTensorsFile::DType::f32
            && quintptr(embeddingTensor.data) % alignof(float) == 0) {
            w->tokenEmbedding = reinterpret_cast<const float*>(embeddingTensor.data);
            w->tokenEmbeddingPages = &embeddingTensor;
        } else {
            w->tokenEmbeddingTensor = &embeddingTensor;
        }
        if (options.int8Logits) {
            w->int8Logits = read.int8Matrix(embeddingTensor, d.vocabularySize, width);
        } else {
            WhisperWeightReader wide(*model->m_file, *w, options.halfPrecisionDecoder, false);
            w->logits = wide.vectorMatrix(embedding, d.vocabularySize, width);
        }
        w->decoderPositions = read.floats(QStringLiteral("decoder.embed_positions.weight"), {d.targetPositions, width});
        for (int i = 0; i < d.decoderLayers; ++i) {
            const QString p = QStringLiteral("decoder.layers.%1.").arg(i);
            const int ff = d.decoderFeedForward;
            Weights::DecoderLayer layer;
            layer.selfNorm = read.norm(p + "self_attn_layer_norm", width);
            layer.crossNorm = read.norm(p + "encoder_attn_layer_norm", width);
            layer.feedForwardNorm = read.norm(p + "final_layer_norm", width);
            layer.qkv = read.stackedVectorMatrix(
                {p + "self_attn.q_proj.weight", p + "self_attn.k_proj.weight", p + "self_attn.v_proj.weight"}, width,
                width);
            layer.qkvBias = read.stackedBiases({p + "self_attn.q_proj.bias", {}, p + "self_attn.v_proj.bias"}, width);
            layer.out = read.vectorMatrix(p + "self_attn.out_proj.weight", width, width);
            layer.outBias = read.floats(p + "self_attn.out_proj.bias", {width});
            layer.crossQ = read.vectorMatrix(p + "encoder_attn.q_proj.weight", width, width);
            layer.crossQBias = read.floats(p + "encoder_attn.q_proj.bias", {width});
            layer.crossKV = read.packed({{p + "encoder_attn.k_proj.weight", {}},
                                            {p + "encoder_attn.v_proj.weight", p + "encoder_attn.v_proj.bias"}},
                width, width, 1, whispermath::PackedPrecision::f16);
            layer.crossOut = read.vectorMatrix(p + "encoder_attn.out_proj.weight", width, width);
            layer.crossOutBias = read.floats(p + "encoder_attn.out_proj.bias", {width});
            layer.fc1 = read.vectorMatrix(p + "fc1.weight", ff, width);
            layer.fc1Bias = read.floats(p + "fc1.bias", {ff});
            layer.fc2 = read.vectorMatrix(p + "fc2.weight", width, ff);
            layer.fc2Bias = read.floats(p + "fc2.bias", {width});
            w->decoderLayers.push_back(std::move(layer));
        }
        w->decoderNorm = read.norm(QStringLiteral("decoder.layer_norm"), width);
        read.releaseWhatWasRead();
    } catch (const SafeTensorsError& error) {
        throw WhisperModelError(error.errorDescription());
    }
    model->m_weights = std::move(w);
    return model;
}

std::shared_ptr<void> WhisperModel::takeEncoderBuffers() const
{
    auto taken = std::make_shared<std::vector<std::unique_ptr<EncoderBuffers>>>();
    std::lock_guard lock(m_encoderBuffersMutex);
    taken->swap(m_encoderBuffers);
    return taken;
}

int WhisperModel::keptEncoderBuffers() const
{
    std::lock_guard lock(m_encoderBuffersMutex);
    return int(m_encoderBuffers.size());
}

size_t WhisperModel::residentKeptEncoderBytes() const
{
    std::lock_guard lock(m_encoderBuffersMutex);
    size_t bytes = 0;
    for (const std::unique_ptr<EncoderBuffers>& buffers : m_encoderBuffers)
        bytes += buffers->x.residentBytes() + buffers->h.residentBytes() + buffers->wide.residentBytes();
    return bytes;
}

std::vector<float> WhisperModel::encode(
    const std::vector<float>& mel, int frameCount, const std::function<bool()>& stopRequested) const
{
    const WhisperDimensions& d = m_dimensions;
    const Weights& w = *m_weights;
    if (frameCount < 2 || frameCount % 2 != 0 || frameCount > 2 * d.sourcePositions
        || mel.size() != size_t(frameCount) * d.melBins)
        throw WhisperModelError(QStringLiteral("The speech model's encoder was given a window it cannot take."));
    const int width = d.modelWidth;
    const int ff = d.encoderFeedForward;
    const int bins = d.melBins;
    const int positions = frameCount / 2;

    std::unique_ptr<EncoderBuffers> buffers;
    {
        std::lock_guard lock(m_encoderBuffersMutex);
        if (!m_encoderBuffers.empty()) {
            buffers = std::move(m_encoderBuffers.back());
            m_encoderBuffers.pop_back();
        }
    }
    if (!buffers)
        buffers = std::make_unique<EncoderBuffers>();
    const auto giveBack = qScopeGuard([&] {
        for (WhisperPageFloats* pages : {&buffers->x, &buffers->h, &buffers->wide})
            pages->giveBack();
        std::lock_guard lock(m_encoderBuffersMutex);
        m_encoderBuffers.push_back(std::move(buffers));
    });
    // The feed-forward a block of positions at a time, its wide rows (ff values each, the most of any step) no more
    // than the self-attention's queries, keys and values take: with Base 9.2 MB in place of 12.3 over 30 s. Each row's
    // products are its own, the same bits however the rows are shared out, so the blocks change nothing.
    const int feedForwardRows = std::clamp(int(qsizetype(positions) * 3 * width / ff), 1, positions);
    buffers->x.ensure(size_t(positions) * width);
    buffers->h.ensure(std::max(size_t(positions) * width, size_t(frameCount + 2) * bins));
    buffers->wide.ensure(
        std::max({size_t(positions) * 3 * width, size_t(feedForwardRows) * ff, size_t(frameCount + 1) * width}));
    float* const x = buffers->x.get();
    float* const h = buffers->h.get();
    float* const wide = buffers->wide.get();

    // Each convolution as one product whose row t is the input frames t - 1, t and t + 1 side by side (2t - 1 to
    // 2t + 1 for the second, of stride 2), read in place from frames padded with a zero frame at either end.
    std::fill_n(h, bins, 0.0f);
    std::copy(mel.begin(), mel.end(), h + bins);
    std::fill_n(h + size_t(frameCount + 1) * bins, bins, 0.0f);
    std::fill_n(wide, width, 0.0f);
    whispermath::packedLinear(h, frameCount, bins, w.conv1, wide + width, width, {.gelu = true}, m_threads);
    // The positional embedding's first rows, to which the second convolution's GELU is added.
    std::copy_n(w.encoderPositions, size_t(positions) * width, x);
    whispermath::packedLinear(
        wide, positions, 2 * width, w.conv2, x, width, {.gelu = true, .accumulate = true}, m_threads);

    const int headDim = width / d.encoderHeads;
    // Asked before each product too: a layer over a long window takes tens of milliseconds, and a release waits
    // for a draft's encoding to stop before its own begins.
    const auto stopped = [&stopRequested] { return stopRequested && stopRequested(); };
    for (const Weights::EncoderLayer& layer : w.encoderLayers) {
        if (stopped())
            return {};
        whispermath::layerNorm(x, positions, width, layer.attentionNorm.gamma, layer.attentionNorm.beta, h, m_threads);
        whispermath::packedLinear(h, positions, width, layer.qkv, wide, 3 * width, {}, m_threads);
        if (stopped())
            return {};
        whispermath::AttentionInput self{wide, positions, 3 * width, wide + width, 3 * width, wide + 2 * width,
            3 * width, positions, d.encoderHeads, headDim};
        self.integers = m_integerAttention;
        whispermath::attention(self, h, width, m_threads);
        if (stopped())
            return {};
        whispermath::packedLinear(h, positions, width, layer.out, x, width, {.accumulate = true}, m_threads);
        whispermath::layerNorm(
            x, positions, width, layer.feedForwardNorm.gamma, layer.feedForwardNorm.beta, h, m_threads);
        for (int begin = 0; begin < positions; begin += feedForwardRows) {
            const int rows = std::min(feedForwardRows, positions - begin);
            whispermath::packedLinear(
                h + qsizetype(begin) * width, rows, width, layer.fc1, wide, ff, {.gelu = true}, m_threads);
            if (stopped())
                return {};
            whispermath::packedLinear(
                wide, rows, ff, layer.fc2, x + qsizetype(begin) * width, width, {.accumulate = true}, m_threads);
        }
    }
    // The widest buffer is not read again: its pages are given back before the output is made beside the others.
    buffers->wide.giveBack();
    std::vector<float> encoded(size_t(positions) * width);
    whispermath::layerNorm(x, positions, width, w.encoderNorm.gamma, w.encoderNorm.beta, encoded.data(), m_threads);
    return encoded;
}

// Where a decoder state's caches keep each layer's keys and values, and the attention over them.
struct WhisperDecoderCaches {
    const WhisperDimensions& d;
    int headDim = d.modelWidth / d.decoderHeads;
    qsizetype selfKeysPerHead = kernels::packedAttentionKeysSize(d.targetPositions, headDim);
    qsizetype selfValuesPerHead = qsizetype(d.targetPositions) * headDim;

    qsizetype crossKeysPerHead(int positions) const { return kernels::packedAttentionKeysSize(positions, headDim); }

    // Token `position`'s key and value (one row of the width each) into layer l's cache.
    void store(WhisperModel::DecoderState& s, int l, int position, const float* key, const float* value) const
    {
        float* keys = s.m_keys[size_t(l)].get();
        float* values = s.m_values[size_t(l)].get();
        for (int h = 0; h < d.decoderHeads; ++h) {
            float* headKeys = keys + h * selfKeysPerHead;
            for (int c = 0; c < headDim; ++c)
                headKeys[kernels::packedAttentionKeyIndex(position, c, headDim)] = key[h * headDim + c];
            std::copy_n(value + h * headDim, headDim, values + h * selfValuesPerHead + qsizetype(position) * headDim);
        }
    }

    whispermath::AttentionInput self(const WhisperModel::DecoderState& s, int l, const float* q, int kvRows) const
    {
        whispermath::AttentionInput input{
            q, 1, d.modelWidth, nullptr, 0, s.m_values[size_t(l)].get(), headDim, kvRows, d.decoderHeads, headDim};
        input.packedKeys = s.m_keys[size_t(l)].get();
        input.packedHeadStride = selfKeysPerHead;
        input.valuesHeadStride = selfValuesPerHead;
        return input;
    }

    whispermath::AttentionInput cross(const WhisperModel::DecoderState& s, int l, const float* q, int rows) const
    {
        whispermath::AttentionInput input{
            q, rows, d.modelWidth, nullptr, 0, nullptr, headDim, s.m_positions, d.decoderHeads, headDim};
        input.packedKeys = s.m_crossKeys[size_t(l)].get();
        input.halfKeys = true;
        input.packedHeadStride = crossKeysPerHead(s.m_positions);
        input.halfValues = s.m_crossValues[size_t(l)].get();
        input.valuesHeadStride = qsizetype(s.m_positions) * headDim;
        return input;
    }
};

std::unique_ptr<WhisperModel::DecoderState> WhisperModel::startDecoding(const std::vector<float>& encoded) const
{
    auto state = std::make_unique<DecoderState>();
    startDecoding(*state, encoded);
    return state;
}

bool WhisperModel::startDecoding(
    DecoderState& state, const std::vector<float>& encoded, const std::function<bool()>& stopRequested) const
{
    const WhisperDimensions& d = m_dimensions;
    const int width = d.modelWidth;
    if (encoded.empty() || encoded.size() % size_t(width) != 0 || encoded.size() / width > size_t(d.sourcePositions))
        throw WhisperModelError(QStringLiteral("The speech model's decoder was given an encoding it cannot take."));
    const WhisperDecoderCaches caches{d};
    const int heads = d.decoderHeads;
    const int positions = int(encoded.size() / width);
    state.m_length = 0;
    state.m_positions = positions;
    state.m_passCount = 0;
    state.m_passBlockStart = -1;
    // Each row read in place brings the 64 KB of the file around it into this process's memory, and they stayed:
    // some 20 MB after a few dictations of 30 s. Given back at every window, only the rows it reads are mapped.
    if (m_weights->tokenEmbeddingPages)
        m_file->release(*m_weights->tokenEmbeddingPages);
    if (state.m_keys.size() != size_t(d.decoderLayers)) {
        state.m_keys.clear();
        state.m_values.clear();
        for (int l = 0; l < d.decoderLayers; ++l) {
            // Left unwritten: a page is first touched, and in memory, when a token reaches it.
            state.m_keys.emplace_back(size_t(heads * caches.selfKeysPerHead));
            state.m_values.emplace_back(size_t(heads * caches.selfValuesPerHead));
        }
    }
    // The window's keys and values, once for every token: a few hundred positions at a time through one product
    // over the packed weights (each row's keys, then its values), then held in half precision head by head.
    constexpr int chunk = 256;
    const qsizetype keysPerHead = caches.crossKeysPerHead(positions);
    const qsizetype valuesPerHead = qsizetype(positions) * caches.headDim;
    state.m_crossKeys.resize(size_t(d.decoderLayers));
    state.m_crossValues.resize(size_t(d.decoderLayers));
    const int kvWidth = 2 * width;
    state.m_crossRows.resize(size_t(std::min(positions, chunk)) * kvWidth);
    for (int l = 0; l < d.decoderLayers; ++l) {
        if (stopRequested && stopRequested())
            return false;
        const Weights::DecoderLayer& layer = m_weights->decoderLayers[size_t(l)];
        WhisperPages<quint16>& keys = state.m_crossKeys[size_t(l)];
        WhisperPages<quint16>& values = state.m_crossValues[size_t(l)];
        keys.ensure(size_t(heads * keysPerHead));
        values.ensure(size_t(heads * valuesPerHead));
        float* rows = state.m_crossRows.data();
        for (int begin = 0; begin < positions; begin += chunk) {
            const int count = std::min(chunk, positions - begin);
            whispermath::packedLinear(
                encoded.data() + qsizetype(begin) * width, count, width, layer.crossKV, rows, kvWidth, {}, m_threads);
            // Head by head on the product's threads too: on one they took about a third of the start. Each value
            // is rounded alone, so the halves are the same bits however the heads are shared out.
            const auto packHead = [&](int h) {
                kernels::packAttentionKeys(
                    rows + h * caches.headDim, count, kvWidth, caches.headDim, keys.get() + h * keysPerHead, begin);
                quint16* headValues = values.get() + h * valuesPerHead + qsizetype(begin) * caches.headDim;
                for (int r = 0; r < count; ++r)
                    kernels::toHalves(rows + qsizetype(r) * kvWidth + width + h * caches.headDim, caches.headDim,
                        headValues + qsizetype(r) * caches.headDim);
            };
            if (m_threads > 1) {
                whispermath::parallelFor(heads, packHead);
            } else {
                for (int h = 0; h < heads; ++h)
                    packHead(h);
            }
        }
    }
    state.m_logits.resize(size_t(d.vocabularySize));
    for (auto* buffer : {&state.m_x, &state.m_h, &state.m_q, &state.m_a, &state.m_o})
        buffer->resize(size_t(width));
    state.m_qkv.resize(3 * size_t(width));
    state.m_f.resize(size_t(std::max(d.decoderFeedForward, width)));
    return true;
}

namespace {

void whisperMatVec(const WhisperModel::Weights::VectorMatrix& m, const float* x, const float* bias, float* y,
    int threads, bool int16Input)
{
    if (m.int8.rows > 0 && int16Input)
        kernels::matVecInt8Int16(m.int8, x, bias, y, threads);
    else if (m.int8.rows > 0)
        kernels::matVecInt8(m.int8, x, bias, y, threads);
    else if (m.full)
        kernels::matVecF32(m.full, m.rows, m.cols, x, bias, y, threads);
    else
        kernels::matVecF16(m.half.data(), m.rows, m.cols, x, bias, y, threads);
}

// The products of `count` vectors at once, each result with the bits whisperMatVec gives it alone: the 8-bit
// or half kernel's several-vector form, its scaled sum then the bias as the one-vector kernel adds it.
void whisperMatMat(const WhisperModel::Weights::VectorMatrix& m, const float* x, int count, const float* bias, float* y,
    int threads, bool int16Input)
{
    if (m.full) {
        for (int t = 0; t < count; ++t)
            kernels::matVecF32(m.full, m.rows, m.cols, x + size_t(t) * m.cols, bias, y + size_t(t) * m.rows, threads);
        return;
    }
    if (m.int8.rows > 0 && int16Input)
        kernels::matMatInt8Int16(m.int8, x, count, y, threads);
    else if (m.int8.rows > 0)
        kernels::matMatInt8(m.int8, x, count, y, threads);
    else
        kernels::matMatF16(m.half.data(), m.rows, m.cols, x, count, y, threads);
    if (!bias || m.cols <= 0)
        return;
    for (int t = 0; t < count; ++t) {
        float* row = y + size_t(t) * m.rows;
        for (int r = 0; r < m.rows; ++r)
            row[r] += bias[r];
    }
}

// A residual over every token's row, added as step adds one token's.
void whisperAddRows(float* x, const float* y, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        x[i] += y[i];
}

} // namespace

void WhisperModel::embed(const DecoderState& s, int token, int offset, float* out) const
{
    const WhisperDimensions& d = m_dimensions;
    const Weights& w = *m_weights;
    const int width = d.modelWidth;
    if (s.m_length + offset >= d.targetPositions)
        throw WhisperModelError(QStringLiteral("The speech model's decoder ran out of context."));
    if (token < 0 || token >= d.vocabularySize)
        throw WhisperModelError(QStringLiteral("The speech model's decoder was given a token outside its vocabulary."));
    const float* positional = w.decoderPositions + size_t(s.m_length + offset) * width;
    if (w.tokenEmbedding) {
        const float* embedding = w.tokenEmbedding + size_t(token) * width;
        for (int i = 0; i < width; ++i)
            out[i] = embedding[i] + positional[i];
    } else {
        SafeTensorsFile::Tensor row = *w.tokenEmbeddingTensor;
        const qint64 bytes = row.byteCount / d.vocabularySize;
        row.data += bytes * token;
        row.byteCount = bytes;
        row.shape = {width};
        m_file->readFloats(row, out);
        for (int i = 0; i < width; ++i)
            out[i] += positional[i];
    }
}

void WhisperModel::step(DecoderState& s, int token) const
{
    const WhisperDimensions& d = m_dimensions;
    const Weights& w = *m_weights;
    const int width = d.modelWidth;
    embed(s, token, 0, s.m_x.data());
    const int position = s.m_length;
    const WhisperDecoderCaches caches{d};
    for (int l = 0; l < d.decoderLayers; ++l) {
        const Weights::DecoderLayer& layer = w.decoderLayers[size_t(l)];
        whispermath::layerNorm(s.m_x.data(), 1, width, layer.selfNorm.gamma, layer.selfNorm.beta, s.m_h.data());
        whisperMatVec(layer.qkv, s.m_h.data(), layer.qkvBias, s.m_qkv.data(), m_threads, m_int16DecoderInput);
        caches.store(s, l, position, s.m_qkv.data() + width, s.m_qkv.data() + 2 * width);
        whispermath::attention(caches.self(s, l, s.m_qkv.data(), position + 1), s.m_a.data(), width, 1);
        whisperMatVec(layer.out, s.m_a.data(), layer.outBias, s.m_o.data(), m_threads, m_int16DecoderInput);
        for (int i = 0; i < width; ++i)
            s.m_x[i] += s.m_o[i];

        whispermath::layerNorm(s.m_x.data(), 1, width, layer.crossNorm.gamma, layer.crossNorm.beta, s.m_h.data());
        whisperMatVec(layer.crossQ, s.m_h.data(), layer.crossQBias, s.m_q.data(), m_threads, m_int16DecoderInput);
        whispermath::attention(caches.cross(s, l, s.m_q.data(), 1), s.m_a.data(), width, m_threads);
        whisperMatVec(layer.crossOut, s.m_a.data(), layer.crossOutBias, s.m_o.data(), m_threads, m_int16DecoderInput);
        for (int i = 0; i < width; ++i)
            s.m_x[i] += s.m_o[i];

        whispermath::layerNorm(
            s.m_x.data(), 1, width, layer.feedForwardNorm.gamma, layer.feedForwardNorm.beta, s.m_h.data());
        whisperMatVec(layer.fc1, s.m_h.data(), layer.fc1Bias, s.m_f.data(), m_threads, m_int16DecoderInput);
        whispermath::gelu(s.m_f.data(), d.decoderFeedForward);
        whisperMatVec(layer.fc2, s.m_f.data(), layer.fc2Bias, s.m_o.data(), m_threads, m_int16DecoderInput);
        for (int i = 0; i < width; ++i)
            s.m_x[i] += s.m_o[i];
    }
    whispermath::layerNorm(s.m_x.data(), 1, width, w.decoderNorm.gamma, w.decoderNorm.beta, s.m_h.data());
    if (w.int8Logits.rows > 0 && m_int16DecoderInput)
        kernels::matVecInt8Int16(w.int8Logits, s.m_h.data(), nullptr, s.m_logits.data(), m_threads);
    else if (w.int8Logits.rows > 0)
        kernels::matVecInt8(w.int8Logits, s.m_h.data(), nullptr, s.m_logits.data(), m_threads);
    else
        whisperMatVec(w.logits, s.m_h.data(), nullptr, s.m_logits.data(), m_threads, m_int16DecoderInput);
    s.m_length = position + 1;
}

bool WhisperModel::steps(DecoderState& s, const int* tokens, int count, float* logits, int unreadLogits,
    const std::function<bool()>& stopRequested) const
{
    if (count <= 0)
        return true;
    const float* const h = passRows(s, tokens, count, stopRequested);
    if (!h)
        return false;
    const size_t vocabulary = size_t(m_dimensions.vocabularySize);
    // Each row of the product has the bits it has alone, so leaving rows out changes none of the others.
    const int skipped = std::clamp(unreadLogits, 0, count - 1);
    logitsOfRows(
        h + size_t(skipped) * size_t(m_dimensions.modelWidth), count - skipped, logits + size_t(skipped) * vocabulary);
    std::copy_n(logits + size_t(count - 1) * vocabulary, vocabulary, s.m_logits.data());
    s.m_length += count;
    // A deferred pass's rows are overwritten.
    s.m_passCount = 0;
    s.m_passBlockStart = -1;
    return true;
}

bool WhisperModel::stepsDeferringLogits(
    DecoderState& s, const int* tokens, int count, int unreadLogits, const std::function<bool()>& stopRequested) const
{
    s.m_passCount = 0;
    s.m_passBlockStart = -1;
    if (count <= 0)
        return true;
    if (!passRows(s, tokens, count, stopRequested))
        return false;
    s.m_passCount = count;
    s.m_passFirstRead = std::clamp(unreadLogits, 0, count - 1);
    s.m_length += count;
    return true;
}

const float* WhisperModel::passLogits(DecoderState& s, int index) const
{
    if (index < s.m_passFirstRead || index >= s.m_passCount)
        throw std::logic_error("the logits of a token outside the decoder's last pass were asked for");
    const size_t vocabulary = size_t(m_dimensions.vocabularySize);
    if (s.m_passBlockStart < 0 || index < s.m_passBlockStart || index >= s.m_passBlockStart + passLogitsBlock) {
        // The rows are read one after another until the first token that differs: a block from the one asked for.
        const int count = std::min(passLogitsBlock, s.m_passCount - index);
        s.m_passBlock.resize(size_t(passLogitsBlock) * vocabulary);
        const size_t block = size_t(s.m_passCount) * size_t(m_dimensions.modelWidth);
        logitsOfRows(s.m_stepsRows.data() + block + size_t(index) * size_t(m_dimensions.modelWidth), count,
            s.m_passBlock.data());
        s.m_passBlockStart = index;
    }
    return s.m_passBlock.data() + size_t(index - s.m_passBlockStart) * vocabulary;
}

void WhisperModel::logitsOfRows(const float* rows, int count, float* logits) const
{
    const Weights& w = *m_weights;
    if (w.int8Logits.rows > 0 && m_int16DecoderInput)
        kernels::matMatInt8Int16(w.int8Logits, rows, count, logits, m_threads);
    else if (w.int8Logits.rows > 0)
        kernels::matMatInt8(w.int8Logits, rows, count, logits, m_threads);
    else
        whisperMatMat(w.logits, rows, count, nullptr, logits, m_threads, m_int16DecoderInput);
}

const float* WhisperModel::passRows(
    DecoderState& s, const int* tokens, int count, const std::function<bool()>& stopRequested) const
{
    // The length moves only at the end: a pass stopped midway has written the caches past it alone, which the
    // next token fed there writes again.
    const auto stopped = [&stopRequested] { return stopRequested && stopRequested(); };
    const WhisperDimensions& d = m_dimensions;
    const Weights& w = *m_weights;
    const int width = d.modelWidth;
    const int ff = d.decoderFeedForward;
    const size_t rows = size_t(count);
    const size_t stride = size_t(width);
    const size_t block = rows * stride;
    s.m_stepsRows.resize(8 * block + rows * size_t(ff));
    float* const x = s.m_stepsRows.data();
    float* const h = x + block;
    float* const q = h + block;
    float* const qkv = q + block; // each token's queries, keys and values side by side
    float* const a = qkv + 3 * block;
    float* const o = a + block;
    float* const f = o + block;
    for (int t = 0; t < count; ++t)
        embed(s, tokens[t], t, x + t * stride);
    const int position = s.m_length;
    const WhisperDecoderCaches caches{d};
    // The norms and GELU run on the state's own one-token buffers, as step runs them: Eigen's vectorised loops
    // start with scalar steps up to an aligned address, so the same values at another address can round
    // otherwise. The attention kernel's rows have the same bits wherever they are and whichever rows are beside.
    const auto norm = [&](const Weights::Norm& n, float* out) {
        for (size_t t = 0; t < rows; ++t) {
            std::copy_n(x + t * stride, stride, s.m_x.data());
            whispermath::layerNorm(s.m_x.data(), 1, width, n.gamma, n.beta, s.m_h.data());
            std::copy_n(s.m_h.data(), stride, out + t * stride);
        }
    };
    for (int l = 0; l < d.decoderLayers; ++l) {
        if (stopped())
            return nullptr;
        const Weights::DecoderLayer& layer = w.decoderLayers[size_t(l)];
        norm(layer.selfNorm, h);
        whisperMatMat(layer.qkv, h, count, layer.qkvBias, qkv, m_threads, m_int16DecoderInput);
        // Each token attends to itself and the tokens before it only.
        for (int t = 0; t < count; ++t) {
            const float* row = qkv + 3 * t * stride;
            caches.store(s, l, position + t, row + stride, row + 2 * stride);
            whispermath::attention(caches.self(s, l, row, position + t + 1), a + t * stride, width, 1);
        }
        whisperMatMat(layer.out, a, count, layer.outBias, o, m_threads, m_int16DecoderInput);
        whisperAddRows(x, o, block);

        norm(layer.crossNorm, h);
        whisperMatMat(layer.crossQ, h, count, layer.crossQBias, q, m_threads, m_int16DecoderInput);
        // Every token's queries at once: the window's keys and values are read once for all of them.
        whispermath::attention(caches.cross(s, l, q, count), a, width, m_threads);
        whisperMatMat(layer.crossOut, a, count, layer.crossOutBias, o, m_threads, m_int16DecoderInput);
        whisperAddRows(x, o, block);

        norm(layer.feedForwardNorm, h);
        whisperMatMat(layer.fc1, h, count, layer.fc1Bias, f, m_threads, m_int16DecoderInput);
        for (size_t t = 0; t < rows; ++t) {
            std::copy_n(f + t * ff, ff, s.m_f.data());
            whispermath::gelu(s.m_f.data(), ff);
            std::copy_n(s.m_f.data(), ff, f + t * ff);
        }
        whisperMatMat(layer.fc2, f, count, layer.fc2Bias, o, m_threads, m_int16DecoderInput);
        whisperAddRows(x, o, block);
    }
    if (stopped())
        return nullptr;
    norm(w.decoderNorm, h);
    return h;
}

void WhisperModel::rewind(DecoderState& state, int length) const
{
    state.m_length = std::clamp(length, 0, state.m_length);
}

} // namespace orvix
