#pragma once

#include "FakePlatform.h"
#include "providers/OnDeviceLanguageModelSupport.h"

#include <QString>

namespace orvix::test {

// The on-device language model ready on the computer while the scope lasts: the fake platform's model answers
// as available (the router lets it stand in for the backend's), and the status source the pickers and the
// failure texts read names it.
class ReadyOnDeviceLanguageModel {
public:
    explicit ReadyOnDeviceLanguageModel(FakePlatform& fakes, const QString& name = QStringLiteral("SmolLM2 360M"))
    {
        fakes.languageModel.statuses.insert(
            OnDeviceLanguageModelUseCase::general, OnDeviceLanguageModelAvailability::available());
        OnDeviceLanguageModelSupport::installStatusSource([name](OnDeviceLanguageModelUseCase) {
            return OnDeviceLanguageModelSupport::Status{OnDeviceLanguageModelAvailability::available(), name};
        });
    }
    ~ReadyOnDeviceLanguageModel() { OnDeviceLanguageModelSupport::installStatusSource(nullptr); }
    ReadyOnDeviceLanguageModel(const ReadyOnDeviceLanguageModel&) = delete;
    ReadyOnDeviceLanguageModel& operator=(const ReadyOnDeviceLanguageModel&) = delete;
};

} // namespace orvix::test
