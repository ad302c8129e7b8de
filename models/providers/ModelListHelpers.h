#pragma once

#include "providers/AIModel.h"
#include "providers/LocalTranscriptionModelId.h"
#include "providers/ModelConfig.h"

#include <QList>
#include <QString>

#include <optional>

// The lists the model pickers show, built from models gathered from several sources (the catalogue, the lists
// loaded from the user's providers, the user's custom models). Pure: no state, no service, inputs untouched.

namespace orvix {

// Each model once by its stable identity, the last occurrence winning, in name order: case-insensitive, runs
// of digits by their value ("Model 2" before "Model 10"), by the current locale. Equal names keep no order.
QList<AIModel> uniqueModelsSortedByName(const QList<AIModel>& models);

// The models offered for the assistant chat: the language models that declare function calling (by their
// flag or their feature support) and those that are one of the user's custom models, whatever they declare.
QList<AIModel> chatCapableModels(const QList<AIModel>& candidates, const QList<AIModel>& customModels);

// The on-device speech model a model stands for: a local model whose id is exactly one of theirs.
std::optional<LocalTranscriptionModelId> localTranscriptionModelId(const AIModel& model);

// Whether a model's name or provider contains the search text, ignoring case and diacritics; an empty or blank
// search matches every model.
bool modelMatchesSearch(const AIModel& model, const QString& search);

// The assistant chat's model: the user's choice when there is one, else the first built-in candidate that is
// available, else the first candidate. The candidates' order decides, not the list's.
struct AIChatModelPreferenceResolver {
    // The built-in preference list, in order.
    static const QList<ModelConfig>& chatCandidates();
    // The first model of the list that matches a candidate, candidates tried in their order; speech models never.
    static std::optional<AIModel> firstAvailableCandidate(const QList<AIModel>& availableModels);
    // The stored choice unchanged, also when it is no longer offered; else the candidate found, with the model's
    // own configuration; else the first candidate's.
    static ModelConfig resolve(const std::optional<ModelConfig>& preferred, const QList<AIModel>& availableModels);
};

} // namespace orvix
