/*
 * Filters, ranks and picks from lists of models without changing the caller's list. Two small
 * helpers turn an absent rating into 0, and both the pairwise comparisons and the sorts go through
 * them, so they agree on how unrated models rank. The filters share one copying helper, and
 * picking the best model is a chain of two filters and a sort.
 */
#include "providers/AIModelList.h"

#include <algorithm>

namespace orvix {

namespace {

// An unrated model therefore ties with one rated 0. This differs from AIModel::qualityScore, which
// treats a missing rating as 0.5.
double score(const AIModel& model)
{
    return model.intelligenceRating().value_or(0);
}

double speed(const AIModel& model)
{
    return model.speedRating().value_or(0);
}

// Anything other than the llm capability selects speech models.
bool isOfKind(const AIModel& model, AIProvider::Capability capability)
{
    return capability == AIProvider::Capability::llm ? model.isLLM() : model.isTranscription();
}

template <class Predicate>
QList<AIModel> filtered(const QList<AIModel>& models, Predicate keep)
{
    QList<AIModel> result;
    std::copy_if(models.begin(), models.end(), std::back_inserter(result), keep);
    return result;
}

// The list is taken by value, and that copy is what gets sorted. The comparison must be strict,
// returning false for equal elements, or the sort has undefined behaviour.
template <class Less>
QList<AIModel> stableSorted(QList<AIModel> models, Less less)
{
    std::stable_sort(models.begin(), models.end(), less);
    return models;
}

int accessRank(ModelAccessType accessType)
{
    switch (accessType) {
    case ModelAccessType::direct:
        return 0;
    case ModelAccessType::local:
        return 1;
    // Leaves the switch for the final return, which also gives the function a result on every
    // path.
    case ModelAccessType::serverMediated:
        break;
    }
    return 2;
}

} // namespace

// Models of different kinds are never more intelligent than each other, in either direction, and
// neither are two models with equal scores.
bool AIModel::isMoreIntelligent(const AIModel& other) const
{
    return modelType() == other.modelType() && score(*this) > score(other);
}

bool AIModel::isFaster(const AIModel& other) const
{
    return speed(*this) > speed(other);
}

QList<AIModel> filterByCapability(const QList<AIModel>& models, AIProvider::Capability capability)
{
    return filtered(models, [&](const AIModel& m) { return isOfKind(m, capability); });
}

// Payloads are copied out, so the result does not depend on the input list staying alive.
QList<LLMModel> llmModels(const QList<AIModel>& models)
{
    QList<LLMModel> result;
    for (const AIModel& model : models) {
        if (const auto* llm = model.llmPayload())
            result.append(*llm);
    }
    return result;
}

QList<TranscriptionModel> transcriptionModels(const QList<AIModel>& models)
{
    QList<TranscriptionModel> result;
    for (const AIModel& model : models) {
        if (const auto* stt = model.transcriptionPayload())
            result.append(*stt);
    }
    return result;
}

QList<AIModel> filterByProvider(const QList<AIModel>& models, AIProvider provider)
{
    return filtered(models, [&](const AIModel& m) { return m.provider() == provider; });
}

QList<AIModel> filterByAccessType(const QList<AIModel>& models, ModelAccessType accessType)
{
    return filtered(models, [&](const AIModel& m) { return m.accessType() == accessType; });
}

QList<AIModel> visionModels(const QList<AIModel>& models)
{
    return filtered(models, [](const AIModel& m) { return m.supportsVision(); });
}

QList<AIModel> functionModels(const QList<AIModel>& models)
{
    return filtered(models, [](const AIModel& m) { return m.supportsFunctions(); });
}

QList<AIModel> streamingModels(const QList<AIModel>& models)
{
    return filtered(models, [](const AIModel& m) { return m.supportsStreaming(); });
}

QList<AIModel> sortedByIntelligence(const QList<AIModel>& models)
{
    // Ratings of 0.9, none, 0.7 and 0 come out as 0.9, 0.7, none, 0: the last two tie and keep
    // their input order.
    return stableSorted(models, [](const AIModel& a, const AIModel& b) { return score(a) > score(b); });
}

QList<AIModel> sortedBySpeed(const QList<AIModel>& models)
{
    return stableSorted(models, [](const AIModel& a, const AIModel& b) { return speed(a) > speed(b); });
}

QList<AIModel> sortedByAccessType(const QList<AIModel>& models)
{
    // The sort keys are worked out once per model, which spares the comparison from looking up and
    // lower-casing names each time it runs.
    struct Keyed {
        int rank;
        QString providerName;
        QString modelName;
        AIModel model;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(models.size());
    for (const AIModel& model : models)
        keyed.push_back({accessRank(model.accessType()), model.displayProvider().displayName().toLower(),
            model.displayName().toLower(), model});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        // Plain UTF-16 order, not the user's collation.
        if (const int byProvider = QString::compare(a.providerName, b.providerName, Qt::CaseSensitive))
            return byProvider < 0;
        // Models that also agree on this last key compare as equal and stay in input order.
        return QString::compare(a.modelName, b.modelName, Qt::CaseSensitive) < 0;
    });
    QList<AIModel> result;
    result.reserve(models.size());
    // Moving the models out is fine only because the keyed list is not used again after this loop.
    for (Keyed& k : keyed)
        result.append(std::move(k.model));
    return result;
}

std::optional<AIModel> bestModel(const QList<AIModel>& models, AIProvider provider, AIProvider::Capability capability)
{
    // The stable sort is what makes the first of several equal models win. Unrated models still
    // count as candidates, so a list of only unrated matches yields its first one; the result is
    // empty only if nothing matches both filters.
    const QList<AIModel> ranked
        = sortedByIntelligence(filterByCapability(filterByProvider(models, provider), capability));
    if (ranked.isEmpty())
        return std::nullopt;
    return ranked.first();
}

} // namespace orvix
