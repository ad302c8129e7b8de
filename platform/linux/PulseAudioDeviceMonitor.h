#pragma once

#include "AudioInputDevices.h"

#include <QString>

#include <memory>

namespace orvix {

// Watches the PulseAudio server (PipeWire answers too) on a threaded main loop of its own: a source that is
// added or removed changes the device list, and a change of the server's default source the default input.
// The handlers run on that loop's thread.
class PulseAudioDeviceMonitor final : public AudioDeviceMonitor {
public:
    // `server` as libpulse takes it; empty: the user's default server. Connecting waits at most `timeoutMs`.
    explicit PulseAudioDeviceMonitor(QString server = {}, int timeoutMs = 5000);
    ~PulseAudioDeviceMonitor() override;

    bool install(Handlers handlers) override;
    void remove() override;

    struct Watch;

private:
    QString m_server;
    int m_timeoutMs;
    std::unique_ptr<Watch> m_watch;
};

} // namespace orvix
