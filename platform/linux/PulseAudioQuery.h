#pragma once

#include <QList>
#include <QString>

#include <functional>

// libpulse's handles, declared here so that this header needs none of its headers.
struct pa_context;
struct pa_operation;

namespace orvix {

// One short-lived connection to a PulseAudio server, for reads that happen rarely (a picker opening, a format
// asked once per recording): a private main loop keeps the read on the calling thread with nothing shared.
// Connects to `server` ("unix:/run/user/1000/pulse/native"; empty: the user's default server), lets `begin`
// start its operations on the ready context, and runs the loop until `done()` or the deadline. False when the
// server could not be reached, an operation could not start, or time ran out. Operations still running are
// cancelled before it returns, so that their callbacks never outlive the caller's state.
bool runPulseAudioQuery(const QString& server, int timeoutMs,
    const std::function<QList<pa_operation*>(pa_context*)>& begin, const std::function<bool()>& done);

} // namespace orvix
