// From a dictation's stop to its text in another application's Qt field, under X11 (run it in
// `scripts/desktop-session`): the whole application with the real clipboard, synthetic keys and accessibility,
// a recorder fed one and a half seconds of audio, a transcriber that answers at once and a mode without tools.
// Each step's time comes from the moment the application logs it; the text's arrival is the moment the other
// application reports its field changed. Prints best and median of each step over the runs, then its median
// and 95th percentile. Figures for the development notes; not a test.

#include "FakePlatform.h"
#include "LinuxDesktopAccessibility.h"
#include "Pasteboard.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "X11KeySynthesizer.h"
#include "benchmarks/StepMedians.h"
#include "dictation/DictationServices.h"
#include "modes/TranscriptionMode.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace orvix;

namespace {

// The transcription as an engine that took no time: the recording's transcript, saved.
class InstantTranscriber final : public Transcriber {
public:
    InstantTranscriber(store::ModelContext& context, Settings& settings) : m_context(context), m_settings(settings) { }
    TranscriberState state() const override { return TranscriberState::ready(); }
    void setState(TranscriberState) override { }
    Result transcribeAudio(Recording recording, Mode mode, std::optional<TranscriptionContext>) override
    {
        auto transcript = Transcript::make(
            {.audioRecording = recording, .transcriptionMode = mode, .text = QStringLiteral("quick words ")},
            m_settings);
        m_context.insert(transcript);
        co_return transcript;
    }
    Result retranscribeAudio(Recording recording, Mode mode) override
    {
        return transcribeAudio(std::move(recording), std::move(mode), std::nullopt);
    }

private:
    store::ModelContext& m_context;
    Settings& m_settings;
};

// The moments of one stop, in nanoseconds since the stop was asked for.
struct PasteMarks {
    QElapsedTimer clock;
    std::map<QString, qint64> at;
    void mark(const QString& step)
    {
        if (clock.isValid() && !at.contains(step))
            at[step] = clock.nsecsElapsed();
    }
};

PasteMarks* currentMarks = nullptr;
QtMessageHandler previousHandler = nullptr;

// Log lines that end a step, and the step's name.
const std::pair<const char*, const char*> loggedSteps[] = {
    {"Recording saved", "recorder stopped"},
    {"Transcription completed", "transcribed"},
    {"Pasting text", "paste begins"},
    {"Simulating Ctrl+V", "clipboard owned, keys up"},
    {"Paste simulation completed", "keys sent"},
};

void markFromLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (currentMarks) {
        for (const auto& [line, step] : loggedSteps) {
            if (message.contains(QLatin1String(line)))
                currentMarks->mark(QLatin1String(step));
        }
    }
    if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) && previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("run it in scripts/desktop-session\n", stderr);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("ORVIX_BINARY_DIR"))
        qputenv("ORVIX_BINARY_DIR", QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath().toUtf8());
    QDBusInterface status(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
    previousHandler = qInstallMessageHandler(markFromLog);

    test::TempDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    test::FakePlatform fakes;
    fakes.inputDevices->setSnapshot({{AudioInputDevice{.id = 3, .name = "mic", .deviceID = 3, .uid = "mic"}}, 3});
    fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
    QtPasteboard pasteboard;
    X11KeySynthesizer keys;
    LinuxDesktopAccessibility accessibility;
    Platform platform = fakes.platform();
    platform.pasteboard = pasteboard;
    platform.keys = keys;
    platform.accessibility = accessibility;
    OrvixApp orvix(platform);
    orvix.permissions()->checkAllPermissions();
    store::ModelContext& context = fakes.modelContainer.mainContext();
    InstantTranscriber transcriber(context, fakes.settings);
    DictationOrchestrator& orchestrator = orvix.dictation().orchestrator;
    orchestrator.setTranscriptionService(&transcriber);
    auto mode = TranscriptionMode::make({.name = QStringLiteral("Plain")});
    context.insert(mode);
    orchestrator.setActiveTranscriptionMode(mode, true);

    test::TextFieldFixtureProcess field;
    std::function<void()> onText;
    if (!field.startReporting([&onText] {
            if (onText)
                onText();
        })) {
        std::fputs("the text-field application did not start\n", stderr);
        return 1;
    }
    PasteMarks* marks = nullptr;
    QString expected = field.text;
    onText = [&] {
        if (marks && field.text == expected)
            marks->mark(QStringLiteral("text in the field"));
    };
    QObject::connect(&pasteboard, &Pasteboard::lastWriteWasFetched, &pasteboard, [&] {
        if (marks)
            marks->mark(QStringLiteral("fetched by the field"));
    });

    const std::vector<float> audio(size_t(480 * 2), 0.05f); // 10 ms of 48 kHz stereo
    const int runs = 30;
    std::map<QString, std::vector<double>> steps;
    for (int run = 0; run < runs; ++run) {
        orchestrator.startDictation(DictationInitiator::app);
        if (!test::waitUntil([&] {
                return orchestrator.state() == DictationState::recording
                    && !orchestrator.isRecordingTransitionInFlight() && fakes.captureUnit.isStarted();
            })) {
            std::fputs("the recording did not start\n", stderr);
            return 1;
        }
        // Over a little more than the shortest dictation kept, in the 10 ms blocks a microphone delivers as it
        // goes (this is before the stop, outside what is measured).
        QElapsedTimer fed;
        fed.start();
        qint64 blocks = 0;
        while (fed.elapsed() < 1100) {
            for (; blocks * 10 < fed.elapsed(); ++blocks)
                fakes.captureUnit.render(audio.data(), qint64(audio.size() / 2));
            test::handlePostedEvents();
            QThread::msleep(2);
        }

        PasteMarks current;
        marks = &current;
        currentMarks = &current;
        expected += QStringLiteral("quick words ");
        current.clock.start();
        QCoro::Task<void> stopping = orchestrator.stopDictation(DictationInitiator::app);
        const bool arrived = test::waitUntil([&] { return current.at.contains(QStringLiteral("text in the field")); });
        test::waitUntil([&] { return orchestrator.state() == DictationState::idle; });
        test::await(std::move(stopping));
        currentMarks = nullptr;
        marks = nullptr;
        if (!arrived) {
            std::fprintf(stderr, "run %d: the text did not arrive (field: %zd characters; steps seen: %zu)\n", run + 1,
                qsizetype(field.text.size()), current.at.size());
            return 1;
        }
        // The user's clipboard back before the next run.
        test::waitUntil([&] { return !orvix.dictation().keyboardSimulator.hasPendingRestore(); });
        for (const auto& [step, at] : current.at)
            steps[step].push_back(double(at) / 1e6);
    }

    std::printf("stop to text in another application's field, %d runs (ms since the stop: best, median)\n", runs);
    for (const auto& [at, step] : benchmarks::stepsByMedian(steps)) {
        const std::vector<double>& times = steps[step];
        std::printf("  %-28s %7.2f %7.2f\n", qPrintable(step), *std::min_element(times.begin(), times.end()), at);
    }
    std::printf("the same steps (ms since the stop: p50, p95, runs seen)\n");
    for (const auto& [at, step] : benchmarks::stepsByMedian(steps)) {
        const auto statistics = benchmarks::runStatistics(steps[step]);
        std::printf("  %-28s %7.2f %7.2f %3zu\n", qPrintable(step), statistics.p50, statistics.p95, statistics.runs);
    }
    return 0;
}
