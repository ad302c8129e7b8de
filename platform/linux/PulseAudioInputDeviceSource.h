#pragma once

#include "AudioInputDevices.h"

#include <QString>

namespace orvix {

// The sources of the PulseAudio server (PipeWire answers through its PulseAudio service too). Monitors of
// outputs are system audio, not microphones, and are left out.
class PulseAudioInputDeviceSource final : public AudioInputDeviceSource {
public:
    // `server` as libpulse takes it ("unix:/run/user/1000/pulse/native"); empty: the user's default server.
    explicit PulseAudioInputDeviceSource(QString server = {}, int timeoutMs = 2000);
    InputDeviceRefreshSnapshot readInputDevicesSnapshot() override;

private:
    QString m_server;
    int m_timeoutMs;
};

} // namespace orvix
