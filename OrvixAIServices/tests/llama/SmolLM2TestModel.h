#pragma once

// HuggingFaceTB/SmolLM2-135M-Instruct from the test model cache. The reference its publisher's library computed
// for it is read through LlamaFixtures.h.

#include "HubTestModels.h"

namespace orvix::test {

inline QString smolLm2Folder()
{
    static const QString folder = hubTestModelFolder(QStringLiteral("HuggingFaceTB/SmolLM2-135M-Instruct"),
        {"config.json", "generation_config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors"});
    return folder;
}

} // namespace orvix::test
