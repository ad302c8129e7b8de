/*
 * Runs frames through one WebRTC audio processing instance with voice detection switched on. Each
 * call copies the samples into a reused frame, processes it and then reads the verdict.
 */
#include "localstreaming/StreamingVoiceDetector.h"

#include "local/OnDeviceSpeechToolkit.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace orvix {

// Defined here so that the header needs no WebRTC types; the destructor is defaulted below it
// because unique_ptr must see the complete type to delete it.
struct StreamingVoiceDetector::Detector {
    std::unique_ptr<webrtc::AudioProcessing> processing;
    webrtc::AudioFrame frame;
};

StreamingVoiceDetector::StreamingVoiceDetector(Likelihood likelihood) : m_detector(std::make_unique<Detector>())
{
    m_detector->processing.reset(webrtc::AudioProcessing::Create());
    if (!m_detector->processing)
        throw OnDeviceEngineError(QStringLiteral("The voice detection could not be started."));
    webrtc::VoiceDetection* detection = m_detector->processing->voice_detection();
    detection->Enable(true);
    // Indexed by the enum's value, so the order must match Likelihood: veryLow is 0 and picks
    // kVeryLowLikelihood.
    constexpr webrtc::VoiceDetection::Likelihood levels[]
        = {webrtc::VoiceDetection::kVeryLowLikelihood, webrtc::VoiceDetection::kLowLikelihood,
            webrtc::VoiceDetection::kModerateLikelihood, webrtc::VoiceDetection::kHighLikelihood};
    detection->set_likelihood(levels[int(likelihood)]);
}

StreamingVoiceDetector::~StreamingVoiceDetector() = default;

bool StreamingVoiceDetector::isVoiced(const std::int16_t* samples)
{
    // The frame is set afresh every time, as a new one would be: the detector may write its findings into it.
    webrtc::AudioFrame& frame = m_detector->frame;
    frame.Reset();
    frame.sample_rate_hz_ = sampleRate;
    frame.samples_per_channel_ = frameSamples;
    frame.num_channels_ = 1;
    std::copy(samples, samples + frameSamples, frame.data_);
    // A frame that fails to process counts as unvoiced, and its verdict is not read.
    return m_detector->processing->ProcessStream(&frame) == webrtc::AudioProcessing::kNoError
        && m_detector->processing->voice_detection()->stream_has_voice();
}

} // namespace orvix
