#pragma once

#include "AudioCaptureUnit.h"

#include <QString>

#include <memory>

namespace orvix {

// The microphone as a PulseAudio record stream (PipeWire serves it too) on one long-lived threaded main loop:
// float32 at the source's own rate and channels in blocks of about 10 ms. Prepared is connected and corked,
// start and stop uncork and cork, dispose disconnects. The render callback runs on the main loop's thread.
class PulseAudioCaptureUnit final : public AudioCaptureUnit {
public:
    // `server` as libpulse takes it ("unix:/run/user/1000/pulse/native"); empty: the user's default server.
    // Each request to the server waits at most `timeoutMs`.
    explicit PulseAudioCaptureUnit(QString server = {}, int timeoutMs = 5000);
    ~PulseAudioCaptureUnit() override;

    AudioCaptureFormat prepare(quint32 deviceID, RenderCallback render) override;
    void start() override;
    void stop() override;
    void dispose() override;
    std::optional<quint32> preparedDeviceID() const override;
    bool isStarted() const override;

    struct Connection;

private:
    std::unique_ptr<Connection> m_connection;
};

} // namespace orvix
