#pragma once

// Shared by the recorder's tests and its benchmark, which both wait on the live frames for a number of samples.

#include "capture/AudioRecordingFrames.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvix::test {

// Takes frames until `samples` output samples have come in all, counted in `received` (which carries over from
// call to call); false when the stream ended first.
inline QCoro::Task<bool> takeRecordingFrames(AudioRecordingFrameStream& stream, qint64& received, qint64 samples)
{
    while (received < samples) {
        QCoro::Task<std::optional<AudioRecordingFrame>> pending = stream.next();
        const std::optional<AudioRecordingFrame> frame = co_await std::move(pending);
        if (!frame)
            co_return false;
        received += frame->pcm16Data.size() / 2;
    }
    co_return true;
}

} // namespace orvix::test
