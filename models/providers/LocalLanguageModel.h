#pragma once

#include "RawEnum.h"

#include <QString>

namespace orvix {

// The sizes of a Llama-shaped checkpoint that decide what it costs to hold in memory.
struct LocalLanguageModelShape {
    int hiddenSize = 0;
    int intermediateSize = 0;
    int layers = 0;
    int attentionHeads = 0;
    int keyValueHeads = 0;
    int vocabularySize = 0;
    bool tiedEmbeddings = true;

    // The context the memory figures are given for: what a long meeting's summary part or a writing tool's
    // page needs, well under the checkpoints' 8,192 positions.
    static constexpr int memoryContextTokens = 4096;
    // The positions the runtime keeps computed instructions in besides (several modes' and tools' instructions,
    // ready for their next request), which its memory check counts on top of the context.
    static constexpr int keptInstructionTokens = 2048;

    // Bytes of the weights as the runtime keeps them: the matrices in int8 with a scale per row and group of 64
    // columns (16 for the key, value and up projections; those and the attention's output and gate projections in
    // panels of 16 rows with half scales, the others with float ones), the last two layers' with a float scale
    // per row and group of 16 columns, the norms' vectors in float.
    qint64 weightBytes() const;
    // Bytes of the keys and values of `tokens` positions, in IEEE half as the runtime keeps them: two vectors of
    // the key-value heads' width per layer and position.
    qint64 cacheBytes(int tokens = memoryContextTokens) const;
    // What the model takes when loaded, holding `memoryContextTokens` of conversation and `keptInstructionTokens`
    // of kept instructions: what the runtime's memory check asks for.
    qint64 memoryBytes() const { return weightBytes() + cacheBytes(memoryContextTokens + keptInstructionTokens); }
    bool operator==(const LocalLanguageModelShape&) const = default;
};

// The on-device language models: the SmolLM2 instruct checkpoints and SmolLM3 3B of the model hub, and one
// Llama-shaped checkpoint the user imported from a folder. The raw value is what the `localLanguageModelId` setting
// stores.
class LocalLanguageModelId {
public:
    enum Value { smolLM2_135M, smolLM2_360M, smolLM2_1_7B, smolLM3_3B, imported };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView hubRepository; // empty: nothing to download
        QStringView displayName;
        QStringView bestFor; // one short line
        // The bytes of the files a download fetches, as the hub lists them (a sharded checkpoint's index and
        // shards among them); 0 for the imported one.
        qint64 downloadSizeBytes;
        LocalLanguageModelShape shape; // the imported one's is read from its files
    };
    static constexpr Row table[] = {
        {smolLM2_135M, u"smollm2-135m-instruct", u"HuggingFaceTB/SmolLM2-135M-Instruct", u"SmolLM2 135M",
            u"Fastest and smallest; short titles and light clean-up.", 271169865, {576, 1536, 30, 9, 3, 49152, true}},
        {smolLM2_360M, u"smollm2-360m-instruct", u"HuggingFaceTB/SmolLM2-360M-Instruct", u"SmolLM2 360M",
            u"For computers with less memory: quick, plainer rewrites and notes.", 725784210,
            {960, 2560, 32, 15, 5, 49152, true}},
        {smolLM2_1_7B, u"smollm2-1.7b-instruct", u"HuggingFaceTB/SmolLM2-1.7B-Instruct", u"SmolLM2 1.7B",
            u"Best writing and summaries; about four times slower.", 3424887312, {2048, 8192, 24, 32, 32, 49152, true}},
        {smolLM3_3B, u"smollm3-3b", u"HuggingFaceTB/SmolLM3-3B", u"SmolLM3 3B",
            u"The most faithful rewrites, notes and speaker names, in six languages; the slowest.", 6167528782,
            {2048, 11008, 36, 16, 4, 128256, true}},
        {imported, u"imported-llama", u"", u"Imported model", u"A Llama-shaped checkpoint imported from a folder.", 0,
            {}},
    };
    ORVIX_RAW_ENUM(LocalLanguageModelId)

    // What a user who chose nothing gets, and the model the first run offers, on a computer with the memory for
    // it: measured on every step (the modes' rewrites, titles, speaker names, notes, writing tools) it keeps what
    // was said where the smaller ones lose it, at three to five times their time a token.
    static constexpr Value defaultModel = smolLM3_3B;
    // What stands in for the default, in order, on a computer whose memory is short for it.
    static constexpr Value smallerDefaults[] = {smolLM2_360M, smolLM2_135M};
    // The most of the computer's memory a default may take when loaded (LocalLanguageModelShape::memoryBytes):
    // the rest is the desktop's, the browser's and the speech model's.
    static constexpr double defaultMemoryShare = 0.4;
    // The default for a computer with `totalMemoryBytes` of memory: the first of the default and its stand-ins
    // that takes at most defaultMemoryShare of it; the smallest when none does or the memory is unknown (negative).
    static LocalLanguageModelId defaultFor(qint64 totalMemoryBytes);

    QString hubRepository() const { return row().hubRepository.toString(); }
    bool isDownloadable() const { return !row().hubRepository.isEmpty(); }
    QString displayName() const { return row().displayName.toString(); }
    QString bestFor() const { return row().bestFor.toString(); }
    qint64 downloadSizeBytes() const { return row().downloadSizeBytes; }
    const LocalLanguageModelShape& shape() const { return row().shape; }
    // The folder under the models folder that holds the files: the repository's last component.
    QString folderName() const
    {
        return isDownloadable() ? row().hubRepository.toString().section(u'/', -1) : QStringLiteral("Imported-Llama");
    }
};

} // namespace orvix
