#pragma once

#include "WhisperCheckpoint.h"
#include "WhisperLogMel.h"
#include "WhisperMath.h"
#include "WhisperTokenizer.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace orvix {

class SafeTensorsFile;

// Pages mapped for them alone (mmap), never written when made: a page is resident from the first write to it. The
// heap would give memory that is already resident as often as not: once a large block is freed the allocator serves
// blocks up to its size from its own, so "untouched" would not mean "not in memory".
class WhisperPageMemory {
public:
    // Throws std::bad_alloc.
    explicit WhisperPageMemory(size_t bytes);
    WhisperPageMemory() = default;
    ~WhisperPageMemory();
    WhisperPageMemory(WhisperPageMemory&& other) noexcept;
    WhisperPageMemory& operator=(WhisperPageMemory&& other) noexcept;
    WhisperPageMemory(const WhisperPageMemory&) = delete;
    WhisperPageMemory& operator=(const WhisperPageMemory&) = delete;
    // The bytes of its pages in memory now (mincore).
    size_t residentBytes() const;
    // Gives every page back to the system and keeps the mapping: each reads as zeros again, and is in memory only
    // once written again.
    void giveBack();

protected:
    void* m_data = nullptr;
    size_t m_bytes = 0;
};

template <typename T>
class WhisperPages : public WhisperPageMemory {
public:
    WhisperPages() = default;
    // Throws std::bad_alloc.
    explicit WhisperPages(size_t count) : WhisperPageMemory(count * sizeof(T)) { }
    T* get() const { return static_cast<T*>(m_data); }
    size_t size() const { return m_bytes / sizeof(T); }
    // At least `count` values: a new mapping when this one holds fewer (what it held is not kept).
    void ensure(size_t count)
    {
        if (size() < count)
            *this = WhisperPages(count);
    }
};

using WhisperPageFloats = WhisperPages<float>;

// Frees what `memory` holds on a thread of its own, then, at the lowest priority, gives the heap's free memory back
// to the system (malloc_trim): a recognition that ends holds tens of megabytes, and its end is on the path of a
// release the user waits for (freeing and trimming there take milliseconds). What that thread has not freed yet is
// freed by `freeReleasedWhisperMemory`, which each recognition calls as it begins, so that it never holds its
// buffers beside the last one's.
void releaseWhisperMemoryInBackground(std::vector<std::shared_ptr<void>> memory);
void freeReleasedWhisperMemory();

// A Whisper checkpoint as the publisher's hub folder holds it (config.json, generation_config.json, the
// tokenizer, model.safetensors in F32, F16 or BF16), loaded for recognition: the encoder's matrices packed for its
// products (the file's pages given back), the decoder's matrix–vector weights in 8-bit integers or half precision
// in memory. Immutable once loaded and shared by every recognition; each keeps its own DecoderState, and an
// encoding takes a set of the encoder's buffers that the next one reuses.
class WhisperModel {
public:
    struct Options {
        // Half-precision decoder weights halve what each token reads from memory.
        bool halfPrecisionDecoder = true;
        // The logits' matrix (the token embedding, the largest the decoder reads) in 8-bit integers with a
        // scale per row: half again of what it reads, with the same tokens on the reference utterances.
        bool int8Logits = true;
        // Every other matrix the decoder multiplies a token's vector by (the attentions' projections but the
        // cross-attention's keys and values, the feed-forward's two) in 8-bit integers with a scale per row, in
        // place of the precision above: half of what each token reads again, and half the decoder's memory.
        bool int8Decoder = true;
        // Each vector those 8-bit matrices (and the logits' 8-bit one) multiply rounded first to 16-bit integers over a
        // scale of its own (kernels::matVecInt8Int16): integer multiply-adds, one for 16 weights, in place
        // of widening every eight to floats.
        bool int16DecoderInput = true;
        // The encoder's matrices packed in half precision, widened as its products read them: half their memory
        // (base.en: 38 MB less), with the same text on the reference utterances.
        bool halfPrecisionEncoder = true;
        // In place of that, the encoder's matrices in integers with a scale per group of `integerEncoderGroup`
        // columns of each output, each row of their input quantised as it is multiplied
        // (whispermath::PackedPrecision::int16, or int8 with `int8EncoderWeights`): integer products, faster than
        // the floats' multiply-adds. In 16-bit integers (at 8,191 levels in groups of 32) base.en, base and
        // whisper-tiny give the half panels' text on the fixtures (whisper/README.md); in 8-bit ones, whichever the
        // groups, the text changes.
        bool integerEncoder = true;
        int integerEncoderGroup = 32;
        // With integerEncoder, the two convolutions (over the log-mel and the first one's GELU) and the first layer
        // in those integers too, else in the panels above: the same text on the fixtures either way; the first
        // layer's ends of segments sit on a coin's edge that moves with it, as it moves between processors
        // (whisper/README.md).
        bool integerConvolutions = true;
        bool integerFirstLayer = true;
        // The weights in 8-bit integers: half the memory of the 16-bit ones, the same speed, other words.
        bool int8EncoderWeights = false;
        // With integerEncoder, its self-attention in 16-bit integers too (kernels::IntegerAttentionHead), the
        // softmax alone in floats, where the instruction path has them (AVX2 and AVX-512): the same text on the
        // fixtures (whisper/README.md).
        bool integerAttention = true;
        // Threads of the matrix products; 0 for every core this process may use.
        int threads = 0;
    };

    // Throws WhisperModelError.
    static std::shared_ptr<const WhisperModel> load(const QString& folder, Options options);
    static std::shared_ptr<const WhisperModel> load(const QString& folder) { return load(folder, Options()); }
    ~WhisperModel();

    const WhisperDimensions& dimensions() const { return m_dimensions; }
    const WhisperGenerationRules& rules() const { return m_rules; }
    const WhisperTokenizer& tokenizer() const { return m_tokenizer; }
    const WhisperLogMel& frontEnd() const { return *m_frontEnd; }
    int threads() const { return m_threads; }
    bool halfPrecisionDecoder() const { return m_halfPrecisionDecoder; }
    bool int8Logits() const { return m_int8Logits; }
    bool int8Decoder() const { return m_int8Decoder; }
    bool int16DecoderInput() const { return m_int16DecoderInput; }
    bool integerEncoder() const { return m_integerEncoder; }
    int integerEncoderGroup() const { return m_integerEncoderGroup; }
    bool int8EncoderWeights() const { return m_int8EncoderWeights; }
    bool integerFirstLayer() const { return m_integerFirstLayer; }
    bool integerConvolutions() const { return m_integerConvolutions; }
    bool integerAttention() const { return m_integerAttention; }

    // The encoder over frameCount log-mel frames (frameCount × melBins; an even count of at most two per
    // encoder position): (frameCount / 2) × modelWidth values. `stopRequested`, when given, is asked before each
    // layer and between its products: once it answers true the encoding ends there and gives nothing.
    std::vector<float> encode(
        const std::vector<float>& mel, int frameCount, const std::function<bool()>& stopRequested = {}) const;

    // One recognition's decoder: the self-attention cache of the tokens fed so far and the cross-attention
    // keys and values of one window's encoding.
    class DecoderState {
    public:
        int length() const { return m_length; }
        // The bytes of the self-attention's caches in memory now: the pages the tokens fed so far reached.
        size_t residentCacheBytes() const;
        // The logits after the last token fed (vocabularySize values).
        const std::vector<float>& logits() const { return m_logits; }
        // Gives back what this state holds of its window (the encoder positions' keys and values, the pass's
        // rows): for a state kept for the next window, while that window is heard and encoded, which need none of
        // it. The pages the self-attention's caches reached are kept: the next window's tokens write them again at
        // once (given back, the faults that brought them back in cost the release milliseconds). Unfit for decoding
        // until started again.
        void releaseWindow();
        // The bytes of the window's keys and values in memory now.
        size_t residentWindowBytes() const;

    private:
        friend class WhisperModel;
        friend struct WhisperDecoderCaches;
        int m_length = 0;
        int m_positions = 0; // encoder positions of the window
        // Per layer, head after head: the keys packed for the attention kernel (kernels::packAttentionKeys)
        // and each head's values side by side, targetPositions of each. Never zeroed: only the positions fed are
        // read, so the pages of positions not yet reached are never touched, nor in memory.
        std::vector<WhisperPageFloats> m_keys, m_values;
        // Per layer, the same for the window's encoder positions, in half precision (the capacity of the longest
        // window this state has decoded, kept for the next).
        std::vector<WhisperPages<quint16>> m_crossKeys, m_crossValues;
        std::vector<float> m_crossRows; // some positions' keys and values as the product gives them
        std::vector<float> m_logits;
        // One token's rows; `steps` runs each of its tokens through these too.
        WhisperAlignedFloats m_x, m_h, m_q, m_a, m_f, m_o;
        WhisperAlignedFloats m_qkv; // the self-attention's queries, keys and values side by side
        // `steps`' rows of several tokens, kept for the next pass.
        std::vector<float> m_stepsRows;
        // The last `stepsDeferringLogits` pass: its tokens, the first whose logits may be read, and the block of
        // rows whose logits were computed last (from m_passBlockStart; -1 for none).
        int m_passCount = 0;
        int m_passFirstRead = 0;
        int m_passBlockStart = -1;
        std::vector<float> m_passBlock;
    };

    std::unique_ptr<DecoderState> startDecoding(const std::vector<float>& encoded) const;
    // The same into a state made before (by this model), which forgets its tokens and window but keeps its
    // buffers: a recording of many windows allocates them once. `stopRequested`, when given, is asked before each
    // layer's keys and values (tens of milliseconds over a long window, which a release would wait behind a draft):
    // false once it answered true, the state then unfit for decoding until it is started again.
    bool startDecoding(
        DecoderState& state, const std::vector<float>& encoded, const std::function<bool()>& stopRequested = {}) const;
    // Feeds the next token; its logits are then in state.logits(). Throws WhisperModelError past the
    // decoder's context.
    void step(DecoderState& state, int token) const;
    // Feeds `count` tokens in one pass, as `step` would one after another, each matrix read once for all of
    // them: `logits` gets count × vocabularySize values, the logits after each token, with exactly the bits
    // `step` gives (a draft checked at once decodes as token by token would). Throws as `step` does. The logits of
    // the first `unreadLogits` tokens (a prompt's, which no one reads) are not computed and their rows left as they
    // were: the vocabulary's product is most of a token's work. The last token's are always computed.
    // `stopRequested`, when given, is asked before each layer and the logits: false once it answered true, the
    // state then as it was before the pass (its length, and what it decodes from there).
    bool steps(DecoderState& state, const int* tokens, int count, float* logits, int unreadLogits = 0,
        const std::function<bool()>& stopRequested = {}) const;
    // The same pass without a buffer for every token's logits (count × vocabularySize floats, some 56 MB for a
    // draft of a long window, of which only the rows up to the first token that differs are read): each token's
    // logits are computed when `passLogits` asks for them, a block of `passLogitsBlock` rows at a time, with the
    // bits `steps` gives them. state.logits() is left as it was. Throws and stops as `steps` does.
    bool stepsDeferringLogits(DecoderState& state, const int* tokens, int count, int unreadLogits = 0,
        const std::function<bool()>& stopRequested = {}) const;
    // The logits after the pass's token `index` (vocabularySize values, valid until the next call or pass), for a
    // token at or after its unread ones. Only the last `stepsDeferringLogits` pass's, and only until another pass
    // of either kind or a start: `step` and `rewind` leave them.
    const float* passLogits(DecoderState& state, int index) const;
    static constexpr int passLogitsBlock = 16;
    // Forgets the tokens after the first `length`.
    void rewind(DecoderState& state, int length) const;

    // The encoder's buffers kept for the next window (not those of an encoding in progress; a 30 s window's are some
    // 18 MB, whose pages are given back as its encoding ends: kept are the mappings), handed over so that the caller
    // frees them where it chooses.
    std::shared_ptr<void> takeEncoderBuffers() const;
    // How many sets of them it keeps now, and the bytes of their pages in memory.
    int keptEncoderBuffers() const;
    size_t residentKeptEncoderBytes() const;

    struct Weights;

private:
    struct EncoderBuffers;
    WhisperModel() = default;
    // Checks the token and the room for it, and writes its embedding at the state's next position plus
    // `offset` into `out`.
    void embed(const DecoderState& state, int token, int offset, float* out) const;
    // `steps`' pass up to the decoder's last norm: the rows the logits' product reads (count × modelWidth, in the
    // state's rows), or null when stopped.
    const float* passRows(
        DecoderState& state, const int* tokens, int count, const std::function<bool()>& stopRequested) const;
    void logitsOfRows(const float* rows, int count, float* logits) const;
    WhisperDimensions m_dimensions;
    WhisperGenerationRules m_rules;
    WhisperTokenizer m_tokenizer;
    std::unique_ptr<WhisperLogMel> m_frontEnd;
    std::unique_ptr<SafeTensorsFile> m_file;
    std::unique_ptr<Weights> m_weights;
    mutable std::mutex m_encoderBuffersMutex;
    mutable std::vector<std::unique_ptr<EncoderBuffers>> m_encoderBuffers;
    int m_threads = 1;
    bool m_halfPrecisionDecoder = true;
    bool m_int8Logits = true;
    bool m_int8Decoder = true;
    bool m_int16DecoderInput = true;
    bool m_integerEncoder = false;
    int m_integerEncoderGroup = 0;
    bool m_int8EncoderWeights = false;
    bool m_integerFirstLayer = false;
    bool m_integerConvolutions = false;
    bool m_integerAttention = false;
};

} // namespace orvix
