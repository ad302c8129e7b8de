/*
 * Chooses how a dictation is streamed: the mode's effective speech-to-text model is offered to the
 * registered adapters in list order, and the first that supports it makes the session. The speaker
 * label check walks the same list, so both answers rest on the same settings and adapters.
 */
#include "DictationStreaming.h"

#include "AppLogger.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"

namespace orvix {

bool DictationStreamingRouter::anyAdapterSupports(const ModelConfig& config) const
{
    for (const auto& adapter : m_adapters) {
        if (adapter && adapter->supports(config))
            return true;
    }
    return false;
}

std::shared_ptr<DictationStreamingSession> DictationStreamingRouter::makeSession(
    const std::shared_ptr<TranscriptionMode>& mode) const
{
    // A null mode or one with streaming off ends here silently; only a missing adapter is logged.
    if (!mode || !mode->enableStreaming())
        return nullptr;
    const ModelConfig config = mode->effectiveSTTModelConfig(m_settings);
    for (const auto& adapter : m_adapters) {
        // Order matters when two adapters support one model: the earlier one wins. Null entries
        // are skipped.
        if (adapter && adapter->supports(config))
            return adapter->makeSession(config, mode->language(), mode->identifySpeakers());
    }
    Logger(QStringLiteral("DictationStreamingRouter"))
        .info(QStringLiteral("No streaming adapter available for %1/%2").arg(config.providerId, config.modelId));
    return nullptr;
}

bool DictationStreamingRouter::supportsSpeakerLabels(const std::shared_ptr<TranscriptionMode>& mode) const
{
    return mode && mode->enableStreaming() && mode->identifySpeakers()
        && anyAdapterSupports(mode->effectiveSTTModelConfig(m_settings));
}

} // namespace orvix
