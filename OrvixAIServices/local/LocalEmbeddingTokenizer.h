#pragma once

#include "Error.h"
#include "common/BackgroundWork.h"
#include "providers/LocalEmbeddingModelRegistry.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orvix {

enum class LocalEmbeddingTextPurpose { query, document };

struct LocalEmbeddingTokenizedInput {
    QString originalText;
    QString preparedText; // with the query instruction in front, for a query
    QList<qint64> tokenIds; // at most the model's longest sequence
    QList<qint64> attentionMask; // a 1 per token
    bool wasTruncated = false;
    bool operator==(const LocalEmbeddingTokenizedInput&) const = default;
};

// A model's tokenizer: text to token ids, and the ids of named tokens.
class LocalEmbeddingTokenizingModel {
public:
    virtual ~LocalEmbeddingTokenizingModel() = default;
    virtual QList<qint64> encode(const QString& text, bool addSpecialTokens) const = 0;
    virtual std::optional<qint64> tokenId(const QString& token) const = 0;
    virtual std::optional<qint64> endOfSequenceId() const = 0;
    // How many special tokens close a text encoded with them: a text cut to the model's length keeps them.
    virtual qsizetype closingSpecialTokenCount() const { return 0; }
};

// BERT's WordPiece as a model folder's "tokenizer.json" describes it: the BERT normaliser (clean-up,
// Chinese characters spaced, accents stripped and lower case as configured), splitting at white space and
// punctuation, greedy longest-match pieces continued with "##", "[UNK]" for a word without pieces or longer
// than 100 characters, and the [CLS] … [SEP] frame when special tokens are asked for.
class WordPieceTokenizer : public LocalEmbeddingTokenizingModel {
public:
    // Throws LocalEmbeddingTokenizerError for a missing or malformed file.
    static std::shared_ptr<WordPieceTokenizer> load(const QString& modelFolder);
    static std::shared_ptr<WordPieceTokenizer> fromJson(const QByteArray& tokenizerJson);

    QList<qint64> encode(const QString& text, bool addSpecialTokens) const override;
    std::optional<qint64> tokenId(const QString& token) const override;
    std::optional<qint64> endOfSequenceId() const override;
    qsizetype closingSpecialTokenCount() const override { return m_suffixIds.size(); }

    // The words the normaliser and splitter make of a text, before pieces.
    QStringList preTokenize(const QString& text) const;

private:
    QString normalize(const QString& text) const;

    QHash<QString, qint64> m_vocabulary;
    QString m_unknownToken = QStringLiteral("[UNK]");
    QString m_continuingPrefix = QStringLiteral("##");
    int m_maxInputCharactersPerWord = 100;
    bool m_cleanText = true;
    bool m_handleChineseCharacters = true;
    bool m_stripAccents = true;
    bool m_lowercase = true;
    QList<qint64> m_prefixIds;
    QList<qint64> m_suffixIds;
};

class LocalEmbeddingTokenizerError : public Error {
public:
    enum class Kind { missingDescriptor, modelNotInstalled, invalidMaxSequenceLength, unreadableTokenizer };
    LocalEmbeddingTokenizerError(Kind kind, QString modelId, qint64 length = 0)
        : kind(kind)
        , modelId(std::move(modelId))
        , length(length)
    {
    }
    Kind kind;
    QString modelId; // the model's raw value; for unreadableTokenizer, the reason
    qint64 length;
    QString errorDescription() const override;
};

class LocalEmbeddingTokenizerLoading {
public:
    virtual ~LocalEmbeddingTokenizerLoading() = default;
    virtual QCoro::Task<std::shared_ptr<LocalEmbeddingTokenizingModel>> loadTokenizer(QString modelFolder) = 0;
};

// Reads "tokenizer.json" off the calling thread.
class WordPieceTokenizerLoader : public LocalEmbeddingTokenizerLoading {
public:
    QCoro::Task<std::shared_ptr<LocalEmbeddingTokenizingModel>> loadTokenizer(QString modelFolder) override;
};

// Turns texts into the inputs the encoder runs: the query instruction in front of queries, ids cut to the
// model's longest sequence, and the mask. Keeps each model's tokenizer once loaded.
class LocalEmbeddingTokenizerService {
public:
    LocalEmbeddingTokenizerService(
        LocalEmbeddingModelRegistry registry, std::shared_ptr<LocalEmbeddingTokenizerLoading> loader);

    QCoro::Task<QList<LocalEmbeddingTokenizedInput>> prepareInputs(
        QList<QString> texts, LocalEmbeddingTextPurpose purpose, LocalEmbeddingModelId modelId, bool addSpecialTokens);
    QCoro::Task<QList<LocalEmbeddingTokenizedInput>> prepareQueryInputs(
        QList<QString> texts, LocalEmbeddingModelId modelId, bool addSpecialTokens)
    {
        return prepareInputs(std::move(texts), LocalEmbeddingTextPurpose::query, modelId, addSpecialTokens);
    }
    QCoro::Task<QList<LocalEmbeddingTokenizedInput>> prepareDocumentInputs(
        QList<QString> texts, LocalEmbeddingModelId modelId, bool addSpecialTokens)
    {
        return prepareInputs(std::move(texts), LocalEmbeddingTextPurpose::document, modelId, addSpecialTokens);
    }
    void clearCache() { m_tokenizerCache.clear(); }
    // The loaded tokenizer of a model, if any (the encoder reads its padding id).
    std::shared_ptr<LocalEmbeddingTokenizingModel> cachedTokenizer(LocalEmbeddingModelId modelId) const
    {
        return m_tokenizerCache.value(modelId);
    }

private:
    LocalEmbeddingModelRegistry m_registry;
    std::shared_ptr<LocalEmbeddingTokenizerLoading> m_loader;
    QHash<LocalEmbeddingModelId, std::shared_ptr<LocalEmbeddingTokenizingModel>> m_tokenizerCache;
    // A tokenizer's load may finish after the service is gone (the application quitting or starting again).
    LifetimeToken m_lifetime = makeLifetimeToken();
};

} // namespace orvix
