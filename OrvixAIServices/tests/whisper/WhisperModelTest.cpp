// The checkpoint reader and the network against a plain double-precision forward pass over the same weights.

#include "whisper/WhisperModel.h"
#include "TestSupport.h"
#include "WhisperTestCheckpoint.h"
#include "kernels/KernelDispatch.h"
#include "kernels/MatrixKernels.h"
#include "local/ModelFolderFile.h"
#include "local/SafeTensorsFile.h"
#include "whisper/WhisperIncrementalRecognition.h"
#include "whisper/WhisperSpeechModels.h"
#include "whisper/WhisperTranscriber.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <stdexcept>

using namespace orvix;

namespace {

using ReferenceRows = std::vector<std::vector<double>>;

// Whisper's forward pass written out plainly in doubles, as the publisher's implementation defines it.
struct ReferenceWhisper {
    const test::WhisperTestCheckpoint& c;
    QMap<QString, test::WhisperTestCheckpoint::Tensor> t;

    const test::WhisperTestCheckpoint::Tensor& tensor(const QString& name) const { return *t.constFind(name); }
    const std::vector<float>& w(const QString& name) const { return tensor(name).values; }

    // With `halfWeights`, the weights rounded to half precision first.
    ReferenceRows linear(const ReferenceRows& x, const QString& name, bool bias = true, bool halfWeights = false) const
    {
        std::vector<float> weights = w(name + ".weight");
        if (halfWeights)
            for (float& value : weights)
                value = kernels::fromHalf(kernels::toHalf(value));
        const int out = int(tensor(name + ".weight").shape[0]);
        const int in = int(tensor(name + ".weight").shape[1]);
        ReferenceRows y(x.size(), std::vector<double>(size_t(out)));
        for (size_t r = 0; r < x.size(); ++r) {
            for (int o = 0; o < out; ++o) {
                double sum = bias ? w(name + ".bias")[size_t(o)] : 0.0;
                for (int i = 0; i < in; ++i)
                    sum += weights[size_t(o) * in + i] * x[r][size_t(i)];
                y[r][size_t(o)] = sum;
            }
        }
        return y;
    }

    ReferenceRows norm(const ReferenceRows& x, const QString& name) const
    {
        ReferenceRows y = x;
        for (std::vector<double>& row : y) {
            double mean = 0, variance = 0;
            for (double v : row)
                mean += v / double(row.size());
            for (double v : row)
                variance += (v - mean) * (v - mean) / double(row.size());
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = (row[i] - mean) / std::sqrt(variance + 1e-5) * w(name + ".weight")[i] + w(name + ".bias")[i];
        }
        return y;
    }

    static void gelu(ReferenceRows& x)
    {
        for (std::vector<double>& row : x)
            for (double& v : row)
                v = 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0)));
    }

    static void add(ReferenceRows& x, const ReferenceRows& y)
    {
        for (size_t r = 0; r < x.size(); ++r)
            for (size_t i = 0; i < x[r].size(); ++i)
                x[r][i] += y[r][i];
    }

    // Query row r sees key rows [0, visible(r)). The decoder keeps a window's keys and values (the
    // cross-attention's) and the matrices that make them in half precision: `halfKeysAndValues` rounds them so.
    ReferenceRows attention(const ReferenceRows& x, const ReferenceRows& source, const QString& name,
        const std::function<size_t(size_t)>& visible, bool halfKeysAndValues = false) const
    {
        const ReferenceRows q = linear(x, name + ".q_proj");
        ReferenceRows k = linear(source, name + ".k_proj", false, halfKeysAndValues);
        ReferenceRows v = linear(source, name + ".v_proj", true, halfKeysAndValues);
        if (halfKeysAndValues) {
            for (ReferenceRows* rows : {&k, &v})
                for (std::vector<double>& row : *rows)
                    for (double& value : row)
                        value = kernels::fromHalf(kernels::toHalf(float(value)));
        }
        const int headDim = c.width / c.heads;
        ReferenceRows out(x.size(), std::vector<double>(size_t(c.width)));
        for (size_t r = 0; r < x.size(); ++r) {
            for (int h = 0; h < c.heads; ++h) {
                std::vector<double> scores;
                for (size_t j = 0; j < visible(r); ++j) {
                    double dot = 0;
                    for (int i = 0; i < headDim; ++i)
                        dot += q[r][size_t(h * headDim + i)] * k[j][size_t(h * headDim + i)];
                    scores.push_back(dot / std::sqrt(double(headDim)));
                }
                const double top = *std::max_element(scores.begin(), scores.end());
                double total = 0;
                for (double& s : scores)
                    total += (s = std::exp(s - top));
                for (size_t j = 0; j < scores.size(); ++j)
                    for (int i = 0; i < headDim; ++i)
                        out[r][size_t(h * headDim + i)] += scores[j] / total * v[j][size_t(h * headDim + i)];
            }
        }
        return linear(out, name + ".out_proj");
    }

    ReferenceRows feedForward(const ReferenceRows& x, const QString& p) const
    {
        ReferenceRows h = linear(norm(x, p + "final_layer_norm"), p + "fc1");
        gelu(h);
        return linear(h, p + "fc2");
    }

    ReferenceRows convolution(const ReferenceRows& x, const QString& name, int stride) const
    {
        const auto& shape = tensor(name + ".weight").shape;
        const int out = int(shape[0]), in = int(shape[1]);
        const size_t frames = (x.size() + 2 - 3) / size_t(stride) + 1;
        ReferenceRows y(frames, std::vector<double>(size_t(out)));
        for (size_t f = 0; f < frames; ++f) {
            for (int o = 0; o < out; ++o) {
                double sum = w(name + ".bias")[size_t(o)];
                for (int i = 0; i < in; ++i) {
                    for (int tap = 0; tap < 3; ++tap) {
                        const long source = long(f) * stride + tap - 1;
                        if (source >= 0 && source < long(x.size()))
                            sum += w(name + ".weight")[(size_t(o) * in + i) * 3 + tap] * x[size_t(source)][size_t(i)];
                    }
                }
                y[f][size_t(o)] = sum;
            }
        }
        gelu(y);
        return y;
    }

    ReferenceRows encode(const std::vector<float>& mel, int frames) const
    {
        ReferenceRows x(size_t(frames), std::vector<double>(size_t(c.melBins)));
        for (int f = 0; f < frames; ++f)
            for (int m = 0; m < c.melBins; ++m)
                x[size_t(f)][size_t(m)] = mel[size_t(f) * c.melBins + m];
        x = convolution(convolution(x, "encoder.conv1", 1), "encoder.conv2", 2);
        for (size_t r = 0; r < x.size(); ++r)
            for (int i = 0; i < c.width; ++i)
                x[r][size_t(i)] += w("encoder.embed_positions.weight")[r * c.width + i];
        for (int l = 0; l < c.encoderLayers; ++l) {
            const QString p = QStringLiteral("encoder.layers.%1.").arg(l);
            const ReferenceRows h = norm(x, p + "self_attn_layer_norm");
            add(x, attention(h, h, p + "self_attn", [&](size_t) { return h.size(); }));
            add(x, feedForward(x, p));
        }
        return norm(x, "encoder.layer_norm");
    }

    // The logits after each of the tokens, each seeing itself and those before it.
    ReferenceRows decode(const ReferenceRows& encoded, const QList<int>& tokens) const
    {
        ReferenceRows x(size_t(tokens.size()), std::vector<double>(size_t(c.width)));
        for (qsizetype r = 0; r < tokens.size(); ++r)
            for (int i = 0; i < c.width; ++i)
                x[size_t(r)][size_t(i)] = w("decoder.embed_tokens.weight")[size_t(tokens[r]) * c.width + i]
                    + w("decoder.embed_positions.weight")[size_t(r) * c.width + i];
        for (int l = 0; l < c.decoderLayers; ++l) {
            const QString p = QStringLiteral("decoder.layers.%1.").arg(l);
            const ReferenceRows h = norm(x, p + "self_attn_layer_norm");
            add(x, attention(h, h, p + "self_attn", [](size_t r) { return r + 1; }));
            add(x,
                attention(
                    norm(x, p + "encoder_attn_layer_norm"), encoded, p + "encoder_attn",
                    [&](size_t) { return encoded.size(); }, true));
            add(x, feedForward(x, p));
        }
        const ReferenceRows h = norm(x, "decoder.layer_norm");
        ReferenceRows logits(h.size(), std::vector<double>(size_t(c.vocabularySize())));
        for (size_t r = 0; r < h.size(); ++r)
            for (int v = 0; v < c.vocabularySize(); ++v)
                for (int i = 0; i < c.width; ++i)
                    logits[r][size_t(v)] += w("decoder.embed_tokens.weight")[size_t(v) * c.width + i] * h[r][size_t(i)];
        return logits;
    }
};

std::vector<float> whisperTestMel(int frames, int bins, quint32 seed)
{
    std::mt19937 random(seed);
    std::vector<float> mel(size_t(frames) * bins);
    for (float& value : mel)
        value = float(random()) / 4294967296.0f * 2.0f - 1.0f;
    return mel;
}

// The test checkpoint loaded on two threads, and the start of a transcription with a few words' tokens after it.
struct WhisperTestModel {
    test::TempDir dir;
    const test::WhisperTestCheckpoint checkpoint;
    std::shared_ptr<const WhisperModel> model;
    const std::vector<int> tokens{checkpoint.startOfTranscript, checkpoint.english, checkpoint.transcribe,
        checkpoint.noTimestamps, 'h', 260, 32, 263};

    WhisperTestModel()
    {
        checkpoint.writeTo(dir.path());
        model = WhisperModel::load(dir.path(), {.threads = 2});
    }
};

double largestDifference(const std::vector<float>& ours, const ReferenceRows& reference)
{
    double largest = 0;
    for (size_t r = 0; r < reference.size(); ++r)
        for (size_t i = 0; i < reference[r].size(); ++i)
            largest = std::max(largest, std::abs(double(ours[r * reference[r].size() + i]) - reference[r][i]));
    return largest;
}

} // namespace

struct WhisperNumericsCase {
    QString dtype;
    bool halfDecoder;
    bool int8Logits;
    bool int8Decoder;
    // The encoder's panels in halves: exact for a checkpoint of halves, and of bfloat16 values that halves hold.
    bool halfEncoder;
    bool withPrefix;
    bool tokenizerJson;
    int frames;
    double decoderTolerance;
    // The encoder's convolutions and its layers after the first in integers of this many bits (the first in the
    // panels above), 0 for none.
    int integerEncoder = 0;
    double encoderTolerance = 1e-4;
    // The decoder's 8-bit products over its vectors as floats, in place of 16-bit levels.
    bool floatDecoderInput = false;
};

void PrintTo(const WhisperNumericsCase& c, std::ostream* out)
{
    *out << qPrintable(c.dtype) << (c.halfDecoder ? ", half decoder" : "") << (c.int8Logits ? ", int8 logits" : "")
         << (c.int8Decoder ? ", int8 decoder" : "") << (c.halfEncoder ? ", half encoder" : "")
         << (c.integerEncoder ? ", int" + std::to_string(c.integerEncoder) + " encoder" : "")
         << (c.floatDecoderInput ? ", float decoder input" : "") << ", " << c.frames << " frames";
}

class WhisperModelNumericsTest : public testing::TestWithParam<WhisperNumericsCase> {
protected:
    // The case's checkpoint, written and loaded in its form.
    std::shared_ptr<const WhisperModel> loadCase()
    {
        const WhisperNumericsCase& param = GetParam();
        checkpoint.dtype = param.dtype;
        checkpoint.withPrefix = param.withPrefix;
        checkpoint.tokenizerJson = param.tokenizerJson;
        checkpoint.writeTo(dir.path());
        return WhisperModel::load(dir.path(),
            {.halfPrecisionDecoder = param.halfDecoder,
                .int8Logits = param.int8Logits,
                .int8Decoder = param.int8Decoder,
                .int16DecoderInput = !param.floatDecoderInput,
                .halfPrecisionEncoder = param.halfEncoder,
                .integerEncoder = param.integerEncoder > 0,
                .int8EncoderWeights = param.integerEncoder == 8,
                .threads = 2});
    }

    test::TempDir dir;
    test::WhisperTestCheckpoint checkpoint;
};

TEST_P(WhisperModelNumericsTest, EncoderAndDecoderAgreeWithAPlainForwardPass)
{
    const WhisperNumericsCase& param = GetParam();
    const std::shared_ptr<const WhisperModel> model = loadCase();
    EXPECT_EQ(model->dimensions().modelWidth, checkpoint.width);
    EXPECT_EQ(model->dimensions().vocabularySize, checkpoint.vocabularySize());
    EXPECT_EQ(model->rules().timestampBeginToken, checkpoint.timestampBegin);
    EXPECT_EQ(model->rules().noSpeechToken, checkpoint.noCaptions);

    const ReferenceWhisper reference{checkpoint, checkpoint.tensors()};
    const std::vector<float> mel = whisperTestMel(param.frames, checkpoint.melBins, 3);
    const std::vector<float> encoded = model->encode(mel, param.frames);
    ASSERT_EQ(encoded.size(), size_t(param.frames / 2 * checkpoint.width));
    const ReferenceRows expectedEncoding = reference.encode(mel, param.frames);
    EXPECT_LT(largestDifference(encoded, expectedEncoding), param.encoderTolerance);

    const QList<int> tokens{checkpoint.startOfTranscript, checkpoint.english, checkpoint.transcribe,
        checkpoint.noTimestamps, 'h', 260, 32, 263};
    const ReferenceRows expectedLogits = reference.decode(expectedEncoding, tokens);
    const std::unique_ptr<WhisperModel::DecoderState> state = model->startDecoding(encoded);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        model->step(*state, tokens[i]);
        EXPECT_LT(largestDifference(state->logits(), {expectedLogits[size_t(i)]}), param.decoderTolerance)
            << "after token " << i;
    }
    // Going back forgets what came after: the same token again gives the same logits.
    model->rewind(*state, 5);
    model->step(*state, tokens[5]);
    EXPECT_LT(largestDifference(state->logits(), {expectedLogits[5]}), param.decoderTolerance);
}

// A draft checked in one pass must decode exactly as token by token: every position's logits, on every
// instruction path, bit for bit, and the cache it leaves must carry the decoding on as steps would have.
TEST_P(WhisperModelNumericsTest, OnePassOverSeveralTokensGivesEachTheLogitsOfStepByStep)
{
    const WhisperNumericsCase& param = GetParam();
    const std::shared_ptr<const WhisperModel> model = loadCase();
    const std::vector<float> encoded = model->encode(whisperTestMel(param.frames, checkpoint.melBins, 5), param.frames);
    const std::vector<int> tokens{checkpoint.startOfTranscript, checkpoint.english, checkpoint.transcribe,
        checkpoint.noTimestamps, 'h', 260, 32, 263, 'e', 'l', 'o', 261};
    const size_t vocabulary = size_t(checkpoint.vocabularySize());
    for (const kernels::InstructionSet set : kernels::availableInstructionSets()) {
        const kernels::ForcedInstructionSet forced(set);
        const QString path = kernels::instructionSetName(set);
        std::vector<std::vector<float>> stepped;
        const std::unique_ptr<WhisperModel::DecoderState> byStep = model->startDecoding(encoded);
        for (int token : tokens) {
            model->step(*byStep, token);
            stepped.push_back(byStep->logits());
        }
        // The first one by one, then passes of four and five tokens (the several-vector kernels take vectors three
        // at a time: a pass that leaves one or two over), the last one by one after them.
        const std::unique_ptr<WhisperModel::DecoderState> batched = model->startDecoding(encoded);
        model->step(*batched, tokens[0]);
        size_t at = 1;
        for (const int count : {4, 5}) {
            std::vector<float> pass(size_t(count) * vocabulary);
            model->steps(*batched, tokens.data() + at, count, pass.data());
            for (size_t i = 0; i < size_t(count); ++i) {
                const std::vector<float> row(pass.begin() + i * vocabulary, pass.begin() + (i + 1) * vocabulary);
                EXPECT_EQ(row, stepped[at + i]) << qPrintable(path) << ", token " << at + i;
            }
            at += size_t(count);
            EXPECT_EQ(batched->length(), int(at));
        }
        EXPECT_EQ(batched->logits(), stepped[9]) << qPrintable(path);
        for (; at < tokens.size(); ++at) {
            model->step(*batched, tokens[at]);
            EXPECT_EQ(batched->logits(), stepped[at]) << qPrintable(path) << ", the step " << at << " after the passes";
        }
        // Rewound into the pass, the cache it wrote stands for the tokens before.
        model->rewind(*batched, 5);
        model->step(*batched, tokens[5]);
        EXPECT_EQ(batched->logits(), stepped[5]) << qPrintable(path) << ", after a rewind into the pass";

        // A pass that leaves out the logits of its first tokens (a prompt's) still gives the rest theirs, and leaves
        // the cache as steps would: the step after it reads every earlier token's keys and values.
        const std::unique_ptr<WhisperModel::DecoderState> prompted = model->startDecoding(encoded);
        const int count = int(tokens.size()) - 1;
        const int unread = 6;
        std::vector<float> pass(size_t(count) * vocabulary, -1.0f);
        model->steps(*prompted, tokens.data(), count, pass.data(), unread);
        for (size_t i = unread; i < size_t(count); ++i) {
            const std::vector<float> row(pass.begin() + i * vocabulary, pass.begin() + (i + 1) * vocabulary);
            EXPECT_EQ(row, stepped[i]) << qPrintable(path) << ", token " << i << " after unread ones";
        }
        model->step(*prompted, tokens.back());
        EXPECT_EQ(prompted->logits(), stepped.back()) << qPrintable(path) << ", the step after unread logits";
    }
}

// A pass whose logits are computed only as they are read (a block at a time, not a buffer of every token's) must
// give each token step's bits: across the blocks' edges, read out of order, after a step into the pass rewound over
// its rest, and the cache it leaves must carry the decoding on.
TEST_P(WhisperModelNumericsTest, APassWithLogitsComputedWhenReadGivesEachTheLogitsOfStepByStep)
{
    const WhisperNumericsCase& param = GetParam();
    const std::shared_ptr<const WhisperModel> model = loadCase();
    const std::vector<float> encoded = model->encode(whisperTestMel(param.frames, checkpoint.melBins, 5), param.frames);
    std::vector<int> tokens{
        checkpoint.startOfTranscript, checkpoint.english, checkpoint.transcribe, checkpoint.noTimestamps};
    // More than two blocks of text, so that rows are read from a block after the first and the last one is short.
    const int text[] = {'h', 260, 32, 263, 'e', 'l', 'o', 261, 'a', 32};
    for (int i = 0; int(tokens.size()) < 2 * WhisperModel::passLogitsBlock + 9; ++i)
        tokens.push_back(text[i % 10]);
    std::vector<std::vector<float>> stepped;
    const std::unique_ptr<WhisperModel::DecoderState> byStep = model->startDecoding(encoded);
    for (int token : tokens) {
        model->step(*byStep, token);
        stepped.push_back(byStep->logits());
    }
    const int count = int(tokens.size()) - 2;
    const int unread = 3;
    const auto logitsAt = [&](WhisperModel::DecoderState& state, int index) {
        const float* row = model->passLogits(state, index);
        return std::vector<float>(row, row + checkpoint.vocabularySize());
    };
    const std::unique_ptr<WhisperModel::DecoderState> deferred = model->startDecoding(encoded);
    model->step(*deferred, tokens[0]);
    ASSERT_TRUE(model->stepsDeferringLogits(*deferred, tokens.data() + 1, count, unread));
    EXPECT_EQ(deferred->length(), count + 1);
    EXPECT_THROW(model->passLogits(*deferred, unread - 1), std::logic_error);
    EXPECT_THROW(model->passLogits(*deferred, count), std::logic_error);
    // In order, then back into an earlier block and forward again.
    std::vector<int> order;
    for (int i = unread; i < count; ++i)
        order.push_back(i);
    for (int i : {unread, count - 1, WhisperModel::passLogitsBlock + unread, unread + 1})
        order.push_back(i);
    for (int i : order)
        EXPECT_EQ(logitsAt(*deferred, i), stepped[size_t(i + 1)]) << "token " << i + 1;
    // The decoding goes on from a token inside the pass as from step's cache; the rows before it stay readable.
    const int into = WhisperModel::passLogitsBlock + 2;
    model->rewind(*deferred, into + 1);
    model->step(*deferred, tokens[size_t(into + 1)]);
    EXPECT_EQ(deferred->logits(), stepped[size_t(into + 1)]);
    EXPECT_EQ(logitsAt(*deferred, into - 1), stepped[size_t(into)]);
    for (size_t t = size_t(into + 2); t < tokens.size(); ++t) {
        model->step(*deferred, tokens[t]);
        EXPECT_EQ(deferred->logits(), stepped[t]) << "the step " << t << " after the pass";
    }
    // A pass with a logits buffer, or a new window, leaves nothing of the deferred pass to read.
    std::vector<float> pass(2 * size_t(checkpoint.vocabularySize()));
    model->rewind(*deferred, 1);
    model->steps(*deferred, tokens.data() + 1, 2, pass.data());
    EXPECT_THROW(model->passLogits(*deferred, unread), std::logic_error);
    model->rewind(*deferred, 1);
    ASSERT_TRUE(model->stepsDeferringLogits(*deferred, tokens.data() + 1, count, unread));
    model->startDecoding(*deferred, encoded);
    EXPECT_THROW(model->passLogits(*deferred, unread), std::logic_error);
}

// A state started again on another window, shorter or longer, decodes as a fresh one would, whether or not its
// last window was released before: it keeps its buffers and nothing of the earlier window or its tokens.
TEST(WhisperModelTest, AStateStartedAgainOnAnotherWindowDecodesAsAFreshOne)
{
    const WhisperTestModel t;
    const std::vector<float> longer = t.model->encode(whisperTestMel(100, t.checkpoint.melBins, 7), 100);
    const std::vector<float> shorter = t.model->encode(whisperTestMel(36, t.checkpoint.melBins, 8), 36);
    const auto decode = [&](WhisperModel::DecoderState& state, size_t count) {
        std::vector<std::vector<float>> logits;
        for (size_t i = 0; i < count; ++i) {
            t.model->step(state, t.tokens[i]);
            logits.push_back(state.logits());
        }
        return logits;
    };
    for (const bool released : {false, true}) {
        const std::unique_ptr<WhisperModel::DecoderState> reused = t.model->startDecoding(longer);
        decode(*reused, t.tokens.size());
        for (const std::vector<float>* window : {&shorter, &longer, &longer}) {
            if (released)
                reused->releaseWindow();
            t.model->startDecoding(*reused, *window);
            EXPECT_EQ(reused->length(), 0);
            EXPECT_EQ(decode(*reused, 5), decode(*t.model->startDecoding(*window), 5))
                << window->size() << " values, released " << released;
        }
    }
}

// What a decoding holds is in memory only while it is needed: the encoder's buffers the model keeps for the next
// window have no page in memory once their encoding is over; a fresh state's self-attention caches have no page in
// memory until tokens reach them, and only the few pages the tokens reached then; a state whose window is released
// holds none of its window's pages; the kept encoder buffers are handed over when asked, and the
// warm-up, a whole recording's recognition and a recognition fed as heard all end with none kept. Wide enough that a
// layer's caches span many pages.
TEST(WhisperModelTest, WhatADecodingHoldsIsInMemoryOnlyWhileItIsNeeded)
{
    test::TempDir dir;
    test::WhisperTestCheckpoint checkpoint;
    checkpoint.width = 256;
    checkpoint.feedForward = 512;
    checkpoint.writeTo(dir.path());
    const std::shared_ptr<const WhisperModel> model = WhisperModel::load(dir.path(), {.threads = 2});
    const std::vector<float> encoded = model->encode(whisperTestMel(100, checkpoint.melBins, 11), 100);
    EXPECT_EQ(model->keptEncoderBuffers(), 1);
    EXPECT_EQ(model->residentKeptEncoderBytes(), 0u);
    const std::unique_ptr<WhisperModel::DecoderState> state = model->startDecoding(encoded);
    EXPECT_EQ(state->residentCacheBytes(), 0u);
    // 50 positions' keys and values in halves, every layer's.
    const size_t windowBytes = size_t(checkpoint.decoderLayers) * 2 * 50 * size_t(checkpoint.width) * 2;
    EXPECT_GE(state->residentWindowBytes(), windowBytes);
    for (int token : {checkpoint.startOfTranscript, checkpoint.english, checkpoint.transcribe})
        model->step(*state, token);
    const size_t cacheBytes = size_t(checkpoint.decoderLayers) * 2 * size_t(checkpoint.targetPositions)
        * size_t(checkpoint.width) * sizeof(float);
    EXPECT_GT(state->residentCacheBytes(), 0u);
    EXPECT_LT(state->residentCacheBytes(), cacheBytes / 4) << "of " << cacheBytes << " bytes";
    state->releaseWindow();
    EXPECT_EQ(state->residentWindowBytes(), 0u);

    std::shared_ptr<void> taken = model->takeEncoderBuffers();
    EXPECT_EQ(model->keptEncoderBuffers(), 0);
    taken.reset();
    // A model whose buffers were handed over encodes as before.
    EXPECT_EQ(model->encode(whisperTestMel(100, checkpoint.melBins, 11), 100), encoded);

    WhisperSpeechModels models(model, {});
    models.warmUp();
    EXPECT_EQ(model->keptEncoderBuffers(), 0) << "after the warm-up";
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    QList<float> samples(32000);
    for (float& sample : samples)
        sample = noise(random);
    models.recognize(samples);
    EXPECT_EQ(model->keptEncoderBuffers(), 0) << "after a whole recording";
    {
        const std::unique_ptr<WhisperIncrementalRecognition> fed = models.beginWhisperRecognition();
        fed->append(samples.constData(), samples.size());
        fed->finish();
        EXPECT_EQ(model->keptEncoderBuffers(), 1) << "while it lasts";
    }
    EXPECT_EQ(model->keptEncoderBuffers(), 0) << "after a recognition fed as heard";
}

// A stop asked for ends the window's start and a pass at the layer it is asked before: the start leaves the state
// to be started again, the pass leaves it where it was, and either then decodes as if nothing had been stopped.
TEST(WhisperModelTest, AStopEndsTheWindowsStartAndAPassMidwayAndTheStateDecodesOnAsBefore)
{
    const WhisperTestModel t;
    const std::vector<float> encoded = t.model->encode(whisperTestMel(100, t.checkpoint.melBins, 9), 100);
    const size_t vocabulary = size_t(t.checkpoint.vocabularySize());
    std::vector<std::vector<float>> stepped;
    const std::unique_ptr<WhisperModel::DecoderState> byStep = t.model->startDecoding(encoded);
    for (int token : t.tokens) {
        t.model->step(*byStep, token);
        stepped.push_back(byStep->logits());
    }
    // Asked once per layer (and once more before a pass's logits): no for the first `after` asks, then yes.
    const auto stopAfter
        = [](int after) { return [asked = std::make_shared<int>(0), after] { return ++*asked > after; }; };
    for (const int after : {0, 1}) {
        WhisperModel::DecoderState state;
        EXPECT_FALSE(t.model->startDecoding(state, encoded, stopAfter(after))) << after;
        ASSERT_TRUE(t.model->startDecoding(state, encoded, stopAfter(1000)));
        t.model->step(state, t.tokens[0]);
        EXPECT_EQ(state.logits(), stepped[0]) << "started again after a stop at ask " << after;
    }
    for (const int after : {0, 1, t.checkpoint.decoderLayers}) {
        const std::unique_ptr<WhisperModel::DecoderState> state = t.model->startDecoding(encoded);
        t.model->step(*state, t.tokens[0]);
        std::vector<float> pass((t.tokens.size() - 1) * vocabulary);
        EXPECT_FALSE(
            t.model->steps(*state, t.tokens.data() + 1, int(t.tokens.size()) - 1, pass.data(), 0, stopAfter(after)))
            << after;
        EXPECT_EQ(state->length(), 1);
        EXPECT_EQ(state->logits(), stepped[0])
            << "still the first token's logits after a pass stopped at ask " << after;
        for (size_t i = 1; i < t.tokens.size(); ++i) {
            t.model->step(*state, t.tokens[i]);
            EXPECT_EQ(state->logits(), stepped[i]) << "token " << i << " after a pass stopped at ask " << after;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WhisperCheckpointForms, WhisperModelNumericsTest,
    testing::Values(WhisperNumericsCase{"F32", false, false, false, false, true, true, 100, 1e-4},
        WhisperNumericsCase{"F32", true, false, false, false, false, false, 100, 2e-2},
        WhisperNumericsCase{"F32", true, true, false, false, true, true, 100, 5e-2},
        WhisperNumericsCase{"F16", true, false, false, true, true, true, 100, 1e-4},
        WhisperNumericsCase{"F16", false, true, false, true, true, false, 100, 5e-2},
        WhisperNumericsCase{"BF16", false, false, false, true, true, false, 100, 1e-4},
        // Every decoder matrix in 8-bit integers, from each kind of file. Their rounding adds up over the layers to
        // about 0.065 here; a wrong scale or row is off by whole units.
        WhisperNumericsCase{"F32", true, true, true, false, true, true, 100, 1e-1},
        WhisperNumericsCase{"BF16", true, true, true, true, false, false, 100, 1e-1},
        WhisperNumericsCase{"F32", true, true, true, false, true, false, 100, 1e-1, 0, 1e-4, true},
        // The encoder's second layer in 8-bit integers too: that moves the encoding by under 0.02 here, where a wrong
        // scale, row or pair is off by whole units.
        WhisperNumericsCase{"F32", true, true, true, true, true, true, 100, 1e-1, 8, 5e-2},
        WhisperNumericsCase{"BF16", true, true, true, true, false, false, 100, 1e-1, 8, 5e-2},
        // The application's form, in 16-bit integers: under 0.002 here, a tenth of the 8-bit form's.
        WhisperNumericsCase{"F32", true, true, true, true, true, true, 100, 1e-1, 16, 5e-3},
        WhisperNumericsCase{"BF16", true, true, true, true, false, false, 100, 1e-1, 16, 5e-3},
        // A window shorter than the model's whole one takes the first positional embeddings.
        WhisperNumericsCase{"F32", false, false, false, false, true, true, 36, 1e-4}),
    [](const testing::TestParamInfo<WhisperNumericsCase>& info) {
        const WhisperNumericsCase& c = info.param;
        return QStringLiteral("%1%2%3%4%5%6Frames%7%8")
            .arg(c.dtype,
                c.int8Decoder       ? "Int8Decoder"
                    : c.halfDecoder ? "HalfDecoder"
                                    : "FloatDecoder",
                c.int8Logits ? "Int8Logits" : "",
                c.integerEncoder == 8  ? "Int8Encoder"
                    : c.integerEncoder ? "Int16Encoder"
                    : c.halfEncoder    ? "HalfEncoder"
                                       : "",
                c.withPrefix ? "Prefixed" : "Bare", c.tokenizerJson ? "TokenizerJson" : "VocabularyFiles")
            .arg(c.frames)
            .arg(c.floatDecoderInput ? "FloatDecoderInput" : "")
            .toStdString();
    });

TEST(WhisperModelTest, EncoderAndDecoderRefuseWhatTheyCannotTake)
{
    test::TempDir dir;
    const test::WhisperTestCheckpoint checkpoint;
    checkpoint.writeTo(dir.path());
    const std::shared_ptr<const WhisperModel> model = WhisperModel::load(dir.path());
    for (int frames : {0, 3, 102})
        EXPECT_THROW(model->encode(std::vector<float>(size_t(std::max(frames, 0)) * 80), frames), WhisperModelError);
    const std::unique_ptr<WhisperModel::DecoderState> state
        = model->startDecoding(std::vector<float>(size_t(10 * checkpoint.width)));
    EXPECT_THROW(model->step(*state, checkpoint.vocabularySize()), WhisperModelError);
    EXPECT_THROW(model->step(*state, -1), WhisperModelError);
    // A stop asked before each layer and within it (a layer over a long window takes tens of milliseconds, which a
    // release would wait): never, and the encoding is the same; at the second, and it gives nothing.
    const std::vector<float> mel = whisperTestMel(100, checkpoint.melBins, 7);
    int asked = 0;
    EXPECT_EQ(model->encode(mel, 100, [&] { return ++asked < 0; }), model->encode(mel, 100));
    EXPECT_GE(asked, 2 * checkpoint.encoderLayers);
    asked = 0;
    EXPECT_TRUE(model->encode(mel, 100, [&] { return ++asked == 2; }).empty());
    EXPECT_EQ(asked, 2);
    // A pass that would run past the context, or holds a token outside the vocabulary, feeds nothing.
    const std::vector<int> tooMany(size_t(checkpoint.targetPositions + 1), 'a');
    std::vector<float> logits(tooMany.size() * size_t(checkpoint.vocabularySize()));
    EXPECT_THROW(model->steps(*state, tooMany.data(), int(tooMany.size()), logits.data()), WhisperModelError);
    const std::vector<int> outside{'a', checkpoint.vocabularySize()};
    EXPECT_THROW(model->steps(*state, outside.data(), 2, logits.data()), WhisperModelError);
    EXPECT_EQ(state->length(), 0);
    for (int i = 0; i < checkpoint.targetPositions; ++i)
        model->step(*state, 'a');
    EXPECT_THROW(model->step(*state, 'a'), WhisperModelError);
}

// A swelling tone the generated checkpoints make a few tokens of, and the timed, prompted decoding of one window a
// dictation's release runs.
namespace {

QList<float> whisperModelTestTone(qsizetype count)
{
    QList<float> samples(count);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / 16000) * std::sin(double(i) / 900));
    return samples;
}

WhisperDecodingOptions whisperModelTestDraftedOptions()
{
    WhisperDecodingOptions options;
    options.timestamps = true;
    options.singleWindow = true;
    options.prompt = QStringLiteral("hello world");
    options.maxTokensPerWindow = 24;
    return options;
}

} // namespace

// A draft only saves time: whatever it holds (the decoding's own tokens, a shorter or longer run of them, a token
// read otherwise midway, another prompt's, ids the decoder cannot take), the decoding makes the same tokens, times
// and likelihoods as without it, over warmer attempts and their rewinds too.
TEST(WhisperModelTest, ADecodingWithADraftMakesWhatItMakesWithout)
{
    test::TempDir dir;
    const test::WhisperTestCheckpoint checkpoint;
    checkpoint.writeTo(dir.path());
    // The cases below were made on this checkpoint's decoding in half precision; in 8 bits its kept attempt
    // leaves its own draft nothing to take, and the draft's pass in 8 bits is held to step by step's bits above.
    const WhisperTranscriber transcriber(WhisperModel::load(dir.path(), {.int8Decoder = false, .threads = 2}));
    const QList<float> samples = whisperModelTestTone(24000);
    const WhisperDecodingOptions options = whisperModelTestDraftedOptions();
    // Every token stepped alone: what each decoding below must make. A warmer attempt otherwise takes the one before
    // it as its draft, a few tokens a pass, with fewer runs of the decoder.
    WhisperDecodingOptions stepped = options;
    stepped.draftWarmerAttempts = false;
    const WhisperTranscript byStep = transcriber.transcribe(samples, stepped);
    const WhisperTranscript plain = transcriber.transcribe(samples, options);
    const QList<int> own = plain.draft;
    ASSERT_GT(own.size(), 4);
    EXPECT_GT(byStep.temperature, 0) << "warmer attempts, which rewind over the draft's pass, are not tried";
    EXPECT_LT(plain.decoderPasses, byStep.decoderPasses);
    const qsizetype middle = own.size() / 2;
    QList<int> changed = own;
    changed[middle] = changed[middle] == 'a' ? 'b' : 'a';
    QList<int> longer = own;
    longer.append({'x', 'y', 'z', 'x', 'y'});
    QList<int> unusable = own;
    unusable.insert(middle, checkpoint.vocabularySize());
    unusable.append(-3);
    WhisperDecodingOptions otherPrompt = options;
    otherPrompt.prompt = QStringLiteral("world hello");
    const struct {
        const char* name;
        QList<int> draft;
        bool taken;
    } cases[] = {
        {"none", {}, false},
        {"its own", own, true},
        {"its first half", own.mid(0, middle), true},
        {"a token read otherwise midway", changed, true},
        {"more after its own", longer, true},
        {"ids the decoder cannot take", unusable, true},
        {"another prompt's", transcriber.transcribe(samples, otherPrompt).draft, false},
    };
    for (const auto& c : cases) {
        WhisperDecodingOptions drafted = options;
        drafted.draft = c.draft;
        const WhisperTranscript result = transcriber.transcribe(samples, drafted);
        EXPECT_EQ(result.segments, byStep.segments) << c.name;
        EXPECT_EQ(result.text, byStep.text) << c.name;
        EXPECT_EQ(result.averageLogProbability, byStep.averageLogProbability) << c.name;
        EXPECT_EQ(result.temperature, byStep.temperature) << c.name;
        EXPECT_EQ(result.draft, byStep.draft) << c.name;
        EXPECT_EQ(result.draftTokensTaken > 0, c.taken) << c.name;
    }
    // Greedy alone, its own draft is all a pass (every token fed but the last sampled, after which it ended).
    WhisperDecodingOptions greedy = options;
    greedy.temperatures = {0.0};
    greedy.draft = transcriber.transcribe(samples, greedy).draft;
    EXPECT_GE(transcriber.transcribe(samples, greedy).draftTokensTaken, greedy.draft.size() - 1);
    // Each warmer attempt takes the one before it as its draft, the third and later too. Attempts at a temperature
    // too small to sample otherwise than the greedy one, all failing the checks, read the same text each time: only
    // the first is decoded token by token.
    WhisperDecodingOptions repeated = options;
    repeated.temperatures = {0.0, 1e-6, 1e-6, 1e-6};
    repeated.logProbabilityThreshold = 1.0; // no attempt's likelihood meets it
    WhisperDecodingOptions repeatedByStep = repeated;
    repeatedByStep.draftWarmerAttempts = false;
    const WhisperTranscript warmer = transcriber.transcribe(samples, repeated);
    const WhisperTranscript warmerByStep = transcriber.transcribe(samples, repeatedByStep);
    EXPECT_EQ(warmer.text, warmerByStep.text);
    EXPECT_EQ(warmer.segments, warmerByStep.segments);
    EXPECT_EQ(warmer.temperature, warmerByStep.temperature);
    ASSERT_GT(warmerByStep.times.steps, 3 * 4) << "four attempts of a few tokens each";
    EXPECT_LT(warmer.times.steps, warmerByStep.times.steps / 2)
        << "a warmer attempt after the second was stepped token by token: " << warmer.times.steps << " of "
        << warmerByStep.times.steps << " steps";
}

// A first step unsure of the language reads the window under one or more languages before its own text, each
// reading rewinding over the draft's pass: the text after them still comes from the draft, with the words, times,
// language and mark of a decoding without it. The bounds make every window unsure; each of the checkpoint's three
// languages allowed in turn puts the likeliest first in one case (a reading under it, and, as that reads unlikely,
// one under the likeliest outside language) and an outside one in the others (readings under the allowed one and
// those ranked above it).
TEST(WhisperModelTest, AWindowReadUnderItsLanguagesFirstStillTakesItsTextFromTheDraft)
{
    test::TempDir dir;
    test::WhisperTestCheckpoint checkpoint;
    checkpoint.seed = 19; // whose text over this tone runs to eight tokens or more under each language
    checkpoint.writeTo(dir.path());
    const WhisperTranscriber transcriber(WhisperModel::load(dir.path(), {.int8Decoder = false, .threads = 2}));
    const QList<float> samples = whisperModelTestTone(14400); // within one window
    WhisperDecodingOptions options = whisperModelTestDraftedOptions();
    options.temperatures = {0.0};
    options.outsideLanguageProbability = 2.0;
    options.unsureAllowedLanguageProbability = 2.0;
    int heardFirst = 0, heardElsewhere = 0; // the allowed language first, or an outside one
    for (const char* allowed : {"en", "de", "fr"}) {
        options.allowedLanguages = {QString::fromLatin1(allowed)};
        options.draft.clear();
        const WhisperTranscript plain = transcriber.transcribe(samples, options);
        ASSERT_GE(plain.times.languageReadings, 1) << allowed;
        (plain.heardLanguage == QString::fromLatin1(allowed) ? heardFirst : heardElsewhere) += 1;
        ASSERT_GE(plain.decodedTokens, 5) << allowed << ": too little text to tell a pass from steps";
        options.draft = plain.draft;
        const WhisperTranscript drafted = transcriber.transcribe(samples, options);
        EXPECT_EQ(drafted.segments, plain.segments) << allowed;
        EXPECT_EQ(drafted.averageLogProbability, plain.averageLogProbability) << allowed;
        EXPECT_EQ(drafted.language, plain.language) << allowed;
        EXPECT_EQ(drafted.languageUnsure, plain.languageUnsure) << allowed;
        EXPECT_EQ(drafted.draft, plain.draft) << allowed;
        // Only the readings' own tokens are stepped (the draft holds the start sequence and the text, all of them
        // stepped without it), and at most one token after the draft's end.
        EXPECT_LE(drafted.times.steps, plain.times.steps - int(plain.draft.size()) + 1)
            << allowed << ": the window's text was stepped token by token after the readings (" << drafted.times.steps
            << " steps with the draft, " << plain.times.steps << " without)";
    }
    EXPECT_EQ(heardFirst, 1);
    EXPECT_EQ(heardElsewhere, 2);
}

TEST(WhisperModelTest, FoldersThatAreNotUsableWhisperCheckpointsFailWithAReason)
{
    const auto replace = [](const QString& name, const QByteArray& bytes) {
        return [=](const QDir& dir) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        };
    };
    const auto configWith = [&](const char* key, const QJsonValue& value) {
        QJsonObject config = QJsonDocument::fromJson(test::WhisperTestCheckpoint().configJson()).object();
        config.insert(QLatin1String(key), value);
        return replace("config.json", QJsonDocument(config).toJson());
    };
    const auto weightsWith
        = [&](const std::function<void(QMap<QString, test::WhisperTestCheckpoint::Tensor>&)>& change) {
              auto tensors = test::WhisperTestCheckpoint().tensors();
              change(tensors);
              return replace("model.safetensors", test::WhisperTestCheckpoint::safeTensors(tensors, "F32", "model."));
          };
    const std::vector<std::pair<const char*, std::function<void(const QDir&)>>> cases{
        {"no config", [](const QDir& dir) { QFile::remove(dir.filePath("config.json")); }},
        {"config not JSON", replace("config.json", "{")},
        {"another architecture", configWith("model_type", "bert")},
        {"heads that do not divide the width", configWith("encoder_attention_heads", 3)},
        {"mel bins Whisper never uses", configWith("num_mel_bins", 81)},
        {"a window beyond 30 s", configWith("max_source_positions", 3000)},
        {"another activation", configWith("activation_function", "relu")},
        {"no tokenizer", [](const QDir& dir) { QFile::remove(dir.filePath("tokenizer.json")); }},
        {"a multilingual model without languages",
            [&](const QDir& dir) {
                QJsonObject generation
                    = QJsonDocument::fromJson(test::WhisperTestCheckpoint().generationConfigJson()).object();
                generation.insert("lang_to_id", QJsonObject());
                replace("generation_config.json", QJsonDocument(generation).toJson())(dir);
            }},
        {"no weights", [](const QDir& dir) { QFile::remove(dir.filePath("model.safetensors")); }},
        {"weights cut short", replace("model.safetensors", QByteArray("\x10\0\0\0\0\0\0\0{}", 10))},
        {"a missing tensor", weightsWith([](auto& t) { t.remove("decoder.layers.1.fc2.bias"); })},
        {"a tensor of another shape", weightsWith([](auto& t) {
             t["encoder.conv1.weight"].shape = {16, 40, 6};
         })},
        {"a vocabulary larger than the embedding", configWith("vocab_size", 400)},
    };
    for (const auto& [name, change] : cases) {
        test::TempDir dir;
        test::WhisperTestCheckpoint().writeTo(dir.path());
        change(QDir(dir.path()));
        try {
            WhisperModel::load(dir.path());
            ADD_FAILURE() << name << ": loaded";
        } catch (const WhisperModelError& error) {
            EXPECT_FALSE(error.errorDescription().isEmpty()) << name;
        }
    }
}

// A checkpoint's ids and bounds index the decoder's logits: one that does not fit the vocabulary is refused at
// load, naming it. Each case changes one JSON file of a generated checkpoint; a checkpoint that loads decodes a
// short window as a dictation would (timed, its language detected, after a prompt), which is where such values
// read or write outside the logits. A file larger than any real one is refused before it is read into memory.
struct WhisperHostileCheckpointCase {
    const char* name;
    const char* file;
    std::function<void(QJsonObject&)> change; // none: the file as written
    QString refusal; // what the error names; empty for a checkpoint that must load and decode
    // Then the file grown to this many bytes, sparse (0: left as it is).
    qint64 grownTo = 0;
    // The tokenizer as vocab.json, merges.txt and added_tokens.json in place of tokenizer.json.
    bool separateTokenizerFiles = false;
};

void PrintTo(const WhisperHostileCheckpointCase& c, std::ostream* out)
{
    *out << c.name;
}

class WhisperHostileCheckpointTest : public testing::TestWithParam<WhisperHostileCheckpointCase> { };

TEST_P(WhisperHostileCheckpointTest, IsRefusedAtLoadOrDecodes)
{
    const WhisperHostileCheckpointCase& param = GetParam();
    test::TempDir dir;
    test::WhisperTestCheckpoint checkpoint;
    checkpoint.tokenizerJson = !param.separateTokenizerFiles;
    checkpoint.writeTo(dir.path());
    {
        QFile file(QDir(dir.path()).filePath(param.file));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        if (param.change) {
            QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
            param.change(json);
            file.resize(0);
            file.write(QJsonDocument(json).toJson());
        }
        if (param.grownTo > 0) {
            ASSERT_TRUE(file.resize(param.grownTo));
        }
    }
    std::shared_ptr<const WhisperModel> model;
    try {
        model = WhisperModel::load(dir.path(), {.threads = 1});
    } catch (const WhisperModelError& error) {
        EXPECT_FALSE(param.refusal.isEmpty()) << "refused: " << error.what();
        EXPECT_TRUE(error.errorDescription().contains(param.refusal)) << error.what();
        return;
    }
    if (!param.refusal.isEmpty())
        ADD_FAILURE() << "loaded";
    QList<float> samples(8000);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / 16000));
    WhisperDecodingOptions options;
    options.timestamps = true;
    options.prompt = QStringLiteral("hello world");
    options.maxTokensPerWindow = 16;
    options.temperatures = {0.0, 1.0};
    try {
        (void)WhisperTranscriber(model).transcribe(samples, options);
    } catch (const WhisperModelError& error) {
        ADD_FAILURE() << "decoding failed: " << error.what();
    }
}

namespace {

using WhisperJsonChange = std::function<void(QJsonObject&)>;

WhisperJsonChange whisperJsonSet(const char* key, const QJsonValue& value)
{
    return [=](QJsonObject& json) { json.insert(QLatin1String(key), value); };
}

// Sets one entry of an object member (a language's id, a task's).
WhisperJsonChange whisperJsonSetIn(const char* member, const char* key, const QJsonValue& value)
{
    return [=](QJsonObject& json) {
        QJsonObject inner = json.value(QLatin1String(member)).toObject();
        inner.insert(QLatin1String(key), value);
        json.insert(QLatin1String(member), inner);
    };
}

WhisperJsonChange whisperJsonAppend(const char* key, const QJsonValue& value)
{
    return [=](QJsonObject& json) {
        QJsonArray list = json.value(QLatin1String(key)).toArray();
        list.append(value);
        json.insert(QLatin1String(key), list);
    };
}

// tokenizer.json: gives a vocabulary piece, or an added token, another id.
WhisperJsonChange whisperTokenizerPieceId(const char* piece, int id)
{
    return [=](QJsonObject& json) {
        QJsonObject model = json.value("model").toObject();
        QJsonObject vocabulary = model.value("vocab").toObject();
        vocabulary.insert(QLatin1String(piece), id);
        model.insert("vocab", vocabulary);
        json.insert("model", model);
    };
}

WhisperJsonChange whisperTokenizerAddedId(const char* content, int id)
{
    return [=](QJsonObject& json) {
        QJsonArray added = json.value("added_tokens").toArray();
        for (qsizetype i = 0; i < added.size(); ++i) {
            QJsonObject token = added.at(i).toObject();
            if (token.value("content").toString() == QLatin1String(content)) {
                token.insert("id", id);
                added.replace(i, token);
            }
        }
        json.insert("added_tokens", added);
    };
}

using HostileC = test::WhisperTestCheckpoint;
const char* const whisperGeneration = "generation_config.json";

} // namespace

INSTANTIATE_TEST_SUITE_P(WhisperCheckpointValues, WhisperHostileCheckpointTest,
    testing::Values(WhisperHostileCheckpointCase{"FirstTimestampBoundFarBelowZero", whisperGeneration,
                        whisperJsonSet("max_initial_timestamp_index", -100000), "max_initial_timestamp_index -100000"},
        WhisperHostileCheckpointCase{"FirstTimestampBoundAtTheLargestInt", whisperGeneration,
            whisperJsonSet("max_initial_timestamp_index", 2147483647), "max_initial_timestamp_index 2147483647"},
        WhisperHostileCheckpointCase{"FirstTimestampBoundPastTheLastTimestamp", whisperGeneration,
            whisperJsonSet("max_initial_timestamp_index", HostileC().timestampCount()),
            "max_initial_timestamp_index 51 lies outside its 51 timestamps"},
        WhisperHostileCheckpointCase{"FirstTimestampBoundNotAnInt", whisperGeneration,
            whisperJsonSet("max_initial_timestamp_index", 1e12), "max_initial_timestamp_index"},
        WhisperHostileCheckpointCase{"FirstTimestampBoundAtTheLastTimestamp", whisperGeneration,
            whisperJsonSet("max_initial_timestamp_index", HostileC().timestampCount() - 1), {}},
        WhisperHostileCheckpointCase{
            "FirstTimestampBoundZero", whisperGeneration, whisperJsonSet("max_initial_timestamp_index", 0), {}},
        WhisperHostileCheckpointCase{"LanguagePastTheVocabulary", whisperGeneration,
            whisperJsonSetIn("lang_to_id", "<|de|>", 100000), "<|de|> has the id 100000"},
        WhisperHostileCheckpointCase{"LanguageNegative", whisperGeneration,
            whisperJsonSetIn("lang_to_id", "<|fr|>", -1), "<|fr|> has the id -1"},
        WhisperHostileCheckpointCase{"LanguageAmongTheTimestamps", whisperGeneration,
            whisperJsonSetIn("lang_to_id", "<|fr|>", HostileC::timestampBegin + 3), "among its timestamps"},
        WhisperHostileCheckpointCase{"LanguageIdNotAWholeNumber", whisperGeneration,
            whisperJsonSetIn("lang_to_id", "<|en|>", 266.5), "lang_to_id"},
        WhisperHostileCheckpointCase{"TranscribePastTheVocabulary", whisperGeneration,
            whisperJsonSetIn("task_to_id", "transcribe", 5000), "<|transcribe|> has the id 5000"},
        WhisperHostileCheckpointCase{"TranslateNegative", whisperGeneration,
            whisperJsonSetIn("task_to_id", "translate", -7), "<|translate|> has the id -7"},
        WhisperHostileCheckpointCase{"StartOfPreviousPastTheVocabulary", whisperGeneration,
            whisperJsonSet("prev_sot_token_id", 4000), "<|startofprev|> has the id 4000"},
        WhisperHostileCheckpointCase{"EndOfTextJustPastTheVocabulary", whisperGeneration,
            whisperJsonSet("eos_token_id", HostileC().vocabularySize()), "<|endoftext|> has the id 326"},
        WhisperHostileCheckpointCase{"NoTimestampsAtTheLargestInt", whisperGeneration,
            whisperJsonSet("no_timestamps_token_id", 2147483647), "<|notimestamps|> has the id 2147483647"},
        WhisperHostileCheckpointCase{"StartOfTranscriptAmongTheTimestamps", whisperGeneration,
            whisperJsonSet("decoder_start_token_id", HostileC::timestampBegin), "among its timestamps"},
        WhisperHostileCheckpointCase{"SuppressedPastTheVocabulary", whisperGeneration,
            whisperJsonAppend("suppress_tokens", 100000), "suppressed tokens include the id 100000"},
        WhisperHostileCheckpointCase{"SuppressedTimestamp", whisperGeneration,
            whisperJsonAppend("suppress_tokens", HostileC::timestampBegin), "suppressed tokens include the id 275"},
        WhisperHostileCheckpointCase{"BeginSuppressedNegative", whisperGeneration,
            whisperJsonAppend("begin_suppress_tokens", -5), "suppressed tokens include the id -5"},
        WhisperHostileCheckpointCase{
            "SuppressedNotAnInt", whisperGeneration, whisperJsonAppend("suppress_tokens", 1e12), "suppress_tokens"},
        WhisperHostileCheckpointCase{"WidthWhoseFourfoldOverflows", "config.json",
            whisperJsonSet("d_model", 1000000000), "does not describe a Whisper model"},
        WhisperHostileCheckpointCase{"PromptPiecePastTheVocabulary", "tokenizer.json",
            whisperTokenizerPieceId("hello", 5000), "tokenizer has ids up to 5000"},
        WhisperHostileCheckpointCase{"NoSpeechTokenPastTheVocabulary", "tokenizer.json",
            whisperTokenizerAddedId("<|nocaptions|>", 900), "tokenizer has ids up to 900"},
        WhisperHostileCheckpointCase{"ConfigLargerThanAnyConfiguration", "config.json", {},
            "The speech model's config.json is larger than 1 MB", maximumModelConfigurationBytes + 1},
        WhisperHostileCheckpointCase{"GenerationConfigLargerThanAnyConfiguration", whisperGeneration, {},
            "The speech model's generation_config.json is larger than 1 MB", maximumModelConfigurationBytes + 1},
        WhisperHostileCheckpointCase{"TokenizerLargerThanAnyTokenizer", "tokenizer.json", {},
            "The speech model's tokenizer.json is larger than 32 MB", maximumModelTokenizerBytes + 1},
        WhisperHostileCheckpointCase{"VocabularyLargerThanAnyTokenizer", "vocab.json", {},
            "The speech model's vocab.json is larger than 32 MB", maximumModelTokenizerBytes + 1, true},
        WhisperHostileCheckpointCase{"MergesLargerThanAnyTokenizer", "merges.txt", {},
            "The speech model's merges.txt is larger than 32 MB", maximumModelTokenizerBytes + 1, true},
        WhisperHostileCheckpointCase{"AddedTokensLargerThanAnyTokenizer", "added_tokens.json", {},
            "The speech model's added_tokens.json is larger than 32 MB", maximumModelTokenizerBytes + 1, true}),
    [](const testing::TestParamInfo<WhisperHostileCheckpointCase>& info) { return std::string(info.param.name); });

TEST(WhisperSpeechModelsTest, AnUnusableFolderIsAnEngineErrorAndSilenceIsNoText)
{
    test::TempDir empty;
    try {
        WhisperSpeechModels::load(empty.path());
        ADD_FAILURE() << "an empty folder loaded";
    } catch (const OnDeviceEngineError& error) {
        EXPECT_TRUE(error.errorDescription().contains(QStringLiteral("config.json")));
    }
    test::TempDir dir;
    test::WhisperTestCheckpoint().writeTo(dir.path());
    const std::shared_ptr<WhisperSpeechModels> models = WhisperSpeechModels::load(dir.path());
    for (const QList<float>& samples : {QList<float>(), QList<float>(48000, 0.0f)}) {
        const OnDeviceRecognition recognition = models->recognize(samples);
        EXPECT_EQ(recognition.text, QString());
        EXPECT_EQ(recognition.confidence, 0.0f);
        EXPECT_DOUBLE_EQ(recognition.duration, samples.size() / 16000.0);
        EXPECT_FALSE(recognition.tokenTimings.has_value());
    }
}
