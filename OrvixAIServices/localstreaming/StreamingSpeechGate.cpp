/*
 * Sorts incoming frames between two queues. While no stretch is open they enter a bounded hold;
 * once one opens, the hold and later frames go to the waiting samples, which the caller drains
 * through release. An unbroken run of voiced frames opens a stretch and an unbroken run of
 * unvoiced ones closes it.
 */
#include "localstreaming/StreamingSpeechGate.h"

#include <algorithm>

namespace orvix {

StreamingSpeechGate::StreamingSpeechGate(int openingVoiceFrames, int heldFrames, int closingSilenceFrames)
    : m_openingVoiceFrames(std::max(1, openingVoiceFrames))
    , m_heldFrames(std::max(0, heldFrames))
    , m_closingSilenceFrames(std::max(1, closingSilenceFrames))
{
}

bool StreamingSpeechGate::takeFrame(const Frame& frame, bool voiced)
{
    if (!m_inSpeech) {
        m_held.push_back(frame);
        // The bound is never below the opening run, so the voiced frames that open a stretch are
        // all still held: an opening of 5 with a hold of 3 keeps five.
        if (int(m_held.size()) > std::max(m_heldFrames, m_openingVoiceFrames))
            m_held.pop_front();
        m_voiceRun = voiced ? m_voiceRun + 1 : 0;
        if (m_voiceRun >= m_openingVoiceFrames) {
            m_inSpeech = true;
            m_silenceRun = 0;
            for (const Frame& held : m_held)
                m_waiting.insert(m_waiting.end(), held.begin(), held.end());
            m_held.clear();
        }
        return false;
    }
    m_waiting.insert(m_waiting.end(), frame.begin(), frame.end());
    m_silenceRun = voiced ? 0 : m_silenceRun + 1;
    if (m_silenceRun < m_closingSilenceFrames)
        return false;
    // The waiting samples stay, closing silence included, until the caller releases them.
    m_inSpeech = false;
    m_voiceRun = 0;
    m_silenceRun = 0;
    return true;
}

std::vector<std::int16_t> StreamingSpeechGate::release(std::size_t maxSamples)
{
    const std::size_t count = std::min(maxSamples, m_waiting.size());
    std::vector<std::int16_t> released(m_waiting.begin(), m_waiting.begin() + std::ptrdiff_t(count));
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + std::ptrdiff_t(count));
    return released;
}

std::vector<std::int16_t> StreamingSpeechGate::releaseAll()
{
    return release(m_waiting.size());
}

void StreamingSpeechGate::reset()
{
    m_held.clear();
    m_waiting.clear();
    m_inSpeech = false;
    m_voiceRun = 0;
    m_silenceRun = 0;
}

} // namespace orvix
