/*
 * Captures the system's output through a tap and an aggregate device, mixes it to mono and hands
 * it to the host's writer. start() builds the tap objects, configures the writer and starts the IO
 * block; from then on handleTapInput() pushes samples and measures the delivery rate. Changes of
 * the output device arrive as queued requests, and handleRebuildRequest() decides whether to
 * rebuild, skip, or wait. teardownTapObjects() releases things in the reverse order of their
 * making. m_generation ties delayed rebuild work to the current run: a full stop() raises it, and
 * older work then does nothing.
 */
#include "capture/SystemAudioCapture.h"

#include "capture/AudioRecorder.h"
#include "logging/AppLogger.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace orvix {

namespace {

const Logger& systemTapLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}

constexpr qint64 nanosPerSecond = 1'000'000'000;
constexpr quint32 preferredTapBufferFrames = 1024;
// When this flag is set, each channel has a buffer of its own; when it is clear, the channels
// alternate within one buffer.
constexpr quint32 nonInterleavedFlag = 1u << 5;

// Translates the step at which the tap failed into the recorder's error kind and keeps the system
// status. A step not named in the switch would be reported as a failed device start.
AudioRecordingServiceError serviceErrorFor(const SystemAudioTapError& error)
{
    using Kind = AudioRecordingServiceError::Kind;
    switch (error.step) {
    case SystemAudioTapError::Step::createTap:
        return AudioRecordingServiceError(Kind::failedToCreateProcessTap, error.status);
    case SystemAudioTapError::Step::createAggregateDevice:
        return AudioRecordingServiceError(Kind::failedToCreateAggregateDevice, error.status);
    case SystemAudioTapError::Step::readTapFormat:
        return AudioRecordingServiceError(Kind::failedToGetTapFormat, error.status);
    case SystemAudioTapError::Step::createIOProc:
        return AudioRecordingServiceError(Kind::failedToCreateTapIOProc, error.status);
    case SystemAudioTapError::Step::startDevice:
        break;
    }
    return AudioRecordingServiceError(Kind::failedToStartTapDevice, error.status);
}

QString rateText(const std::optional<double>& rate)
{
    return rate ? QString::number(*rate, 'f', 1) : QStringLiteral("n/a");
}

template <class Sample>
float tapSample(const void* data, qint64 index)
{
    Sample value;
    // Copied rather than dereferenced, since the buffer need not be aligned for the sample type.
    std::memcpy(&value, static_cast<const char*>(data) + index * qint64(sizeof(Sample)), sizeof(Sample));
    if constexpr (std::is_same_v<Sample, float>)
        return value;
    else
        return float(value) / 32767.0f;
}

// Averages the channels of each frame into one float. The caller guarantees that the first buffer
// holds all the frames and that out has room for them.
template <class Sample>
void downmixInto(const AudioTapBufferList& list, qint64 channels, bool nonInterleaved, qint64 frames, float* out)
{
    if (nonInterleaved && list.count > 1) {
        const int used = int(std::min<qint64>(list.count, channels));
        for (qint64 i = 0; i < frames; ++i) {
            float sum = 0;
            for (int b = 0; b < used; ++b) {
                // A shorter buffer of the set contributes what it has.
                if (list.buffers[b].data && qint64(list.buffers[b].byteSize) >= (i + 1) * qint64(sizeof(Sample)))
                    sum += tapSample<Sample>(list.buffers[b].data, i);
            }
            // Divides by the format's channel count even when a buffer is missing or short, so the
            // missing part counts as silence: 0.8 on the left with no right buffer gives 0.4.
            out[i] = sum / float(channels);
        }
        return;
    }
    // Interleaved frames; a single buffer of a non-interleaved set is read the same way with its own count.
    const qint64 stride = nonInterleaved ? 1 : channels;
    const void* data = list.buffers[0].data;
    for (qint64 i = 0; i < frames; ++i) {
        float sum = 0;
        for (qint64 c = 0; c < stride; ++c)
            sum += tapSample<Sample>(data, i * stride + c);
        out[i] = sum / float(channels);
    }
}

} // namespace

SystemAudioCapture::SystemAudioCapture(SystemAudioTap& tap, Host host, QObject* parent)
    : QObject(parent)
    , m_tap(tap)
    , m_host(std::move(host))
{
    // The periodic line about the tapped buffers is written here, not in the IO block, which must not allocate.
    m_tapLogTimer.setInterval(2000);
    connect(&m_tapLogTimer, &QTimer::timeout, this, [this] {
        const qint64 count = tapProcessedBufferCount();
        // Nothing is logged until the first buffer has been processed.
        if (count == 0)
            return;
        systemTapLog().debug(
            QStringLiteral("🎛️ System audio tap: buffers=%1, frames=%2, channels=%3, interleaved=%4")
                .arg(count)
                .arg(m_lastTapFrames.load(std::memory_order_relaxed))
                .arg(std::max<quint32>(1, m_tapIOFormat.channelsPerFrame))
                .arg((m_tapIOFormat.formatFlags & nonInterleavedFlag) == 0 ? 1 : 0));
    });
}

// stop() still calls the tap and the host's writer, so both have to outlive this object.
SystemAudioCapture::~SystemAudioCapture()
{
    stop(true);
}

// Only 32-bit float and signed 16-bit linear PCM are accepted; any other width, such as 24-bit,
// makes buildTapObjects() throw.
SystemAudioCapture::TapSampleFormat SystemAudioCapture::sampleFormatOf(const AudioStreamBasicDescription& format)
{
    if (format.formatID != AudioFormat::linearPCM)
        return TapSampleFormat::unsupported;
    if ((format.formatFlags & AudioFormat::flagIsFloat) && format.bitsPerChannel == 32)
        return TapSampleFormat::float32;
    if ((format.formatFlags & AudioFormat::flagIsSignedInteger) && format.bitsPerChannel == 16)
        return TapSampleFormat::int16;
    return TapSampleFormat::unsupported;
}

double SystemAudioCapture::resolveWriterSampleRate(const SystemAudioTap::OutputRates& rates, double tapSampleRate)
{
    // The first positive rate in this order wins. With no default output rate, an aggregate rate
    // of 48000 and an output format of 44100, the result is 48000; the tap's own rate is the last
    // resort.
    for (const std::optional<double>& candidate :
        {rates.defaultOutputNominal, rates.aggregateNominal, rates.defaultOutputFormat}) {
        if (candidate && *candidate > 0)
            return *candidate;
    }
    return tapSampleRate;
}

QString SystemAudioCapture::describeResolution(
    double resolved, const SystemAudioTap::OutputRates& rates, double tapRate)
{
    return QStringLiteral(
        "🎚️ Resolved system writer sample rate %1Hz (defaultOutputNominal=%2 aggregateNominal=%3 "
        "defaultOutputFormat=%4 tapFormat=%5)")
        .arg(QString::number(resolved, 'f', 1), rateText(rates.defaultOutputNominal), rateText(rates.aggregateNominal),
            rateText(rates.defaultOutputFormat), rateText(tapRate > 0 ? std::optional(tapRate) : std::nullopt));
}

double SystemAudioCapture::snapToStandardRate(double rate)
{
    static constexpr std::array<double, 7> standard{8000, 12000, 16000, 24000, 32000, 44100, 48000};
    // A measured 46000 is 1900 from 44100 and 2000 from 48000, so it becomes 44100; 10000 lies
    // midway between 8000 and 12000 and becomes 8000.
    double best = standard[0];
    for (const double candidate : standard) {
        // Strictly nearer only: a tie keeps the lower rate found first.
        if (std::abs(candidate - rate) < std::abs(best - rate))
            best = candidate;
    }
    return best;
}

// Asks the tap for the current output rates each time, so the answer can differ from the rate the
// writer was configured with; shouldSkipRebuild() relies on that. It passes false to leave the
// result out of the log.
double SystemAudioCapture::resolveAndLog(double tapRate, bool log)
{
    const SystemAudioTap::OutputRates rates = m_tap.outputRates(m_aggregateDeviceID);
    const double resolved = resolveWriterSampleRate(rates, tapRate);
    if (log)
        systemTapLog().info(describeResolution(resolved, rates, tapRate));
    return resolved;
}

// Creates the tap, then the aggregate device on top of it, and works out the format the IO block
// will read. If the aggregate device fails, the tap is destroyed here; after a later exception
// both IDs stay set, and teardownTapObjects() has to release them.
void SystemAudioCapture::buildTapObjects()
{
    m_processTapID = m_tap.createProcessTap();
    try {
        m_aggregateDeviceID = m_tap.createAggregateDevice(m_processTapID);
    } catch (const SystemAudioTapError&) {
        m_tap.destroyProcessTap(std::exchange(m_processTapID, 0));
        throw;
    }
    // The buffer size is a wish: a device that does not take it still records.
    const auto range = m_tap.bufferFrameSizeRange(m_aggregateDeviceID);
    // The preferred 1024 frames are fitted into the device's range: a range of 64 to 512 gives
    // 512, one of 2048 to 4096 gives 2048.
    const quint32 frames
        = range ? std::min(range->second, std::max(range->first, preferredTapBufferFrames)) : preferredTapBufferFrames;
    if (m_tap.setBufferFrameSize(m_aggregateDeviceID, frames))
        systemTapLog().info(QStringLiteral("✅ Aggregate device buffer size set to %1 frames").arg(frames));
    else
        systemTapLog().error(QStringLiteral("⚠️ Failed to set aggregate buffer size: %1").arg(frames));

    const AudioStreamBasicDescription tapFormat = m_tap.tapFormat(m_processTapID);
    const std::optional<AudioStreamBasicDescription> aggregateFormat = m_tap.aggregateInputFormat(m_aggregateDeviceID);
    if (!aggregateFormat)
        systemTapLog().error(QStringLiteral("⚠️ Failed to read aggregate input format: unreadable"));
    // The IO block runs on the aggregate device, so that device's format comes first and the tap's
    // is the fallback.
    m_tapIOFormat = aggregateFormat.value_or(tapFormat);
    const qint64 channels = std::max<qint64>(1, m_tapIOFormat.channelsPerFrame);
    // A format that leaves the frame size at zero gets one from its bits: 32 bits and 2 channels
    // give 8 bytes. The result is always positive, and handleTapInput() takes zero to mean that no
    // format is set.
    m_tapBytesPerFrame = m_tapIOFormat.bytesPerFrame != 0
        ? qint64(m_tapIOFormat.bytesPerFrame)
        : (m_tapIOFormat.bitsPerChannel >= 8 ? qint64(m_tapIOFormat.bitsPerChannel / 8) : 1) * channels;
    m_tapSampleFormat = sampleFormatOf(m_tapIOFormat);
    if (m_tapSampleFormat == TapSampleFormat::unsupported)
        throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::unsupportedSystemAudioFormat);
}

// Needs buildTapObjects() and the writer's configuration first, because buffers may arrive as soon
// as the IO starts.
void SystemAudioCapture::startIOBlock()
{
    if (m_aggregateDeviceID == 0)
        throw AudioRecordingServiceError(
            AudioRecordingServiceError::Kind::failedToCreateTapIOProc, AudioObjectStatus::badObject);
    // The scratch is made ready for the buffers the device was asked for, so that the block allocates nothing.
    const size_t expected = size_t(std::max<qint64>(8192, qint64(preferredTapBufferFrames) * 4));
    if (m_conversion.size() < expected)
        m_conversion.assign(expected, 0.0f);
    m_tap.startIO(m_aggregateDeviceID, [this](const AudioTapBufferList& list) { handleTapInput(list); });
    // Set after startIO() has returned, so that teardown does not stop an IO block whose start
    // threw.
    m_ioRunning = true;
}

void SystemAudioCapture::start()
{
    // An existing tap counts as started: a second call does not build another or configure the
    // writer again.
    if (m_processTapID != 0) {
        // A rebuild that ran between the recording's first moments and this call leaves no listeners behind.
        if (!m_listening)
            installOutputListeners();
        return;
    }
    systemTapLog().info(QStringLiteral("🎵 Starting system audio tap on the PulseAudio monitor..."));
    // The inner try turns tap errors into service errors; the outer one cleans up after any
    // exception, the unsupported format included, and passes it on.
    try {
        try {
            buildTapObjects();
            m_tapProcessedBufferCount = 0;
            m_lastTapFrames = 0;
            resetCadence();
            m_startupPendingScheduled = false;
            const double rate = resolveAndLog(m_tapIOFormat.sampleRate, true);
            {
                // The writer is configured before the IO block runs, because handleTapInput()
                // drops buffers while there is no system ring.
                std::lock_guard<std::mutex> lock(m_host.writerLock);
                m_host.writer.configureSystem(rate);
            }
            installOutputListeners();
            startIOBlock();
        } catch (const SystemAudioTapError& error) {
            throw serviceErrorFor(error);
        }
    } catch (...) {
        // Without the reset, a queued rebuild request and the generation survive a failed start.
        stop(false);
        throw;
    }
    m_tapLogTimer.start();
    systemTapLog().info(QStringLiteral("✅ System audio tap on the PulseAudio monitor started (%1 Hz, %2 ch)")
                            .arg(m_tapIOFormat.sampleRate, 0, 'f', 6)
                            .arg(m_tapIOFormat.channelsPerFrame));
}

void SystemAudioCapture::teardownTapObjects()
{
    // The IO block uses this object and the writer's ring, so it stops before the devices go and
    // before the writer is reset.
    if (m_ioRunning && m_aggregateDeviceID != 0) {
        m_tap.stopIO(m_aggregateDeviceID);
        m_ioRunning = false;
    }
    // The ID is zeroed as it is handed over, so a repeated teardown skips the device.
    if (m_aggregateDeviceID != 0)
        m_tap.destroyAggregateDevice(std::exchange(m_aggregateDeviceID, 0));
    if (m_processTapID != 0)
        m_tap.destroyProcessTap(std::exchange(m_processTapID, 0));
    std::lock_guard<std::mutex> lock(m_host.writerLock);
    m_host.writer.resetSystem();
}

void SystemAudioCapture::stop(bool resetRebuildState)
{
    // Read before the teardown clears both values; it keeps a stop of an idle capture out of the
    // log.
    const bool wasRunning = m_processTapID != 0 || m_listening;
    m_tapLogTimer.stop();
    // Listeners go first, so that taking the devices down does not post new rebuild requests.
    removeOutputListeners();
    teardownTapObjects();
    m_tapSampleFormat = TapSampleFormat::unsupported;
    m_tapBytesPerFrame = 0;
    m_tapIOFormat = {};
    // Leaves the size at zero, so the next startIOBlock() fills the scratch with zeros again.
    m_conversion.clear();
    m_tapProcessedBufferCount = 0;
    m_lastTapFrames = 0;
    resetCadence();
    if (resetRebuildState) {
        m_isRebuilding = false;
        m_pendingRebuild = false;
        m_startupPendingScheduled = false;
        m_lastRebuild = 0;
        // Posted rebuilds and timers compare the generation they captured with this one and return
        // when it has moved on.
        ++m_generation;
    }
    if (wasRunning)
        systemTapLog().info(QStringLiteral("🛑 System audio tap on the PulseAudio monitor stopped"));
}

// With the last buffer time at zero, the next buffer only sets the time, so the pause across a
// restart is not measured as a rate.
void SystemAudioCapture::resetCadence()
{
    m_lastBufferTime = 0;
    m_observedRate = 0;
    m_observedCount = 0;
    m_lastRateAdjustment = 0;
}

// Returns mono samples and their count, or null and 0 when there is nothing usable. The pointer
// leads either into the tap's own buffer or into the scratch, so it is good only for the current
// callback and until the scratch is used again.
std::pair<const float*, qint64> SystemAudioCapture::downmix(const AudioTapBufferList& list,
    const AudioStreamBasicDescription& format, TapSampleFormat sampleFormat, std::vector<float>& scratch)
{
    if (!list.buffers || list.count < 1 || sampleFormat == TapSampleFormat::unsupported)
        return {nullptr, 0};
    const qint64 channels = std::max<qint64>(1, format.channelsPerFrame);
    const bool nonInterleaved = (format.formatFlags & nonInterleavedFlag) != 0;
    const qint64 sampleSize = sampleFormat == TapSampleFormat::float32 ? 4 : 2;
    const AudioTapBuffer& first = list.buffers[0];
    if (!first.data || first.byteSize == 0)
        return {nullptr, 0};
    const qint64 stride = sampleSize * (nonInterleaved ? 1 : channels);
    // The first buffer sets the frame count, and a partial frame at its end is dropped: 8192 bytes
    // of interleaved float stereo are 1024 frames.
    const qint64 frames = qint64(first.byteSize) / stride;
    if (frames < 1)
        return {nullptr, 0};
    // A single mono float buffer already has the wanted form and is passed on without a copy.
    if (sampleFormat == TapSampleFormat::float32 && channels < 2 && list.count == 1)
        return {static_cast<const float*>(first.data), frames};
    // Grows only for a buffer with more frames than the scratch holds, which startIOBlock() makes
    // at least 8192.
    if (qint64(scratch.size()) < frames)
        scratch.resize(size_t(frames), 0.0f);
    if (sampleFormat == TapSampleFormat::float32)
        downmixInto<float>(list, channels, nonInterleaved, frames, scratch.data());
    else
        downmixInto<qint16>(list, channels, nonInterleaved, frames, scratch.data());
    return {scratch.data(), frames};
}

// Runs in the IO block for each buffer. Nothing is counted, measured or pushed unless the host is
// capturing, a format is set and the writer has a system ring.
void SystemAudioCapture::handleTapInput(const AudioTapBufferList& list)
{
    if (!m_host.capturing() || m_tapBytesPerFrame <= 0 || !m_host.writer.hasSystemRing())
        return;
    const auto [samples, frames] = downmix(list, m_tapIOFormat, m_tapSampleFormat, m_conversion);
    if (frames < 1)
        return;
    m_tapProcessedBufferCount.fetch_add(1, std::memory_order_relaxed);
    m_lastTapFrames.store(frames, std::memory_order_relaxed);
    updateObservedTapRate(frames, m_host.clock());
    // The writer is woken only when the push reports a result above zero.
    if (m_host.writer.pushSystem(samples, frames, list.captured) > 0)
        m_host.wakeWriter();
}

// Estimates the real delivery rate from the time between two buffers and asks the writer to adjust
// when its rate is clearly wrong.
void SystemAudioCapture::updateObservedTapRate(qint64 frames, qint64 nowNanos)
{
    if (frames >= 1 && m_lastBufferTime > 0 && m_lastBufferTime < nowNanos) {
        const double dt = double(nowNanos - m_lastBufferTime) / double(nanosPerSecond);
        // Bursts and long gaps say nothing about the rate. 1024 frames after 21.33 ms give about
        // 48000 Hz, well inside both limits.
        if (dt > 0.002 && dt < 0.5) {
            const double instant = double(frames) / dt;
            if (std::isfinite(instant) && instant > 8000 && instant < 192000) {
                const double old = m_observedRate.load(std::memory_order_relaxed);
                // The first measurement is taken whole and later ones move the estimate by a
                // tenth: 48000 followed by 44000 gives 47600.
                const double observed = old == 0 ? instant : 0.1 * instant + 0.9 * old;
                m_observedRate.store(observed, std::memory_order_relaxed);
                const int measurements = m_observedCount.fetch_add(1, std::memory_order_relaxed) + 1;
                const double writerRate = m_host.writer.systemSampleRate();
                const double snapped = snapToStandardRate(observed);
                // A tap whose rate is exact is measured (the diagnostics show it) but never corrected.
                if (writerRate > 0 && measurements >= 12 && std::abs(snapped - writerRate) / writerRate >= 0.2
                    && nowNanos - m_lastRateAdjustment >= nanosPerSecond && !m_tap.deliversAtFormatRate()) {
                    m_lastRateAdjustment = nowNanos;
                    m_host.writer.requestSystemRateAdjustment(snapped, observed);
                    m_host.wakeWriter();
                }
            }
        }
    }
    // Updated even when the interval was rejected, so the next one is measured from this buffer
    // and not across the gap.
    m_lastBufferTime = nowNanos;
}

void SystemAudioCapture::installOutputListeners()
{
    // Removing first keeps at most one registration, whoever calls this.
    removeOutputListeners();
    QPointer<SystemAudioCapture> self(this);
    // The tap's callbacks only post a request. The rebuild then runs from this object's event
    // loop, never inside the callback of a listener or device that it replaces.
    auto post = [self](const QString& reason) {
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, reason] {
                    if (self)
                        self->handleRebuildRequest(reason);
                },
                Qt::QueuedConnection);
    };
    m_listening = m_tap.addOutputListener(
        {.defaultOutputChanged = [post] { post(QStringLiteral("default output device changed")); },
            .outputFormatChanged = [post] { post(QStringLiteral("output format changed")); }});
    // Capture goes on without listeners; a later start() on the running tap tries to install them
    // again.
    if (!m_listening)
        systemTapLog().error(QStringLiteral("❌ Failed to add default output listener: %1").arg(-1));
}

void SystemAudioCapture::removeOutputListeners()
{
    if (!m_listening)
        return;
    m_tap.removeOutputListener();
    m_listening = false;
}

// Returns before anything is decided, as the request is handled from the event loop.
void SystemAudioCapture::requestRebuild(const QString& reason)
{
    QPointer<SystemAudioCapture> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, reason] {
            if (self)
                self->handleRebuildRequest(reason);
        },
        Qt::QueuedConnection);
}

bool SystemAudioCapture::wantsSystemAudio() const
{
    return m_host.recordDeviceOutput() || m_host.startAttemptWantsSystemAudio();
}

// Sorts a request by the state it meets: dropped when system audio is not wanted, remembered
// during startup or a running rebuild, and otherwise carried out, skipped or delayed by the
// debounce interval.
void SystemAudioCapture::handleRebuildRequest(const QString& reason)
{
    if (!wantsSystemAudio())
        return;
    if (!m_host.isRecording()) {
        // A start that wants system audio is under way: the rebuild waits for it.
        if (!m_pendingRebuild) {
            m_pendingRebuild = true;
            systemTapLog().debug(
                QStringLiteral("🎛️ Queued pending system tap rebuild during startup (%1)").arg(reason));
        }
        return;
    }
    // finishRebuild() picks the flag up, so several requests during one rebuild lead to a single
    // further one.
    if (m_isRebuilding) {
        m_pendingRebuild = true;
        return;
    }
    const qint64 now = m_host.clock();
    // The clock counts nanoseconds, hence the factor on the milliseconds.
    if (now - m_lastRebuild >= rebuildDebounceMs * 1'000'000) {
        // A skipped request leaves m_lastRebuild alone, so it does not delay the next real change.
        if (shouldSkipRebuild(reason)) {
            m_pendingRebuild = false;
            emit rebuildSkipped();
            return;
        }
        // Set before the work is posted, so that a request arriving before it runs is remembered
        // instead of starting a second rebuild.
        m_isRebuilding = true;
        m_lastRebuild = now;
        const quint64 generation = m_generation;
        QPointer<SystemAudioCapture> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, reason, generation] {
                if (!self || self->m_generation != generation)
                    return;
                self->rebuild(reason);
                // Posted rather than called: requests queued while rebuild() ran are delivered
                // first, still find m_isRebuilding set and merge into one pending request.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, generation] {
                        if (self && self->m_generation == generation)
                            self->finishRebuild();
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        return;
    }
    // Within the interval the first request sets a timer and later ones join it.
    if (m_pendingRebuild)
        return;
    m_pendingRebuild = true;
    const quint64 generation = m_generation;
    QTimer::singleShot(rebuildDebounceMs, this, [this, generation] {
        if (m_generation == generation)
            handleRebuildRequest(QStringLiteral("debounced"));
    });
}

// A rebuild is pointless when the tap runs and the rate resolved now is within 1 Hz of the
// writer's: 48000 against 48000 is skipped, 44100 against 48000 is not. With any part missing, as
// after a failed rebuild, the answer is false and the rebuild goes ahead.
bool SystemAudioCapture::shouldSkipRebuild(const QString& reason)
{
    const double writerRate = m_host.writer.systemSampleRate();
    if (!m_host.recordDeviceOutput() || !m_host.isRecording() || m_processTapID == 0 || m_aggregateDeviceID == 0
        || !m_ioRunning || writerRate <= 0)
        return false;
    const double base = m_tapIOFormat.sampleRate > 0 ? m_tapIOFormat.sampleRate : writerRate;
    if (base <= 0 || std::abs(resolveAndLog(base, false) - writerRate) > 1.0)
        return false;
    systemTapLog().debug(
        QStringLiteral("🎛️ Skipping system tap rebuild (%1) - resolved writer rate unchanged at %2Hz")
            .arg(reason, QString::number(writerRate, 'f', 1)));
    return true;
}

// Replaces the tap objects while the recording continues. The listeners stay installed, and the
// writer is configured for the new rate before the IO starts again.
void SystemAudioCapture::rebuild(const QString& reason)
{
    // Checked again because the recording may have ended between the request and this queued call.
    if (!wantsSystemAudio() || !m_host.isRecording()) {
        systemTapLog().debug(QStringLiteral("🎛️ Skipping stale system tap rebuild (%1)").arg(reason));
        return;
    }
    systemTapLog().info(QStringLiteral("♻️ Rebuilding system audio tap (%1)").arg(reason));
    try {
        try {
            teardownTapObjects();
            buildTapObjects();
            const double rate = resolveAndLog(m_tapIOFormat.sampleRate, true);
            {
                std::lock_guard<std::mutex> lock(m_host.writerLock);
                m_host.writer.configureSystem(rate);
            }
            // The old timing belongs to the previous device and would distort the first
            // measurement on the new one.
            resetCadence();
            startIOBlock();
        } catch (const SystemAudioTapError& error) {
            throw serviceErrorFor(error);
        }
    } catch (const Error& error) {
        // The recording goes on with the microphone alone until its stop releases what is left.
        systemTapLog().error(QStringLiteral("❌ Failed to rebuild system audio tap: %1").arg(error.errorDescription()));
        emit rebuildFailed();
        return;
    }
    systemTapLog().info(QStringLiteral("✅ System audio tap rebuilt"));
    emit rebuilt();
}

// Runs after a failed rebuild as well, since rebuild() reports such an error by signal instead of
// throwing it.
void SystemAudioCapture::finishRebuild()
{
    m_isRebuilding = false;
    if (m_pendingRebuild) {
        // Cleared before the new request, which goes through the usual checks and the debounce
        // again.
        m_pendingRebuild = false;
        requestRebuild(QStringLiteral("pending"));
    }
}

// Takes up a request that handleRebuildRequest() remembered while the recording was starting. It
// has an effect only once the host reports that it is recording.
void SystemAudioCapture::schedulePendingRebuildAfterStart()
{
    if (!m_host.recordDeviceOutput() || !m_host.isRecording() || !m_pendingRebuild || m_startupPendingScheduled)
        return;
    // The timer now owns the request: this flag stops a second timer, and the pending flag is free
    // for requests that arrive meanwhile.
    m_startupPendingScheduled = true;
    m_pendingRebuild = false;
    const quint64 generation = m_generation;
    QTimer::singleShot(pendingAfterStartMs, this, [this, generation] {
        // A full stop() has already cleared the flags, so an outdated timer must not touch those
        // of a newer run.
        if (m_generation != generation)
            return;
        m_startupPendingScheduled = false;
        handleRebuildRequest(QStringLiteral("pending after recording start"));
    });
}

} // namespace orvix
