// The global shortcuts' own cost. First, without a display: one key event matched and dispatched by the
// shortcut manager (a typed letter that matches nothing, and Right Control tapped to start and stop a
// dictation that answers at once), with the heap allocations made while it runs counted. Then, under X11
// (in `scripts/desktop-session`): an XTest press of Right Control until the application's dictation is
// recording, through XInput2, the manager and the orchestrator over a fake microphone. Prints best and median,
// then median and 95th percentile.
// Figures for the development notes; not a test.

#include "FakePlatform.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "X11GlobalInputEvents.h"
#include "X11TestKeys.h"
#include "dictation/DelayScheduler.h"
#include "dictation/DictationServices.h"
#include "shell/DictationCommands.h"
#include "shell/OrvixApp.h"
#include "shortcuts/GlobalShortcutManager.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Gate for the counter below. The replaced operator new serves the whole process, Qt's setup
// included, so allocations are added only while this is true. It is atomic because another thread
// may allocate while the main thread flips it.
std::atomic<bool> countingAllocations{false};
// Takes in allocations made on whichever thread while the gate is open, not just those of the
// dispatching thread.
std::atomic<long> allocations{0};

} // namespace

// Replaces the global allocator for the program. The default array form forwards here, so new[] is
// counted too; memory taken straight from malloc is not.
void* operator new(std::size_t size)
{
    if (countingAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for exhausted memory, so a request for zero
    // bytes asks for one.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
// Has to pair with the malloc above, so both this form and the sized one end in free.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

using namespace orvix;

namespace {

constexpr quint32 rightControl = 0xffe4;
constexpr quint32 letterA = 0x61;

// A dictation that starts and stops at once and allocates nothing itself.
class InstantDictation final : public DictationCommands {
public:
    // Changed without emitting stateChanged, so a caller sees a new state only by asking state().
    DictationState current = DictationState::idle;
    DictationState state() const override { return current; }
    void startDictation(DictationInitiator) override { current = DictationState::recording; }
    // There is no co_await in the body, so the state is idle again before the call returns and no
    // event loop has to run.
    QCoro::Task<void> stopDictation(DictationInitiator) override
    {
        current = DictationState::idle;
        co_return;
    }
    void pauseDictation() override { }
    void resumeDictation() override { }
    void cancelDictation(DictationInitiator) override { current = DictationState::idle; }
};

struct Timing {
    double best;
    double median;
};

// Takes a copy, so the caller's values keep their run order. The list must not be empty. With an
// even count the median is the upper middle one: index 25 of 50 batches, index 15 of 30 runs.
Timing summarize(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2]};
}

// Nanoseconds per event over batches of `events` events, and allocations per event over all of them.
template <class Send>
void measureDispatch(const char* label, int events, Send send)
{
    std::vector<double> perEvent;
    long counted = 0;
    for (int batch = 0; batch < 50; ++batch) {
        // Zeroed while the gate is still closed, so nothing allocated between batches leaks into
        // this one.
        allocations = 0;
        countingAllocations = true;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < events; ++i)
            send(i);
        // The time is read before the gate closes, and the push_back below comes after both, so
        // the bookkeeping is in neither figure.
        const qint64 elapsed = timer.nsecsElapsed();
        countingAllocations = false;
        counted += allocations;
        // Nanoseconds to microseconds per event: 25,000,000 ns over 10,000 events is 2,500 ns,
        // stored as 2.5.
        perEvent.push_back(double(elapsed) / events / 1e3);
    }
    const Timing timing = summarize(perEvent);
    // The 50.0 must match the batch count of the loop above: with 10,000 events a batch the
    // divisor is 500,000, so 1,000,000 allocations print as 2.00.
    std::printf("  %-52s %6.2f µs best, %6.2f µs median; %.2f allocations an event\n", label, timing.best,
        timing.median, double(counted) / (50.0 * events));
    const auto batches = benchmarks::runStatistics(perEvent);
    std::printf("  %-52s %6.2f µs p50, %6.2f µs p95 of %zu batches\n", label, batches.p50, batches.p95, batches.runs);
}

void benchmarkMatching()
{
    test::FakePlatform fakes;
    FakeGlobalInputEvents input;
    // Its time moves only through advance(), so no delay falls due in the middle of a measured
    // batch.
    ManualDelayScheduler scheduler;
    InstantDictation dictation;
    // Declared after the services and the dictation it is given, so it is destroyed before them.
    GlobalShortcutManager manager(GlobalShortcutManager::Services{
        .settings = fakes.settings,
        .input = input,
        .scheduler = scheduler,
        .modelContext = fakes.modelContainer.mainContext(),
    });
    manager.setDictationCommands(&dictation);
    manager.start();
    // Warm: the first events fill what the matcher keeps.
    for (int i = 0; i < 100; ++i) {
        input.press(letterA, QStringLiteral("a"));
        input.release(letterA);
    }
    std::printf("matching and dispatch of one key event (batches of 10,000 events, 50 batches)\n");
    // Built once outside the batches, so making the string is not charged to the events.
    const QString a = QStringLiteral("a");
    // Even numbers press and odd ones release. The event count must stay even, or a batch would
    // end with the key held and the next would begin with a second press.
    measureDispatch("a letter typed (press, release), matching nothing", 10000, [&](int i) {
        if (i % 2 == 0)
            input.press(letterA, a);
        else
            input.release(letterA);
    });
    measureDispatch("Right Control tapped (start, stop, in turn)", 10000, [&](int i) {
        if (i % 2 == 0)
            input.press(rightControl);
        else
            input.release(rightControl);
    });
    // Moves the manual clock on after both measurements, while the manager and the dictation still
    // exist for whatever was waiting on it.
    scheduler.advance(std::chrono::seconds(1));
}

void benchmarkPressToRecording()
{
    QByteArray data = qgetenv("XDG_DATA_HOME");
    test::TempDir dir;
    // Set before the application object is built, so a data path looked up from here on lies in
    // the temporary directory.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    {
        test::FakePlatform fakes;
        fakes.inputDevices->setSnapshot({{AudioInputDevice{.id = 3, .name = "mic", .deviceID = 3, .uid = "mic"}}, 3});
        fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
        X11GlobalInputEvents input;
        if (!input.isAvailable()) {
            std::puts("XInput2 is missing: no press-to-recording figures");
            return;
        }
        Platform platform = fakes.platform();
        // Only the input source is swapped for the real X11 one; the microphone and the other
        // services stay fakes.
        platform.globalInput = input;
        OrvixApp orvix(platform);
        orvix.permissions()->checkAllPermissions();
        orvix.shortcuts().start();
        DictationOrchestrator& orchestrator = orvix.dictation().orchestrator;
        QElapsedTimer clock;
        std::optional<qint64> recordingAt;
        // The clock is captured by reference and restarted for each run, so the value stored is
        // the time since that run's press.
        QObject::connect(&orchestrator, &DictationCommands::stateChanged, &orchestrator, [&] {
            // stateChanged can come again while recording; the first time is kept.
            if (orchestrator.state() == DictationState::recording && !recordingAt)
                recordingAt = clock.nsecsElapsed();
        });
        std::vector<double> latencies;
        for (int run = 0; run < 30; ++run) {
            // Without this the wait below would end at once on the previous run's time.
            recordingAt.reset();
            // Started before the key is injected, so the figure includes the XTest call itself.
            clock.start();
            x11SetKeyDown(QStringLiteral("Control_R"), true);
            if (!test::waitUntil([&] { return recordingAt.has_value(); })) {
                std::puts("the press did not start a dictation");
                return;
            }
            latencies.push_back(double(*recordingAt) / 1e6);
            x11SetKeyDown(QStringLiteral("Control_R"), false);
            // The key release and the cancel wait for the start to settle, and the next press
            // waits for idle, so each run begins from the same state.
            test::waitUntil([&] { return !orchestrator.isRecordingTransitionInFlight(); });
            orchestrator.cancelDictation(DictationInitiator::shortcut);
            test::waitUntil([&] { return orchestrator.state() == DictationState::idle; });
            test::handlePostedEvents(3);
        }
        const Timing timing = summarize(latencies);
        std::printf("XTest press of Right Control to the dictation recording, 30 runs: %.2f ms best, %.2f ms median\n",
            timing.best, timing.median);
        const auto presses = benchmarks::runStatistics(latencies);
        std::printf("XTest press of Right Control to the dictation recording: %.2f ms p50, %.2f ms p95 of %zu runs\n",
            presses.p50, presses.p95, presses.runs);
    }
    // Put back after the inner block, when the application that used the temporary directory is
    // gone.
    qputenv("XDG_DATA_HOME", data);
}

// Drops debug and info messages, which would otherwise mix with the figures; warnings and worse go
// to stderr.
void quietLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    qInstallMessageHandler(quietLog);
    benchmarkMatching();
    // True for an unset variable as well as an empty one.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::puts("no display: run it in scripts/desktop-session for the press-to-recording figures");
    else
        benchmarkPressToRecording();
    return 0;
}
