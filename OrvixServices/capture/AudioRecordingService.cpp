/*
 * Runs a microphone recording, with or without the computer's own sound, from the start request to
 * the finished file. Samples go from the capture callback into the writer's rings, and a separate
 * thread drains them into the files and feeds the level meter. State, signals and device switches
 * belong to the service's own thread, to which other threads queue their work. One lock guards the
 * start attempts, one the writer and one the diagnostics. Between recordings a unit may stay
 * prepared, so that the next start need not open the device.
 */
#include "capture/AudioRecordingService.h"

#include "audio/AudioFileReader.h"
#include "capture/RecordingStemFiles.h"
#include "logging/AppLogger.h"
#include "transcripts/AudioRecording.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStorageInfo>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvix {

namespace {

const Logger& recordingServiceLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}

// Steady time does not jump when the system clock is set, so recorded spans stay right across such
// a change.
qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Maps the capture step that failed to the matching kind and carries the status along. The start
// step leaves the switch for the last return, which also serves any value that is none of the
// enumerators.
AudioRecordingServiceError serviceErrorFor(const AudioCaptureUnitError& error)
{
    using Kind = AudioRecordingServiceError::Kind;
    switch (error.step) {
    case AudioCaptureUnitError::Step::create:
        return AudioRecordingServiceError(Kind::failedToCreateAudioUnit, error.status);
    case AudioCaptureUnitError::Step::setDevice:
        return AudioRecordingServiceError(Kind::failedToSetDevice, error.status);
    case AudioCaptureUnitError::Step::getFormat:
        return AudioRecordingServiceError(Kind::failedToGetDeviceFormat, error.status);
    case AudioCaptureUnitError::Step::initialize:
        return AudioRecordingServiceError(Kind::failedToInitialize, error.status);
    case AudioCaptureUnitError::Step::start:
        break;
    }
    return AudioRecordingServiceError(Kind::failedToStart, error.status);
}

void removeRecordingSidecars(const QString& path)
{
    try {
        RecordingStemFiles::removeSidecars(path);
    } catch (const std::exception&) {
        // Leftover stems are harmless; the recording itself is what matters here.
    }
}

} // namespace

// Kinds that come with a status append it in decimal, so failedToCreateFile with -1 ends in "-1".
// The permission, tap format, missing unit and missing device kinds leave the status out, whatever
// it holds.
QString AudioRecordingServiceError::errorDescription() const
{
    const QString code = QString::number(m_status);
    switch (m_kind) {
    case Kind::failedToCreateAudioUnit:
        return QStringLiteral("Failed to create AudioUnit: ") + code;
    case Kind::failedToEnableInput:
        return QStringLiteral("Failed to enable input: ") + code;
    case Kind::failedToDisableOutput:
        return QStringLiteral("Failed to disable output: ") + code;
    case Kind::failedToSetDevice:
        return QStringLiteral("Failed to set input device: ") + code;
    case Kind::failedToGetDeviceFormat:
        return QStringLiteral("Failed to get device format: ") + code;
    case Kind::failedToSetFormat:
        return QStringLiteral("Failed to set stream format: ") + code;
    case Kind::failedToSetCallback:
        return QStringLiteral("Failed to set input callback: ") + code;
    case Kind::failedToInitialize:
        return QStringLiteral("Failed to initialize AudioUnit: ") + code;
    case Kind::failedToStart:
        return QStringLiteral("Failed to start AudioUnit: ") + code;
    case Kind::failedToCreateFile:
        return QStringLiteral("Failed to create audio file: ") + code;
    case Kind::failedToSetFileFormat:
        return QStringLiteral("Failed to set audio file format: ") + code;
    case Kind::failedToCreateProcessTap:
        return QStringLiteral("Failed to create system audio process tap: ") + code;
    case Kind::failedToCreateAggregateDevice:
        return QStringLiteral("Failed to create aggregate device for system audio: ") + code;
    case Kind::failedToCreateTapIOProc:
        return QStringLiteral("Failed to create system audio IOProc: ") + code;
    case Kind::failedToStartTapDevice:
        return QStringLiteral("Failed to start system audio device: ") + code;
    case Kind::audioUnitNotFound:
        return QStringLiteral("HAL Output AudioUnit not found.");
    case Kind::microphonePermissionDenied:
        return QStringLiteral("Microphone permission denied.");
    case Kind::systemAudioPermissionDenied:
        return QStringLiteral("System audio recording permission denied.");
    case Kind::failedToGetTapFormat:
        return QStringLiteral("Failed to read system audio tap format.");
    case Kind::unsupportedSystemAudioFormat:
        return QStringLiteral("Unsupported system audio tap format.");
    case Kind::noInputDeviceAvailable:
        return QStringLiteral("No input device available.");
    }
    return {};
}

// Empty clock and local-time functions are replaced here, so later calls need no check. The input
// boost and the system capture exist only when their dependency is given, which is why their uses
// test for null. Members are initialized in the order of their declaration, so the hubs must be
// declared before the writer that receives one of them.
AudioRecordingService::AudioRecordingService(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_unit(dependencies.unit)
    , m_fileManager(dependencies.recordingsDirectory)
    , m_permissions(std::move(dependencies.permissions))
    , m_inputDevices(dependencies.inputDevices)
    , m_deviceMonitor(dependencies.deviceMonitor)
    , m_crashReporter(dependencies.crashReporter)
    , m_clock(dependencies.clock ? std::move(dependencies.clock) : std::function<qint64()>(steadyNanoseconds))
    , m_localTime(dependencies.localTime ? std::move(dependencies.localTime)
                                         : std::function<QDateTime()>([] { return QDateTime::currentDateTime(); }))
    , m_microphoneHub(std::make_shared<AudioRecordingFrameStreamHub>(AudioRecordingFrameSource::microphone))
    , m_systemHub(std::make_shared<AudioRecordingFrameStreamHub>(AudioRecordingFrameSource::system))
    , m_mixedHub(std::make_shared<AudioRecordingFrameStreamHub>(AudioRecordingFrameSource::mixed))
    , m_writer(outputSampleRate, m_microphoneHub)
{
    m_writer.setSourceHubs(m_systemHub, m_mixedHub);
    m_sideEffects = dependencies.sideEffects;
    if (dependencies.deviceVolumes)
        m_inputBoost
            = std::make_unique<InputVolumeBoost>(*dependencies.deviceVolumes, std::move(dependencies.boostInputVolume));
    // The host hands out a reference to the writer and its lock, and lambdas that hold this
    // service, so the capture must not outlive either. The destructor lets it go explicitly for
    // that reason.
    if (dependencies.systemAudioTap)
        m_systemCapture = std::make_unique<SystemAudioCapture>(*dependencies.systemAudioTap,
            SystemAudioCapture::Host{.writer = m_writer,
                .writerLock = m_writerLock,
                .wakeWriter = [this] { wakeWriter(); },
                .clock = [this] { return now(); },
                .recordDeviceOutput = [this] { return m_recordDeviceOutput; },
                .isRecording = [this] { return m_isRecording; },
                .capturing = [this] { return m_capturing.load(std::memory_order_acquire); },
                .startAttemptWantsSystemAudio =
                    [this] {
                        // Answers whether a start that wants system audio is still under way. Both
                        // fields are read under one lock, so the answer cannot mix two attempts.
                        QMutexLocker locker(&m_lifecycleLock);
                        return m_activeStartAttemptID.has_value() && m_activeStartAttemptWantsSystemAudio;
                    }});
    // Both observers are called from within the writer's work, which is done here with
    // m_writerLock held. Neither may take that lock again, as std::mutex is not recursive; the
    // failure observer uses the diagnostics lock instead.
    m_writer.setChunkObserver([this](const MicrophoneCaptureWriter::MeterChunk& chunk) { meterChunk(chunk); });
    m_writer.setWriteFailureObserver([this](const RecordingWriteFailure& failure) { recordWriteFailure(failure); });
    connect(&m_inputDevices, &InputDeviceSelection::inputDeviceChosen, this,
        &AudioRecordingService::handleInputDeviceChosen);
    connect(&m_inputDevices, &InputDeviceSelection::selectedInputDeviceUnavailable, this,
        &AudioRecordingService::handleSelectedInputDeviceUnavailable);
    connect(&m_inputDevices, &InputDeviceSelection::preferredAudioInputDeviceIDChanged, this,
        &AudioRecordingService::preferredAudioInputDeviceIDChanged);
    connect(&m_inputDevices, &InputDeviceSelection::preferredAudioInputDeviceUIDChanged, this,
        &AudioRecordingService::preferredAudioInputDeviceUIDChanged);
    // The monitor tells on its own thread; the service takes each change on its own, in order.
    m_deviceMonitor.install({.deviceListChanged =
                                 [this] {
                                     QMetaObject::invokeMethod(
                                         this, [this] { handleInputDeviceListChange(); }, Qt::QueuedConnection);
                                 },
        .defaultInputChanged =
            [this] {
                QMetaObject::invokeMethod(
                    this, [this] { handleDefaultInputDeviceChange(); }, Qt::QueuedConnection);
            }});
}

void AudioRecordingService::meterChunk(const MicrophoneCaptureWriter::MeterChunk& chunk)
{
    // Keeps the latest 512 samples; a snapshot every 48 ms of audio (768 samples at 16 kHz). With system audio
    // the meter sees both sources at equal power, and its gain brings the usually quieter mix into view.
    constexpr qint64 interval = outputSampleRate * 48 / 1000;
    // One over the square root of two: two unrelated signals of equal power then add up to the
    // power of one.
    constexpr float equalPower = 0.70710677f;
    const qint64 size = AudioLevelMeter::fftSize;
    // A chunk longer than the snapshot gives only its end: of 600 samples the first 88 are skipped
    // and the last 512 kept. A chunk of 160 moves the old samples down by 160 and fills positions
    // 352 to 511.
    const qint64 taken = std::min(chunk.count, size);
    const qint64 skipped = chunk.count - taken;
    // Source and destination overlap, which std::move permits when it moves towards the front.
    // With a full 512 new samples the range is empty and nothing moves.
    std::move(m_meterSnapshot.begin() + taken, m_meterSnapshot.end(), m_meterSnapshot.begin());
    float* latest = m_meterSnapshot.data() + (size - taken);
    for (qint64 i = 0; i < taken; ++i) {
        const float microphone = chunk.microphone[skipped + i];
        latest[i] = chunk.system ? equalPower * (chunk.system[skipped + i] + microphone) : microphone;
    }
    // The whole chunk counts, skipped samples included, since the interval measures audio time.
    // The counter then goes back to 0 instead of keeping the rest, so a chunk of 1000 samples
    // gives one snapshot.
    m_meterSamplesSinceSnapshot += chunk.count;
    if (m_meterSamplesSinceSnapshot < interval)
        return;
    m_meterSamplesSinceSnapshot = 0;
    const AudioLevelMeter::Spectrum& spectrum
        = m_meter.process(m_meterSnapshot.data(), outputSampleRate, chunk.recordsSystemAudio);
    // The meter returns a reference to storage it overwrites on its next call, so the queued call
    // gets a copy of its own.
    const QList<float> published(spectrum.begin(), spectrum.end());
    QMetaObject::invokeMethod(
        this, [this, published] { publishSpectrum(published); }, Qt::QueuedConnection);
}

void AudioRecordingService::recordWriteFailure(const RecordingWriteFailure& failure)
{
    // On the writer thread: the record is filled from what the writer knows, the file and the disk; the
    // event goes out on the service's thread, where the rest of the snapshot lives.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    QString path;
    {
        // The path is copied under the lock, and the file and the disk are asked after it is
        // released, so a reader of the diagnostics does not wait for the disk.
        QMutexLocker locker(&m_diagnosticsLock);
        path = m_diagnostics.recordingFilePath;
    }
    const QFileInfo file(path);
    const bool exists = !path.isEmpty() && file.exists();
    const std::optional<qint64> space = availableDiskSpaceBytes();
    bool first = false;
    {
        QMutexLocker locker(&m_diagnosticsLock);
        RecordingDiagnostics& d = m_diagnostics;
        ++d.writeFailureCount;
        // The first failure's status and time stay for the whole recording, while the last ones
        // and the observed values are overwritten by each further failure.
        if (!d.firstWriteFailureStatus) {
            d.firstWriteFailureStatus = failure.status;
            d.firstWriteFailureTimestamp = now;
        }
        d.lastWriteFailureStatus = failure.status;
        d.lastWriteFailureTimestamp = now;
        d.lastFailedInputFrameCount = failure.inputFrameCount;
        d.lastFailedOutputFrameCount = failure.outputFrameCount;
        d.lastFailedInputSampleRate = failure.inputSampleRate;
        d.lastFailedOutputSampleRate = failure.outputSampleRate;
        d.lastObservedFileExists = exists;
        d.lastObservedFileSize = exists ? file.size() : 0;
        d.lastObservedAvailableDiskSpace = space;
        d.lastObservedRecordingDuration = failure.recordedDuration;
        d.lastDroppedSampleCount = m_writer.droppedSampleCount();
        d.lastSystemDroppedSampleCount = m_writer.systemDroppedSampleCount();
        // One event goes out per recording, however many writes fail. The flag is cleared when the
        // next start replaces the whole diagnostics record.
        first = !d.sentWriteFailureEvent;
        d.sentWriteFailureEvent = true;
    }
    if (first)
        QMetaObject::invokeMethod(
            this, [this, status = failure.status] { sendWriteFailureEvent(status); }, Qt::QueuedConnection);
}

// Runs later on the service's thread, so the snapshot describes that moment and may already count
// further failures. Values are sent as text, and the status is part of the fingerprint, so
// failures with different statuses get different fingerprints.
void AudioRecordingService::sendWriteFailureEvent(qint32 status)
{
    const QVariantMap diagnostics = recordingDiagnosticsSnapshot();
    QHash<QString, QString> context;
    for (auto it = diagnostics.begin(); it != diagnostics.end(); ++it)
        context.insert(it.key(), it.value().toString());
    CrashReportEvent event;
    event.message = QStringLiteral("Audio file write failed during recording");
    event.level = CrashReportEvent::Level::error;
    event.tags.insert(QStringLiteral("client_error_stage"), QStringLiteral("audio_file_write"));
    event.fingerprint = {QStringLiteral("macos-client"), QStringLiteral("audio_file_write"), QString::number(status)};
    event.contexts.insert(QStringLiteral("audio_file_write_failure"), context);
    m_crashReporter.capture(event);
}

std::optional<qint64> AudioRecordingService::availableDiskSpaceBytes() const
{
    const QString directory = m_fileManager.recordingDirectory();
    QStorageInfo volume(directory);
    if (!volume.isValid()) {
        // The folder may not exist yet: its nearest existing parent is on the same volume.
        QDir dir(directory);
        while (!dir.exists() && dir.cdUp()) { }
        volume = QStorageInfo(dir);
    }
    // A negative count means that the volume gave no figure; it is reported as unknown instead of
    // being passed on as a size.
    if (!volume.isValid() || volume.bytesAvailable() < 0) {
        recordingServiceLog().error(QStringLiteral("⚠️ Failed to read available disk space: %1").arg(directory));
        return std::nullopt;
    }
    return volume.bytesAvailable();
}

// Describes one status in up to three forms under the given prefix. Status 1718449215 gives
// StatusHex "0x666D743F" and, as its four bytes are printable, FourCC "fmt?". Status -1 gives
// "0xFFFFFFFF" and no FourCC.
QVariantMap AudioRecordingService::statusDiagnosticFields(qint32 status, const QString& prefix)
{
    QVariantMap fields;
    const quint32 bits = quint32(status);
    fields.insert(prefix + QStringLiteral("Status"), status);
    fields.insert(prefix + QStringLiteral("StatusHex"),
        QStringLiteral("0x") + QString::number(bits, 16).toUpper().rightJustified(8, QLatin1Char('0')));
    QString fourCC;
    // The highest byte comes first, so the text reads in the order of the hex digits.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char byte = char((bits >> shift) & 0xff);
        // Bytes from 0x80 up are refused whether char is signed or not: they are negative in one
        // case and above 0x7e in the other.
        if (byte < 0x20 || byte > 0x7e)
            return fields;
        fourCC.append(QLatin1Char(byte));
    }
    fields.insert(prefix + QStringLiteral("FourCC"), fourCC);
    return fields;
}

void AudioRecordingService::publishSpectrum(const QList<float>& spectrum)
{
    // A snapshot that arrives after the stop is not shown: the meter reads silence until the next recording.
    if (!m_isRecording && spectrum != QList<float>(AudioLevelMeter::bandCount, 0.0f))
        return;
    if (m_frequencySpectrum == spectrum)
        return;
    m_frequencySpectrum = spectrum;
    emit frequencySpectrumChanged();
}

AudioRecordingService::~AudioRecordingService()
{
    // The monitor goes first, so that no further device change is queued to a service that is
    // being taken down.
    m_deviceMonitor.remove();
    // Nothing is kept or warmed up here. The writer thread must be joined in any case, because
    // destroying a std::thread that is still joinable ends the process.
    stopCapture(false, false);
    // Let go while the writer, its lock and the other members that its host reaches still exist.
    m_systemCapture.reset();
}

void AudioRecordingService::setState(AudioRecorderState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void AudioRecordingService::setIsRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
}

qint64 AudioRecordingService::now() const
{
    return m_clock();
}

// The accumulated time holds the finished spans, and a running span is added from the clock in
// nanoseconds. Spans of 3 s and 2 s give 5 s however long the pause between them was.
double AudioRecordingService::currentRecordingDuration() const
{
    if (!m_recordingStartTime || m_state == AudioRecorderState::paused || m_state == AudioRecorderState::idle)
        return m_accumulatedDuration;
    return m_accumulatedDuration + double(now() - *m_recordingStartTime) / 1e9;
}

// Keeps the file directly inside the recordings folder: "../a.wav" is refused for its slash, while
// "a..b.wav" passes. An embedded null character is refused too, since it would cut the name short
// where paths are C strings.
bool AudioRecordingService::isAcceptableRecordingFilename(const QString& filename)
{
    return !filename.isEmpty() && filename != QLatin1String(".") && filename != QLatin1String("..")
        && !filename.contains(QLatin1Char('/')) && !filename.contains(QLatin1Char('\\'))
        && !filename.contains(QChar(0));
}

std::shared_ptr<AudioRecordingFrameStreamHub> AudioRecordingService::hub(AudioRecordingFrameSource source) const
{
    switch (source) {
    case AudioRecordingFrameSource::microphone:
        return m_microphoneHub;
    case AudioRecordingFrameSource::system:
        return m_systemHub;
    case AudioRecordingFrameSource::mixed:
        break;
    }
    return m_mixedHub;
}

// A stop ends the streams made so far but keeps the hubs, so a subscriber that wants the next
// recording has to take a new stream.
AudioRecordingFrameStream AudioRecordingService::makeFrameStream(
    AudioRecordingFrameSource source, AudioRecordingFrameStream::BufferingPolicy policy)
{
    return hub(source)->makeStream(policy);
}

// Numbers rise with each attempt, and the newest takes the active place. An older start that is
// still waiting thereby finds itself out of date at its next check.
quint64 AudioRecordingService::beginStartAttempt(bool wantsSystemAudio)
{
    QMutexLocker locker(&m_lifecycleLock);
    const quint64 attempt = ++m_latestStartAttemptID;
    m_activeStartAttemptID = attempt;
    m_activeStartAttemptWantsSystemAudio = wantsSystemAudio;
    return attempt;
}

// An empty active attempt equals no number, so after a stop or cancel this is false for every
// start that was running.
bool AudioRecordingService::isStartAttemptCurrent(quint64 attempt) const
{
    QMutexLocker locker(&m_lifecycleLock);
    return m_activeStartAttemptID == attempt;
}

// Clears the active attempt only if it is still this one. An old start that ends late would
// otherwise wipe out the mark of a newer start.
void AudioRecordingService::endStartAttempt(quint64 attempt)
{
    QMutexLocker locker(&m_lifecycleLock);
    if (m_activeStartAttemptID == attempt) {
        m_activeStartAttemptID.reset();
        m_activeStartAttemptWantsSystemAudio = false;
    }
}

// Does not stop a running start itself. The start notices at its next check and then either
// returns or undoes what it began.
void AudioRecordingService::invalidateStartAttempts()
{
    QMutexLocker locker(&m_lifecycleLock);
    ++m_latestStartAttemptID;
    m_activeStartAttemptID.reset();
    m_activeStartAttemptWantsSystemAudio = false;
}

// Gets the unit ready for the device and tells the writer the device's format. Returns true when
// the prepared unit could be used as it was and false when a new one was made; failures leave as
// AudioCaptureUnitError for the caller to translate. The start, the warm-up and the device switch
// all come through here.
bool AudioRecordingService::prepareUnitForStart(quint32 deviceID)
{
    // The device must match and the writer must already know a sample rate; otherwise the samples
    // could not be converted to the output rate.
    if (m_unit.preparedDeviceID() == deviceID && m_writer.deviceSampleRate() > 0)
        return true;
    m_unit.dispose();
    AudioCaptureFormat format;
    try {
        format = m_unit.prepare(deviceID, [this](const float* samples, qint64 frames, AudioCaptureTime captured) {
            // Runs on the capture thread, so it takes no lock. While the flag is down, samples are
            // dropped, which keeps a unit that is only prepared, or one being stopped, from
            // filling the rings.
            if (!m_capturing.load(std::memory_order_acquire))
                return;
            if (m_writer.pushInterleaved(samples, frames, captured) > 0)
                wakeWriter();
        });
    } catch (const AudioCaptureUnitError& error) {
        // Only a server that cannot be reached says the microphone is closed to us; a device that went away
        // says nothing about access.
        if (error.step == AudioCaptureUnitError::Step::create && m_permissions.noteCaptureResult)
            m_permissions.noteCaptureResult(false);
        throw;
    }
    if (m_permissions.noteCaptureResult)
        m_permissions.noteCaptureResult(true);
    // During a live device switch the writer thread is running, and a drain must not see the rate
    // change halfway.
    std::lock_guard<std::mutex> lock(m_writerLock);
    m_writer.configure(format.sampleRate, format.channels);
    return false;
}

void AudioRecordingService::wakeWriter()
{
    // No lock on the capture thread: the writer also looks on its own now and then, so a wake-up that
    // slips between its check and its wait is late, never lost.
    m_writerWakePending.store(true, std::memory_order_release);
    m_writerWake.notify_one();
}

void AudioRecordingService::startWriterThread()
{
    // A thread that was not joined yet is kept, since assigning over a joinable std::thread ends
    // the process.
    if (m_writerThread.joinable())
        return;
    // The last stop left the flag set; the new thread would leave its loop at once if it were not
    // cleared first.
    m_writerStopping = false;
    m_writerThread = std::thread([this] {
        // The lock is held except during the wait, so draining excludes anyone who changes the
        // files or the format. Such a caller waits for the drain in progress.
        std::unique_lock<std::mutex> lock(m_writerLock);
        while (!m_writerStopping.load(std::memory_order_acquire)) {
            // The capture callback raises the flag and notifies without the lock (it must not block), so a
            // notify can fall between the check and the wait; the 20 ms bound is the backstop that drains
            // the ring anyway. It is no deadline: nothing waits on it, and tests wait for their own events.
            m_writerWake.wait_for(lock, std::chrono::milliseconds(20), [this] {
                return m_writerWakePending.load(std::memory_order_acquire)
                    || m_writerStopping.load(std::memory_order_acquire);
            });
            // Cleared before the drain: a wake-up that comes during the drain stays pending and
            // brings another pass, whereas clearing it afterwards would wipe it out.
            m_writerWakePending.store(false, std::memory_order_release);
            m_writer.drain();
        }
    });
}

void AudioRecordingService::stopWriterThread()
{
    if (!m_writerThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_writerLock);
        // Set under the lock, so the flag cannot change between the thread's check and its wait,
        // and the notification below is not missed.
        m_writerStopping = true;
    }
    m_writerWake.notify_one();
    // The lock must be free here, because the thread needs it to come back from its wait. After
    // the join, the caller has the writer and the meter to itself.
    m_writerThread.join();
}

// Waits at two points, the system audio question and the device lookup, and after each looks
// whether the service still exists and whether this attempt is still the current one. From the
// creation of the files on, each failure and each interruption goes through cleanUpFailedStart. An
// attempt that was overtaken returns normally; a failure throws.
QCoro::Task<void> AudioRecordingService::startRecording(bool captureSystemAudio, std::optional<QString> filename)
{
    const quint64 attempt = beginStartAttempt(captureSystemAudio);
    // Its service pointer is checked after each wait, because a coroutine can resume when its
    // object is already gone and a member could then no longer be read.
    const StartAttemptEnd attemptEnd{this, attempt};

    if (captureSystemAudio && !m_permissions.hasSystemAudioPermission()) {
        QCoro::Task<bool> asking = m_permissions.requestSystemAudioPermission();
        const bool granted = co_await std::move(asking);
        // Destroyed while the question was open (the application quit): there is nothing left to start.
        if (!attemptEnd.service)
            co_return;
        if (!granted)
            throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::systemAudioPermissionDenied);
    }
    // The request is not awaited: this start fails at once, and a later one can succeed when the
    // user has agreed.
    if (!m_permissions.hasRecordPermission()) {
        m_permissions.requestRecordPermission();
        throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::microphonePermissionDenied);
    }
    // The question above can stay open for long, and a stop, a cancel or a newer start may have
    // come meanwhile.
    if (!isStartAttemptCurrent(attempt)) {
        recordingServiceLog().info(QStringLiteral("🛑 Ignoring stale recording start before device setup"));
        co_return;
    }

    QCoro::Task<quint32> resolving = m_inputDevices.resolveRecordingDeviceID();
    const quint32 deviceID = co_await std::move(resolving);
    if (!attemptEnd.service)
        co_return;
    recordingServiceLog().debug(QStringLiteral("DictationStartDeviceResolved"));
    // The read may end after a stop and a newer start: this start must not touch that recording's files.
    if (!isStartAttemptCurrent(attempt)) {
        recordingServiceLog().info(QStringLiteral("🛑 Ignoring stale recording start before device setup"));
        co_return;
    }

    const QString name = filename
        ? *filename
        : RecordingFileManager::freeRecordingFileName(m_fileManager.recordingDirectory(), m_localTime());
    if (!isAcceptableRecordingFilename(name)) {
        recordingServiceLog().error(QStringLiteral("❌ Refusing a recording file name with a folder part"));
        throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::failedToCreateFile, -1);
    }
    const QString directory = m_fileManager.recordingDirectory();
    const QString path = QDir(directory).filePath(name);
    // Remembered before the files exist, so that a cancel which finds no finished record yet still
    // knows which stems to remove.
    m_activeRecordingFilePath = path;
    {
        QMutexLocker locker(&m_diagnosticsLock);
        // Replaces the whole record: the failure counts, the sent flag and the finalization of the
        // previous recording all go.
        m_diagnostics = {};
        m_diagnostics.recordingFilePath = path;
        m_diagnostics.recordingFilename = name;
        m_diagnostics.recordingDirectoryPath = directory;
        m_diagnostics.recordingStartTimestamp = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        m_diagnostics.recordingStartDeviceID = deviceID;
        m_diagnostics.recordDeviceOutput = captureSystemAudio;
    }

    try {
        QString fileError;
        // Made at creation; made again here should it have been removed since.
        if (!QDir().mkpath(directory))
            throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::failedToCreateFile, -1);
        std::unique_ptr<RecordingAudioFile> file = RecordingAudioFile::create(path, outputSampleRate, &fileError);
        if (!file) {
            recordingServiceLog().error(QStringLiteral("❌ Failed to create the recording file: %1").arg(fileError));
            throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::failedToCreateFile, -1);
        }
        std::unique_ptr<RecordingAudioFile> microphoneStem;
        std::unique_ptr<RecordingAudioFile> systemStem;
        if (captureSystemAudio) {
            // The two stems beside the recording: what the microphone heard and what the computer played.
            const QString microphonePath = RecordingStemFiles::path(path, RecordingStemKind::microphone);
            const QString systemPath = RecordingStemFiles::path(path, RecordingStemKind::system);
            if (!QDir().mkpath(QFileInfo(microphonePath).absolutePath()))
                throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::failedToCreateFile, -1);
            microphoneStem = RecordingAudioFile::create(microphonePath, outputSampleRate, &fileError);
            // The system stem is not tried after the microphone stem failed, which also keeps the
            // first error text for the log. Either failure ends the start, so a recording with
            // system audio has both stems or does not begin.
            systemStem
                = microphoneStem ? RecordingAudioFile::create(systemPath, outputSampleRate, &fileError) : nullptr;
            if (!microphoneStem || !systemStem) {
                recordingServiceLog().error(QStringLiteral("❌ Failed to create a stem file: %1").arg(fileError));
                throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::failedToCreateFile, -1);
            }
        }
        {
            // Files and mode change under one lock, so a drain cannot meet the new file with the
            // old mode.
            std::lock_guard<std::mutex> lock(m_writerLock);
            m_writer.setFile(std::move(file));
            m_writer.setStemFiles(std::move(microphoneStem), std::move(systemStem));
            m_writer.setRecordDeviceOutput(captureSystemAudio);
            m_writer.setPublishedSource(AudioRecordingFrameSource::microphone);
        }
        recordingServiceLog().debug(QStringLiteral("DictationStartOutputFilesCreated"));

        bool reused = false;
        try {
            // Capture errors become service errors here, so callers of the start meet one error
            // type for a device that fails.
            reused = prepareUnitForStart(deviceID);
        } catch (const AudioCaptureUnitError& error) {
            throw serviceErrorFor(error);
        }
        recordingServiceLog().debug(reused ? QStringLiteral("DictationStartReusedPreparedAudioUnit")
                                           : QStringLiteral("DictationStartColdPreparedAudioUnit"));
        {
            std::lock_guard<std::mutex> lock(m_writerLock);
            // The rings may still hold samples from before this start. They are dropped before the
            // flag lets new ones in, so the recording does not open with old audio.
            m_writer.discardPending();
        }
        startWriterThread();
        // Leaving by exception sends the interruption through the same cleanup as a failure, while
        // its own type keeps it from reaching the caller as one.
        if (!isStartAttemptCurrent(attempt))
            throw StartInterrupted();

        // The mode and the recording flag are set before the system capture starts, because its
        // host functions report them.
        m_recordDeviceOutput = captureSystemAudio;
        m_currentDeviceID = deviceID;
        setState(AudioRecorderState::recording);
        m_accumulatedDuration = 0;
        // The clock starts before the device does, so the timer also counts the time the device
        // takes to start. The stop therefore takes the length from the file.
        m_recordingStartTime = now();
        setIsRecording(true);
        // Raised before the unit starts; otherwise the first blocks would be dropped by the
        // callback.
        m_capturing = true;
        try {
            m_unit.start();
        } catch (const AudioCaptureUnitError& error) {
            throw serviceErrorFor(error);
        }
        recordingServiceLog().debug(QStringLiteral("DictationStartAudioOutputUnitStarted"));
        if (captureSystemAudio) {
            // Without a tap a recording that asks for system audio fails as a whole. On a resume,
            // a tap that fails is only logged.
            if (!m_systemCapture)
                throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::failedToCreateProcessTap);
            m_systemCapture->start();
        }
        // A stop that got in while the devices were starting has already put the state back.
        // Without this check, the code below would make a record and begin the side effects for a
        // recording that has ended.
        if (!isStartAttemptCurrent(attempt))
            throw StartInterrupted();
    } catch (const StartInterrupted&) {
        cleanUpFailedStart(path);
        recordingServiceLog().info(QStringLiteral("🛑 Recording start interrupted by stop/cancel"));
        co_return;
    } catch (...) {
        // Rethrows the same exception after the cleanup, so the caller sees the original kind and
        // status.
        cleanUpFailedStart(path);
        throw;
    }

    if (m_systemCapture && captureSystemAudio) {
        QPointer<SystemAudioCapture> capture(m_systemCapture.get());
        // Queued, so the pending rebuild runs after this start has gone on to its end, and the
        // pointer is checked again because a stop or the destructor may come first.
        QMetaObject::invokeMethod(
            capture.data(),
            [capture] {
                if (capture)
                    capture->schedulePendingRebuildAfterStart();
            },
            Qt::QueuedConnection);
    }
    // The record exists only from here on. A stop without it returns nothing, and the cleanup of a
    // failed start reads its presence as a sign that the file may belong to an earlier recording.
    m_currentRecording = AudioRecording::make({.filename = name,
        .filePath = path,
        .sampleRate = outputSampleRate,
        .bitRate = 128000,
        .numberOfChannels = 1,
        .audioFormat = QStringLiteral("wav")});
    // Begun last, so a start that failed or was interrupted opens no session for the side effects.
    beginRecordingAudioSideEffects();
    if (m_inputBoost)
        m_inputBoost->scheduleInputVolumeBoost(deviceID);
    recordingServiceLog().info(QStringLiteral("🎤 Recording started on device %1").arg(deviceID));
}

// Undoes a start from whatever point it reached, in the order of the data's path: the sources
// first, then the writer thread, then the files. A stop may have done part of this already; a
// writer thread that has ended, for one, is simply passed over.
void AudioRecordingService::cleanUpFailedStart(const QString& path)
{
    // Closes the gate before the devices are touched, so late callbacks add nothing more to the
    // rings.
    m_capturing = false;
    if (m_systemCapture && m_systemCapture->isRunning())
        m_systemCapture->stop(true);
    // The unit is not kept for the next start, which then prepares a fresh one.
    m_unit.dispose();
    stopWriterThread();
    {
        std::lock_guard<std::mutex> lock(m_writerLock);
        // Waiting samples are thrown away, not written, since the file is not to be kept. The
        // files are closed before the removal below.
        m_writer.discardPending();
        m_writer.takeFile();
        m_writer.closeStemFiles();
        m_writer.setRecordDeviceOutput(false);
    }
    // A file of that name from an earlier recording that is still being finalized stays.
    if (!m_currentRecording)
        QFile::remove(path);
    removeRecordingSidecars(path);
    m_activeRecordingFilePath.reset();
    setIsRecording(false);
    setState(AudioRecorderState::idle);
    m_recordingStartTime.reset();
    m_accumulatedDuration = 0;
    m_recordDeviceOutput = false;
}

void AudioRecordingService::beginRecordingAudioSideEffects()
{
    // A new identifier per recording ties the later end and the deferred start sound to this
    // session.
    const QUuid session = QUuid::createUuid();
    m_sideEffectsSessionID = session;
    // The deferral holds for one start: reading it also clears it, even when there is no
    // coordinator to tell.
    const bool deferred = std::exchange(m_startFeedbackDeferred, false);
    if (!m_sideEffects)
        return;
    // Not awaited, and never inside the start: the coordinator takes it on its own turn.
    QPointer<RecordingAudioSideEffectsCoordinator> coordinator = m_sideEffects;
    QMetaObject::invokeMethod(
        coordinator.data(),
        [coordinator, session, deferred] {
            if (coordinator)
                coordinator->startSession(session, deferred);
        },
        Qt::QueuedConnection);
}

void AudioRecordingService::endRecordingAudioSideEffects()
{
    // Taking the identifier out means that a deferred start sound asked for after the end does
    // nothing.
    const std::optional<QUuid> session = std::exchange(m_sideEffectsSessionID, std::nullopt);
    const bool silent = std::exchange(m_silentStop, false);
    if (!m_sideEffects)
        return;
    QPointer<RecordingAudioSideEffectsCoordinator> coordinator = m_sideEffects;
    QMetaObject::invokeMethod(
        coordinator.data(),
        [coordinator, session, silent] {
            if (coordinator)
                coordinator->endSession(session, silent);
        },
        Qt::QueuedConnection);
}

void AudioRecordingService::playDeferredStartFeedback()
{
    if (m_sideEffects && m_sideEffectsSessionID)
        m_sideEffects->playDeferredStartSound(*m_sideEffectsSessionID);
}

// Passes the wish for silence to the ordinary cancel through a member, which the end of the
// session reads and clears.
void AudioRecordingService::cancelRecordingSilently()
{
    m_silentStop = true;
    cancelRecording();
    // With nothing active no session ends and the flag stays up; cleared here, it cannot silence
    // the stop of the next recording.
    m_silentStop = false;
}

// The common end of stop, cancel and destruction. It closes the sources, ends the writer thread,
// writes the remaining samples, closes the files, and only then resets state and meter and ends
// the streams. Stop and cancel keep the unit and ask for a warm-up; the destructor does neither.
void AudioRecordingService::stopCapture(bool rewarmAfterStop, bool keepPreparedResources)
{
    // Read first, because the steps below reset the state it depends on. It keeps a stop without a
    // recording from ending a side-effects session.
    const bool wasActive = capturesOrPaused();
    // A start that is still waiting for an answer or a device learns from this that it must not go
    // on.
    invalidateStartAttempts();
    // Closed before the unit stops, so the rings get nothing new and the flush below has a
    // definite end.
    m_capturing = false;
    if (keepPreparedResources)
        m_unit.stop();
    else
        m_unit.dispose();
    stopWriterThread();
    {
        // What the rings still hold is written before the files close; the tap goes after, taking its ring.
        std::lock_guard<std::mutex> lock(m_writerLock);
        m_writer.flush();
        m_writer.discardPending();
        m_writer.takeFile();
        m_writer.closeStemFiles();
        m_writer.setRecordDeviceOutput(false);
    }
    if (m_systemCapture)
        m_systemCapture->stop(true);
    if (m_inputBoost)
        m_inputBoost->scheduleInputVolumeRestore();
    if (wasActive)
        endRecordingAudioSideEffects();
    // After a pause the start time is already empty, so the paused time is not added.
    if (m_recordingStartTime) {
        m_accumulatedDuration += double(now() - *m_recordingStartTime) / 1e9;
        m_recordingStartTime.reset();
    }
    setIsRecording(false);
    setState(AudioRecorderState::idle);
    m_recordDeviceOutput = false;
    // The writer thread has ended: the meter is the caller's to reset.
    m_meter.reset();
    m_meterSnapshot.fill(0);
    m_meterSamplesSinceSnapshot = 0;
    // The recording flag is down by now, and the silent spectrum is the one that publishSpectrum
    // lets through in that state.
    publishSpectrum(QList<float>(AudioLevelMeter::bandCount, 0.0f));
    // The streams end after the flush, so frames from the last samples can still reach their
    // subscribers first.
    m_microphoneHub->finishAll();
    m_systemHub->finishAll();
    m_mixedHub->finishAll();
    // The kept unit normally serves the next start as it is; this prepares one when it was let go.
    if (rewarmAfterStop)
        warmUpInBackground(QStringLiteral("recording-stop"));
    recordingServiceLog().info(QStringLiteral("🛑 Recording stopped"));
}

void AudioRecordingService::resetRecordingTiming()
{
    m_recordingStartTime.reset();
    m_accumulatedDuration = 0;
}

// Keeps the file, the writer thread and the prepared unit, so that a resume goes on in the same
// file. Samples already in the rings are still written while paused. Without a running recording
// or a prepared unit the call does nothing.
void AudioRecordingService::pauseRecording()
{
    if (!m_isRecording || !m_unit.preparedDeviceID())
        return;
    m_unit.stop();
    // The tap is let go while paused; the resume builds it again around the output of that moment.
    if (m_recordDeviceOutput && m_systemCapture)
        m_systemCapture->stop(true);
    setIsRecording(false);
    setState(AudioRecorderState::paused);
    if (m_recordingStartTime) {
        // The finished span goes into the total and the start time is cleared, so that a stop
        // during the pause does not count it again.
        m_accumulatedDuration += double(now() - *m_recordingStartTime) / 1e9;
        m_recordingStartTime.reset();
    }
    recordingServiceLog().info(QStringLiteral("⏸️ Recording paused"));
}

void AudioRecordingService::resumeRecording()
{
    if (m_state != AudioRecorderState::paused || !m_unit.preparedDeviceID())
        return;
    try {
        // Started before any state changes: when it throws, the recording is still paused and can
        // be resumed again or stopped.
        m_unit.start();
    } catch (const AudioCaptureUnitError& error) {
        throw serviceErrorFor(error);
    }
    setIsRecording(true);
    // A new span begins now; the earlier ones are already in the accumulated time.
    m_recordingStartTime = now();
    setState(AudioRecorderState::recording);
    if (m_recordDeviceOutput && m_systemCapture) {
        try {
            m_systemCapture->start();
        } catch (const Error& error) {
            // The microphone records on; the recording goes without the other side until its stop.
            recordingServiceLog().error(
                QStringLiteral("❌ Failed to restart system audio tap on resume: %1").arg(error.errorDescription()));
        }
    }
    recordingServiceLog().info(QStringLiteral("▶️ Recording resumed"));
}

// Ends the capture, then judges the recording by the closed file rather than by the timer, and
// returns it if it is long enough. Otherwise the file and its stems are removed and the result is
// empty. What was found on the way goes into the diagnostics in either case.
std::shared_ptr<AudioRecording> AudioRecordingService::stopRecording()
{
    // Must come first: the file is read back below and has to be flushed and closed by then.
    stopCapture(true, true);
    if (!m_currentRecording)
        return nullptr;
    std::shared_ptr<AudioRecording> recording = m_currentRecording;
    // The state is idle by now, so this is the accumulated time and no longer grows.
    const double timerDuration = currentRecordingDuration();
    recording->setDuration(timerDuration);
    recording->updateFileMetadata();

    const QString path = recording->filePath();
    // Collected locally while the file is read and copied over at the end, so the diagnostics lock
    // is not held during disk access.
    RecordingDiagnostics finalization;
    finalization.finalizationTimerDuration = timerDuration;
    const QFileInfo info(path);
    if (!info.exists()) {
        // A length of 0 lies below any positive minimum, so a missing file ends in the discarding
        // branch and an empty result.
        recording->setDuration(0);
        finalization.finalizationInspection = QStringLiteral("file_missing");
        recordingServiceLog().error(
            QStringLiteral("❌ Finalized recording file is missing; timer reported %1s").arg(timerDuration));
    } else {
        finalization.finalizationFileExists = true;
        try {
            AudioFileReader reader(path);
            const double duration = reader.durationSeconds();
            // The file's own length replaces the timer's. With 5.0 s on the timer and 4.6 s in the
            // file, the gap is above 0.25 s and is logged, and 4.6 s stands.
            recording->setDuration(duration);
            recording->setFileSize(info.size());
            recording->setSampleRate(reader.sampleRate());
            recording->setNumberOfChannels(reader.channelCount());
            finalization.finalizationInspection = QStringLiteral("success");
            finalization.finalizationFileSize = info.size();
            finalization.finalizationDuration = duration;
            finalization.finalizationFrameCount = reader.length();
            finalization.finalizationSampleRate = reader.sampleRate();
            finalization.finalizationChannelCount = reader.channelCount();
            if (std::abs(duration - timerDuration) > 0.25)
                recordingServiceLog().error(
                    QStringLiteral("⚠️ Finalized recording duration %1s differs from the timer's %2s")
                        .arg(duration)
                        .arg(timerDuration));
        } catch (const AudioFileError& error) {
            // An unreadable file counts as 0 seconds long and so takes the same path as a
            // recording that is too short.
            recording->setDuration(0);
            recording->setFileSize(info.size());
            finalization.finalizationInspection = QStringLiteral("audio_data_unreadable");
            finalization.finalizationErrorDescription = error.errorDescription();
            finalization.finalizationFileSize = info.size();
            finalization.finalizationDuration = 0;
            finalization.finalizationFrameCount = 0;
            finalization.finalizationSampleRate = 0;
            finalization.finalizationChannelCount = 0;
        }
    }

    std::shared_ptr<AudioRecording> result = recording;
    if (recording->duration() < minimumKeptDuration) {
        recordingServiceLog().info(QStringLiteral("🗑️ Recording too short (%1s < %2s); cancelling.")
                                       .arg(recording->duration())
                                       .arg(minimumKeptDuration));
        // True only when the file was there and its removal succeeded.
        finalization.finalizationDeletedDuringCleanup = QFile::exists(path) && QFile::remove(path);
        removeRecordingSidecars(path);
        result = nullptr;
    }
    {
        QMutexLocker locker(&m_diagnosticsLock);
        // Copied field by field, because assigning the whole record would wipe out the start and
        // write-failure fields gathered during the recording.
        m_diagnostics.finalizationInspection = finalization.finalizationInspection;
        m_diagnostics.finalizationErrorDescription = finalization.finalizationErrorDescription;
        m_diagnostics.finalizationTimerDuration = finalization.finalizationTimerDuration;
        m_diagnostics.finalizationFileExists = finalization.finalizationFileExists;
        m_diagnostics.finalizationFileSize = finalization.finalizationFileSize;
        m_diagnostics.finalizationDuration = finalization.finalizationDuration;
        m_diagnostics.finalizationFrameCount = finalization.finalizationFrameCount;
        m_diagnostics.finalizationSampleRate = finalization.finalizationSampleRate;
        m_diagnostics.finalizationChannelCount = finalization.finalizationChannelCount;
        m_diagnostics.finalizationDeletedDuringCleanup = finalization.finalizationDeletedDuringCleanup;
    }
    m_currentRecording = nullptr;
    m_activeRecordingFilePath.reset();
    // A discarded recording keeps its timing until the next start clears it.
    if (result)
        resetRecordingTiming();
    return result;
}

// Stops like stopRecording but deletes the files without reading them. They are closed by the stop
// before they are removed.
void AudioRecordingService::cancelRecording()
{
    stopCapture(true, true);
    if (m_currentRecording) {
        QFile::remove(m_currentRecording->filePath());
        removeRecordingSidecars(m_currentRecording->filePath());
    } else if (m_activeRecordingFilePath) {
        // A start still under way removes its own main file when it sees the cancel.
        removeRecordingSidecars(*m_activeRecordingFilePath);
    }
    m_currentRecording = nullptr;
    m_activeRecordingFilePath.reset();
    setState(AudioRecorderState::idle);
    resetRecordingTiming();
    recordingServiceLog().info(QStringLiteral("🛑 Recording cancelled"));
}

// Copies the record under the lock and asks the file system after releasing it. Values that were
// never set are left out instead of being given a default, and the write-failure group appears
// only after at least one failure.
QVariantMap AudioRecordingService::recordingDiagnosticsSnapshot() const
{
    RecordingDiagnostics diagnostics;
    {
        QMutexLocker locker(&m_diagnosticsLock);
        diagnostics = m_diagnostics;
    }
    QVariantMap snapshot;
    snapshot.insert(QStringLiteral("recordingStartDeviceID"), qint64(diagnostics.recordingStartDeviceID));
    snapshot.insert(QStringLiteral("recordDeviceOutput"), diagnostics.recordDeviceOutput);
    snapshot.insert(QStringLiteral("writeFailureCount"), diagnostics.writeFailureCount);
    snapshot.insert(QStringLiteral("writerInputSampleRate"), double(m_writer.deviceSampleRate()));
    snapshot.insert(QStringLiteral("outputSampleRate"), double(outputSampleRate));
    snapshot.insert(QStringLiteral("currentDeviceID"), qint64(m_currentDeviceID));
    snapshot.insert(QStringLiteral("currentRecordingDuration"), currentRecordingDuration());
    snapshot.insert(QStringLiteral("droppedSampleCount"), m_writer.droppedSampleCount());
    snapshot.insert(QStringLiteral("systemDroppedSampleCount"), m_writer.systemDroppedSampleCount());
    if (!diagnostics.recordingFilePath.isEmpty()) {
        // The file is looked at now, so its size may differ from the one noted at the last write
        // failure.
        const QFileInfo file(diagnostics.recordingFilePath);
        snapshot.insert(QStringLiteral("recordingFilePath"), diagnostics.recordingFilePath);
        snapshot.insert(QStringLiteral("recordingFilename"), diagnostics.recordingFilename);
        snapshot.insert(QStringLiteral("currentFileExists"), file.exists());
        snapshot.insert(QStringLiteral("currentFileSize"), file.exists() ? file.size() : qint64(0));
    }
    if (!diagnostics.recordingDirectoryPath.isEmpty())
        snapshot.insert(QStringLiteral("recordingDirectory"), diagnostics.recordingDirectoryPath);
    if (diagnostics.recordingStartTimestamp)
        snapshot.insert(QStringLiteral("recordingStartTimestamp"), *diagnostics.recordingStartTimestamp);
    if (const std::optional<qint64> space = availableDiskSpaceBytes())
        snapshot.insert(QStringLiteral("availableDiskSpaceBytesNow"), *space);
    if (diagnostics.writeFailureCount > 0) {
        snapshot.insert(QStringLiteral("lastObservedFileExistsAtWriteFailure"), diagnostics.lastObservedFileExists);
        snapshot.insert(QStringLiteral("lastObservedFileSizeAtWriteFailure"), diagnostics.lastObservedFileSize);
        snapshot.insert(
            QStringLiteral("lastObservedRecordingDurationAtWriteFailure"), diagnostics.lastObservedRecordingDuration);
        snapshot.insert(QStringLiteral("lastFailedInputFrameCount"), diagnostics.lastFailedInputFrameCount);
        snapshot.insert(QStringLiteral("lastFailedOutputFrameCount"), diagnostics.lastFailedOutputFrameCount);
        snapshot.insert(QStringLiteral("lastFailedInputSampleRate"), diagnostics.lastFailedInputSampleRate);
        snapshot.insert(QStringLiteral("lastFailedOutputSampleRate"), diagnostics.lastFailedOutputSampleRate);
        snapshot.insert(QStringLiteral("lastDroppedSampleCountAtWriteFailure"), diagnostics.lastDroppedSampleCount);
        snapshot.insert(
            QStringLiteral("lastSystemDroppedSampleCountAtWriteFailure"), diagnostics.lastSystemDroppedSampleCount);
        if (diagnostics.lastObservedAvailableDiskSpace)
            snapshot.insert(
                QStringLiteral("availableDiskSpaceBytesAtWriteFailure"), *diagnostics.lastObservedAvailableDiskSpace);
        if (diagnostics.firstWriteFailureTimestamp)
            snapshot.insert(QStringLiteral("firstWriteFailureTimestamp"), *diagnostics.firstWriteFailureTimestamp);
        if (diagnostics.lastWriteFailureTimestamp)
            snapshot.insert(QStringLiteral("lastWriteFailureTimestamp"), *diagnostics.lastWriteFailureTimestamp);
        // The status helper returns a map, whose entries are merged into the snapshot under names
        // such as firstWriteFailureStatusHex.
        if (diagnostics.firstWriteFailureStatus)
            snapshot.insert(
                statusDiagnosticFields(*diagnostics.firstWriteFailureStatus, QStringLiteral("firstWriteFailure")));
        if (diagnostics.lastWriteFailureStatus)
            snapshot.insert(
                statusDiagnosticFields(*diagnostics.lastWriteFailureStatus, QStringLiteral("lastWriteFailure")));
    }
    if (diagnostics.finalizationInspection)
        snapshot.insert(QStringLiteral("finalizationInspection"), *diagnostics.finalizationInspection);
    if (diagnostics.finalizationErrorDescription)
        snapshot.insert(QStringLiteral("finalizationErrorDescription"), *diagnostics.finalizationErrorDescription);
    if (diagnostics.finalizationTimerDuration)
        snapshot.insert(QStringLiteral("finalizationTimerDuration"), *diagnostics.finalizationTimerDuration);
    snapshot.insert(QStringLiteral("finalizationFileExists"), diagnostics.finalizationFileExists);
    snapshot.insert(QStringLiteral("finalizationFileSize"), diagnostics.finalizationFileSize);
    if (diagnostics.finalizationDuration)
        snapshot.insert(QStringLiteral("finalizationDuration"), *diagnostics.finalizationDuration);
    if (diagnostics.finalizationFrameCount)
        snapshot.insert(QStringLiteral("finalizationFrameCount"), *diagnostics.finalizationFrameCount);
    if (diagnostics.finalizationSampleRate)
        snapshot.insert(QStringLiteral("finalizationSampleRate"), *diagnostics.finalizationSampleRate);
    if (diagnostics.finalizationChannelCount)
        snapshot.insert(QStringLiteral("finalizationChannelCount"), *diagnostics.finalizationChannelCount);
    snapshot.insert(QStringLiteral("finalizationDeletedDuringCleanup"), diagnostics.finalizationDeletedDuringCleanup);
    if (diagnostics.inputSwitchFailureDeviceID)
        snapshot.insert(QStringLiteral("inputSwitchFailureDeviceID"), qint64(*diagnostics.inputSwitchFailureDeviceID));
    if (diagnostics.inputSwitchFailureDescription)
        snapshot.insert(QStringLiteral("inputSwitchFailureDescription"), *diagnostics.inputSwitchFailureDescription);
    return snapshot;
}

void AudioRecordingService::handleInputDeviceChosen(const std::optional<AudioInputDevice>& device)
{
    if (!capturesOrPaused()) {
        // Nothing captures: the next start resolves the device again; the warm-up prepares it now.
        const QString reason = QStringLiteral("selected-input-device-changed");
        disposePreparedAudioUnit(reason);
        warmUpInBackground(reason);
        return;
    }
    // No device means that the user chose the system default, which has to be read before the
    // capture can move to it.
    if (!device) {
        switchCaptureToCurrentDefaultInput(QStringLiteral("selected-system-default-input"));
        return;
    }
    scheduleInputDeviceSwitch(device->deviceID, QStringLiteral("selected-input-device"),
        QStringLiteral("🔄 Switched capture to ") + device->name);
}

// Behaves like a change to the system default: an idle service prepares again, and a running or
// paused capture moves to the current default input.
void AudioRecordingService::handleSelectedInputDeviceUnavailable()
{
    const QString reason = QStringLiteral("selected-input-device-unavailable");
    if (!capturesOrPaused()) {
        disposePreparedAudioUnit(reason);
        warmUpInBackground(reason);
        return;
    }
    switchCaptureToCurrentDefaultInput(reason);
}

// Waits for the default input and passes it to the callback, but only if the service still exists
// then. The parameters are taken by value because they must outlive the wait; the callback's
// captures live on in the std::function. Callers drop the returned task: a QCoro task starts at
// once and runs on without its handle.
QCoro::Task<void> AudioRecordingService::whenDefaultInputRead(QPointer<AudioRecordingService> service,
    QCoro::Task<std::optional<quint32>> reading,
    std::function<void(AudioRecordingService&, std::optional<quint32>)> then)
{
    std::optional<quint32> defaultID;
    try {
        defaultID = co_await std::move(reading);
    } catch (const std::exception&) {
        // An unreadable default is no default.
    }
    if (service)
        then(*service, defaultID);
}

void AudioRecordingService::handleDefaultInputDeviceChange()
{
    whenDefaultInputRead(this, m_inputDevices.readDefaultInputDeviceID(),
        [](AudioRecordingService& service, std::optional<quint32> defaultID) {
            // When no default can be read, the capture stays on the device it has.
            if (defaultID)
                service.applyDefaultInputDeviceChange(*defaultID);
        });
}

void AudioRecordingService::applyDefaultInputDeviceChange(quint32 deviceID)
{
    // A device the user chose stays chosen whatever the system default does.
    if (m_inputDevices.selectedInputDevice())
        return;
    const QString reason = QStringLiteral("default-input-device-changed");
    if (capturesOrPaused()) {
        scheduleInputDeviceSwitch(deviceID, reason, QStringLiteral("🔀 Default input changed, switched capture"));
        return;
    }
    disposePreparedAudioUnit(reason);
    warmUpInBackground(reason);
}

void AudioRecordingService::handleInputDeviceListChange()
{
    // A prepared unit may belong to a device that is no longer in the list, so an idle service
    // prepares afresh. A running or paused capture is not touched here.
    if (!capturesOrPaused()) {
        const QString reason = QStringLiteral("input-device-list-changed");
        disposePreparedAudioUnit(reason);
        warmUpInBackground(reason);
    }
    // Applying the new list lets a vanished choice go, which moves a running capture to the default.
    m_inputDevices.refreshInputDevices();
}

// Does nothing during a recording or a pause, or when no unit is prepared. Letting the unit go
// makes the next preparation open the device again even if its ID is the same.
void AudioRecordingService::disposePreparedAudioUnit(const QString& reason)
{
    if (capturesOrPaused() || !m_unit.preparedDeviceID())
        return;
    m_unit.dispose();
    recordingServiceLog().debug(QStringLiteral("Disposed prepared input unit (%1)").arg(reason));
}

// Queued, so a stop returns before the device is opened again. Qt drops the call if the service is
// destroyed first.
void AudioRecordingService::warmUpInBackground(const QString& reason)
{
    // Not awaited, and never inside the operation that asks for it.
    QMetaObject::invokeMethod(
        this, [this, reason] { warmUpLowLatencyCapture(reason); }, Qt::QueuedConnection);
}

// Not a coroutine itself: it reads the members now and passes values and a guarded pointer on, so
// the part that waits does not depend on the service staying alive or on the caller's reason
// string.
QCoro::Task<void> AudioRecordingService::warmUpLowLatencyCapture(const QString& reason)
{
    if (!m_permissions.hasRecordPermission()) {
        recordingServiceLog().debug(
            QStringLiteral("Skipping low-latency warmup; microphone permission is not granted (%1)").arg(reason));
        // A null service makes the returned task finish at once, so the caller still gets a valid
        // task to wait for.
        return warmUpWhenResolved(nullptr, 0, QCoro::Task<quint32>(), reason);
    }
    // The number is raised before the device is looked up. If a second warm-up begins meanwhile,
    // the first one finds its number out of date when its lookup ends.
    return warmUpWhenResolved(this, ++m_latestWarmUp, m_inputDevices.resolveRecordingDeviceID(), reason);
}

// Failures end in the debug log and do not reach the caller: a warm-up only saves time, and the
// next start prepares the unit itself and reports its own errors.
QCoro::Task<void> AudioRecordingService::warmUpWhenResolved(
    QPointer<AudioRecordingService> service, quint64 warmUp, QCoro::Task<quint32> resolving, QString reason)
{
    if (!service)
        co_return;
    try {
        const quint32 deviceID = co_await std::move(resolving);
        if (service)
            service->prepareForLowLatencyStart(warmUp, deviceID, reason);
    } catch (const Error& error) {
        recordingServiceLog().debug(
            QStringLiteral("Low-latency warmup failed (%1): %2").arg(reason, error.errorDescription()));
    } catch (const std::exception& error) {
        recordingServiceLog().debug(
            QStringLiteral("Low-latency warmup failed (%1): %2").arg(reason, QString::fromUtf8(error.what())));
    }
}

void AudioRecordingService::prepareForLowLatencyStart(quint64 warmUp, quint32 deviceID, const QString& reason)
{
    // A newer warm-up (after a device change) knows the device better.
    if (warmUp != m_latestWarmUp)
        return;
    {
        // A start under way prepares its own unit.
        QMutexLocker locker(&m_lifecycleLock);
        if (m_activeStartAttemptID)
            return;
    }
    // A running or paused capture is using the unit, and preparing another device would take it
    // away.
    if (m_isRecording || m_state != AudioRecorderState::idle)
        return;
    // Done before the test for a prepared unit, so it is not skipped when the unit is already
    // there.
    warmUpWavWriter();
    if (m_unit.preparedDeviceID() == deviceID && m_writer.deviceSampleRate() > 0)
        return;
    try {
        prepareUnitForStart(deviceID);
    } catch (const AudioCaptureUnitError& error) {
        // Clears what a failed preparation may have left, so that the next start does not take it
        // for a usable unit.
        m_unit.dispose();
        throw serviceErrorFor(error);
    }
    m_currentDeviceID = deviceID;
    recordingServiceLog().debug(
        QStringLiteral("Prepared input unit for low-latency start on device %1 (%2)").arg(deviceID).arg(reason));
}

void AudioRecordingService::warmUpWavWriter()
{
    // Once per process, successful or not: the first real recording file then opens without the library's
    // first-use cost.
    if (m_wavWriterWarmupAttempted)
        return;
    // Set before the attempt, so that a failure is not repeated at each later warm-up.
    m_wavWriterWarmupAttempted = true;
    // The random part of the name keeps two running copies of the program from using the same
    // file.
    const QString path = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("orvix-audio-writer-warmup-")
                                 + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
    QString error;
    std::unique_ptr<RecordingAudioFile> file = RecordingAudioFile::create(path, outputSampleRate, &error);
    if (!file) {
        QFile::remove(path);
        recordingServiceLog().debug(QStringLiteral("WAV writer warmup failed: %1").arg(error));
        return;
    }
    // One sample is written so that the first write is exercised as well as the opening.
    const qint16 silence = 0;
    const bool written = file->write(&silence, 1);
    // Closed before the removal, since some platforms refuse to delete an open file.
    file.reset();
    QFile::remove(path);
    if (written)
        recordingServiceLog().debug(QStringLiteral("DictationStartAudioWriterWarmed"));
    else
        recordingServiceLog().debug(QStringLiteral("WAV writer warmup write failed"));
}

// Takes a new generation for each request, so the last one wins. With requests 4 and 5 both
// queued, 4 finds the current generation at 5 when it runs and is skipped, and only 5 touches the
// device.
void AudioRecordingService::scheduleInputDeviceSwitch(
    quint32 deviceID, const QString& reason, const QString& successMessage)
{
    queueInputDeviceSwitch(nextInputSwitchGeneration(), deviceID, reason, successMessage);
}

// Takes the generation from its caller, because the switch to the default input draws its own
// before it starts reading.
void AudioRecordingService::queueInputDeviceSwitch(
    qint64 generation, quint32 deviceID, const QString& reason, const QString& successMessage)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, deviceID, reason, successMessage] {
            runInputDeviceSwitch(generation, deviceID, reason, successMessage);
        },
        Qt::QueuedConnection);
}

void AudioRecordingService::switchCaptureToCurrentDefaultInput(const QString& reason)
{
    // The generation is taken now, so that a request made while the default is read supersedes this one.
    const qint64 generation = nextInputSwitchGeneration();
    whenDefaultInputRead(this, m_inputDevices.readDefaultInputDeviceID(),
        [generation, reason](AudioRecordingService& service, std::optional<quint32> defaultID) {
            // Without a default there is nothing to switch to; the capture is left as it is and
            // the failure is logged.
            if (!defaultID) {
                recordingServiceLog().error(
                    QStringLiteral("❌ Failed to resolve current default input device for %1").arg(reason));
                return;
            }
            service.queueInputDeviceSwitch(generation, *defaultID, reason,
                QStringLiteral("🔀 Switched capture to current default input %1 (%2)").arg(*defaultID).arg(reason));
        });
}

// Does the queued switch unless a newer request has come, and decides after a failure whether the
// capture still has a device. Errors end here in the log, as this runs from the event loop with no
// caller to catch them.
void AudioRecordingService::runInputDeviceSwitch(
    qint64 generation, quint32 deviceID, const QString& reason, const QString& successMessage)
{
    if (generation != m_inputSwitchGeneration) {
        recordingServiceLog().debug(
            QStringLiteral("🎛️ Skipping stale input device switch to %1 (%2)").arg(deviceID).arg(reason));
        return;
    }
    try {
        switchCaptureDevice(deviceID);
        recordingServiceLog().info(successMessage);
    } catch (const AudioRecordingServiceError& error) {
        recordingServiceLog().error(QStringLiteral("❌ Failed to switch input device to %1 (%2): %3")
                                        .arg(deviceID)
                                        .arg(reason, error.errorDescription()));
        // A switch that put the capture back on its old device leaves nothing to mend.
        const bool captureHasDevice = m_isRecording ? m_unit.isStarted() : m_unit.preparedDeviceID().has_value();
        if (!capturesOrPaused() || captureHasDevice)
            return;
        // A recording left on no device would go on in silence: the current default gets one try.
        whenDefaultInputRead(this, m_inputDevices.readDefaultInputDeviceID(),
            [generation, deviceID, reason, failure = error.errorDescription()](
                AudioRecordingService& service, std::optional<quint32> defaultID) {
                service.fallBackToDefaultInput(defaultID, generation, deviceID, reason, failure);
            });
    }
}

// The one further try after a failed switch. It does not call itself again: when it fails as well,
// the outcome is logged and kept for the diagnostics.
void AudioRecordingService::fallBackToDefaultInput(std::optional<quint32> defaultID, qint64 generation,
    quint32 failedDeviceID, const QString& reason, const QString& failure)
{
    // A newer switch or the end of the recording makes the fall-back moot.
    if (generation != m_inputSwitchGeneration || !capturesOrPaused())
        return;
    QString outcome = failure;
    // A default that is the very device that just failed is not tried a second time.
    if (defaultID && *defaultID != failedDeviceID) {
        try {
            switchCaptureDevice(*defaultID);
            recordingServiceLog().info(
                QStringLiteral("🔀 Switched capture to current default input %1 after a failed switch (%2)")
                    .arg(*defaultID)
                    .arg(reason));
            return;
        } catch (const AudioRecordingServiceError& error) {
            // The later failure replaces the first one's text, as it says why the capture is still
            // without a device.
            outcome = error.errorDescription();
        }
    }
    recordingServiceLog().error(
        QStringLiteral("❌ Capture has no input device after a failed switch (%1): %2").arg(reason, outcome));
    QMutexLocker locker(&m_diagnosticsLock);
    // The ID is that of the device first asked for, even when the text beside it comes from the
    // failed default.
    m_diagnostics.inputSwitchFailureDeviceID = failedDeviceID;
    m_diagnostics.inputSwitchFailureDescription = outcome;
}

// Moves the capture to another device within the same recording and the same files. A running
// capture is started again on the new device, while a paused one is only prepared and waits for
// the resume. Failures leave as service errors.
void AudioRecordingService::switchCaptureDevice(quint32 deviceID)
{
    // Read before the unit is let go, because afterwards it no longer tells which device it had.
    const std::optional<quint32> previous = m_unit.preparedDeviceID();
    const bool live = m_isRecording;
    // Goes before the flush, so the old device adds nothing after its last samples were written.
    m_unit.dispose();
    {
        // What the old device gave is written at its own rate before the writer takes the new one's.
        std::lock_guard<std::mutex> lock(m_writerLock);
        m_writer.flush();
    }
    try {
        prepareUnitForStart(deviceID);
        if (live)
            restartCaptureInStep();
    } catch (const AudioCaptureUnitError& error) {
        // A device that cannot be set leaves the capture on the one it had, where there was one.
        if (live && error.step == AudioCaptureUnitError::Step::setDevice && previous) {
            try {
                prepareUnitForStart(*previous);
                restartCaptureInStep();
            } catch (const AudioCaptureUnitError&) {
                // Neither device works. The unit is let go, so that runInputDeviceSwitch sees a
                // capture without a device and tries the default.
                m_unit.dispose();
            }
        }
        // Thrown even when the old device runs again, so that the failed switch is reported. The
        // current device ID then keeps its old value, since the assignment below is not reached.
        throw serviceErrorFor(error);
    }
    m_currentDeviceID = deviceID;
}

void AudioRecordingService::restartCaptureInStep()
{
    // Started before the system samples are dropped, so what the tap gave while the unit was
    // starting goes too. If the start throws, nothing is dropped.
    m_unit.start();
    // The tap went on while the microphone had no device; what it gave meanwhile would be mixed with the
    // microphone's later audio, and the system stem would lag the microphone stem by the switch's length.
    std::lock_guard<std::mutex> lock(m_writerLock);
    m_writer.discardPendingSystem();
}

} // namespace orvix
