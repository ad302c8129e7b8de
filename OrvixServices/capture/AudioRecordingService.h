#pragma once

#include "AudioCaptureUnit.h"
#include "capture/AudioCaptureWriter.h"
#include "capture/AudioLevelMeter.h"
#include "capture/AudioRecorder.h"
#include "capture/AudioRecordingFrames.h"
#include "capture/InputDeviceSelection.h"
#include "capture/InputVolumeBoost.h"
#include "capture/RecordingAudioSideEffectsCoordinator.h"
#include "capture/RecordingFileManager.h"
#include "capture/SystemAudioCapture.h"
#include "logging/CrashReporter.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvix {

// The one recorder of the application: the microphone into a 16 kHz mono 16-bit WAV in the recordings
// folder, with live frames per source, pause and resume into one file, and finalize or cancel. The capture
// unit calls back on the sound server's thread; a writer thread of the service drains what it captured into
// the file. The control operations, the device follow and the warm-up run on the service's thread, one at a
// time.
class AudioRecordingService : public QObject, public AudioRecorder {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QList<float> frequencySpectrum READ frequencySpectrum NOTIFY frequencySpectrumChanged)
public:
    static constexpr int outputSampleRate = 16000;
    static constexpr double minimumKeptDuration = 0.5;

    struct Permissions {
        std::function<bool()> hasRecordPermission;
        // Asks the user in the background; the start that found no permission has already failed.
        std::function<void()> requestRecordPermission;
        std::function<bool()> hasSystemAudioPermission;
        std::function<QCoro::Task<bool>()> requestSystemAudioPermission;
        // Told whether each opening of the microphone reached it (where capture itself is the permission).
        std::function<void(bool opened)> noteCaptureResult = {};
    };
    struct Dependencies {
        AudioCaptureUnit& unit;
        // The folder of the recordings; the service's own RecordingFileManager creates it when missing.
        QString recordingsDirectory;
        Permissions permissions;
        // The device list and the user's choice: the service records from the device it resolves and moves a
        // running capture when the choice changes.
        InputDeviceSelection& inputDevices;
        // Installed at creation and removed at destruction; without it changes are seen at the next refresh.
        AudioDeviceMonitor& deviceMonitor;
        // Told once per recording when writing its file fails.
        CrashReporter& crashReporter;
        // A monotonic clock in nanoseconds; tests move their own.
        std::function<qint64()> clock = {};
        // The local time that names a new recording; tests set their own.
        std::function<QDateTime()> localTime = {};
        // What the computer plays, for recordings that take system audio; without one such a start fails
        // as a tap that could not be created.
        SystemAudioTap* systemAudioTap = nullptr;
        // The recorded microphone is raised to full volume while `boostInputVolume()` says so (the user's
        // setting); without volumes nothing is raised.
        AudioDeviceVolumes* deviceVolumes = nullptr;
        std::function<bool()> boostInputVolume = {};
        // Sounds and the quieting of other audio around each recording; none without one.
        RecordingAudioSideEffectsCoordinator* sideEffects = nullptr;
    };

    explicit AudioRecordingService(Dependencies dependencies, QObject* parent = nullptr);
    ~AudioRecordingService() override;

    // AudioRecorder
    AudioRecorderState state() const override { return m_state; }
    void setState(AudioRecorderState state) override;
    double currentRecordingDuration() const override;
    QVariantMap recordingDiagnosticsSnapshot() const override;
    QCoro::Task<void> startRecording(bool captureSystemAudio, std::optional<QString> filename) override;
    std::shared_ptr<AudioRecording> stopRecording() override;
    void pauseRecording() override;
    void resumeRecording() override;
    void cancelRecording() override;
    void cancelRecordingSilently() override;
    void setStartFeedbackDeferred(bool deferred) override { m_startFeedbackDeferred = deferred; }
    void playDeferredStartFeedback() override;

    // Prepares the capture unit for the device the next start would record from, so that the start only lets
    // samples flow. Never throws: failures are logged. Does nothing without microphone permission or while a
    // recording runs or starts.
    QCoro::Task<void> warmUpLowLatencyCapture(const QString& reason);

    InputDeviceSelection& inputDevices() const { return m_inputDevices; }

    // The remembered microphone's settings, observable here; writing one stores the setting.
    std::optional<quint32> preferredAudioInputDeviceID() const { return m_inputDevices.preferredAudioInputDeviceID(); }
    void setPreferredAudioInputDeviceID(std::optional<quint32> deviceID)
    {
        m_inputDevices.setPreferredAudioInputDeviceID(deviceID);
    }
    std::optional<QString> preferredAudioInputDeviceUID() const
    {
        return m_inputDevices.preferredAudioInputDeviceUID();
    }
    void setPreferredAudioInputDeviceUID(const std::optional<QString>& uid)
    {
        m_inputDevices.setPreferredAudioInputDeviceUID(uid);
    }

    // A new stream of the source's frames, from now until the next stop ends it.
    AudioRecordingFrameStream makeFrameStream(
        AudioRecordingFrameSource source, AudioRecordingFrameStream::BufferingPolicy policy);

    bool isRecording() const { return m_isRecording; }
    // The level meter's 20 bands, 0…1, on the main thread; zeros when nothing records.
    QList<float> frequencySpectrum() const { return m_frequencySpectrum; }
    quint32 currentDeviceID() const { return m_currentDeviceID; }
    bool recordDeviceOutput() const { return m_recordDeviceOutput; }
    // The system-audio side, while the service has a tap.
    SystemAudioCapture* systemAudioCapture() const { return m_systemCapture.get(); }
    InputVolumeBoost* inputVolumeBoost() const { return m_inputBoost.get(); }
    std::optional<QUuid> recordingAudioSideEffectsSessionID() const { return m_sideEffectsSessionID; }
    double accumulatedDuration() const { return m_accumulatedDuration; }
    std::shared_ptr<AudioRecording> currentRecording() const { return m_currentRecording; }

    // A name the caller gives must be a bare file name: no folder part, not "." or "..", so that the
    // recording can only land inside the recordings folder.
    static bool isAcceptableRecordingFilename(const QString& filename);
    const RecordingFileManager& fileManager() const { return m_fileManager; }

    // A status for the diagnostics: `<prefix>Status`, `<prefix>StatusHex` ("0x%08X") and, when its four bytes
    // are printable, `<prefix>FourCC`.
    static QVariantMap statusDiagnosticFields(qint32 status, const QString& prefix);
    // Free space of the recordings folder's volume; none when it cannot be read.
    std::optional<qint64> availableDiskSpaceBytes() const;

signals:
    void stateChanged();
    void isRecordingChanged();
    void frequencySpectrumChanged();
    void preferredAudioInputDeviceIDChanged();
    void preferredAudioInputDeviceUIDChanged();

private:
    struct RecordingDiagnostics {
        QString recordingFilePath;
        QString recordingFilename;
        QString recordingDirectoryPath;
        std::optional<double> recordingStartTimestamp;
        quint32 recordingStartDeviceID = 0;
        bool recordDeviceOutput = false;
        std::optional<QString> finalizationInspection;
        std::optional<QString> finalizationErrorDescription;
        std::optional<double> finalizationTimerDuration;
        bool finalizationFileExists = false;
        qint64 finalizationFileSize = 0;
        std::optional<double> finalizationDuration;
        std::optional<qint64> finalizationFrameCount;
        std::optional<double> finalizationSampleRate;
        std::optional<int> finalizationChannelCount;
        bool finalizationDeletedDuringCleanup = false;
        // A live device switch that failed, and the fall-back to the default input with it.
        std::optional<quint32> inputSwitchFailureDeviceID;
        std::optional<QString> inputSwitchFailureDescription;
        // Writing the file: the failures of this recording, the first and the latest, and what was seen then.
        int writeFailureCount = 0;
        std::optional<qint32> firstWriteFailureStatus;
        std::optional<qint32> lastWriteFailureStatus;
        std::optional<double> firstWriteFailureTimestamp;
        std::optional<double> lastWriteFailureTimestamp;
        qint64 lastFailedInputFrameCount = 0;
        qint64 lastFailedOutputFrameCount = 0;
        double lastFailedInputSampleRate = 0;
        double lastFailedOutputSampleRate = 0;
        bool lastObservedFileExists = false;
        qint64 lastObservedFileSize = 0;
        std::optional<qint64> lastObservedAvailableDiskSpace;
        double lastObservedRecordingDuration = 0;
        qint64 lastDroppedSampleCount = 0;
        qint64 lastSystemDroppedSampleCount = 0;
        bool sentWriteFailureEvent = false;
    };

    // A stop or cancel overtook the start: the start undoes its work and returns normally.
    struct StartInterrupted { };
    // Ends the start's attempt however the start leaves; a service destroyed while the start waited has no
    // attempt left to end.
    struct StartAttemptEnd {
        QPointer<AudioRecordingService> service;
        quint64 attempt;
        ~StartAttemptEnd()
        {
            if (service)
                service->endStartAttempt(attempt);
        }
    };

    quint64 beginStartAttempt(bool wantsSystemAudio);
    bool isStartAttemptCurrent(quint64 attempt) const;
    void endStartAttempt(quint64 attempt);
    void invalidateStartAttempts();

    // Reuses the prepared unit when it is on the device; true when it was reused.
    bool prepareUnitForStart(quint32 deviceID);
    void startWriterThread();
    void stopWriterThread();
    void wakeWriter();
    void stopCapture(bool rewarmAfterStop, bool keepPreparedResources);

    // Device follow: what the choice, the monitor and the warm-up ask of the capture.
    void handleInputDeviceChosen(const std::optional<AudioInputDevice>& device);
    void handleSelectedInputDeviceUnavailable();
    void handleDefaultInputDeviceChange();
    void handleInputDeviceListChange();
    void applyDefaultInputDeviceChange(quint32 deviceID);
    bool capturesOrPaused() const { return m_isRecording || m_state == AudioRecorderState::paused; }
    void disposePreparedAudioUnit(const QString& reason);
    void warmUpInBackground(const QString& reason);
    void prepareForLowLatencyStart(quint64 warmUp, quint32 deviceID, const QString& reason);
    void warmUpWavWriter();
    // Every switch takes a newer generation; a queued switch that is no longer the latest is skipped, so a
    // burst of changes ends in one switch, to the device named last.
    qint64 nextInputSwitchGeneration() { return ++m_inputSwitchGeneration; }
    void scheduleInputDeviceSwitch(quint32 deviceID, const QString& reason, const QString& successMessage);
    void queueInputDeviceSwitch(
        qint64 generation, quint32 deviceID, const QString& reason, const QString& successMessage);
    void switchCaptureToCurrentDefaultInput(const QString& reason);
    void runInputDeviceSwitch(
        qint64 generation, quint32 deviceID, const QString& reason, const QString& successMessage);
    void switchCaptureDevice(quint32 deviceID);
    // The capture unit runs again after a switch: the system audio played while it had no device is dropped,
    // so that both sources go on in step.
    void restartCaptureInStep();
    void fallBackToDefaultInput(std::optional<quint32> defaultID, qint64 generation, quint32 failedDeviceID,
        const QString& reason, const QString& failure);
    static QCoro::Task<void> warmUpWhenResolved(
        QPointer<AudioRecordingService> service, quint64 warmUp, QCoro::Task<quint32> resolving, QString reason);
    static QCoro::Task<void> whenDefaultInputRead(QPointer<AudioRecordingService> service,
        QCoro::Task<std::optional<quint32>> reading,
        std::function<void(AudioRecordingService&, std::optional<quint32>)> then);
    void cleanUpFailedStart(const QString& path);
    void beginRecordingAudioSideEffects();
    void endRecordingAudioSideEffects();
    void setIsRecording(bool value);
    void meterChunk(const MicrophoneCaptureWriter::MeterChunk& chunk);
    void recordWriteFailure(const RecordingWriteFailure& failure);
    void sendWriteFailureEvent(qint32 status);
    void publishSpectrum(const QList<float>& spectrum);
    void resetRecordingTiming();
    qint64 now() const;
    std::shared_ptr<AudioRecordingFrameStreamHub> hub(AudioRecordingFrameSource source) const;

    AudioCaptureUnit& m_unit;
    RecordingFileManager m_fileManager;
    const Permissions m_permissions;
    InputDeviceSelection& m_inputDevices;
    AudioDeviceMonitor& m_deviceMonitor;
    CrashReporter& m_crashReporter;
    const std::function<qint64()> m_clock;
    const std::function<QDateTime()> m_localTime;
    qint64 m_inputSwitchGeneration = 0;
    bool m_wavWriterWarmupAttempted = false;
    // The latest warm-up: one that resolved its device after a newer one began prepares nothing.
    quint64 m_latestWarmUp = 0;

    AudioRecorderState m_state = AudioRecorderState::idle;
    bool m_isRecording = false;
    quint32 m_currentDeviceID = 0;
    std::optional<qint64> m_recordingStartTime;
    double m_accumulatedDuration = 0;
    bool m_recordDeviceOutput = false;
    std::shared_ptr<AudioRecording> m_currentRecording;
    std::optional<QString> m_activeRecordingFilePath;

    mutable QMutex m_lifecycleLock;
    quint64 m_latestStartAttemptID = 0;
    std::optional<quint64> m_activeStartAttemptID;
    bool m_activeStartAttemptWantsSystemAudio = false;

    mutable QMutex m_diagnosticsLock;
    RecordingDiagnostics m_diagnostics;

    QList<float> m_frequencySpectrum = QList<float>(AudioLevelMeter::bandCount, 0.0f);
    // Writer thread: the latest output samples and how many have come since the last snapshot.
    AudioLevelMeter m_meter;
    std::array<float, AudioLevelMeter::fftSize> m_meterSnapshot{};
    qint64 m_meterSamplesSinceSnapshot = 0;

    std::shared_ptr<AudioRecordingFrameStreamHub> m_microphoneHub;
    std::shared_ptr<AudioRecordingFrameStreamHub> m_systemHub;
    std::shared_ptr<AudioRecordingFrameStreamHub> m_mixedHub;

    // The writer: the capture callback fills its ring and raises the flag; the thread drains under the lock.
    MicrophoneCaptureWriter m_writer;
    std::mutex m_writerLock;
    std::condition_variable m_writerWake;
    std::atomic<bool> m_writerWakePending = false;
    std::atomic<bool> m_writerStopping = false;
    std::thread m_writerThread;
    // Read by the capture callback: samples are taken only while a recording captures.
    std::atomic<bool> m_capturing = false;
    std::unique_ptr<SystemAudioCapture> m_systemCapture;
    std::unique_ptr<InputVolumeBoost> m_inputBoost;
    QPointer<RecordingAudioSideEffectsCoordinator> m_sideEffects;
    std::optional<QUuid> m_sideEffectsSessionID;
    bool m_startFeedbackDeferred = false;
    bool m_silentStop = false;
};

} // namespace orvix
