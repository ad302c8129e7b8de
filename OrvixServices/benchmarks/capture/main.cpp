// Measures the recorder: an hour of 48 kHz stereo float from the fake capture unit through the whole capture
// path (downmix, ring, resampling, WAV, live frames, level meter), with the heap allocations made inside the
// render callback counted; the time from startRecording to the first sample written on a private PulseAudio
// server's virtual microphone, cold and after the warm-up; and one level-meter snapshot. Prints the figures
// the development notes quote. Run by hand; not a test.

#include "PulseAudioCaptureUnit.h"
#include "PulseAudioInputDeviceSource.h"
#include "capture/AudioLevelMeter.h"
#include "capture/AudioRecordingService.h"
#include "transcripts/AudioRecording.h"

#include "PulseAudioTestServer.h"
#include "RecordingFrameTaking.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/defaults/UserDefaults.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <vector>

// Every allocation of the process goes through these; those made on a thread while it renders are counted.
namespace {
// One flag per thread, so allocations the writer makes on its own thread while the main thread
// renders are not counted.
thread_local bool captureBenchmarkCounting = false;
// Atomic because any thread may reach the hooks; relaxed order suffices for a plain tally.
std::atomic<qint64> captureBenchmarkAllocations = 0;
// Runs inside every allocation, so it must not allocate anything itself.
void countCaptureAllocation()
{
    if (captureBenchmarkCounting)
        captureBenchmarkAllocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
// glibc's own entry points. Calling malloc by its usual name from the replacements below would
// recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

// A definition in the executable takes precedence over the C library's, so calls from Qt and from
// operator new arrive here too. free needs no replacement, because the memory still comes from
// glibc's allocator.
void* malloc(size_t size) noexcept
{
    countCaptureAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept
{
    countCaptureAllocation();
    return __libc_calloc(count, size);
}
// Growing a block counts like a fresh allocation, even if glibc manages to extend it in place.
void* realloc(void* pointer, size_t size) noexcept
{
    countCaptureAllocation();
    return __libc_realloc(pointer, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    countCaptureAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, size_t alignment, size_t size) noexcept
{
    countCaptureAllocation();
    *pointer = __libc_memalign(alignment, size);
    // posix_memalign reports failure through its return value, not through a null result alone.
    return *pointer ? 0 : ENOMEM;
}
}

using namespace orvix;

namespace {

// CLOCK_PROCESS_CPUTIME_ID adds up all threads and CLOCK_THREAD_CPUTIME_ID covers the calling one,
// so the difference of the two is the time of the other threads.
qint64 cpuNanoseconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct CaptureBenchmarkReports final : CrashReporter {
    void capture(const CrashReportEvent&) override { }
};

// A recorder over the given unit and device list, recording into a temporary folder.
struct CaptureBenchmarkRecorder {
    // Members are built in this order and destroyed in reverse: settings needs defaults and cloud,
    // and service comes last because it is handed several of the others.
    test::TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    InputDeviceSelection selection;
    FakeAudioDeviceMonitor monitor;
    CaptureBenchmarkReports reports;
    AudioRecordingService service;

    // Without a tap the recorder has no source of system audio, which is enough for microphone
    // recordings.
    CaptureBenchmarkRecorder(
        AudioCaptureUnit& unit, std::shared_ptr<AudioInputDeviceSource> devices, SystemAudioTap* tap = nullptr)
        : selection(std::move(devices), settings)
        , service(AudioRecordingService::Dependencies{
              .unit = unit,
              .recordingsDirectory = dir.filePath(QStringLiteral("Recordings")),
              .permissions = {.hasRecordPermission = [] { return true; },
                  .requestRecordPermission = [] {},
                  .hasSystemAudioPermission = [] { return true; },
                  .requestSystemAudioPermission = {}},
              .inputDevices = selection,
              .deviceMonitor = monitor,
              .crashReporter = reports,
              .systemAudioTap = tap,
          })
    {
    }
};

// Renders an hour of sound as fast as the writer can take it and fails if a callback allocates or
// if samples go missing.
int benchmarkAnHour(QTextStream& out)
{
    constexpr int rate = 48000;
    // 480 frames, or 10 ms, per callback.
    constexpr int block = rate / 100;
    constexpr int seconds = 3600;
    FakeAudioCaptureUnit unit;
    unit.format = {rate, 2};
    auto devices = std::make_shared<FakeAudioInputDeviceSource>();
    devices->setSnapshot({{AudioInputDevice{.id = 1, .name = "Mic", .deviceID = 1, .uid = "mic"}}, 1});
    CaptureBenchmarkRecorder recorder(unit, devices);
    int spectra = 0;
    QObject::connect(&recorder.service, &AudioRecordingService::frequencySpectrumChanged, [&] { ++spectra; });
    // The stream is requested before recording starts, so that the samples received can be held
    // against a full hour.
    AudioRecordingFrameStream frames = recorder.service.makeFrameStream(
        AudioRecordingFrameSource::microphone, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    QCoro::waitFor(recorder.service.startRecording(false, QStringLiteral("hour.wav")));

    // One second of a 440 Hz tone, the same in both channels, rendered over and over.
    std::vector<float> second(size_t(rate * 2));
    // The tone completes exactly 440 cycles in the buffer, so playing it again joins on without a
    // jump.
    for (int i = 0; i < rate; ++i)
        second[size_t(2 * i)] = second[size_t(2 * i + 1)]
            = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / rate));

    QElapsedTimer wall;
    wall.start();
    // The clocks are first read here, which keeps the set-up and the start of the recording out of
    // the figures.
    const qint64 cpuStart = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const qint64 mainCpuStart = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
    qint64 received = 0;
    // At 16000 samples written per second of sound, the loop waits for 15999 samples after the
    // first pass and for 57599999 after the last.
    for (int s = 0; s < seconds; ++s) {
        // The flag is up only around the callbacks. Waiting for frames below happens on this same
        // thread and may allocate freely.
        captureBenchmarkCounting = true;
        for (int b = 0; b < 100; ++b)
            unit.render(second.data() + size_t(b * block * 2), block);
        captureBenchmarkCounting = false;
        // The ring holds three seconds: the next second is rendered once the writer has taken this one (the
        // resampler may hold back its last sample).
        if (!QCoro::waitFor(test::takeRecordingFrames(frames, received, qint64(s + 1) * 16000 - 1))) {
            out << "the frame stream ended early\n";
            return 1;
        }
    }
    // Stopping is part of the measured time, since the clocks are read again only afterwards.
    const std::shared_ptr<AudioRecording> recording = recorder.service.stopRecording();
    const double cpuSeconds = double(cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / 1e9;
    // The main thread renders, as the sound server's thread would, and reads the frames, as a live
    // transcription would; the rest is the writer: resampling, the file, the frames and the meter.
    const double mainCpuSeconds = double(cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID) - mainCpuStart) / 1e9;
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    // Collects what stopping released, at most the last sample held back. The result is ignored
    // because the comparison at the end allows for one sample.
    QCoro::waitFor(test::takeRecordingFrames(frames, received, qint64(seconds) * 16000));
    const qint64 expected = qint64(seconds) * 16000;
    // QString::arg replaces the lowest-numbered marker left, so the writer's share, printed second
    // as %8, has to be the last argument in the chain.
    out << QStringLiteral("an hour of 48 kHz stereo: %1 s CPU, %8 s of it the writer's (%2 s wall), %3 samples "
                          "written for %4 expected, %5 s in the file, %6 spectra shown, %7 heap allocations in "
                          "the render callback\n")
               .arg(cpuSeconds, 0, 'f', 2)
               .arg(wallSeconds, 0, 'f', 2)
               .arg(received)
               .arg(expected)
               .arg(recording ? recording->duration() : 0.0, 0, 'f', 3)
               .arg(spectra)
               .arg(captureBenchmarkAllocations.load())
               .arg(cpuSeconds - mainCpuSeconds, 0, 'f', 2);
    out.flush();
    // Succeeds with no allocation in the callbacks and with 57600000 samples received, give or
    // take one.
    return captureBenchmarkAllocations.load() == 0 && std::llabs(received - expected) <= 1 ? 0 : 1;
}

// An hour of a meeting: the microphone and the system's output, both 48 kHz stereo float, 10 ms blocks of each
// in turn, mixed into the WAV and its two stems; allocations counted in both callbacks.
int benchmarkAMeetingHour(QTextStream& out)
{
    constexpr int rate = 48000;
    constexpr int block = rate / 100;
    constexpr int seconds = 3600;
    FakeAudioCaptureUnit unit;
    unit.format = {rate, 2};
    FakeSystemAudioTap tap;
    auto devices = std::make_shared<FakeAudioInputDeviceSource>();
    devices->setSnapshot({{AudioInputDevice{.id = 1, .name = "Mic", .deviceID = 1, .uid = "mic"}}, 1});
    CaptureBenchmarkRecorder recorder(unit, devices, &tap);
    AudioRecordingFrameStream frames = recorder.service.makeFrameStream(
        AudioRecordingFrameSource::mixed, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    QCoro::waitFor(recorder.service.startRecording(true, QStringLiteral("meeting.wav")));

    // The two tones differ in pitch so that the sources are distinct. Even added at full strength
    // they reach 0.8 at most, inside the range of -1 to 1.
    std::vector<float> voice(size_t(rate * 2));
    std::vector<float> music(size_t(rate * 2));
    for (int i = 0; i < rate; ++i) {
        voice[size_t(2 * i)] = voice[size_t(2 * i + 1)]
            = 0.4f * float(std::sin(2 * std::numbers::pi * 1000 * double(i) / rate));
        music[size_t(2 * i)] = music[size_t(2 * i + 1)]
            = 0.4f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / rate));
    }
    captureBenchmarkAllocations = 0;
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuStart = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const qint64 mainCpuStart = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
    qint64 received = 0;
    for (int s = 0; s < seconds; ++s) {
        captureBenchmarkCounting = true;
        // The sources take turns block by block, so neither gets more than 10 ms ahead of the
        // other.
        for (int b = 0; b < 100; ++b) {
            unit.render(voice.data() + size_t(b * block * 2), block);
            tap.deliver(music.data() + size_t(b * block * 2), block);
        }
        captureBenchmarkCounting = false;
        // Waiting on the mixed stream holds back both sources at once, because a mixed sample
        // needs the writer to have caught up.
        if (!QCoro::waitFor(test::takeRecordingFrames(frames, received, qint64(s + 1) * 16000 - 1))) {
            out << "the frame stream ended early\n";
            return 1;
        }
    }
    const QVariantMap diagnostics = recorder.service.recordingDiagnosticsSnapshot();
    const std::shared_ptr<AudioRecording> recording = recorder.service.stopRecording();
    const double cpuSeconds = double(cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / 1e9;
    const double mainCpuSeconds = double(cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID) - mainCpuStart) / 1e9;
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const qint64 expected = qint64(seconds) * 16000;
    const qint64 dropped = diagnostics.value(QStringLiteral("droppedSampleCount")).toLongLong();
    const qint64 systemDropped = diagnostics.value(QStringLiteral("systemDroppedSampleCount")).toLongLong();
    out << QStringLiteral("an hour of a meeting (microphone and system, 48 kHz stereo): %1 s CPU, %2 s of it the "
                          "writer's (%3 s wall), %4 mixed samples for %5 expected, %6 s in the file, %7 + %8 samples "
                          "dropped, %9 heap allocations in the two callbacks\n")
               .arg(cpuSeconds, 0, 'f', 2)
               .arg(cpuSeconds - mainCpuSeconds, 0, 'f', 2)
               .arg(wallSeconds, 0, 'f', 2)
               .arg(received)
               .arg(expected)
               .arg(recording ? recording->duration() : 0.0, 0, 'f', 3)
               .arg(dropped)
               .arg(systemDropped)
               .arg(captureBenchmarkAllocations.load());
    out.flush();
    // Dropped samples of either source or any allocation in the callbacks fail the run; the number
    // of mixed samples is printed but not judged.
    return captureBenchmarkAllocations.load() == 0 && dropped == 0 && systemDropped == 0 ? 0 : 1;
}

// From the call of startRecording to the first frame written, in milliseconds.
QCoro::Task<double> timeFirstSample(AudioRecordingService& service)
{
    // Made before the timer starts, so its cost is not part of the latency.
    AudioRecordingFrameStream frames = service.makeFrameStream(
        AudioRecordingFrameSource::microphone, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    QElapsedTimer timer;
    timer.start();
    // The task gets a name before it is awaited, as in generateWaveform, to keep temporaries out
    // of the co_await expression.
    QCoro::Task<void> starting = service.startRecording(false, QStringLiteral("start.wav"));
    co_await std::move(starting);
    qint64 received = 0;
    QCoro::Task<bool> taking = test::takeRecordingFrames(frames, received, 1);
    const bool got = co_await std::move(taking);
    // -1 marks a stream that ended before any sample came; benchmarkStart treats a negative time
    // as a failure.
    co_return got ? double(timer.nsecsElapsed()) / 1e6 : -1.0;
}

// The cold start can be measured only once and must come first, as every later round finds the
// stream already prepared.
int benchmarkStart(QTextStream& out)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
        out << "pulseaudio is missing: run scripts/setup\n";
        return 1;
    }
    // A private server with a virtual microphone makes the run independent of the machine's sound
    // devices.
    test::PulseAudioTestServer server(QStringLiteral("virtmic"));
    if (!server.ready()) {
        out << "the PulseAudio server did not start\n";
        return 1;
    }
    PulseAudioCaptureUnit unit(server.address());
    CaptureBenchmarkRecorder recorder(unit, std::make_shared<PulseAudioInputDeviceSource>(server.address()));
    // Cold: nothing prepared, the device list not read yet.
    const double cold = QCoro::waitFor(timeFirstSample(recorder.service));
    // Ends the recording so that the next round can start one of its own.
    recorder.service.cancelRecording();
    std::vector<double> warm;
    for (int round = 0; round < 20; ++round) {
        // A cancel keeps the stream prepared and held; the warm-up (as at launch) prepares it should it be gone.
        QCoro::waitFor(recorder.service.warmUpLowLatencyCapture(QStringLiteral("benchmark")));
        warm.push_back(QCoro::waitFor(timeFirstSample(recorder.service)));
        recorder.service.cancelRecording();
    }
    // Sorting puts the best time first and the worst last. With 20 rounds the median printed is
    // the element at index 10, the upper of the two middle ones.
    std::sort(warm.begin(), warm.end());
    out << QStringLiteral("startRecording to the first sample written: cold %1 ms; prepared median %2 ms, "
                          "best %3 ms, worst %4 ms of %5\n")
               .arg(cold, 0, 'f', 1)
               .arg(warm[warm.size() / 2], 0, 'f', 1)
               .arg(warm.front(), 0, 'f', 1)
               .arg(warm.back(), 0, 'f', 1)
               .arg(warm.size());
    const auto prepared = orvix::benchmarks::runStatistics(warm);
    out << QStringLiteral("startRecording to the first sample written, prepared: p50 %1 ms, p95 %2 ms of %3\n")
               .arg(prepared.p50, 0, 'f', 1)
               .arg(prepared.p95, 0, 'f', 1)
               .arg(prepared.runs);
    out.flush();
    // A failed round counts as -1 and sorts to the front, so checking the first element covers all
    // the warm rounds.
    return cold < 0 || warm.front() < 0 ? 1 : 0;
}

int benchmarkMeter(QTextStream& out)
{
    AudioLevelMeter meter;
    std::vector<float> snapshot(AudioLevelMeter::fftSize);
    // 1000 Hz at 16000 samples per second makes 16 samples a cycle.
    for (size_t i = 0; i < snapshot.size(); ++i)
        snapshot[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 1000 * double(i) / 16000));
    constexpr int snapshots = 100'000;
    double best = 1e9;
    // Collects a value from each call and is printed later, so the compiler cannot drop the calls
    // as unused.
    float sink = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < snapshots; ++i)
            sink += meter.process(snapshot.data(), 16000, false)[5];
        // The round's nanoseconds become microseconds per snapshot: 200 ms for 100000 snapshots is
        // 2 µs. The minimum is kept because interruptions can only lengthen a round.
        best = std::min(best, double(timer.nsecsElapsed()) / 1e3 / snapshots);
    }
    out << QStringLiteral("level meter: %1 µs a snapshot, best of 5 rounds of %2 (%3)\n")
               .arg(best, 0, 'f', 2)
               .arg(snapshots)
               .arg(sink > 0 ? QStringLiteral("lit") : QStringLiteral("dark"));
    // Each snapshot timed apart, for the spread the rounds' means hide (the clock's reads add a little).
    std::vector<double> each;
    // Room for all results is set aside first, so the vector never has to grow between two timed
    // calls.
    each.reserve(snapshots);
    for (int i = 0; i < snapshots; ++i) {
        QElapsedTimer timer;
        timer.start();
        sink += meter.process(snapshot.data(), 16000, false)[5];
        // The timer is read before the result is stored, which leaves push_back out of the
        // measurement.
        each.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    const auto single = orvix::benchmarks::runStatistics(each);
    out << QStringLiteral("level meter, one snapshot: p50 %1 µs, p95 %2 µs of %3 (%4)\n")
               .arg(single.p50, 0, 'f', 2)
               .arg(single.p95, 0, 'f', 2)
               .arg(single.runs)
               .arg(sink > 0 ? QStringLiteral("lit") : QStringLiteral("dark"));
    out.flush();
    return 0;
}

} // namespace

// Arguments name the benchmarks to run; without any, all four run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList parts = app.arguments().mid(1);
    const auto wanted = [&](const QString& part) { return parts.isEmpty() || parts.contains(part); };
    // Failures are added up instead of ending the run, so one failed benchmark does not keep the
    // later ones from printing their figures.
    int failures = 0;
    if (wanted(QStringLiteral("meter")))
        failures += benchmarkMeter(out);
    if (wanted(QStringLiteral("meeting")))
        failures += benchmarkAMeetingHour(out);
    if (wanted(QStringLiteral("hour")))
        failures += benchmarkAnHour(out);
    if (wanted(QStringLiteral("start")))
        failures += benchmarkStart(out);
    return failures == 0 ? 0 : 1;
}
