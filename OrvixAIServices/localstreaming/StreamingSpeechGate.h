#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace orvix {

// Decides which 10 ms frames of a stream reach the recogniser's decoder. Frames wait in a short hold until
// enough voice opens a stretch; the hold then goes to the decoder ahead of the stretch, so that the first
// word's onset is heard, and the stretch closes on the frame that completes its closing silence.
//
// The decoder takes what is waiting at a bounded pace (`release`): decoding the whole hold at once made the
// step that opens a stretch cost several times an ordinary one. A closing stretch hands over all it has
// (`releaseAll`), so no word is lost or held back past its end.
class StreamingSpeechGate {
public:
    using Frame = std::vector<std::int16_t>;

    StreamingSpeechGate(int openingVoiceFrames, int heldFrames, int closingSilenceFrames);

    // Takes the next frame and whether it carries voice; true when it completes a stretch's closing silence.
    bool takeFrame(const Frame& frame, bool voiced);
    // Up to `maxSamples` of the audio waiting for the decoder, oldest first.
    std::vector<std::int16_t> release(std::size_t maxSamples);
    std::vector<std::int16_t> releaseAll();
    // Forgets everything: the hold, the waiting audio and any open stretch.
    void reset();

    bool inSpeech() const { return m_inSpeech; }
    std::size_t waitingSamples() const { return m_waiting.size(); }

private:
    const int m_openingVoiceFrames;
    const int m_heldFrames;
    const int m_closingSilenceFrames;
    std::deque<Frame> m_held;
    std::deque<std::int16_t> m_waiting;
    bool m_inSpeech = false;
    int m_voiceRun = 0;
    int m_silenceRun = 0;
};

} // namespace orvix
