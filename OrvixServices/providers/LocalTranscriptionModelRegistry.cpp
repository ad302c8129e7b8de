/*
 * Builds the lists of on-device speech models from the model ids and a few yes-or-no functions
 * supplied at construction. descriptors() lists each id once the hardware function agrees;
 * models() starts from that list, drops the ids that m_canRun refuses and turns the rest into
 * catalogue entries. The functions are asked again on each call, so the lists follow a change in
 * their answers.
 */
#include "providers/LocalTranscriptionModelRegistry.h"

#include "providers/LocalModelPaths.h"

namespace orvix {

LocalTranscriptionModelDescriptor::LocalTranscriptionModelDescriptor(LocalTranscriptionModelId id)
    : id(id)
    , displayName(id.displayName())
    , description(id.modelDescription())
    , supportedLanguages(id.supportedLanguages())
{
}

LocalTranscriptionModelRegistry::Hardware LocalTranscriptionModelRegistry::Hardware::current()
{
    // Stores the functions themselves, not their results, so nothing is queried until a list is
    // requested.
    return {.supportsOnDeviceModels = &PlatformHardware::isAppleSiliconMac,
        .supportsDiarization = &PlatformHardware::supportsOnDeviceDiarization};
}

// The functions are later called without a check, and calling an empty std::function throws, so a
// caller has to supply all three.
LocalTranscriptionModelRegistry::LocalTranscriptionModelRegistry(CanRun canRun, Hardware hardware)
    : m_canRun(std::move(canRun))
    , m_hardware(std::move(hardware))
{
}

QList<LocalTranscriptionModelDescriptor> LocalTranscriptionModelRegistry::descriptors() const
{
    QList<LocalTranscriptionModelDescriptor> descriptors;
    if (!m_hardware.supportsOnDeviceModels())
        return descriptors;
    for (const LocalTranscriptionModelId id : LocalTranscriptionModelId::allCases())
        descriptors.append(LocalTranscriptionModelDescriptor(id));
    return descriptors;
}

QList<AIModel> LocalTranscriptionModelRegistry::models() const
{
    QList<AIModel> models;
    const QList<LocalTranscriptionModelDescriptor> offered = descriptors();
    // On an unsupported processor neither the diarization function nor m_canRun is called.
    if (offered.isEmpty())
        return models;
    // Speaker labels need the on-device diarizer, which this computer may lack even where recognition runs.
    const bool diarization = m_hardware.supportsDiarization();
    for (const LocalTranscriptionModelDescriptor& descriptor : offered) {
        // A refused model is missing here only; descriptors() still lists it.
        if (!m_canRun(descriptor.id))
            continue;
        // Designated initializers have to follow the order in which the fields are declared, so
        // moving a line here can stop the code compiling. The raw id is what identifies the entry.
        models.append(TranscriptionModel{
            .id = descriptor.id.rawValue(),
            .displayName = descriptor.displayName,
            .provider = LocalTranscriptionModelId::provider(),
            .accessType = ModelAccessType::local,
            .customModelId = std::nullopt,
            .supportsStreaming = true,
            .supportsDiarization = diarization,
            .supportedLanguages = descriptor.supportedLanguages,
            .accuracyRating = descriptor.id.accuracyRating(),
            .description = descriptor.description,
            .speedRating = descriptor.id.speedRating(),
        });
    }
    return models;
}

} // namespace orvix
