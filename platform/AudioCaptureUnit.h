#pragma once

#include <QMutex>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orvix {

// The capture format a prepared unit delivers: interleaved 32-bit float at the device's own rate.
struct AudioCaptureFormat {
    int sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioCaptureFormat&) const = default;
};

// A unit step the sound server refused, with its status code.
class AudioCaptureUnitError : public std::runtime_error {
public:
    enum class Step { create, setDevice, getFormat, initialize, start };
    AudioCaptureUnitError(Step step, int status, const QString& detail = {})
        : std::runtime_error(detail.toStdString())
        , step(step)
        , status(status)
    {
    }
    Step step;
    int status;
};

// When the first frame of a block was captured, in nanoseconds of the monotonic clock (CLOCK_MONOTONIC, the
// clock of std::chrono::steady_clock here), as the sound server's timing tells; none when it cannot tell (no
// timing has come yet, or the block is silence put in for a stretch the device gave nothing).
using AudioCaptureTime = std::optional<qint64>;

// The microphone input of the sound server. Prepared means connected to a device and held still; start and
// stop let samples flow or hold them; dispose lets the device go. The render callback runs on the server's
// own thread with each block as it arrives: it must not lock or allocate. Every other member is called from
// one thread at a time.
class AudioCaptureUnit {
public:
    using RenderCallback = std::function<void(const float* interleaved, qint64 frames, AudioCaptureTime captured)>;

    virtual ~AudioCaptureUnit() = default;
    // Connects to the device (by its id in the device list) and returns its format; throws AudioCaptureUnitError.
    virtual AudioCaptureFormat prepare(quint32 deviceID, RenderCallback render) = 0;
    virtual void start() = 0; // throws AudioCaptureUnitError
    virtual void stop() = 0;
    virtual void dispose() = 0;
    virtual std::optional<quint32> preparedDeviceID() const = 0;
    virtual bool isStarted() const = 0;
};

// A unit for tests: `render` feeds it samples as the server would, on the caller's thread, while started.
// A failure set for a step is thrown by the next call of that step; hooks run inside prepare and start.
class FakeAudioCaptureUnit final : public AudioCaptureUnit {
public:
    AudioCaptureFormat format{48000, 2};
    std::optional<AudioCaptureUnitError> prepareFailure;
    std::optional<AudioCaptureUnitError> startFailure;
    std::function<void(quint32)> onPrepare;
    std::function<void()> onStart;
    int prepareCount = 0;
    int disposeCount = 0;

    AudioCaptureFormat prepare(quint32 deviceID, RenderCallback render) override
    {
        ++prepareCount;
        if (onPrepare)
            onPrepare(deviceID);
        if (prepareFailure)
            throw *std::exchange(prepareFailure, std::nullopt);
        QMutexLocker lock(&m_mutex);
        m_render = std::move(render);
        m_device = deviceID;
        m_started = false;
        return format;
    }
    void start() override
    {
        if (onStart)
            onStart();
        if (startFailure)
            throw *std::exchange(startFailure, std::nullopt);
        QMutexLocker lock(&m_mutex);
        m_started = m_device.has_value();
    }
    void stop() override
    {
        QMutexLocker lock(&m_mutex);
        m_started = false;
    }
    void dispose() override
    {
        QMutexLocker lock(&m_mutex);
        ++disposeCount;
        m_started = false;
        m_device.reset();
        m_render = {};
    }
    std::optional<quint32> preparedDeviceID() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_device;
    }
    bool isStarted() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_started;
    }
    // Delivers one block when started; false when the unit holds it back.
    bool render(const float* interleaved, qint64 frames, AudioCaptureTime captured = std::nullopt)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_started || !m_render)
            return false;
        m_render(interleaved, frames, captured);
        return true;
    }

private:
    mutable QMutex m_mutex;
    RenderCallback m_render;
    std::optional<quint32> m_device;
    bool m_started = false;
};

} // namespace orvix
