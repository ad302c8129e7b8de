#pragma once

#include "FakePlatform.h"
#include "PulseAudioCaptureUnit.h"
#include "PulseAudioDeviceMonitor.h"
#include "PulseAudioInputDeviceSource.h"
#include "PulseAudioTestServer.h"
#include "TestSupport.h"
#include "capture/AudioRecordingService.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "schema/AppSchema6.h"
#include "shell/OrvixApp.h"
#include "shell/Platform.h"
#include "store/ModelContext.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace orvix::test {

// The whole application over a private PulseAudio server, whose virtual microphone the recorder captures, with
// a real store file and the on-device engines; the rest of the platform is fakes unless a test swaps it.
struct PulseDictationFixture {
    explicit PulseDictationFixture(OnDeviceHardware hardware) : hardware(hardware) { }
    ~PulseDictationFixture()
    {
        app.reset();
        qputenv("XDG_DATA_HOME", previousData);
    }
    PulseDictationFixture(const PulseDictationFixture&) = delete;
    PulseDictationFixture& operator=(const PulseDictationFixture&) = delete;

    OnDeviceHardware hardware;
    TempDir dir;
    QByteArray previousData = qgetenv("XDG_DATA_HOME");
    bool dataHomeSet = [this] {
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        return true;
    }();
    PulseAudioTestServer pulse{QStringLiteral("virtmic")};
    FakePlatform fakes;
    store::ModelContainer storeFile{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    PulseAudioCaptureUnit captureUnit{pulse.address(), int(hangGuard.count())};
    PulseAudioDeviceMonitor deviceMonitor{pulse.address()};
    PocketSphinxToolkit speechEngines;
    LocalSpeechModelManager localModels{speechEngines, [models = dir.filePath("models")] { return models; },
        [](LocalTranscriptionModelId) -> QCoro::Task<void> { co_return; }, hardware};
    std::unique_ptr<OrvixApp> app;

    // The fakes' platform with the microphone allowed, the store file, the sound server and the engines.
    Platform platform()
    {
        fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
        Platform result = fakes.platform();
        result.modelContainer = storeFile;
        result.captureUnit = captureUnit;
        result.deviceMonitor = deviceMonitor;
        result.inputDevices = std::make_shared<PulseAudioInputDeviceSource>(pulse.address());
        result.speechEngines = speechEngines;
        result.localModels = localModels;
        return result;
    }

    // Plays the noise primer into the microphone until the recorder's meter has heard it, so that no word is
    // lost to a capture that starts late.
    bool primeMicrophone(const QString& primer)
    {
        return waitUntilMeterHears([&] { pulse.play(primer, QStringLiteral("micfeed")); });
    }
    // Waits until the recorder's meter has heard the microphone, calling `meanwhile` at each look until then.
    bool waitUntilMeterHears(const std::function<void()>& meanwhile = {})
    {
        bool heard = false;
        // Disconnected before `heard` goes out of scope: the meter goes on reporting.
        const QMetaObject::Connection listening = QObject::connect(
            &app->recorder(), &AudioRecordingService::frequencySpectrumChanged, &app->recorder(), [this, &heard] {
                for (float band : app->recorder().frequencySpectrum())
                    heard = heard || band > 0;
            });
        const bool primed = waitUntil([&] {
            if (!heard && meanwhile)
                meanwhile();
            handlePostedEvents();
            return heard;
        });
        QObject::disconnect(listening);
        return primed;
    }
};

} // namespace orvix::test
