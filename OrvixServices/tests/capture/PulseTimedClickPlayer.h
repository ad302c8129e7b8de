#pragma once

#include "PulseAudioLoop.h"

#include <QString>

#include <optional>
#include <string>

namespace orvix::test {

// When a click played into a sink was heard there, on the monotonic clock (nanoseconds), known to within `within`
// either way.
struct PulseHeardClick {
    qint64 at = 0;
    qint64 within = 0;
};

// Plays a click into a sink of a sound server through a playback stream of its own, and tells when the sink played
// it, from the stream's timing: the frame the sink reads from the stream next is heard the sink's latency later,
// both as one reply to a timing request tells them. The moment they hold for lies between the request and the
// reply, as this side's monotonic clock counts (which is the null sinks' clock): the reply of the shortest round
// trip bounds it closest, however long the server's threads waited meanwhile. It uses no moment the server tells
// and no record stream's timing: nothing of what the capture times are made of but the sink's latency.
class PulseTimedClickPlayer {
public:
    // `server` as libpulse takes it.
    explicit PulseTimedClickPlayer(const QString& server);
    ~PulseTimedClickPlayer();
    PulseTimedClickPlayer(const PulseTimedClickPlayer&) = delete;
    PulseTimedClickPlayer& operator=(const PulseTimedClickPlayer&) = delete;

    // Plays 600 ms at the sink's own rate, 2 ms of them a click (a step to 0.8) 150 ms in: past what a sink that
    // runs 100 ms ahead rewrites to take the stream in at once. Returns once the sink has played it all; none, with
    // `failure` saying why, when the server did not play it or told no timing while it played.
    // Every reply bounds the click's moment; they must all agree with the closest, or the sink's timing is not as
    // this reads it, and the play fails.
    std::optional<PulseHeardClick> play(const QString& sink, std::string& failure);

private:
    PulseAudioLoop m_pulse;
    pa_stream* m_stream = nullptr;
};

} // namespace orvix::test
