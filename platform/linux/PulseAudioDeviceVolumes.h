#pragma once

#include "AudioDeviceVolumes.h"

#include <QString>

namespace orvix {

// Source and sink volumes and mute switches of a PulseAudio server (PipeWire's too), each read or write a
// short query of its own. A volume of 1.0 is PA_VOLUME_NORM.
class PulseAudioDeviceVolumes final : public AudioDeviceVolumes {
public:
    // `server` as libpulse takes it; empty: the user's default server.
    explicit PulseAudioDeviceVolumes(QString server = {}, int timeoutMs = 2000);

    std::optional<quint32> defaultDevice(Direction direction) override;
    std::optional<QList<float>> channelVolumes(Direction direction, quint32 device) override;
    bool setChannelVolumes(Direction direction, quint32 device, const QList<float>& volumes) override;
    std::optional<bool> isMuted(Direction direction, quint32 device) override;
    bool setMuted(Direction direction, quint32 device, bool muted) override;

private:
    QString m_server;
    int m_timeoutMs;
};

} // namespace orvix
