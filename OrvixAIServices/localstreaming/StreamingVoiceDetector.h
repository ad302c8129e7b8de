#pragma once

#include <cstdint>
#include <memory>

namespace orvix {

// WebRTC's voice detection over a stream of 10 ms frames of 16 kHz signed 16-bit samples, one frame at a time,
// in order (it keeps state from frame to frame). Throws OnDeviceEngineError when the detector cannot be made.
class StreamingVoiceDetector {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = 160;
    // How sure the detector must be before a frame counts as voice (WebRTC's scale): at veryLow the least
    // likely voice still counts.
    enum class Likelihood { veryLow, low, moderate, high };

    explicit StreamingVoiceDetector(Likelihood likelihood = Likelihood::veryLow);
    ~StreamingVoiceDetector();
    StreamingVoiceDetector(const StreamingVoiceDetector&) = delete;
    StreamingVoiceDetector& operator=(const StreamingVoiceDetector&) = delete;

    // Whether the frame of `frameSamples` samples carries voice.
    bool isVoiced(const std::int16_t* frame);

private:
    struct Detector;
    std::unique_ptr<Detector> m_detector;
};

} // namespace orvix
