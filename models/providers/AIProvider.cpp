#include "providers/AIProvider.h"

namespace orvix {

QList<AIProvider::Capability> AIProvider::Capabilities::list() const
{
    QList<Capability> result;
    if (llm)
        result.append(Capability::llm);
    if (transcription)
        result.append(Capability::transcription);
    return result;
}

bool AIProvider::requiresAPIKey() const
{
    const auto configurable = this->configurable();
    if (!configurable)
        return false;
    return *configurable != Configurable::openaiCompatible;
}

QList<AIProvider> AIProvider::providers(Capability supporting)
{
    QList<AIProvider> result;
    for (const AIProvider& provider : allCases()) {
        if (provider.supports(supporting))
            result.append(provider);
    }
    return result;
}

} // namespace orvix
