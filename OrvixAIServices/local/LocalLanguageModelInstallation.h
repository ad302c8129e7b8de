#pragma once

#include "llama/LlamaOnDeviceLanguageModel.h"

namespace orvix {

class LocalLanguageModelManager;

// The chosen language model as the runtime reads it: its name, and once installed its folder and the bytes its
// int8 weights take (from the catalogue's shape or an imported model's config.json); a download or an import in
// progress reads as downloading, a failed or missing one as not installed. Asked on the manager's thread.
LlamaOnDeviceInstallation chosenLanguageModelInstallation(const LocalLanguageModelManager& models);

} // namespace orvix
