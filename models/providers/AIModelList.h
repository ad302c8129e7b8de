#pragma once

#include "providers/AIModel.h"

// Queries and orderings over plain lists of models, for the model pickers.
// Filters keep the input order; sorts are stable. Absent ratings count as 0.

namespace orvix {

QList<AIModel> filterByCapability(const QList<AIModel>& models, AIProvider::Capability capability);
QList<LLMModel> llmModels(const QList<AIModel>& models);
QList<TranscriptionModel> transcriptionModels(const QList<AIModel>& models);
// By the model's own provider, not the provider shown.
QList<AIModel> filterByProvider(const QList<AIModel>& models, AIProvider provider);
QList<AIModel> filterByAccessType(const QList<AIModel>& models, ModelAccessType accessType);
QList<AIModel> visionModels(const QList<AIModel>& models);
QList<AIModel> functionModels(const QList<AIModel>& models);
QList<AIModel> streamingModels(const QList<AIModel>& models);

// Highest score (intelligence or accuracy) first; both kinds ranked together.
QList<AIModel> sortedByIntelligence(const QList<AIModel>& models);
QList<AIModel> sortedBySpeed(const QList<AIModel>& models);
// Direct models first, then local, then those of the maker's service; then by
// the shown provider's name and the model's name, lower-cased, in plain text order.
QList<AIModel> sortedByAccessType(const QList<AIModel>& models);
// The provider's highest-scored model of that kind; the first in the list among equals.
std::optional<AIModel> bestModel(const QList<AIModel>& models, AIProvider provider, AIProvider::Capability capability);

} // namespace orvix
