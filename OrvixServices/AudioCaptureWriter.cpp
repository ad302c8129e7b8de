/*
 * Takes captured microphone audio from interleaved float samples to a mono 16-bit WAV file.
 * pushInterleaved mixes the channels down and stores the result in a ring; drain empties the ring
 * in chunks, resamples and converts them, then passes each to the observer, the hub and the file,
 * in that order. Until configure has created the ring and sized the work buffers, both methods
 * return 0. The resampler carries its position and last sample from one chunk to the next, so
 * chunks must arrive in order and a break in the audio needs a reset.
 */
#include "AudioCaptureWriter.h"

#include "AppLogger.h"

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

// Returns null when the file cannot be opened, and fills in the reason only if the caller passed
// somewhere to put it. With no handle yet, the text comes from libsndfile's error state for a null
// handle.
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
    // Writing fewer samples than asked counts as failure, even if some reached the file.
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

void StreamingResampler::reset(qint64 inputRate, qint64 outputRate)
{
    // A rate of zero or less becomes 1, which keeps the divisions by either rate defined.
    m_inputRate = std::max<qint64>(1, inputRate);
    m_outputRate = std::max<qint64>(1, outputRate);
    m_position = 0;
    m_previous = 0;
}

qint64 StreamingResampler::maximumOutput(qint64 count) const
{
    // An upper bound used to size buffers, not the exact count. From 48000 to 16000, 4800 samples
    // give 4801 × 16000 / 48000 + 2 = 1602.
    return (count + 1) * m_outputRate / m_inputRate + 2;
}

void StreamingResampler::process(const float* input, qint64 count, std::vector<float>& output)
{
    if (count <= 0)
        return;
    // Equal rates need no interpolation, so the samples are copied as they are and the position
    // stays at 0.
    if (m_inputRate == m_outputRate && m_position == 0) {
        output.insert(output.end(), input, input + count);
        return;
    }
    // Output samples lie at m_position + k × inputRate (in 1/outputRate units); each needs the input sample
    // on either side, so one at or past the chunk's last sample waits for the next chunk.
    const qint64 last = (count - 1) * m_outputRate;
    while (m_position < last) {
        // A negative position lies between the previous chunk's last sample and this chunk's
        // first, so index becomes -1 and m_previous is the left neighbour. Plain division would
        // round toward zero and give index 0.
        const qint64 index = m_position >= 0 ? m_position / m_outputRate : -1;
        const qint64 remainder = m_position - index * m_outputRate;
        const float left = index < 0 ? m_previous : input[index];
        const float right = input[index + 1];
        const float fraction = float(double(remainder) / double(m_outputRate));
        output.push_back(left + (right - left) * fraction);
        m_position += m_inputRate;
    }
    // Moves the origin to the next chunk's first sample. From 48000 to 16000 with 4 samples,
    // input[0] is output, the position becomes 48000 and stops there, and 48000 - 64000 leaves
    // -16000. The next chunk then starts with remainder 0 on m_previous, which is the old
    // input[3], so every third sample is kept across the border.
    m_position -= count * m_outputRate;
    m_previous = input[count - 1];
}

qint16 pcm16Sample(float sample)
{
    // NaN and infinity become silence, since converting a NaN to an integer is undefined.
    if (!std::isfinite(sample))
        return 0;
    // Clamping comes before the conversion, which cuts off the fraction: 0.5 gives 16383, 1.5
    // gives 32767 and -1.5 gives -32768.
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
    // Room for three seconds at the device rate, with a floor of 4096 samples: 48000 gives 144000.
    // A ring that already has this capacity is kept.
    const qint64 capacity = std::max<qint64>(4096, qint64(3) * deviceSampleRate);
    if (!m_ring || m_ring->capacity() != capacity)
        m_ring = std::make_unique<CircularBuffer>(capacity);
    m_deviceRate = deviceSampleRate;
    m_channels = std::max(1, channels);
    m_resampler.reset(deviceSampleRate, m_outputRate);
    // Sized for the largest chunk that drain reads, so its conversion loop stays within
    // m_converted and m_resampled need not grow.
    const qint64 most = m_resampler.maximumOutput(readChunkSize);
    m_resampled.reserve(size_t(most));
    m_converted.resize(size_t(most));
}

void MicrophoneCaptureWriter::setFile(std::unique_ptr<RecordingAudioFile> file)
{
    m_file = std::move(file);
    // The count belongs to the file: failure reports derive the recorded duration from it.
    m_fileSamples = 0;
}

std::unique_ptr<RecordingAudioFile> MicrophoneCaptureWriter::takeFile()
{
    return std::move(m_file);
}

qint64 MicrophoneCaptureWriter::pushInterleaved(const float* samples, qint64 frames)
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
            // The average, not the sum, keeps the mix within the range of its inputs: 0.5 and 0.1
            // give 0.3.
            m_mono[size_t(i)] = sum / float(m_channels);
        }
        mono = m_mono.data();
    }
    // The ring may take fewer frames than offered. The rest is counted as dropped, not retried,
    // and the caller gets the number stored.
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
    if (!m_ring || deviceSampleRate() <= 0)
        return 0;
    qint64 written = 0;
    while (true) {
        const qint64 count = m_ring->read(m_readBuffer.data(), readChunkSize);
        if (count <= 0)
            break;
        m_resampled.clear();
        m_resampler.process(m_readBuffer.data(), count, m_resampled);
        const qint64 produced = qint64(m_resampled.size());
        // Without a file the ring is still emptied and the resampler still advances, but the
        // observer and the hub get nothing. A very short chunk may also produce no output yet.
        if (produced == 0 || !m_file)
            continue;
        if (m_chunkObserver)
            m_chunkObserver(m_resampled.data(), produced);
        for (qint64 i = 0; i < produced; ++i)
            m_converted[size_t(i)] = pcm16Sample(m_resampled[size_t(i)]);
        if (m_publishedSource && m_hub) {
            // The frame carries little-endian samples whatever the machine's order.
            QByteArray bytes(produced * 2, Qt::Uninitialized);
            for (qint64 i = 0; i < produced; ++i) {
                // The unsigned copy gives the bytes of negative samples directly: -2 becomes
                // 0xfffe and is sent as fe, then ff.
                const quint16 value = quint16(m_converted[size_t(i)]);
                bytes[2 * i] = char(value & 0xff);
                bytes[2 * i + 1] = char(value >> 8);
            }
            m_hub->publish({.source = *m_publishedSource, .pcm16Data = bytes, .sampleRate = m_outputRate});
        }
        // A failed write does not stop the loop. The chunk is missing from both counts, though the
        // observer and the hub have already had it, and the next chunk is tried as usual.
        if (m_file->write(m_converted.data(), produced)) {
            written += produced;
            m_fileSamples += produced;
        } else {
            m_writeFailures.fetch_add(1, std::memory_order_relaxed);
            captureWriterLog().error(QStringLiteral("❌ Audio file write failed: %1").arg(m_file->lastError()));
            if (m_writeFailureObserver)
                m_writeFailureObserver({.status = m_file->lastErrorNumber(),
                    .inputFrameCount = count,
                    .outputFrameCount = produced,
                    .inputSampleRate = double(deviceSampleRate()),
                    .outputSampleRate = double(m_outputRate),
                    .recordedDuration = double(m_fileSamples) / m_outputRate});
        }
    }
    return written;
}

void MicrophoneCaptureWriter::discardPending()
{
    if (m_ring)
        m_ring->reset();
    // The resampler must forget its last sample too, or the first new output could be interpolated
    // from discarded audio.
    m_resampler.reset(deviceSampleRate(), m_outputRate);
}

} // namespace orvix
