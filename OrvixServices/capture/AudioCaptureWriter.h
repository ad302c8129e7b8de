#pragma once

#include "CircularBuffer.h"
#include "capture/AudioRecordingFrames.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sf_private_tag;

namespace orvix {

// A recording file being written: WAV, mono, signed 16-bit. The header is rewritten after every write, so
// that a process killed mid-recording still leaves a file every reader opens with the length written so far.
class RecordingAudioFile {
public:
    // Creates or replaces the file; nothing when it cannot be opened (`error` then says why).
    static std::unique_ptr<RecordingAudioFile> create(const QString& path, int sampleRate, QString* error = nullptr);
    ~RecordingAudioFile();
    RecordingAudioFile(const RecordingAudioFile&) = delete;
    RecordingAudioFile& operator=(const RecordingAudioFile&) = delete;

    // False when not every sample was written.
    bool write(const qint16* samples, qint64 count);
    QString path() const { return m_path; }
    QString lastError() const;
    // The library's number for the last error (0: none).
    int lastErrorNumber() const;

private:
    RecordingAudioFile(sf_private_tag* file, QString path) : m_file(file), m_path(std::move(path)) { }
    sf_private_tag* m_file;
    QString m_path;
};

// When a stream's samples were captured, as its producer last told: the capture time (monotonic nanoseconds)
// of the sample at an index of the stream's ring, whose indexes only grow. The producer publishes without a lock
// or allocation (a sequence count around the two values); the writer reads the latest pair and counts on from
// it at the stream's rate.
class StreamCaptureTimes {
public:
    struct Anchor {
        qint64 index = 0;
        qint64 time = 0;
    };
    // Producer side.
    void publish(qint64 index, qint64 time);
    // Writer side: the latest pair, or none since the last forget.
    std::optional<Anchor> latest() const;
    // Writer side, while the producer is still: nothing is known any more.
    void forget();

private:
    // Odd while a pair is being written; 0 when nothing is known.
    std::atomic<quint64> m_sequence = 0;
    std::atomic<qint64> m_index = 0;
    std::atomic<qint64> m_time = 0;
};

// When a stream's samples were captured, from the pairs its producer tells, freed of their lateness. A producer
// tells when a block reached this side, which is when it was captured or later (its thread woke late, by tens of
// ms on a loaded machine), never earlier: so of the pairs of the last second or two, each counted back at the
// stream's nominal rate to where the stream began, the earliest is the least late. A single late pair moves
// nothing, and a device whose clock runs off its nominal rate is followed within the window. A pair later than
// the estimate by more than the jump is the stream having lost or skipped time (a hole, a pause, a full ring):
// the estimate starts again from it.
class CaptureClockFilter {
public:
    // The window is one to two blocks of this much of the stream.
    static constexpr int blockMs = 1000;
    static constexpr int jumpMs = 250;

    // Nothing is known any more; the pair last taken is not taken again.
    void reset(double rate);
    // Takes the producer's latest pair (the same pair again changes nothing).
    void add(StreamCaptureTimes::Anchor anchor);
    // When the sample at `index` of the stream was captured (monotonic nanoseconds), or none.
    std::optional<double> timeAt(double index) const;
    // Whether the estimate rests on pairs over a tenth of a second at least since it last started: one pair far
    // off (told very late, taken for a skip) is followed within that by one that takes it back.
    bool settled() const;

private:
    double m_rate = 0;
    std::optional<StreamCaptureTimes::Anchor> m_last;
    // The first pair taken since the reset; the minima are of its time's distance from the times the later pairs
    // give for its index, in ns.
    std::optional<StreamCaptureTimes::Anchor> m_origin;
    double m_current = 0;
    std::optional<double> m_previous;
    qint64 m_blockEnd = 0;
};

// Linear interpolation from one integer rate to another across chunk boundaries: the position of the next
// output sample, kept exactly in units of 1/(outputRate × positionScale) input samples, carries over to the next
// chunk, so that a long recording loses no fraction of a sample per chunk. The step between output samples can
// be trimmed by a few parts per million, for a device whose clock runs off its nominal rate.
class StreamingResampler {
public:
    // Units of a position per output unit: fine enough for a trim of a hundredth of a part per million.
    static constexpr qint64 positionScale = 4096;

    StreamingResampler(qint64 inputRate = 1, qint64 outputRate = 1) { reset(inputRate, outputRate); }
    // Starts afresh, untrimmed.
    void reset(qint64 inputRate, qint64 outputRate);
    // From the next output sample on, each takes the input of (1 + `trim`) × inputRate / outputRate samples: above
    // 0 the input goes by faster. Nothing else changes (the position, the last sample).
    void setTrim(double trim);
    double trim() const { return double(m_step - m_inputRate * positionScale) / double(m_inputRate * positionScale); }
    // Appends the output samples of `count` more input samples to `output`.
    void process(const float* input, qint64 count, std::vector<float>& output);
    // At most this many output samples come of `count` input samples.
    qint64 maximumOutput(qint64 count) const;
    // Exactly this many output samples would come of the next `count` input samples.
    qint64 outputCount(qint64 count) const;
    // The most input samples, up to `most`, whose output is no more than `outputs` samples.
    qint64 inputCountFor(qint64 outputs, qint64 most) const;
    // Where the output sample `back` places before the next one lies, in input samples from the first sample of
    // the next chunk (negative: in the chunks already taken), at the current step.
    double inputPosition(qint64 back = 0) const { return double(m_position - back * m_step) / double(m_unit); }

private:
    qint64 m_inputRate = 1;
    qint64 m_outputRate = 1;
    // One input sample in position units, and the step from one output sample to the next.
    qint64 m_unit = positionScale;
    qint64 m_step = positionScale;
    // Position of the next output sample relative to the first sample of the next chunk, in position units;
    // negative while it lies between the last chunk's final sample and the next chunk.
    qint64 m_position = 0;
    float m_previous = 0;
};

// A float sample as a signed 16-bit one: scaled by 32767, clamped and truncated; anything not finite is 0.
qint16 pcm16Sample(float sample);

// One write of the recording file that failed: the library's status and the chunk that did not go in.
struct RecordingWriteFailure {
    int status = 0;
    qint64 inputFrameCount = 0;
    qint64 outputFrameCount = 0;
    double inputSampleRate = 0;
    double outputSampleRate = 0;
    // Seconds of audio the file held before this write.
    double recordedDuration = 0;
};

// Carries the microphone from the capture callback into the recording file. The callback side
// (pushInterleaved) only downmixes into a preallocated buffer and fills the ring: no lock, no allocation.
// The writer side (drain, on one writer thread) reads the ring in chunks, resamples to the file's rate,
// converts, publishes each chunk as a live frame and appends it to the file.
//
// With system audio, each chunk of the microphone is written with the system audio of the same time: the two
// streams keep their own running positions, so that a time in either stem is the same time in the recording.
// Where the system stream starts (its first audio, and its first after a stop or a gap written as silence) is
// taken from the capture times both producers give (each stream's filtered: CaptureClockFilter): its first sample
// goes beside the microphone sample captured at the same moment, what was captured before the microphone audio
// still to be written is dropped (that time is written already), and a start later than that is silence up to
// it. From there on the two devices' clocks drift apart; the system stream's resampling is trimmed to keep it
// beside the microphone by the same times (the drift constants below). Without capture times the system audio
// starts beside the next microphone chunk to be written, and its drift is not corrected.
// The monitor's fragments come late now and then (by a few ms, by tens under load), so a chunk whose system part
// has not all come waits in the ring, up to the jitter allowance of microphone audio queued; past it, the part
// that came is kept and the rest is silence. A system stream that sends nothing for that long has stopped (a
// suspended or idle monitor): the chunks go on after the short start hold with silence until it sends again.
class MicrophoneCaptureWriter {
public:
    static constexpr qint64 readChunkSize = 2048;
    static constexpr qint64 renderFrameLimit = 4096;
    // The most microphone audio a chunk waits behind for its system part. The monitor hands over fragments of
    // about 21 ms (1024 frames at 48 kHz), which a loaded machine delays by up to some tens of ms, a few of them
    // at once; a quarter of a second lets a dozen late fragments through and keeps the live frames, which wait
    // with the mix, that little behind. The rings hold three seconds, so the microphone's never fills meanwhile.
    static constexpr int systemJitterAllowanceMs = 250;
    // While the system stream is taken to have stopped (or has not sent yet), a chunk still waits this much
    // microphone audio for system audio that may begin within its time: a fragment comes once it has played, at
    // rest some 20 ms after its first sample, and the part of it whose time has been written when it comes is
    // dropped. Three fragments' worth keeps a start at rest whole without holding the live frames much behind
    // when nothing plays.
    static constexpr int systemStartHoldMs = 64;
    // The two devices' clocks differ by some parts per million (a thousand at worst, as seen): over an hour the
    // system audio would gain or lose seconds against the microphone. Once placed, the system stream is kept
    // beside the microphone by when each was captured, as their filtered capture times tell: within the
    // tolerance nothing changes; past it the system stream's resampling step is trimmed, by one part per million
    // for each (time constant / 1e6) ms the offset lies beyond the tolerance, up to the trim limit — a pitch
    // change of some 3 cents at most, which nobody hears — so that a clock off by up to the limit is followed
    // with the offset within tolerance + drift × time constant (+ the filter's window × drift for a slow clock).
    // An offset past the jump, once both streams' estimates have settled, is taken back at once (its system audio
    // dropped, or silence put in): only a stream that lost or skipped time gets there.
    static constexpr double systemDriftToleranceMs = 2;
    static constexpr double systemDriftTimeConstantMs = 4000;
    static constexpr double systemTrimLimit = 2000e-6;
    static constexpr int systemDriftJumpMs = systemJitterAllowanceMs / 2;

    MicrophoneCaptureWriter(int outputSampleRate, std::shared_ptr<AudioRecordingFrameStreamHub> hub);

    // Writer side, while no callback runs: a ring of three seconds at the device's rate (at least 4096 samples),
    // kept when the capacity does not change.
    void configure(int deviceSampleRate, int channels);
    // The file the drain appends to, or none.
    void setFile(std::unique_ptr<RecordingAudioFile> file);
    std::unique_ptr<RecordingAudioFile> takeFile();
    // Whether the chunks are also published as live frames, and as which source.
    void setPublishedSource(std::optional<AudioRecordingFrameSource> source) { m_publishedSource = source; }
    // Where system and mixed chunks are published (the microphone's hub is the constructor's).
    void setSourceHubs(
        std::shared_ptr<AudioRecordingFrameStreamHub> system, std::shared_ptr<AudioRecordingFrameStreamHub> mixed)
    {
        m_systemHub = std::move(system);
        m_mixedHub = std::move(mixed);
    }

    // System audio. Writer side, while the tap delivers nothing: a ring of three seconds at `sampleRate` (at
    // least 4096 samples), kept when the capacity does not change, and the mix buffers sized for it.
    void configureSystem(double sampleRate);
    // Writer side: the system stream has ended. What the microphone queued is written first, with the system audio
    // that came for it; then no system ring, no system rate, and the system part is silence until the next
    // configuration.
    void resetSystem();
    // Tap side: mono samples at the system rate, the first played at `captured` (monotonic nanoseconds, as the
    // microphone's; none: right after the samples pushed before). Returns how many were stored; the rest are
    // counted as dropped.
    qint64 pushSystem(const float* samples, qint64 count, std::optional<qint64> captured = std::nullopt);
    // Any thread: the tap's cadence says the system rate is `snapped`; the writer takes it at its next drain,
    // when it still differs by 20 % or more, drops the system audio it holds at the old rate and writes the
    // microphone audio queued until then with a silent system part.
    void requestSystemRateAdjustment(double snapped, double observed);
    double systemSampleRate() const { return m_systemRate.load(std::memory_order_relaxed); }
    // Writer side: by how much the system stream's resampling step is trimmed now (0: not at all).
    double systemTrim() const { return m_systemResampler.trim(); }
    qint64 systemDroppedSampleCount() const { return m_systemDropped.load(std::memory_order_relaxed); }
    bool hasSystemRing() const { return m_systemRing != nullptr; }
    // Whether the recording takes system audio: the drain then mixes (without a system ring, the microphone
    // alone, its system stem silent).
    void setRecordDeviceOutput(bool value) { m_recordDeviceOutput = value; }
    // The microphone and system stems of a recording with system audio, or none.
    void setStemFiles(std::unique_ptr<RecordingAudioFile> microphone, std::unique_ptr<RecordingAudioFile> system);
    void closeStemFiles();

    // One chunk at the file's rate before it is converted, as the level meter takes it: the microphone, the
    // system audio fitted to it (none when no system audio came for the chunk), and whether the recording
    // takes system audio at all.
    struct MeterChunk {
        const float* microphone = nullptr;
        const float* system = nullptr;
        qint64 count = 0;
        bool recordsSystemAudio = false;
    };
    // Writer side: sees each chunk written to the file.
    void setChunkObserver(std::function<void(const MeterChunk&)> observer) { m_chunkObserver = std::move(observer); }
    // For tests only: runs on the writer side in a drain, between its look at the microphone queue and its pull of
    // the system ring, where the producers (on threads of their own) may hand over more of both at any moment.
    void setBeforeSystemPull(std::function<void()> hook) { m_beforeSystemPull = std::move(hook); }
    // Writer side: told of every write of the file that failed.
    void setWriteFailureObserver(std::function<void(const RecordingWriteFailure&)> observer)
    {
        m_writeFailureObserver = std::move(observer);
    }

    // Callback side: `frames` interleaved frames of the configured channel count, the first captured at
    // `captured` (monotonic nanoseconds; none: right after the frames pushed before). Returns how many were stored.
    qint64 pushInterleaved(const float* samples, qint64 frames, std::optional<qint64> captured = std::nullopt);

    // Writer side: writes what the ring holds, but for the chunks that wait for their system part; returns the
    // output samples written.
    qint64 drain();
    // Writer side: writes everything the ring holds, the system part that has not come as silence: at the end of
    // a recording, and before the microphone's rate changes.
    qint64 flush();
    // Writer side: drops what the rings hold unread and starts the resampler afresh.
    void discardPending();
    // Writer side: drops what the system ring holds unread, as the microphone starts again after a stretch
    // without a device: that system audio has no microphone audio to be mixed with.
    void discardPendingSystem();

    // Readable from any thread while the callback and the writer run (the diagnostics read them).
    qint64 droppedSampleCount() const { return m_dropped.load(std::memory_order_relaxed); }
    qint64 writeFailureCount() const { return m_writeFailures.load(std::memory_order_relaxed); }
    int deviceSampleRate() const { return m_deviceRate.load(std::memory_order_relaxed); }
    int channelCount() const { return m_channels; }

private:
    // Writes one chunk at the output rate to `file` (when open), publishing it first.
    void writeOutputChunk(const float* samples, qint64 count, RecordingAudioFile* file,
        std::optional<AudioRecordingFrameSource> source, qint64 inputCount);
    void publish(const qint16* samples, qint64 count, AudioRecordingFrameSource source);
    qint64 drainAll(bool finishing);
    qint64 drainMixed(bool finishing);
    // Reads and resamples the next microphone chunk of at most `most` samples into m_resampled; its input count
    // (0: the ring is empty).
    qint64 nextMicrophoneChunk(qint64 most = readChunkSize);
    // Moves what the system ring holds, fitted to the output rate, behind m_systemFitted.
    void pullSystem();
    // The system stream sends again after a start, a stop or a gap; `queued` microphone samples wait, counted
    // after the pull of the system audio that came, so that the count lacks none of the microphone's that came
    // with it.
    void resumeSystem(qint64 queued);
    // Places what m_systemFitted holds beside the microphone by the two streams' capture times; false when they
    // are not known or do not fit together (then nothing changed).
    bool placeSystemByCaptureTime();
    // Takes the latest capture times both producers told into their filters.
    void observeCaptureTimes();
    // Keeps the placed system stream beside the microphone by their filtered capture times.
    void steerSystem();
    void resetSystemFitting();
    void applySystemRateAdjustment();
    void resizeMixBuffers();

    const int m_outputRate;
    std::shared_ptr<AudioRecordingFrameStreamHub> m_hub;
    std::shared_ptr<AudioRecordingFrameStreamHub> m_systemHub;
    std::shared_ptr<AudioRecordingFrameStreamHub> m_mixedHub;
    std::unique_ptr<CircularBuffer> m_systemRing;
    std::atomic<double> m_systemRate = 0;
    // Written by the tap side, and by the writer for system audio that came after its time had been written.
    std::atomic<qint64> m_systemDropped = 0;
    std::atomic<double> m_pendingSystemRate = 0;
    std::atomic<double> m_pendingObservedRate = 0;
    bool m_recordDeviceOutput = false;
    std::unique_ptr<RecordingAudioFile> m_microphoneStem;
    std::unique_ptr<RecordingAudioFile> m_systemStem;
    std::vector<float> m_systemRead;
    // The system audio at the output rate that no chunk has taken yet, oldest first; its resampler keeps the
    // system stream's own running position, as the microphone's does.
    std::vector<float> m_systemFitted;
    StreamingResampler m_systemResampler;
    // Whether the system stream is taken to have stopped: the chunks then wait no more than the start hold for
    // it. So until it first sends, since a tap that never delivers must not hold the microphone back.
    bool m_systemStalled = true;
    // Whether the front of m_systemFitted is known to belong beside the next microphone output sample: not after
    // a (re)configuration, a stop, or a chunk whose system part was partly filled with silence, after which the
    // system audio still to come is placed again by when it was captured.
    bool m_systemPlaced = false;
    StreamCaptureTimes m_microphoneTimes;
    StreamCaptureTimes m_systemTimes;
    CaptureClockFilter m_microphoneClock;
    CaptureClockFilter m_systemClock;
    // Microphone input samples still to be written with a silent system part (after a rate adjustment).
    qint64 m_silentMicrophone = 0;
    std::vector<float> m_systemResampled;
    std::vector<float> m_mix;
    std::unique_ptr<CircularBuffer> m_ring;
    std::vector<float> m_mono = std::vector<float>(renderFrameLimit);
    std::vector<float> m_readBuffer = std::vector<float>(readChunkSize);
    std::vector<float> m_resampled;
    std::vector<qint16> m_converted;
    StreamingResampler m_resampler;
    std::unique_ptr<RecordingAudioFile> m_file;
    std::optional<AudioRecordingFrameSource> m_publishedSource = AudioRecordingFrameSource::microphone;
    std::function<void(const MeterChunk&)> m_chunkObserver;
    std::function<void(const RecordingWriteFailure&)> m_writeFailureObserver;
    std::function<void()> m_beforeSystemPull;
    // Output samples the current file holds.
    qint64 m_fileSamples = 0;
    std::atomic<int> m_deviceRate = 0;
    int m_channels = 1;
    std::atomic<qint64> m_dropped = 0; // written by the callback side only
    std::atomic<qint64> m_writeFailures = 0; // written by the writer side only
};

} // namespace orvix
