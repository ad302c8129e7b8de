#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace orvix {

// A float sample as every on-device engine hears it: clipped to [-1, 1], and silence where it is not a number
// at all (NaN or ±Inf, from a broken decoder or filter upstream). Loudness checks, voice detection and the
// recognisers' front ends all read samples through this, so that none of them hears a sound the others take
// for silence.
inline float onDeviceSample(float sample)
{
    return std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
}

// The loudness (root mean square) of the samples [from, to) as the engines hear them; 0 for none.
inline double onDeviceLevel(const float* samples, qsizetype from, qsizetype to)
{
    double energy = 0;
    for (qsizetype i = from; i < to; ++i) {
        const double sample = onDeviceSample(samples[i]);
        energy += sample * sample;
    }
    return to > from ? std::sqrt(energy / double(to - from)) : 0.0;
}

// The 16-bit sample an on-device decoder takes for a float sample.
inline qint16 onDeviceDecoderSample(float sample)
{
    return qint16(std::lround(onDeviceSample(sample) * 32767.0f));
}

} // namespace orvix
