#include "capture/AudioCaptureWriter.h"

#include "logging/AppLogger.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {
const Logger& captureWriterLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}
} // namespace

std::unique_ptr<RecordingAudioFile> RecordingAudioFile::create(const QString& path, int sampleRate, QString* error)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        if (error)
            *error = QString::fromUtf8(sf_strerror(nullptr));
        return nullptr;
    }
    // Keeps the header's lengths current after every write.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::unique_ptr<RecordingAudioFile>(new RecordingAudioFile(file, path));
}

RecordingAudioFile::~RecordingAudioFile()
{
    sf_close(m_file);
}

bool RecordingAudioFile::write(const qint16* samples, qint64 count)
{
    return sf_write_short(m_file, samples, count) == count;
}

QString RecordingAudioFile::lastError() const
{
    return QString::fromUtf8(sf_strerror(m_file));
}

int RecordingAudioFile::lastErrorNumber() const
{
    return sf_error(m_file);
}

void StreamCaptureTimes::publish(qint64 index, qint64 time)
{
    const quint64 sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_index.store(index, std::memory_order_relaxed);
    m_time.store(time, std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

std::optional<StreamCaptureTimes::Anchor> StreamCaptureTimes::latest() const
{
    // A producer held up in the middle of a write leaves the pair unknown for this once rather than keep the
    // writer waiting.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const quint64 before = m_sequence.load(std::memory_order_acquire);
        if (before == 0)
            return std::nullopt;
        if (before % 2 != 0)
            continue;
        const Anchor anchor{m_index.load(std::memory_order_relaxed), m_time.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) == before)
            return anchor;
    }
    return std::nullopt;
}

void StreamCaptureTimes::forget()
{
    m_sequence.store(0, std::memory_order_relaxed);
}

void CaptureClockFilter::reset(double rate)
{
    m_rate = rate;
    m_origin.reset();
    m_previous.reset();
    m_current = 0;
    m_blockEnd = 0;
}

void CaptureClockFilter::add(StreamCaptureTimes::Anchor anchor)
{
    if (m_rate <= 0 || (m_last && m_last->index == anchor.index && m_last->time == anchor.time))
        return;
    m_last = anchor;
    const qint64 block = std::max<qint64>(1, qint64(m_rate * blockMs / 1000));
    if (!m_origin) {
        m_origin = anchor;
        m_current = 0;
        m_previous.reset();
        m_blockEnd = anchor.index + block;
        return;
    }
    const double distance
        = double(anchor.time - m_origin->time) - double(anchor.index - m_origin->index) * 1e9 / m_rate;
    const double estimate = m_previous ? std::min(*m_previous, m_current) : m_current;
    if (distance > estimate + jumpMs * 1e6) {
        m_origin = anchor;
        m_current = 0;
        m_previous.reset();
        m_blockEnd = anchor.index + block;
        return;
    }
    if (anchor.index >= m_blockEnd) {
        // A block with no pair at all leaves nothing of the earlier one worth keeping.
        m_previous = anchor.index < m_blockEnd + block ? std::optional<double>(m_current) : std::nullopt;
        m_current = distance;
        m_blockEnd = anchor.index + block;
        return;
    }
    m_current = std::min(m_current, distance);
}

std::optional<double> CaptureClockFilter::timeAt(double index) const
{
    if (!m_origin || m_rate <= 0)
        return std::nullopt;
    const double distance = m_previous ? std::min(*m_previous, m_current) : m_current;
    return double(m_origin->time) + distance + (index - double(m_origin->index)) * 1e9 / m_rate;
}

bool CaptureClockFilter::settled() const
{
    return m_origin && m_last && double(m_last->index - m_origin->index) >= m_rate / 10;
}

void StreamingResampler::reset(qint64 inputRate, qint64 outputRate)
{
    m_inputRate = std::max<qint64>(1, inputRate);
    m_outputRate = std::max<qint64>(1, outputRate);
    m_unit = m_outputRate * positionScale;
    m_step = m_inputRate * positionScale;
    m_position = 0;
    m_previous = 0;
}

void StreamingResampler::setTrim(double trim)
{
    const double nominal = double(m_inputRate * positionScale);
    // A step of at least one unit keeps the position moving whatever the trim.
    m_step = std::max<qint64>(1, qint64(std::llround(nominal * (1 + trim))));
}

qint64 StreamingResampler::maximumOutput(qint64 count) const
{
    return (count + 1) * m_unit / m_step + 2;
}

qint64 StreamingResampler::outputCount(qint64 count) const
{
    if (count <= 0)
        return 0;
    if (m_step == m_unit && m_position == 0)
        return count;
    // As process: one output per step from m_position while it lies before the last sample.
    const qint64 last = (count - 1) * m_unit;
    if (m_position >= last)
        return 0;
    return (last - m_position + m_step - 1) / m_step;
}

qint64 StreamingResampler::inputCountFor(qint64 outputs, qint64 most) const
{
    // outputCount grows with the count: the largest count within `outputs`, by halving.
    qint64 low = 0;
    qint64 high = std::max<qint64>(0, most);
    while (low < high) {
        const qint64 middle = low + (high - low + 1) / 2;
        if (outputCount(middle) <= outputs)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

void StreamingResampler::process(const float* input, qint64 count, std::vector<float>& output)
{
    if (count <= 0)
        return;
    if (m_step == m_unit && m_position == 0) {
        output.insert(output.end(), input, input + count);
        return;
    }
    // Output samples lie at m_position + k × m_step (in position units); each needs the input sample on either
    // side, so one at or past the chunk's last sample waits for the next chunk.
    const qint64 last = (count - 1) * m_unit;
    while (m_position < last) {
        const qint64 index = m_position >= 0 ? m_position / m_unit : -1;
        const qint64 remainder = m_position - index * m_unit;
        const float left = index < 0 ? m_previous : input[index];
        const float right = input[index + 1];
        const float fraction = float(double(remainder) / double(m_unit));
        output.push_back(left + (right - left) * fraction);
        m_position += m_step;
    }
    m_position -= count * m_unit;
    m_previous = input[count - 1];
}

qint16 pcm16Sample(float sample)
{
    if (!std::isfinite(sample))
        return 0;
    const float scaled = std::clamp(sample * 32767.0f, -32768.0f, 32767.0f);
    return qint16(scaled);
}

MicrophoneCaptureWriter::MicrophoneCaptureWriter(
    int outputSampleRate, std::shared_ptr<AudioRecordingFrameStreamHub> hub)
    : m_outputRate(outputSampleRate)
    , m_hub(std::move(hub))
{
}

void MicrophoneCaptureWriter::configure(int deviceSampleRate, int channels)
{
    const qint64 capacity = std::max<qint64>(4096, qint64(3) * deviceSampleRate);
    if (!m_ring || m_ring->capacity() != capacity)
        m_ring = std::make_unique<CircularBuffer>(capacity);
    m_deviceRate = deviceSampleRate;
    m_microphoneTimes.forget();
    m_microphoneClock.reset(deviceSampleRate);
    m_channels = std::max(1, channels);
    m_resampler.reset(deviceSampleRate, m_outputRate);
    const qint64 most = m_resampler.maximumOutput(readChunkSize);
    m_resampled.reserve(size_t(most));
    m_converted.resize(size_t(most));
    resizeMixBuffers();
}

void MicrophoneCaptureWriter::setFile(std::unique_ptr<RecordingAudioFile> file)
{
    m_file = std::move(file);
    m_fileSamples = 0;
}

std::unique_ptr<RecordingAudioFile> MicrophoneCaptureWriter::takeFile()
{
    return std::move(m_file);
}

qint64 MicrophoneCaptureWriter::pushInterleaved(const float* samples, qint64 frames, std::optional<qint64> captured)
{
    if (!m_ring || !samples || frames <= 0)
        return 0;
    // A render larger than the preallocated buffer is skipped rather than allocated for.
    if (frames > qint64(m_mono.size()))
        return 0;
    const float* mono = samples;
    if (m_channels > 1) {
        for (qint64 i = 0; i < frames; ++i) {
            float sum = 0;
            for (int c = 0; c < m_channels; ++c)
                sum += samples[i * m_channels + c];
            m_mono[size_t(i)] = sum / float(m_channels);
        }
        mono = m_mono.data();
    }
    // Told before the samples go in, so that the writer never reads samples newer than the time it knows.
    if (captured)
        m_microphoneTimes.publish(m_ring->tail(), *captured);
    const qint64 stored = m_ring->write(mono, frames);
    if (stored < frames) {
        const qint64 before = m_dropped.fetch_add(frames - stored, std::memory_order_relaxed);
        const qint64 after = before + frames - stored;
        // Logged at each multiple of 20480 passed, not per render.
        if (after / 20480 != before / 20480)
            captureWriterLog().error(
                QStringLiteral("⚠️ Dropped %1 audio samples due to full writer buffer").arg(after));
    }
    return stored;
}

qint64 MicrophoneCaptureWriter::drain()
{
    return drainAll(false);
}

qint64 MicrophoneCaptureWriter::flush()
{
    return drainAll(true);
}

qint64 MicrophoneCaptureWriter::drainAll(bool finishing)
{
    if (!m_ring || deviceSampleRate() <= 0)
        return 0;
    applySystemRateAdjustment();
    if (m_recordDeviceOutput)
        return drainMixed(finishing);
    const std::optional<AudioRecordingFrameSource> source = m_publishedSource;
    qint64 written = 0;
    while (const qint64 count = nextMicrophoneChunk()) {
        const qint64 produced = qint64(m_resampled.size());
        if (produced == 0 || !m_file)
            continue;
        if (m_chunkObserver)
            m_chunkObserver({m_resampled.data(), nullptr, produced, m_recordDeviceOutput});
        const qint64 before = m_fileSamples;
        writeOutputChunk(m_resampled.data(), produced, m_file.get(), source, count);
        written += m_fileSamples - before;
    }
    return written;
}

qint64 MicrophoneCaptureWriter::nextMicrophoneChunk(qint64 most)
{
    const qint64 count = m_ring->read(m_readBuffer.data(), std::min(most, readChunkSize));
    if (count <= 0)
        return 0;
    m_resampled.clear();
    m_resampler.process(m_readBuffer.data(), count, m_resampled);
    return count;
}

void MicrophoneCaptureWriter::pullSystem()
{
    if (!m_systemRing || m_systemRead.empty())
        return;
    while (const qint64 got = m_systemRing->read(m_systemRead.data(), qint64(m_systemRead.size())))
        m_systemResampler.process(m_systemRead.data(), got, m_systemFitted);
}

void MicrophoneCaptureWriter::observeCaptureTimes()
{
    if (const std::optional<StreamCaptureTimes::Anchor> microphone = m_microphoneTimes.latest())
        m_microphoneClock.add(*microphone);
    if (const std::optional<StreamCaptureTimes::Anchor> system = m_systemTimes.latest())
        m_systemClock.add(*system);
}

bool MicrophoneCaptureWriter::placeSystemByCaptureTime()
{
    const double systemRate = systemSampleRate();
    if (!m_ring || !m_systemRing || systemRate <= 0)
        return false;
    // When the next microphone output sample and the first system sample waiting were captured, as the filtered
    // times of each stream tell.
    const double microphonePosition = double(m_ring->head()) + m_resampler.inputPosition();
    const double systemPosition
        = double(m_systemRing->head()) + m_systemResampler.inputPosition(qint64(m_systemFitted.size()));
    const std::optional<double> microphoneTime = m_microphoneClock.timeAt(microphonePosition);
    const std::optional<double> systemTime = m_systemClock.timeAt(systemPosition);
    if (!microphoneTime || !systemTime)
        return false;
    const double offset = *systemTime - *microphoneTime;
    // Further apart than the rings hold, the two times are not of one clock (or one of them is of an earlier
    // stream): they place nothing.
    constexpr double mostOffset = 3e9;
    if (!std::isfinite(offset) || std::abs(offset) > mostOffset) {
        captureWriterLog().error(QStringLiteral(
            "⚠️ System and microphone capture times lie %1 ms apart: system audio placed as it comes")
                                     .arg(std::isfinite(offset) ? qint64(offset / 1e6) : 0));
        return false;
    }
    const qint64 shift = std::llround(offset * m_outputRate / 1e9);
    if (shift >= 0) {
        // It was captured after the microphone audio still to be written begins: silence up to it.
        m_systemFitted.insert(m_systemFitted.begin(), size_t(shift), 0.0f);
        m_systemPlaced = true;
        captureWriterLog().debug(QStringLiteral("System audio placed %1 ms after the next microphone sample")
                                     .arg(shift * 1000 / m_outputRate));
        return true;
    }
    // What was captured before it belongs to time already written.
    const qint64 late = -shift;
    const qint64 dropped = std::min(late, qint64(m_systemFitted.size()));
    m_systemFitted.erase(m_systemFitted.begin(), m_systemFitted.begin() + dropped);
    m_systemDropped.fetch_add(qint64(double(dropped) * systemRate / m_outputRate), std::memory_order_relaxed);
    // All of it that late: the next that comes is placed again.
    m_systemPlaced = dropped == late;
    const qint64 stale = qint64(m_outputRate) * systemJitterAllowanceMs / 2000;
    const QString message = QStringLiteral("Dropped %1 ms of system audio captured before the time still to be written")
                                .arg(dropped * 1000 / m_outputRate);
    if (dropped > stale)
        captureWriterLog().error(QStringLiteral("⚠️ ") + message);
    else
        captureWriterLog().debug(message);
    return true;
}

void MicrophoneCaptureWriter::steerSystem()
{
    const qint64 waiting = qint64(m_systemFitted.size());
    if (!m_systemPlaced || m_systemStalled || waiting == 0 || !m_ring || !m_systemRing)
        return;
    // The newest system sample waiting, and the microphone output sample it is to be written beside.
    const std::optional<double> systemTime
        = m_systemClock.timeAt(double(m_systemRing->head()) + m_systemResampler.inputPosition(1));
    const std::optional<double> microphoneTime
        = m_microphoneClock.timeAt(double(m_ring->head()) + m_resampler.inputPosition(1 - waiting));
    if (!systemTime || !microphoneTime)
        return;
    // Positive: the system audio lands beside microphone audio captured after it, and the stem lags.
    const double lagMs = (*microphoneTime - *systemTime) / 1e6;
    if (!std::isfinite(lagMs))
        return;
    if (std::abs(lagMs) <= systemDriftJumpMs || !m_systemClock.settled() || !m_microphoneClock.settled()) {
        const double beyond = std::max(0.0, std::abs(lagMs) - systemDriftToleranceMs);
        m_systemResampler.setTrim(
            std::clamp(std::copysign(beyond / systemDriftTimeConstantMs, lagMs), -systemTrimLimit, systemTrimLimit));
        return;
    }
    // Too far for the trim to take back in a while: what lags is dropped, what is early waits behind silence.
    m_systemResampler.setTrim(0);
    const qint64 shift = std::llround(lagMs * m_outputRate / 1000);
    if (shift < 0) {
        m_systemFitted.insert(m_systemFitted.begin(), size_t(-shift), 0.0f);
        captureWriterLog().error(
            QStringLiteral("⚠️ System audio ran %1 ms ahead of the microphone: silence put in before it")
                .arg(-shift * 1000 / m_outputRate));
        return;
    }
    const qint64 dropped = std::min(shift, waiting);
    m_systemFitted.erase(m_systemFitted.begin(), m_systemFitted.begin() + dropped);
    m_systemDropped.fetch_add(qint64(double(dropped) * systemSampleRate() / m_outputRate), std::memory_order_relaxed);
    // Not all of it that late: the next that comes is placed again.
    m_systemPlaced = dropped == shift;
    captureWriterLog().error(QStringLiteral("⚠️ Dropped %1 ms of system audio that ran behind the microphone")
                                 .arg(dropped * 1000 / m_outputRate));
}

void MicrophoneCaptureWriter::resumeSystem(qint64 queued)
{
    if (placeSystemByCaptureTime()) {
        if (m_systemPlaced)
            m_systemStalled = false;
        return;
    }
    m_systemPlaced = true;
    // Without capture times a chunk whose system part was partly silence changes nothing: the stream goes on.
    if (!m_systemStalled)
        return;
    m_systemStalled = false;
    // What came at once after the stop ends about now, as the queued microphone audio does. A fragment or two
    // beyond the queue is the stream starting up and is kept; much more is audio that came after its time had
    // been written as silence (a stream held back past the allowance), and placing it would put the system
    // stem behind the recording's time from here on: only its latest part, as long as the queue, is kept.
    const qint64 microphone = m_resampler.outputCount(queued);
    const qint64 excess = qint64(m_systemFitted.size()) - microphone;
    const qint64 stale = qint64(m_outputRate) * systemJitterAllowanceMs / 2000;
    if (excess <= stale)
        return;
    m_systemFitted.erase(m_systemFitted.begin(), m_systemFitted.begin() + excess);
    const double systemRate = systemSampleRate();
    m_systemDropped.fetch_add(qint64(double(excess) * systemRate / m_outputRate), std::memory_order_relaxed);
    captureWriterLog().error(QStringLiteral("⚠️ Dropped %1 ms of system audio that came after its time was written")
                                 .arg(excess * 1000 / m_outputRate));
}

qint64 MicrophoneCaptureWriter::drainMixed(bool finishing)
{
    const double systemRate = systemSampleRate();
    // Without a system ring (the tap is still starting, or being rebuilt) each chunk's system part is silence
    // and the mix is the microphone alone: the stems go on beside the recording, so that a time in either
    // stem stays the same time in the recording, however long the tap takes to come.
    const bool systemFlows = m_systemRing && systemRate > 0;
    const qint64 allowance = qint64(deviceSampleRate()) * systemJitterAllowanceMs / 1000;
    const qint64 startHold = qint64(deviceSampleRate()) * systemStartHoldMs / 1000;
    qint64 written = 0;
    // The microphone keeps its exact running position across chunks; the system part is fitted to it.
    for (;;) {
        const qint64 queued = m_ring->tail() - m_ring->head();
        if (queued <= 0)
            break;
        const bool silent = m_silentMicrophone > 0;
        qint64 count = std::min({readChunkSize, queued, silent ? m_silentMicrophone : readChunkSize});
        qint64 width = m_resampler.outputCount(count);
        if (qint64(m_mix.size()) < width)
            resizeMixBuffers();
        qint64 got = 0;
        if (!silent && width > 0) {
            if (systemFlows) {
                if (m_beforeSystemPull)
                    m_beforeSystemPull();
                pullSystem();
            }
            // After the pull: a producer tells the time of its samples before it hands them over, so the times
            // of every sample pulled are known by now.
            observeCaptureTimes();
            // The queue is counted again for it: the count above may be older than the system audio pulled, by
            // however long this thread was held up between the two, and what came meanwhile would look as if it
            // had come after its time. The wait below keeps the older count: the pull is at least as new as that,
            // so a system part that has come is never taken to be still on its way.
            if ((m_systemStalled || !m_systemPlaced) && !m_systemFitted.empty())
                resumeSystem(m_ring->tail() - m_ring->head());
            steerSystem();
            got = std::min(qint64(m_systemFitted.size()), width);
            if (got < width && systemFlows && !finishing) {
                // The part of the chunk that has its system part goes now; the rest stays in the ring (nothing
                // of either stream is taken) while its system part may still be on its way, so that the wait is
                // measured from where the system audio ends.
                if (queued < (m_systemStalled ? startHold : allowance)) {
                    const qint64 covered = got > 0 ? m_resampler.inputCountFor(got, count) : 0;
                    if (covered <= 0)
                        break;
                    count = covered;
                    width = m_resampler.outputCount(count);
                    got = std::min(got, width);
                }
                if (got == 0 && !m_systemStalled) {
                    m_systemStalled = true;
                    // A stream that comes again may have skipped any time meanwhile (a suspended monitor's
                    // count stands still): its times are known again from what it tells then.
                    m_systemClock.reset(systemRate);
                    captureWriterLog().debug(
                        QStringLiteral("System audio stopped coming: its stem is silent until it comes again"));
                }
            }
        }
        nextMicrophoneChunk(count);
        m_silentMicrophone = std::max<qint64>(0, m_silentMicrophone - count);
        const qint64 produced = qint64(m_resampled.size());
        if (produced == 0 || qint64(m_mix.size()) < produced)
            continue;
        writeOutputChunk(
            m_resampled.data(), produced, m_microphoneStem.get(), AudioRecordingFrameSource::microphone, count);

        // What came of the system part is kept, the rest is silence; the system audio that comes for that time
        // later is not placed after what came, but where it was captured.
        got = std::min(got, produced);
        if (got < produced && systemFlows)
            m_systemPlaced = false;
        std::copy(m_systemFitted.begin(), m_systemFitted.begin() + got, m_systemResampled.begin());
        std::fill(m_systemResampled.begin() + got, m_systemResampled.begin() + produced, 0.0f);
        m_systemFitted.erase(m_systemFitted.begin(), m_systemFitted.begin() + got);
        writeOutputChunk(
            m_systemResampled.data(), produced, m_systemStem.get(), AudioRecordingFrameSource::system, count);

        const float gain = got > 0 ? 0.5f : 1.0f;
        for (qint64 j = 0; j < produced; ++j)
            m_mix[size_t(j)] = (m_resampled[size_t(j)] + m_systemResampled[size_t(j)]) * gain;
        if (!m_file)
            continue;
        if (m_chunkObserver)
            m_chunkObserver({m_resampled.data(), got > 0 ? m_systemResampled.data() : nullptr, produced, true});
        const qint64 before = m_fileSamples;
        writeOutputChunk(m_mix.data(), produced, m_file.get(), AudioRecordingFrameSource::mixed, count);
        written += m_fileSamples - before;
    }
    return written;
}

void MicrophoneCaptureWriter::publish(const qint16* samples, qint64 count, AudioRecordingFrameSource source)
{
    const std::shared_ptr<AudioRecordingFrameStreamHub>& hub = source == AudioRecordingFrameSource::system
        ? m_systemHub
        : (source == AudioRecordingFrameSource::mixed && m_mixedHub ? m_mixedHub : m_hub);
    if (!hub)
        return;
    // The frame carries little-endian samples whatever the machine's order.
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) {
        const quint16 value = quint16(samples[i]);
        bytes[2 * i] = char(value & 0xff);
        bytes[2 * i + 1] = char(value >> 8);
    }
    hub->publish({.source = source, .pcm16Data = bytes, .sampleRate = m_outputRate});
}

void MicrophoneCaptureWriter::writeOutputChunk(const float* samples, qint64 count, RecordingAudioFile* file,
    std::optional<AudioRecordingFrameSource> source, qint64 inputCount)
{
    // Frames are published only while a chunk goes to an open file.
    if (!file || count <= 0)
        return;
    if (qint64(m_converted.size()) < count)
        m_converted.resize(size_t(count));
    for (qint64 i = 0; i < count; ++i)
        m_converted[size_t(i)] = pcm16Sample(samples[i]);
    if (source)
        publish(m_converted.data(), count, *source);
    const bool main = file == m_file.get();
    if (file->write(m_converted.data(), count)) {
        if (main)
            m_fileSamples += count;
        return;
    }
    m_writeFailures.fetch_add(1, std::memory_order_relaxed);
    captureWriterLog().error(QStringLiteral("❌ Audio file write failed: %1").arg(file->lastError()));
    if (m_writeFailureObserver)
        m_writeFailureObserver({.status = file->lastErrorNumber(),
            .inputFrameCount = inputCount,
            .outputFrameCount = count,
            .inputSampleRate = double(deviceSampleRate()),
            .outputSampleRate = double(m_outputRate),
            .recordedDuration = double(m_fileSamples) / m_outputRate});
}

void MicrophoneCaptureWriter::resizeMixBuffers()
{
    const int rate = deviceSampleRate();
    if (rate <= 0 || m_outputRate <= 0)
        return;
    const qint64 n = qint64(std::ceil(double(readChunkSize) * m_outputRate / rate)) + 2;
    if (qint64(m_mix.size()) < n) {
        m_mix.resize(size_t(n));
        m_systemResampled.resize(size_t(n));
        if (qint64(m_converted.size()) < n)
            m_converted.resize(size_t(n));
    }
    const double systemRate = systemSampleRate();
    if (systemRate > 0) {
        const qint64 m = qint64(std::ceil(double(n) * systemRate / m_outputRate)) + 2;
        if (qint64(m_systemRead.size()) < m)
            m_systemRead.resize(size_t(m));
    }
    // Room for all the system ring can hold, fitted, beside a chunk's worth.
    if (m_systemRing && systemRate > 0) {
        const qint64 fitted = n + qint64(std::ceil(double(m_systemRing->capacity()) * m_outputRate / systemRate)) + 4;
        if (qint64(m_systemFitted.capacity()) < fitted)
            m_systemFitted.reserve(size_t(fitted));
    }
}

void MicrophoneCaptureWriter::resetSystemFitting()
{
    m_systemFitted.clear();
    m_systemResampler.reset(qint64(std::lround(systemSampleRate())), m_outputRate);
    m_systemStalled = true;
    m_systemPlaced = false;
    m_systemClock.reset(systemSampleRate());
}

void MicrophoneCaptureWriter::configureSystem(double sampleRate)
{
    const qint64 capacity = std::max<qint64>(4096, qint64(3 * sampleRate));
    if (!m_systemRing || m_systemRing->capacity() != capacity)
        m_systemRing = std::make_unique<CircularBuffer>(capacity);
    m_systemRate = sampleRate;
    m_pendingSystemRate = 0;
    // A new stream: its position starts afresh, and its chunks wait for it only once it has sent.
    m_systemResampler.reset(qint64(std::lround(sampleRate)), m_outputRate);
    m_systemStalled = true;
    m_systemPlaced = false;
    m_systemTimes.forget();
    m_systemClock.reset(sampleRate);
    resizeMixBuffers();
}

void MicrophoneCaptureWriter::resetSystem()
{
    // Nothing more comes for the microphone audio queued so far: it goes out with what did.
    if (m_recordDeviceOutput && m_systemRing)
        flush();
    m_systemRing.reset();
    m_systemTimes.forget();
    m_systemRate = 0;
    m_pendingSystemRate = 0;
    m_systemRead.clear();
    m_systemRead.shrink_to_fit();
    resetSystemFitting();
    resizeMixBuffers();
}

qint64 MicrophoneCaptureWriter::pushSystem(const float* samples, qint64 count, std::optional<qint64> captured)
{
    if (!m_systemRing || !samples || count <= 0)
        return 0;
    if (captured)
        m_systemTimes.publish(m_systemRing->tail(), *captured);
    const qint64 stored = m_systemRing->write(samples, count);
    if (stored < count) {
        const qint64 before = m_systemDropped.fetch_add(count - stored, std::memory_order_relaxed);
        const qint64 after = before + count - stored;
        if (after / 20480 != before / 20480)
            captureWriterLog().error(
                QStringLiteral("⚠️ Dropped %1 system audio samples due to full buffer").arg(after));
    }
    return stored;
}

void MicrophoneCaptureWriter::requestSystemRateAdjustment(double snapped, double observed)
{
    m_pendingObservedRate.store(observed, std::memory_order_relaxed);
    m_pendingSystemRate.store(snapped, std::memory_order_release);
}

void MicrophoneCaptureWriter::applySystemRateAdjustment()
{
    const double snapped = m_pendingSystemRate.exchange(0, std::memory_order_acquire);
    const double current = systemSampleRate();
    if (snapped <= 0 || current <= 0 || std::abs(snapped - current) / current < 0.2)
        return;
    // Samples taken at the wrong rate would play at the wrong speed: the ring starts empty at the new one. The
    // microphone audio queued until now has lost its system part; what the tap sends from here on is later.
    if (m_systemRing)
        m_systemRing->reset();
    m_systemRate = snapped;
    resetSystemFitting();
    m_silentMicrophone = m_ring ? m_ring->tail() - m_ring->head() : 0;
    resizeMixBuffers();
    captureWriterLog().error(
        QStringLiteral("⚠️ Adjusted system writer sample rate from %1Hz to %2Hz based on observed tap cadence %3Hz")
            .arg(current, 0, 'f', 1)
            .arg(snapped, 0, 'f', 1)
            .arg(m_pendingObservedRate.load(std::memory_order_relaxed), 0, 'f', 1));
}

void MicrophoneCaptureWriter::setStemFiles(
    std::unique_ptr<RecordingAudioFile> microphone, std::unique_ptr<RecordingAudioFile> system)
{
    m_microphoneStem = std::move(microphone);
    m_systemStem = std::move(system);
}

void MicrophoneCaptureWriter::closeStemFiles()
{
    m_microphoneStem.reset();
    m_systemStem.reset();
}

void MicrophoneCaptureWriter::discardPendingSystem()
{
    if (m_systemRing)
        m_systemRing->reset();
    resetSystemFitting();
}

void MicrophoneCaptureWriter::discardPending()
{
    if (m_ring)
        m_ring->reset();
    if (m_systemRing)
        m_systemRing->reset();
    m_resampler.reset(deviceSampleRate(), m_outputRate);
    // The microphone starts again after a while held still: its count stood still meanwhile.
    m_microphoneClock.reset(deviceSampleRate());
    resetSystemFitting();
    m_silentMicrophone = 0;
}

} // namespace orvix
