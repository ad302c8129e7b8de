#pragma once

#include "SystemAudioTap.h"
#include "capture/AudioCaptureWriter.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace orvix {

// The system-audio side of a recording: builds the tap and its aggregate device around the default output,
// downmixes what the IO block receives into the writer's system ring, measures the real rate of the tapped
// stream from the cadence of the IO buffers and corrects the writer's rate, and rebuilds the whole when the
// default output or its format changes while the recording goes on. Lives on the recorder's thread; the IO
// block runs on the tap's.
class SystemAudioCapture : public QObject {
    Q_OBJECT
public:
    enum class TapSampleFormat { float32, int16, unsupported };

    struct Host {
        MicrophoneCaptureWriter& writer;
        // Held while the writer drains; the system ring is configured and reset under it.
        std::mutex& writerLock;
        std::function<void()> wakeWriter;
        // Monotonic nanoseconds.
        std::function<qint64()> clock;
        // The recorder's thread: the recording captures system audio, and it runs.
        std::function<bool()> recordDeviceOutput;
        std::function<bool()> isRecording;
        // Any thread: samples are taken now.
        std::function<bool()> capturing;
        // A start under way wants system audio (read under the recorder's lifecycle lock).
        std::function<bool()> startAttemptWantsSystemAudio;
    };

    static constexpr qint64 rebuildDebounceMs = 300;
    static constexpr qint64 pendingAfterStartMs = 350;

    SystemAudioCapture(SystemAudioTap& tap, Host host, QObject* parent = nullptr);
    ~SystemAudioCapture() override;

    // Builds and starts the tap; nothing when one exists. Throws AudioRecordingServiceError, having torn down
    // what it built (the rebuild state is kept).
    void start();
    void stop(bool resetRebuildState);
    // A rebuild asked for while the recording was starting runs a moment after it has started.
    void schedulePendingRebuildAfterStart();
    // Queued: handled on the recorder's thread after the caller returns.
    void requestRebuild(const QString& reason);

    bool isRunning() const { return m_processTapID != 0; }
    bool isRebuilding() const { return m_isRebuilding; }
    bool hasPendingRebuild() const { return m_pendingRebuild; }
    TapSampleFormat tapSampleFormat() const { return m_tapSampleFormat; }
    AudioStreamBasicDescription tapIOFormat() const { return m_tapIOFormat; }
    qint64 tapProcessedBufferCount() const { return m_tapProcessedBufferCount.load(std::memory_order_relaxed); }
    double observedSampleRate() const { return m_observedRate.load(std::memory_order_relaxed); }
    int observedSampleCount() const { return m_observedCount.load(std::memory_order_relaxed); }
    double systemWriterSampleRate() const { return m_host.writer.systemSampleRate(); }

    // The writer's rate: the first of the default output's nominal rate, the aggregate's, the default output's
    // stream format and the tap's rate that is there.
    static double resolveWriterSampleRate(const SystemAudioTap::OutputRates& rates, double tapSampleRate);
    static QString describeResolution(double resolved, const SystemAudioTap::OutputRates& rates, double tapRate);
    // The standard rate nearest to `rate` (a tie keeps the lower).
    static double snapToStandardRate(double rate);
    static TapSampleFormat sampleFormatOf(const AudioStreamBasicDescription& format);
    // Mono float of one buffer list into `scratch` (grown only when too small); the samples and their count,
    // or the first buffer itself for mono float. Nothing (0 frames) when the list cannot be read.
    static std::pair<const float*, qint64> downmix(const AudioTapBufferList& list,
        const AudioStreamBasicDescription& format, TapSampleFormat sampleFormat, std::vector<float>& scratch);

    // The IO block's work, also for tests: downmix, cadence, ring.
    void handleTapInput(const AudioTapBufferList& list);
    // The cadence step alone (IO side).
    void updateObservedTapRate(qint64 frames, qint64 nowNanos);

signals:
    // After each rebuild that ran to the end, and after each one skipped because nothing would change.
    void rebuilt();
    void rebuildSkipped();
    void rebuildFailed();

private:
    void buildTapObjects();
    void startIOBlock();
    void teardownTapObjects();
    void resetCadence();
    double resolveAndLog(double tapRate, bool log);
    void installOutputListeners();
    void removeOutputListeners();
    void handleRebuildRequest(const QString& reason);
    bool wantsSystemAudio() const;
    bool shouldSkipRebuild(const QString& reason);
    void rebuild(const QString& reason);
    void finishRebuild();

    SystemAudioTap& m_tap;
    Host m_host;
    AudioObjectID m_processTapID = 0;
    AudioObjectID m_aggregateDeviceID = 0;
    bool m_ioRunning = false;
    AudioStreamBasicDescription m_tapIOFormat{};
    qint64 m_tapBytesPerFrame = 0;
    TapSampleFormat m_tapSampleFormat = TapSampleFormat::unsupported;
    bool m_listening = false;

    // IO side.
    std::vector<float> m_conversion;
    std::atomic<qint64> m_tapProcessedBufferCount = 0;
    std::atomic<qint64> m_lastTapFrames = 0;
    QTimer m_tapLogTimer;
    qint64 m_lastBufferTime = 0;
    std::atomic<double> m_observedRate = 0;
    std::atomic<int> m_observedCount = 0;
    qint64 m_lastRateAdjustment = 0;

    // Rebuild state, on the recorder's thread.
    bool m_isRebuilding = false;
    bool m_pendingRebuild = false;
    bool m_startupPendingScheduled = false;
    qint64 m_lastRebuild = 0;
    // Bumped by every stop that resets the state: a timer of an earlier recording then does nothing.
    quint64 m_generation = 0;
};

} // namespace orvix
