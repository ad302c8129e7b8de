/*
 * Builds and searches the lists of models to choose from. Merging goes through a map from stable
 * identity to list position and then a sort by name; the chat list filters first and hands the
 * rest to that same merge. The chat preference is resolved separately, from the stored choice,
 * then the built-in candidates found in the list, then the first candidate.
 */
#include "providers/ModelListHelpers.h"

#include "UnicodeText.h"
#include "providers/LLMFeatureSupport.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace orvix {

QList<AIModel> uniqueModelsSortedByName(const QList<AIModel>& models)
{
    // Maps an identity to its position in unique. Positions stay valid because entries are only
    // appended or overwritten until the loop ends.
    QHash<QString, qsizetype> indexByIdentity;
    QList<AIModel> unique;
    unique.reserve(models.size());
    for (const AIModel& model : models) {
        const QString identity = model.stableIdentity();
        const auto found = indexByIdentity.constFind(identity);
        if (found != indexByIdentity.constEnd()) {
            // For A, B and a newer A the list becomes newer A, B: the later model takes over the
            // earlier one's place.
            unique[*found] = model;
            continue;
        }
        indexByIdentity.insert(identity, unique.size());
        unique.append(model);
    }
    QCollator collator{QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sort keys once per model, not once per comparison: the catalogue can hold thousands.
    QList<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(unique.size());
    for (qsizetype i = 0; i < unique.size(); ++i)
        keys.append({collator.sortKey(unique[i].displayName()), i});
    // Compares the keys alone, and std::sort is not stable, so models of equal name may come out
    // in either order. Sorting key and index pairs avoids moving whole models.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    QList<AIModel> sorted;
    sorted.reserve(unique.size());
    for (const auto& [key, index] : keys)
        sorted.append(unique[index]);
    return sorted;
}

// The custom models only serve as a lookup; one that is missing from the candidates is not added
// to the result.
QList<AIModel> chatCapableModels(const QList<AIModel>& candidates, const QList<AIModel>& customModels)
{
    QSet<QString> customIdentities;
    for (const AIModel& model : customModels)
        customIdentities.insert(model.stableIdentity());
    QList<AIModel> kept;
    for (const AIModel& model : candidates) {
        const LLMModel* llm = model.llmPayload();
        if (!llm)
            continue;
        // Any one of the three is enough. featureSupport is optional and must be tested before it
        // is read.
        if (llm->supportsFunctions || (llm->featureSupport && llm->featureSupport->supports(LLMFeatureKey::functions))
            || customIdentities.contains(model.stableIdentity()))
            kept.append(model);
    }
    return uniqueModelsSortedByName(kept);
}

std::optional<LocalTranscriptionModelId> localTranscriptionModelId(const AIModel& model)
{
    // Without this test, a model reached through a service would count as on-device if its id were
    // the same.
    if (model.accessType() != ModelAccessType::local)
        return std::nullopt;
    return LocalTranscriptionModelId::fromRawValue(model.id());
}

// The id is searched as well, so a model can be found by a part of its id that its display name
// leaves out.
bool modelMatchesSearch(const AIModel& model, const QString& search)
{
    const QString needle = unicode::folded(unicode::trimmed(search));
    if (needle.isEmpty())
        return true;
    return unicode::folded(model.displayName()).contains(needle)
        || unicode::folded(model.displayProvider().displayName()).contains(needle)
        || unicode::folded(model.id()).contains(needle);
}

// Must never be empty, because resolve takes first() of it. The reference stays valid, as the list
// is built once on the first call.
const QList<ModelConfig>& AIChatModelPreferenceResolver::chatCandidates()
{
    static const QList<ModelConfig> candidates{
        {QStringLiteral("openai/gpt-5.4"), QStringLiteral("openrouter"), ModelAccessType::serverMediated},
        {QStringLiteral("google/gemini-5.0"), QStringLiteral("google"), ModelAccessType::direct},
        {QStringLiteral("google/gemini-2.5-flash"), QStringLiteral("google"), ModelAccessType::direct},
        {QStringLiteral("openai/gpt-5.4-mini"), QStringLiteral("openrouter"), ModelAccessType::serverMediated},
    };
    return candidates;
}

std::optional<AIModel> AIChatModelPreferenceResolver::firstAvailableCandidate(const QList<AIModel>& availableModels)
{
    // Candidates form the outer loop so that their rank beats the list's order: with
    // "openai/gpt-5.4-mini" listed before "google/gemini-2.5-flash" and no higher candidate
    // present, the Gemini model is returned.
    for (const ModelConfig& candidate : chatCandidates()) {
        for (const AIModel& model : availableModels) {
            if (model.isLLM() && model.id() == candidate.modelId && model.provider().rawValue() == candidate.providerId
                && model.accessType() == candidate.accessType())
                return model;
        }
    }
    return std::nullopt;
}

ModelConfig AIChatModelPreferenceResolver::resolve(
    const std::optional<ModelConfig>& preferred, const QList<AIModel>& availableModels)
{
    if (preferred)
        return *preferred;
    if (const std::optional<AIModel> found = firstAvailableCandidate(availableModels))
        return found->config();
    // May name a model that is not in the list, so a caller looking it up must be ready to find
    // nothing.
    return chatCandidates().first();
}

} // namespace orvix
