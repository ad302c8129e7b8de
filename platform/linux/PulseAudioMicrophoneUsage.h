#pragma once

#include "MicrophoneUsage.h"

#include <QString>

#include <memory>

namespace orvix {

// Microphone use as the PulseAudio server (PipeWire answers too) sees it: an input is in use while a
// recording stream that is not paused reads a source that is not the monitor of an output. A long-lived
// threaded main loop of its own keeps one context subscribed to the source outputs; every change of them
// lists the streams again and hands the answer to the handler on the loop's thread. While someone watches, a
// server that goes away counts as no use, and the watch reconnects every second until it is back.
class PulseAudioMicrophoneUsage final : public MicrophoneUsageSource {
public:
    // `server` as libpulse takes it; empty: the user's default server. Each wait lasts at most `timeoutMs`.
    explicit PulseAudioMicrophoneUsage(QString server = {}, int timeoutMs = 5000);
    ~PulseAudioMicrophoneUsage() override;

    bool isAnyInputInUse() override;
    bool startWatching(ChangeHandler changed) override;
    void stopWatching() override;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace orvix
