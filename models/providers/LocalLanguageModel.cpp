#include "LocalLanguageModel.h"

#include <algorithm>

namespace orvix {

qint64 LocalLanguageModelShape::weightBytes() const
{
    const qint64 hidden = hiddenSize;
    const qint64 keyValueWidth = attentionHeads > 0 ? qint64(keyValueHeads) * (hidden / attentionHeads) : 0;
    const qint64 vocabulary = vocabularySize;
    // Per layer: query and output (hidden × hidden), key and value (key-value width × hidden), gate, up and down
    // (intermediate × hidden); the rows of each are its output size.
    const qint64 intermediate = intermediateSize;
    // The runtime keeps the 8-bit matrices whose input it rounds to 8-bit integers too in panels of 16 rows (the
    // last padded) and groups of columns (the last padded), with a half scale per row and group: the key, value and
    // up projections in groups of 16, the attention's output, the query, gate and down projections and the embedding
    // in groups of 64 (the query and down projections and the logits by x in 16-bit levels).
    const auto groups = [](qint64 columns, qint64 group) { return (columns + group - 1) / group; };
    const auto panelBytes = [&](qint64 rows, qint64 columns, qint64 group) {
        return (rows + 15) / 16 * 16 * groups(columns, group) * (group + 2);
    };
    const qint64 layerInt8 = 2 * panelBytes(hidden, hidden, 64) + 2 * panelBytes(keyValueWidth, hidden, 16)
        + panelBytes(intermediate, hidden, 64) + panelBytes(intermediate, hidden, 16)
        + panelBytes(hidden, intermediate, 64);
    // The last two layers as rows with a float scale per row and group of 16 columns.
    const auto fineRowBytes = [&](qint64 rows, qint64 columns) {
        return rows * columns + rows * groups(columns, 16) * qint64(sizeof(float));
    };
    const qint64 layerFine = 2 * fineRowBytes(hidden, hidden) + 2 * fineRowBytes(keyValueWidth, hidden)
        + 2 * fineRowBytes(intermediate, hidden) + fineRowBytes(hidden, intermediate);
    const qint64 heads = tiedEmbeddings ? 1 : 2; // the embedding, and an untied checkpoint's output matrix
    // The one or two matrices the load also keeps in half, where the first token's activations make int8 err, are
    // not known from the shape; in SmolLM2 they add 0.5 to 0.8 %.
    const qint64 fineLayers = std::clamp<qint64>(layers, 0, 2);
    const qint64 int8Layers = std::max<qint64>(layers, 0) - fineLayers;
    const qint64 norms = (2 * qint64(layers) + 1) * hidden;
    return heads * panelBytes(vocabulary, hidden, 64) + int8Layers * layerInt8 + fineLayers * layerFine
        + norms * qint64(sizeof(float));
}

qint64 LocalLanguageModelShape::cacheBytes(int tokens) const
{
    if (attentionHeads <= 0)
        return 0;
    const qint64 keyValueWidth = qint64(keyValueHeads) * (hiddenSize / attentionHeads);
    return 2 * qint64(layers) * qint64(tokens) * keyValueWidth * qint64(sizeof(quint16));
}

LocalLanguageModelId LocalLanguageModelId::defaultFor(qint64 totalMemoryBytes)
{
    if (totalMemoryBytes > 0) {
        const double room = double(totalMemoryBytes) * defaultMemoryShare;
        if (double(LocalLanguageModelId(defaultModel).shape().memoryBytes()) <= room)
            return LocalLanguageModelId(defaultModel);
        for (Value smaller : smallerDefaults) {
            if (double(LocalLanguageModelId(smaller).shape().memoryBytes()) <= room)
                return LocalLanguageModelId(smaller);
        }
    }
    return LocalLanguageModelId(std::end(smallerDefaults)[-1]);
}

} // namespace orvix
