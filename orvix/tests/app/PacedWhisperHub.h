#pragma once

// A model hub on loopback serving one stand-in Whisper checkpoint whose weights go out as the test releases them,
// and the application's own on-device engines and model manager fetching from it into a folder of the test's: what
// the screens that download a model (the first run's offer, the Advanced page's rows) are driven against.
#include "LoopbackHttpServer.h"
#include "LoopbackWhisperHub.h"
#include "TestSupport.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "whisper/WhisperSpeechModels.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace orvix::test {

struct PacedWhisperHub {
    // `onlyTheFirstFetch`: the weights are paced the first time they are asked for, and sent at once after that.
    PacedWhisperHub(LocalTranscriptionModelId model, QByteArray config, bool onlyTheFirstFetch)
        : hub(model.hubRepository(), whisperTestCheckpoint(std::move(config), 1024 * 1024))
        , weights(hub.files.value("model.safetensors"))
    {
        hub.override = [this, onlyTheFirstFetch](const LoopbackHttpServer::Request&,
                           const QString& path) -> std::optional<LoopbackHttpServer::Response> {
            if (!path.endsWith("model.safetensors") || (onlyTheFirstFetch && pacedOnce))
                return std::nullopt;
            pacedOnce = true;
            LoopbackHttpServer::Response response{200, {}, {{"ETag", whisperTestEtag(weights)}}};
            response.pacedBody = paced;
            return response;
        };
    }

    TempDir models;
    LoopbackWhisperHub hub;
    const QByteArray weights;
    // What the test releases of the weights.
    const std::shared_ptr<LoopbackHttpServer::PacedBody> paced = std::make_shared<LoopbackHttpServer::PacedBody>();
    bool pacedOnce = false;
    PocketSphinxToolkit engines{PocketSphinxToolkit::defaultPackageModelDirectory(),
        OnDeviceWhisperModels{
            .source = {.hubBase = hub.url(), .requireHttps = false}, .load = whisperToolkitEngine().load}};
    LocalSpeechModelManager manager{engines, [dir = models.path()] { return dir; }, LocalSpeechModelManager::WarmUp(),
        OnDeviceHardware{true, false}};
};

} // namespace orvix::test
