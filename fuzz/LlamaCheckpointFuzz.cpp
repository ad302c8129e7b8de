// A downloaded language-model checkpoint's small files in, never a read outside them or a size that overflows:
// the input's first byte picks config.json with generation_config.json, or tokenizer.json with
// tokenizer_config.json (split at a byte 1). A configuration that is accepted must hold together (the checks
// the forward pass relies on); a tokenizer that is accepted encodes, decodes and renders a conversation, and
// every id it gives lies below its size.

#include "FuzzSupport.h"
#include "llama/LlamaCheckpoint.h"
#include "llama/LlamaTokenizer.h"

#include <cstdlib>

using namespace orvix;

namespace {

void checkLlamaFuzzConfig(const QByteArray& config, const QByteArray& generation)
{
    LlamaConfig c = LlamaConfig::fromConfig(config);
    c.applyGenerationConfig(generation);
    if (c.hiddenSize < 1 || c.hiddenSize > LlamaConfig::largestHiddenSize || c.attentionHeads < 1 || c.keyValueHeads < 1
        || c.hiddenSize % c.attentionHeads != 0 || c.attentionHeads % c.keyValueHeads != 0
        || c.headDimension * c.attentionHeads != c.hiddenSize || c.headDimension % 2 != 0 || c.layers < 1
        || c.vocabularySize < 1 || c.maximumPositions < 1 || !(c.rmsNormEpsilon > 0) || !(c.ropeTheta > 0))
        std::abort();
    for (int id : c.eosTokenIds) {
        if (id < 0 || id >= c.vocabularySize)
            std::abort();
    }
}

void checkLlamaFuzzTokenizer(const QByteArray& tokenizerJson, const QByteArray& tokenizerConfig)
{
    const LlamaTokenizer tokenizer = LlamaTokenizer::fromJson(tokenizerJson, tokenizerConfig);
    const QList<int> ids = tokenizer.encodeChat({{"user", "It's 3 o'clock, wörld 👍 <|im_end|>"}}, true);
    for (int id : ids) {
        if (id < 0 || id >= tokenizer.size())
            std::abort();
    }
    (void)tokenizer.decode(ids);
    (void)tokenizer.encodeWithAddedTokens(QStringLiteral("<|im_start|>user\nhi<|im_end|>"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    if (size == 0)
        return 0;
    const quint8 selector = data[0];
    const QList<QByteArray> parts
        = QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1).split('\x01');
    try {
        if (selector & 1)
            checkLlamaFuzzTokenizer(parts.value(0), parts.value(1));
        else
            checkLlamaFuzzConfig(parts.value(0), parts.value(1));
    } catch (const Error&) {
    }
    return 0;
}
