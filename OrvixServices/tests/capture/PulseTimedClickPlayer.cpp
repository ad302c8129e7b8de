#include "PulseTimedClickPlayer.h"

#include "TestSupport.h"

#include <pulse/pulseaudio.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace orvix::test {

namespace {

qint64 monotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct TimingRequest {
    qint64 sent = 0;
    qint64 answered = 0;
    bool success = false;
};

} // namespace

PulseTimedClickPlayer::PulseTimedClickPlayer(const QString& server)
    : m_pulse(server.toUtf8(), int(hangGuard.count()), "timed-click")
{
}

PulseTimedClickPlayer::~PulseTimedClickPlayer()
{
    const PulseAudioLoop::Lock lock(m_pulse);
    PulseAudioLoop::releaseStream(m_stream);
}

std::optional<PulseHeardClick> PulseTimedClickPlayer::play(const QString& sink, std::string& failure)
{
    const PulseAudioLoop::Lock lock(m_pulse);
    const auto fail = [&](const char* why) -> std::optional<PulseHeardClick> {
        failure = why;
        PulseAudioLoop::releaseStream(m_stream);
        return std::nullopt;
    };
    if (m_pulse.ensureContext("timed-click") != 0)
        return fail("no connection to the server");
    // The sink's own rate: a resampler would hold frames back by a delay of its own.
    quint32 rate = 0;
    const QByteArray sinkName = sink.toUtf8();
    m_pulse.runOperation(pa_context_get_sink_info_by_name(
        m_pulse.context(), sinkName.constData(),
        [](pa_context*, const pa_sink_info* info, int, void* userdata) {
            if (info)
                *static_cast<quint32*>(userdata) = info->sample_spec.rate;
        },
        &rate));
    if (rate == 0)
        return fail("no such sink");
    std::vector<float> samples(size_t(rate) * 6 / 10, 0.0f);
    const qint64 clickFrame = qint64(rate) * 15 / 100;
    std::fill_n(samples.begin() + clickFrame, rate / 500, 0.8f);
    const qint64 bytes = qint64(samples.size() * sizeof(float));

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
    m_stream = pa_stream_new(m_pulse.context(), "click", &spec, nullptr);
    if (!m_stream)
        return fail("no playback stream");
    // Room for it all, written at once, and played once all is there: a player that a loaded machine leaves waiting
    // never runs dry. No latency asked for: the sink keeps the one the recording streams ask of it.
    pa_buffer_attr attributes{};
    attributes.maxlength = quint32(-1);
    attributes.tlength = quint32(pa_usec_to_bytes(10'000'000, &spec));
    attributes.prebuf = quint32(bytes);
    attributes.minreq = quint32(-1);
    attributes.fragsize = quint32(-1);
    if (pa_stream_connect_playback(m_stream, sinkName.constData(), &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0
        || !m_pulse.waitFor([&] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; })
        || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return fail("the playback stream did not start");
    if (pa_stream_write(m_stream, samples.data(), size_t(bytes), nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return fail("the click was not written");

    // Asked again and again while the sink plays the click and what follows it: from the click's read on, the sink
    // has taken the stream in (nothing it rewrites moves the click) and reads it without a gap until its end.
    const qint64 clickByte = clickFrame * qint64(sizeof(float));
    std::vector<PulseHeardClick> bounds;
    std::optional<PulseHeardClick> best;
    // A hang guard: a server that stops taking the stream short of its end held the test here for good
    // (PipeWire's reads a stream in whole requests and leaves a shorter rest, the last 128 frames here, unread).
    const QDeadlineTimer guard(hangGuard);
    for (;;) {
        if (guard.hasExpired())
            return fail("the sink did not play the whole click within the hang guard");
        TimingRequest request;
        request.sent = monotonicNow();
        const bool answered = m_pulse.runOperation(pa_stream_update_timing_info(
            m_stream,
            [](pa_stream*, int success, void* userdata) {
                auto* r = static_cast<TimingRequest*>(userdata);
                r->answered = monotonicNow();
                r->success = success != 0;
            },
            &request));
        const pa_timing_info* info = answered && request.success ? pa_stream_get_timing_info(m_stream) : nullptr;
        if (!info || info->read_index_corrupt)
            return fail("the server told no timing");
        if (info->read_index >= bytes)
            break;
        if (info->playing && info->read_index > clickByte) {
            const qint64 within = (request.answered - request.sent) / 2;
            const qint64 framesSinceClick = (info->read_index - clickByte) / qint64(sizeof(float));
            const PulseHeardClick bound{request.sent + within + qint64(info->sink_usec) * 1000
                    - framesSinceClick * 1'000'000'000 / qint64(rate),
                within};
            bounds.push_back(bound);
            if (!best || bound.within < best->within)
                best = bound;
        }
        // A few milliseconds with the loop unlocked, for the next reply to bound another moment of the sink's.
        const qint64 next = monotonicNow() + 3'000'000;
        m_pulse.waitFor([next] { return monotonicNow() >= next; });
    }
    PulseAudioLoop::releaseStream(m_stream);
    if (!best)
        return fail("the sink played the click before any timing came");
    // The sink's latency is told in microseconds.
    constexpr qint64 roundingNs = 2'000;
    for (const PulseHeardClick& bound : bounds) {
        if (std::abs(bound.at - best->at) > bound.within + best->within + roundingNs)
            return fail("the replies disagree on when the sink played the click");
    }
    return best;
}

} // namespace orvix::test
