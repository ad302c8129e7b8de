#pragma once

#include "LlamaCheckpoint.h"
#include "LlamaTokenizer.h"
#include "kernels/Int8Products.h"
#include "kernels/MatrixKernels.h"
#include "kernels/Q4Products.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace orvix::kernels {
class ProductGroup;
}

namespace orvix {

struct LlamaLoadOptions {
    // How the matrices are kept: 8-bit integers with a scale per 64 columns of a row (16 for the query, key, value
    // and up projections, whose inputs are rounded to 8-bit integers as finely; a quarter of float's bytes or a
    // little more, what decoding streams per token; the last two layers and the matrices where the load measures
    // that int8 hurts are kept in half), or IEEE half (BF16 weights widen to it exactly unless they lie outside its
    // range), or q4: every layer's query, output and MLP matrices in 4 bits a weight with a half scale per 32
    // columns (Q4Products.h, 0.56 bytes a weight; x rounded to 8-bit integers 32 at a time, the attention's too),
    // the keys' and values' projections and the last two layers in int8 on x in floats, the rest as int8 keeps it
    // (the embedding and the logits in 8 bits, the matrices the first token shows int8 hurts in half; a residual
    // writer whose 4-bit error there passes the same bar goes on to int8's measure). Lossy: the argmax over the
    // reference sequences agrees less with the publisher's than int8's does (the README's figures).
    enum class Weights { int8, f16, q4 };
    Weights weights = Weights::int8;
    // How a sequence's keys and values are kept: in IEEE half (half the bytes: 168 MB rather than 336 MB at 4,096
    // positions of the 360M), rounded to nearest as each position is computed, or in floats. The attention's sums
    // are floats either way. Half keeps the publisher's greedy replies and the int8 argmax agreement over its
    // reference sequences within its bar (the README's figures), but moves the first logits by up to 0.009 where
    // floats keep them within 0.0001: floats are for comparing the arithmetic with the publisher's.
    enum class KeyValues { f32, f16 };
    KeyValues keyValues = KeyValues::f16;
    // Threads each product is split over.
    int threads = 1;
};

// A LlamaForCausalLM or SmolLM3ForCausalLM checkpoint read from a hub folder (config.json,
// generation_config.json, model.safetensors or model.safetensors.index.json and its shards, tokenizer.json,
// tokenizer_config.json) and its forward pass. Immutable after loading: any number of
// sequences, each with a State of its own, run over it from any threads.
class LlamaModel {
public:
    // The keys and values of the positions a sequence has gone through. Copying one copies the cache, so that
    // a prefix computed once (a session's instructions) starts any number of sequences.
    class State {
    public:
        int length() const { return m_length; }
        // Forgets the positions from `length` on (no effect past the current length). Their blocks stay for the
        // positions to come.
        void truncate(int length);
        // Lets go of the blocks past the positions held: a prefix kept for later (computed instructions) holds
        // only its own positions, not those of the longer sequence it was cut from.
        void releaseUnusedBlocks();
        // A copy of the first `length` positions with their blocks alone, the rest never copied.
        State firstPositions(int length) const;
        // The bytes the keys and values hold, used or not.
        qint64 cacheBytes() const;

    private:
        friend class LlamaModel;
        // Per layer, blocks of cacheBlock positions (each position × key-value width), added as positions come:
        // never moved or copied as the cache grows, and never more than a block past what is used. Each element
        // is one IEEE half or, with float keys and values, a float's bits in two (LlamaLoadOptions::keyValues).
        // A block holds its key-value heads one after another: each head's keys in the attention kernel's tiles of
        // 64 positions (kernels/AttentionKernels.h), its values as rows, so the attention copies whole runs.
        static constexpr int cacheBlock = 256;
        static_assert(cacheBlock % 64 == 0, "whole tiles of the attention kernel's keys");
        using Blocks = std::vector<std::vector<quint16>>;
        std::vector<Blocks> m_keys;
        std::vector<Blocks> m_values;
        int m_length = 0;
    };

    struct Matrix {
        int rows = 0;
        int cols = 0;
        // 8-bit weights in the integer units' panels: x is rounded to 8-bit integers a group at a time too.
        kernels::Int8Panels int8;
        // With int8: x rounded to 16-bit levels instead (matMatInt8PanelsInt16), for inputs with outliers.
        bool int16Input = false;
        // Or, for a matrix whose inputs have outliers that 8-bit levels lose, its rows by x in floats.
        kernels::Int8Matrix int8Rows;
        // Or 4-bit weights in the integer units' panels, x rounded to 8-bit integers 32 columns at a time.
        kernels::Q4Panels q4;
        std::vector<quint16> half; // when not int8
        void times(const float* x, float* y, int threads) const;
        void timesTokens(const float* x, int tokens, float* y, int threads) const;
        // The same product put in `group`, to run with the others that share its input (the same bits as times
        // and timesTokens); 4-bit weights, which have no place in a group, are multiplied at once.
        void addTo(kernels::ProductGroup& group, const float* x, int tokens, float* y, int threads) const;
        void row(int r, float* out) const;
        qint64 bytes() const;
        // The bytes its buffers take, room allocated past the weights included.
        qint64 allocatedBytes() const;
    };

    // Throws LlamaModelError (a file missing, unreadable or not of this architecture, a shape or id that does
    // not fit) and SafeTensorsError. `tokenizer`, when given, is the folder's, read already (a token counter's):
    // it is shared rather than read again.
    static std::shared_ptr<const LlamaModel> load(const QString& folder, const LlamaLoadOptions& options = {},
        std::shared_ptr<const LlamaTokenizer> tokenizer = nullptr);

    const LlamaConfig& config() const { return m_config; }
    const LlamaTokenizer& tokenizer() const { return *m_tokenizer; }
    const LlamaLoadOptions& options() const { return m_options; }

    // Runs `tokens` after the state's positions and returns the logits of the last of them (vocabulary-size
    // floats), or of each of them one after another when `everyPosition`. Several tokens go through the matrices
    // at once, one token through the matrix–vector products; both give the same bits. Throws LlamaModelError
    // for a token outside the vocabulary or positions past the model's context.
    QList<float> forward(State& state, const QList<int>& tokens, bool everyPosition = false) const;

    // The bytes of the weights as held (every matrix's values and scales, every norm), and those one token's
    // decoding reads: all of them but the embedding's other rows, unless the embedding is the logits' matrix too.
    struct WeightBytes {
        qint64 held = 0;
        qint64 decodeStep = 0;
        // What the buffers holding them take: held, unless they were allocated with room to grow (a list grown to
        // its size rounds its room up to a power of two, and that room stayed resident where the allocator reused
        // freed pages: SmolLM3-3B's load held 55 MB more).
        qint64 allocated = 0;
    };
    WeightBytes weightBytes() const;
    // The keys and values of `positions` positions, over every layer.
    qint64 keyValueBytes(int positions) const;

    // With int8 weights, the residual writers kept in half because the first token's activations multiply
    // their error past what its state holds (the tensors' names); the last two layers are in half besides (with
    // 4-bit weights, in int8).
    const QStringList& sinkHalfMatrices() const { return m_sinkHalfMatrices; }

    // The stop tokens: the checkpoint's end-of-sequence ids and <|im_end|>.
    const QList<int>& stopTokens() const { return m_stopTokens; }

private:
    struct Layer {
        std::vector<float> inputNorm;
        std::vector<float> postAttentionNorm;
        Matrix query, key, value, output, gate, up, down;
    };
    struct Buffers;

    void forwardChunk(State& state, const int* tokens, int count, bool everyPosition, float* logits) const;
    void attend(const State& state, int layer, int first, int count, const float* queries, float* out) const;
    // The 16-bit elements of State's blocks one key or value element takes.
    int keyValueSlots() const { return m_options.keyValues == LlamaLoadOptions::KeyValues::f16 ? 1 : 2; }

    LlamaConfig m_config;
    std::shared_ptr<const LlamaTokenizer> m_tokenizer;
    LlamaLoadOptions m_options;
    Matrix m_embedding;
    Matrix m_lmHead; // empty when tied to the embedding
    std::vector<Layer> m_layers;
    std::vector<float> m_finalNorm;
    std::vector<float> m_inverseFrequencies;
    QList<int> m_stopTokens;
    QStringList m_sinkHalfMatrices;
};

} // namespace orvix
