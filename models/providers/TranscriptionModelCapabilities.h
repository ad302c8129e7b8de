#pragma once

#include "Coding.h"
#include "RecordHash.h"
#include "providers/AIProvider.h"

#include <QSet>

#include <optional>

// What a speech model can do, known only by its id and optionally its
// provider: streaming, speaker labels, presentation text and the languages a
// provider offers. Answers come from a small table of known models, two id
// sets, two prefix lists and, last, rules by provider over the id's text.
// Every question has an answer.

namespace orvix::TranscriptionModelCapabilities {

struct PresentationMetadata {
    std::optional<QString> description;
    std::optional<double> accuracyRating;
    std::optional<double> speedRating;

    bool operator==(const PresentationMetadata&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("description", &PresentationMetadata::description),
            field("accuracyRating", &PresentationMetadata::accuracyRating),
            field("speedRating", &PresentationMetadata::speedRating)};
    }
    friend size_t qHash(const PresentationMetadata& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

// How a table row matches a normalised model id.
struct MatchRule {
    enum class Kind { exact, prefix };
    Kind kind;
    QString text;

    static MatchRule exact(QString text) { return {Kind::exact, std::move(text)}; }
    static MatchRule prefix(QString text) { return {Kind::prefix, std::move(text)}; }
    bool matches(const QString& normalizedId) const
    {
        return kind == Kind::exact ? normalizedId == text : normalizedId.startsWith(text);
    }
    bool operator==(const MatchRule&) const = default;
};

struct KnownModelSpec {
    AIProvider::Configurable provider;
    MatchRule matchRule;
    bool supportsStreaming;
    bool supportsDiarization;
    std::optional<PresentationMetadata> metadata;
    bool operator==(const KnownModelSpec&) const = default;
};

// The known models, first match wins.
const QList<KnownModelSpec>& knownModelSpecs();
const QSet<QString>& modelsWithStreaming();
const QSet<QString>& modelsWithDiarization();
const QStringList& modelPrefixesWithStreaming();
const QStringList& modelPrefixesWithDiarization();

bool supportsStreaming(const QString& modelId, std::optional<AIProvider::Configurable> provider);
bool supportsDiarization(const QString& modelId, std::optional<AIProvider::Configurable> provider);
std::optional<PresentationMetadata> presentationMetadata(
    const QString& modelId, std::optional<AIProvider::Configurable> provider);
// The provider's language codes; the model id does not matter.
QList<QString> supportedLanguages(const QString& modelId, std::optional<AIProvider::Configurable> provider);

// The same with a provider of the full catalogue; one without a configurable
// counterpart counts as none.
bool supportsStreaming(const QString& modelId, std::optional<AIProvider> provider);
bool supportsDiarization(const QString& modelId, std::optional<AIProvider> provider);
QList<QString> supportedLanguages(const QString& modelId, std::optional<AIProvider> provider);

std::optional<KnownModelSpec> knownModelSpec(const QString& modelId, std::optional<AIProvider::Configurable> provider);
// Trimmed, lower-cased, and cut to what follows the last "/".
QString normalizedModelId(const QString& modelId);
bool isGPT4oTranscribeModel(const QString& modelId);

} // namespace orvix::TranscriptionModelCapabilities
