#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QList>

#include <optional>
#include <span>

// The on-device text-embedding models: where each is published, the files
// that make it up, its vector size and input limit, and the instruction put
// in front of search queries (and only queries) before they are embedded.

namespace orvix {

// How token vectors are reduced to one text vector.
class LocalEmbeddingPoolingStrategy {
public:
    enum Value { modelDefined, cls, mean };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{modelDefined, u"modelDefined"}, {cls, u"cls"}, {mean, u"mean"}};
    ORVIX_RAW_ENUM(LocalEmbeddingPoolingStrategy)
};

class LocalEmbeddingRuntimeFormat {
public:
    enum Value { mlx };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{mlx, u"mlx"}};
    ORVIX_RAW_ENUM(LocalEmbeddingRuntimeFormat)
};

// One file of a model, relative to the model's folder (which mirrors the repository).
struct LocalEmbeddingArtifact {
    QString relativePath;
    bool required = false;

    bool operator==(const LocalEmbeddingArtifact&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("relativePath", &LocalEmbeddingArtifact::relativePath),
            field("required", &LocalEmbeddingArtifact::required)};
    }
    friend size_t qHash(const LocalEmbeddingArtifact& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

// The raw value is the model's repository id on the model hub.
class LocalEmbeddingModelId {
    // The layout of a sentence-transformers repository: the encoder, its tokenizer and the pooling step.
    static constexpr QStringView kSentenceTransformerFiles[] = {
        u"config.json",
        u"config_sentence_transformers.json",
        u"tokenizer.json",
        u"tokenizer_config.json",
        u"special_tokens_map.json",
        u"vocab.txt",
        u"modules.json",
        u"sentence_bert_config.json",
        u"1_Pooling/config.json",
        u"model.safetensors",
    };
    static constexpr QStringView kEnglish[] = {u"en"};

public:
    enum Value { bgeSmallEnV15, multiQaMiniLmL6CosV1 };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
        QStringView modelDescription;
        std::span<const QStringView> supportedLanguages;
        int embeddingDimension;
        int maxSequenceLength;
        QStringView retrievalQueryInstruction; // empty: none
        QStringView licenseIdentifier;
        std::span<const QStringView> requiredArtifacts;
        QStringView runtimeModelRelativePath;
        qint64 estimatedDownloadSizeBytes;
        // The cosine similarity from which a passage counts as near a question: a meaning search lists nothing
        // farther. MiniLM's lies between what it gives questions and the transcripts that answer them (0.23 to
        // 0.60, nine of ten from 0.32 up) and transcripts on other subjects (-0.25 to 0.32, 88 of 90 below
        // 0.30). BGE's was not measured, so it keeps every match (-1).
        double nearMatchSimilarity;
    };
    static constexpr Row table[] = {
        {bgeSmallEnV15, u"BAAI/bge-small-en-v1.5", u"BGE Small English v1.5",
            u"Compact English embedding model for on-device semantic retrieval with MLX.", kEnglish, 384, 512,
            u"Represent this sentence for searching relevant passages: ", u"mit", kSentenceTransformerFiles,
            u"model.safetensors", 134000000, -1.0},
        {multiQaMiniLmL6CosV1, u"sentence-transformers/multi-qa-MiniLM-L6-cos-v1", u"MiniLM L6 Questions and Answers",
            u"Compact English embedding model trained to find the passage that answers a question, run on this "
            u"computer.",
            kEnglish, 384, 512, u"", u"apache-2.0", kSentenceTransformerFiles, u"model.safetensors", 91567946, 0.30},
    };
    ORVIX_RAW_ENUM(LocalEmbeddingModelId)

    QString displayName() const { return row().displayName.toString(); }
    QString modelDescription() const { return row().modelDescription.toString(); }
    QString repositoryID() const { return rawValue(); }
    QList<QString> supportedLanguages() const;
    int embeddingDimension() const { return row().embeddingDimension; }
    int maxSequenceLength() const { return row().maxSequenceLength; }
    std::optional<QString> retrievalQueryInstruction() const;
    QString licenseIdentifier() const { return row().licenseIdentifier.toString(); }
    QList<LocalEmbeddingArtifact> artifacts() const;
    QString runtimeModelRelativePath() const { return row().runtimeModelRelativePath.toString(); }
    qint64 estimatedDownloadSizeBytes() const { return row().estimatedDownloadSizeBytes; }
    double nearMatchSimilarity() const { return row().nearMatchSimilarity; }
};

} // namespace orvix
