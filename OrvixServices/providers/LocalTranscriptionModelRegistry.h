#pragma once

#include "providers/AIModel.h"
#include "providers/LocalTranscriptionModelId.h"

#include <QList>
#include <QString>

#include <functional>

namespace orvix {

// What the settings screens show of one on-device speech model.
struct LocalTranscriptionModelDescriptor {
    LocalTranscriptionModelId id;
    QString displayName;
    QString description;
    QList<QString> supportedLanguages;

    explicit LocalTranscriptionModelDescriptor(LocalTranscriptionModelId id);

    bool operator==(const LocalTranscriptionModelDescriptor&) const = default;
    friend size_t qHash(const LocalTranscriptionModelDescriptor& descriptor, size_t seed = 0)
    {
        return qHashMulti(seed, descriptor.id.rawValue(), descriptor.displayName, descriptor.description,
            descriptor.supportedLanguages);
    }
};

// The on-device speech models the application can offer: descriptors for the settings screens and catalogue
// entries for the model pickers. Nothing is offered on a processor the on-device engines are not built for,
// and a picker entry needs an engine on this computer (the English model here; the multilingual one stays a
// descriptor, and the download manager says why it cannot run). Both lists are made afresh on every read.
class LocalTranscriptionModelRegistry {
public:
    struct Hardware {
        std::function<bool()> supportsOnDeviceModels;
        std::function<bool()> supportsDiarization;
        // This computer's answers.
        static Hardware current();
    };
    using CanRun = std::function<bool(LocalTranscriptionModelId)>;

    explicit LocalTranscriptionModelRegistry(CanRun canRun, Hardware hardware = Hardware::current());

    // One per model, multilingual first; none on an unsupported processor.
    QList<LocalTranscriptionModelDescriptor> descriptors() const;
    // A local speech entry (the on-device speech provider) per descriptor whose model can run here, in the same order.
    QList<AIModel> models() const;

private:
    CanRun m_canRun;
    Hardware m_hardware;
};

} // namespace orvix
