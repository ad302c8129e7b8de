#pragma once

#include "providers/AIProvider.h"
#include "providers/LLMFeatureSupport.h"

#include <QString>

namespace orvix {

// What a direct provider's model supports, by provider and model id (compared in lower case). Pure.
LLMFeatureSupport directFeatureSupport(AIProvider::Configurable provider, const QString& modelId);

} // namespace orvix
