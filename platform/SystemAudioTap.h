#pragma once

#include "AudioCaptureUnit.h"
#include "AudioObjectProperties.h"

#include <QMutex>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orvix {

// One buffer of tapped audio as the sound server hands it over: interleaved frames of `channels` samples, or
// one channel of a non-interleaved set.
struct AudioTapBuffer {
    const void* data = nullptr;
    quint32 byteSize = 0;
    quint32 channels = 1;
};

struct AudioTapBufferList {
    const AudioTapBuffer* buffers = nullptr;
    int count = 0;
    // When the first frame was played by the output, on the clock of AudioCaptureTime; none when unknown.
    AudioCaptureTime captured;
};

// A step of building the tap that the sound server refused, with its status.
class SystemAudioTapError : public std::runtime_error {
public:
    enum class Step { createTap, createAggregateDevice, readTapFormat, createIOProc, startDevice };
    SystemAudioTapError(Step step, int status) : std::runtime_error("system audio tap"), step(step), status(status) { }
    Step step;
    int status;
};

// What the computer plays, captured beside the microphone: a tap over the output of every application, and an
// aggregate device around the tap and the default output that delivers the tapped audio to an IO block. On
// this desktop the tap is the default sink's monitor and the aggregate device a record stream on it. Objects
// are numbered by the layer (0 is none). Every member but the IO block is called from one thread at a time;
// the IO block runs on the server's thread and must not lock or allocate in its steady state.
class SystemAudioTap {
public:
    using IOBlock = std::function<void(const AudioTapBufferList&)>;
    // The candidates the writer's rate is resolved from; each absent when it cannot be read.
    struct OutputRates {
        std::optional<double> defaultOutputNominal;
        std::optional<double> aggregateNominal;
        std::optional<double> defaultOutputFormat;
    };
    // Told on a thread of the layer's own when the default output changes to another device, or when the
    // watched (default) output changes its format or rate.
    struct OutputListener {
        std::function<void()> defaultOutputChanged;
        std::function<void()> outputFormatChanged;
    };

    virtual ~SystemAudioTap() = default;

    virtual AudioObjectID createProcessTap() = 0; // throws SystemAudioTapError
    virtual void destroyProcessTap(AudioObjectID tap) = 0;
    // Around the tap and the default output as it is now; throws SystemAudioTapError.
    virtual AudioObjectID createAggregateDevice(AudioObjectID tap) = 0;
    virtual void destroyAggregateDevice(AudioObjectID aggregate) = 0;
    // The device's allowed buffer sizes in frames (none when unreadable) and the request of one.
    virtual std::optional<std::pair<quint32, quint32>> bufferFrameSizeRange(AudioObjectID aggregate) = 0;
    virtual bool setBufferFrameSize(AudioObjectID aggregate, quint32 frames) = 0;
    virtual AudioStreamBasicDescription tapFormat(AudioObjectID tap) = 0; // throws SystemAudioTapError
    virtual std::optional<AudioStreamBasicDescription> aggregateInputFormat(AudioObjectID aggregate) = 0;
    virtual OutputRates outputRates(AudioObjectID aggregate) = 0;
    // Registers the block and lets audio flow; throws SystemAudioTapError (createIOProc or startDevice) and
    // then holds nothing of the block.
    virtual void startIO(AudioObjectID aggregate, IOBlock block) = 0;
    // Stops the flow; when it returns the block runs no more.
    virtual void stopIO(AudioObjectID aggregate) = 0;

    virtual bool addOutputListener(OutputListener listener) = 0;
    virtual void removeOutputListener() = 0;
    // Whether the IO block always receives audio at the rate of the aggregate's format. A server that converts
    // every stream to the rate it was opened with does; its callbacks then come as the machine's scheduling
    // lets them, so their cadence measures the load rather than the device and corrects nothing.
    virtual bool deliversAtFormatRate() const { return false; }
};

// A tap for tests: `deliver` hands the block a buffer list as the server would, on the caller's thread.
class FakeSystemAudioTap final : public SystemAudioTap {
public:
    AudioStreamBasicDescription format{
        48000, AudioFormat::linearPCM, AudioFormat::flagIsFloat | AudioFormat::flagIsPacked, 8, 1, 8, 2, 32, 0};
    std::optional<AudioStreamBasicDescription> aggregateFormat;
    OutputRates rates{48000.0, 48000.0, 48000.0};
    std::optional<SystemAudioTapError> createTapFailure;
    std::optional<SystemAudioTapError> createAggregateFailure;
    std::optional<SystemAudioTapError> startFailure;
    int tapsCreated = 0;
    int tapsDestroyed = 0;
    int aggregatesDestroyed = 0;
    std::optional<quint32> requestedBufferFrames;
    OutputListener listener;
    bool listening = false;
    bool formatRateExact = false;

    AudioObjectID createProcessTap() override
    {
        if (createTapFailure)
            throw *std::exchange(createTapFailure, std::nullopt);
        return 100 + AudioObjectID(++tapsCreated);
    }
    void destroyProcessTap(AudioObjectID) override { ++tapsDestroyed; }
    AudioObjectID createAggregateDevice(AudioObjectID tap) override
    {
        if (createAggregateFailure)
            throw *std::exchange(createAggregateFailure, std::nullopt);
        return tap + 1000;
    }
    void destroyAggregateDevice(AudioObjectID) override { ++aggregatesDestroyed; }
    std::optional<std::pair<quint32, quint32>> bufferFrameSizeRange(AudioObjectID) override
    {
        return std::pair<quint32, quint32>{15, 4096};
    }
    bool setBufferFrameSize(AudioObjectID, quint32 frames) override
    {
        requestedBufferFrames = frames;
        return true;
    }
    AudioStreamBasicDescription tapFormat(AudioObjectID) override { return format; }
    std::optional<AudioStreamBasicDescription> aggregateInputFormat(AudioObjectID) override { return aggregateFormat; }
    OutputRates outputRates(AudioObjectID) override { return rates; }
    void startIO(AudioObjectID, IOBlock block) override
    {
        if (startFailure)
            throw *std::exchange(startFailure, std::nullopt);
        QMutexLocker lock(&m_mutex);
        m_block = std::move(block);
    }
    void stopIO(AudioObjectID) override
    {
        QMutexLocker lock(&m_mutex);
        m_block = {};
    }
    bool addOutputListener(OutputListener given) override
    {
        listener = std::move(given);
        listening = true;
        return true;
    }
    void removeOutputListener() override
    {
        listener = {};
        listening = false;
    }
    bool deliversAtFormatRate() const override { return formatRateExact; }
    bool running() const
    {
        QMutexLocker lock(&m_mutex);
        return bool(m_block);
    }
    // Interleaved float frames of `format`'s channel count, as one buffer; false when no IO runs.
    bool deliver(const float* interleaved, qint64 frames, AudioCaptureTime captured = std::nullopt)
    {
        const AudioTapBuffer buffer{
            interleaved, quint32(frames * qint64(format.channelsPerFrame) * 4), format.channelsPerFrame};
        return deliver({&buffer, 1, captured});
    }
    bool deliver(const AudioTapBufferList& list)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_block)
            return false;
        m_block(list);
        return true;
    }

private:
    mutable QMutex m_mutex;
    IOBlock m_block;
};

} // namespace orvix
