/*
 * Supplies the mode record's out-of-line parts: its model fallback and its store definition.
 */
#include "TranscriptionMode.h"

namespace orvix {

ModelConfig TranscriptionMode::effectiveSTTModelConfig() const
{
    if (auto own = sttModelConfig())
        return *own;
    return ModelConfig::defaultSTTModel();
}

ORVIX_DEFINE_MODEL(TranscriptionMode)

} // namespace orvix
