#include "local/LocalLanguageModelInstallation.h"

#include "local/LocalLanguageModelManager.h"

namespace orvix {

LlamaOnDeviceInstallation chosenLanguageModelInstallation(const LocalLanguageModelManager& models)
{
    using State = LlamaOnDeviceInstallation::State;
    const LocalLanguageModelId chosen = models.chosenModel();
    const LocalModelInstallState install = models.state(chosen);
    LlamaOnDeviceInstallation installation;
    installation.displayName = models.displayName(chosen);
    switch (install.kind) {
    case LocalModelInstallState::Kind::installed:
        installation.state = State::installed;
        installation.folder = models.modelFilesDirectory(chosen);
        if (const std::optional<LocalLanguageModelShape> shape = models.shape(chosen))
            installation.weightBytes = shape->weightBytes();
        break;
    case LocalModelInstallState::Kind::downloading:
    case LocalModelInstallState::Kind::importing:
        installation.state = State::downloading;
        break;
    case LocalModelInstallState::Kind::failed:
    case LocalModelInstallState::Kind::notInstalled:
        break;
    }
    return installation;
}

} // namespace orvix
