#include "TranscriptionMode.h"

namespace orvix {

ModelConfig TranscriptionMode::effectiveSTTModelConfig() const
{
    if (auto own = sttModelConfig())
        return *own;
    return ModelConfig::defaultSTTModel();
}

} // namespace orvix
