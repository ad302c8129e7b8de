#pragma once

#include "SystemAudioTap.h"

#include <QString>

#include <memory>

namespace orvix {

// What the computer plays, from PulseAudio (PipeWire's PulseAudio service too): the tap is the default sink as
// it is when the tap is made, the aggregate device a record stream on that sink's monitor, float32 at the
// sink's own rate and channels. The output listener follows the server's default sink and the format of the
// sink it names. Everything runs on one threaded main loop of its own; the IO block and the listener are
// called on its thread.
class PulseAudioSystemTap final : public SystemAudioTap {
public:
    // `server` as libpulse takes it; empty: the user's default server. Each request waits at most `timeoutMs`.
    explicit PulseAudioSystemTap(QString server = {}, int timeoutMs = 5000);
    ~PulseAudioSystemTap() override;

    AudioObjectID createProcessTap() override;
    void destroyProcessTap(AudioObjectID tap) override;
    AudioObjectID createAggregateDevice(AudioObjectID tap) override;
    void destroyAggregateDevice(AudioObjectID aggregate) override;
    std::optional<std::pair<quint32, quint32>> bufferFrameSizeRange(AudioObjectID aggregate) override;
    bool setBufferFrameSize(AudioObjectID aggregate, quint32 frames) override;
    AudioStreamBasicDescription tapFormat(AudioObjectID tap) override;
    std::optional<AudioStreamBasicDescription> aggregateInputFormat(AudioObjectID aggregate) override;
    OutputRates outputRates(AudioObjectID aggregate) override;
    void startIO(AudioObjectID aggregate, IOBlock block) override;
    void stopIO(AudioObjectID aggregate) override;
    bool addOutputListener(OutputListener listener) override;
    void removeOutputListener() override;
    // The server resamples the monitor to the record stream's own rate.
    bool deliversAtFormatRate() const override { return true; }

    struct Connection;

private:
    std::unique_ptr<Connection> m_connection;
};

} // namespace orvix
